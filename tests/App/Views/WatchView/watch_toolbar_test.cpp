// The viewer's toolbar while watching: opening and its auto-close on a manual clock, the tool
// buttons, Ask, reactions and Erase, its six spots and the stored spot, dragging past the
// threshold (and not clicking), symbols only where labels do not fit, and the morph with and
// without Reduce Motion. Mouse input goes through the window, as a person's would.

#include "WatchViewFixture.h"

#include "App/DesignSystem/Components/Buttons.h"
#include "App/DesignSystem/DesignTest.h"
#include "App/DesignSystem/Effects/ToolbarSquish.h"
#include "App/VideoView.h"
#include "App/Views/WatchView/ToolbarButtons.h"
#include "App/Views/WatchView/WatchToolbar.h"

#include "Platform/Settings/StoredSetting.h"

#include <QSettings>
#include <QWindow>

using namespace qm;
using namespace qm::test;
using Message = Packet::Message;

namespace {

// Adds ways to reach the toolbar's buttons and to click or drag through the window, so events go
// through the same hit testing as real input.
class WatchToolbarTest : public WatchViewTest {
protected:
    void openWatching(QSize size = {1000, 800})
    {
        openScreen(size);
        // Waits for the window to be exposed before any window-level mouse event is sent to it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        watchHost();
    }
    WatchToolbar& toolbar() { return *screen->toolbar(); }
    // Looks buttons up by accessible name among the open toolbar's buttons. On a miss it records a
    // failure and returns null, which is why some tests ASSERT_NE before using the result.
    QAbstractButton* button(const QString& accessibleName)
    {
        for (QAbstractButton* b : toolbar().openButtons()) {
            if (b->accessibleName() == accessibleName)
                return b;
        }
        ADD_FAILURE() << "no button " << accessibleName.toStdString();
        return nullptr;
    }
    // Null both when no button has that name and when the button found is not a ToolButton.
    ToolButton* tool(const QString& accessibleName) { return qobject_cast<ToolButton*>(button(accessibleName)); }
    // The centre of a widget in the window's coordinates.
    QPoint centreOf(QWidget* widget) { return widget->mapTo(screen.get(), widget->rect().center()); }

    QWindow* window() { return screen->windowHandle(); }
    // Positions are in the screen's coordinates, which are the window's, because the screen is the
    // top-level widget here.
    void click(QPoint at) { QTest::mouseClick(window(), Qt::LeftButton, {}, at); }
    void click(QWidget* widget) { click(centreOf(widget)); }
    // Presses at `from`, moves in steps to `to` and releases there.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(window(), Qt::LeftButton, {}, from);
        // Eight moves; the last one lands exactly on `to`, because i / steps reaches 1 at i = 8.
        const int steps = 8;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(window(), from + (to - from) * i / steps);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, to);
    }
    // Runs the springs to rest.
    void settleSprings() { clock.advance(2); }
};

}  // namespace

TEST_F(WatchToolbarTest, OpenWithTheWatchToolItClosesAfterSixSeconds)
{
    // Advancing 5.9 and then 0.1 brackets the deadline: the toolbar is open just before six
    // seconds and closed exactly at six.
    openWatching();
    EXPECT_FALSE(screen->state().toolbarOpen());
    click(toolbar().closedButton());
    ASSERT_TRUE(screen->state().toolbarOpen());
    clock.advance(5.9);
    EXPECT_TRUE(screen->state().toolbarOpen());
    clock.advance(0.1);
    EXPECT_FALSE(screen->state().toolbarOpen());
}

TEST_F(WatchToolbarTest, AnotherToolKeepsItOpenAndWatchAgainClosesItSixSecondsAfterThatChoice)
{
    openWatching();
    screen->setToolbarOpen(true);
    settleSprings();
    // Choosing Point stops the countdown, so the toolbar is still open a whole minute later.
    click(tool("Point"));
    EXPECT_EQ(screen->state().tool(), ViewerTool::mark(Packet::Mark::point));
    EXPECT_EQ(usageCount("tool_used", {{"tool", "point"}}), 1);
    clock.advance(60);
    ASSERT_TRUE(screen->state().toolbarOpen());
    EXPECT_TRUE(tool("Point")->isSelected());
    // Going back to Watch starts the countdown again, measured from this click.
    click(tool("Watch"));
    clock.advance(5.9);
    EXPECT_TRUE(screen->state().toolbarOpen());
    clock.advance(0.1);
    EXPECT_FALSE(screen->state().toolbarOpen());
    EXPECT_EQ(usage.size(), 2u);  // watching_started and the one tool_used: Watch records nothing
}

