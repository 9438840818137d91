// Drawing one stroke: its halo and line onto clear pixels (`renderStroke`), laid over a picture
// through the scratch image (`drawStroke`), or kept in the stroke's own drawing (`drawOwn`, which
// starts from the tiles its runs reach: `reachTiles`).
#include "App/Marks/MarkLayer.h"

#include "App/Marks/MarkCells.h"
#include "App/Marks/MarkDrawing.h"
#include "App/Marks/MarkLayerPainters.h"
#include "App/Marks/MarkPaintTuning.h"
#include "App/Marks/MarkRuns.h"
#include "App/Marks/StrokeRaster.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>

namespace qm {

QRegion MarkLayer::reachTiles(const Sublayer& layer, Cells& cells, std::size_t& spent) const
{
    const int tilePixels = tileCells * cellSide;
    ++cells.tileLook;
    std::vector<int> tiles;
    std::size_t looked = 0;
    const auto reach = [&](const QRectF& area) {
        ++looked;
        const QRect pixels = pixelsOf(area);
        if (pixels.isEmpty())
            return;
        for (int y = pixels.top() / tilePixels; y <= pixels.bottom() / tilePixels; ++y)
            for (int x = pixels.left() / tilePixels; x <= pixels.right() / tilePixels; ++x) {
                const auto tile = static_cast<std::size_t>(y * cells.tileColumns + x);
                if (cells.tileNoted[tile] != cells.tileLook) {
                    cells.tileNoted[tile] = cells.tileLook;
                    tiles.push_back(static_cast<int>(tile));
                }
            }
    };
    for (const Run& run : layer.runs)
        forEachReach(layer.points, run, reach);
    spent += looked * reachRunCost + tiles.size() * batchCost / 16;
    return cells.tileRegion(std::move(tiles));
}

// Clears `clip` of the stroke's own drawing and renders the stroke there afresh.
std::size_t MarkLayer::drawOwn(Painters& painters, const Sublayer& layer, const QRegion& clip, Cells& cells) const
{
    QPainter& painter = painters.own(layer);
    const QRect bounds = clip.boundingRect();
    // Only the runs that reach into `clip` are drawn, not those of the whole batch. `clip` may
    // reach past the batch's cells: each cell gets back what it held.
    const int part = cells.nextPart++;
    std::vector<std::pair<int, int>> held;
    for (const QRect& rect : clip)
        cells.forEach(rect, [&](int cell) {
            int& batch = cells.batch[static_cast<std::size_t>(cell)];
            if (batch == part)
                return;  // a cell that two rectangles share: what it held is noted already
            held.emplace_back(cell, batch);
            batch = part;
        });
    painter.resetTransform();
    painter.setClipRegion(clip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Beyond the tiles it ever drew in it is clear already: its pages stay as they are.
    const QRegion drawnBefore = layer.own.realIn(clip);
    layOver(painter, drawnBefore, QImage());
    painter.setTransform(QTransform::fromScale(composedRatio_, composedRatio_));
    std::vector<QRect> areas;
    const std::size_t cost = batchCost + pixelsIn(drawnBefore) +
                             renderStroke(layer.own, layer, bounds, cells, part, areas);
    for (const auto& [cell, batch] : held)
        cells.batch[static_cast<std::size_t>(cell)] = batch;
    layer.ownWaiting -= clip;
    if (layer.laying)
        layer.ownToLay += clip;  // drawn since it began to be laid over the base: laid there too
    return cost;
}

std::size_t MarkLayer::gatherStroke(const Sublayer& layer, const QRectF& within, Cells& cells, int id,
                                    StrokeRaster& raster, std::vector<int>& under) const
{
    const QTransform toPainter = flip(composedSize_.height());
    ++cells.stroke;
    // Cells looked at, in noting and in testing whether a reach touches the batch.
    std::size_t cellsLooked = 0;
    const auto cellsIn = [](const QRect& pixels) -> std::size_t {
        if (pixels.isEmpty())
            return 0;
        return static_cast<std::size_t>(pixels.right() / cellSide - pixels.left() / cellSide + 1) *
               static_cast<std::size_t>(pixels.bottom() / cellSide - pixels.top() / cellSide + 1);
    };
    const auto touches = [&](const QRect& pixels) {
        cellsLooked += cellsIn(pixels);
        return cells.touches(pixels, id);
    };
    const auto note = [&](const QRect& pixels) {
        cellsLooked += cellsIn(pixels);
        cells.forEach(pixels, [&](int cell) {
            const auto c = static_cast<std::size_t>(cell);
            if (cells.batch[c] == id && cells.seen[c] != cells.stroke) {
                cells.seen[c] = cells.stroke;
                under.push_back(cell);
            }
        });
    };
    // Only cells of the batch are looked at: a run's or a piece's reach may be many more.
    const QRect batchPixels = pixelsOf(within);
    const auto inBatch = [&](const QRectF& area) { return pixelsOf(area).intersected(batchPixels); };
    // Straight to the kept image's pixels: the flip, then the pixel ratio.
    const QTransform toPixels = toPainter * QTransform::fromScale(composedRatio_, composedRatio_);
    qsizetype segments = 0;
    std::size_t bandLooked = 0;
    std::size_t looked = layer.chunks.size();
    for (std::size_t chunk = 0; chunk < layer.chunks.size(); ++chunk) {
      if (!overlaps(layer.chunks[chunk], within))
          continue;
      const std::size_t last = std::min(layer.runs.size(), (chunk + 1) * chunkRuns);
      looked += last - chunk * chunkRuns;
      for (std::size_t r = chunk * chunkRuns; r < last; ++r) {
        const Run& run = layer.runs[r];
        if (!overlaps(run.reach, within))
            continue;
        if (run.from == run.to) {
            if (!touches(inBatch(run.reach)))
                continue;
            note(inBatch(run.reach));
            const QPointF dot = toPixels.map(layer.points[run.from]);
            raster.add(dot, dot);
            continue;
        }
        // A short run is drawn if the band along one of its segments reaches into the batch.
        const auto bandReaches = [&](QPointF from, QPointF to) {
            bool reaches = false;
            forEachBandPiece(from, to, [&](const QRectF& piece) {
                ++bandLooked;
                const QRect pixels = inBatch(piece);
                if (touches(pixels)) {
                    reaches = true;
                    note(pixels);
                }
            });
            return reaches;
        };
        const QPointF a = layer.points[run.from];
        const QPointF b = layer.points[run.to];
        if (run.pieces > 0) {
            // A long segment: only its pieces near the batch, each as a run of its own.
            looked += static_cast<std::size_t>(forEachPieceNear(
                a, b, run.pieces, within, [&](const std::pair<QPointF, QPointF>& piece, const QRectF& reach) {
                    if (!overlaps(reach, within) || !touches(inBatch(reach)))
                        return;
                    // A piece along an axis reaches little more than its band: its cells are
                    // noted whole, as walking the band to find them costs more than drawing them.
                    // A slanted one's reach is several times its band: the band is walked.
                    const double length = std::hypot(piece.second.x() - piece.first.x(), piece.second.y() - piece.first.y());
                    if (reach.width() * reach.height() <= 2 * length * 2 * strokeReach)
                        note(inBatch(reach));
                    else if (!bandReaches(piece.first, piece.second))
                        return;
                    ++segments;
                    raster.add(toPixels.map(piece.first), toPixels.map(piece.second));
                }));
            continue;
        }
        if (!touches(inBatch(run.reach)))
            continue;
        bool reaches = false;
        for (qsizetype i = run.from; i < run.to; ++i)
            reaches = bandReaches(layer.points[i], layer.points[i + 1]) || reaches;
        if (!reaches)
            continue;
        segments += run.to - run.from;
        QPointF from = toPixels.map(layer.points[run.from]);
        for (qsizetype i = run.from; i < run.to; ++i) {
            const QPointF to = toPixels.map(layer.points[i + 1]);
            raster.add(from, to);
            from = to;
        }
      }
    }
    const std::size_t cost = looked * runCost + bandLooked * bandPieceCost + cellsLooked * cellLookCost;
    if (raster.empty())
        return cost;
    return cost + strokeCost + static_cast<std::size_t>(segments) * segmentCost;
}

// A soft black halo (the shadow at offset zero) under a round line, of the runs whose band
// reaches into the cells of batch `id`, drawn onto `image` where they reach, over clear pixels.
// Where runs overlap the halo stays one shadow and the line one line. Returns what it cost.
std::size_t MarkLayer::renderStroke(KeptImage& image, const Sublayer& layer, const QRect& bounds, Cells& cells, int id,
                                    std::vector<QRect>& areas, bool shownOnly) const
{
    // A stroke of the base looked at from the top there was gathered then; any other is now. Its
    // place from the top among those looked at (the ones above it have smaller places); one not
    // looked at (it came into the base since) lies above them all, and nothing hides it.
    const Gathered* looked = nullptr;
    std::uint16_t mark = 0;
    if (shownOnly) {
        const auto found = std::find(baseSlice_->coverers.begin(), baseSlice_->coverers.end(), layer.serial);
        if (found != baseSlice_->coverers.end()) {
            const auto place = static_cast<std::size_t>(found - baseSlice_->coverers.begin());
            looked = &baseSlice_->gathered[place];
            mark = static_cast<std::uint16_t>(place + 1);
        }
    }
    Gathered gathered;
    std::size_t cost = 0;
    if (!looked) {
        gathered.raster = std::make_unique<StrokeRaster>(strokeLook(MarkBoard::color(layer.slot), composedRatio_));
        cost = gatherStroke(layer, areaOf(bounds), cells, id, *gathered.raster, gathered.under);
        looked = &gathered;
    }
    const StrokeRaster& raster = *looked->raster;
    const std::vector<int>& under = looked->under;  // the batch's cells the chosen runs reach into
    const std::size_t had = areas.size();
    std::size_t work = 0;
    std::size_t freshPages = 0;
    std::vector<std::uint8_t> hidden;
    // Within the batch's bounds: a cell reaching beyond them may have segments near it that were
    // passed over.
    for (const QRect& cell : cells.rects(under)) {
        const QRect pixels = cell.intersected(bounds);
        if (pixels.isEmpty())
            continue;
        // Where the strokes above cover it whole nothing of it shows: an area all so is skipped.
        hidden.clear();
        if (mark != 0) {
            work += static_cast<std::size_t>(pixels.width()) * static_cast<std::size_t>(pixels.height());
            if (hiddenIn(mark, pixels, hidden))
                continue;
        }
        areas.push_back(pixels);
        freshPages += image.makeReal(pixels);  // all it draws lies in these areas
        work += raster.render(image.image(), pixels, hidden.empty() ? nullptr : hidden.data());
    }
    return cost + (areas.size() - had) * areaCost + work * rasterPixelCost + faults(freshPages);
}

std::size_t MarkLayer::coverStroke(const Sublayer& layer, const QRectF& within, Cells& cells, int id,
                                   std::vector<Uncovered>& uncovered, std::uint16_t mark, std::size_t& left,
                                   Gathered& gathered, bool lowest) const
{
    gathered.raster = std::make_unique<StrokeRaster>(strokeLook(MarkBoard::color(layer.slot), composedRatio_));
    const StrokeRaster& raster = *gathered.raster;
    std::size_t cost = gatherStroke(layer, within, cells, id, *gathered.raster, gathered.under);
    if (raster.empty() || lowest)
        return cost;
    for (Uncovered& area : uncovered) {
        if (area.left == 0)
            continue;
        const auto [looked, closed] = raster.cover(area.rect, area.coveredBy.data(), mark);
        area.left -= closed;
        left -= closed;
        cost += looked * rasterPixelCost;
    }
    return cost;
}

std::size_t MarkLayer::drawStroke(QPainter& painter, KeptImage& image, const Sublayer& layer,
                                  const QRect& bounds, Cells& cells, int id, bool shownOnly, bool ontoClear) const
{
    std::vector<QRect> areas;
    // Rendered onto clear pixels and laid over clear pixels is rendered straight: the scratch's
    // memory is not made real for it.
    if (ontoClear)
        return renderStroke(image, layer, bounds, cells, id, areas, shownOnly);
    const std::size_t cost = renderStroke(halo_, layer, bounds, cells, id, areas, shownOnly) +
                             faults(image.makeRealAll(areas));
    // Laid down pixel for pixel (a target in points at a fractional ratio would be resampled),
    // and with no clip: the areas lie in the batch's cells, and a clip of many rectangles would
    // cut each row into spans the painter hands to worker threads.
    layOver(painter, areas, halo_.image());
    return cost;
}

}  // namespace qm
