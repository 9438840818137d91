// The host screen's sharing run: start, display loading, synchronising the viewers, a display
// list the system changes, the tick, teardown at awkward moments, and the end of the run.

#include "ShareViewHarness.h"

#include <QPushButton>

using namespace qm;
using namespace qm::test;

namespace {

// Expected problem text when capture permission is denied; rows with mayCapture false expect it,
// with needsRelaunch false.
QString permissionText() { return "Screen Recording is not available here: see Open Privacy Settings, then press Try Again."; }
// Expected problem text when capture is allowed but the list comes back empty; rows expecting it
// also expect needsRelaunch true and granted 1.
QString relaunchText() { return "Screen Recording is allowed, but no screen is listed. Reopening Quillimarch lists them afresh."; }

// Reduces a list to its identifiers in order, so the table compares which displays are shown and
// in what order, not their bounds: twelveMoved and {screen(11), screen(12)} both give {11, 12}.
std::vector<std::uint32_t> ids(const std::vector<CaptureDisplay>& displays)
{
    std::vector<std::uint32_t> out;
    for (const CaptureDisplay& d : displays)
        out.push_back(d.id);
    return out;
}

}  // namespace

TEST(ShareViewLifecycle, LoadDisplaysTable)
{
    // One row of the loadDisplays table: the inputs are permission, the system's list, what was
    // shown before, the earlier fallback and the set being removed; the outputs are the shown
    // identifiers, the new fallback, the problem, the relaunch flag and the granted value in the
    // usage record (0 when denied, 1 otherwise).
    struct Case {
        const char* what;
        bool mayCapture;
        std::vector<CaptureDisplay> listed;
        std::vector<CaptureDisplay> before;     // displays already shown
        std::optional<std::uint32_t> fallback;  // the fallback before
        std::set<std::uint32_t> removing;
        std::vector<std::uint32_t> displays;
        std::optional<std::uint32_t> newFallback;
        std::optional<QString> problem;
        bool relaunch;
        int granted;
    };
    // Same identifiers as the plain pair but with display 12 at other bounds, so a row keeping
    // fallback 12 shows it is kept by identifier, not by equal value.
    const std::vector<CaptureDisplay> twelveMoved = {screen(11), screen(12, QRect(0, 1080, 800, 600))};
    const Case cases[] = {
        {"denied: the earlier list stays", false, {screen(11)}, {screen(11)}, 11, {}, {11}, 11, permissionText(), false, 0},
        {"nothing listed (or the list failed): the earlier list stays", true, {}, {screen(11)}, 11, {}, {11}, 11,
         relaunchText(), true, 1},
        {"nothing listed yet", true, {}, {}, std::nullopt, {}, {}, std::nullopt, relaunchText(), true, 1},
        {"listed: the first is the fallback", true, std::vector<CaptureDisplay>{screen(11), screen(12)}, {}, std::nullopt, {},
         {11, 12}, 11, std::nullopt, false, 1},
        {"the fallback is kept while listed", true, twelveMoved, {screen(11), screen(12)}, 12, {}, {11, 12}, 12,
         std::nullopt, false, 1},
        {"a gone fallback gives way to the first", true, std::vector<CaptureDisplay>{screen(11), screen(13)},
         {screen(11), screen(12)}, 12, {}, {11, 13}, 11, std::nullopt, false, 1},
        {"a display being removed is left out", true, std::vector<CaptureDisplay>{screen(11), screen(12)}, {}, std::nullopt,
         {11}, {12}, 12, std::nullopt, false, 1},
        {"everything being removed: nothing listed, no problem", true, std::vector<CaptureDisplay>{screen(11), screen(12)},
         {screen(11), screen(12)}, 11, {11, 12}, {}, std::nullopt, std::nullopt, false, 1},
    };
    ShareViewHarness h;
    // One view serves every row, so each row below resets all the state loadDisplays reads before
    // calling it.
    ShareView view(*h.hostSession, [] {}, h.host());  // never shown: nothing else runs
    for (const Case& c : cases) {
        h.mayCapture = c.mayCapture;
        h.listed = c.listed;
        // Cleared per row so the assertion below sees exactly the one record this load writes.
        h.usage.clear();
        // Read before the load so the difference counts only this row's request for capture.
        const int asked = h.askedToCapture;
        view.state().setDisplays(c.before);
        // The earlier fallback is looked up in the row's before list by identifier; with no match,
        // or no fallback, it stays empty.
        std::optional<CaptureDisplay> before;
        for (const CaptureDisplay& d : c.before)
            if (c.fallback == d.id)
                before = d;
        view.state().setFallback(before);
        view.state().setRemoving(c.removing);
        // Problem and relaunch flag start at values the row does not expect, so each expectation
        // proves loadDisplays set them: a clean load must clear this problem to nullopt, and
        // needsRelaunch starts as the opposite of the row's answer.
        view.state().setProblem(QStringLiteral("an earlier problem"));
        view.state().setNeedsRelaunch(!c.relaunch);

        view.loadDisplays();
        EXPECT_EQ(ids(view.state().displays()), c.displays) << c.what;
        EXPECT_EQ(view.state().fallbackId(), c.newFallback) << c.what;
        EXPECT_EQ(view.state().problem(), c.problem) << c.what;
        EXPECT_EQ(view.state().needsRelaunch(), c.relaunch) << c.what;
        // A denied load asks for capture once; an allowed load never asks.
        EXPECT_EQ(h.askedToCapture - asked, c.mayCapture ? 0 : 1) << c.what;
        ASSERT_EQ(h.usage.size(), 1u) << c.what;
        EXPECT_EQ(h.usage[0].name, "permission_answered");
        EXPECT_EQ(h.usage[0].parameters, (QVariantMap{{"permission", "screen_recording"}, {"granted", c.granted}})) << c.what;
    }
    // A fallback kept by identifier takes the new list's value.
    h.listed = twelveMoved;
    // The first load lists 12 at 0,1080 800×600; the fallback is then set to that value, and the
    // second load lists 12 at 640×480, which the fallback must take on.
    view.state().setRemoving({});
    view.loadDisplays();
    view.state().setFallback(twelveMoved[1]);
    h.listed = std::vector<CaptureDisplay>{screen(11), screen(12, QRect(0, 1080, 640, 480))};
    view.loadDisplays();
    EXPECT_EQ(view.state().fallback()->bounds, QRect(0, 1080, 640, 480));
}

