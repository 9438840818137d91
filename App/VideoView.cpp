#include "App/VideoView.h"

#include "Platform/Video/Fit.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include <cmath>

namespace qm {

namespace {

// A wheel notch (120 eighths of a degree) scrolls 40 pixels.
constexpr double kPixelsPerAngleUnit = 40.0 / 120.0;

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
        report(viewPoint(event), 2, false);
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
    if (event->button() == Qt::LeftButton) {
        report(viewPoint(event), 0, true);
    } else if (event->button() == Qt::RightButton) {
        // Drawing ends with the right button too, so that the next left press starts a new
        // stroke instead of joining this spot to it.
        const bool endsStroke = tool_ == ViewerTool::mark(Packet::Mark::draw);
        report(viewPoint(event), 0, endsStroke);
    } else {
        return event->ignore();
    }
    event->accept();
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
    const QPointF delta = !pixels.isNull() ? QPointF(pixels) : QPointF(event->angleDelta()) * kPixelsPerAngleUnit;
    onScroll(std::int64_t(std::trunc(delta.x())), std::int64_t(std::trunc(delta.y())));
    event->accept();
}

}  // namespace qm
