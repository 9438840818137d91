#pragma once
// A pointer dot drawn straight into an image's pixels: a soft shadow of rings, the dot in its
// colour and a white rim, anti-aliased by each pixel's distance from the centre. The painter
// hands the rows of a filled circle to worker threads, which costs a paint far more than the
// dot. Private to the marks' own files.

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRgb>

#include <cstddef>

namespace qm {

struct DotLook {
    QRgb color = 0;       // the dot's, opaque
    float radius = 0;     // pixels, to the middle of the rim
    float rimWidth = 0;   // pixels
    int rimAlpha = 0;     // 0 to 255, the white rim's opacity
    int rings = 0;        // shadow rings, each a pixel (at one pixel a point) wider than the last
    float ringStep = 0;   // pixels between rings
    int ringAlpha = 0;    // 0 to 255, each ring's opacity
};

// Replaces the pixels of `rect` in `image` (premultiplied ARGB) by the dot centred at `centre`
// (pixels, origin top left) over clear pixels. Returns the pixels written.
std::size_t renderDot(QImage& image, const QRect& rect, QPointF centre, const DotLook& look);

}  // namespace qm
