// Video routing with back-pressure: the decision table, drop mode, drains, slow sends and stale
// send jobs. Send jobs are held by the test and run when it says, so backlogs are exact.

#include "App/Broadcast/BroadcastRouter.h"
#include "App/Packet/Packet.h"
#include "fixtures/FakeBroadcastCapture.h"

#include <gtest/gtest.h>

#include <deque>

using namespace qm;
using qm::test::FakeBroadcastCapture;

namespace {

enum class Kind { droppable, reference, keyframe, recovery, tooShort, empty };

QByteArray frame(Kind kind)
{
    switch (kind) {
    case Kind::empty: return {};
    case Kind::tooShort: return QByteArray("\x00\x01\x02", 3);
    default: break;
    }
    QByteArray message(24, '\0');
    message[0] = kind == Kind::keyframe ? 1 : 0;
    std::uint8_t flags = 0;
    if (kind == Kind::droppable)
        flags |= Packet::videoFlagDroppable;
    if (kind == Kind::recovery)
        flags |= Packet::videoFlagRecovery;
    message[Packet::videoFlagsOffset] = char(flags);
    return message;
}

struct Sent {
    QByteArray blob;
    net::SendMode mode;
    QList<PeerId> to;
};

class RouterHarness {
public:
    RouterHarness()
    {
        router = std::make_shared<BroadcastRouter>(
            [this](const QByteArray& blob, const QList<PeerId>& to, net::SendMode mode, net::SendHold pending) {
                sent.push_back({blob, mode, to});
                clock.advance(sendTakes);
                if (keepHolds || (stuck && to.contains(*stuck)))
                    holds.push_back(std::move(pending));
            },
            diagnostics, clock, [this](std::function<void()> job) { jobs.push_back(std::move(job)); });
        router->setRouting({{7, {PeerId::make("Ann")}}});
    }
    void route(Kind kind) { router->route(frame(kind), 7, capture); }
    void runJobs(int count = -1)
    {
        while (!jobs.empty() && count-- != 0) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }
    // Builds up `backlog` pending sends without entering drop mode (resync frames always pass).
    void pend(int backlog)
    {
        for (int i = 0; i < backlog; ++i)
            route(Kind::keyframe);
        sent.clear();
    }
    void enterDropMode()
    {
        pend(2);
        route(Kind::reference);
    }
    int refreshes() const { return fake->refreshes; }
    int keyframes() const { return fake->keyframes; }
    QStringList logLines()
    {
        diagnostics.tick();
        QStringList lines;
        for (const auto& e : diagnostics.events())
            lines << e.detail;
        return lines;
    }
    Diagnostics::Frame lastFrame()
    {
        diagnostics.tick();
        return diagnostics.frames().back();
    }

    ManualClock clock;
    Diagnostics diagnostics{Collect{.log = true, .frames = true}, clock};
    std::shared_ptr<BroadcastRouter> router;
    std::shared_ptr<FakeBroadcastCapture> fake = std::make_shared<FakeBroadcastCapture>();
    std::weak_ptr<BroadcastCapture> capture = fake;
    std::deque<std::function<void()>> jobs;
    std::vector<Sent> sent;
    double sendTakes = 0;
    // Kept, the sends stay pending as if their bytes had not left yet; let go, they are over.
    bool keepHolds = false;
    std::optional<PeerId> stuck;  // this viewer's copies are kept whatever keepHolds says
    std::deque<net::SendHold> holds;
};

}  // namespace