TEST(ShareViewLifecycle, ComingOnScreenRoutesLoadsAndGivesTheFallbackToViewersAlreadyThere)
{
    ShareViewHarness h;
    Session& tablet = h.join("Tablet");
    ShareView& view = h.show();
    // Coming on screen routes viewer traffic exactly once.
    EXPECT_EQ(h.routed, 1);
    ASSERT_FALSE(h.usage.empty());
    // Usage is recorded in order: sharing_started with no parameters, then the load's
    // permission_answered.
    EXPECT_EQ(h.usage[0].name, "sharing_started");
    EXPECT_EQ(h.usage[0].parameters, QVariantMap{});
    EXPECT_EQ(h.usage[1].name, "permission_answered");
    EXPECT_EQ(ids(view.state().displays()), (std::vector<std::uint32_t>{11, 12}));
    // A viewer who joined before the view showed is seated on the fallback, 11, the first listed
    // display.
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().value(tablet.me()) == 11u; }));

    // Every viewer message goes to the coordinator.
    h.say(tablet, Packet::encodeReaction(Packet::Reaction::yes));
    EXPECT_TRUE(waitFor([&] { return h.broadcast->activity().contains(tablet.me()); }));
}

TEST(ShareViewLifecycle, ViewersArrivingAndLeavingAreSynchronisedAndCounted)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    Session& a = h.join("Ann");
    Session& b = h.join("Bob");
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().size() == 2; }));
    h.leave(a);
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().size() == 1; }));
    EXPECT_TRUE(h.broadcast->assignments().contains(b.me()));
    // The peak stays at 2 after one leaves: it is the highest count reached, not the current one.
    EXPECT_EQ(view.state().peakViewers(), 2);
    // A viewer allowed before is listed among the trusted names once connected.
    EXPECT_TRUE(view.state().trusted().contains("Bob"));
}

