#pragma once
// A stroke's look drawn straight into an image's pixels: a soft dark shadow under a round line,
// both anti-aliased by how far each pixel's centre lies from the nearest of the stroke's
// segments. The painter strokes a wide round line through its general path filler, row by row
// with a call per span, many times what this costs on a board crossed by thousands of segments;
// here each pixel near a segment costs a few operations, and a pixel's value depends on that
// pixel and the segments alone, so drawing an area in any number of pieces gives the same
// pixels. Private to the marks' own files.

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRgb>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qm {

struct StrokeLook {
    QRgb color = 0;         // the line's, opaque
    float lineRadius = 0;   // pixels
    float shadowRadius = 0; // pixels, the shadow's line
    int shadowAlpha = 0;    // 0 to 255, the shadow's opacity where it is whole
};

class StrokeRaster final {
public:
    explicit StrokeRaster(const StrokeLook& look);

    // A segment from `a` to `b` in the image's pixels (origin top left); `a == b` is a dot.
    void add(QPointF a, QPointF b);
    bool empty() const { return segments_.empty(); }

    // Replaces the pixels of `rect` in `image` (premultiplied ARGB) by the stroke over clear
    // pixels; where `hidden` (`rect`'s pixels row by row) is non-zero, by clear pixels alone.
    // Returns the work done, in steps of about a nanosecond: each pixel of `rect` written, each
    // segment looked at, each row begun near one and each group of pixels measured along it.
    std::size_t render(QImage& image, const QRect& rect, const std::uint8_t* hidden = nullptr) const;
    // Marks with `mark` in `coveredBy` (`rect`'s pixels row by row, 0 where nothing above covers
    // them yet) the pixels that the line covers whole: there the stroke's pixels are opaque, and
    // nothing under the stroke shows. Returns the work done (as `render` counts it) and how many
    // it marked.
    std::pair<std::size_t, std::size_t> cover(const QRect& rect, std::uint16_t* coveredBy, std::uint16_t mark) const;

private:
    struct Segment {
        float ax, ay, dx, dy;
        float invLength2;   // 0 for a dot
        float rowHalf;      // half the band's width along a row, per unit of the outer radius
        float slope;        // dx / dy, when the segment is not flat
        bool flat;
        float left, right, top, bottom;  // the points' bounds
    };
    // Calls `visit(row, first, last, ey)` for each row of `rect` whose centre lies within `reach`
    // of `segment`, with the columns (`rect`'s own, from 0) of the pixels whose centres may, and
    // how far below the segment's start the row's centre lies; returns how many rows it looked at.
    template <typename Visit>
    static std::size_t forEachSpan(const Segment& segment, const QRect& rect, float reach, Visit&& visit);
    bool near(const Segment& segment, const QRect& rect) const;

    StrokeLook look_;
    float outer_;  // the shadow's radius and half a pixel of smoothing: nothing reaches further
    std::vector<Segment> segments_;
};

}  // namespace qm
