#include "App/Marks/MarkLayer.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QSet>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace qm {

namespace {

constexpr int strokeShadowRadius = 2;
constexpr double strokeShadowOpacity = 0.5;
constexpr int dotShadowRadius = 3;
constexpr double dotShadowOpacity = 0.45;

// How far a stroke's and a dot's drawing reaches beyond its points, shadow and smoothing included.
constexpr double strokeReach = MarkLayer::strokeWidth / 2 + strokeShadowRadius + 1;
constexpr double dotReach = MarkLayer::dotDiameter / 2 + dotShadowRadius + 1;

// Past this many noted areas between two paints (a board emptied at once) a paint redraws
// everything: the pixels that changed are most of the picture anyway.
constexpr std::size_t mostDamaged = 65536;
// A segment's band is noted in pieces at most this long, so that a long segment notes the
// pixels near it, not its bounds.
constexpr double bandPiece = 2 * strokeReach;
// What waits is drawn in batches of square cells of this many pixels a side, a paint on a budget
// at most this many cells at a time, taken tile by tile (this many cells a side), a piece of a tile
// at a time while what the batch would cost (estimated from the runs that reach it) fits what is
// left of the budget; each batch is charged what it did. A pass's first batch takes at least one
// piece however much it costs, so every paint gets on; past the budget it takes one piece. Live
// changes are not estimated: their batches stay whole, so a new mark shows at once.
constexpr int cellSide = 4;
constexpr std::size_t batchCells = 256;
constexpr std::size_t pieceCells = batchCells / 4;
constexpr int tileCells = 16;
// What a paint's work costs, in units of about a nanosecond here: each batch (its painters'
// state and clip; its clearing is charged by area on top), each stroke drawn in a batch (its
// pens and its shadow's areas), each of its segments drawn (line and shadow, each stroked and
// filled: the most of it), each pointer dot, each pixel of a stroke's shadow pass (cleared,
// faded, laid down) and each run looked at. Strokes, segments and dots are priced at one pixel
// to a point and cost the square of the pixel ratio more (`drawn`): they fill that many more
// pixels.
constexpr std::size_t batchCost = 5000;
constexpr std::size_t strokeCost = 5000;
constexpr std::size_t segmentCost = 15000;
constexpr std::size_t dotCost = 20000;
constexpr std::size_t shadowPixelCost = 3;
constexpr std::size_t runCost = 4;
// A stroke's runs are also bounded this many at a time, so a batch passes over most of a long
// stroke far from it a chunk at a time.
constexpr std::size_t chunkRuns = 16;
// Looking for the waiting cells, each rectangle of the region, tile and cell looked at.
constexpr std::size_t lookCost = 2;
// Laying a live stroke's own drawing over the picture, a pixel.
constexpr std::size_t blitPixelCost = 1;
// A finished stroke goes into the base image, and so does a dot that has not moved for this many
// composes, from the bottom up; so does the lowest live entry while more than this many are live:
// a change among the live entries then lays only their drawings over a copy of the base, however
// many entries lie below. An entry of the base that changes (a dot moved, a stroke that went in while
// still drawn on) stays there, and each of its changes redraws the base there.
constexpr std::uint64_t quietComposes = 30;
constexpr std::size_t mostLive = 16;
// Each kept drawing of a live stroke is an image of the painted size (its memory only made real
// where the stroke reaches): at most this many, as many as people drawing at once in their eight
// colours.
constexpr std::size_t mostOwn = 8;

// From the layer's bottom-left coordinates to the painter's top-left ones, and back.
QTransform flip(double height)
{
    return QTransform(1, 0, 0, -1, 0, height);
}

QPen roundPen(const QColor& color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The bounds of `points[from]` to `points[to]` (both included), widened by `reach`.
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

// United pairwise, so that many parts cost n log n, not n squared; overlapping ones become
// one, and far apart ones stay apart.
QRegion uniteAll(std::vector<QRegion> parts)
{
    for (std::size_t step = 1; step < parts.size(); step *= 2)
        for (std::size_t i = 0; i + step < parts.size(); i += 2 * step)
            parts[i] += parts[i + step];
    return parts.empty() ? QRegion() : parts.front();
}

// The region of `rects`, which lie row by row (top to bottom, left to right within a row, all of
// a row as tall, none touching another of its row), made at once.
QRegion regionOfRows(const std::vector<QRect>& rects)
{
    QRegion region;
    if (!rects.empty())
        region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

std::size_t pixelsIn(const QRegion& region)
{
    std::size_t pixels = 0;
    for (const QRect& rect : region)
        pixels += static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height());
    return pixels;
}

// Lays `image` (or clear pixels, when null) over the pixels `clip` of `painter`'s device in the
// painter's composition mode, a rectangle at a time with the painter's clip set aside: one call
// over a clip of many rows hands the painter's rows to worker threads, which costs more than
// these few pixels.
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

// Whether `a` and `b` share any area (inline: the most frequent test of a paint).
bool overlaps(const QRectF& a, const QRectF& b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

QRectF dotReachAt(QPointF position)
{
    return QRectF(position.x() - dotReach, position.y() - dotReach, 2 * dotReach, 2 * dotReach);
}

// A pointer dot: a 16-point circle in the slot's colour with a white rim and a soft shadow.
void drawDot(QPainter& painter, QPointF centre, const QColor& color)
{
    const double radius = MarkLayer::dotDiameter / 2;
    painter.setPen(Qt::NoPen);
    for (int i = dotShadowRadius; i >= 1; --i) {
        painter.setBrush(QColor::fromRgbF(0, 0, 0, dotShadowOpacity / (dotShadowRadius + 1)));
        painter.drawEllipse(centre, radius + i, radius + i);
    }
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.92f), 2));
    painter.setBrush(color);
    painter.drawEllipse(centre, radius, radius);
}

}  // namespace

