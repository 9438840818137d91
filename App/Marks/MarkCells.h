#pragma once
// The kept image's pixels in square cells of `cellSide` pixels, in tiles of `tileCells` cells a
// side: which cells the batch being drawn holds, the walk that hands out the cells a region
// reaches into a batch at a time, and the regions the batches are made of. Private to the marks'
// own files.

#include "App/Marks/MarkPaintTuning.h"

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace qm {

// United pairwise, so that many parts cost n log n, not n squared; overlapping ones become
// one, and far apart ones stay apart.
QRegion uniteAll(std::vector<QRegion> parts);

// The region of `rects`, which lie row by row (top to bottom, left to right within a row, all of
// a row as tall, none touching another of its row), made at once.
QRegion regionOfRows(const std::vector<QRect>& rects);

std::size_t pixelsIn(const QRegion& region);

// A zeroed array taken as the system hands out fresh pages: only the pages used are ever made
// real, so a large view's cells cost nothing until a paint draws there (filling them at once would
// cost the first paint a fault a page).
template <typename T>
class ZeroedArray {
public:
    explicit ZeroedArray(std::size_t count) : count_(count), data_(static_cast<T*>(std::calloc(count, sizeof(T))))
    {
        if (!data_ && count > 0)
            throw std::bad_alloc();
    }
    T& operator[](std::size_t i) { return data_.get()[i]; }
    const T& operator[](std::size_t i) const { return data_.get()[i]; }
    std::size_t size() const { return count_; }
    void clear() { std::memset(data_.get(), 0, count_ * sizeof(T)); }

private:
    struct Free {
        void operator()(T* data) const { std::free(data); }
    };
    std::size_t count_;
    std::unique_ptr<T, Free> data_;
};

// The kept image's pixels in square cells, and which of them the batch being drawn holds.
struct MarkCells {
    QSize size;
    int columns = 0;
    int rows = 0;
    ZeroedArray<int> batch;            // per cell: the batch that draws it, 0 while none
    int nextBatch = 1;                 // batches are numbered on from paint to paint
    int nextPart = 1 << 30;            // a part of a batch drawn on its own, numbered apart from batches
    ZeroedArray<std::uint32_t> noted;  // per cell: the last look that found it waiting
    std::uint32_t look = 0;
    ZeroedArray<std::uint32_t> seen;   // per cell: the last stroke that noted it
    std::uint32_t stroke = 0;

    // The cells are also ranked tile by tile (`tileCells` a side), row by row within a tile: a
    // batch taken in that order is a compact block, which fewer strokes cross than a strip of the
    // same area.
    int rankOf(int cell) const;
    int cellAt(int rank) const;
    int tileColumns = 0;
    std::vector<std::uint32_t> tileNoted;  // per tile: the last look that found a stroke there
    std::uint32_t tileLook = 0;

    explicit MarkCells(QSize pixels);
    // Starts the numbers again before they run out (after days of paints).
    void renumber();
    // The cells that `region` reaches into, in tile order from the tile of the cell ranked
    // `resume` on, handed out a batch at a time: a paint looks at each rectangle of the region
    // once and at the cells of the tiles it draws, never at every cell of a large region.
    class Walk {
    public:
        Walk(MarkCells& cells, const QRegion& region, int resume);
        // Up to `most` more cells of one tile, in order (the next tile's once this one's are all
        // handed out); none once all are.
        std::vector<int> nextInTile(std::size_t most);
        // Hands the last `count` cells of the last `nextInTile` out again next time.
        void giveBack(std::size_t count) { pendingAt_ -= count; }
        // Up to `most` more cells, in order; none once all are handed out.
        std::vector<int> next(std::size_t most);
        // The rectangles, tiles and cells looked at since the last call, so a pass is charged for
        // them as it goes.
        std::size_t takeLooked() { return std::exchange(looked_, 0); }

    private:
        bool nextTile();

        MarkCells& cells_;
        std::vector<QRect> rects_;
        std::vector<std::pair<int, int>> keys_;  // (place of a tile in the walk, a rectangle reaching into it)
        std::size_t at_ = 0;
        int tiles_ = 0;
        int start_ = 0;
        std::vector<int> pending_;  // the cells of the tile being handed out
        std::size_t pendingAt_ = 0;
        std::size_t looked_ = 0;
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
        anyOf(pixels, [&](int cell) {
            visit(cell);
            return false;
        });
    }
    bool touches(const QRect& pixels, int id) const
    {
        return anyOf(pixels, [&](int cell) { return batch[static_cast<std::size_t>(cell)] == id; });
    }
    // Whether `found` holds for one of the cells that `pixels` reaches into, row by row; it is
    // not asked of the cells after the first.
    template <typename Found>
    bool anyOf(const QRect& pixels, Found&& found) const
    {
        if (pixels.isEmpty())
            return false;
        const int left = std::max(pixels.left(), 0) / cellSide;
        const int right = std::min(pixels.right() / cellSide, columns - 1);
        const int top = std::max(pixels.top(), 0) / cellSide;
        const int bottom = std::min(pixels.bottom() / cellSide, rows - 1);
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                if (found(y * columns + x))
                    return true;
        return false;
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
    std::vector<QRect> joinRows(std::vector<int> squares, int perRow, int side) const;
};

}  // namespace qm
