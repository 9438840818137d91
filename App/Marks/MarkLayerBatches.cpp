// Drawing what waits in batches of cells, each what a paint's budget still allows: the picture
// and the base image (`drawPass`, `redraw`) and a live stroke's own drawing (`drawOwnPass`).
#include "App/Marks/MarkLayer.h"

#include "App/Marks/MarkCells.h"
#include "App/Marks/MarkDrawing.h"
#include "App/Marks/MarkLayerPainters.h"
#include "App/Marks/MarkPaintTuning.h"
#include "App/Marks/MarkRuns.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <limits>
#include <utility>

namespace qm {

namespace {

// The cells of the next batch of a pass from `walk`, a piece of a tile at a time while
// `estimate` (of the pieces' bounds, charging its looking to `spent`) fits what is left of
// `limit` (and half of it). Not a cell more than a batch, nor past the limit more than a piece.
// Where the first piece would not fit and `forced` is set, smaller ones are tried, down to a
// single cell, which is taken anyway (`forced` then says whether a piece was taken past the
// limit): so a batch where many strokes cross is a small one, a pass that must get on draws the
// least it can, and one that would overrun waits for the next paint.
template <typename Walk, typename Cells, typename Estimate>
std::vector<int> takeBatch(Walk& walk, const Cells& cells, std::size_t& spent, std::size_t limit, bool& forced,
                           Estimate&& estimate)
{
    const bool mayForce = std::exchange(forced, false);
    if (limit == std::numeric_limits<std::size_t>::max())
        return walk.next(std::numeric_limits<std::size_t>::max());
    // The estimate counts every run whose bounds reach the pieces, more than a batch draws: a batch
    // may run past the limit by half of it, so that a paint spends about its budget, not less.
    const std::size_t left = spent < limit ? limit - spent + limit / 2 : 0;
    const std::size_t most = spent < limit ? batchCells : pieceCells;
    std::size_t size = pieceCells;
    std::vector<int> taken;
    std::vector<QRect> pieces;
    while (taken.size() < most) {
        const std::vector<int> piece = walk.nextInTile(std::min(size, most - taken.size()));
        if (piece.empty())
            break;
        QRect bounds;
        for (const int cell : piece)
            bounds |= cells.rect(cell);
        pieces.push_back(bounds);
        const std::size_t cost = estimate(pieces, spent);
        // A pass that must get on takes its first piece if it fits half the limit, else a smaller
        // one, down to a single cell however dear.
        const bool fits = cost <= left;
        if (fits || (mayForce && taken.empty() && (cost <= limit / 2 || size == 1))) {
            forced = forced || !fits;
            taken.insert(taken.end(), piece.begin(), piece.end());
            continue;
        }
        walk.giveBack(piece.size());
        pieces.pop_back();
        if (!taken.empty() || !mayForce || size == 1)
            break;
        size /= 4;
    }
    return taken;
}

}  // namespace

std::size_t MarkLayer::estimate(const std::vector<QRect>& pieces, const Sublayer* only, bool ofBase,
                                std::size_t& spent) const
{
    // The pieces' bounds as one area (they lie in one tile): each run is looked at once, however
    // many pieces, and a long segment's pieces near them are counted once.
    QRect bounds;
    std::size_t pixels = 0;
    for (const QRect& piece : pieces) {
        bounds |= piece;
        pixels += static_cast<std::size_t>(piece.width()) * static_cast<std::size_t>(piece.height());
    }
    std::size_t looked = 0;
    // The runs whose bounds reach `within`, a chunk of them at a time, as `renderStroke` takes them:
    // what drawing their segments there costs, and how much of it (a fraction of its area, added
    // to `covers`) the line covers whole.
    const auto strokeIn = [&](const Sublayer& layer, const QRectF& within, double& covers) -> std::size_t {
        looked += layer.chunks.size();
        std::size_t segments = 0;
        double length = 0;  // points of line across the area, about
        const double across = within.width() + within.height();
        bool reaches = false;
        for (std::size_t chunk = 0; chunk < layer.chunks.size(); ++chunk) {
            if (!overlaps(layer.chunks[chunk], within))
                continue;
            const std::size_t last = std::min(layer.runs.size(), (chunk + 1) * chunkRuns);
            looked += last - chunk * chunkRuns;
            for (std::size_t r = chunk * chunkRuns; r < last; ++r) {
                const Run& run = layer.runs[r];
                if (!overlaps(run.reach, within))
                    continue;
                if (run.pieces == 0) {
                    reaches = true;
                    segments += static_cast<std::size_t>(std::max<qsizetype>(1, run.to - run.from));
                    for (qsizetype i = run.from; i < run.to; ++i) {
                        const QPointF step = layer.points[i + 1] - layer.points[i];
                        length += std::min(std::hypot(step.x(), step.y()), across);
                    }
                    continue;
                }
                // A long segment costs its pieces near the batch, not its length.
                const QPointF a = layer.points[run.from];
                const QPointF b = layer.points[run.to];
                const int crossing = piecesCrossing(a, b, run.pieces, within);
                reaches = reaches || crossing > 0;
                segments += static_cast<std::size_t>(crossing);
                length += crossing * std::min(std::hypot(b.x() - a.x(), b.y() - a.y()) / run.pieces, across);
            }
        }
        if (!reaches)
            return 0;
        const double coreWidth = std::max(0.0, MarkLayer::strokeWidth - 1 / composedRatio_);
        covers += length * coreWidth / std::max(1.0, within.width() * within.height());
        // The band's pixels looked at, and the cells it reaches written whole (at most the area's).
        const double band = length * bandPoints * composedRatio_ * composedRatio_;
        const double written = std::min(2 * band, within.width() * within.height() * composedRatio_ * composedRatio_);
        return strokeCost + segments * segmentCost + 2 * areaCost +
               static_cast<std::size_t>(band * bandPixelSteps + written * writtenPixelSteps) * rasterPixelCost;
    };
    const QRectF area = areaOf(bounds);
    double ignored = 0;
    const auto entryIn = [&](const Sublayer& layer) -> std::size_t {
        if (layer.kind == Sublayer::Kind::stroke)
            return strokeIn(layer, area, ignored);
        ++looked;
        return overlaps(area, dotReachAt(layer.position)) ? drawn(dotCost) : 0;
    };
    std::size_t cost = batchCost + pixels;
    if (only != nullptr) {
        cost += strokeIn(*only, area, ignored);
    } else {
        if (ofBase) {
            // From the top down while the entries looked at leave some of the area uncovered (as
            // if the lines lay at random): the ones below are hidden, and only looked at.
            cost += batchCost + 2 * pixels;
            double covers = 0;
            for (auto it = baseFromTop(); it != sublayers_.rend(); ++it) {
                if (it->kind == Sublayer::Kind::stroke) {
                    const std::size_t drawing = strokeIn(*it, area, covers);
                    cost += drawing + drawing / 2;  // and looking at what it covers
                } else {
                    cost += entryIn(*it);
                }
                if (std::exp(-covers) * static_cast<double>(pixels) < 0.5)
                    break;
            }
        }
        for (const Sublayer& layer : sublayers_) {
            if (layer.inBase)
                continue;
            if (layer.own.isNull()) {
                cost += entryIn(layer);
                continue;
            }
            // A drawing of its own is laid over, and drawn afresh only where it waits, in the
            // pieces' tiles (see `redraw`).
            cost += pixels;
            const QRect waiting = layer.ownWaiting.intersected(composed_.tilesAround(bounds)).boundingRect();
            if (!waiting.isEmpty())
                cost += batchCost + static_cast<std::size_t>(waiting.width()) * static_cast<std::size_t>(waiting.height()) +
                        strokeIn(layer, areaOf(waiting), ignored);
        }
    }
    spent += looked * estimateRunCost;
    return cost;
}

void MarkLayer::drawPass(Painters& painters, const QRegion& region, bool ofBase, int& resume, std::size_t& spent,
                         std::size_t limit, bool atLeastOne, Cells& cells) const
{
    int& id = cells.nextBatch;
    // A cell of the base drawn a slice of its entries at a time goes on first, and the rest of the
    // base waits until it is done.
    if (ofBase && !drawBaseSlices(painters, spent, limit, cells))
        return;
    const bool mayForce = atLeastOne && spent < forceBelow_;
    if (region.isEmpty() || (!mayForce && spent >= limit))
        return;
    // Live changes may spend on the memory they make real up to half as much again: a stroke
    // reaching where its drawing never was makes pages real along its way, and its mark should
    // show as soon as elsewhere; the paint stays within about two budgets.
    const bool faultsApart = !ofBase && limit != std::numeric_limits<std::size_t>::max();
    const auto allowed = [&] { return faultsApart ? limit + std::min(faultsSpent_, limit / 2) : limit; };
    Cells::Walk walk(cells, region, resume);
    std::vector<QRegion> redrawn{redrawn_};
    for (bool first = true; spent < allowed() || (first && mayForce); first = false, ++id) {
        bool forced = first && mayForce;
        const std::vector<int> taken =
            takeBatch(walk, cells, spent, allowed(), forced,
                      [&](const std::vector<QRect>& pieces, std::size_t& looking) -> std::size_t {
                          return estimate(pieces, nullptr, ofBase, looking);
                      });
        spent += walk.takeLooked() * lookCost;  // as it goes: over a large region it adds up
        if (taken.empty())
            break;
        for (const int cell : taken)
            cells.batch[static_cast<std::size_t>(cell)] = id;
        resume = (cells.rankOf(taken.back()) + 1) % cells.count();
        // The batch is drawn afresh in whole cells: drawing again a pixel that did not change
        // gives it again, and a few large rectangles cost the painter far less than the many
        // small ones the changes are cut into.
        const QRegion batch = cells.region(taken);
        if (ofBase) {
            // The base first, cleared and its entries laid over in order while the budget (and
            // the half of it a batch may run past) lasts: where more strokes cross one cell than a
            // paint can draw, the rest of them are drawn at the next paints.
            baseSlice_.emplace();
            baseSlice_->clip = batch;
            baseSlice_->cells = taken;
            spent += clearBase(painters, batch);
            const std::size_t most = std::max(spent, allowed()) + limit / 2;
            if (!drawBaseSlice(painters, spent, most, cells, id) || spent >= most)
                break;  // the picture there at the next paint
            baseSlice_.reset();
        }
        redrawn.push_back(region.intersected(batch));  // before `region` (one of these) shrinks
        spent += redraw(painters, batch, cells, id);
        if (ofBase) {
            baseWaiting_ -= batch;
            baseMarkWaiting_ -= batch;
        }
        waiting_ -= batch;
    }
    spent += walk.takeLooked() * lookCost;
    redrawn_ = uniteAll(std::move(redrawn));
}

bool MarkLayer::drawBaseSlices(Painters& painters, std::size_t& spent, std::size_t limit, Cells& cells) const
{
    if (!baseSlice_)
        return true;
    // At least one entry a paint, so the cell gets on whatever the budget.
    const int id = cells.nextBatch++;
    for (const int cell : baseSlice_->cells)
        cells.batch[static_cast<std::size_t>(cell)] = id;
    // Entries that went into the base since are drawn there too (where the base waits, nothing
    // else draws them).
    const bool allDrawn = baseSlice_->allDrawn;
    const std::size_t most = spent < forceBelow_ ? std::max(spent, limit) + limit / 2 : 0;  // else one entry
    if (!drawBaseSlice(painters, spent, most, cells, id))
        return false;
    if (!allDrawn && spent >= limit)
        return false;  // the picture there may cost as much again: at the next paint
    const QRegion batch = baseSlice_->clip;
    baseSlice_.reset();
    redrawn_ += batch;
    spent += redraw(painters, batch, cells, id);
    baseWaiting_ -= batch;
    baseMarkWaiting_ -= batch;
    waiting_ -= batch;
    return true;
}

std::size_t MarkLayer::clearBase(Painters& painters, const QRegion& clip) const
{
    QPainter& painter = painters.base;
    const QRegion cleared = base_.realIn(clip);
    prepare(painter, clip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    layOver(painter, cleared, QImage());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    return batchCost + pixelsIn(cleared);
}

std::list<MarkLayer::Sublayer>::const_reverse_iterator MarkLayer::baseFromTop() const
{
    const auto end =
        std::find_if(sublayers_.begin(), sublayers_.end(), [](const Sublayer& layer) { return !layer.inBase; });
    return std::make_reverse_iterator(end);
}

bool MarkLayer::findHidden(std::size_t& spent, std::size_t most, Cells& cells, int id) const
{
    BaseSlice& slice = *baseSlice_;
    if (slice.hiddenKnown)
        return true;
    if (slice.lookedBelow == std::numeric_limits<std::uint64_t>::max()) {
        for (const QRect& rect : cells.rects(slice.cells)) {
            const auto pixels = static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height());
            slice.uncovered.push_back(Uncovered{rect, std::vector<std::uint16_t>(pixels, 0), pixels});
            slice.uncoveredLeft += pixels;
        }
        spent += slice.uncoveredLeft;
    }
    // A stroke lower down is gathered and looked at only in the cells the ones above leave
    // uncovered somewhere: where they cover a cell whole it shows nowhere. The batch holds all
    // its cells again for drawing.
    const auto restore = [&] {
        for (const int cell : slice.cells)
            cells.batch[static_cast<std::size_t>(cell)] = id;
    };
    QRect open = closeCovered(cells, id);
    bool lookedOne = false;
    for (auto it = baseFromTop(); it != sublayers_.rend(); ++it) {
        const Sublayer& layer = *it;
        if (layer.serial >= slice.lookedBelow)
            continue;  // looked at in an earlier paint
        if (lookedOne && spent >= most) {
            restore();
            return false;
        }
        // A dot covers little and is drawn over with the rest: only strokes are looked at (as
        // many as their places can count; those past it cover nothing).
        if (layer.kind == Sublayer::Kind::stroke && slice.coverers.size() < std::numeric_limits<std::uint16_t>::max()) {
            slice.coverers.push_back(layer.serial);
            const auto mark = static_cast<std::uint16_t>(slice.coverers.size());
            // What the lowest entry covers hides nothing: a lone stroke costs no more than its drawing.
            spent += coverStroke(layer, areaOf(open), cells, id, slice.uncovered, mark, slice.uncoveredLeft,
                                 slice.gathered.emplace_back(), std::next(it) == sublayers_.rend());
            open = closeCovered(cells, id);
        }
        slice.lookedBelow = layer.serial;
        lookedOne = true;
        if (slice.uncoveredLeft == 0) {
            slice.shownFrom = layer.serial;
            break;
        }
    }
    restore();
    slice.hiddenKnown = true;
    return true;
}

QRect MarkLayer::closeCovered(Cells& cells, int id) const
{
    QRect open;
    for (const Uncovered& area : baseSlice_->uncovered) {
        const int row = area.rect.top() / cellSide;
        for (int x = area.rect.left(); x <= area.rect.right(); x += cellSide) {
            const auto cell = static_cast<std::size_t>(row * cells.columns + x / cellSide);
            if (cells.batch[cell] != id)
                continue;  // closed before
            const int width = std::min(cellSide, area.rect.right() + 1 - x);
            bool covered = true;
            for (int y = 0; covered && area.left != 0 && y < area.rect.height(); ++y) {
                const std::uint16_t* pixel =
                    area.coveredBy.data() + static_cast<std::size_t>(y * area.rect.width() + x - area.rect.left());
                covered = std::none_of(pixel, pixel + width, [](std::uint16_t by) { return by == 0; });
            }
            if (covered)
                cells.batch[cell] = 0;
            else
                open |= QRect(x, area.rect.top(), width, area.rect.height());
        }
    }
    return open;
}

bool MarkLayer::hiddenIn(std::uint16_t mark, const QRect& pixels, std::vector<std::uint8_t>& hidden) const
{
    const BaseSlice& slice = *baseSlice_;
    // The cells' areas are whole rows of neighbouring cells: one of them holds `pixels`.
    const auto holder = std::find_if(slice.uncovered.begin(), slice.uncovered.end(),
                                     [&](const Uncovered& area) { return area.rect.contains(pixels); });
    if (holder == slice.uncovered.end())
        return false;
    hidden.resize(static_cast<std::size_t>(pixels.width()) * static_cast<std::size_t>(pixels.height()));
    bool all = true;
    std::size_t at = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        const std::uint16_t* row = holder->coveredBy.data() +
                                   static_cast<std::size_t>(y - holder->rect.top()) * static_cast<std::size_t>(holder->rect.width()) +
                                   static_cast<std::size_t>(pixels.left() - holder->rect.left());
        for (int x = 0; x < pixels.width(); ++x, ++at) {
            const bool covered = row[x] != 0 && row[x] < mark;
            hidden[at] = covered ? 1 : 0;
            all = all && covered;
        }
    }
    return all;
}

