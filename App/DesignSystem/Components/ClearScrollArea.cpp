/*
 * Sets up a frameless, vertical-only scroll area whose frame, viewport and content all leave
 * background filling off.
 */
#include "App/DesignSystem/Components/ClearScrollArea.h"

namespace qm {

ClearScrollArea::ClearScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The content is resized to the viewport's width, which matters because horizontal scrolling
    // is off.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void ClearScrollArea::setContent(QWidget* content)
{
    setWidget(content);
    content->setAutoFillBackground(false);  // after setWidget(), which turns it on
}

}  // namespace qm