TEST_F(WatchToolbarTest, AGrantWhileOpenOnWatchSwitchesToControlAndStopsTheCountdown)
{
    openWatching();
    screen->setToolbarOpen(true);
    // Three seconds into the countdown the host grants control; ten more seconds pass after the
    // switch to Control, well past the deadline, and the toolbar is still open.
    clock.advance(3);
    host().sender()->send(Packet::encodeControlGranted(true), {viewer->me()}, Session::SendMode::reliable);
    ASSERT_TRUE(waitFor([&] { return screen->state().tool() == ViewerTool::control(); }));
    clock.advance(10);
    EXPECT_TRUE(screen->state().toolbarOpen());
    ToolButton* control = tool("Control");
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->isSelected());
    EXPECT_FALSE(control->isDimmed());
}

TEST_F(WatchToolbarTest, AskReadsAskFadedUntilTappedThenAskedAtFullOpacity)
{
    openWatching();
    screen->state().viewer().setTool(ViewerTool::mark(Packet::Mark::draw));  // no auto-close
    screen->setToolbarOpen(true);
    settleSprings();
    // Found by its accessible name, which differs from the visible label checked below.
    ToolButton* ask = tool("Ask for control of this screen");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->labelText(), "Ask");
    EXPECT_TRUE(ask->isDimmed());
    EXPECT_FALSE(ask->isSelected());
    click(ask);
    EXPECT_EQ(ask->labelText(), "Asked");
    EXPECT_FALSE(ask->isDimmed());
    // One tap sends exactly one RequestControl to the host.
    ASSERT_TRUE(waitFor([&] { return inbox.count<Message::RequestControl>() == 1; }));
    // Twenty seconds later the label is back to Ask, although the host never replied.
    clock.advance(20);
    EXPECT_EQ(ask->labelText(), "Ask");
}

TEST_F(WatchToolbarTest, ReactionsAndEraseSendWithoutChangingTheTool)
{
    openWatching();
    showPicture();
    screen->state().viewer().setTool(ViewerTool::mark(Packet::Mark::draw));
    screen->setToolbarOpen(true);
    settleSprings();
    QStringList names;
    for (QAbstractButton* b : toolbar().openButtons())
        names << b->accessibleName();
    EXPECT_EQ(names, (QStringList{"Watch", "Point", "Draw", "Ask for control of this screen", "Hand up", "Yes", "No",
                                  "Too small to read", "Erase what you drew", "Close tools"}));
    // Yes arrives at the host as a Reaction and Erase as a clear Mark, while Draw stays chosen
    // through both taps.
    click(button("Yes"));
    click(button("Erase what you drew"));
    // Both are awaited together because the test does not rely on the order in which they arrive.
    ASSERT_TRUE(waitFor([&] { return inbox.count<Message::Mark>() == 1 && inbox.count<Message::Reaction>() == 1; }));
    EXPECT_EQ(inbox.of<Message::Reaction>()[0].reaction, Packet::Reaction::yes);
    EXPECT_EQ(inbox.of<Message::Mark>()[0], (Message::Mark{Packet::Mark::clear, 0, 0}));  // (0, 0) is off the picture
    EXPECT_EQ(screen->state().tool(), ViewerTool::mark(Packet::Mark::draw));
    // The Yes tap is counted exactly once as the tool react.
    EXPECT_EQ(usageCount("tool_used", {{"tool", "react"}}), 1);
    click(button("Close tools"));
    EXPECT_FALSE(screen->state().toolbarOpen());
}

TEST_F(WatchToolbarTest, TheClosedButtonNamesTheCurrentTool)
{
    openWatching();
    struct Case {
        ViewerTool tool;
        const char* symbol;
        const char* label;
    };
    const Case cases[] = {
        {ViewerTool::watch(), "bubble.and.pencil", "Open tools, currently watching"},
        {ViewerTool::mark(Packet::Mark::point), "smallcircle.filled.circle", "Open tools, currently pointing"},
        {ViewerTool::mark(Packet::Mark::draw), "scribble", "Open tools, currently drawing"},
        {ViewerTool::control(), "cursorarrow.click", "Open tools, currently controlling this computer"},
    };
    // Both the symbol ClosedToolbarButton picks and the button's accessible name follow setTool
    // straight away, with no clock advance or wait.
    for (const Case& c : cases) {
        screen->state().viewer().setTool(c.tool);
        EXPECT_EQ(ClosedToolbarButton::symbol(c.tool), c.symbol);
        EXPECT_EQ(toolbar().closedButton()->accessibleName(), c.label);
    }
}

