// What the X server makes of a panning area when another program resizes the screen, as measured
// on the test X server with xrandr: the far edges move with the screen's, an area narrower than
// its mode grows back to it, one shrunk to nothing along an axis stops panning along it (and
// still holds the CRTC along the other), and a resize of nothing changes nothing. An area moved
// with its CRTC moves only along the axes it has a size on.

#include "Platform/Screen/DisplayMover/X11PanningArea.h"
#include "support/GeometryPrinters.h"

#include <gtest/gtest.h>

using namespace qm::x11;

namespace {

TEST(X11PanningArea, AResizeStretchesTheFarEdgesThenFitsTheAreaToItsModeAndTheScreen)
{
    struct Case {
        const char* name;
        PanningArea area;
        QSize mode, from, to;
        PanningArea expected;
    };
    const QRect none;
    const Case cases[] = {
        {"a user's area without tracking, the screen grown for a desktop",
         {QRect(3200, 0, 1920, 1080), none, {}}, {1280, 720}, {5120, 1080}, {5760, 1080},
         {QRect(3200, 0, 2560, 1080), none, {}}},
        {"a user's area without tracking, the screen shrunk by a desktop's width",
         {QRect(3280, 0, 1920, 1080), none, {}}, {1280, 720}, {5840, 1080}, {5200, 1080},
         {QRect(3280, 0, 1280, 1080), none, {}}},
        {"shrunk by more than the area is wider than its mode: cut at the mode",
         {QRect(3280, 0, 1920, 1080), none, {}}, {1280, 720}, {5840, 1080}, {4800, 1080},
         {QRect(3280, 0, 1280, 1080), none, {}}},
        {"ours tracking the whole screen, the screen grown", {QRect(1920, 0, 1280, 720), QRect(0, 0, 3200, 1080), {}},
         {1280, 720}, {3200, 1080}, {3840, 1080}, {QRect(1920, 0, 1920, 720), QRect(0, 0, 3840, 1080), {}}},
        // Measured: `Panning: 0x1440+0+0`, `Tracking: 0x1800+0+0`, which still holds the CRTC.
        {"ours shrunk across by its own width and grown down: panning across ends, down stays",
         {QRect(1920, 0, 1280, 720), QRect(0, 0, 4480, 1080), {}}, {1280, 720}, {4480, 1080}, {3200, 1800},
         {QRect(0, 0, 0, 1440), QRect(0, 0, 0, 1800), {}}},
        {"borders kept", {QRect(0, 0, 2560, 1080), QRect(0, 0, 2560, 1080), QMargins(10, 0, 10, 0)}, {1920, 1080},
         {2560, 1080}, {3200, 1080}, {QRect(0, 0, 3200, 1080), QRect(0, 0, 3200, 1080), QMargins(10, 0, 10, 0)}},
        {"the same size: as it was", {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), {}}, {1920, 1080},
         {3840, 1080}, {3840, 1080}, {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PanningArea got = stretchedPanning(c.area, c.mode, c.from, c.to);
        EXPECT_EQ(got.total, c.expected.total);
        EXPECT_EQ(got.tracking, c.expected.tracking);
        EXPECT_EQ(got.border, c.expected.border);
    }
}

TEST(X11PanningArea, NoAreaStaysNone)
{
    EXPECT_TRUE(stretchedPanning(PanningArea{}, {1920, 1080}, {3840, 1080}, {1920, 1080}).isEmpty());
}

// A CRTC shifted for a desktop takes its area along; an axis without panning keeps its zero
// edges (the server refuses an area without size at another place), and a tracking area
// without size tracks the whole screen wherever the CRTC is.
TEST(X11PanningArea, AnAreaMovesAlongTheAxesItHasASizeOn)
{
    struct Case {
        const char* name;
        PanningArea area;
        PanningArea expected;
    };
    const QPoint shift(640, 360);
    const QMargins border(0, 5, 0, 5);
    const Case cases[] = {
        {"panning along both, no tracking", {QRect(1280, 0, 2000, 900), QRect(), border},
         {QRect(1920, 360, 2000, 900), QRect(), border}},
        {"with a tracking area", {QRect(1280, 0, 2000, 900), QRect(0, 0, 5200, 1080), border},
         {QRect(1920, 360, 2000, 900), QRect(640, 360, 5200, 1080), border}},
        {"panning down only", {QRect(0, 0, 0, 1440), QRect(0, 0, 0, 1800), {}},
         {QRect(0, 360, 0, 1440), QRect(0, 360, 0, 1800), {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PanningArea got = movedBy(c.area, shift);
        EXPECT_EQ(got.total, c.expected.total);
        EXPECT_EQ(got.tracking, c.expected.tracking);
        EXPECT_EQ(got.border, c.expected.border);
        EXPECT_TRUE(movedBy(got, -shift) == c.area) << "not put back exactly";
    }
}

}  // namespace
