#include "App/Marks/MarkDrawing.h"

#include <QPainter>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qm {

namespace {

// `x`'s four channels times `a` / 255, rounded as the painter rounds them.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a)
{
    std::uint32_t t = (x & 0xff00ffu) * a;
    t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return x | t;
}

// Straight into the pixels, where the painter draws on a premultiplied image in a mode laid over
// here (the same steps as the painter's, so the same pixels): each call of the painter costs
// about a microsecond however few its pixels, and a batch lays hundreds of small rectangles.
template <typename Rects>
bool layOverPixels(QPainter& painter, const Rects& rects, const QImage& image)
{
    QPaintDevice* device = painter.device();
    const QPainter::CompositionMode mode = painter.compositionMode();
    if (!device || device->devType() != QInternal::Image ||
        (mode != QPainter::CompositionMode_Source && mode != QPainter::CompositionMode_SourceOver))
        return false;
    auto& target = *static_cast<QImage*>(device);
    constexpr auto premultiplied = QImage::Format_ARGB32_Premultiplied;
    if (target.format() != premultiplied || (!image.isNull() && image.format() != premultiplied))
        return false;
    const QRect within = image.isNull() ? target.rect() : target.rect().intersected(image.rect());
    for (const QRect& area : rects) {
        const QRect rect = area.intersected(within);
        if (rect.isEmpty())
            continue;
        const auto width = static_cast<std::size_t>(rect.width());
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            auto* to = reinterpret_cast<std::uint32_t*>(target.scanLine(y)) + rect.left();
            if (image.isNull()) {
                if (mode == QPainter::CompositionMode_Source)
                    std::memset(to, 0, width * 4);
                continue;
            }
            const auto* from = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)) + rect.left();
            if (mode == QPainter::CompositionMode_Source) {
                std::memcpy(to, from, width * 4);
                continue;
            }
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint32_t source = from[x];
                if (source >= 0xff000000u)
                    to[x] = source;
                else if (source != 0)
                    to[x] = source + byteMul(to[x], 255 - (source >> 24));
            }
        }
    }
    return true;
}

// By the painter, a rectangle at a time with its clip set aside.
template <typename Rects>
void layOverByPainter(QPainter& painter, const Rects& rects, const QImage& image)
{
    painter.save();
    painter.resetTransform();
    painter.setClipping(false);
    for (const QRect& rect : rects) {
        if (image.isNull())
            painter.fillRect(rect, Qt::transparent);
        else
            painter.drawImage(rect.topLeft(), image, rect);
    }
    painter.restore();
}

template <typename Rects>
void layOverRects(QPainter& painter, const Rects& rects, const QImage& image)
{
    if (!layOverPixels(painter, rects, image))
        layOverByPainter(painter, rects, image);
}

}  // namespace

void layOver(QPainter& painter, const QRegion& clip, const QImage& image)
{
    layOverRects(painter, clip, image);
}

void layOver(QPainter& painter, const std::vector<QRect>& areas, const QImage& image)
{
    layOverRects(painter, areas, image);
}

}  // namespace qm
