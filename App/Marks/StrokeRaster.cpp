#include "App/Marks/StrokeRaster.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm {

namespace {

// What drawing costs, in steps of about a nanosecond here: a segment looked at, a row begun near
// it, four pixels of the row measured (or passed over, all covered whole already), a pixel
// written (and laid over the picture after). Finding what a line covers whole notes each pixel
// it measures one by one: a row and four pixels of it cost more there.
constexpr std::size_t rowSteps = 22;
constexpr std::size_t fourSteps = 2;
constexpr std::size_t skipSteps = 1;
constexpr std::size_t writeSteps = 4;
constexpr std::size_t nearSteps = 4;
constexpr std::size_t coverRowSteps = 55;
constexpr std::size_t coverFourSteps = 8;

// x / 255 rounded, for x up to 255 * 255.
inline std::uint32_t div255(std::uint32_t x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// A coverage worked out as a fraction (0 to 1) as 0 to 255.
inline std::uint32_t toByte(float coverage)
{
    return static_cast<std::uint32_t>(coverage * 255.0f + 0.5f);
}

// How far four neighbouring pixel centres of a row lie from a segment, the first `ex` right of
// its start and all `ey` below it; and from there the line's and the shadow's coverage of each,
// whole within half a pixel inside an edge and none half a pixel outside it (`lineEdge` and
// `shadowEdge`, each radius and half a pixel). Lanes from `valid` on get none. Four at a time,
// as the same steps one by one would: a pixel's value does not depend on its neighbours.
struct Reach {
    float dx, dy, invLength2, lineEdge, shadowEdge;
};
#if defined(__SSE2__)
inline bool coverFour(const Reach& r, float ex, float ey, int valid, float* line, float* shadow)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    // Where the line is whole already the pixel is the line's colour, whatever else reaches it.
    const __m128 lineBefore = _mm_loadu_ps(line);
    if (_mm_movemask_ps(_mm_cmplt_ps(lineBefore, one)) == 0)
        return false;
    const __m128 dx = _mm_set1_ps(r.dx);
    const __m128 dy = _mm_set1_ps(r.dy);
    const __m128 x = _mm_add_ps(_mm_set1_ps(ex), _mm_setr_ps(0, 1, 2, 3));
    const __m128 y = _mm_set1_ps(ey);
    __m128 t = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(x, dx), _mm_mul_ps(y, dy)), _mm_set1_ps(r.invLength2));
    t = _mm_min_ps(_mm_max_ps(t, zero), one);
    const __m128 px = _mm_sub_ps(x, _mm_mul_ps(t, dx));
    const __m128 py = _mm_sub_ps(y, _mm_mul_ps(t, dy));
    const __m128 distance = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(px, px), _mm_mul_ps(py, py)));
    __m128 lineCover = _mm_min_ps(_mm_max_ps(_mm_sub_ps(_mm_set1_ps(r.lineEdge), distance), zero), one);
    __m128 shadowCover = _mm_min_ps(_mm_max_ps(_mm_sub_ps(_mm_set1_ps(r.shadowEdge), distance), zero), one);
    if (valid < 4) {
        const __m128 inside = _mm_cmplt_ps(_mm_setr_ps(0, 1, 2, 3), _mm_set1_ps(static_cast<float>(valid)));
        lineCover = _mm_and_ps(lineCover, inside);
        shadowCover = _mm_and_ps(shadowCover, inside);
    }
    _mm_storeu_ps(line, _mm_max_ps(lineBefore, lineCover));
    _mm_storeu_ps(shadow, _mm_max_ps(_mm_loadu_ps(shadow), shadowCover));
    return true;
}
#else
inline bool coverFour(const Reach& r, float ex, float ey, int valid, float* line, float* shadow)
{
    bool measured = false;
    for (int lane = 0; lane < valid; ++lane) {
        if (line[lane] >= 1.0f)
            continue;  // the line is whole here already: the pixel is the line's colour
        const float x = ex + static_cast<float>(lane);
        const float t = std::min(std::max((x * r.dx + ey * r.dy) * r.invLength2, 0.0f), 1.0f);
        const float px = x - t * r.dx;
        const float py = ey - t * r.dy;
        const float distance = std::sqrt(px * px + py * py);
        line[lane] = std::max(line[lane], std::min(std::max(r.lineEdge - distance, 0.0f), 1.0f));
        shadow[lane] = std::max(shadow[lane], std::min(std::max(r.shadowEdge - distance, 0.0f), 1.0f));
        measured = true;
    }
    return measured;
}
#endif

