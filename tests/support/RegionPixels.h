#pragma once
// How many pixels a region covers (its rectangles never overlap).

#include <QRect>
#include <QRegion>

#include <cstdint>

namespace qm::test {

inline std::int64_t pixelsIn(const QRegion& region)
{
    std::int64_t pixels = 0;
    for (const QRect& rect : region)
        pixels += std::int64_t(rect.width()) * rect.height();
    return pixels;
}

}  // namespace qm::test
