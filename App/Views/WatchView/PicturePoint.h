#pragma once
// Where a point of the video view lies on the shared picture. View points are in the view's
// coordinates (origin bottom left, y up); the fitted picture rectangle is in the same
// coordinates; a normalized point counts from the picture's top left, 0 to 1.

#include <QPointF>
#include <QRectF>

#include <optional>

namespace qm::picturePoint {

// The normalized point of `point` when it lies on `picture` (left and bottom edges included,
// right and top excluded); nothing outside it or without a picture.
std::optional<QPointF> normalized(QPointF point, const std::optional<QRectF>& picture);

// The normalized point of the picture nearest to `point`: the point itself inside, else the
// nearest point of the picture's edge.
QPointF nearestOnPicture(QPointF point, const QRectF& picture);

}  // namespace qm::picturePoint