void MarkLayer::sync(const MarkBoard& board, const QRectF& rect, bool flipped)
{
    const auto map = [&](QPointF p) {
        const double y = flipped ? 1 - p.y() : p.y();
        return QPointF(rect.x() + p.x() * rect.width(), rect.y() + y * rect.height());
    };
    const bool sameMapping = rect == mappedRect_ && flipped == mappedFlipped_;
    if (!sameMapping)
        damagedAll_ = true;  // every mark moves
    mappedRect_ = rect;
    mappedFlipped_ = flipped;
    const auto append = [&](Sublayer::Kind kind, std::uint8_t slot) {
        const Entry entry = sublayers_.emplace(sublayers_.end());
        entry->kind = kind;
        entry->slot = slot;
        entry->changedAt = composes_;
        return entry;
    };

    QSet<QUuid> seen;
    for (const auto& stroke : board.strokes()) {
        if (stroke.points.empty())
            continue;
        seen.insert(stroke.id);
        auto found = strokeLayers_.find(stroke.id);
        if (found == strokeLayers_.end())
            found = strokeLayers_.insert(stroke.id, append(Sublayer::Kind::stroke, stroke.slot));
        Sublayer& layer = *found.value();
        const auto open = board.openStrokes().find(stroke.slot);
        layer.open = open != board.openStrokes().end() && open->second == stroke.id;
        const auto have = layer.points.size();
        const auto want = static_cast<qsizetype>(stroke.points.size());
        if (have != want)
            layer.changedAt = composes_;
        if (sameMapping && have <= want) {
            // A stroke only ever grows at its end: map just the points it gained, and what
            // changes on screen is its new tail, from the last point it had.
            if (have == want)
                continue;
            for (qsizetype i = have; i < want; ++i)
                layer.points.append(map(stroke.points[static_cast<std::size_t>(i)]));
            measureRuns(layer, have);
            if (want == 1)
                damage(reachOf(layer.points, 0, 0, strokeReach), layer);
            for (qsizetype i = std::max<qsizetype>(have - 1, 0); i + 1 < want; ++i)
                damageSegment(layer.points[i], layer.points[i + 1], layer);
            continue;
        }
        QPolygonF points;
        points.reserve(want);
        for (const QPointF& p : stroke.points)
            points.append(map(p));
        if (layer.points != points) {
            damageEntry(layer);
            layer.points = std::move(points);
            layer.runs.clear();
            measureRuns(layer, 0);
            damageEntry(layer);
        }
    }
    for (auto it = strokeLayers_.begin(); it != strokeLayers_.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        damageEntry(*it.value(), true);
        sublayers_.erase(it.value());
        it = strokeLayers_.erase(it);
    }

    for (const auto& [slot, point] : board.pointers()) {
        auto found = pointerLayers_.find(slot);
        const QPointF position = map(point);
        if (found == pointerLayers_.end()) {
            const Entry entry = append(Sublayer::Kind::pointer, slot);
            entry->position = position;
            pointerLayers_.emplace(slot, entry);
            damage(dotReachAt(position), *entry);
            continue;
        }
        Sublayer& layer = *found->second;
        if (layer.position != position) {
            damage(dotReachAt(layer.position), layer);
            layer.position = position;
            damage(dotReachAt(position), layer);
            layer.changedAt = composes_;
        }
    }
    for (auto it = pointerLayers_.begin(); it != pointerLayers_.end();) {
        if (board.pointers().contains(it->first)) {
            ++it;
            continue;
        }
        damageEntry(*it->second, true);
        sublayers_.erase(it->second);
        it = pointerLayers_.erase(it);
    }
}

void MarkLayer::damage(const QRectF& area, const Sublayer& layer, bool gone)
{
    if (damagedAll_)
        return;
    if (damaged_.size() + baseDamaged_.size() == mostDamaged) {
        damaged_.clear();
        baseDamaged_.clear();
        baseMarkDamaged_.clear();
        damagedAll_ = true;
        return;
    }
    if (!layer.inBase) {
        damaged_.push_back(area);
        if (!layer.own.isNull() && !gone)
            layer.ownDamaged.push_back(area);
        return;
    }
    baseDamaged_.push_back(area);
    if (!gone)
        baseMarkDamaged_.push_back(area);
}

void MarkLayer::damageSegment(QPointF a, QPointF b, const Sublayer& layer)
{
    forEachBandPiece(a, b, [&](const QRectF& piece) { damage(piece, layer); });
}

void MarkLayer::damageEntry(const Sublayer& layer, bool gone)
{
    if (layer.kind == Sublayer::Kind::pointer) {
        damage(dotReachAt(layer.position), layer, gone);
        return;
    }
    for (const Run& run : layer.runs)
        damage(run.reach, layer, gone);
}