#if defined(__SSE2__)
// x / 255 rounded, for each 16-bit lane up to 255 * 255, as `div255` does it.
inline __m128i div255Eight(__m128i x)
{
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// Eight coverages as 16-bit lanes 0 to 255, as `toByte` makes them.
inline __m128i toBytesEight(const float* coverage)
{
    const __m128 scale = _mm_set1_ps(255.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i low = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(coverage), scale), half));
    const __m128i high = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(coverage + 4), scale), half));
    return _mm_packs_epi32(low, high);
}

// Eight pixels of a row written as the one-by-one loop in `render` writes them: the shadow,
// black at its opacity, with the line over it at its coverage; clear where `hidden` says so.
inline void writeEight(const float* line, const float* shadow, const std::uint8_t* hidden, QRgb color,
                       int shadowAlpha, QRgb* out)
{
    const __m128i l = toBytesEight(line);
    const __m128i s = toBytesEight(shadow);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i shade = div255Eight(_mm_mullo_epi16(s, _mm_set1_epi16(static_cast<short>(shadowAlpha))));
    __m128i a = _mm_add_epi16(l, div255Eight(_mm_mullo_epi16(shade, _mm_sub_epi16(full, l))));
    __m128i r = div255Eight(_mm_mullo_epi16(l, _mm_set1_epi16(static_cast<short>(qRed(color)))));
    __m128i g = div255Eight(_mm_mullo_epi16(l, _mm_set1_epi16(static_cast<short>(qGreen(color)))));
    __m128i b = div255Eight(_mm_mullo_epi16(l, _mm_set1_epi16(static_cast<short>(qBlue(color)))));
    if (hidden) {
        const __m128i flags = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(hidden));
        const __m128i shown = _mm_cmpeq_epi16(_mm_unpacklo_epi8(flags, _mm_setzero_si128()), _mm_setzero_si128());
        a = _mm_and_si128(a, shown);
        r = _mm_and_si128(r, shown);
        g = _mm_and_si128(g, shown);
        b = _mm_and_si128(b, shown);
    }
    // Bytes in memory blue, green, red, alpha: a pixel's 32 bits on a little-endian machine.
    const __m128i blueGreen = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
    const __m128i redAlpha = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), _mm_packus_epi16(a, a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(blueGreen, redAlpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(blueGreen, redAlpha));
}
#endif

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

template <typename Visit>
std::size_t StrokeRaster::forEachSpan(const Segment& s, const QRect& rect, float reach, Visit&& visit)
{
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
        ++looked;
        if (firstColumn > lastColumn)
            continue;
        visit(y - rect.top(), firstColumn - rect.left(), lastColumn - rect.left(), cy - s.ay);
    }
    return looked;
}

bool StrokeRaster::near(const Segment& s, const QRect& rect) const
{
    return s.right >= static_cast<float>(rect.left()) - outer_ && s.left <= static_cast<float>(rect.right() + 1) + outer_ &&
           s.bottom >= static_cast<float>(rect.top()) - outer_ && s.top <= static_cast<float>(rect.bottom() + 1) + outer_;
}

