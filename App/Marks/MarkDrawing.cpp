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

}  // namespace qm
