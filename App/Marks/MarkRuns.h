#pragma once
// Where the marks reach: a stroke's points in runs (`MarkLayer::measureRuns`, kept a chunk of runs
// at a time), the bounds of its points, the band along a segment that its line and shadow reach,
// and a dot's reach. Private to the marks' own files.

#include "App/Marks/MarkDrawing.h"

#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qm {

// A segment's band is noted in pieces at most this long, so that a long segment notes the
// pixels near it, not its bounds.
constexpr double bandPiece = 2 * strokeReach;
// A stroke's runs are also bounded this many at a time, so a batch passes over most of a long
// stroke far from it a chunk at a time.
constexpr std::size_t chunkRuns = 16;

// The bounds of `points[from]` to `points[to]` (both included), widened by `reach`.
QRectF reachOf(const QPolygonF& points, qsizetype from, qsizetype to, double reach);

// Calls `visit` with the band along the segment from `a` to `b` that its line and shadow reach,
// in pieces no longer than `bandPiece`, so that a long segment yields the pixels near it, not
// its bounds.
template <typename Visit>
void forEachBandPiece(QPointF a, QPointF b, Visit&& visit)
{
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x() - a.x(), b.y() - a.y()) / bandPiece)));
    for (int i = 0; i < pieces; ++i) {
        const QPointF from = a + (b - a) * (static_cast<double>(i) / pieces);
        const QPointF to = a + (b - a) * (static_cast<double>(i + 1) / pieces);
        visit(QRectF(from, to).normalized().adjusted(-strokeReach, -strokeReach, strokeReach, strokeReach));
    }
}

// Whether `a` and `b` share any area (inline: the most frequent test of a paint).
inline bool overlaps(const QRectF& a, const QRectF& b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

inline QRectF dotReachAt(QPointF position)
{
    return QRectF(position.x() - dotReach, position.y() - dotReach, 2 * dotReach, 2 * dotReach);
}

}  // namespace qm
