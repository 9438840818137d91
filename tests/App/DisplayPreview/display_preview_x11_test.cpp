// The preview on the test X server: what is on the display shows, scaled, with the pointer
// drawn in (X's GetImage leaves it out) and the program's own windows black.

#include "App/DisplayPreview/DisplayPreview.h"
#include "Platform/Screen/OwnWindows.h"
#include "Platform/Screen/X11FrameSource.h"
#include "fixtures/TestXServer.h"
#include "fixtures/XAtom.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qm;

namespace {

using test::eventually;

bool near(QColor a, QColor b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether the preview shows something other than the panel's red around `at` (preview pixels).
bool pointerAround(const QImage& picture, QPoint at)
{
    for (int y = at.y() - 3; y <= at.y() + 3; ++y)
        for (int x = at.x() - 3; x <= at.x() + 3; ++x)
            if (!near(picture.pixelColor(x, y), Qt::red, 60))
                return true;
    return false;
}

class DisplayPreviewX11Test : public test::XServerTest {};

}  // namespace

TEST_F(DisplayPreviewX11Test, ShowsThePanelAndThePointerWithOurOwnWindowBlack)
{
    OwnWindows own;
    X11FrameSource source(xserver().display(), &own);
    const std::uint32_t display = test::internAtom(xserver().display(), "DUMMY0");
    // DUMMY0 is 1920x1080: the preview is 960x540, half of every root coordinate.
    xserver().showColor(QRect(200, 200, 800, 400), 0xff0000);
    // One of our windows over the panel's top right.
    own.setWindows({xserver().showColor(QRect(600, 200, 400, 200), 0x00ff00)});
    xserver().movePointer(QPoint(400, 400));

    DisplayPreview preview(source);
    preview.start(display);
    ASSERT_TRUE(eventually([&] {
        const QImage shown = preview.picture();
        return shown.size() == QSize(960, 540) && near(shown.pixelColor(150, 150), Qt::red) &&
               pointerAround(shown, {200, 200});
    })) << "the panel and the pointer never showed";
    const QImage shown = preview.picture();
    EXPECT_EQ(shown.pixelColor(400, 150), QColor(Qt::black));  // our window
    EXPECT_TRUE(near(shown.pixelColor(250, 275), Qt::red));    // the panel below it

    // A move of the pointer alone (nothing is drawn) reaches the preview.
    xserver().movePointer(QPoint(300, 500));
    EXPECT_TRUE(eventually([&] {
        const QImage now = preview.picture();
        return pointerAround(now, {150, 250}) && !pointerAround(now, {200, 200});
    })) << "the preview did not follow the pointer";
}
