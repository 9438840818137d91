// Where a CRTC shows on the root, from replies as an X server gives them: its info reports the
// scanout size, or the panning area where one is set; the rectangle is always the mode's size
// under the CRTC's rotation and transform. The test X server's driver refuses transforms, so the
// replies are written here as a server with transforms sends them.

#include "Platform/Screen/DisplayMover/X11CrtcRect.h"
#include "support/GeometryPrinters.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qm;

namespace {

constexpr xcb_render_fixed_t kOne = 65536;

xcb_render_fixed_t fixed(double value) { return xcb_render_fixed_t(value * kOne); }

// A transform that scales by `sx` across and `sy` down, as `xrandr --scale SXxSY` sets it.
xcb_randr_get_crtc_transform_reply_t scaled(double sx, double sy)
{
    xcb_randr_get_crtc_transform_reply_t reply{};
    reply.has_transforms = 1;
    reply.current_transform = {fixed(sx), 0, 0, 0, fixed(sy), 0, 0, 0, kOne};
    reply.pending_transform = reply.current_transform;
    return reply;
}

xcb_randr_get_crtc_info_reply_t info(QRect reported, std::uint16_t rotation = XCB_RANDR_ROTATION_ROTATE_0)
{
    xcb_randr_get_crtc_info_reply_t reply{};
    reply.x = std::int16_t(reported.x());
    reply.y = std::int16_t(reported.y());
    reply.width = std::uint16_t(reported.width());
    reply.height = std::uint16_t(reported.height());
    reply.mode = 0x5e;
    reply.rotation = rotation;
    reply.num_outputs = 1;
    return reply;
}

TEST(CrtcRectTest, IsTheModeUnderRotationAndTransformWhateverTheInfoReports)
{
    struct Case {
        const char* name;
        xcb_randr_get_crtc_info_reply_t info;
        QSize mode;
        std::optional<xcb_randr_get_crtc_transform_reply_t> transform;  // none: no reply
        QRect expected;
    };
    const Case cases[] = {
        {"plain", info({0, 0, 1920, 1080}), {1920, 1080}, scaled(1, 1), {0, 0, 1920, 1080}},
        {"no transform reply", info({1920, 0, 1280, 800}), {1280, 800}, std::nullopt, {1920, 0, 1280, 800}},
        {"scaled by 1.5 (a high-density screen shown at 2880x1620)", info({1920, 0, 2880, 1620}), {1920, 1080},
         scaled(1.5, 1.5), {1920, 0, 2880, 1620}},
        {"scaled by two thirds, the fixed point a hair short of 1280", info({0, 0, 1280, 720}), {1920, 1080},
         scaled(2.0 / 3.0, 2.0 / 3.0), {0, 0, 1280, 720}},
        {"rotated a quarter turn", info({0, 1080, 1080, 1920}, XCB_RANDR_ROTATION_ROTATE_90), {1920, 1080},
         scaled(1, 1), {0, 1080, 1080, 1920}},
        {"rotated, then scaled across", info({0, 0, 2160, 1920}, XCB_RANDR_ROTATION_ROTATE_270), {1920, 1080},
         scaled(2, 1), {0, 0, 2160, 1920}},
        // The info gives the panning area: a resize stretched it, or the mode shrank under it.
        {"panned over more than its mode", info({1920, 0, 1920, 1080}), {1280, 720}, scaled(1, 1),
         {1920, 0, 1280, 720}},
        {"panned and scaled", info({3200, 0, 3840, 2160}), {1280, 720}, scaled(1.25, 1.25), {3200, 0, 1600, 900}},
    };
    for (const Case& c : cases) {
        const QRect rect = x11::crtcRect(c.info, c.mode, c.transform ? &*c.transform : nullptr);
        EXPECT_EQ(rect, c.expected) << c.name;
    }
}

}  // namespace
