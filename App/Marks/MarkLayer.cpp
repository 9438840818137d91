// Laying the board out and noting what changed (`sync`), and each paint: the compose that decides
// what is drawn when, and the kept image's pixels. The drawing itself is in MarkLayerBatches.cpp,
// MarkLayerStrokes.cpp and MarkLayerBase.cpp.
#include "App/Marks/MarkLayer.h"

#include "App/Marks/MarkCells.h"
#include "App/Marks/MarkDrawing.h"
#include "App/Marks/MarkLayerPainters.h"
#include "App/Marks/MarkPaintTuning.h"
#include "App/Marks/MarkRuns.h"

#include <QPaintDevice>
#include <QPainter>
#include <QSet>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace qm {

namespace {

// Past this many noted areas between two paints (a board emptied at once) a paint redraws
// everything: the pixels that changed are most of the picture anyway.
constexpr std::size_t mostDamaged = 65536;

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
        entry->serial = ++serials_;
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
            // A stroke that went into the base while drawn on (a board that arrived whole) comes
            // out before its change is noted, so that it redraws itself alone.
            if (layer.inBase)
                takeOutOfBase(layer);
            if (want > layer.points.capacity())
                layer.points.reserve(std::max(want, 2 * layer.points.capacity()));  // grows as a stroke does
            for (qsizetype i = have; i < want; ++i)
                layer.points.append(map(stroke.points[static_cast<std::size_t>(i)]));
            const std::size_t runsBefore = layer.runs.size();
            measureRuns(layer, have);
            // The last run may have been measured again: what it has now, less what it had.
            syncSpent_ += static_cast<std::size_t>(want - have) * mapPointCost +
                          (layer.runs.size() - std::min(runsBefore, layer.runs.size())) * measureRunCost;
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
            syncSpent_ +=
                static_cast<std::size_t>(layer.points.size()) * mapPointCost + layer.runs.size() * measureRunCost;
            damageEntry(layer);
        }
    }
    for (auto it = strokeLayers_.begin(); it != strokeLayers_.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        leaveBoard(*it.value());
        // Whatever of it was laid over the base goes with it.
        baseWaiting_ += it.value()->ownLaid;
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
        leaveBoard(*it->second);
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
    if (damagedAll_)
        return;  // everything is drawn afresh anyway: a board arriving at once notes nothing
    forEachBandPiece(a, b, [&](const QRectF& piece) { damage(piece, layer); });
}

void MarkLayer::leaveBoard(Sublayer& layer)
{
    // Taken out of the base since the last paint, it is still drawn there: the base is drawn
    // afresh where it was.
    if (std::exchange(layer.leftBase, false))
        layer.inBase = true;
    damageEntry(layer, true);
}

void MarkLayer::damageEntry(const Sublayer& layer, bool gone)
{
    if (damagedAll_)
        return;  // everything is drawn afresh anyway: nothing to note, piece by piece
    if (layer.kind == Sublayer::Kind::pointer) {
        damage(dotReachAt(layer.position), layer, gone);
        return;
    }
    // A long segment notes the pieces it is drawn in, never its bounds.
    for (const Run& run : layer.runs)
        forEachReach(layer.points, run, [&](const QRectF& reach) { damage(reach, layer, gone); });
}

void MarkLayer::paint(QPainter& painter, const QSizeF& size, std::size_t budget) const
{
    if (size.isEmpty() || sublayers_.empty())
        return;  // nothing to show: not even a blit of empty pixels per frame
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (damagedAll_ || !damaged_.empty() || !baseDamaged_.empty() || !waiting_.isEmpty() || !baseWaiting_.isEmpty() ||
        composedSize_ != size || composedRatio_ != ratio)
        compose(size, ratio, budget);
    if (composed_.realBounds().isEmpty())
        return;
    // Only the rows of tiles ever drawn on are laid down, each from its first such tile to its
    // last: the rest is clear, and reading it would make its pages real for nothing. A row of
    // tiles at a time: the painter hands a taller area's rows to worker threads, and waking them
    // costs this thread more than the rows.
    const QImage& image = composed_.image();
    const double across = size.width() / image.width();
    const double down = size.height() / image.height();
    painter.save();
    painter.setTransform(flip(size.height()), true);
    for (const QRect& span : composed_.realSpans())
        for (int top = span.top(); top <= span.bottom(); top += KeptImage::tileHeight) {
            const QRect drawn(span.left(), top, span.width(), std::min(KeptImage::tileHeight, span.bottom() + 1 - top));
            painter.drawImage(QRectF(drawn.x() * across, drawn.y() * down, drawn.width() * across, drawn.height() * down),
                              image, drawn);
        }
    painter.restore();
}