// Outputs plugged in or turned off while sharing: the system's signal reloads the list at once,
// the viewers of a display that went away move to the fallback, and the tiles are named by
// place, never by identifier.
TEST(ShareViewLifecycle, AChangedDisplayListReloadsAndMovesTheViewersOfAGoneDisplay)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    Session& tablet = h.join("Tablet");
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().value(tablet.me()) == 11u; }));
    // The tablet is moved to 12 by hand, so its later return to 11 can only come from 12 leaving
    // the list; the result is held in seating for the rest of the test.
    auto seating = h.broadcast->assign(tablet.me(), 12, view.state().displays());
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().value(tablet.me()) == 12u; }));

    // A problem something else raised stays; the change asks for nothing and records nothing.
    const QString rebuildProblem = QStringLiteral("Could not rebuild all of \u201CDesk\u201D.");
    view.state().setProblem(rebuildProblem);
    // Counts permission_answered records; the change below must not add one.
    const auto answers = [&] { return h.usageNamed("permission_answered").size(); };
    const auto answeredBefore = answers();

    h.listed = {screen(11), screen(13, QRect(1920, 0, 1280, 800))};
    // Emitting the mover's signal stands in for the system's; spin lets the reload it triggers
    // run.
    emit h.mover.displaysChanged();
    spin();
    EXPECT_EQ(ids(view.state().displays()), (std::vector<std::uint32_t>{11, 13}));
    EXPECT_EQ(view.state().problem(), std::optional<QString>(rebuildProblem));
    EXPECT_EQ(answers(), answeredBefore);
    EXPECT_TRUE(waitFor([&] { return h.broadcast->assignments().value(tablet.me()) == 11u; }));
    // Display 13 is the second tile, so it is described as Screen 2 by place.
    const QString tiles = view.findChild<QWidget*>("arrangementMap")->accessibleDescription();
    EXPECT_TRUE(tiles.contains("Screen 2: ")) << tiles.toStdString();
    EXPECT_FALSE(tiles.contains("Screen 13")) << tiles.toStdString();
}

TEST(ShareViewLifecycle, TheTickRunsEverySecondAndOnceMoreAtTeardown)
{
    ShareViewHarness h;
    h.show();
    EXPECT_EQ(h.ticks, 0);
    // Half a second gives no tick; the first falls at 1 s.
    h.clock.advance(0.5);
    EXPECT_EQ(h.ticks, 0);
    h.clock.advance(0.5);
    EXPECT_EQ(h.ticks, 1);
    // Three more seconds give ticks at 2, 3 and 4 s.
    h.clock.advance(3.0);
    EXPECT_EQ(h.ticks, 4);
    // Destroying the view runs one last tick, and the clock advancing afterwards runs none.
    h.view.reset();
    EXPECT_EQ(h.ticks, 5);
    h.clock.advance(5.0);
    EXPECT_EQ(h.ticks, 5);
}

TEST(ShareViewLifecycle, SelectingAWatchedDisplayFlashesItsViewers)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    Session& ann = h.join("Ann");
    Session& bob = h.join("Bob");
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().size() == 2; }));
    // Collects, under the harness lock that guards sent, every send whose blob is the identify
    // message.
    const auto identifies = [&] {
        std::lock_guard guard(h.lock);
        std::vector<ShareViewHarness::Sent> found;
        for (const ShareViewHarness::Sent& s : h.sent)
            if (s.blob == Packet::identifyMessage())
                found.push_back(s);
        return found;
    };
    // Selecting a display nobody watches, then clearing the selection, sends nothing.
    view.state().setSelection(12);  // nobody watches it
    view.state().setSelection(std::nullopt);
    EXPECT_TRUE(identifies().empty());
    view.state().setSelection(11);
    const std::vector<ShareViewHarness::Sent> sent = identifies();
    ASSERT_EQ(sent.size(), 1u);
    // One message goes to both viewers of 11 together, not one per viewer.
    EXPECT_EQ(QSet<PeerId>(sent[0].to.begin(), sent[0].to.end()), (QSet<PeerId>{ann.me(), bob.me()}));
    EXPECT_EQ(sent[0].mode, net::SendMode::reliable);
    // Re-selecting the same display is not a change and sends nothing.
    view.state().setSelection(11);  // no change, nothing more
    EXPECT_EQ(identifies().size(), 1u);
}

TEST(ShareViewLifecycle, GoneWhileTheFirstSyncWaits)
{
    // With manual captures a capture's start and stop each wait for finishStart or finishStop.
    ShareViewHarness h(/*manualCaptures=*/true);
    h.join("Tablet");
    h.show();
    ASSERT_TRUE(waitFor([&] { return h.captureOf(11) != nullptr; }));  // its start is held
    h.view.reset();
    spin();
    // The start finishes after the view is gone; the coordinator must still stop the capture,
    // record the run once and clear the seating.
    h.captureOf(11)->finishStart();
    spin();
    ASSERT_TRUE(waitFor([&] { return h.captureOf(11)->stopCalled; }));
    h.captureOf(11)->finishStop();
    spin();
    EXPECT_EQ(h.usageNamed("sharing_stopped").size(), 1u);
    EXPECT_TRUE(h.broadcast->assignments().isEmpty());
}