// Runs of up to `runSegments` segments whose points stay within `runSpan` either way, and a
// longer segment in equal pieces no longer than that; each run shares its first point with the
// end of the one before, so together they trace the stroke. Where a run ends depends only on
// the points up to there, so a stroke measured as it grows has the runs of one measured at
// once. A stroke of one point is a single run of that point.
void MarkLayer::measureRuns(Sublayer& layer, qsizetype had)
{
    const QPolygonF& points = layer.points;
    const qsizetype count = points.size();
    if (count == 1 || had <= 1) {
        layer.runs.clear();
    } else {
        // The last run may grow; the pieces of a cut segment are measured again together.
        const qsizetype last = layer.runs.back().from;
        while (!layer.runs.empty() && layer.runs.back().from == last)
            layer.runs.pop_back();
    }
    const std::size_t kept = layer.runs.size();
    if (count == 1)
        layer.runs.push_back(Run{0, 0, 0, 1, reachOf(points, 0, 0, strokeReach)});
    qsizetype from = layer.runs.empty() ? 0 : layer.runs.back().to;
    while (count > 1 && from < count - 1) {
        const QPointF a = points[from];
        const QPointF b = points[from + 1];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        if (length > runSpan) {
            const int pieces = static_cast<int>(std::ceil(length / runSpan));
            for (int i = 0; i < pieces; ++i) {
                const double start = static_cast<double>(i) / pieces;
                const double end = static_cast<double>(i + 1) / pieces;
                const QPointF p = a + (b - a) * start;
                const QPointF q = a + (b - a) * end;
                const QRectF reach =
                    QRectF(p, q).normalized().adjusted(-strokeReach, -strokeReach, strokeReach, strokeReach);
                layer.runs.push_back(Run{from, from + 1, start, end, reach});
            }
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
        layer.runs.push_back(Run{from, to, 0, 1, reachOf(points, from, to, strokeReach)});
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

void MarkLayer::paint(QPainter& painter, const QSizeF& size, std::size_t budget) const
{
    if (size.isEmpty() || sublayers_.empty())
        return;  // nothing to show: not even a blit of empty pixels per frame
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (damagedAll_ || !damaged_.empty() || !baseDamaged_.empty() || !waiting_.isEmpty() || !baseWaiting_.isEmpty() ||
        composedSize_ != size || composedRatio_ != ratio)
        compose(size, ratio, budget);
    if (composedDrawn_.isEmpty())
        return;
    // Only what was ever drawn is laid down: the rest is clear, and reading it would make its
    // pages real for nothing.
    const double across = size.width() / composed_.width();
    const double down = size.height() / composed_.height();
    const QRect& drawn = composedDrawn_;
    painter.save();
    painter.setTransform(flip(size.height()), true);
    painter.drawImage(QRectF(drawn.x() * across, drawn.y() * down, drawn.width() * across, drawn.height() * down),
                      composed_, drawn);
    painter.restore();
}

// The kept image's pixels in square cells, and which of them the batch being drawn holds.
struct MarkLayer::Cells {
    QSize size;
    int columns = 0;
    int rows = 0;
    std::vector<int> batch;           // per cell: the batch that draws it, -1 while none
    int nextBatch = 0;                // batches are numbered on from paint to paint
    int nextPart = 1 << 30;           // a part of a batch drawn on its own, numbered apart from batches
    std::vector<std::uint32_t> noted;  // per cell: the last look that found it waiting
    std::uint32_t look = 0;
    std::vector<std::uint32_t> seen;  // per cell: the last stroke that noted it
    std::uint32_t stroke = 0;

    // The cells tile by tile (`tileCells` a side), row by row within a tile, and each cell's place
    // in that order: a batch taken in it is a compact block, which fewer strokes cross than a
    // strip of the same area.
    std::vector<int> byTile;
    std::vector<int> rank;
    int tileColumns = 0;
    std::vector<std::uint32_t> tileNoted;  // per tile: the last look that found a stroke there
    std::uint32_t tileLook = 0;

    explicit Cells(QSize pixels)
        : size(pixels),
          columns((pixels.width() + cellSide - 1) / cellSide),
          rows((pixels.height() + cellSide - 1) / cellSide),
          batch(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), -1),
          noted(batch.size(), 0),
          seen(batch.size(), 0),
          rank(batch.size(), 0),
          tileColumns((columns + tileCells - 1) / tileCells),
          tileNoted(static_cast<std::size_t>(tileColumns) * static_cast<std::size_t>((rows + tileCells - 1) / tileCells),
                    0)
    {
        byTile.reserve(batch.size());
        for (int tileTop = 0; tileTop < rows; tileTop += tileCells)
            for (int tileLeft = 0; tileLeft < columns; tileLeft += tileCells)
                for (int y = tileTop; y < std::min(rows, tileTop + tileCells); ++y)
                    for (int x = tileLeft; x < std::min(columns, tileLeft + tileCells); ++x)
                        byTile.push_back(y * columns + x);
        for (std::size_t i = 0; i < byTile.size(); ++i)
            rank[static_cast<std::size_t>(byTile[i])] = static_cast<int>(i);
    }
    // Starts the numbers again before they run out (after days of paints).
    void renumber()
    {
        if (nextBatch < (1 << 29) && stroke < (1u << 31) && look < (1u << 31) && tileLook < (1u << 31))
            return;
        std::fill(batch.begin(), batch.end(), -1);
        std::fill(noted.begin(), noted.end(), 0);
        std::fill(seen.begin(), seen.end(), 0);
        std::fill(tileNoted.begin(), tileNoted.end(), 0);
        nextBatch = 0;
        stroke = 0;
        look = 0;
        tileLook = 0;
    }
    // The cells that `region` reaches into, in tile order from the tile of the cell ranked
    // `resume` on, handed out a batch at a time: a paint looks at each rectangle of the region
    // once and at the cells of the tiles it draws, never at every cell of a large region.
    class Walk {
    public:
        Walk(Cells& cells, const QRegion& region, int resume) : cells_(cells), rects_(region.begin(), region.end())
        {
            const int tileRows = (cells.rows + tileCells - 1) / tileCells;
            tiles_ = cells.tileColumns * tileRows;
            const int first = cells.byTile[static_cast<std::size_t>(resume % cells.count())];
            start_ = (first / cells.columns / tileCells) * cells.tileColumns + (first % cells.columns) / tileCells;
            const int tilePixels = tileCells * cellSide;
            for (std::size_t i = 0; i < rects_.size(); ++i) {
                const QRect& rect = rects_[i];
                for (int y = rect.top() / tilePixels; y <= rect.bottom() / tilePixels; ++y)
                    for (int x = rect.left() / tilePixels; x <= rect.right() / tilePixels; ++x)
                        keys_.emplace_back((y * cells.tileColumns + x - start_ + tiles_) % tiles_, static_cast<int>(i));
            }
            std::sort(keys_.begin(), keys_.end());
            looked = rects_.size() + keys_.size();
        }
        // Up to `most` more cells of one tile, in order (the next tile's once this one's are all
        // handed out); none once all are.
        std::vector<int> nextInTile(std::size_t most)
        {
            if (pendingAt_ == pending_.size() && !nextTile())
                return {};
            const std::size_t count = std::min(most, pending_.size() - pendingAt_);
            std::vector<int> out(pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_),
                                 pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_ + count));
            pendingAt_ += count;
            return out;
        }
        // Hands the last `count` cells of the last `nextInTile` out again next time.
        void giveBack(std::size_t count) { pendingAt_ -= count; }
        // Up to `most` more cells, in order; none once all are handed out.
        std::vector<int> next(std::size_t most)
        {
            std::vector<int> out;
            while (out.size() < most) {
                if (pendingAt_ == pending_.size()) {
                    if (!nextTile())
                        break;
                    continue;
                }
                out.push_back(pending_[pendingAt_++]);
            }
            return out;
        }
        std::size_t looked = 0;  // rectangles, tiles and cells looked at

    private:
        bool nextTile()
        {
            pending_.clear();
            pendingAt_ = 0;
            if (at_ == keys_.size())
                return false;
            const int key = keys_[at_].first;
            const int tile = (key + start_) % tiles_;
            const int left = (tile % cells_.tileColumns) * tileCells;
            const int top = (tile / cells_.tileColumns) * tileCells;
            const int right = std::min(cells_.columns, left + tileCells);
            const int bottom = std::min(cells_.rows, top + tileCells);
            const QRect pixels(left * cellSide, top * cellSide, (right - left) * cellSide, (bottom - top) * cellSide);
            const std::uint32_t look = ++cells_.look;
            for (; at_ < keys_.size() && keys_[at_].first == key; ++at_)
                cells_.forEach(rects_[static_cast<std::size_t>(keys_[at_].second)].intersected(pixels),
                               [&](int cell) { cells_.noted[static_cast<std::size_t>(cell)] = look; });
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x)
                    if (cells_.noted[static_cast<std::size_t>(y * cells_.columns + x)] == look)
                        pending_.push_back(y * cells_.columns + x);
            looked += static_cast<std::size_t>((right - left) * (bottom - top));
            return true;
        }

        Cells& cells_;
        std::vector<QRect> rects_;
        std::vector<std::pair<int, int>> keys_;  // (place of a tile in the walk, a rectangle reaching into it)
        std::size_t at_ = 0;
        int tiles_ = 0;
        int start_ = 0;
        std::vector<int> pending_;  // the cells of the tile being handed out
        std::size_t pendingAt_ = 0;
    };
    int count() const { return static_cast<int>(batch.size()); }
    QRect rect(int cell) const
    {
        return QRect((cell % columns) * cellSide, (cell / columns) * cellSide, cellSide, cellSide)
            .intersected(QRect(QPoint(0, 0), size));
    }
    // Calls `visit` with every cell that `pixels` reaches into.
    template <typename Visit>
    void forEach(const QRect& pixels, Visit&& visit) const
    {
        if (pixels.isEmpty())
            return;
        const int left = std::max(pixels.left(), 0) / cellSide;
        const int right = std::min(pixels.right() / cellSide, columns - 1);
        const int top = std::max(pixels.top(), 0) / cellSide;
        const int bottom = std::min(pixels.bottom() / cellSide, rows - 1);
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                visit(y * columns + x);
    }
    bool touches(const QRect& pixels, int id) const
    {
        bool found = false;
        forEach(pixels, [&](int cell) { found = found || batch[static_cast<std::size_t>(cell)] == id; });
        return found;
    }
    // Row by row, neighbouring cells of a row joined: the rectangles that `cells` cover.
    std::vector<QRect> rects(std::vector<int> cells) const { return joinRows(std::move(cells), columns, cellSide); }
    QRegion region(std::vector<int> cells) const { return regionOfRows(rects(std::move(cells))); }
    // The same for tiles (`tileCells` cells a side), numbered row by row.
    QRegion tileRegion(std::vector<int> tiles) const
    {
        return regionOfRows(joinRows(std::move(tiles), tileColumns, tileCells * cellSide));
    }