TEST_F(WatchToolbarTest, TheToolbarRestsTwentyPointsInFromTheEdgesAtItsSpot)
{
    openWatching();
    const QSize area = screen->size();
    // For a 1000 by 800 screen, the 44-point chrome sits at x = 1000 − pad − 44 for trailing
    // spots, and at (1000 − 44) / 2 = 478 for top and bottom.
    const int side = 44, pad = WatchToolbar::padding;
    struct Case {
        const char* stored;
        QPoint chrome;  // top left of the closed chrome
    };
    const Case cases[] = {
        {"topLeading", {pad, pad}},
        {"top", {(area.width() - side) / 2, pad}},
        {"topTrailing", {area.width() - pad - side, pad}},
        {"bottomLeading", {pad, area.height() - pad - side}},
        {"bottom", {(area.width() - side) / 2, area.height() - pad - side}},
        {"bottomTrailing", {area.width() - pad - side, area.height() - pad - side}},
        {"middle", {(area.width() - side) / 2, area.height() - pad - side}},  // unknown: the bottom
    };
    for (const Case& c : cases) {
        QSettings().setValue("ToolbarSpot", c.stored);
        // Each write is followed by announce so that the toolbar sees the change before the check,
        // again with no clock advance.
        StoredSetting::announce("ToolbarSpot");
        EXPECT_EQ(toolbar().chromeInContainer(), QRect(c.chrome, QSize(side, side))) << c.stored;
    }
    EXPECT_EQ(QSettings().value("ToolbarSpot").toString(), "middle");  // shown at the bottom, kept as stored
}

TEST_F(WatchToolbarTest, AWobbleClicksTheButtonAndADragMovesTheToolbarWithoutClicking)
{
    openWatching();
    screen->setToolbarOpen(true);
    settleSprings();
    // The open, settled toolbar's geometry, to compare with after the wobble.
    const QRect before = toolbar().geometry();

    // 5 points while pressing Point: a click, and the toolbar stays.
    const QPoint point = centreOf(tool("Point"));
    // The offset (3, 4) is 5 points from the press, under the drag threshold.
    drag(point, point + QPoint(3, 4));
    EXPECT_EQ(screen->state().tool(), ViewerTool::mark(Packet::Mark::point));
    EXPECT_EQ(toolbar().geometry(), before);
    // No spot is stored when the toolbar did not move.
    EXPECT_FALSE(QSettings().contains("ToolbarSpot"));

    // Pressing Draw and dragging it to the top left: the toolbar follows the pointer, so Draw is
    // still under it when it lets go, and yet Draw is not chosen.
    const QPoint draw = centreOf(tool("Draw"));
    // The release point lies in the screen's top-left area, and the spot stored for it is
    // topLeading.
    const QPoint moved(-330, -700);
    QTest::mousePress(window(), Qt::LeftButton, {}, draw);
    // The first move passes the threshold, and the nudge then follows the whole offset from the
    // press point, not from where dragging began.
    QTest::mouseMove(window(), draw + QPoint(-100, -100));
    QTest::mouseMove(window(), draw + moved);
    EXPECT_EQ(screen->state().nudge(), QPointF(moved));
    EXPECT_EQ(toolbar().geometry().topLeft(), before.topLeft() + moved);
    EXPECT_EQ(centreOf(tool("Draw")), draw + moved);
    QTest::mouseRelease(window(), Qt::LeftButton, {}, draw + moved);
    // Still Point from the wobble above: letting go of a drag over Draw does not choose it.
    EXPECT_EQ(screen->state().tool(), ViewerTool::mark(Packet::Mark::point));
    EXPECT_EQ(QSettings().value("ToolbarSpot").toString(), "topLeading");
    // It settles into the spot from where it was let go.
    EXPECT_TRUE(toolbar().isSettling());
    settleSprings();
    EXPECT_EQ(screen->state().nudge(), QPointF(0, 0));
    // Once settled, the chrome sits at the padding from both edges, as in the topLeading case of
    // the test above.
    EXPECT_EQ(toolbar().chromeInContainer().topLeft(), QPoint(WatchToolbar::padding, WatchToolbar::padding));
}

