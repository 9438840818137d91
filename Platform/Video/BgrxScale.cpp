#include "Platform/Video/BgrxScale.h"

#include <libyuv/scale_argb.h>

namespace qm::video {

QImage scaledBgrx(const std::uint8_t* pixels, int stride, QSize size, QSize target)
{
    if (!pixels || size.isEmpty() || target.isEmpty())
        return {};
    QImage image(target, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // libyuv's ARGB is B, G, R, A in memory: X's byte order and QImage's RGB32 alike.
    if (libyuv::ARGBScale(pixels, stride, size.width(), size.height(), image.bits(), int(image.bytesPerLine()),
                          target.width(), target.height(), libyuv::kFilterBox) != 0)
        return {};
    // The X byte is whatever the server left there (blackened windows have 0); RGB32 wants 0xFF.
    for (int y = 0; y < target.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < target.width(); ++x)
            row[x] |= 0xFF000000u;
    }
    return image;
}

}  // namespace qm::video