private:
    // Squares of `side` pixels, `perRow` to a row, numbered row by row; clipped to the image.
    std::vector<QRect> joinRows(std::vector<int> squares, int perRow, int side) const
    {
        std::sort(squares.begin(), squares.end());
        const auto square = [&](int i) {
            return QRect((i % perRow) * side, (i / perRow) * side, side, side).intersected(QRect(QPoint(0, 0), size));
        };
        std::vector<QRect> joined;
        for (std::size_t i = 0; i < squares.size();) {
            std::size_t end = i + 1;
            while (end < squares.size() && squares[end] == squares[end - 1] + 1 && squares[end] % perRow != 0)
                ++end;
            joined.push_back(square(squares[i]).united(square(squares[end - 1])));
            i = end;
        }
        return joined;
    }
};

MarkLayer::MarkLayer() = default;
MarkLayer::~MarkLayer() = default;

// The painters of one compose: on the kept image, on the base image, on the shadow scratch and,
// once asked for, on each live stroke's own drawing.
struct MarkLayer::Painters {
    QPainter composed;
    QPainter base;
    QPainter halo;
    std::map<const Sublayer*, std::unique_ptr<QPainter>> owns;

    Painters(QImage& composedImage, QImage& baseImage, QImage& haloImage)
        : composed(&composedImage), base(&baseImage), halo(&haloImage)
    {
        for (QPainter* painter : {&composed, &base, &halo})
            painter->setRenderHint(QPainter::Antialiasing);
    }
    QPainter& own(const Sublayer& layer)
    {
        auto& painter = owns[&layer];
        if (!painter) {
            painter = std::make_unique<QPainter>(&layer.own);
            painter->setRenderHint(QPainter::Antialiasing);
        }
        return *painter;
    }
    // Ends the painter on `layer`'s drawing before the drawing goes.
    void forget(const Sublayer& layer) { owns.erase(&layer); }
};

namespace {

// A clear image of `pixels`, or a null one when there is no memory for it: its memory is taken as
// the system hands out fresh pages, zeroed and only made real where drawn on, so a stroke's own
// drawing costs about the rows it reaches.
QImage clearImage(QSize pixels)
{
    const auto bytesPerLine = static_cast<qsizetype>(pixels.width()) * 4;
    void* memory = std::calloc(static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(pixels.height()), 1);
    if (!memory)
        return QImage();
    return QImage(static_cast<uchar*>(memory), pixels.width(), pixels.height(), bytesPerLine,
                  QImage::Format_ARGB32_Premultiplied, [](void* data) { std::free(data); }, memory);
}

}  // namespace