MarkLayer::MarkLayer() = default;
MarkLayer::~MarkLayer() = default;

void MarkLayer::compose(const QSizeF& size, qreal ratio, std::size_t budget) const
{
    if (composedSize_ != size || composedRatio_ != ratio) {
        const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)),
                           static_cast<int>(std::ceil(size.height() * ratio)));
        // Clear, and made real only as they are drawn on: a budgeted paint draws part of the
        // picture, and clearing it all at once would cost the first paint a page fault a page.
        for (KeptImage* image : {&composed_, &base_, &halo_})
            *image = KeptImage(pixels);
        composedSize_ = size;
        composedRatio_ = ratio;
        damagedAll_ = true;
    }

    const QRect whole = composed_.image().rect();
    if (!cells_ || cells_->size != whole.size())
        cells_ = std::make_unique<Cells>(whole.size());
    Cells& cells = *cells_;
    cells.renumber();
    cells.nextPart = 1 << 30;
    const bool unlimited = budget == std::numeric_limits<std::size_t>::max();
    // What laying the board out cost since the last paint is this paint's too: a board that
    // arrives whole is laid out in the same frame.
    const std::size_t laidOut = std::exchange(syncSpent_, 0);
    std::size_t spent = unlimited ? 0 : std::min(laidOut, budget);
    faultsSpent_ = 0;

    if (damagedAll_) {
        waiting_ = QRegion(whole);
        baseWaiting_ = QRegion(whole);
        baseMarkWaiting_ = QRegion(whole);
        // Every mark moved or the size changed: the own drawings start again from clear pixels.
        for (const Sublayer& layer : sublayers_) {
            layer.own = KeptImage();
            layer.laying = false;
            layer.ownLaid = QRegion();
            layer.ownToLay = QRegion();
        }
        baseSlice_.reset();
        drawnAnew_ = true;
    } else {
        waiting_ += damagedPixels(damaged_);
        const QRegion baseChanged = damagedPixels(baseDamaged_);
        baseWaiting_ += baseChanged;
        baseMarkWaiting_ += damagedPixels(baseMarkDamaged_);
        // A slice of the base drawn where the base changed since (an entry there moved or left) is
        // drawn again from the bottom.
        if (baseSlice_ && baseSlice_->clip.intersects(baseChanged))
            baseSlice_.reset();
    }
    drawnAnew_ = drawnAnew_ && baseAllWaits();
    // Entries taken out of the base are still drawn there: it is drawn afresh where they reach,
    // without them. Meanwhile the picture shows them as it did, and where live changes are laid
    // over the base as it stands they show twice, until the base gets there.
    for (const Sublayer& layer : sublayers_) {
        if (!std::exchange(layer.leftBase, false))
            continue;
        const QRegion reach = layer.kind == Sublayer::Kind::stroke ? reachTiles(layer, cells, spent)
                                                                   : QRegion(pixelsOf(dotReachAt(layer.position)));
        baseWaiting_ += reach;
        if (baseSlice_ && baseSlice_->clip.intersects(reach))
            baseSlice_.reset();
    }
    // Each live stroke keeps its own drawing, up to `mostOwn` of them (the lowest first); one that
    // has none yet is drawn into it wherever the picture is next drawn, and the rest of it before
    // it goes into the base. One over the count is drawn as it is, with the dots, and so is one
    // that would get its drawing once a quarter of the budget is spent: finding where a long
    // stroke reaches costs its runs, and it gets its drawing in a later paint.
    std::size_t owns = 0;
    for (const Sublayer& layer : sublayers_)
        owns += layer.own.isNull() ? 0 : 1;
    // Where the base is drawn afresh everywhere, the quiet entries from the bottom up go into it
    // in this paint, with no drawing of their own.
    bool quietBelow = baseAllWaits();
    for (const Sublayer& layer : sublayers_) {
        quietBelow = quietBelow && (layer.inBase || goesInAtOnce(layer));
        if (!layer.own.isNull()) {
            const QRegion changed = damagedPixels(layer.ownDamaged);
            layer.ownWaiting += changed;
            if (layer.laying)
                layer.ownToLay += changed;  // drawn there anew, to be laid over the base too
            if (layer.ownLaid.intersects(changed)) {
                // Laid over the base as it was: the base is drawn again there without it.
                const QRegion stale = layer.ownLaid.intersected(changed);
                unlay(layer, stale);
                baseWaiting_ += stale;
                baseMarkWaiting_ += stale;
            }
        } else if (!layer.inBase && !quietBelow && layer.kind == Sublayer::Kind::stroke && owns < mostOwn &&
                   (unlimited || spent < budget / 4)) {
            ++owns;
            layer.own = KeptImage(whole.size());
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
    // first, on up to the budget (their batches sized by estimate as the base's are: left half of
    // it while a mark of the base waited, they were held back for many paints): they cost a copy
    // of the base (as it stands) and the live entries' drawings, so a new mark shows at once.
    // Then the base where a mark of it changed, then where it is behind for any reason (a mark
    // gone), then live changes again with what is left. Each pass resumes where it stopped and
    // draws at least a small batch a paint (down to a single cell, or a slice of the strokes of a cell of the
    // base) until the paint has spent its budget and half again, so while changes keep coming no
    // part of the picture waits for ever, and however many strokes cross a cell no paint holds a
    // frame.
    // Before them, entries that stopped changing go into the base, on up to a quarter of the
    // budget: for nothing where the base is drawn afresh anyway (a whole new picture puts all but
    // the live ones there at once).
    Painters painters(composed_.image(), base_.image());
    foldQuietEntries(painters, spent, unlimited ? budget : budget / 4, cells);
    forceBelow_ = unlimited ? budget : budget + budget / 2;
    // Where a cell of the base is drawn a slice at a time, the picture waits for it.
    const auto live = [&] { return baseSlice_ ? waiting_ - baseSlice_->clip : waiting_; };
    drawPass(painters, live(), false, resumeLive_, spent, budget, true, cells);
    drawPass(painters, baseMarkWaiting_, true, resumeMark_, spent, budget, true, cells);
    drawPass(painters, baseWaiting_, true, resumeBase_, spent, budget, true, cells);
    drawPass(painters, live(), false, resumeLive_, spent, budget, false, cells);
    keepCoarse();
    spent_ = spent;
}

void MarkLayer::keepCoarse() const
{
    const auto coarse = [&](QRegion& region) {
        if (region.rectCount() > mostWaitingRects)
            region = composed_.tilesOf(region);
    };
    coarse(waiting_);
    coarse(baseWaiting_);
    coarse(baseMarkWaiting_);
    for (const Sublayer& layer : sublayers_)
        coarse(layer.ownWaiting);
}

QRect MarkLayer::pixelsOf(const QRectF& area) const
{
    // The flip and the scale by hand, as a transform would map them: the most frequent step of a
    // paint, and a general transform of a rectangle costs several times as much.
    const QRectF a = area.normalized();
    const double ratio = composedRatio_;
    const double left = a.x() * ratio;
    const double top = (composedSize_.height() - a.y() - a.height()) * ratio;
    const int xMin = std::max(static_cast<int>(std::floor(left)), 0);
    const int yMin = std::max(static_cast<int>(std::floor(top)), 0);
    const int xMax = std::min(static_cast<int>(std::ceil(left + a.width() * ratio)), composed_.image().width());
    const int yMax = std::min(static_cast<int>(std::ceil(top + a.height() * ratio)), composed_.image().height());
    if (xMax <= xMin || yMax <= yMin)
        return QRect();
    return QRect(xMin, yMin, xMax - xMin, yMax - yMin);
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

// Clips `painter` to `clip` (pixels) and sets it to draw in the painted area's points.
void MarkLayer::prepare(QPainter& painter, const QRegion& clip) const
{
    painter.resetTransform();
    painter.setClipRegion(clip);
    painter.setTransform(QTransform::fromScale(composedRatio_, composedRatio_));
}

std::size_t MarkLayer::faults(std::size_t pages) const
{
    faultsSpent_ += pages * faultCost;
    return pages * faultCost;
}

std::size_t MarkLayer::drawn(std::size_t units) const
{
    return static_cast<std::size_t>(std::ceil(static_cast<double>(units) * composedRatio_ * composedRatio_));
}

}  // namespace qm
