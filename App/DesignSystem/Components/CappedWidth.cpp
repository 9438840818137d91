/*
 * Wraps one child widget so that it is never laid out wider than a cap. Size hints,
 * height-for-width and the child's geometry all use the smaller of the offered width and the cap.
 * The outer layout asks heightForWidth, which measures the child at that capped width, and
 * resizeEvent then centres the child and gives it the full height. When the child's own layout
 * changes, event() passes the request upward so the outer layout measures again.
 */
#include "App/DesignSystem/Components/CappedWidth.h"

#include <QEvent>

#include <algorithm>

namespace qm {

CappedWidth::CappedWidth(QWidget* content, int cap, QWidget* parent) : QWidget(parent), content_(content), cap_(cap)
{
    content_->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without height-for-width in the policy, layouts never call heightForWidth, and wrapping
    // content would get only its one-line height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int CappedWidth::contentHeight(int width) const
{
    // For example, offered 500 with a cap of 320, the child is measured at 320.
    const int shown = std::min(width, cap_);
    return content_->hasHeightForWidth() ? content_->heightForWidth(shown) : content_->sizeHint().height();
}

QSize CappedWidth::sizeHint() const
{
    const int width = std::min(content_->sizeHint().width(), cap_);
    return {width, contentHeight(width)};
}

// Height 0 because the real height comes from heightForWidth.
QSize CappedWidth::minimumSizeHint() const { return {std::min(content_->minimumSizeHint().width(), cap_), 0}; }

int CappedWidth::heightForWidth(int width) const { return contentHeight(width); }

void CappedWidth::resizeEvent(QResizeEvent*)
{
    const int shown = std::min(width(), cap_);
    // Example: width 500 and cap 320 give x = 90 and width 320; at width 200 the child fills it
    // from x = 0.
    content_->setGeometry((width() - shown) / 2, 0, shown, height());
}

bool CappedWidth::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();  // the content's needs changed: tell the layout above
    return QWidget::event(event);
}

}  // namespace qm