void MarkLayer::compose(const QSizeF& size, qreal ratio, std::size_t budget) const
{
    if (composedSize_ != size || composedRatio_ != ratio) {
        const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)),
                           static_cast<int>(std::ceil(size.height() * ratio)));
        // Clear, and made real only as they are drawn on: a budgeted paint draws part of the
        // picture, and clearing it all at once would cost the first paint a page fault a row.
        for (QImage* image : {&composed_, &base_, &halo_})
            *image = clearImage(pixels);
        composedDrawn_ = QRect();
        composedSize_ = size;
        composedRatio_ = ratio;
        damagedAll_ = true;
    }

    const QRect whole(QPoint(0, 0), composed_.size());
    if (!cells_ || cells_->size != whole.size())
        cells_ = std::make_unique<Cells>(whole.size());
    Cells& cells = *cells_;
    cells.renumber();
    cells.nextPart = 1 << 30;
    const bool unlimited = budget == std::numeric_limits<std::size_t>::max();
    std::size_t spent = 0;

    if (damagedAll_) {
        waiting_ = QRegion(whole);
        baseWaiting_ = QRegion(whole);
        baseMarkWaiting_ = QRegion(whole);
        // Every mark moved or the size changed: the own drawings start again from clear pixels.
        for (const Sublayer& layer : sublayers_)
            layer.own = QImage();
    } else {
        waiting_ += damagedPixels(damaged_);
        baseWaiting_ += damagedPixels(baseDamaged_);
        baseMarkWaiting_ += damagedPixels(baseMarkDamaged_);
    }
    // Each live stroke keeps its own drawing, up to `mostOwn` of them (the lowest first); one that
    // has none yet is drawn into it wherever the picture is next drawn, and the rest of it before
    // it goes into the base. One over the count is drawn as it is, with the dots.
    std::size_t owns = 0;
    for (const Sublayer& layer : sublayers_)
        owns += layer.own.isNull() ? 0 : 1;
    for (const Sublayer& layer : sublayers_) {
        if (!layer.own.isNull()) {
            layer.ownWaiting += damagedPixels(layer.ownDamaged);
        } else if (!layer.inBase && layer.kind == Sublayer::Kind::stroke && owns < mostOwn) {
            ++owns;
            layer.own = clearImage(whole.size());
            layer.ownDrawn = QRect();
            // Whole tiles, found at the cost of the runs: the pixels the runs reach, united one
            // rectangle at a time, would cost the square of a long stroke's runs.
            layer.ownWaiting = layer.own.isNull() ? QRegion() : reachTiles(layer, cells, spent);
        }
        layer.ownDamaged.clear();
    }
    damaged_.clear();
    baseDamaged_.clear();
    baseMarkDamaged_.clear();
    damagedAll_ = false;
    redrawn_ = QRegion();
    ++composes_;
    if (waiting_.isEmpty() && baseWaiting_.isEmpty()) {
        spent_ = spent;
        return;
    }

    // What waits is drawn in batches of whole cells, each in one pass clipped to its waiting
    // pixels, so every stroke that reaches into a batch is drawn once however finely the waiting
    // region is cut: a paint costs the pixels, not the pieces. Changes among the live entries go
    // first, on up to half the budget while a mark of the base waits too: they cost a copy of the
    // base (as it stands) and the live entries' drawings, so a new mark shows at once. Then the
    // base where a mark of it changed, then where it is behind for any reason (a mark gone), then
    // live changes again with what is left. Each pass resumes where it stopped and draws at least
    // one batch a paint, so while changes keep coming no part of the picture waits for ever.
    // Before them, entries that stopped changing go into the base, on up to a quarter of the
    // budget: for nothing where the base is drawn afresh anyway (a whole new picture puts all but
    // the live ones there at once).
    Painters painters(composed_, base_, halo_);
    foldQuietEntries(painters, spent, unlimited ? budget : budget / 4, cells);
    const std::size_t liveShare = unlimited || baseMarkWaiting_.isEmpty() ? budget : budget / 2;
    drawPass(painters, waiting_, false, resumeLive_, spent, liveShare, true, cells);
    drawPass(painters, baseMarkWaiting_, true, resumeMark_, spent, budget, true, cells);
    drawPass(painters, baseWaiting_, true, resumeBase_, spent, budget, true, cells);
    drawPass(painters, waiting_, false, resumeLive_, spent, budget, false, cells);
    spent_ = spent;
}

namespace {

// The cells of the next batch of a pass from `walk`, a piece of a tile at a time while
// `estimate` (of the pieces' bounds, charging its looking to `spent`) fits what is left of
// `limit` (and half of it); at least one piece when `forced`. Not a cell more than a batch, nor
// past the limit more than a piece: so a batch where many strokes cross is a small one, and one that would
// overrun waits for the next paint unless it is the pass's first.
template <typename Walk, typename Cells, typename Estimate>
std::vector<int> takeBatch(Walk& walk, const Cells& cells, std::size_t& spent, std::size_t limit, bool forced,
                           Estimate&& estimate)
{
    if (limit == std::numeric_limits<std::size_t>::max())
        return walk.next(std::numeric_limits<std::size_t>::max());
    // The estimate counts every run whose bounds reach the pieces, more than a batch draws: a batch
    // may run past the limit by half of it, so that a paint spends about its budget, not less.
    const std::size_t left = spent < limit ? limit - spent + limit / 2 : 0;
    const std::size_t most = spent < limit ? batchCells : pieceCells;
    std::vector<int> taken;
    std::vector<QRect> pieces;
    while (taken.size() < most) {
        const std::vector<int> piece = walk.nextInTile(std::min(pieceCells, most - taken.size()));
        if (piece.empty())
            break;
        QRect bounds;
        for (const int cell : piece)
            bounds |= cells.rect(cell);
        pieces.push_back(bounds);
        if ((forced && taken.empty()) || estimate(pieces, spent) <= left) {
            taken.insert(taken.end(), piece.begin(), piece.end());
            continue;
        }
        walk.giveBack(piece.size());
        break;
    }
    return taken;
}

}  // namespace

std::size_t MarkLayer::estimate(const std::vector<QRect>& pieces, const Sublayer* only, bool ofBase,
                                std::size_t& spent) const
{
    std::vector<QRectF> areas;
    QRect bounds;
    std::size_t pixels = 0;
    for (const QRect& piece : pieces) {
        areas.push_back(areaOf(piece));
        bounds |= piece;
        pixels += static_cast<std::size_t>(piece.width()) * static_cast<std::size_t>(piece.height());
    }
    const auto near = [&](const QRectF& reach) {
        return std::any_of(areas.begin(), areas.end(), [&](const QRectF& area) { return overlaps(reach, area); });
    };
    std::size_t looked = 0;
    // The runs whose bounds reach the pieces, a chunk of them at a time, as `renderStroke` takes them.
    const auto strokeIn = [&](const Sublayer& layer) -> std::size_t {
        looked += layer.chunks.size();
        std::size_t segments = 0;
        bool reaches = false;
        for (std::size_t chunk = 0; chunk < layer.chunks.size(); ++chunk) {
            if (!near(layer.chunks[chunk]))
                continue;
            const std::size_t last = std::min(layer.runs.size(), (chunk + 1) * chunkRuns);
            looked += last - chunk * chunkRuns;
            for (std::size_t r = chunk * chunkRuns; r < last; ++r) {
                const Run& run = layer.runs[r];
                if (!near(run.reach))
                    continue;
                reaches = true;
                segments += static_cast<std::size_t>(run.to - run.from);
            }
        }
        return reaches ? drawn(strokeCost + segments * segmentCost) : 0;
    };
    const auto entryIn = [&](const Sublayer& layer) -> std::size_t {
        if (layer.kind == Sublayer::Kind::stroke)
            return strokeIn(layer);
        ++looked;
        return near(dotReachAt(layer.position)) ? drawn(dotCost) : 0;
    };
    std::size_t cost = batchCost + pixels;
    if (only != nullptr) {
        cost += strokeIn(*only);
    } else {
        if (ofBase) {
            cost += batchCost + pixels;
            for (const Sublayer& layer : sublayers_) {
                if (!layer.inBase)
                    break;
                cost += entryIn(layer);
            }
        }
        for (const Sublayer& layer : sublayers_) {
            if (layer.inBase)
                continue;
            if (layer.own.isNull())
                cost += entryIn(layer);
            else if (layer.ownWaiting.boundingRect().intersects(bounds))
                cost += batchCost + 2 * pixels + strokeIn(layer);
            else
                cost += pixels;
        }
    }
    spent += looked * runCost * areas.size();
    return cost;
}