bool MarkLayer::drawBaseSlice(Painters& painters, std::size_t& spent, std::size_t most, Cells& cells, int id) const
{
    // Where the higher entries cover the cells whole, the lower ones are not drawn: a pixel of
    // an opaque line is that line's pixel, whatever lay under it.
    if (!findHidden(spent, most, cells, id))
        return false;
    const QRegion& clip = baseSlice_->clip;
    QPainter& painter = painters.base;
    prepare(painter, clip);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    bool drewOne = false;
    for (const Sublayer& layer : sublayers_) {
        if (!layer.inBase) {
            unlay(layer, clip);  // drawn afresh there without it, so laid there again later
            break;               // the base's entries come first
        }
        if (layer.serial <= baseSlice_->drawnThrough || layer.serial < baseSlice_->shownFrom)
            continue;
        if (drewOne && spent >= most)
            return false;
        // The first entry drawn since the cells were cleared lies on clear pixels.
        const bool ontoClear = baseSlice_->drawnThrough == 0;
        spent += layer.kind == Sublayer::Kind::stroke
                     ? drawStroke(painter, base_, layer, clip.boundingRect(), cells, id, true, ontoClear)
                     : drawDotIfNear(painter, base_, layer, clip.boundingRect(), cells, id);
        baseSlice_->drawnThrough = layer.serial;
        drewOne = true;
    }
    baseSlice_->allDrawn = true;
    return true;
}

