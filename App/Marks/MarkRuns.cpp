#include "App/Marks/MarkRuns.h"

#include "App/Marks/MarkLayer.h"

#include <algorithm>
#include <cmath>

namespace qm {

QRectF reachOf(const QPolygonF& points, qsizetype from, qsizetype to, double reach)
{
    double left = points[from].x();
    double right = left;
    double bottom = points[from].y();
    double top = bottom;
    for (qsizetype i = from + 1; i <= to; ++i) {
        left = std::min(left, points[i].x());
        right = std::max(right, points[i].x());
        bottom = std::min(bottom, points[i].y());
        top = std::max(top, points[i].y());
    }
    return QRectF(left - reach, bottom - reach, right - left + 2 * reach, top - bottom + 2 * reach);
}

std::pair<int, int> piecesNear(QPointF a, QPointF b, int pieces, const QRectF& area, bool widened)
{
    // The part of the line within the area widened by the line's reach (clipped as a parameter
    // along it, one axis at a time); every piece that reaches the area has some of it there.
    const QRectF wider = area.normalized().adjusted(-strokeReach, -strokeReach, strokeReach, strokeReach);
    double from = 0;
    double to = 1;
    const double step[2] = {b.x() - a.x(), b.y() - a.y()};
    const double low[2] = {wider.left() - a.x(), wider.top() - a.y()};
    const double high[2] = {wider.right() - a.x(), wider.bottom() - a.y()};
    for (int axis = 0; axis < 2; ++axis) {
        if (step[axis] == 0) {
            if (low[axis] > 0 || high[axis] < 0)
                return {1, 0};
            continue;
        }
        const double enter = std::min(low[axis], high[axis]) / step[axis];
        const double leave = std::max(low[axis], high[axis]) / step[axis];
        from = std::max(from, std::min(enter, leave));
        to = std::min(to, std::max(enter, leave));
        if (from > to)
            return {1, 0};
    }
    const int margin = widened ? 1 : 0;
    return {std::max(0, static_cast<int>(std::floor(from * pieces)) - margin),
            std::min(pieces - 1, static_cast<int>(std::floor(to * pieces)) + margin)};
}

// Runs of up to `runSegments` segments whose points stay within `runSpan` either way, and a
// longer segment as a run of its own, kept whole (drawn in equal pieces no longer than that,
// cut only where they are drawn: `piecesNear`); each run shares its first point with the end of
// the one before, so together they trace the stroke. Where a run ends depends only on the points
// up to there, so a stroke measured as it grows has the runs of one measured at once. A stroke of
// one point is a single run of that point.
void MarkLayer::measureRuns(Sublayer& layer, qsizetype had)
{
    const QPolygonF& points = layer.points;
    const qsizetype count = points.size();
    if (count == 1 || had <= 1) {
        layer.runs.clear();
    } else {
        // The last run may grow.
        layer.runs.pop_back();
    }
    const std::size_t kept = layer.runs.size();
    {
        // Room for every run at once (a run a segment at most): a board arriving whole would
        // otherwise copy its long strokes' runs again and again as the vector grows.
        const qsizetype first = layer.runs.empty() ? 0 : layer.runs.back().to;
        const std::size_t needed = kept + static_cast<std::size_t>(std::max<qsizetype>(count - first, 1));
        if (needed > layer.runs.capacity())
            layer.runs.reserve(std::max(needed, 2 * layer.runs.capacity()));  // grows as a stroke does
    }
    if (count == 1)
        layer.runs.push_back(Run{0, 0, 0, reachOf(points, 0, 0, strokeReach)});
    qsizetype from = layer.runs.empty() ? 0 : layer.runs.back().to;
    while (count > 1 && from < count - 1) {
        const QPointF a = points[from];
        const QPointF b = points[from + 1];
        if (std::hypot(b.x() - a.x(), b.y() - a.y()) > runSpan) {
            layer.runs.push_back(Run{from, from + 1, piecesOf(a, b), reachOf(points, from, from + 1, strokeReach)});
            ++from;
            continue;
        }
        double left = std::min(a.x(), b.x());
        double right = std::max(a.x(), b.x());
        double bottom = std::min(a.y(), b.y());
        double top = std::max(a.y(), b.y());
        qsizetype to = from + 1;
        while (to < count - 1 && to - from < runSegments) {
            const QPointF next = points[to + 1];
            const double l = std::min(left, next.x());
            const double r = std::max(right, next.x());
            const double d = std::min(bottom, next.y());
            const double t = std::max(top, next.y());
            if (r - l > runSpan || t - d > runSpan)
                break;
            left = l;
            right = r;
            bottom = d;
            top = t;
            ++to;
        }
        layer.runs.push_back(Run{from, to, 0, reachOf(points, from, to, strokeReach)});
        from = to;
    }
    // The bounds of each `chunkRuns` runs, from the first chunk whose runs changed on.
    layer.chunks.resize((layer.runs.size() + chunkRuns - 1) / chunkRuns);
    for (std::size_t chunk = kept / chunkRuns; chunk < layer.chunks.size(); ++chunk) {
        QRectF bounds;
        for (std::size_t i = chunk * chunkRuns; i < std::min(layer.runs.size(), (chunk + 1) * chunkRuns); ++i)
            bounds = bounds.isNull() ? layer.runs[i].reach : bounds.united(layer.runs[i].reach);
        layer.chunks[chunk] = bounds;
    }
}

}  // namespace qm
