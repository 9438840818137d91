/*
 * Tests a diagnostics hub that collects log events, sent frames and viewer delivery reports, holds
 * them as pending, and publishes them as event, frame, rate and delivery lists only when tick()
 * runs. The Collect switches decide, per kind and category, whether a text is built at all, kept
 * in the published lists, or handed to the flight-row callback given at construction. The Hub
 * fixture pairs a hub with a ManualClock and a vector that records every flight row, so tests can
 * drive time and inspect rows directly. Each test feeds frame(), reported(), forget() and log
 * calls, then ticks and checks the published state and the signals it emitted.
 */
#include "App/Diagnostics/Diagnostics.h"
#include "support/Switches.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

using namespace qm;
using test::switches;
using Category = Diagnostics::Category;

namespace {

// One flight row as the callback received it: its kind ("event", "sent" or "report" in these
// tests) and its six text columns.
struct Row {
    QString kind;
    FlightColumns columns;
};

// A hub with its own clock and a list of the flight rows it hands over.
struct Hub {
    // The callback only appends to rows, so a test can count and compare every row the hub hands
    // over, in order.
    explicit Hub(Collect collect)
        : diagnostics(collect, clock, [this](const QString& kind, const FlightColumns& columns) {
              rows.push_back(Row{kind, columns});
          })
    {
    }

    // Collects the detail texts of the published events in list order, for comparing a whole
    // sequence in one expectation.
    std::vector<QString> details() const
    {
        std::vector<QString> out;
        for (const auto& event : diagnostics.events())
            out.push_back(event.detail);
        return out;
    }

    // clock and rows are declared before diagnostics, so both are constructed before the hub
    // receives the clock and a callback that writes into rows; moving diagnostics above them would
    // hand it members that do not exist yet.
    ManualClock clock;
    std::vector<Row> rows;
    Diagnostics diagnostics;
};

// A text function that counts its calls.
struct Counted {
    // Both the subject and the detail functions point at one counter, so a single integer totals
    // how many texts were built: 2 means both were built once, 0 means neither.
    int* calls;
    QString text;
    QString operator()() const { ++*calls; return text; }
};

}  // namespace

