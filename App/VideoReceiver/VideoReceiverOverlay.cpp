#include "App/VideoReceiver/VideoReceiverOverlay.h"

#include <QPainter>
#include <QPainterPath>

namespace qm {

namespace {

const QColor kBorderGreen = QColor::fromRgbF(0.42f, 0.78f, 0.56f);

// The pointer arrow, tip at the origin; mirrored so that in the upward y axis it hangs below
// its tip.
QPainterPath arrowPath()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(0, -17);
    path.lineTo(4, -13);
    path.lineTo(6.5, -19);
    path.lineTo(9, -18);
    path.lineTo(6.5, -12);
    path.lineTo(12, -12);
    path.closeSubpath();
    return path;
}

}  // namespace

void VideoReceiverOverlay::showMarks(const MarkBoard& board, QRectF rect)
{
    marksBoard_ = &board;
    marksRect_ = rect;
    marksDue_ = true;
    emit changed();
}

void VideoReceiverOverlay::layOutMarks() const
{
    if (!marksDue_)
        return;
    marksDue_ = false;
    marks_.sync(*marksBoard_, marksRect_, /*flipped*/ true);
}

void VideoReceiverOverlay::setBorderRect(QRectF rect)
{
    if (borderRect_ == rect)
        return;
    borderRect_ = rect;
    if (borderOpacity_ > 0)
        emit changed();
}

void VideoReceiverOverlay::setBorderOpacity(double opacity)
{
    if (borderOpacity_ == opacity)
        return;
    borderOpacity_ = opacity;
    emit changed();
}

void VideoReceiverOverlay::setArrowTip(std::optional<QPointF> tip)
{
    if (arrowTip_ == tip)
        return;
    arrowTip_ = tip;
    emit changed();
}

void VideoReceiverOverlay::paint(QPainter& painter, QSizeF bounds) const
{
    if (borderRect_ && borderOpacity_ > 0) {
        const QRectF shown = *borderRect_;
        painter.save();
        painter.setOpacity(borderOpacity_);
        painter.setBrush(Qt::NoBrush);
        // A soft glow of the same green under the line.
        for (int spread = 12; spread >= 3; spread -= 3) {
            QColor glow = kBorderGreen;
            glow.setAlphaF(0.9f * 0.12f);
            painter.setPen(QPen(glow, borderWidth + spread, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.drawRect(shown);
        }
        painter.setPen(QPen(kBorderGreen, borderWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.drawRect(shown);
        painter.restore();
    }

    layOutMarks();
    marks_.paint(painter, bounds, marksPaintBudget);
    if (!marks_.settled())
        paintAgain();  // the rest of the marks' changes are drawn at the next paint

    if (arrowTip_) {
        static const QPainterPath arrow = arrowPath();
        painter.save();
        painter.translate(*arrowTip_);
        // The shadow: 0.35 black, offset one point up (this painter's y grows upwards), its edge
        // softened over about 1.5 points by two fainter outlines.
        const QPainterPath shadow = arrow.translated(0, 1);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.08f), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(shadow);
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.12f), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(shadow);
        painter.fillPath(shadow, QColor::fromRgbF(0, 0, 0, 0.35f));
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.9f), 1.2));
        painter.setBrush(Qt::white);
        painter.drawPath(arrow);
        painter.restore();
    }
}

}  // namespace qm