std::pair<std::size_t, std::size_t> StrokeRaster::cover(const QRect& rect, std::uint16_t* coveredBy,
                                                         std::uint16_t mark) const
{
    // Whole coverage needs the centre a little more than half a pixel inside the line's edge.
    const float reach = look_.lineRadius - 0.45f;
    std::size_t looked = 0;
    std::size_t closed = 0;
    if (reach <= 0)
        return {0, 0};
    const auto width = static_cast<std::size_t>(rect.width());
    alignas(16) float line[4];
    alignas(16) float shadow[4] = {};
    looked += segments_.size() * nearSteps;
    for (const Segment& s : segments_) {
        if (!near(s, rect))
            continue;
        const Reach r{s.dx, s.dy, s.invLength2, look_.lineRadius + 0.5f, 0.0f};
        const std::size_t rows = forEachSpan(s, rect, reach, [&](int row, int first, int last, float ey) {
            std::uint16_t* coveredRow = coveredBy + static_cast<std::size_t>(row) * width;
            const float left = static_cast<float>(rect.left()) + 0.5f - s.ax;
            for (int x = first; x <= last; x += 4) {
                const int valid = std::min(4, last + 1 - x);
                if (std::all_of(coveredRow + x, coveredRow + x + valid, [](std::uint16_t by) { return by != 0; })) {
                    looked += skipSteps;
                    continue;  // covered by a stroke above already
                }
                looked += coverFourSteps;
                std::fill_n(line, 4, 0.0f);
                coverFour(r, left + static_cast<float>(x), ey, valid, line, shadow);
                for (int lane = 0; lane < valid; ++lane) {
                    std::uint16_t& pixel = coveredRow[x + lane];
                    if (pixel == 0 && toByte(line[lane]) == 255) {
                        pixel = mark;
                        ++closed;
                    }
                }
            }
        });
        looked += rows * coverRowSteps;
    }
    return {looked, closed};
}

std::size_t StrokeRaster::render(QImage& image, const QRect& rect, const std::uint8_t* hidden) const
{
    const QRect area = rect.intersected(image.rect());
    if (area.isEmpty())
        return 0;
    Q_ASSERT(!hidden || area == rect);
    const auto width = static_cast<std::size_t>(area.width());
    const std::size_t pixels = width * static_cast<std::size_t>(area.height());
    // Scratch kept per thread: a stroke is rendered a few cells at a time, many times a paint.
    // Four more at the end, as the last pixels of a row are measured four at a time.
    thread_local std::vector<float> shadow;
    thread_local std::vector<float> line;
    shadow.assign(pixels + 4, 0.0f);
    line.assign(pixels + 4, 0.0f);
    std::size_t work = pixels * writeSteps + segments_.size() * nearSteps;
    for (const Segment& s : segments_) {
        if (!near(s, area))
            continue;
        const Reach r{s.dx, s.dy, s.invLength2, look_.lineRadius + 0.5f, look_.shadowRadius + 0.5f};
        const float left = static_cast<float>(area.left()) + 0.5f - s.ax;
        const std::size_t rows = forEachSpan(s, area, outer_, [&](int row, int first, int last, float ey) {
            const std::size_t at = static_cast<std::size_t>(row) * width;
            for (int x = first; x <= last; x += 4) {
                const int valid = std::min(4, last + 1 - x);
                // Four pixels all hidden are not measured.
                const bool measured =
                    !(hidden && std::all_of(hidden + at + x, hidden + at + x + valid, [](std::uint8_t h) { return h != 0; })) &&
                    coverFour(r, left + static_cast<float>(x), ey, valid, &line[at + x], &shadow[at + x]);
                work += measured ? fourSteps : skipSteps;
            }
        });
        work += rows * rowSteps;
    }

    const std::uint32_t red = qRed(look_.color);
    const std::uint32_t green = qGreen(look_.color);
    const std::uint32_t blue = qBlue(look_.color);
    const auto shadowAlpha = static_cast<std::uint32_t>(look_.shadowAlpha);
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = 0; y < area.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(bits + (area.top() + y) * stride) + area.left();
        const std::size_t row = static_cast<std::size_t>(y) * width;
        int x = 0;
#if defined(__SSE2__)
        for (; x + 8 <= area.width(); x += 8) {
            const std::size_t at = row + static_cast<std::size_t>(x);
            writeEight(&line[at], &shadow[at], hidden ? hidden + at : nullptr, look_.color, look_.shadowAlpha, out + x);
        }
#endif
        for (; x < area.width(); ++x) {
            const std::size_t at = row + static_cast<std::size_t>(x);
            if (hidden && hidden[at] != 0) {
                out[x] = 0;
                continue;
            }
            const std::uint32_t s = toByte(shadow[at]);
            const std::uint32_t l = toByte(line[at]);
            // The shadow, black at its opacity, with the line over it at its coverage.
            const std::uint32_t a = l + div255(div255(s * shadowAlpha) * (255 - l));
            out[x] = (a << 24) | (div255(red * l) << 16) | (div255(green * l) << 8) | div255(blue * l);
        }
    }
    return work;
}

}  // namespace qm
