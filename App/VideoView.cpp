#include "App/VideoView.h"

#include "Platform/Video/Fit.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include <cmath>

namespace qm {

void VideoOverlay::paintAgain() const
{
    auto* self = const_cast<VideoOverlay*>(this);
    QMetaObject::invokeMethod(self, [self] { emit self->changed(); }, Qt::QueuedConnection);
}

namespace {

// A wheel notch (120 eighths of a degree) scrolls 40 pixels: a pixel is three angle units.
constexpr int kAngleUnitsPerPixel = 120 / 40;

}  // namespace

VideoView::VideoView(video::PictureSource* picture, VideoOverlay* overlay, std::function<void()> onResize,
                     QWidget* parent)
    : QWidget(parent), picture_(picture), overlay_(overlay), onResize_(std::move(onResize))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (picture_)
        connect(picture_, &video::PictureSource::changed, this, qOverload<>(&QWidget::update));
    if (overlay_)
        connect(overlay_, &VideoOverlay::changed, this, qOverload<>(&QWidget::update));
}

void VideoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QSizeF bounds = size();
    if (picture_) {
        const QImage image = picture_->picture();
        if (const auto target = video::fitRect(QSizeF(image.size()), bounds)) {
            const qreal ratio = devicePixelRatioF();
            const bool exact = std::abs(target->width() * ratio - image.width()) < 1.0 &&
                               std::abs(target->height() * ratio - image.height()) < 1.0;
            painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact);
            painter.drawImage(*target, image);
        }
    }
    if (overlay_) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, bounds.height());
        painter.scale(1, -1);
        overlay_->paint(painter, bounds);
    }
}

void VideoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (picture_)
        picture_->setBounds(QSizeF(size()), devicePixelRatioF());
    if (onResize_)
        onResize_();
}

QPointF VideoView::viewPoint(const QMouseEvent* event) const
{
    return QPointF(event->position().x(), height() - event->position().y());
}

void VideoView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        report(viewPoint(event), 1, false);
    else if (event->button() == Qt::RightButton)
        reportRight(viewPoint(event), 2);
    else
        return event->ignore();
    event->accept();
}

void VideoView::mouseMoveEvent(QMouseEvent* event)
{
    // Only left drags: no tracking of a free pointer and no right drags.
    if (!(event->buttons() & Qt::LeftButton))
        return event->ignore();
    report(viewPoint(event), 1, false);
    event->accept();
}

void VideoView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        report(viewPoint(event), 0, true);
    else if (event->button() == Qt::RightButton)
        reportRight(viewPoint(event), 0);
    else
        return event->ignore();
    event->accept();
}

void VideoView::reportRight(QPointF point, std::uint8_t down)
{
    // Only the left button points and draws: a right press would leave a dot that no lift ends.
    if (tool_.kind == ViewerTool::Kind::control)
        report(point, down, false);
}

void VideoView::report(QPointF point, std::uint8_t down, bool lift)
{
    switch (tool_.kind) {
    case ViewerTool::Kind::watch:
        return;
    case ViewerTool::Kind::control:
        if (onInput)
            onInput(point, down);
        return;
    case ViewerTool::Kind::mark:
        if (onMark)
            onMark(point, lift ? Packet::Mark::lift : tool_.markKind);
        return;
    }
}

void VideoView::wheelEvent(QWheelEvent* event)
{
    if (tool_.kind != ViewerTool::Kind::control || !onScroll)
        return event->ignore();  // enclosing views may scroll
    const QPoint pixels = event->pixelDelta();
    // Smooth-scrolling wheels send steps of less than a pixel: they add up here (in angle units,
    // exactly), whole pixels go out and the rest waits for the next step; a step that makes no
    // whole pixel sends nothing.
    scrollRest_ += !pixels.isNull() ? pixels * kAngleUnitsPerPixel : event->angleDelta();
    const QPoint whole = QPoint(scrollRest_.x() / kAngleUnitsPerPixel, scrollRest_.y() / kAngleUnitsPerPixel);
    scrollRest_ -= whole * kAngleUnitsPerPixel;
    if (!whole.isNull())
        onScroll(whole.x(), whole.y());
    event->accept();
}

}  // namespace qm
