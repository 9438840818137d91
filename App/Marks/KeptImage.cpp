/*
 * Holds a premultiplied ARGB image in its own anonymous memory mapping and tracks which fixed-size
 * tiles of it have been made real, meaning cleared once and so touched. makeReal marks tiles,
 * clears them and counts through markPages the pages they reach for the first time. realBounds_
 * bounds every real tile, which lets realSpans and realIn skip the rest. tilesAround and tilesOf
 * turn pixel areas into whole tiles. The image's cleanup function unmaps the memory when the last
 * QImage sharing the buffer goes away.
 */
#include "App/Marks/KeptImage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace qm {

namespace {

// Carries the mapping's address and length to the image's cleanup function.
struct Mapping {
    void* memory;
    std::size_t bytes;
};

}  // namespace

KeptImage::KeptImage(QSize pixels)
{
    // An empty size leaves a null image and empty tile tables.
    if (pixels.isEmpty())
        return;
    // Mapped on its own rather than taken from the heap: a freed heap block of this size would be
    // handed out again and cleared byte by byte, every page made real at once.
    const auto bytesPerLine = static_cast<qsizetype>(pixels.width()) * 4;
    // Four bytes a pixel with no padding: a 100×50 image takes 400 bytes a line and 20000 in all.
    const std::size_t bytes = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(pixels.height());
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // If mapping fails, the image stays null and no tiles exist.
    if (memory == MAP_FAILED)
        return;
    image_ = QImage(
        static_cast<uchar*>(memory), pixels.width(), pixels.height(), bytesPerLine, QImage::Format_ARGB32_Premultiplied,
        [](void* data) {
            const auto* mapping = static_cast<Mapping*>(data);
            munmap(mapping->memory, mapping->bytes);
            delete mapping;
        },
        new Mapping{memory, bytes});
    // Rounded up, so a partial tile at the right or bottom edge still counts as one.
    tileColumns_ = (pixels.width() + tileWidth - 1) / tileWidth;
    tileRows_ = (pixels.height() + tileHeight - 1) / tileHeight;
    realTiles_.assign(static_cast<std::size_t>(tileColumns_) * static_cast<std::size_t>(tileRows_), 0);
    realPages_.assign((bytes + pageBytes - 1) / pageBytes, 0);
}

QRect KeptImage::tileRect(int column, int row) const
{
    // Tiles at the right and bottom edges are clipped to the image.
    return QRect(column * tileWidth, row * tileHeight, tileWidth, tileHeight).intersected(image_.rect());
}

QRect KeptImage::tilesAround(const QRect& pixels) const
{
    const QRect rect = pixels.intersected(image_.rect());
    if (rect.isEmpty())
        return QRect();
    // The tiles holding the rect's top-left and bottom-right corners, united, give its
    // tile-aligned bounds.
    return tileRect(rect.left() / tileWidth, rect.top() / tileHeight)
        .united(tileRect(rect.right() / tileWidth, rect.bottom() / tileHeight));
}

QRegion KeptImage::tilesOf(const QRegion& area) const
{
    std::vector<std::uint8_t> reached(static_cast<std::size_t>(tileColumns_) * static_cast<std::size_t>(tileRows_), 0);
    for (const QRect& rect : area)
        forEachTile(rect, [&](int column, int row) { reached[static_cast<std::size_t>(row * tileColumns_ + column)] = 1; });
    return tilesWhere(image_.rect(), [&](std::size_t tile) { return reached[tile] != 0; });
}

template <typename Marked>
QRegion KeptImage::tilesWhere(const QRect& bounds, Marked&& marked) const
{
    std::vector<QRect> rects;
    // In each row, neighbouring marked tiles are joined: if columns 2, 3 and 4 are marked, one
    // rect spans tile 2 to tile 4.
    const int last = bounds.right() / tileWidth;
    for (int row = bounds.top() / tileHeight; row <= bounds.bottom() / tileHeight; ++row) {
        const auto at = [&](int column) { return marked(static_cast<std::size_t>(row * tileColumns_ + column)); };
        for (int column = bounds.left() / tileWidth; column <= last; ++column) {
            if (!at(column))
                continue;
            int end = column;
            while (end + 1 <= last && at(end + 1))
                ++end;
            rects.push_back(tileRect(column, row).united(tileRect(end, row)));
            column = end;
        }
    }
    QRegion tiles;
    // setRects is called only when there is at least one rect.
    if (!rects.empty())
        tiles.setRects(rects.data(), static_cast<int>(rects.size()));
    return tiles;
}

