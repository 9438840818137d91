// The test X server itself: outputs, monitors and known content, as later tests rely on them.

#include "fixtures/TestXServer.h"

#include <QColor>

#include <gtest/gtest.h>

using namespace qm;

// The empty subclass gives these tests their own name; the server they drive comes from
// test::XServerTest through xserver().
class TestXServerTest : public test::XServerTest {};

TEST_F(TestXServerTest, StartsWithOneOutputAndAddsOutputsAndMonitors)
{
    Result<QString> listed = xserver().xrandr({"--listmonitors"});
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed.value().startsWith("Monitors: 1\n")) << listed.value().toStdString();
    // The server starts with a single monitor 1920 pixels wide, and xrandr --listmonitors prints a
    // monitor's width followed by a slash.
    EXPECT_TRUE(listed.value().contains("1920/")) << listed.value().toStdString();

    ASSERT_TRUE(xserver().enableOutput(1, {1280, 800}, {1920, 0}).ok());
    // The framebuffer is sized to hold every area: 1920 + 1280 = 3200 reaches the right edge of
    // the second output, 1000 more covers the QMTEST monitor at x 3200, and a height of 1080
    // covers the tallest.
    ASSERT_TRUE(xserver().setFramebufferSize({1920 + 1280 + 1000, 1080}).ok());
    ASSERT_TRUE(xserver().addMonitor("QMTEST", {3200, 0, 1000, 700}).ok());
    listed = xserver().xrandr({"--listmonitors"});
    ASSERT_TRUE(listed.ok());
    // The count is now three: the first output, the 1280-wide output and the QMTEST monitor.
    EXPECT_TRUE(listed.value().startsWith("Monitors: 3\n")) << listed.value().toStdString();
    EXPECT_TRUE(listed.value().contains("1280/")) << listed.value().toStdString();
    EXPECT_TRUE(listed.value().contains("QMTEST")) << listed.value().toStdString();

    // reset() has to bring the server back to one monitor, so later tests don't see the outputs
    // added here.
    ASSERT_TRUE(xserver().reset().ok());
    listed = xserver().xrandr({"--listmonitors"});
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed.value().startsWith("Monitors: 1\n")) << listed.value().toStdString();
}

TEST_F(TestXServerTest, ShowsKnownContentThatStaysPainted)
{
    // Every pixel in the picture is distinct and stays in range: red rises by 4 per column up to
    // 63 × 4 = 252, and green by 8 per row up to 31 × 8 = 248.
    QImage picture(64, 32, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 4, y * 8, 128));
    const std::uint32_t image = xserver().showImage({100, 50}, picture);
    EXPECT_EQ(xserver().readRoot({100, 50, 64, 32}), picture);

    // Cover and uncover it: the server repaints it from its own copy.
    const std::uint32_t cover = xserver().showColor({90, 40, 200, 100}, 0x00ff00);
    // (120, 60) lies inside both the picture and the green cover, so it reads green while the
    // cover is up.
    EXPECT_EQ(QColor(xserver().readRoot({120, 60, 1, 1}).pixel(0, 0)), QColor(0, 255, 0));
    xserver().closeWindow(cover);
    EXPECT_EQ(xserver().readRoot({100, 50, 64, 32}), picture);
    // After the move, the picture must still read back the same at its new place.
    xserver().moveWindow(image, {300, 300});
    EXPECT_EQ(xserver().readRoot({300, 300, 64, 32}), picture);
}