void MarkLayer::drawPass(Painters& painters, const QRegion& region, bool ofBase, int& resume, std::size_t& spent,
                         std::size_t limit, bool atLeastOne, Cells& cells) const
{
    int& id = cells.nextBatch;
    if (region.isEmpty() || (!atLeastOne && spent >= limit))
        return;
    Cells::Walk walk(cells, region, resume);
    std::vector<QRegion> redrawn{redrawn_};
    for (bool first = true; spent < limit || (first && atLeastOne); first = false, ++id) {
        const std::vector<int> taken =
            takeBatch(walk, cells, spent, limit, first && atLeastOne,
                      [&](const std::vector<QRect>& pieces, std::size_t& looking) -> std::size_t {
                          // Live changes keep whole batches: a new mark shows at once.
                          return ofBase ? estimate(pieces, nullptr, ofBase, looking) : 0;
                      });
        if (taken.empty())
            break;
        for (const int cell : taken)
            cells.batch[static_cast<std::size_t>(cell)] = id;
        // The batch is drawn afresh in whole cells: drawing again a pixel that did not change
        // gives it again, and a few large rectangles cost the painter far less than the many
        // small ones the changes are cut into.
        const QRegion batch = cells.region(taken);
        redrawn.push_back(region.intersected(batch));  // before `region` (one of these) shrinks
        spent += redraw(painters, batch, cells, id, ofBase);
        composedDrawn_ |= batch.boundingRect();
        if (ofBase) {
            baseWaiting_ -= batch;
            baseMarkWaiting_ -= batch;
        }
        waiting_ -= batch;
        resume = (cells.rank[static_cast<std::size_t>(taken.back())] + 1) % cells.count();
    }
    spent += walk.looked * lookCost;
    redrawn_ = uniteAll(std::move(redrawn));
}

void MarkLayer::drawOwnPass(Painters& painters, const Sublayer& layer, const QRegion& region, std::size_t& spent,
                            std::size_t limit, bool atLeastOne, Cells& cells) const
{
    int& id = cells.nextBatch;
    if (region.isEmpty() || (!atLeastOne && spent >= limit))
        return;
    Cells::Walk walk(cells, region, 0);
    for (bool first = true; spent < limit || (first && atLeastOne); first = false, ++id) {
        const std::vector<int> taken =
            takeBatch(walk, cells, spent, limit, first && atLeastOne,
                      [&](const std::vector<QRect>& pieces, std::size_t& looking) {
                          return estimate(pieces, &layer, false, looking);
                      });
        if (taken.empty())
            break;
        for (const int cell : taken)
            cells.batch[static_cast<std::size_t>(cell)] = id;
        spent += drawOwn(painters, layer, cells.region(taken), cells, id);
    }
    spent += walk.looked * lookCost;
}

QRegion MarkLayer::reachTiles(const Sublayer& layer, Cells& cells, std::size_t& spent) const
{
    const int tilePixels = tileCells * cellSide;
    ++cells.tileLook;
    std::vector<int> tiles;
    for (const Run& run : layer.runs) {
        const QRect pixels = pixelsOf(run.reach);
        if (pixels.isEmpty())
            continue;
        for (int y = pixels.top() / tilePixels; y <= pixels.bottom() / tilePixels; ++y)
            for (int x = pixels.left() / tilePixels; x <= pixels.right() / tilePixels; ++x) {
                const auto tile = static_cast<std::size_t>(y * cells.tileColumns + x);
                if (cells.tileNoted[tile] != cells.tileLook) {
                    cells.tileNoted[tile] = cells.tileLook;
                    tiles.push_back(static_cast<int>(tile));
                }
            }
    }
    spent += layer.runs.size() * runCost + tiles.size() * batchCost / 16;
    return cells.tileRegion(std::move(tiles));
}

void MarkLayer::foldQuietEntries(Painters& painters, std::size_t& spent, std::size_t budget, Cells& cells) const
{
    int& id = cells.nextBatch;
    std::size_t live = 0;
    std::size_t folded = 0;
    for (const Sublayer& layer : sublayers_)
        live += layer.inBase ? 0 : 1;
    for (const Sublayer& layer : sublayers_) {
        if (layer.inBase)
            continue;
        // A finished stroke never changes again; a dot may, but this one has been still. Too
        // many live ones: the lowest goes even while it changes, one a paint even past the
        // budget (any number where the base waits anyway), as every change among the live ones
        // lays them all over the base.
        const bool crowded = live > mostLive;
        const bool still = layer.kind == Sublayer::Kind::stroke ? !layer.open
                                                                : composes_ - layer.changedAt >= quietComposes;
        if (!crowded && !still)
            return;
        const bool forced = crowded && folded == 0;
        // Drawn over the base where the base is up to date; where it waits, it is drawn afresh
        // with this entry among its own (so for nothing).
        if (layer.kind == Sublayer::Kind::pointer) {
            const QRegion clip = QRegion(pixelsOf(dotReachAt(layer.position))) - baseWaiting_;
            if (spent >= budget && !clip.isEmpty() && !forced)
                return;
            if (!clip.isEmpty()) {
                for (const QRect& rect : clip)
                    cells.forEach(rect, [&](int cell) { cells.batch[static_cast<std::size_t>(cell)] = id; });
                prepare(painters.base, painters.halo, clip);
                drawDot(painters.base, flip(composedSize_.height()).map(layer.position), MarkBoard::color(layer.slot));
                spent += drawn(dotCost);
                ++id;
            }
        } else if (!layer.own.isNull()) {
            // Its own drawing, brought up to date where the base is (in batches, over as many
            // paints as that takes), then laid over the base: clear pixels beyond the stroke leave
            // the base as it is, so its bounds will do.
            drawOwnPass(painters, layer, layer.ownWaiting - baseWaiting_, spent, budget, forced, cells);
            if (!(layer.ownWaiting - baseWaiting_).isEmpty())
                return;
            const QRegion clip = QRegion(layer.ownDrawn) - baseWaiting_;
            if (spent >= budget && !clip.isEmpty() && !forced)
                return;
            painters.base.setCompositionMode(QPainter::CompositionMode_SourceOver);
            layOver(painters.base, clip, layer.own);
            spent += pixelsIn(clip) * blitPixelCost;
        } else {
            // No drawing of its own (more live strokes than keep one): it gets one now, drawn
            // and laid over as above over the next paints. Without memory for it, the base is
            // drawn afresh where it reaches, with it among the base's marks.
            if (spent >= budget && !forced)
                return;
            layer.own = clearImage(composed_.size());
            layer.ownDrawn = QRect();
            const QRegion reach = reachTiles(layer, cells, spent);
            if (!layer.own.isNull()) {
                layer.ownWaiting = reach;
                return;
            }
            baseWaiting_ += reach;
            baseMarkWaiting_ += reach;
        }
        painters.forget(layer);
        layer.own = QImage();
        layer.ownWaiting = QRegion();
        layer.inBase = true;
        --live;
        ++folded;
    }
}

