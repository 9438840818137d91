/*
 * Works out the root-window rectangle a CRTC scans out. The position is the CRTC's own x and y.
 * The size starts as the mode size, transposed for a quarter turn, and each of its four corners is
 * pushed through the CRTC's projective transform. The bounds of the mapped corners, rounded
 * outward to whole pixels, give the final size. With no transform, or a corner whose homogeneous w
 * is zero, the rotated mode size is used unchanged.
 */
#include "Platform/Screen/DisplayMover/X11CrtcRect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace qm::x11 {

namespace {

// RandR transforms are 16.16 fixed point: 65536 is 1.0, so 98304 gives 1.5.
double fromFixed(xcb_render_fixed_t value) { return double(value) / 65536.0; }

}  // namespace

QRect crtcRect(const xcb_randr_get_crtc_info_reply_t& info, QSize modeSize,
               const xcb_randr_get_crtc_transform_reply_t* transform)
{
    // Either quarter turn swaps width and height: 1920x1080 at 90 degrees becomes 1080x1920, while
    // 0 or 180 degrees keeps it.
    const bool quarterTurn = info.rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270);
    const QSize rotated = quarterTurn ? modeSize.transposed() : modeSize;
    const QPoint position(info.x, info.y);
    if (!transform)
        return QRect(position, rotated);
    const xcb_render_transform_t& t = transform->current_transform;
    const double m[3][3] = {{fromFixed(t.matrix11), fromFixed(t.matrix12), fromFixed(t.matrix13)},
                            {fromFixed(t.matrix21), fromFixed(t.matrix22), fromFixed(t.matrix23)},
                            {fromFixed(t.matrix31), fromFixed(t.matrix32), fromFixed(t.matrix33)}};
    // The corners of the rotated mode through the transform; their bounds are what it scans out.
    const std::array<QPointF, 4> corners = {QPointF(0, 0), QPointF(rotated.width(), 0),
                                            QPointF(0, rotated.height()), QPointF(rotated.width(), rotated.height())};
    double left = std::numeric_limits<double>::max(), top = left;
    double right = std::numeric_limits<double>::lowest(), bottom = right;
    for (QPointF p : corners) {
        // The third row gives the homogeneous coordinate; x and y below are divided by it to get
        // the projected corner.
        const double w = m[2][0] * p.x() + m[2][1] * p.y() + m[2][2];
        if (w == 0)
            return QRect(position, rotated);  // not a usable transform; the server refuses such
        const double x = (m[0][0] * p.x() + m[0][1] * p.y() + m[0][2]) / w;
        const double y = (m[1][0] * p.x() + m[1][1] * p.y() + m[1][2]) / w;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // Fixed-point rounding leaves a scale of 1.5 a hair off 2880: snap within a thousandth.
    const auto whole = [](double v, auto round) {
        const double nearest = std::round(v);
        return int(std::abs(v - nearest) < 1e-3 ? nearest : round(v));
    };
    // Right and bottom round up and left and top round down, so every partly scanned pixel is
    // covered. A value within 1e-3 of a whole number snaps to it instead: right 2880.0004 with
    // left 0 gives width 2880, but 2880.4 gives 2881.
    const int width = whole(right, [](double v) { return std::ceil(v); }) - whole(left, [](double v) { return std::floor(v); });
    const int height = whole(bottom, [](double v) { return std::ceil(v); }) - whole(top, [](double v) { return std::floor(v); });
    return QRect(position, QSize(width, height));
}

}  // namespace qm::x11