std::size_t MarkLayer::drawDotIfNear(QPainter& painter, KeptImage& image, const Sublayer& layer, const QRect& bounds,
                                     Cells& cells, int id) const
{
    const QRect reach = pixelsOf(dotReachAt(layer.position));
    if (!dotReachAt(layer.position).intersects(areaOf(bounds)) || !cells.touches(reach, id))
        return 0;
    std::vector<int> under;  // the batch's cells it reaches into
    cells.forEach(reach.intersected(bounds), [&](int cell) {
        if (cells.batch[static_cast<std::size_t>(cell)] == id)
            under.push_back(cell);
    });
    std::vector<QRect> areas;
    for (const QRect& cell : cells.rects(std::move(under)))
        areas.push_back(cell.intersected(bounds).intersected(reach));
    return layDot(painter, image, layer, areas);
}

std::size_t MarkLayer::layDot(QPainter& painter, KeptImage& image, const Sublayer& layer,
                              const std::vector<QRect>& areas) const
{
    if (areas.empty())
        return 0;
    const std::size_t fresh = image.makeRealAll(areas) + halo_.makeRealAll(areas);
    const DotLook look = dotLook(MarkBoard::color(layer.slot), composedRatio_);
    const QPointF centre = flip(composedSize_.height()).map(layer.position) * composedRatio_;
    std::size_t pixels = 0;
    for (const QRect& area : areas)
        pixels += renderDot(halo_.image(), area, centre, look);
    layOver(painter, areas, halo_.image());
    return areas.size() * areaCost + pixels * dotPixelCost + faults(fresh);
}

