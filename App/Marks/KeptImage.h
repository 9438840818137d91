#pragma once
// An image kept from paint to paint whose memory is made real a tile at a time, as it is drawn
// on. Its pages come from the system zeroed (clear pixels) and cost nothing until touched; the
// first touch of a page, written or read, costs a fault that on a virtual machine is dearer than
// drawing the pixels on it. So a tile is made real as a whole before anything draws in it (and
// what that cost is counted, for a paint on a budget to charge), and reading keeps to the tiles
// made real: the rest is clear, and reading it would make its pages real for nothing.

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm {

class KeptImage final {
public:
    // Tiles of this many pixels across and down, and a page of memory of this many bytes (a
    // quarter of a 1080p row or more, so what makes pages real is the rows drawn on). Shorter
    // tiles would make fewer pages real, but cut what is read into many more rectangles, each a
    // call of the painter's: on a full board that cost more than the pages.
    static constexpr int tileWidth = 64;
    static constexpr int tileHeight = 64;
    static constexpr std::size_t pageBytes = 4096;

    KeptImage() = default;
    // One owner: a copy would share the pixels but not the table of what is real.
    KeptImage(const KeptImage&) = delete;
    KeptImage& operator=(const KeptImage&) = delete;
    KeptImage(KeptImage&&) = default;
    KeptImage& operator=(KeptImage&&) = default;
    // A clear image of `pixels` (premultiplied ARGB); null when there is no memory for it.
    explicit KeptImage(QSize pixels);

    bool isNull() const { return image_.isNull(); }
    const QImage& image() const { return image_; }
    // For painting on: only within tiles that `makeReal` was given first.
    QImage& image() { return image_; }

    // Makes real the tiles that `pixels` reach into, before they are drawn on; returns how many
    // pages that made real for the first time.
    std::size_t makeReal(const QRect& pixels);
    template <typename Rects>
    std::size_t makeRealAll(const Rects& rects)
    {
        std::size_t fresh = 0;
        for (const QRect& rect : rects)
            fresh += makeReal(rect);
        return fresh;
    }
    // The part of `area` in tiles made real: only there may the image hold anything but clear
    // pixels, and only there is it read.
    QRegion realIn(const QRegion& area) const;
    // Few rectangles that hold every real tile: in each row of tiles, from its first real tile to
    // its last, and rows alike joined. For reading the whole image often, where each rectangle
    // costs more than a few clear pixels read.
    std::vector<QRect> realSpans() const;
    // The bounds of the tiles made real.
    QRect realBounds() const { return realBounds_; }
    // The tiles `pixels` reach into, as one rectangle within the image.
    QRect tilesAround(const QRect& pixels) const;
    // The tiles `area` reaches into, rows of neighbouring ones joined: few rectangles, however
    // finely `area` is cut.
    QRegion tilesOf(const QRegion& area) const;

private:
    QRect tileRect(int column, int row) const;
    // The tiles within `bounds` (pixels) for which `marked(index)` holds, row by row, neighbouring
    // ones joined.
    template <typename Marked>
    QRegion tilesWhere(const QRect& bounds, Marked&& marked) const;
    // Calls `visit(column, row)` for every tile `pixels` reach into.
    template <typename Visit>
    void forEachTile(const QRect& pixels, Visit&& visit) const;
    // Notes the pages `pixels` lie on as real; returns how many were not yet.
    std::size_t markPages(const QRect& pixels);

    QImage image_;
    int tileColumns_ = 0;
    int tileRows_ = 0;
    std::vector<std::uint8_t> realTiles_;
    std::vector<std::uint8_t> realPages_;
    QRect realBounds_;
};

}  // namespace qm