template <typename Visit>
void KeptImage::forEachTile(const QRect& pixels, Visit&& visit) const
{
    const QRect rect = pixels.intersected(image_.rect());
    if (rect.isEmpty())
        return;
    for (int row = rect.top() / tileHeight; row <= rect.bottom() / tileHeight; ++row)
        for (int column = rect.left() / tileWidth; column <= rect.right() / tileWidth; ++column)
            visit(column, row);
}

std::size_t KeptImage::markPages(const QRect& pixels)
{
    const auto bytesPerLine = static_cast<std::size_t>(image_.bytesPerLine());
    // Byte offsets in a line of the rect's first and last byte: pixels 3 to 5 give bytes 12 to 23.
    const std::size_t left = static_cast<std::size_t>(pixels.left()) * 4;
    const std::size_t right = static_cast<std::size_t>(pixels.right() + 1) * 4 - 1;
    std::size_t fresh = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * bytesPerLine;
        // Each line can reach several pages; pages already marked by this or an earlier tile are
        // not counted again.
        for (std::size_t page = (row + left) / pageBytes; page <= (row + right) / pageBytes; ++page) {
            fresh += realPages_[page] ? 0 : 1;
            realPages_[page] = 1;
        }
    }
    return fresh;
}

std::size_t KeptImage::makeReal(const QRect& pixels)
{
    std::size_t fresh = 0;
    forEachTile(pixels, [&](int column, int row) {
        std::uint8_t& real = realTiles_[static_cast<std::size_t>(row * tileColumns_ + column)];
        // A tile that is already real is neither cleared again nor counted.
        if (real)
            return;
        real = 1;
        // Never drawn on, so clear: writing its zeros again touches each of its pages now, in one
        // go, and never a pixel of a neighbour sharing a page.
        const QRect tile = tileRect(column, row);
        for (int y = tile.top(); y <= tile.bottom(); ++y)
            std::memset(image_.scanLine(y) + static_cast<std::ptrdiff_t>(tile.left()) * 4, 0,
                        static_cast<std::size_t>(tile.width()) * 4);
        fresh += markPages(tile);
        // realBounds_ only grows, covering every tile made real so far.
        realBounds_ |= tile;
    });
    return fresh;
}

std::vector<QRect> KeptImage::realSpans() const
{
    std::vector<QRect> spans;
    if (realBounds_.isEmpty())
        return spans;
    // Only the columns inside realBounds_ are scanned in each row.
    const int firstColumn = realBounds_.left() / tileWidth;
    const int lastColumn = realBounds_.right() / tileWidth;
    for (int row = realBounds_.top() / tileHeight; row <= realBounds_.bottom() / tileHeight; ++row) {
        const std::uint8_t* tiles = realTiles_.data() + static_cast<std::ptrdiff_t>(row) * tileColumns_;
        int first = firstColumn;
        while (first <= lastColumn && !tiles[first])
            ++first;
        if (first > lastColumn)
            continue;
        int last = lastColumn;
        // This always stops, because the loop above found a real tile at first.
        while (!tiles[last])
            --last;
        const QRect span = tileRect(first, row).united(tileRect(last, row));
        // A span joins the one above when its left and right edges match and the two rows are
        // adjacent.
        if (!spans.empty() && spans.back().left() == span.left() && spans.back().right() == span.right() &&
            spans.back().bottom() + 1 == span.top())
            spans.back().setBottom(span.bottom());
        else
            spans.push_back(span);
    }
    return spans;
}

QRegion KeptImage::realIn(const QRegion& area) const
{
    // Only the part of the area inside realBounds_ can hold real tiles.
    const QRect bounds = area.boundingRect().intersected(realBounds_);
    if (bounds.isEmpty())
        return QRegion();
    // Most often every tile the area reaches is real, or none is: no region is built then.
    bool all = true;
    bool any = false;
    forEachTile(bounds, [&](int column, int row) {
        const bool real = realTiles_[static_cast<std::size_t>(row * tileColumns_ + column)] != 0;
        all = all && real;
        any = any || real;
    });
    if (!any)
        return QRegion();
    // If every tile is real and the area lies wholly inside realBounds_, the area is returned
    // unchanged.
    if (all && bounds == area.boundingRect())
        return area;
    // Row by row of tiles, neighbouring real ones joined.
    return area.intersected(tilesWhere(bounds, [&](std::size_t tile) { return realTiles_[tile] != 0; }));
}

}  // namespace qm
