// The host screen's column: status, tile subtitles, the caption, what shows without displays,
// the activity strip on a manual clock, the Monitor toggle and a tile dropped on the map.

#include "ShareViewHarness.h"

#include "App/ArrangementMap/ArrangementMap.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DiagnosticsPanel/DiagnosticsPanel.h"
#include "App/DiagnosticsPanel/EventLogView.h"
#include "App/DiagnosticsPanel/MonitorSections.h"
#include "App/Views/ShareView/ShareViewLayout.h"
#include "App/Views/ShareView/ShareViewPrompts.h"
#include "App/Views/ShareView/ShareViewViewers.h"
#include "Platform/Settings/Settings.h"

#include <QSettings>

using namespace qm;
using namespace qm::test;

namespace {

ActivityStrip* strip(ShareView& view) { return view.findChild<ActivityStrip*>(); }

bool stripShows(ShareView& view, const QStringList& lines)
{
    return strip(view)->isVisibleTo(&view) && strip(view)->lines() == lines;
}

}  // namespace

TEST(ShareViewLayout, StatusCountsTheConnectedViewers)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    auto* status = view.findChild<StyledLabel*>("status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), "Nobody watching yet");
    EXPECT_EQ(status->font().pixelSize(), 15);  // title 3, serif, semibold
    EXPECT_EQ(status->font().weight(), QFont::DemiBold);
    h.join("Ann");
    EXPECT_EQ(status->text(), "Sharing to 1 person");
    h.join("Bob");
    h.join("Cy");
    EXPECT_EQ(view.status(), "Sharing to 3 people");
    EXPECT_EQ(status->text(), "Sharing to 3 people");
}

TEST(ShareViewLayout, TileSubtitlesAndCaption)
{
    ShareViewHarness h;
    h.labels = {{11, QStringLiteral("Wall"), true}, {12, QStringLiteral("Desk"), false}};
    ShareView& view = h.show();
    const CaptureDisplay desk = screen(12, QRect(1920, 0, 1512, 982));
    EXPECT_EQ(view.detail(desk), "1512\u00D7982");
    const QString hint = "Click a screen to see who is on it. Drag one to rearrange, the same as Displays settings.";
    EXPECT_EQ(view.mapCaption(), hint);
    view.state().setSelection(12);
    EXPECT_EQ(view.mapCaption(), "Desk \u2014 nobody watching");
    view.state().setSelection(99);  // unplugged since it was selected
    EXPECT_EQ(view.mapCaption(), hint);

    view.state().setFallback(desk);
    h.join("zoe");
    EXPECT_TRUE(waitFor([&] { return view.detail(desk) == QStringLiteral("1 watching"); }));
    // Sorted by code point of the composed text: upper case before lower case, whatever the
    // language, and a decomposed É (E and a combining accent) after z, as the composed one is.
    h.join("Zed");
    h.join(QStringLiteral("E\u0301mile"));
    ASSERT_TRUE(waitFor([&] { return view.detail(desk) == QStringLiteral("3 watching"); }));
    view.state().setSelection(12);
    EXPECT_EQ(view.mapCaption(), QStringLiteral("Desk \u2014 Zed, zoe, E\u0301mile"));
    EXPECT_EQ(view.findChild<MapCaption*>()->text(), view.mapCaption());
}

TEST(ShareViewLayout, WithoutDisplaysOnlyTheHeaderAndTheTroubleLineShow)
{
    ShareViewHarness h;
    h.mayCapture = false;
    ShareView& view = h.show();
    const auto visible = [&](QWidget* widget) { return widget && widget->isVisibleTo(&view); };
    EXPECT_TRUE(visible(view.findChild<StyledLabel*>("status")));
    EXPECT_FALSE(visible(view.findChild<ArrangementMap*>()));
    EXPECT_FALSE(visible(view.findChild<MapCaption*>()));
    EXPECT_FALSE(visible(view.findChild<QWidget*>("desktopControls")));
    EXPECT_FALSE(visible(view.findChild<PeerList*>()));
    EXPECT_FALSE(visible(view.findChild<ActivityStrip*>()));
    EXPECT_TRUE(visible(view.findChild<TroubleLine*>()));

    h.mayCapture = true;
    view.loadDisplays();
    EXPECT_TRUE(visible(view.findChild<ArrangementMap*>()));
    EXPECT_TRUE(visible(view.findChild<MapCaption*>()));
    EXPECT_TRUE(visible(view.findChild<QWidget*>("desktopControls")));
    EXPECT_TRUE(visible(view.findChild<PeerList*>()));
    EXPECT_FALSE(visible(view.findChild<TroubleLine*>()));
}

