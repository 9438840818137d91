/*
 * Maps display rectangles in global points onto the arrangement map's canvas and back. `make`
 * unites all the rectangles, picks one uniform scale that fits the union in the canvas, and
 * centres it. `tile` uses that scale and offset to place a display. `dropOrigin` reverses the
 * scaling for a dragged tile, and `wholeOrigin` turns the result into whole points.
 */
#include "App/ArrangementMap/ArrangementLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

ArrangementLayout ArrangementLayout::make(const std::vector<QRect>& displays, QSizeF canvas)
{
    ArrangementLayout layout;
    for (const QRect& display : displays) {
        const QRectF rect(display);
        // The first rectangle replaces the null starting bounds, and each later one widens the
        // union.
        layout.bounds = layout.bounds.isNull() ? rect : layout.bounds.united(rect);
    }
    // The smaller ratio wins, so the union fits both ways. Example: two 1920×1080 displays side by
    // side make 3840×1080; on a 380×168 canvas the scale is min(0.156, 0.099) = 0.099, and the
    // offset is (0, ≈30.6). With no display the scale stays 1.
    if (layout.bounds.width() > 0 && layout.bounds.height() > 0)
        layout.scale = std::min(canvas.height() / layout.bounds.height(), canvas.width() / layout.bounds.width());
    layout.offset = QSizeF((canvas.width() - layout.bounds.width() * layout.scale) / 2,
                           (canvas.height() - layout.bounds.height() * layout.scale) / 2);
    return layout;
}

QRectF ArrangementLayout::tile(const QRect& display) const
{
    const QPointF topLeft((display.x() - bounds.x()) * scale + offset.width(),
                          (display.y() - bounds.y()) * scale + offset.height());
    return QRectF(topLeft, QSizeF(std::max(minimumTileWidth, display.width() * scale),
                                  std::max(minimumTileHeight, display.height() * scale)));
}

QPointF ArrangementLayout::dropOrigin(const QRect& display, QPointF translation, double scale)
{
    // Map points divided by the press-time scale give global points. A 30-point drag at scale 0.1
    // moves the origin by 300.
    return QPointF(display.x() + translation.x() / scale, display.y() + translation.y() / scale);
}

std::optional<QPoint> wholeOrigin(QPointF origin)
{
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    const double x = std::round(origin.x());  // std::round takes halves away from zero
    const double y = std::round(origin.y());
    // The range test comes before the cast so that `int` only ever receives values that fit in 32
    // bits.
    if (!std::isfinite(x) || !std::isfinite(y) || x < low || x > high || y < low || y > high)
        return std::nullopt;
    return QPoint(int(x), int(y));
}

}  // namespace qm
