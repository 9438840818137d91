#include "App/Marks/MarkDrawing.h"

#include <QPainter>

#include <cstdlib>

namespace qm {

namespace {

template <typename Rects>
void layOverRects(QPainter& painter, const Rects& rects, const QImage& image)
{
    painter.save();
    painter.resetTransform();
    painter.setClipping(false);
    for (const QRect& rect : rects) {
        if (image.isNull())
            painter.fillRect(rect, Qt::transparent);
        else
            painter.drawImage(rect.topLeft(), image, rect);
    }
    painter.restore();
}

}  // namespace

void layOver(QPainter& painter, const QRegion& clip, const QImage& image)
{
    layOverRects(painter, clip, image);
}

void layOver(QPainter& painter, const std::vector<QRect>& areas, const QImage& image)
{
    layOverRects(painter, areas, image);
}

}  // namespace qm
