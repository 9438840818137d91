#pragma once
// The pointer as the X server draws it, read through XFixes (GetImage never includes it), and
// painted into grabbed pixels where a picture must show it.

#include "Platform/Async/Result.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

namespace qm::x11 {

class Connection;

struct CursorImage {
    QPoint topLeft;                // root pixels: the pointer's position less its hot spot
    QSize size;
    std::vector<std::uint32_t> argb;  // premultiplied A,R,G,B words, row by row
    std::uint32_t serial = 0;      // changes when the cursor's image changes

    QRect rect() const { return {topLeft, size}; }
    // Same place and same image.
    bool sameAs(const CursorImage& other) const { return topLeft == other.topLeft && serial == other.serial && size == other.size; }
};

// The current cursor, one round trip. The connection must have XFixes (`needDamage`).
Result<CursorImage> readCursor(Connection& connection);

// Composites `cursor` over B,G,R,X `pixels` that show the root rectangle `area`; the X byte
// is left as it was.
void paintCursor(std::uint8_t* pixels, int stride, QRect area, const CursorImage& cursor);

}  // namespace qm::x11