TEST_F(WatchToolbarTest, APressOnAButtonThatGoesAwayEndsThereSoTheNextTapIsATap)
{
    openWatching();
    screen->setToolbarOpen(true);
    settleSprings();
    // Erase is held down when the open toolbar closes by itself; the release lands elsewhere.
    const QPoint erase = centreOf(button("Erase what you drew"));
    QTest::mousePress(window(), Qt::LeftButton, {}, erase);
    // Advancing by autoCloseAfter in one step closes the toolbar while Erase is still held.
    clock.advance(WatchView::autoCloseAfter);
    ASSERT_FALSE(screen->state().toolbarOpen());
    settleSprings();
    // The release at Erase's old position has to end that press without erasing anything.
    QTest::mouseRelease(window(), Qt::LeftButton, {}, erase);

    // A tap with a one-point wobble on the closed button opens the toolbar and moves nothing.
    const QPoint closed = centreOf(toolbar().closedButton());
    // A one-point wobble is far under the threshold, so this counts as a tap and opens the
    // toolbar.
    drag(closed, closed + QPoint(1, 0));
    EXPECT_TRUE(screen->state().toolbarOpen());
    EXPECT_EQ(screen->state().nudge(), QPointF(0, 0));
    EXPECT_FALSE(toolbar().isSettling());
    EXPECT_FALSE(QSettings().contains("ToolbarSpot"));
    // The held Erase sent no clear Mark to the host.
    EXPECT_TRUE(inbox.of<Message::Mark>().empty());
}

TEST_F(WatchToolbarTest, ClicksOnTheToolbarsPaddingReachThePicture)
{
    openWatching({1280, 720});  // the picture fills it
    showPicture();
    screen->state().viewer().setTool(ViewerTool::mark(Packet::Mark::point));
    // The closed toolbar's padding, just above its chrome; the picture lies under it.
    const QRect chrome = toolbar().chromeInContainer();
    // The click goes to the picture as a Point mark and does not open the toolbar.
    click(QPoint(chrome.center().x(), chrome.top() - 10));
    // One click yields two marks here, and only the first is checked to be a point.
    ASSERT_TRUE(waitFor([&] { return inbox.count<Message::Mark>() == 2; }));
    EXPECT_EQ(inbox.of<Message::Mark>()[0].kind, Packet::Mark::point);
    EXPECT_FALSE(screen->state().toolbarOpen());
}

TEST_F(WatchToolbarTest, TooNarrowForLabelsTheOpenToolbarShowsSymbolsOnly)
{
    openWatching({420, 600});
    screen->setToolbarOpen(true);
    settleSprings();
    EXPECT_FALSE(toolbar().showsLabels());
    EXPECT_FALSE(tool("Watch")->isNamed());
    // Labels come back as soon as the screen is widened, with no spring settling before the
    // checks.
    screen->resize(1200, 700);
    EXPECT_TRUE(toolbar().showsLabels());
    EXPECT_TRUE(tool("Watch")->isNamed());
}

TEST_F(WatchToolbarTest, OpeningMorphsWithASpringAndSquishesUnlessMotionIsReduced)
{
    openWatching();
    // One pass with Reduce Motion off ("0") and one with it on ("1"), each set through
    // ScopedAppearance.
    for (const char* reduced : {"0", "1"}) {
        SCOPED_TRACE(reduced);
        ScopedAppearance appearance("light", reduced);
        // Closing and settling first means each pass starts from the same closed width.
        screen->setToolbarOpen(false);
        settleSprings();
        const int closedWidth = toolbar().chromeInContainer().width();
        screen->setToolbarOpen(true);
        // At 0.05 seconds the morph must be partway, strictly between 0.05 and 0.95, and the
        // chrome already wider than when closed.
        clock.advance(0.05);
        const double morph = toolbar().morph();
        EXPECT_GT(morph, 0.05);
        EXPECT_LT(morph, 0.95);
        EXPECT_GT(toolbar().chromeInContainer().width(), closedWidth);
        EXPECT_GT(screen->state().squishProgress(), 0.05);
        // Squish progress rises in both passes, but the squish distorts only when motion is not
        // reduced.
        EXPECT_EQ(toolbar().squish()->distorts(), std::string(reduced) == "0");
        EXPECT_EQ(toolbar().squish()->size(), QSizeF(260, 58));
        settleSprings();
        EXPECT_DOUBLE_EQ(toolbar().morph(), 1.0);
        // At rest nothing is distorted, even with motion allowed.
        EXPECT_FALSE(toolbar().squish()->distorts());
    }
}
