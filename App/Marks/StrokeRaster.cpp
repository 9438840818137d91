#include "App/Marks/StrokeRaster.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// What drawing costs, in steps of about half a nanosecond here: a pixel passed over, a row
// begun, a pixel's distance worked out (on top of passing it), a pixel written.
constexpr std::size_t passSteps = 1;
constexpr std::size_t rowSteps = 6;
constexpr std::size_t distanceSteps = 12;
constexpr std::size_t writeSteps = 2;

// x / 255 rounded, for x up to 255 * 255.
inline std::uint32_t div255(std::uint32_t x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// The coverage (0 to 255) of a pixel whose centre lies `distance` from a line of `radius`: whole
// within half a pixel inside the edge, none half a pixel outside it.
inline std::uint8_t coverage(float radius, float distance)
{
    const float c = std::clamp(radius + 0.5f - distance, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(c * 255.0f + 0.5f);
}

}  // namespace

StrokeRaster::StrokeRaster(const StrokeLook& look) : look_(look), outer_(look.shadowRadius + 0.5f) {}

void StrokeRaster::add(QPointF a, QPointF b)
{
    Segment s;
    s.ax = static_cast<float>(a.x());
    s.ay = static_cast<float>(a.y());
    s.dx = static_cast<float>(b.x() - a.x());
    s.dy = static_cast<float>(b.y() - a.y());
    const float length2 = s.dx * s.dx + s.dy * s.dy;
    s.invLength2 = length2 > 0 ? 1.0f / length2 : 0.0f;
    // A row meets the band around the line where the line's distance is within the radius: a
    // stretch of radius * length / |dy| either way of where the line crosses the row.
    s.flat = std::abs(s.dy) * 64 <= std::sqrt(length2);
    s.rowHalf = s.flat ? 0.0f : std::sqrt(length2) / std::abs(s.dy);
    s.slope = s.flat ? 0.0f : s.dx / s.dy;
    s.left = std::min(s.ax, s.ax + s.dx);
    s.right = std::max(s.ax, s.ax + s.dx);
    s.top = std::min(s.ay, s.ay + s.dy);
    s.bottom = std::max(s.ay, s.ay + s.dy);
    segments_.push_back(s);
}

template <typename Wanted, typename Visit>
std::size_t StrokeRaster::forEachNear(const Segment& s, const QRect& rect, float reach, Wanted&& wanted, Visit&& visit)
{
    const float reach2 = reach * reach;
    const int firstRow = std::max(rect.top(), static_cast<int>(std::floor(s.top - reach)));
    const int lastRow = std::min(rect.bottom(), static_cast<int>(std::ceil(s.bottom + reach)));
    const float boundLeft = s.left - reach;
    const float boundRight = s.right + reach;
    std::size_t looked = 0;
    for (int y = firstRow; y <= lastRow; ++y) {
        const float cy = static_cast<float>(y) + 0.5f;
        float from = boundLeft;
        float to = boundRight;
        if (!s.flat) {
            const float crossing = s.ax + (cy - s.ay) * s.slope;
            const float half = reach * s.rowHalf;
            from = std::max(from, crossing - half);
            to = std::min(to, crossing + half);
        }
        const int firstColumn = std::max(rect.left(), static_cast<int>(std::floor(from - 0.5f)));
        const int lastColumn = std::min(rect.right(), static_cast<int>(std::ceil(to - 0.5f)));
        looked += rowSteps;
        if (firstColumn > lastColumn)
            continue;
        looked += static_cast<std::size_t>(lastColumn - firstColumn + 1) * passSteps;
        const std::size_t row = static_cast<std::size_t>(y - rect.top()) * static_cast<std::size_t>(rect.width());
        const float ey = cy - s.ay;
        for (int x = firstColumn; x <= lastColumn; ++x) {
            const std::size_t at = row + static_cast<std::size_t>(x - rect.left());
            if (!wanted(at))
                continue;
            const float ex = static_cast<float>(x) + 0.5f - s.ax;
            const float t = std::clamp((ex * s.dx + ey * s.dy) * s.invLength2, 0.0f, 1.0f);
            const float px = ex - t * s.dx;
            const float py = ey - t * s.dy;
            const float distance2 = px * px + py * py;
            looked += distanceSteps;
            if (distance2 < reach2)
                visit(at, distance2);
        }
    }
    return looked;
}

bool StrokeRaster::near(const Segment& s, const QRect& rect) const
{
    return s.right >= static_cast<float>(rect.left()) - outer_ && s.left <= static_cast<float>(rect.right() + 1) + outer_ &&
           s.bottom >= static_cast<float>(rect.top()) - outer_ && s.top <= static_cast<float>(rect.bottom() + 1) + outer_;
}

std::pair<std::size_t, std::size_t> StrokeRaster::cover(const QRect& rect, std::uint8_t* open) const
{
    // Whole coverage needs the centre a little more than half a pixel inside the line's edge.
    const float reach = look_.lineRadius - 0.45f;
    std::size_t looked = 0;
    std::size_t closed = 0;
    if (reach <= 0)
        return {0, 0};
    for (const Segment& s : segments_) {
        if (!near(s, rect))
            continue;
        looked += forEachNear(s, rect, reach, [&](std::size_t at) { return open[at] != 0; },
                              [&](std::size_t at, float distance2) {
            if (coverage(look_.lineRadius, std::sqrt(distance2)) == 255) {
                open[at] = 0;
                ++closed;
            }
        });
    }
    return {looked, closed};
}

std::size_t StrokeRaster::render(QImage& image, const QRect& rect) const
{
    const QRect area = rect.intersected(image.rect());
    if (area.isEmpty())
        return 0;
    const auto pixels = static_cast<std::size_t>(area.width()) * static_cast<std::size_t>(area.height());
    // Scratch kept per thread: a stroke is rendered a few cells at a time, many times a paint.
    thread_local std::vector<std::uint8_t> shadow;
    thread_local std::vector<std::uint8_t> line;
    shadow.assign(pixels, 0);
    line.assign(pixels, 0);
    std::size_t work = pixels * writeSteps;
    std::uint8_t* shadowAt = shadow.data();
    std::uint8_t* lineAt = line.data();
    const float lineWhole = std::max(0.0f, look_.lineRadius - 0.5f);
    const float lineWhole2 = lineWhole * lineWhole;
    const float lineReach2 = (look_.lineRadius + 0.5f) * (look_.lineRadius + 0.5f);
    const float shadowWhole = std::max(0.0f, look_.shadowRadius - 0.5f);
    const float shadowWhole2 = shadowWhole * shadowWhole;
    for (const Segment& s : segments_) {
        if (!near(s, area))
            continue;
        // Where the line is whole the pixel is the line's colour, whatever else reaches it; where
        // a coverage is whole or none, no root is taken.
        work += forEachNear(s, area, outer_, [&](std::size_t at) { return lineAt[at] != 255; },
                            [&](std::size_t at, float distance2) {
            if (distance2 <= lineWhole2) {
                lineAt[at] = 255;
                return;
            }
            if (distance2 < lineReach2) {
                const float distance = std::sqrt(distance2);
                lineAt[at] = std::max(lineAt[at], coverage(look_.lineRadius, distance));
                shadowAt[at] = std::max(shadowAt[at], coverage(look_.shadowRadius, distance));
                return;
            }
            if (shadowAt[at] == 255)
                return;
            shadowAt[at] = distance2 <= shadowWhole2
                               ? std::uint8_t(255)
                               : std::max(shadowAt[at], coverage(look_.shadowRadius, std::sqrt(distance2)));
        });
    }

    const std::uint32_t red = qRed(look_.color);
    const std::uint32_t green = qGreen(look_.color);
    const std::uint32_t blue = qBlue(look_.color);
    const auto shadowAlpha = static_cast<std::uint32_t>(look_.shadowAlpha);
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = 0; y < area.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(bits + (area.top() + y) * stride) + area.left();
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(area.width());
        for (int x = 0; x < area.width(); ++x) {
            const std::uint32_t s = shadow[row + static_cast<std::size_t>(x)];
            const std::uint32_t l = line[row + static_cast<std::size_t>(x)];
            // The shadow, black at its opacity, with the line over it at its coverage.
            const std::uint32_t a = l + div255(div255(s * shadowAlpha) * (255 - l));
            out[x] = (a << 24) | (div255(red * l) << 16) | (div255(green * l) << 8) | div255(blue * l);
        }
    }
    return work;
}

}  // namespace qm
