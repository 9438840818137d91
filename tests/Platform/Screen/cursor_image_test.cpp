// Painting the pointer's image into grabbed pixels: premultiplied blending, and only the part
// that lies on the grabbed area.

#include "Platform/Screen/X11CursorImage.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qm;

namespace {

// A 2x2 cursor: opaque white, transparent, half-transparent black, half-transparent white
// (premultiplied: 0x80 white is 0x80808080).
x11::CursorImage cursorAt(QPoint topLeft)
{
    x11::CursorImage cursor;
    cursor.topLeft = topLeft;
    cursor.size = QSize(2, 2);
    cursor.argb = {0xFFFFFFFFu, 0x00000000u, 0x80000000u, 0x80808080u};
    return cursor;
}

// A grab of `area` filled with B,G,R,X = 40, 80, 160, 0.
QImage grab(QRect area)
{
    QImage pixels(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y)
        std::fill_n(reinterpret_cast<std::uint32_t*>(pixels.scanLine(y)), area.width(), 0x00A05028u);
    return pixels;
}

}  // namespace

TEST(CursorImage, BlendsPremultipliedPixelsOverTheGrab)
{
    const QRect area(100, 50, 4, 4);
    QImage pixels = grab(area);
    x11::paintCursor(pixels.bits(), int(pixels.bytesPerLine()), area, cursorAt({101, 51}));
    const auto at = [&](int x, int y) { return reinterpret_cast<const std::uint32_t*>(pixels.constScanLine(y))[x]; };
    EXPECT_EQ(at(1, 1) & 0xFFFFFFu, 0xFFFFFFu);  // opaque white
    EXPECT_EQ(at(2, 1) & 0xFFFFFFu, 0xA05028u);  // transparent: the grab
    EXPECT_EQ(at(1, 2) & 0xFFFFFFu, 0x502814u);  // half black: half the grab
    EXPECT_EQ(at(2, 2) & 0xFFFFFFu, 0xD0A894u);  // half white over the grab
    EXPECT_EQ(at(0, 0) & 0xFFFFFFu, 0xA05028u);  // outside the cursor
    EXPECT_EQ(qAlpha(at(1, 1)), 0);                                // the X byte is left alone
}

TEST(CursorImage, OnlyThePartOnTheAreaIsPainted)
{
    const QRect area(100, 50, 4, 4);
    struct Case {
        QPoint topLeft;
        QPoint whitePixel;  // where the opaque white lands, or (-1, -1) when off the area
    };
    const Case cases[] = {
        {{99, 49}, {-1, -1}},  // only the bottom-right pixel reaches the area, at (0, 0)
        {{103, 53}, {3, 3}},   // only the top-left pixel does
        {{200, 53}, {-1, -1}}, // nowhere near
    };
    for (const Case& c : cases) {
        QImage pixels = grab(area);
        x11::paintCursor(pixels.bits(), int(pixels.bytesPerLine()), area, cursorAt(c.topLeft));
        int white = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                if ((pixels.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu) {
                    ++white;
                    EXPECT_EQ(QPoint(x, y), c.whitePixel);
                }
        EXPECT_EQ(white, c.whitePixel.x() < 0 ? 0 : 1) << c.topLeft.x() << "," << c.topLeft.y();
    }
    QImage pixels = grab(area);
    x11::paintCursor(pixels.bits(), int(pixels.bytesPerLine()), area, cursorAt({99, 49}));
    EXPECT_EQ(pixels.pixel(0, 0) & 0xFFFFFFu, 0xD0A894u);  // the half white corner
}
