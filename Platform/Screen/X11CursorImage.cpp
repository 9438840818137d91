/*
 * Reads the pointer's image through XFixes and blends it into B,G,R,X frames. `readCursor` turns
 * the reply into a top-left corner, a size, a serial and premultiplied words. `paintCursor`
 * composites only the part that overlaps the pixels' area.
 */
#include "Platform/Screen/X11CursorImage.h"

#include "Platform/Screen/X11Connection.h"

#include <xcb/xfixes.h>

#include <algorithm>

namespace qm::x11 {

Result<CursorImage> readCursor(Connection& connection)
{
    xcb_connection_t* c = connection.get();
    Freed<xcb_xfixes_get_cursor_image_reply_t> reply{
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr)};
    if (!reply)
        return x11Error(0, QStringLiteral("Could not read the pointer's image."));
    CursorImage cursor;
    // The reply gives the pointer's position; subtracting the hot spot gives the image's corner:
    // pointer (100,50) with hot spot (4,2) gives (96,48).
    cursor.topLeft = QPoint(reply->x - reply->xhot, reply->y - reply->yhot);
    cursor.size = QSize(reply->width, reply->height);
    cursor.serial = reply->cursor_serial;
    const int words = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
    const std::uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    // Checked before copying width × height words out of the reply.
    if (words < reply->width * reply->height)
        return x11Error(0, QStringLiteral("The pointer's image is incomplete."));
    cursor.argb.assign(image, image + std::ptrdiff_t(reply->width) * reply->height);
    return cursor;
}

void paintCursor(std::uint8_t* pixels, int stride, QRect area, const CursorImage& cursor)
{
    // Only the overlap is painted: cursor rows index from `topLeft` and pixel rows from `area`'s
    // corner.
    const QRect hit = cursor.rect().intersected(area);
    if (hit.isEmpty())
        return;
    for (int y = hit.top(); y <= hit.bottom(); ++y) {
        const std::uint32_t* source = cursor.argb.data() + std::ptrdiff_t(y - cursor.topLeft.y()) * cursor.size.width();
        std::uint8_t* row = pixels + std::ptrdiff_t(y - area.y()) * stride;
        for (int x = hit.left(); x <= hit.right(); ++x) {
            const std::uint32_t word = source[x - cursor.topLeft.x()];
            const unsigned alpha = word >> 24;
            if (alpha == 0)
                continue;
            std::uint8_t* target = row + std::ptrdiff_t(x - area.x()) * 4;
            const unsigned keep = 255 - alpha;
            // Premultiplied: the colour already carries its alpha.
            for (int channel = 0; channel < 3; ++channel) {
                // Channels 0, 1 and 2 are the low three bytes (blue, green, red), matching B,G,R
                // in memory; byte 3 is never written.
                const unsigned colour = (word >> (8 * channel)) & 0xFF;
                // Premultiplied "over" with rounding: alpha 128, colour 128 and target 200 give
                // keep 127, (200×127+127)/255 = 100, and 228 in all, clamped at 255.
                target[channel] = std::uint8_t(std::min(255u, colour + (target[channel] * keep + 127) / 255));
            }
        }
    }
}

}  // namespace qm::x11
