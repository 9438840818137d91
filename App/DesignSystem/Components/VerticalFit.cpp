/*
 * Keeps its variants as hidden children. On each resize, added variant or layout request it shows
 * the first whose needed height at the current width fits, else the last, stretched over the whole
 * widget.
 */
#include "App/DesignSystem/Components/VerticalFit.h"

#include <QEvent>
#include <QLayout>

#include <algorithm>

namespace qm {

VerticalFit::VerticalFit(QWidget* parent) : QWidget(parent) {}

void VerticalFit::addVariant(QWidget* variant)
{
    variant->setParent(this);
    variant->hide();
    variants_.push_back(variant);
    updateGeometry();
    choose();
}

int VerticalFit::neededHeight(const QWidget* variant, int width)
{
    // heightForWidth gives -1 when it has no answer, so a negative result falls back to the size
    // hint; the minimum size hint sets a floor either way.
    const int forWidth = variant->hasHeightForWidth() ? variant->heightForWidth(width) : -1;
    const int hinted = forWidth >= 0 ? forWidth : variant->sizeHint().height();
    return std::max(hinted, variant->minimumSizeHint().height());
}

QSize VerticalFit::sizeHint() const { return variants_.empty() ? QSize() : variants_.front()->sizeHint(); }

QSize VerticalFit::minimumSizeHint() const
{
    // Small enough for the last variant, which fits any height.
    return variants_.empty() ? QSize() : variants_.back()->minimumSizeHint();
}

void VerticalFit::choose()
{
    if (variants_.empty())
        return;
    // Example: needs of 300 and 200 in a 250-high area pick the second; if none fits, the last one
    // stays picked.
    QWidget* pick = variants_.back();
    for (QWidget* variant : variants_) {
        if (neededHeight(variant, width()) <= height()) {
            pick = variant;
            break;
        }
    }
    for (QWidget* variant : variants_)
        if (variant != pick)
            variant->hide();
    chosen_ = pick;
    pick->setGeometry(rect());
    pick->show();
}

void VerticalFit::resizeEvent(QResizeEvent*) { choose(); }

bool VerticalFit::event(QEvent* event)
{
    // A variant whose content changed may no longer fit (or fit again).
    if (event->type() == QEvent::LayoutRequest)
        choose();
    return QWidget::event(event);
}

}  // namespace qm