TEST(BroadcastRouting, DecisionTable)
{
    enum class Expect { unreliable, reliable, dropped, startsDropMode };
    struct Case {
        int backlog;
        bool dropMode;
        Kind kind;
        Expect expect;
    };
    const Case cases[] = {
        {0, false, Kind::droppable, Expect::unreliable}, {0, false, Kind::reference, Expect::unreliable},
        {0, false, Kind::keyframe, Expect::reliable},    {0, false, Kind::recovery, Expect::reliable},
        {0, false, Kind::tooShort, Expect::unreliable},  {0, false, Kind::empty, Expect::unreliable},
        {1, false, Kind::droppable, Expect::unreliable}, {1, false, Kind::reference, Expect::unreliable},
        {2, false, Kind::droppable, Expect::dropped},    {2, false, Kind::reference, Expect::startsDropMode},
        {2, false, Kind::keyframe, Expect::reliable},    {2, false, Kind::recovery, Expect::reliable},
        {2, false, Kind::tooShort, Expect::startsDropMode}, {5, false, Kind::droppable, Expect::dropped},
        {5, false, Kind::reference, Expect::startsDropMode}, {5, false, Kind::keyframe, Expect::reliable},
        {3, true, Kind::droppable, Expect::dropped},     {3, true, Kind::reference, Expect::dropped},
        {3, true, Kind::keyframe, Expect::reliable},     {3, true, Kind::recovery, Expect::reliable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "backlog " << c.backlog << " drop mode " << c.dropMode << " kind " << int(c.kind));
        RouterHarness h;
        h.pend(c.backlog);
        if (c.dropMode)
            h.route(Kind::reference);
        ASSERT_EQ(h.router->dropping(7), c.dropMode);
        const int backedUpBefore = h.fake->backedUp;
        h.route(c.kind);
        h.runJobs();
        switch (c.expect) {
        case Expect::unreliable:
        case Expect::reliable:
            ASSERT_EQ(h.sent.size(), std::size_t(c.backlog) + 1);  // the pending ones ran too
            EXPECT_EQ(h.sent.back().blob, frame(c.kind));
            EXPECT_EQ(h.sent.back().mode, c.expect == Expect::reliable ? net::SendMode::reliable : net::SendMode::unreliable);
            EXPECT_FALSE(h.router->dropping(7));
            break;
        case Expect::dropped:
        case Expect::startsDropMode:
            EXPECT_EQ(h.sent.size(), std::size_t(c.backlog));
            EXPECT_TRUE(h.lastFrame().dropped);
            EXPECT_EQ(h.router->dropping(7), c.dropMode || c.expect == Expect::startsDropMode);
            EXPECT_EQ(h.fake->backedUp, backedUpBefore + (c.dropMode ? 0 : 1));
            break;
        }
        const bool logged = h.logLines().contains(
            QString("send pipe backed up at %1; dropping deltas until it drains").arg(c.backlog));
        EXPECT_EQ(logged, c.dropMode || c.expect == Expect::startsDropMode);
    }
}

TEST(BroadcastRouting, DropModeForcesAKeyframeEveryHalfSecond)
{
    RouterHarness h;
    h.enterDropMode();
    for (double step : {0.2, 0.2})
        h.clock.advance(step), h.route(Kind::reference);
    EXPECT_EQ(h.keyframes(), 0);
    h.clock.advance(0.2);  // 0.6 s after drop mode began
    h.route(Kind::reference);
    EXPECT_EQ(h.keyframes(), 1);
    EXPECT_EQ(h.logLines().count("still dropping after the refresh; forcing a keyframe"), 1);
    h.clock.advance(0.3);
    h.route(Kind::droppable);
    EXPECT_EQ(h.keyframes(), 1);
    h.clock.advance(0.2);  // 0.5 s after the last forced keyframe
    h.route(Kind::droppable);
    EXPECT_EQ(h.keyframes(), 2);

    // The resync frame ends drop mode whatever the backlog, and goes out reliably.
    h.route(Kind::recovery);
    EXPECT_FALSE(h.router->dropping(7));
    h.runJobs();
    EXPECT_EQ(h.sent.back().mode, net::SendMode::reliable);
}

TEST(BroadcastRouting, DrainInDropModeAsksOneRefreshAndAQuietDrainNone)
{
    RouterHarness h;
    h.pend(1);
    h.runJobs();
    EXPECT_EQ(h.refreshes(), 0);
    EXPECT_FALSE(h.logLines().contains("send pipe drained; asking for a recovery refresh"));

    h.enterDropMode();
    h.runJobs(1);
    EXPECT_EQ(h.refreshes(), 0);  // one send still pending
    h.runJobs();
    EXPECT_EQ(h.refreshes(), 1);
    EXPECT_EQ(h.logLines().count("send pipe drained; asking for a recovery refresh"), 1);
}

TEST(BroadcastRouting, ASlowSendCountsAsBackedUp)
{
    RouterHarness h;
    h.sendTakes = 0.3;
    h.route(Kind::reference);
    h.runJobs();
    EXPECT_EQ(h.fake->backedUp, 1);
    h.sendTakes = 0.25;  // not more than the limit
    h.route(Kind::reference);
    h.runJobs();
    EXPECT_EQ(h.fake->backedUp, 1);
}