TEST(ShareViewLifecycle, GoneWhileAMoveOrAReloadWaits)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    // A problem makes the Try Again button appear once the event loop runs.
    view.state().setProblem(QStringLiteral("stuck"));
    spin();
    auto* tryAgain = view.findChild<QPushButton*>("tryAgainButton");
    ASSERT_NE(tryAgain, nullptr);
    const std::size_t before = h.usageNamed("permission_answered").size();
    // Held, the mover keeps the move pending until finish, so the view can be destroyed while both
    // reloads wait.
    h.mover.held = true;
    tryAgain->click();                       // its reload runs after the click
    // The target is rounded to whole points: 0.4 gives 0 and 1080.5 gives 1081, as the expected
    // move shows.
    view.move(12, QPointF(0.4, 1080.5));     // its reload waits for the move
    h.view.reset();
    spin();
    h.mover.finish();
    spin();
    // No reload runs after teardown, so no new permission_answered record appears; the move itself
    // was still sent once.
    EXPECT_EQ(h.usageNamed("permission_answered").size(), before);
    ASSERT_EQ(h.mover.moves.size(), 1u);
    EXPECT_EQ(h.mover.moves[0].second, QPointF(0, 1081));
}

TEST(ShareViewLifecycle, GoneWhileBlobsArrive)
{
    ShareViewHarness h;
    Session& tablet = h.join("Tablet");
    h.show();
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().contains(tablet.me()); }));
    std::atomic<bool> sending{true};
    // Floods the host with unreliable draw marks and hand reactions every 200 µs, so blobs keep
    // arriving while the view is torn down.
    std::thread sender([&] {
        while (sending) {
            tablet.sender()->send(Packet::encodeMark(Packet::Mark::draw, 0.5, 0.5), {h.hostSession->me()},
                                  net::SendMode::unreliable);
            tablet.sender()->send(Packet::encodeReaction(Packet::Reaction::hand), {h.hostSession->me()},
                                  net::SendMode::unreliable);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    ASSERT_TRUE(waitFor([&] { return h.broadcast->activity().contains(tablet.me()); }));
    h.view.reset();
    // About 100 ms of event processing with blobs still arriving for the destroyed view.
    for (int i = 0; i < 20; ++i)
        QTest::qWait(5);
    // The sender stops and joins before the count is read, so no thread outlives the test.
    sending = false;
    sender.join();
    spin();
    EXPECT_EQ(h.usageNamed("sharing_stopped").size(), 1u);
}

TEST(ShareViewLifecycle, TheEndOfARun)
{
    ShareViewHarness h(/*manualCaptures=*/true);
    ShareView& view = h.show();
    Session& a = h.join("Ann");
    Session& b = h.join("Bob");
    h.join("Cy");
    ASSERT_TRUE(waitFor([&] { return h.captureOf(11) != nullptr; }));
    h.captureOf(11)->finishStart();
    spin();
    h.leave(a);
    h.leave(b);
    // 150 s with a peak of 3 viewers: recorded below as 2 minutes, since 2.5 is truncated.
    h.clock.advance(150);

    // Done: the coordinator stops first; only then does the root view take over.
    view.finish();
    // The capture is asked to stop, but leaving waits: leaves stays 0 until the stop finishes.
    ASSERT_TRUE(waitFor([&] { return h.captureOf(11)->stopCalled; }));
    spin();
    EXPECT_EQ(h.leaves, 0);
    h.captureOf(11)->finishStop();
    // Only after the stop completes does the root view take over; the run is not recorded until
    // the view is destroyed.
    ASSERT_TRUE(waitFor([&] { return h.leaves == 1; }));
    EXPECT_TRUE(h.broadcast->assignments().isEmpty());
    EXPECT_TRUE(h.usageNamed("sharing_stopped").empty());

    // The root view removes the screen: the run is recorded once, and the coordinator is
    // stopped again behind the first stop.
    h.view.reset();
    // Destroying the view records the run once and stops the coordinator a second time, making
    // stops 2.
    spin();
    const std::vector<Usage> stopped = h.usageNamed("sharing_stopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].parameters, (QVariantMap{{"minutes", 2}, {"peak_viewers", 3}, {"desktops", 0}}));
    EXPECT_EQ(h.stops, 2);
}

TEST(ShareViewLifecycle, FiftyNineSecondsAreNoMinute)
{
    ShareViewHarness h;
    h.show();
    // 59 s rounds down to 0 minutes, with no viewers and no desktops.
    h.clock.advance(59);
    h.view.reset();
    spin();
    const std::vector<Usage> stopped = h.usageNamed("sharing_stopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].parameters, (QVariantMap{{"minutes", 0}, {"peak_viewers", 0}, {"desktops", 0}}));
}
