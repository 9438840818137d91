#include "App/Marks/MarkDrawing.h"

#include <QPainter>

#include <cstdlib>

namespace qm {

void layOver(QPainter& painter, const QRegion& clip, const QImage& image)
{
    painter.save();
    painter.resetTransform();
    painter.setClipping(false);
    for (const QRect& rect : clip) {
        if (image.isNull())
            painter.fillRect(rect, Qt::transparent);
        else
            painter.drawImage(rect.topLeft(), image, rect);
    }
    painter.restore();
}

void drawDot(QPainter& painter, QPointF centre, const QColor& color)
{
    const double radius = MarkLayer::dotDiameter / 2;
    painter.setPen(Qt::NoPen);
    for (int i = dotShadowRadius; i >= 1; --i) {
        painter.setBrush(QColor::fromRgbF(0, 0, 0, dotShadowOpacity / (dotShadowRadius + 1)));
        painter.drawEllipse(centre, radius + i, radius + i);
    }
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.92f), 2));
    painter.setBrush(color);
    painter.drawEllipse(centre, radius, radius);
}

}  // namespace qm