TEST(ShareViewLayout, TheActivityStripInSlotOrderWithItsLifetimes)
{
    ShareViewHarness h;
    h.labels = {{11, QStringLiteral("Wall"), true}};
    ShareView& view = h.show();
    Session& ann = h.join("Ann");
    Session& bob = h.join("Bob");
    Session& cy = h.join("Cy");
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().size() == 3; }));
    ASSERT_EQ(h.broadcast->slot(ann.me()), 0);
    ASSERT_EQ(h.broadcast->slot(bob.me()), 1);
    ASSERT_EQ(h.broadcast->slot(cy.me()), 2);
    EXPECT_FALSE(strip(view)->isVisibleTo(&view));

    // Slot 2 acts first, slot 0 after: the strip lists by slot.
    h.say(cy, Packet::encodeReaction(Packet::Reaction::hand));
    ASSERT_TRUE(waitFor([&] { return stripShows(view, {"Cy \u270B Hand up \u2014 Wall"}); }));
    h.clock.advance(0.5);
    const int oneRow = strip(view)->sizeHint().height();
    h.say(ann, Packet::encodeMark(Packet::Mark::point, 0.5, 0.5));
    const QStringList both = {"Ann is pointing at Wall", "Cy \u270B Hand up \u2014 Wall"};
    ASSERT_TRUE(waitFor([&] { return stripShows(view, both); }));
    EXPECT_EQ(strip(view)->sizeHint().height(), oneRow);  // the strip grows on a spring

    // Pointing lasts 3 s after the last mark, counted at the once-a-second prune.
    h.clock.advance(2.5);  // ticks at 1, 2 and 3 s; the mark is 2.5 s old
    EXPECT_TRUE(stripShows(view, both));
    EXPECT_GT(strip(view)->sizeHint().height(), oneRow);
    h.clock.advance(1.0);  // the tick at 4 s finds it 3.5 s old
    EXPECT_TRUE(stripShows(view, {"Cy \u270B Hand up \u2014 Wall"}));

    // Drawing, then lifting: gone at once.
    h.say(bob, Packet::encodeMark(Packet::Mark::draw, 0.2, 0.2));
    ASSERT_TRUE(waitFor([&] { return strip(view)->lines().contains("Bob is drawing on Wall"); }));
    h.say(bob, Packet::encodeMark(Packet::Mark::lift, 0.2, 0.2));
    ASSERT_TRUE(waitFor([&] { return stripShows(view, {"Cy \u270B Hand up \u2014 Wall"}); }));

    // The reaction lasts 30 s; then the strip goes, and comes back with the next activity.
    h.clock.advance(25.0);  // 29 s
    EXPECT_TRUE(stripShows(view, {"Cy \u270B Hand up \u2014 Wall"}));
    h.clock.advance(1.0);  // 30 s: pruned; the strip fades out, then goes
    h.clock.advance(0.05);
    EXPECT_TRUE(strip(view)->isVisibleTo(&view));
    EXPECT_LT(strip(view)->opacity(), 1.0);
    EXPECT_EQ(strip(view)->lines(), QStringList{"Cy \u270B Hand up \u2014 Wall"});
    h.clock.advance(0.95);
    EXPECT_FALSE(strip(view)->isVisibleTo(&view));
    h.say(ann, Packet::encodeReaction(Packet::Reaction::yes));
    EXPECT_TRUE(waitFor([&] { return stripShows(view, {"Ann \U0001F44D Yes \u2014 Wall"}); }));
}

TEST(ShareViewLayout, AReactionWithoutAScreenNamesScreenZero)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    view.state().setFallback(std::nullopt);
    Session& tablet = h.join("Tablet");
    h.say(tablet, Packet::encodeReaction(Packet::Reaction::tooSmall));
    EXPECT_TRUE(waitFor([&] { return stripShows(view, {"Tablet \U0001F50D Too small to read \u2014 Screen 0"}); }));
}