// With two viewers, a slow copy cuts the bit rate only when no other viewer is less backed up:
// the display keeps its faster viewer's pace, and the slower one is held back alone.
TEST(BroadcastRouting, ASlowCopyCutsTheRateOnlyWhenNoOtherViewerIsAhead)
{
    RouterHarness h;
    const PeerId ann = PeerId::make("Ann");
    const PeerId bob = PeerId::make("Bob");
    h.router->setRouting({{7, {ann, bob}}});
    struct Case {
        const char* what;
        bool annSlowToo;
        int cuts;
    };
    const Case cases[] = {
        {"only Bob's copies are slow", false, 0},
        {"both viewers' copies are slow: the first to leave cuts", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = h.fake->backedUp;
        h.stuck = bob;
        h.keepHolds = c.annSlowToo;
        h.route(Kind::reference);
        h.runJobs();
        h.clock.advance(0.3);
        h.holds.clear();  // Bob's copy (and Ann's, when kept) leaves after 0.3 s
        EXPECT_EQ(h.router->backlog(7, bob), 0);
        EXPECT_EQ(h.fake->backedUp - before, c.cuts);
    }
}

TEST(BroadcastRouting, StaleSendJobsDoNotTouchANewBacklog)
{
    RouterHarness h;
    h.pend(2);
    h.enterDropMode();
    h.router->removeDisplay(7);  // the display's capture was dropped ...
    h.router->setRouting({{7, {PeerId::make("Ann")}}});  // ... and a new one routes again
    h.route(Kind::reference);
    EXPECT_EQ(h.router->backlog(7), 1);
    h.runJobs(4);  // the four stale jobs
    EXPECT_EQ(h.router->backlog(7), 1);
    EXPECT_EQ(h.refreshes(), 0);
    h.runJobs();
    EXPECT_EQ(h.router->backlog(7), 0);

    h.pend(2);
    h.router->clearSendState();  // stop
    h.runJobs();
    EXPECT_EQ(h.router->backlog(7), 0);
}

TEST(BroadcastRouting, FramesWithoutViewersAreNotRecorded)
{
    RouterHarness h;
    h.router->setRouting({});
    h.route(Kind::keyframe);
    EXPECT_TRUE(h.jobs.empty());
    h.diagnostics.tick();
    EXPECT_TRUE(h.diagnostics.frames().empty());
    EXPECT_EQ(h.fake->backedUp, 0);
}

TEST(BroadcastRouting, JobsOfAReleasedRouterDoNothing)
{
    RouterHarness h;
    h.route(Kind::reference);
    h.router.reset();
    h.runJobs();
    EXPECT_TRUE(h.sent.empty());
}

TEST(BroadcastRouting, ASendIsPendingUntilItsBytesHaveLeftAndItsTimeRunsUntilThen)
{
    RouterHarness h;
    h.keepHolds = true;
    h.route(Kind::reference);
    h.route(Kind::reference);
    h.runJobs();
    ASSERT_EQ(h.sent.size(), 2u);
    EXPECT_EQ(h.router->backlog(7), 2) << "handed to the sender, not gone yet";
    h.route(Kind::reference);
    EXPECT_TRUE(h.router->dropping(7));
    EXPECT_EQ(h.fake->backedUp, 1);

    h.clock.advance(0.3);  // the network takes its time
    h.holds.pop_front();
    EXPECT_EQ(h.router->backlog(7), 1);
    EXPECT_EQ(h.fake->backedUp, 2) << "a send over 0.25 s counts as backed up";
    EXPECT_EQ(h.refreshes(), 0);
    h.holds.pop_front();
    EXPECT_EQ(h.router->backlog(7), 0);
    EXPECT_EQ(h.fake->backedUp, 3);
    EXPECT_EQ(h.refreshes(), 1) << "drained in drop mode";
}

// Two viewers of one display, one of whose copies never leave (a link that stopped reading).
TEST(BroadcastRouting, AViewerWhoseCopiesNeverLeaveHoldsBackOnlyItself)
{
    RouterHarness h;
    const PeerId ann = PeerId::make("Ann");
    const PeerId bob = PeerId::make("Bob");
    h.router->setRouting({{7, {ann, bob}}});
    h.stuck = bob;
    const auto sentTo = [&](const PeerId& peer, std::size_t from = 0) {
        return std::count_if(h.sent.begin() + std::ptrdiff_t(from), h.sent.end(),
                             [&](const Sent& s) { return s.to.contains(peer); });
    };

    for (int i = 0; i < 100; ++i) {
        h.route(Kind::droppable);
        h.runJobs();
    }
    EXPECT_FALSE(h.router->dropping(7));
    EXPECT_GE(sentTo(ann), 90);
    EXPECT_EQ(h.router->backlog(7), 0) << "the display's backlog is its least backed-up viewer's";
    EXPECT_EQ(h.router->backlog(7, bob), BroadcastRouter::backlogLimit);
    EXPECT_EQ(h.router->heldBackFrames(), 100 - BroadcastRouter::backlogLimit);
    EXPECT_EQ(h.logLines().count("Bob's link is backed up; dropping its video until it drains"), 1);

    // Deltas and keyframes alike go to the fast viewer only: the stuck one's queue stays short.
    const std::size_t before = h.sent.size();
    for (const Kind kind : {Kind::reference, Kind::keyframe, Kind::recovery, Kind::reference}) {
        h.route(kind);
        h.runJobs();
    }
    EXPECT_EQ(sentTo(ann, before), 4);
    EXPECT_EQ(sentTo(bob, before), 0);
    EXPECT_EQ(h.router->backlog(7, bob), BroadcastRouter::backlogLimit);
    EXPECT_EQ(h.refreshes(), 0);
    EXPECT_EQ(h.keyframes(), 0);

    // It drains: one recovery refresh, and its deltas wait for the resync that follows.
    h.clock.advance(1.0);
    h.holds.clear();
    EXPECT_EQ(h.router->backlog(7, bob), 0);
    EXPECT_EQ(h.refreshes(), 1);
    EXPECT_EQ(h.logLines().filter("Bob's link drained after").size(), 1);
    const std::size_t drained = h.sent.size();
    h.route(Kind::reference);
    h.runJobs();
    EXPECT_EQ(sentTo(bob, drained), 0);
    h.stuck.reset();
    h.route(Kind::recovery);
    h.route(Kind::reference);
    h.runJobs();
    EXPECT_EQ(sentTo(bob, drained), 2);
    EXPECT_EQ(sentTo(ann, drained), 3);
    EXPECT_FALSE(h.router->dropping(7));
}

// Every viewer backed up: the display's own drop mode, as with one viewer.
TEST(BroadcastRouting, WhenEveryViewerIsBackedUpTheDisplayDrops)
{
    RouterHarness h;
    h.router->setRouting({{7, {PeerId::make("Ann"), PeerId::make("Bob")}}});
    h.keepHolds = true;
    h.pend(2);
    h.runJobs();
    EXPECT_EQ(h.router->backlog(7), 2);
    h.route(Kind::reference);
    EXPECT_TRUE(h.router->dropping(7));
    EXPECT_EQ(h.router->heldBackFrames(), 0);
    h.sent.clear();
    h.route(Kind::keyframe);  // a resync still reaches both
    h.runJobs();
    ASSERT_EQ(h.sent.size(), 2u);
    EXPECT_FALSE(h.router->dropping(7));
    h.holds.clear();
    EXPECT_EQ(h.router->backlog(7), 0);
}

// A viewer that leaves the display takes its backlog with it; its late releases touch nothing.
TEST(BroadcastRouting, AViewerThatLeavesTakesItsBacklogWithIt)
{
    RouterHarness h;
    const PeerId ann = PeerId::make("Ann");
    h.router->setRouting({{7, {ann}}});
    h.keepHolds = true;
    h.route(Kind::reference);
    h.runJobs();
    EXPECT_EQ(h.router->backlog(7, ann), 1);
    h.router->setRouting({});
    h.router->setRouting({{7, {ann}}});
    h.route(Kind::reference);
    h.runJobs();
    h.holds.pop_front();  // the copy from before it left
    EXPECT_EQ(h.router->backlog(7, ann), 1);
    h.holds.pop_front();
    EXPECT_EQ(h.router->backlog(7, ann), 0);
}
