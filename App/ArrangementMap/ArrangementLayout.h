#pragma once
// Where the arrangement map puts each display: the union of the displays' bounds, scaled to fit
// the map's canvas and centred in it. Pure geometry, in map points and global points.

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace qm {

struct ArrangementLayout {
    static constexpr double minimumTileWidth = 52;
    static constexpr double minimumTileHeight = 34;

    QRectF bounds;   // union of the displays' bounds in global points; empty with no display
    double scale = 1;  // map points per global point
    QSizeF offset;   // where the scaled union's top left lies inside the canvas

    // The layout of displays with these global bounds on a canvas of this size.
    static ArrangementLayout make(const std::vector<QRect>& displays, QSizeF canvas);

    // Where a display with these bounds sits on the canvas, before any drag: its scaled top left,
    // and its scaled size but never smaller than 52 by 34 (a small tile grows right and down).
    QRectF tile(const QRect& display) const;

    // The global origin a tile dragged by `translation` map points asks for, for a display whose
    // bounds were `display` and a map at `scale` when the drag began.
    static QPointF dropOrigin(const QRect& display, QPointF translation, double scale);
};

// An origin as whole global points, halves rounded away from zero; nothing when it is not
// finite or does not fit a signed 32-bit number, so a wild drop never moves a display.
std::optional<QPoint> wholeOrigin(QPointF origin);

}  // namespace qm
