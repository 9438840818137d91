// The base image: the entries that stopped changing, from the bottom up, are moved into it.
#include "App/Marks/MarkLayer.h"

#include "App/Marks/MarkCells.h"
#include "App/Marks/MarkDrawing.h"
#include "App/Marks/MarkLayerPainters.h"
#include "App/Marks/MarkPaintTuning.h"
#include "App/Marks/MarkRuns.h"

#include <QPainter>

#include <algorithm>
#include <iterator>

namespace qm {

void MarkLayer::foldQuietEntries(Painters& painters, std::size_t& spent, std::size_t budget, Cells& cells) const
{
    int& id = cells.nextBatch;
    std::size_t live = 0;
    std::size_t folded = 0;
    for (const Sublayer& layer : sublayers_)
        live += layer.inBase ? 0 : 1;
    // Where the base is drawn afresh everywhere (a board arriving whole, a resize), every quiet
    // entry goes in at once, for nothing: no drawing of its own, nothing laid over.
    const bool allWaits = baseAllWaits();
    for (const Sublayer& layer : sublayers_) {
        if (layer.inBase)
            continue;
        // A finished stroke never changes again; a dot may, but this one has been still. Too
        // many live ones: the lowest goes even while it changes, one a paint even past the
        // budget (any number where the base waits anyway), as every change among the live ones
        // lays them all over the base.
        const bool crowded = live > mostLive;
        if (!crowded && !(allWaits ? goesInAtOnce(layer) : quiet(layer)))
            return;
        const bool forced = crowded && folded == 0;
        // Drawn over the base where the base is up to date; where it waits, it is drawn afresh
        // with this entry among its own (so for nothing).
        if (allWaits) {
            // Nothing to draw now: everywhere it reaches the base is drawn afresh.
        } else if (layer.kind == Sublayer::Kind::pointer) {
            const QRegion clip = QRegion(pixelsOf(dotReachAt(layer.position))) - baseWaiting_;
            if (spent >= budget && !clip.isEmpty() && !forced)
                return;
            if (!clip.isEmpty()) {
                for (const QRect& rect : clip)
                    cells.forEach(rect, [&](int cell) { cells.batch[static_cast<std::size_t>(cell)] = id; });
                spent += layDot(painters.base, base_, layer, std::vector<QRect>(clip.begin(), clip.end()));
                ++id;
            }
        } else if (!layer.own.isNull()) {
            // Its own drawing, brought up to date where the base is (in batches, over as many
            // paints as that takes), then laid over the base: clear pixels beyond the stroke leave
            // the base as it is, so the tiles it drew in will do.
            drawOwnPass(painters, layer, layer.ownWaiting - baseWaiting_, spent, budget, forced, cells);
            if (!(layer.ownWaiting - baseWaiting_).isEmpty())
                return;
            if (!layOverBase(painters, layer, spent, budget, forced))
                return;
        } else {
            // No drawing of its own (more live strokes than keep one): it gets one now, drawn
            // and laid over as above over the next paints. Without memory for it, the base is
            // drawn afresh where it reaches, with it among the base's marks.
            if (spent >= budget && !forced)
                return;
            layer.own = KeptImage(composed_.image().size());
            const QRegion reach = reachTiles(layer, cells, spent);
            if (!layer.own.isNull()) {
                layer.ownWaiting = reach;
                return;
            }
            baseWaiting_ += reach;
            baseMarkWaiting_ += reach;
        }
        painters.forget(layer);
        layer.own = KeptImage();
        layer.ownWaiting = QRegion();
        layer.laying = false;
        layer.ownLaid = QRegion();
        layer.ownToLay = QRegion();
        layer.inBase = true;
        --live;
        ++folded;
    }
}

bool MarkLayer::quiet(const Sublayer& layer) const
{
    return layer.kind == Sublayer::Kind::stroke ? !layer.open : composes_ - layer.changedAt >= quietComposes;
}

bool MarkLayer::goesInAtOnce(const Sublayer& layer) const
{
    return (drawnAnew_ && layer.kind == Sublayer::Kind::stroke) || quiet(layer);
}

void MarkLayer::takeOutOfBase(const Sublayer& layer)
{
    if (!layer.inBase || damagedAll_ || baseAllWaits())
        return;
    auto from = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const Sublayer& entry) { return &entry == &layer; });
    if (static_cast<std::size_t>(std::distance(from, sublayers_.end())) > mostLive)
        return;
    drawnAnew_ = false;
    for (auto it = from; it != sublayers_.end() && it->inBase; ++it) {
        it->inBase = false;
        it->leftBase = true;
    }
}

bool MarkLayer::baseAllWaits() const
{
    return baseWaiting_.rectCount() == 1 && baseWaiting_.boundingRect() == composed_.image().rect();
}

bool MarkLayer::layOverBase(Painters& painters, const Sublayer& layer, std::size_t& spent, std::size_t budget,
                            bool forced) const
{
    if (!layer.laying) {
        layer.laying = true;
        layer.ownToLay = layer.own.realIn(layer.own.realBounds());
    }
    // Where the base is behind it is drawn afresh with this entry among its own, once it is there.
    // A strip of a tile's height at a time: a rectangle of the region may be most of the picture.
    const QRegion left = layer.ownToLay - baseWaiting_;
    std::vector<QRegion> laid;
    painters.base.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const QRect& rect : left) {
        for (int top = rect.top(); top <= rect.bottom(); top += KeptImage::tileHeight) {
            if (spent >= budget && !(forced && laid.empty()))
                break;
            const QRect strip(rect.left(), top, rect.width(), std::min(KeptImage::tileHeight, rect.bottom() + 1 - top));
            spent += static_cast<std::size_t>(strip.width()) * static_cast<std::size_t>(strip.height()) * blitPixelCost +
                     faults(base_.makeReal(strip));
            layOver(painters.base, QRegion(strip), layer.own.image());
            laid.emplace_back(strip);
        }
    }
    const QRegion done = uniteAll(std::move(laid));
    layer.ownLaid += done;
    layer.ownToLay -= done;
    return (layer.ownToLay - baseWaiting_).isEmpty();
}

void MarkLayer::unlay(const Sublayer& layer, const QRegion& pixels) const
{
    const QRegion wiped = layer.ownLaid.intersected(pixels);
    if (wiped.isEmpty())
        return;
    layer.ownLaid -= wiped;
    layer.ownToLay += wiped;
}

}  // namespace qm