TEST(ShareViewLayout, TheMonitorToggleFlipsTheStoredSetting)
{
    ShareViewHarness h;
    QSettings().setValue("ShowMonitor", true);
    ShareView& view = h.show();
    auto* toggle = view.findChild<HeaderButton*>("monitorToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(view.state().showMonitor());
    EXPECT_TRUE(toggle->isOn());
    toggle->click();
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(settings::storedBool(QSettings(), "ShowMonitor"), false);
    toggle->click();
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(settings::storedBool(QSettings(), "ShowMonitor"), true);
}

TEST(ShareViewLayout, TheMonitorToggleSpringsToItsNewLook)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    auto* toggle = view.findChild<HeaderButton*>("monitorToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->onFraction(), 0.0);
    toggle->click();
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(toggle->onFraction(), 0.0);  // no time has passed
    for (int i = 0; i < 4; ++i)
        h.clock.advance(0.016);
    EXPECT_GT(toggle->onFraction(), 0.0);
    EXPECT_LT(toggle->onFraction(), 1.0);
    for (int i = 0; i < 100; ++i)
        h.clock.advance(0.016);
    EXPECT_NEAR(toggle->onFraction(), 1.0, 1e-3);
}

TEST(ShareViewLayout, TheMonitorStandsBesideTheColumnWhileItsSettingIsOn)
{
    ShareViewHarness h;
    h.listed = {screen(1, QRect(0, 0, 1920, 1080))};
    ShareView& view = h.show();
    EXPECT_EQ(view.monitorPanel(), nullptr);  // off in a new installation

    view.findChild<HeaderButton*>("monitorToggle")->click();
    DiagnosticsPanel* panel = view.monitorPanel();
    ASSERT_NE(panel, nullptr);
    view.resize(1100, 700);
    spin();
    EXPECT_TRUE(panel->isVisibleTo(&view));
    const QWidget* column = view.findChild<QWidget*>("shareColumn");
    EXPECT_EQ(panel->geometry().left(), column->geometry().right() + 1);
    EXPECT_EQ(panel->width(), DiagnosticsPanel::columnWidth);

    // It shows the screen's hub, naming displays as the screen does.
    h.diagnostics.frame(1, true, 2'000, false, 0, {});
    h.diagnostics.tick();
    EXPECT_EQ(panel->screens()->block(1)->name()->text(), view.screenName(1));

    QPointer<DiagnosticsPanel> gone = panel;
    view.findChild<HeaderButton*>("monitorToggle")->click();
    EXPECT_EQ(view.monitorPanel(), nullptr);
    EXPECT_TRUE(gone.isNull());
}

// A display that leaves the list keeps, on the monitor, the name the screen last gave it: its
// last figures and the log lines about it (written after it went) still say which it was.
TEST(ShareViewLayout, TheMonitorNamesADisplayThatWentAsTheScreenLastNamedIt)
{
    ShareViewHarness h;
    h.listed = {screen(1, QRect(0, 0, 1920, 1080)), screen(445, QRect(1920, 0, 1280, 800))};
    ShareView& view = h.show();
    view.findChild<HeaderButton*>("monitorToggle")->click();
    DiagnosticsPanel* panel = view.monitorPanel();
    ASSERT_NE(panel, nullptr);
    const QString named = view.screenName(445);
    ASSERT_NE(named, "Screen 445");

    h.listed = {screen(1, QRect(0, 0, 1920, 1080))};
    view.loadDisplays();
    ASSERT_EQ(view.screenName(445), "Screen 445");  // elsewhere an unlisted display has no name
    h.diagnostics.frame(445, false, 2'000, false, 0, {});
    h.diagnostics.logScreen(Diagnostics::Category::screen, 445, "gone after 100ms");
    h.diagnostics.tick();
    EXPECT_EQ(panel->screens()->block(445)->name()->text(), named);
    ASSERT_GE(panel->log()->rowCount(), 1);
    EXPECT_EQ(panel->log()->messageText(panel->log()->rowCount() - 1), named + "  gone after 100ms");
}

// A log line about a display keeps the name the display had when the line was written, on the
// monitor and in the saved transcript: a desktop's name moves on when one before it goes, and a
// new desktop takes the identifier a removal freed.
TEST(ShareViewLayout, TheMonitorsLogKeepsTheNameADisplayHadWhenTheLineWasWritten)
{
    ShareViewHarness h;
    h.virtualDisplays->reuseFreed = true;
    ShareView& view = h.show();
    view.findChild<HeaderButton*>("monitorToggle")->click();
    DiagnosticsPanel* panel = view.monitorPanel();
    ASSERT_NE(panel, nullptr);
    for (int i = 0; i < 3; ++i) {
        auto adding = view.addDesktop({1280, 720, {}});
        ASSERT_TRUE(waitFor([&] { return view.state().extended().size() == std::size_t(i + 1); }));
    }
    ASSERT_EQ(h.virtualDisplays->made.size(), 3u);
    const std::uint32_t second = h.virtualDisplays->made[1].id;
    const std::uint32_t third = h.virtualDisplays->made[2].id;
    ASSERT_EQ(view.monitorScreenName(second), "Extended 2");
    ASSERT_EQ(view.monitorScreenName(third), "Extended 3");
    h.diagnostics.logScreen(Diagnostics::Category::screen, third, "still here");

    view.removeDesktop(second);
    ASSERT_TRUE(waitFor([&] { return view.state().removing().empty() && view.state().extended().size() == 2u; }));
    auto adding = view.addDesktop({1280, 720, {}});
    ASSERT_TRUE(waitFor([&] { return view.state().extended().size() == 3u; }));
    ASSERT_EQ(h.virtualDisplays->made.back().id, second);  // the freed identifier, now another desktop
    ASSERT_EQ(view.monitorScreenName(second), "Extended 3");
    ASSERT_EQ(view.monitorScreenName(third), "Extended 2");
    h.diagnostics.tick();

    QStringList shown;
    for (int row = 0; row < panel->log()->rowCount(); ++row)
        shown << panel->log()->messageText(row);
    EXPECT_TRUE(shown.contains("Extended 3  still here")) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains("Extended 2  gone after 0ms")) << shown.join(" | ").toStdString();
    const QString saved = h.diagnostics.transcript([&](std::uint32_t id) { return view.monitorScreenName(id); });
    EXPECT_TRUE(saved.contains("Extended 3  still here")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("Extended 2  gone after 0ms")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("Extended 3  gone")) << saved.toStdString();
}

TEST(ShareViewLayout, DroppingATileMovesTheDisplayThenReloads)
{
    ShareViewHarness h;
    // 1680 points high in all: the map draws them at a tenth.
    h.listed = {screen(1, QRect(0, 0, 1920, 1680)), screen(2, QRect(1920, 0, 1920, 1080))};
    h.mover.held = true;
    ShareView& view = h.show();
    auto* map = view.findChild<ArrangementMap*>();
    ASSERT_NE(map, nullptr);
    ASSERT_NEAR(map->layout().scale, 0.1, 1e-9);
    const QPoint from = map->tileRect(2)->center().toPoint();
    QTest::mousePress(map, Qt::LeftButton, {}, from);
    QTest::mouseMove(map, from + QPoint(25, -10));
    QTest::mouseMove(map, from + QPoint(50, -20));
    QTest::mouseRelease(map, Qt::LeftButton, {}, from + QPoint(50, -20));
    EXPECT_EQ(view.state().selection(), 2u);
    ASSERT_EQ(h.mover.moves.size(), 1u);
    EXPECT_EQ(h.mover.moves[0], std::make_pair(std::uint32_t(2), QPointF(2420, -200)));

    // The system puts it where it fits; the reload after the move shows that.
    h.listed = {screen(1, QRect(0, 0, 1920, 1680)), screen(2, QRect(1920, 600, 1920, 1080))};
    h.mover.finish();
    spin();
    EXPECT_EQ(view.state().displays()[1].bounds, QRect(1920, 600, 1920, 1080));
    EXPECT_EQ(view.mapCaption(), "Screen 2 \u2014 nobody watching");

    // A press that moves less than 6 points only selects.
    QTest::mousePress(map, Qt::LeftButton, {}, map->tileRect(1)->center().toPoint());
    QTest::mouseMove(map, map->tileRect(1)->center().toPoint() + QPoint(3, 4));
    QTest::mouseRelease(map, Qt::LeftButton, {}, map->tileRect(1)->center().toPoint() + QPoint(3, 4));
    EXPECT_EQ(view.state().selection(), 1u);
    EXPECT_EQ(h.mover.moves.size(), 1u);
}