void MarkLayer::drawOwnPass(Painters& painters, const Sublayer& layer, const QRegion& region, std::size_t& spent,
                            std::size_t limit, bool atLeastOne, Cells& cells) const
{
    int& id = cells.nextBatch;
    if (region.isEmpty() || (!atLeastOne && spent >= limit))
        return;
    Cells::Walk walk(cells, region, 0);
    for (bool first = true; spent < limit || (first && atLeastOne); first = false, ++id) {
        bool forced = first && atLeastOne;
        const std::vector<int> taken =
            takeBatch(walk, cells, spent, limit, forced,
                      [&](const std::vector<QRect>& pieces, std::size_t& looking) {
                          return estimate(pieces, &layer, false, looking);
                      });
        spent += walk.takeLooked() * lookCost;  // as it goes: over a large region it adds up
        if (taken.empty())
            break;
        for (const int cell : taken)
            cells.batch[static_cast<std::size_t>(cell)] = id;
        spent += drawOwn(painters, layer, cells.region(taken), cells);
    }
    spent += walk.takeLooked() * lookCost;
}

// Draws afresh the pixels `clip` of the kept image, all in the cells of batch `id`: the base's
// pixels and every live entry that reaches into them laid over in order (a stroke with its own
// drawing, that drawing brought up to date). Clipped to `clip`. Returns what it cost (see
// `batchCost`).
std::size_t MarkLayer::redraw(Painters& painters, const QRegion& clip, Cells& cells, int id) const
{
    const QRect bounds = clip.boundingRect();
    std::size_t cost = 0;

    // A drawing of its own waits in whole tiles where it is new: it is brought up to date in the
    // batch's tiles whole, so what still waits stays whole tiles. Cut to the batches of a live
    // change (bands along new segments), it would be a region of thousands of rectangles, each
    // step on it costing more than the drawing.
    const QRect tiles = composed_.tilesAround(bounds);
    for (const Sublayer& layer : sublayers_)
        if (!layer.inBase && !layer.own.isNull() && layer.ownWaiting.intersects(tiles))
            cost += drawOwn(painters, layer, layer.ownWaiting.intersected(tiles), cells);

    QPainter& painter = painters.composed;
    prepare(painter, clip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The base's entries are a prefix: with none, its pixels are clear, as they are where it never
    // drew. (Not one expression: a copy of an image being painted on is a deep copy.)
    // The lowest live stroke may lie in it in part while it is laid there.
    const bool baseHolds =
        !sublayers_.empty() && (sublayers_.front().inBase || !sublayers_.front().ownLaid.isEmpty());
    const QRegion baseDrawn = baseHolds ? base_.realIn(clip) : QRegion();
    const QRegion cleared = composed_.realIn(clip) - baseDrawn;
    layOver(painter, cleared, QImage());
    cost += batchCost + pixelsIn(cleared) + pixelsIn(baseDrawn) + faults(composed_.makeRealAll(baseDrawn));
    layOver(painter, baseDrawn, base_.image());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const Sublayer& layer : sublayers_) {
        if (layer.inBase)
            continue;
        if (!layer.own.isNull()) {
            const QRegion where = layer.own.realIn(clip) - layer.ownLaid;  // what lies in the base already
            cost += pixelsIn(where) * blitPixelCost + faults(composed_.makeRealAll(where));
            layOver(painter, where, layer.own.image());
        } else {
            cost += layer.kind == Sublayer::Kind::stroke
                        ? drawStroke(painter, composed_, layer, bounds, cells, id)
                        : drawDotIfNear(painter, composed_, layer, bounds, cells, id);
        }
    }
    return cost;
}

}  // namespace qm
