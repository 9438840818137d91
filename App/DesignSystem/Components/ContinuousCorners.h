#pragma once
// Rounded rectangles with continuous ("squircle") corners: each corner eases from the straight
// edge into a circular arc through cubic curves, so the curvature grows gradually instead of
// jumping at the arc's start. A corner of radius r begins 1.6 r from the rectangle's corner;
// in a rectangle too small for that the easing shrinks, down to a plain arc (a capsule).

#include <QPainterPath>
#include <QRectF>

namespace qm {

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

// The path of a border of `lineWidth` stroked inside `rect`: the same shape inset by half the
// line width, so that the stroke never reaches past the rectangle.
QPainterPath innerBorderPath(const QRectF& rect, qreal radius, qreal lineWidth);

}  // namespace qm