QRect MarkLayer::pixelsOf(const QRectF& area) const
{
    const QRectF shown = flip(composedSize_.height()).mapRect(area);
    const qreal ratio = composedRatio_;
    return QRectF(shown.x() * ratio, shown.y() * ratio, shown.width() * ratio, shown.height() * ratio)
        .toAlignedRect()
        .intersected(QRect(QPoint(0, 0), composed_.size()));
}

QRectF MarkLayer::areaOf(const QRect& pixels) const
{
    const QRect wider = pixels.adjusted(-1, -1, 1, 1);
    return flip(composedSize_.height())
        .mapRect(QRectF(wider.x() / composedRatio_, wider.y() / composedRatio_, wider.width() / composedRatio_,
                        wider.height() / composedRatio_));
}

QRegion MarkLayer::damagedPixels(const std::vector<QRectF>& areas) const
{
    std::vector<QRegion> parts;
    parts.reserve(areas.size());
    for (const QRectF& area : areas) {
        const QRect pixels = pixelsOf(area);
        if (!pixels.isEmpty())
            parts.emplace_back(pixels);
    }
    // Overlapping ones become one, so no pixel is drawn twice.
    return uniteAll(std::move(parts));
}

// Clips both painters to `clip` (pixels) and sets them to draw in the painted area's points.
void MarkLayer::prepare(QPainter& painter, QPainter& halo, const QRegion& clip) const
{
    for (QPainter* on : {&painter, &halo}) {
        on->resetTransform();
        on->setClipRegion(clip);
        on->setTransform(QTransform::fromScale(composedRatio_, composedRatio_));
    }
}

