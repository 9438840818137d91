#include "App/Marks/DotRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qm {

namespace {

inline std::uint32_t div255(std::uint32_t x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// How much of a pixel whose centre lies `distance` from the centre a disc of `radius` covers.
inline std::uint32_t inside(float radius, float distance)
{
    return static_cast<std::uint32_t>(std::clamp(radius + 0.5f - distance, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Lays `source` (premultiplied) at `coverage` over `pixel`.
inline QRgb over(QRgb pixel, QRgb source, std::uint32_t coverage)
{
    const std::uint32_t a = div255(qAlpha(source) * coverage);
    const auto part = [&](std::uint32_t s, std::uint32_t d) { return div255(s * coverage) + div255(d * (255 - a)); };
    return qRgba(static_cast<int>(part(qRed(source), qRed(pixel))), static_cast<int>(part(qGreen(source), qGreen(pixel))),
                 static_cast<int>(part(qBlue(source), qBlue(pixel))), static_cast<int>(a + div255(qAlpha(pixel) * (255 - a))));
}

}  // namespace

std::size_t renderDot(QImage& image, const QRect& rect, QPointF centre, const DotLook& look)
{
    const QRect area = rect.intersected(image.rect());
    const auto cx = static_cast<float>(centre.x());
    const auto cy = static_cast<float>(centre.y());
    const QRgb ring = qRgba(0, 0, 0, look.ringAlpha);
    const auto rimAlpha = static_cast<std::uint32_t>(look.rimAlpha);
    const QRgb rim = qRgba(static_cast<int>(rimAlpha), static_cast<int>(rimAlpha), static_cast<int>(rimAlpha),
                           static_cast<int>(rimAlpha));
    const float halfRim = look.rimWidth / 2;
    // Coverage only grows with the radius: where the rim's inner edge covers a pixel whole, the
    // opaque dot does and the rim does not show (the pixel is the dot's colour); where the widest
    // of the rings and the rim covers nothing, nothing does (the pixel is clear). Only the pixels
    // between are laid together step by step.
    const float outermost = std::max(look.radius + static_cast<float>(look.rings) * look.ringStep, look.radius + halfRim);
    const bool opaque = qAlpha(look.color) == 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const float dy = static_cast<float>(y) + 0.5f - cy;
        for (int x = area.left(); x <= area.right(); ++x) {
            const float dx = static_cast<float>(x) + 0.5f - cx;
            const float distance = std::sqrt(dx * dx + dy * dy);
            if (inside(outermost, distance) == 0) {
                out[x] = 0;
                continue;
            }
            if (opaque && inside(look.radius - halfRim, distance) == 255) {
                out[x] = look.color;
                continue;
            }
            QRgb pixel = 0;
            // The shadow's rings, the widest first, then the dot and its rim over them.
            for (int i = look.rings; i >= 1; --i)
                pixel = over(pixel, ring, inside(look.radius + static_cast<float>(i) * look.ringStep, distance));
            pixel = over(pixel, look.color, inside(look.radius, distance));
            const std::uint32_t onRim = inside(look.radius + halfRim, distance) - inside(look.radius - halfRim, distance);
            out[x] = over(pixel, rim, onRim);
        }
    }
    return static_cast<std::size_t>(std::max(0, area.width() * area.height()));
}

}  // namespace qm
