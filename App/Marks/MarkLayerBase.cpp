// The base image: the entries that stopped changing, from the bottom up, are moved into it.
#include "App/Marks/MarkLayer.h"

#include "App/Marks/MarkCells.h"
#include "App/Marks/MarkDrawing.h"
#include "App/Marks/MarkLayerPainters.h"
#include "App/Marks/MarkPaintTuning.h"
#include "App/Marks/MarkRuns.h"

#include <QPainter>

namespace qm {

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
                spent += drawn(dotCost) + base_.makeRealAll(clip) * faultCost;
                prepare(painters.base, painters.halo, clip);
                drawDot(painters.base, flip(composedSize_.height()).map(layer.position), MarkBoard::color(layer.slot));
                ++id;
            }
        } else if (!layer.own.isNull()) {
            // Its own drawing, brought up to date where the base is (in batches, over as many
            // paints as that takes), then laid over the base: clear pixels beyond the stroke leave
            // the base as it is, so the tiles it drew in will do.
            drawOwnPass(painters, layer, layer.ownWaiting - baseWaiting_, spent, budget, forced, cells);
            if (!(layer.ownWaiting - baseWaiting_).isEmpty())
                return;
            const QRegion clip = layer.own.realIn(layer.own.realBounds()) - baseWaiting_;
            if (spent >= budget && !clip.isEmpty() && !forced)
                return;
            painters.base.setCompositionMode(QPainter::CompositionMode_SourceOver);
            spent += pixelsIn(clip) * blitPixelCost + base_.makeRealAll(clip) * faultCost;
            layOver(painters.base, clip, layer.own.image());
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
        layer.inBase = true;
        --live;
        ++folded;
    }
}

}  // namespace qm