TEST(Diagnostics, LogBuildsTextsOnlyWhenSomethingRecordsThem)
{
    // Each case says whether a log call builds its texts (expectedCalls), keeps an event after
    // tick (expectedEvents) and hands over a flight row (expectedRows).
    struct Case {
        const char* name;
        Collect collect;
        Category category;
        int expectedCalls;      // subject and detail together
        std::size_t expectedEvents;
        std::size_t expectedRows;
    };
    // Control events are kept with every switch off; flightUpload alone turns a video event into a
    // row and keeps no event; flightFile alone builds a screen event's texts yet neither keeps it
    // nor writes a row.
    const Case cases[] = {
        {"all off, screen", Collect{}, Category::screen, 0, 0, 0},
        {"all off, control is kept", Collect{}, Category::control, 2, 1, 0},
        {"log on, screen", switches({&Collect::log}), Category::screen, 2, 1, 0},
        {"only upload, video goes to the flight rows", switches({&Collect::flightUpload}), Category::video, 2, 0, 1},
        {"only file, screen is built but not kept", switches({&Collect::flightFile}), Category::screen, 2, 0, 0},
        {"log and file, video", switches({&Collect::log, &Collect::flightFile}), Category::video, 2, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hub hub(c.collect);
        int calls = 0;
        hub.diagnostics.log(c.category, Counted{&calls, "screen 7"}, Counted{&calls, "started"});
        EXPECT_EQ(calls, c.expectedCalls);
        // Even a kept event stays pending until tick publishes it.
        EXPECT_TRUE(hub.diagnostics.events().empty()) << "published only by tick";
        hub.diagnostics.tick();
        ASSERT_EQ(hub.diagnostics.events().size(), c.expectedEvents);
        if (c.expectedEvents) {
            const auto& event = hub.diagnostics.events().front();
            EXPECT_EQ(event.category, c.category);
            EXPECT_EQ(event.subject, "screen 7");
            EXPECT_EQ(event.detail, "started");
            // The clock is never advanced in this test, so the stamp taken at log time equals the
            // clock's current wall time.
            EXPECT_EQ(event.at.wall, hub.clock.wallNow());
        }
        ASSERT_EQ(hub.rows.size(), c.expectedRows);
        if (c.expectedRows) {
            EXPECT_EQ(hub.rows[0].kind, "event");
            // An event row puts subject and detail in the first two columns and leaves the other
            // four empty.
            EXPECT_EQ(hub.rows[0].columns, (FlightColumns{"screen 7", "started", "", "", "", ""}));
        }
    }
}

TEST(Diagnostics, AcceptsReadyStrings)
{
    Hub hub(switches({&Collect::log}));
    // Ready-made strings are accepted in place of text functions, here a QString subject and a
    // literal detail.
    hub.diagnostics.log(Category::session, QStringLiteral("presenter"), "joined");
    hub.diagnostics.tick();
    ASSERT_EQ(hub.diagnostics.events().size(), 1u);
    EXPECT_EQ(hub.diagnostics.events()[0].subject, "presenter");
}

TEST(Diagnostics, FlightRowsAreHandedOverWithoutTheLockHeld)
{
    // A row receiver that logs back into the hub, as the flight recorder does: with the lock
    // held this would deadlock.
    ManualClock clock;
    // The pointer is filled in only after construction because the callback itself must call back
    // into the same hub.
    Diagnostics* hub = nullptr;
    int rows = 0;
    Diagnostics diagnostics(switches({&Collect::log, &Collect::flightFile}), clock,
                            [&](const QString& kind, const FlightColumns&) {
                                ++rows;
                                hub->log(Category::screen, "flight", "row " + kind);
                                hub->forget("nobody");
                            });
    hub = &diagnostics;
    // The callback's own log call is in the screen category, which writes no row under these
    // switches, so handing over a row does not recurse. That leaves three rows: the event row, the
    // sent row and the report row.
    diagnostics.log(Category::video, "screen 1", "keyframe");
    diagnostics.frame(1, true, 100, false, 0, {"ann"});
    diagnostics.reported("ann", {1, 1, 0, 0, 0, 0});
    diagnostics.tick();
    EXPECT_EQ(rows, 3);
    std::vector<QString> details;
    for (const auto& event : diagnostics.events())
        details.push_back(event.detail);
    // Each row's note comes before the item that produced it: the row is handed over while its
    // item is recorded, before the item itself is queued.
    EXPECT_EQ(details, (std::vector<QString>{"row event", "keyframe", "row sent", "row report", "first delivery report"}));
}

TEST(Diagnostics, FramesBecomeRowsRatesAndViewerCounts)
{
    // The arguments of frame() are display, keyframe, bytes, dropped, backlog and the viewers it
    // was sent to. A sent row's columns follow the same order, with the booleans written as 0 or 1
    // and the last column empty.
    Hub hub(switches({&Collect::frames, &Collect::flightFile}));
    auto& d = hub.diagnostics;
    d.frame(2, false, 1500, true, 3, {"ann", "bob"});
    d.frame(2, true, 250'000, false, 1, {"ann", "bob"});
    d.frame(2, false, 125'000, false, 2, {"ann"});
    d.frame(5, false, 1000, false, 0, {});

    ASSERT_EQ(hub.rows.size(), 4u);
    EXPECT_EQ(hub.rows[0].kind, "sent");
    EXPECT_EQ(hub.rows[0].columns, (FlightColumns{"2", "1500", "0", "1", "3", ""}));
    EXPECT_EQ(hub.rows[1].columns, (FlightColumns{"2", "250000", "1", "0", "1", ""}));

    QSignalSpy ratesSpy(&d, &Diagnostics::ratesChanged);
    QSignalSpy framesSpy(&d, &Diagnostics::framesChanged);
    // For display 2, three frames arrive and one is dropped. fps counts only the two frames that
    // went out, and megabits counts only their bytes: (250000 + 125000) × 8 / 10^6 = 3.0. The
    // backlog is the one carried by the last frame.
    d.tick();
    ASSERT_EQ(d.rates().size(), 2u);
    const auto& two = d.rates().at(2);
    EXPECT_EQ(two.fps, 2);
    EXPECT_EQ(two.keyframes, 1);
    EXPECT_EQ(two.dropped, 1);
    EXPECT_DOUBLE_EQ(two.megabits, 3.0);
    EXPECT_EQ(two.backlog, 2);
    // The published frame list keeps all four frames, the dropped one and display 5's included,
    // while the rates hold one entry per display.
    EXPECT_EQ(d.frames().size(), 4u);
    EXPECT_TRUE(d.frames()[0].dropped);
    EXPECT_EQ(ratesSpy.count(), 1);
    EXPECT_EQ(framesSpy.count(), 1);
    // A dropped frame counts for no viewer.
    EXPECT_EQ(d.delivery().at("ann").sentFrames, 2);
    EXPECT_EQ(d.delivery().at("bob").sentFrames, 1);

    // The next second: counts go back to zero, the last backlog stays.
    d.tick();
    // A tick with no new frames zeroes the counts but keeps the backlog. It emits ratesChanged
    // because the map changed, and leaves framesChanged alone because no frame was added.
    EXPECT_EQ(d.rates().at(2), (Diagnostics::Rates{0, 0, 0, 0.0, 2}));
    EXPECT_EQ(framesSpy.count(), 1);
    EXPECT_EQ(ratesSpy.count(), 2);
    d.tick();
    EXPECT_EQ(ratesSpy.count(), 2) << "an equal map emits nothing";
}

// The rates are counted from every frame: what is being sent shows whether or not frames are
// recorded.
TEST(Diagnostics, WithoutTheFramesSwitchTheRatesAreCountedAndNoFrameIsKept)
{
    // With no switches, rows and the frame list stay empty, but rates are still counted. Only the
    // sent keyframe's bytes count: 5000 × 8 / 10^6 = 0.04 megabits. The dropped frame still adds
    // to dropped and sets the backlog to 4.
    Hub hub(Collect{});
    hub.diagnostics.frame(9, true, 5000, false, 4, {"ann"});
    hub.diagnostics.frame(9, false, 1000, true, 4, {"ann"});
    hub.diagnostics.tick();
    EXPECT_TRUE(hub.rows.empty());
    EXPECT_TRUE(hub.diagnostics.frames().empty());
    EXPECT_EQ(hub.diagnostics.rates().at(9), (Diagnostics::Rates{1, 1, 1, 0.04, 4}));
}

// A display whose capture ended leaves the rates once its last frames are published.
TEST(Diagnostics, AForgottenDisplayLeavesTheRates)
{
    Hub hub(Collect{});
    auto& d = hub.diagnostics;
    d.frame(3, false, 1000, false, 0, {"ann"});
    d.frame(7, false, 1000, false, 1, {"bob"});
    d.tick();
    d.frame(7, false, 1000, false, 2, {"bob"});
    // Forgetting display 7 after its last frame keeps it in the rates for the tick that publishes
    // that frame, then drops it on the next tick.
    d.forgetDisplay(7);
    d.tick();
    ASSERT_EQ(d.rates().count(7), 1u) << "it sent in the last second";
    EXPECT_EQ(d.rates().at(7).fps, 1);
    d.tick();
    EXPECT_EQ(d.rates().count(7), 0u);
    EXPECT_EQ(d.rates().count(3), 1u) << "another display keeps its backlog";
    // Once forgotten, display 7 is absent from the transcript even though the name function could
    // name it.
    EXPECT_EQ(d.transcript([](std::uint32_t id) { return QStringLiteral("Name %1").arg(id); }).indexOf("Name 7"), -1);
}

TEST(Diagnostics, EveryTickIsSignalledEvenWhenNothingChanged)
{
    // ticked fires on every tick, but ratesChanged stays silent while the rate map stays empty.
    Hub hub(Collect{});
    QSignalSpy ticked(&hub.diagnostics, &Diagnostics::ticked);
    QSignalSpy rates(&hub.diagnostics, &Diagnostics::ratesChanged);
    hub.diagnostics.tick();
    hub.clock.advance(1.0);
    hub.diagnostics.tick();
    EXPECT_EQ(ticked.count(), 2);
    EXPECT_EQ(rates.count(), 0);
}

TEST(Diagnostics, CapsKeepTheNewestEventsAndFrames)
{
    Hub hub(switches({&Collect::log, &Collect::frames}));
    auto& d = hub.diagnostics;
    // 2001 events and 2401 frames go in, one more than each cap. The oldest is dropped, so the
    // lists start at detail "1" and at bytes 1.
    for (int i = 0; i <= 2000; ++i)
        d.log(Category::screen, "s", [i] { return QString::number(i); });
    for (int i = 0; i <= 2400; ++i)
        d.frame(1, false, i, false, 0, {});
    d.tick();
    ASSERT_EQ(d.events().size(), 2000u);
    EXPECT_EQ(d.events().front().detail, "1");
    EXPECT_EQ(d.events().back().detail, "2000");
    ASSERT_EQ(d.frames().size(), 2400u);
    EXPECT_EQ(d.frames().front().bytes, 1);

    // The published lists are capped across ticks as well.
    d.log(Category::screen, "s", "newest");
    d.frame(1, false, 99999, false, 0, {});
    d.tick();
    EXPECT_EQ(d.events().size(), 2000u);
    EXPECT_EQ(d.events().front().detail, "2");
    EXPECT_EQ(d.frames().size(), 2400u);
    EXPECT_EQ(d.frames().back().bytes, 99999);
}

TEST(Diagnostics, ReportsGiveVerdictsAndEvents)
{
    Hub hub(switches({&Collect::log, &Collect::flightUpload}));
    auto& d = hub.diagnostics;

    // The Telemetry fields are got frames, kilobytes, longest gap, 95th-percentile gap, skipped,
    // and a sixth tally. The row lists every field except kilobytes, after the viewer's name.
    auto first = d.reported("ann", {10, 55, 499, 40, 1, 5});
    EXPECT_EQ(first, (Diagnostics::Verdict{0, std::nullopt}));
    ASSERT_EQ(hub.rows.size(), 1u);
    EXPECT_EQ(hub.rows[0].kind, "report");
    EXPECT_EQ(hub.rows[0].columns, (FlightColumns{"ann", "10", "499", "40", "1", "5"}));

    // newlyDropped is the rise in the sixth field since the last report: 8 − 5 = 3. A fall to 6
    // gives 0, not −2.
    EXPECT_EQ(d.reported("ann", {20, 55, 500, 40, 1, 8}).newlyDropped, 3);
    EXPECT_EQ(d.reported("ann", {30, 55, 0, 0, 0, 6}).newlyDropped, 0) << "never negative";
    // A got-frames count below the previous one (5 after 30) is treated as a restart of the
    // viewer's tally, which gives 0 and a session event.
    EXPECT_EQ(d.reported("ann", {5, 55, 0, 0, 0, 9}).newlyDropped, 0) << "a restart";
    d.tick();
    // A longest gap of 499 ms raises nothing; 500 ms raises the video event, so the threshold is
    // 500 inclusive.
    EXPECT_EQ(hub.details(), (std::vector<QString>{"first delivery report", "went 500 ms without a frame",
                                                   "restarted its tally; delivery counts rebased"}));
    EXPECT_EQ(d.events()[1].category, Category::video);
    EXPECT_EQ(d.events()[2].category, Category::session);
    EXPECT_EQ(hub.rows.size(), 4u) << "the long-gap event writes no flight row";
}

TEST(Diagnostics, RatioNeedsATrailOfThirtySentFrames)
{
    Hub hub(Collect{});
    auto& d = hub.diagnostics;
    // Sends frames to the one viewer only, with no switches on, so only the delivery tally records
    // them.
    auto send = [&](int count) {
        for (int i = 0; i < count; ++i)
            d.frame(1, false, 10, false, 0, {"ann"});
    };
    EXPECT_FALSE(d.reported("ann", {0, 0, 0, 0, 0, 0}).ratio);
    send(29);
    // The ratio needs at least 30 frames sent between the oldest and newest reports in the trail.
    // Here the trail spans 29 sent, so there is no ratio.
    EXPECT_FALSE(d.reported("ann", {20, 0, 0, 0, 0, 0}).ratio) << "span 29";
    send(1);
    // With 30 sent since the first report, the ratio is the rise in got frames over the rise in
    // sent frames: (27 − 0) / 30.
    auto verdict = d.reported("ann", {27, 0, 0, 0, 0, 0});
    ASSERT_TRUE(verdict.ratio);
    EXPECT_DOUBLE_EQ(*verdict.ratio, 27.0 / 30.0);
    send(30);
    // A got rise of 100 over 60 sent would exceed 1, so the ratio is clamped to 1.0.
    verdict = d.reported("ann", {100, 0, 0, 0, 0, 0});
    ASSERT_TRUE(verdict.ratio);
    EXPECT_EQ(*verdict.ratio, 1.0) << "a viewer that counted more than was sent";

    // After 11 reports the trail holds the newest 10: its first pair is the second report's.
    Hub fresh(Collect{});
    // Each of the 11 reports follows 10 more frames and claims 5 more got. The trail keeps 10
    // reports, from the second (20 sent, 10 got) to the eleventh (110 sent, 55 got), which gives
    // 90 sent, 45 got and a ratio of 0.5.
    for (int report = 0; report < 11; ++report) {
        for (int i = 0; i < 10; ++i)
            fresh.diagnostics.frame(1, false, 10, false, 0, {"bob"});
        fresh.diagnostics.reported("bob", {(report + 1) * 5, 0, 0, 0, 0, 0});
    }
    fresh.diagnostics.tick();
    const auto& bob = fresh.diagnostics.delivery().at("bob");
    EXPECT_EQ(bob.recentSent, 90);
    EXPECT_EQ(bob.recentGot, 45);
    ASSERT_TRUE(bob.ratio());
    EXPECT_DOUBLE_EQ(*bob.ratio(), 0.5);
}

TEST(Diagnostics, DeliveryIsRebuiltFromTheTallies)
{
    Hub hub(Collect{});
    auto& d = hub.diagnostics;
    // A viewer that reports but was never sent a frame gets no delivery entry.
    d.reported("carol", {4, 1, 1, 1, 1, 0});  // reports but was never sent to: no entry
    d.frame(1, false, 10, false, 0, {"ann"});
    QSignalSpy spy(&d, &Diagnostics::deliveryChanged);
    d.tick();
    ASSERT_EQ(d.delivery().size(), 1u);
    const auto& ann = d.delivery().at("ann");
    EXPECT_EQ(ann.sentFrames, 1);
    EXPECT_FALSE(ann.lastReport);
    EXPECT_FALSE(ann.ratio());
    EXPECT_EQ(spy.count(), 1);

    d.reported("ann", {1, 64, 30, 20, 2, 0});
    // The clock advances after the report, so the report's stored uptime is one second behind the
    // clock's current uptime.
    hub.clock.advance(1);
    d.tick();
    const auto& reported = d.delivery().at("ann");
    EXPECT_EQ(reported.gotFrames, 1);
    EXPECT_EQ(reported.gotKilobytes, 64);
    EXPECT_EQ(reported.maxGapMs, 30);
    EXPECT_EQ(reported.p95GapMs, 20);
    EXPECT_EQ(reported.skipped, 2);
    ASSERT_TRUE(reported.lastReport);
    EXPECT_EQ(reported.lastReport->uptime, hub.clock.uptime() - 1);
    // No frames were sent between reports, so there is no span to divide by and no ratio.
    EXPECT_FALSE(reported.ratio()) << "recentSent is 0";
}

TEST(Diagnostics, SilenceIsAnnouncedOncePerSilence)
{
    Hub hub(switches({&Collect::log}));
    auto& d = hub.diagnostics;
    d.frame(1, false, 10, false, 0, {"ann"});
    d.reported("ann", {1, 0, 0, 0, 0, 0});
    d.tick();
    const std::size_t before = d.events().size();
    // Silence events are the only events in the error category in this test, so counting that
    // category counts announcements.
    auto silenceEvents = [&] {
        return std::count_if(d.events().begin(), d.events().end(),
                             [](const auto& e) { return e.category == Category::error; });
    };

    hub.clock.advance(4.0);
    d.tick();
    d.tick();
    // Silence needs strictly more than 4.0 s since the last report; exactly 4.0 s does not count.
    EXPECT_EQ(silenceEvents(), 0) << "exactly 4.0 s is not silent";

    hub.clock.advance(0.001);
    // The tick that first sees the silence queues the event, and the following tick publishes it.
    d.tick();
    EXPECT_EQ(silenceEvents(), 0) << "the event reaches the list one tick later";
    d.tick();
    EXPECT_EQ(silenceEvents(), 1);
    hub.clock.advance(5);
    d.tick();
    d.tick();
    EXPECT_EQ(silenceEvents(), 1) << "announced once";
    const auto& event = d.events().back();
    EXPECT_EQ(event.subject, "ann");
    EXPECT_EQ(event.detail, "stopped reporting — it is the viewer that is quiet, not the link");

    // A report ends the silence without an event; a later silence is announced again.
    d.reported("ann", {2, 0, 0, 0, 0, 0});
    d.tick();
    EXPECT_EQ(d.events().size(), before + 1);
    hub.clock.advance(4.5);
    d.tick();
    d.tick();
    EXPECT_EQ(silenceEvents(), 2);

    // A wall-clock step does not make a viewer silent: ages are on the monotonic clock.
    d.reported("ann", {3, 0, 0, 0, 0, 0});
    // Report ages are measured on the monotonic uptime, so an hour's jump in wall time alone
    // leaves the viewer not silent.
    hub.clock.stepWall(3600);
    d.tick();
    d.tick();
    EXPECT_EQ(silenceEvents(), 2);
}

TEST(Diagnostics, ForgetAndClearStartViewersAfresh)
{
    Hub hub(switches({&Collect::log, &Collect::frames}));
    auto& d = hub.diagnostics;
    d.frame(1, false, 10, false, 3, {"ann"});
    d.reported("ann", {1, 0, 0, 0, 0, 0});
    d.tick();
    ASSERT_EQ(d.delivery().count("ann"), 1u);

    // Forgetting a viewer removes its delivery entry and its baseline. The next report's sixth
    // field (4) therefore yields no drops and counts as a first report again.
    d.forget("ann");
    d.tick();
    EXPECT_EQ(d.delivery().count("ann"), 0u);
    EXPECT_EQ(d.reported("ann", {5, 0, 0, 0, 0, 4}).newlyDropped, 0);
    d.tick();
    EXPECT_EQ(std::count_if(d.events().begin(), d.events().end(),
                            [](const auto& e) { return e.detail == "first delivery report"; }),
              2);

    QSignalSpy events(&d, &Diagnostics::eventsChanged);
    QSignalSpy frames(&d, &Diagnostics::framesChanged);
    QSignalSpy rates(&d, &Diagnostics::ratesChanged);
    d.log(Category::screen, "s", "pending, gone with the clear");
    // clear empties the published lists, the pending items, the rates and the delivery entries. It
    // emits each list's changed signal once, and the event logged just before is discarded with
    // the pending items.
    d.clear();
    EXPECT_TRUE(d.events().empty());
    EXPECT_TRUE(d.frames().empty());
    EXPECT_TRUE(d.rates().empty());
    EXPECT_TRUE(d.delivery().empty());
    EXPECT_EQ(events.count(), 1);
    EXPECT_EQ(frames.count(), 1);
    EXPECT_EQ(rates.count(), 1);
    d.tick();
    EXPECT_TRUE(d.events().empty());
    EXPECT_TRUE(d.rates().empty()) << "the backlog is emptied by clear";
    // A second clear finds every list already empty and emits nothing.
    d.clear();
    EXPECT_EQ(events.count(), 1) << "clearing empty lists emits nothing";

    d.reported("ann", {1, 0, 0, 0, 0, 0});
    d.tick();
    ASSERT_EQ(d.events().size(), 1u);
    EXPECT_EQ(d.events()[0].detail, "first delivery report");
}

TEST(Diagnostics, FramesStillRoutedToADepartedViewerDoNotBringItsTallyBack)
{
    Hub hub(switches({&Collect::log, &Collect::frames}));
    auto& d = hub.diagnostics;
    d.frame(1, false, 10, false, 1, {"ann", "bob"});
    d.reported("ann", {1, 0, 0, 0, 0, 0});
    d.forget("ann");
    // The routing learns of the departure later and still names her for a while.
    d.frame(1, false, 10, false, 1, {"ann", "bob"});
    d.tick();
    EXPECT_EQ(d.delivery().count("ann"), 0u);
    EXPECT_EQ(d.delivery().at("bob").sentFrames, 2);
    EXPECT_NE(d.transcript([](std::uint32_t) { return QString("Screen"); }).indexOf("ann"), -1)
        << "her events stay in the log";

    // Back under the same name: counting resumes from what her first report says she got.
    d.reported("ann", {3, 0, 0, 0, 0, 0});
    d.frame(1, false, 10, false, 1, {"ann"});
    d.tick();
    ASSERT_EQ(d.delivery().count("ann"), 1u);
    EXPECT_EQ(d.delivery().at("ann").sentFrames, 4);

    // A name forgotten long ago is free again, reports or not.
    d.forget("ann");
    // After departedSeconds, the name is free, and frames alone recreate the entry, counting from
    // 1.
    hub.clock.advance(Diagnostics::departedSeconds + 1);
    d.tick();
    d.frame(1, false, 10, false, 1, {"ann"});
    d.tick();
    EXPECT_EQ(d.delivery().at("ann").sentFrames, 1);
}

// A viewer whose counts go on from an earlier connection starts afresh: what it reports is
// never more than was sent to it, after a reconnect late or soon, and after it restarts its tally.
TEST(Diagnostics, AReconnectedViewerNeverShowsMoreDeliveredThanSent)
{
    using Counts = std::pair<std::int64_t, std::int64_t>;  // got, sent
    Hub hub(switches({&Collect::log}));
    auto& d = hub.diagnostics;
    const auto sendFrames = [&](int count) {
        for (int i = 0; i < count; ++i)
            d.frame(1, false, 1024, false, 0, {"ann"});
    };
    // Each check ticks first, because the delivery map is rebuilt only on tick.
    const auto shown = [&] {
        d.tick();
        const Diagnostics::Delivery& ann = d.delivery().at("ann");
        return Counts{ann.gotFrames, ann.sentFrames};
    };
    sendFrames(1600);
    d.reported("ann", {1599, 1600, 0, 0, 2, 0});
    EXPECT_EQ(shown(), (Counts{1599, 1600}));

    // Gone for longer than the hub waits for her; back, her viewer still counting from before.
    d.forget("ann");
    hub.clock.advance(Diagnostics::departedSeconds + 1);
    d.tick();
    sendFrames(246);
    // Her viewer kept counting from the earlier connection (1839 got, 1840 kilobytes). The earlier
    // share is set aside, so the shown figures equal the 246 frames sent since her return, and the
    // kilobytes and skips stay below their raw values.
    d.reported("ann", {1599 + 240, 1600 + 240, 0, 0, 2, 0});
    EXPECT_EQ(shown(), (Counts{246, 246}));
    EXPECT_LT(d.delivery().at("ann").gotKilobytes, 250);
    EXPECT_LT(d.delivery().at("ann").skipped, 2);
    sendFrames(30);
    // From now on, only rises count: 29 more got added to 246 gives 275, against 276 sent.
    d.reported("ann", {1599 + 240 + 29, 1600 + 240 + 29, 0, 0, 2, 0});
    EXPECT_EQ(shown(), (Counts{275, 276}));

    // Her viewer restarts its tally: the figures start again from nothing.
    sendFrames(10);
    // A got count lower than the previous report means the viewer restarted its tally, so both
    // figures restart at 0 from this report.
    d.reported("ann", {8, 8, 0, 0, 0, 0});
    EXPECT_EQ(shown(), (Counts{0, 0}));
    sendFrames(30);
    d.reported("ann", {8 + 30, 8 + 30, 0, 0, 0, 0});
    EXPECT_EQ(shown(), (Counts{30, 30}));

    // Frames in flight when a tally began arrive on top of it: still never more than sent.
    sendFrames(2);
    // The report claims 5 more got while only 2 were sent, so got is capped at sent: 30 + 2 = 32.
    d.reported("ann", {8 + 30 + 5, 8 + 30 + 5, 0, 0, 0, 0});
    EXPECT_EQ(shown(), (Counts{32, 32}));
    const QString transcript = d.transcript({});
    EXPECT_NE(transcript.indexOf("ann  sent 32  got 32"), -1) << transcript.toStdString();
}

// A report carries 32-bit counts and 16-bit gaps; any admitted viewer may send them at their
// largest. The figures set aside for an earlier connection are a share of what is reported,
// so none of them may go below 0 or above what the viewer itself reports.
TEST(Diagnostics, ReportsWithTheLargestFieldsGiveTrueFigures)
{
    constexpr std::int64_t most32 = 0xFFFF'FFFF;
    constexpr std::int64_t most16 = 0xFFFF;
    struct Shown {
        std::int64_t gotFrames, gotKilobytes, skipped;
        bool operator==(const Shown&) const = default;
    };
    struct Case {
        const char* name;
        std::vector<Telemetry> reports;
        Shown expected;
    };
    const Telemetry largest{most32, most32, most16, most16, most32, most32};
    // One frame is sent before the first report in every case, so got frames can never show above
    // 1. Kilobytes and skips keep only the part not set aside for an earlier connection.
    const Case cases[] = {
        {"every field at its largest", {largest}, {1, 1, 1}},
        {"largest kilobytes and skips over two frames", {{2, most32, 0, 0, most32, 0}},
         {1, most32 - most32 / 2, most32 - most32 / 2}},
        {"largest frames alone", {{most32, 0, 0, 0, 0, 0}}, {1, 0, 0}},
        {"restarted just below the largest", {largest, {most32 - 1, most32, most16, most16, most32, most32}}, {0, 0, 0}},
        {"largest after an ordinary first report", {{1, 1, 0, 0, 0, 0}, largest}, {1, most32, most32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hub hub(Collect{});
        auto& d = hub.diagnostics;
        d.frame(1, false, 1024, false, 0, {"ann"});  // one frame sent before her first report
        for (const Telemetry& report : c.reports)
            d.reported("ann", report);
        d.tick();
        ASSERT_EQ(d.delivery().count("ann"), 1u);
        const Diagnostics::Delivery& ann = d.delivery().at("ann");
        const Shown shown{ann.gotFrames, ann.gotKilobytes, ann.skipped};
        EXPECT_EQ(shown, c.expected) << shown.gotFrames << " " << shown.gotKilobytes << " " << shown.skipped;
        // The gap figures are taken as the latest report gives them, even at the 16-bit maximum.
        EXPECT_EQ(ann.maxGapMs, c.reports.back().maxGapMs);
        EXPECT_EQ(ann.p95GapMs, c.reports.back().p95GapMs);
    }
}

// Events about a display name it as the caller does, in the transcript; the flight rows and
// the event itself keep "screen <id>".
TEST(Diagnostics, EventsAboutADisplayAreShownUnderItsName)
{
    Hub hub(switches({&Collect::log}));
    auto& d = hub.diagnostics;
    // logScreen gives the event the subject "screen 445" and records the display id. log with a
    // plain subject records no display, even when the subject looks like a screen.
    d.logScreen(Category::screen, 445, "gone after 100ms");
    d.log(Category::session, "screen 9", "a viewer's own name stays as it is");
    d.logAbout(Category::mark, 445, "screen 445", "clear on screen 445, not on screen 4450");
    d.tick();
    ASSERT_EQ(d.events().size(), 3u);
    EXPECT_EQ(d.events()[0].subject, "screen 445");
    EXPECT_EQ(d.events()[0].display, 445u);
    EXPECT_EQ(d.events()[1].display, std::nullopt);
    const QString transcript = d.transcript([](std::uint32_t id) { return id == 445 ? QString("Extended 2") : QString(); });
    EXPECT_NE(transcript.indexOf("Extended 2  gone after 100ms"), -1) << transcript.toStdString();
    // In the transcript, the display's name replaces "screen 445" in both subject and detail, but
    // only as a whole number, so "screen 4450" stays.
    EXPECT_EQ(transcript.indexOf("screen 445 "), -1);
    EXPECT_NE(transcript.indexOf("screen 9  a viewer's own name stays as it is"), -1);
    EXPECT_NE(transcript.indexOf("Extended 2  clear on Extended 2, not on screen 4450"), -1) << transcript.toStdString();
    // A name is shown as it is, whatever it holds (the transcript doubles a backslash).
    const QString odd = d.transcript([](std::uint32_t) { return QString("\\1 $& %1"); });
    EXPECT_NE(odd.indexOf("clear on \\\\1 $& %1, not on screen 4450"), -1) << odd.toStdString();
}

// An event about a display keeps the name the display had when it was written, whatever the
// names given later; one written before any name was given is named as the caller names it.
TEST(Diagnostics, AnEventKeepsTheNameItsDisplayHadWhenItWasWritten)
{
    Hub hub(switches({&Collect::log}));
    auto& d = hub.diagnostics;
    // The first event is written before any name is given, so the transcript falls back to the
    // caller's function ("Now"). Later events keep the name that was current when each was
    // written.
    d.logScreen(Category::screen, 445, "listed");
    d.nameDisplays({{445, "Extended 3"}});
    d.logScreen(Category::screen, 445, "gone after 100ms");
    d.nameDisplays({{445, "Extended 5"}});
    // Here the subject is a viewer, not the display, so only the "screen 445" in the detail is
    // replaced, using the name current at that moment.
    d.logAbout(Category::mark, 445, "ann", "clear on screen 445");
    d.tick();
    const QString transcript = d.transcript([](std::uint32_t) { return QString("Now"); });
    EXPECT_NE(transcript.indexOf("Now  listed"), -1) << transcript.toStdString();
    EXPECT_NE(transcript.indexOf("Extended 3  gone after 100ms"), -1) << transcript.toStdString();
    EXPECT_NE(transcript.indexOf("ann  clear on Extended 5"), -1) << transcript.toStdString();
    EXPECT_EQ(transcript.indexOf("Extended 5  gone"), -1) << transcript.toStdString();
}

TEST(Diagnostics, FramesOfADisplayWithinAnAge)
{
    Hub hub(switches({&Collect::frames}));
    auto& d = hub.diagnostics;
    // Frames are stamped at uptime 0 (bytes 1), 1 (bytes 2 and 3), and the query runs at uptime 2.
    d.frame(1, false, 1, false, 0, {});
    hub.clock.advance(1);
    d.frame(2, false, 2, false, 0, {});
    d.frame(1, false, 3, false, 0, {});
    hub.clock.advance(1);
    d.tick();
    const double now = hub.clock.uptime();
    auto bytes = [](const std::vector<Diagnostics::Frame>& list) {
        std::vector<std::int64_t> out;
        for (const auto& f : list)
            out.push_back(f.bytes);
        return out;
    };
    // An age of 2.0 includes a frame exactly 2.0 s old, while 1.999 excludes it, so the age bound
    // is inclusive.
    EXPECT_EQ(bytes(d.frames(1, 2.0, now)), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(bytes(d.frames(1, 1.999, now)), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(bytes(d.frames(2, 10, now)), (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(d.frames(3, 10, now).empty());
}

TEST(Diagnostics, SharedHubLivesOnTheGuiThreadWhoeverCreatesIt)
{
    Diagnostics* hub = nullptr;
    // The first call is made from a separate std::thread, yet the instance must belong to the
    // application's main thread, and later calls return the same object.
    std::thread other([&] { hub = &Diagnostics::shared(); });
    other.join();
    EXPECT_EQ(hub->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(&Diagnostics::shared(), hub);
}
