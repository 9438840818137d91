/*
 * Maps the kept image's pixels to square cells and tiles of cells: a rank that orders cells tile
 * by tile, a walk handing out a region's cells from a resume point, and cells or tiles joined back
 * into row-banded regions. Per-cell arrays hold stamps compared with the running `look` and
 * `stroke` counters, so a fresh number unmarks every cell without clearing.
 */
#include "App/Marks/MarkCells.h"

namespace qm {

QRegion uniteAll(std::vector<QRegion> parts)
{
    // Pairs merge at doubling distances: with five parts, step 1 adds 1 into 0 and 3 into 2, step
    // 2 adds 2 into 0, and step 4 adds 4 into 0, leaving the whole in front.
    for (std::size_t step = 1; step < parts.size(); step *= 2)
        for (std::size_t i = 0; i + step < parts.size(); i += 2 * step)
            parts[i] += parts[i + step];
    return parts.empty() ? QRegion() : parts.front();
}

QRegion regionOfRows(const std::vector<QRect>& rects)
{
    QRegion region;
    // setRects adopts the rectangles as bands without uniting them, hence the row order the caller
    // must keep.
    if (!rects.empty())
        region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

std::size_t pixelsIn(const QRegion& region)
{
    std::size_t pixels = 0;
    // A region's rectangles never overlap, so their areas sum to its pixels; size_t keeps a large
    // product from overflowing int.
    for (const QRect& rect : region)
        pixels += static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height());
    return pixels;
}

// Columns and rows round up, so a partial edge cell counts; the initializers rely on declaration
// order, which sizes the arrays after columns and rows.
MarkCells::MarkCells(QSize pixels)
    : size(pixels),
      columns((pixels.width() + cellSide - 1) / cellSide),
      rows((pixels.height() + cellSide - 1) / cellSide),
      batch(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)),
      noted(batch.size()),
      seen(batch.size()),
      tileColumns((columns + tileCells - 1) / tileCells),
      tileNoted(static_cast<std::size_t>(tileColumns) * static_cast<std::size_t>((rows + tileCells - 1) / tileCells),
                0)
{
}

// Every tile row but perhaps the last is `tileCells` cells tall, every tile in a row but perhaps
// the last `tileCells` cells wide: the cells above a cell's tile row, left of its tile in that row,
// and before it in its tile come first.
int MarkCells::rankOf(int cell) const
{
    const int x = cell % columns;
    const int y = cell / columns;
    const int tileTop = y / tileCells * tileCells;
    const int tileLeft = x / tileCells * tileCells;
    const int height = std::min(tileCells, rows - tileTop);
    const int width = std::min(tileCells, columns - tileLeft);
    // With tileCells 2 on 5 by 3 cells, cell 7 (x 2, y 1) follows the 4 cells of the first tile
    // and one 2-cell row of its own tile: 0 + 2 * 2 + 1 * 2 + 0 = 6.
    return tileTop * columns + tileLeft * height + (y - tileTop) * width + (x - tileLeft);
}

int MarkCells::cellAt(int rank) const
{
    // Undoes rankOf: on that grid rank 6 is tile row 0, tile left 6 / 4 * 2 = 2, and 2 cells into
    // that tile, so row 1, column 2: cell 7.
    const int tileTop = std::min(rank / (tileCells * columns), (rows - 1) / tileCells) * tileCells;
    const int inRow = rank - tileTop * columns;
    const int height = std::min(tileCells, rows - tileTop);
    const int tileLeft = inRow / (tileCells * height) * tileCells;
    const int inTile = inRow - tileLeft * height;
    const int width = std::min(tileCells, columns - tileLeft);
    return (tileTop + inTile / width) * columns + tileLeft + inTile % width;
}

void MarkCells::renumber()
{
    if (nextBatch < (1 << 29) && stroke < (1u << 31) && look < (1u << 31) && tileLook < (1u << 31))
        return;
    // Old stamps could match restarted numbers, so every array is zeroed: no cell holds a batch,
    // and none is noted or seen.
    batch.clear();
    noted.clear();
    seen.clear();
    std::fill(tileNoted.begin(), tileNoted.end(), 0);
    nextBatch = 1;
    stroke = 0;
    look = 0;
    tileLook = 0;
}

MarkCells::Walk::Walk(MarkCells& cells, const QRegion& region, int resume)
    : cells_(cells), rects_(region.begin(), region.end())
{
    const int tileRows = (cells.rows + tileCells - 1) / tileCells;
    tiles_ = cells.tileColumns * tileRows;
    const int first = cells.cellAt(resume % cells.count());
    // Each key is a tile's distance from the tile of the cell ranked `resume`, wrapping round:
    // with 6 tiles starting at tile 4, tiles 4, 5, 0 to 3 get keys 0 to 5.
    start_ = (first / cells.columns / tileCells) * cells.tileColumns + (first % cells.columns) / tileCells;
    const int tilePixels = tileCells * cellSide;
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        const QRect& rect = rects_[i];
        for (int y = rect.top() / tilePixels; y <= rect.bottom() / tilePixels; ++y)
            for (int x = rect.left() / tilePixels; x <= rect.right() / tilePixels; ++x)
                keys_.emplace_back((y * cells.tileColumns + x - start_ + tiles_) % tiles_, static_cast<int>(i));
    }
    std::sort(keys_.begin(), keys_.end());
    looked_ = rects_.size() + keys_.size();
}

std::vector<int> MarkCells::Walk::nextInTile(std::size_t most)
{
    if (pendingAt_ == pending_.size() && !nextTile())
        return {};
    const std::size_t count = std::min(most, pending_.size() - pendingAt_);
    std::vector<int> out(pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_),
                         pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_ + count));
    pendingAt_ += count;
    return out;
}

std::vector<int> MarkCells::Walk::next(std::size_t most)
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

bool MarkCells::Walk::nextTile()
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
    // A fresh look stamps each cell the tile's rectangles reach; scanning the tile for that stamp
    // hands each cell out once, in row order, however many rectangles overlap it.
    const std::uint32_t look = ++cells_.look;
    for (; at_ < keys_.size() && keys_[at_].first == key; ++at_)
        cells_.forEach(rects_[static_cast<std::size_t>(keys_[at_].second)].intersected(pixels),
                       [&](int cell) { cells_.noted[static_cast<std::size_t>(cell)] = look; });
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (cells_.noted[static_cast<std::size_t>(y * cells_.columns + x)] == look)
                pending_.push_back(y * cells_.columns + x);
    looked_ += static_cast<std::size_t>((right - left) * (bottom - top));
    return true;
}

std::vector<QRect> MarkCells::joinRows(std::vector<int> squares, int perRow, int side) const
{
    std::sort(squares.begin(), squares.end());
    const auto square = [&](int i) {
        return QRect((i % perRow) * side, (i / perRow) * side, side, side).intersected(QRect(QPoint(0, 0), size));
    };
    std::vector<QRect> joined;
    for (std::size_t i = 0; i < squares.size();) {
        std::size_t end = i + 1;
        // A run goes on only while numbers are consecutive and the next does not start a row: with
        // 4 to a row, 1 2 3 4 5 gives squares 1 to 3, then 4 to 5.
        while (end < squares.size() && squares[end] == squares[end - 1] + 1 && squares[end] % perRow != 0)
            ++end;
        joined.push_back(square(squares[i]).united(square(squares[end - 1])));
        i = end;
    }
    return joined;
}

}  // namespace qm
