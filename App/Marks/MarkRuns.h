#pragma once
// Where the marks reach: a stroke's points in runs (`MarkLayer::measureRuns`, kept a chunk of runs
// at a time), the bounds of its points, the band along a segment that its line and shadow reach,
// and a dot's reach. Private to the marks' own files.

#include "App/Marks/MarkDrawing.h"
#include "App/Marks/MarkLayer.h"
#include "App/Marks/MarkPaintTuning.h"

#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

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

// A segment longer than `MarkLayer::runSpan` is drawn in this many equal pieces, each no longer
// than that: a small area a long segment crosses draws only the pieces near it.
inline int piecesOf(QPointF a, QPointF b)
{
    return static_cast<int>(std::ceil(std::hypot(b.x() - a.x(), b.y() - a.y()) / MarkLayer::runSpan));
}

// Piece `i` of the `pieces` equal pieces of the segment from `a` to `b`.
inline std::pair<QPointF, QPointF> pieceOf(QPointF a, QPointF b, int pieces, int i)
{
    return {a + (b - a) * (static_cast<double>(i) / pieces), a + (b - a) * (static_cast<double>(i + 1) / pieces)};
}

// The bounds of a piece widened by the line and its shadow.
inline QRectF pieceReach(const std::pair<QPointF, QPointF>& piece)
{
    return QRectF(piece.first, piece.second).normalized().adjusted(-strokeReach, -strokeReach, strokeReach, strokeReach);
}

// The pieces (first and last, both included) of the segment from `a` to `b` in `pieces` equal
// pieces whose reach may overlap `area`: those whose part of the line passes within
// `strokeReach` of it, one more either way for rounding. A long segment is kept whole and cut
// only where it is drawn, so finding its pieces near a small area costs the same however far it
// reaches. Empty (first > last) when none.
std::pair<int, int> piecesNear(QPointF a, QPointF b, int pieces, const QRectF& area, bool widened = true);

// How many of those pieces have some of the line within `strokeReach` of `area` (none more
// either way): what drawing the segment there costs.
inline int piecesCrossing(QPointF a, QPointF b, int pieces, const QRectF& area)
{
    const auto [first, last] = piecesNear(a, b, pieces, area, false);
    return std::max(0, last - first + 1);
}

// Calls `visit(piece, reach)` with each piece of the segment near `area` (see `piecesNear`);
// returns how many it looked at.
template <typename Visit>
int forEachPieceNear(QPointF a, QPointF b, int pieces, const QRectF& area, Visit&& visit)
{
    const auto [first, last] = piecesNear(a, b, pieces, area);
    for (int i = first; i <= last; ++i) {
        const auto piece = pieceOf(a, b, pieces, i);
        visit(piece, pieceReach(piece));
    }
    return std::max(0, last - first + 1);
}

// Calls `visit(reach)` with `run`'s reach, or, for a long segment (whose bounds may be most of
// the picture), with the reach of each of its pieces.
template <typename Run, typename Visit>
void forEachReach(const QPolygonF& points, const Run& run, Visit&& visit)
{
    if (run.pieces == 0) {
        visit(run.reach);
        return;
    }
    const QPointF a = points[run.from];
    const QPointF b = points[run.to];
    for (int i = 0; i < run.pieces; ++i)
        visit(pieceReach(pieceOf(a, b, run.pieces, i)));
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
