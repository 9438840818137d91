/*
 * Converts view points into 0 to 1 picture fractions. Both functions go through fraction, which
 * flips y, because view y grows upward while the fraction counts down from the picture's top.
 */
#include "App/Views/WatchView/PicturePoint.h"

#include <algorithm>

namespace qm::picturePoint {

namespace {

QPointF fraction(QPointF point, const QRectF& picture)
{
    // With a picture at (100, 50) that is 200 by 100, the point (200, 125) gives x = 100 / 200 =
    // 0.5 and y = 1 - 75 / 100 = 0.25.
    return {(point.x() - picture.left()) / picture.width(), 1.0 - (point.y() - picture.top()) / picture.height()};
}

}  // namespace

std::optional<QPointF> normalized(QPointF point, const std::optional<QRectF>& picture)
{
    // An empty picture is rejected before fraction divides by its width or height.
    if (!picture || picture->isEmpty())
        return std::nullopt;
    // In bottom-left coordinates QRectF's top() is the picture's lowest y.
    const bool inside = picture->left() <= point.x() && point.x() < picture->right() && picture->top() <= point.y() &&
                        point.y() < picture->bottom();
    if (!inside)
        return std::nullopt;
    return fraction(point, *picture);
}

QPointF nearestOnPicture(QPointF point, const QRectF& picture)
{
    // Clamping to right() and bottom() lets the result reach 1; on the picture above, (350, 20)
    // clamps to (300, 50) and gives (1, 1).
    const QPointF clamped(std::clamp(point.x(), picture.left(), picture.right()),
                          std::clamp(point.y(), picture.top(), picture.bottom()));
    return fraction(clamped, picture);
}

}  // namespace qm::picturePoint