// Draws afresh the pixels `clip`, all in the cells of batch `id`: with `ofBase`, the base image
// there first, cleared and every entry of the base that reaches into them laid over in order;
// then the kept image, the base's pixels and every live entry that reaches into them laid over
// in order (a stroke with its own drawing, that drawing brought up to date). Clipped to `clip`.
// Returns what it cost (see `batchCost`).
std::size_t MarkLayer::redraw(Painters& painters, const QRegion& clip, Cells& cells, int id, bool ofBase) const
{
    const std::size_t pixels = pixelsIn(clip);
    const QRect bounds = clip.boundingRect();
    // The batch's bounds in layer coordinates, a pixel wider: what lies outside is passed over
    // before any closer look.
    const QRectF within = areaOf(bounds);
    const QTransform toPainter = flip(composedSize_.height());
    const auto drawDotIfNear = [&](QPainter& painter, const Sublayer& layer) -> std::size_t {
        if (!dotReachAt(layer.position).intersects(within) || !cells.touches(pixelsOf(dotReachAt(layer.position)), id))
            return 0;
        drawDot(painter, toPainter.map(layer.position), MarkBoard::color(layer.slot));
        return drawn(dotCost);
    };
    std::size_t cost = 0;

    if (ofBase) {
        QPainter& painter = painters.base;
        prepare(painter, painters.halo, clip);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        layOver(painter, clip, QImage());
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        cost += batchCost + pixels;
        for (const Sublayer& layer : sublayers_) {
            if (!layer.inBase)
                break;  // the base's entries come first
            cost += layer.kind == Sublayer::Kind::stroke ? drawStroke(painter, painters.halo, layer, within, cells, id)
                                                         : drawDotIfNear(painter, layer);
        }
    }

    for (const Sublayer& layer : sublayers_)
        if (!layer.inBase && !layer.own.isNull() && layer.ownWaiting.intersects(clip))
            cost += drawOwn(painters, layer, layer.ownWaiting.intersected(clip), cells, id);

    QPainter& painter = painters.composed;
    prepare(painter, painters.halo, clip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The base's entries are a prefix: with none, its pixels are clear. (Not one expression: a
    // copy of an image being painted on is a deep copy.)
    if (sublayers_.empty() || !sublayers_.front().inBase)
        layOver(painter, clip, QImage());
    else
        layOver(painter, clip, base_);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    cost += batchCost + pixels;
    for (const Sublayer& layer : sublayers_) {
        if (layer.inBase)
            continue;
        if (!layer.own.isNull()) {
            const QRegion where = clip.intersected(layer.ownDrawn);
            layOver(painter, where, layer.own);
            cost += pixelsIn(where) * blitPixelCost;
        } else {
            cost += layer.kind == Sublayer::Kind::stroke ? drawStroke(painter, painters.halo, layer, within, cells, id)
                                                         : drawDotIfNear(painter, layer);
        }
    }
    return cost;
}

// Clears `clip` of the stroke's own drawing and renders the stroke there afresh.
std::size_t MarkLayer::drawOwn(Painters& painters, const Sublayer& layer, const QRegion& clip, Cells& cells,
                               int id) const
{
    QPainter& painter = painters.own(layer);
    const QRect bounds = clip.boundingRect();
    // Only the runs that reach into `clip` are drawn, not those of the whole batch.
    const int part = cells.nextPart++;
    for (const QRect& rect : clip)
        cells.forEach(rect, [&](int cell) { cells.batch[static_cast<std::size_t>(cell)] = part; });
    painter.resetTransform();
    painter.setClipRegion(clip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    layOver(painter, clip, QImage());
    painter.setTransform(QTransform::fromScale(composedRatio_, composedRatio_));
    std::vector<QRect> areas;
    const std::size_t cost = batchCost + pixelsIn(clip) + renderStroke(painter, layer, areaOf(bounds), cells, part, areas);
    for (const QRect& area : areas)
        layer.ownDrawn |= area;
    for (const QRect& rect : clip)
        cells.forEach(rect, [&](int cell) { cells.batch[static_cast<std::size_t>(cell)] = id; });
    layer.ownWaiting -= clip;
    return cost;
}

// A soft black halo (the shadow at offset zero) under a round line, of the runs whose band
// reaches into the cells of batch `id`, drawn onto `onto` where they reach, cleared first. One point is a dot, as
// a round cap alone draws it (the painter skips a line of zero length). The halo is drawn opaque
// and faded as a whole before the line goes over it: translucent wide lines cost the painter many
// times more, and where runs overlap the opaque halo stays one shadow. Returns what it cost.
std::size_t MarkLayer::renderStroke(QPainter& onto, const Sublayer& layer, const QRectF& within, Cells& cells, int id,
                                    std::vector<QRect>& areas) const
{
    const QTransform toPainter = flip(composedSize_.height());
    std::vector<int> under;  // the batch's cells the chosen runs reach into
    ++cells.stroke;
    const auto note = [&](const QRect& pixels) {
        cells.forEach(pixels, [&](int cell) {
            const auto c = static_cast<std::size_t>(cell);
            if (cells.batch[c] == id && cells.seen[c] != cells.stroke) {
                cells.seen[c] = cells.stroke;
                under.push_back(cell);
            }
        });
    };
    std::vector<QPolygonF> runs;
    qsizetype segments = 0;
    std::size_t looked = layer.chunks.size();
    for (std::size_t chunk = 0; chunk < layer.chunks.size(); ++chunk) {
      if (!overlaps(layer.chunks[chunk], within))
          continue;
      const std::size_t last = std::min(layer.runs.size(), (chunk + 1) * chunkRuns);
      looked += last - chunk * chunkRuns;
      for (std::size_t r = chunk * chunkRuns; r < last; ++r) {
        const Run& run = layer.runs[r];
        if (!overlaps(run.reach, within) || !cells.touches(pixelsOf(run.reach), id))
            continue;
        if (run.from == run.to) {
            note(pixelsOf(run.reach));
            runs.push_back(QPolygonF{toPainter.map(layer.points[run.from])});
            continue;
        }
        // The run is drawn if the band along any of its segments reaches into the batch.
        bool reaches = false;
        const QPointF a = layer.points[run.from];
        const QPointF b = layer.points[run.to];
        for (qsizetype i = run.from; i < run.to; ++i) {
            const QPointF from = run.start == 0 ? layer.points[i] : a + (b - a) * run.start;
            const QPointF to = run.end == 1 ? layer.points[i + 1] : a + (b - a) * run.end;
            forEachBandPiece(from, to, [&](const QRectF& piece) {
                const QRect pixels = pixelsOf(piece);
                if (cells.touches(pixels, id)) {
                    reaches = true;
                    note(pixels);
                }
            });
        }
        if (!reaches)
            continue;
        segments += run.to - run.from;
        if (run.start == 0 && run.end == 1)
            runs.push_back(toPainter.map(layer.points.mid(run.from, run.to - run.from + 1)));
        else
            runs.push_back(toPainter.map(QPolygonF{a + (b - a) * run.start, a + (b - a) * run.end}));
      }
    }
    const std::size_t cost = looked * runCost;
    if (runs.empty())
        return cost;

    // Only a stroke of one point has a run of one point, and then it is its only run; the pen
    // is set once for all the others, as a change of pen costs the painter more than a short run.
    const auto line = [&](const QColor& ink, double width) {
        if (runs.front().size() == 1) {
            onto.setPen(Qt::NoPen);
            onto.setBrush(ink);
            onto.drawEllipse(runs.front().front(), width / 2, width / 2);
            return;
        }
        onto.setPen(roundPen(ink, width));
        onto.setBrush(Qt::NoBrush);
        for (const QPolygonF& points : runs)
            onto.drawPolyline(points);
    };
    std::size_t shadowPixels = 0;
    const std::size_t had = areas.size();
    for (const QRect& pixels : cells.rects(under)) {
        areas.push_back(pixels);
        shadowPixels += static_cast<std::size_t>(pixels.width()) * static_cast<std::size_t>(pixels.height());
    }
    // The shadow's areas are cleared and faded in whole pixels, with the points' scale set aside:
    // a rectangle in points at a fractional ratio would cover its edge pixels in part, and the
    // picture would then depend on how the cells were batched.
    const QTransform points = onto.transform();
    const auto inPixels = [&](const QColor& color) {
        onto.resetTransform();
        for (std::size_t i = had; i < areas.size(); ++i)
            onto.fillRect(areas[i], color);
        onto.setTransform(points);
    };
    onto.setCompositionMode(QPainter::CompositionMode_Source);
    inPixels(Qt::transparent);
    onto.setCompositionMode(QPainter::CompositionMode_SourceOver);
    line(Qt::black, strokeWidth + 2 * strokeShadowRadius);
    // A blur of this radius spreads the shadow over about twice its width: half the opacity.
    onto.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    inPixels(QColor::fromRgbF(0, 0, 0, strokeShadowOpacity / 2));
    onto.setCompositionMode(QPainter::CompositionMode_SourceOver);
    line(MarkBoard::color(layer.slot), strokeWidth);
    return cost + drawn(strokeCost + static_cast<std::size_t>(segments) * segmentCost) + shadowPixels * shadowPixelCost;
}

std::size_t MarkLayer::drawStroke(QPainter& painter, QPainter& halo, const Sublayer& layer, const QRectF& within,
                                  Cells& cells, int id) const
{
    std::vector<QRect> areas;
    const std::size_t cost = renderStroke(halo, layer, within, cells, id, areas);
    // Laid down pixel for pixel (a target in points at a fractional ratio would be resampled).
    const QTransform points = painter.transform();
    painter.resetTransform();
    for (const QRect& area : areas)
        painter.drawImage(area.topLeft(), halo_, area);
    painter.setTransform(points);
    return cost;
}

std::size_t MarkLayer::drawn(std::size_t units) const
{
    return static_cast<std::size_t>(std::ceil(static_cast<double>(units) * composedRatio_ * composedRatio_));
}

}  // namespace qm
