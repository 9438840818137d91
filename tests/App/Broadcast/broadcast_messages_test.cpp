// Viewer messages at the host coordinator, a table per kind: marks and their relay, reactions
// and the feed, telemetry back-off, acknowledgements, flight and probe rows, keyframe and
// refresh throttles, remote input admission and requests for control.

#include "App/Broadcast/Broadcast.h"
#include "App/Marks/MarkBoard.h"
#include "App/Marks/MarkStore.h"
#include "App/Packet/Packet.h"
#include "App/VideoReceiver/ArrivalLog.h"
#include "fixtures/FakeBroadcastCapture.h"
#include "fixtures/LogLines.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace qm;
using qm::test::FakeBroadcastCapture;

namespace {

const PeerId ann = PeerId::make("Ann");
const PeerId bob = PeerId::make("Bob");
const PeerId cy = PeerId::make("Cy");

void spin()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// The host's input as the coordinator sees it, writing down what it is asked to do.
class RecordingInput final : public HostInputSeam {
public:
    bool trusted() override { return true; }
    std::optional<QRect> displayBounds(std::uint32_t display) override
    {
        auto found = bounds.find(display);
        return found == bounds.end() ? std::nullopt : std::optional<QRect>(found->second);
    }
    void pointerInput(const PeerId& peer, std::uint8_t buttons, QPointF at, QRect display) override
    {
        calls << QStringLiteral("input %1 %2 %3,%4").arg(peer.displayName()).arg(buttons).arg(at.x()).arg(at.y());
    }
    void releasePointer(const PeerId& peer) override { calls << QStringLiteral("release ") + peer.displayName(); }
    void scroll(int dx, int dy) override { calls << QStringLiteral("scroll %1,%2").arg(dx).arg(dy); }
    void systemGesture(Packet::SystemGesture gesture) override
    {
        calls << QStringLiteral("gesture %1").arg(int(Packet::raw(gesture)));
    }
    bool startWatching(std::function<void()> arrived) override
    {
        this->arrived = std::move(arrived);
        return true;
    }
    void stopWatching() override { arrived = nullptr; }

    std::map<std::uint32_t, QRect> bounds;
    QStringList calls;
    std::function<void()> arrived;
};

struct Sent {
    Packet::Message message;
    QList<PeerId> to;
    net::SendMode mode;
};

class Host {
public:
    Host()
    {
        input = std::make_shared<RecordingInput>();
        input->bounds[1] = QRect(0, 0, 1000, 500);
        input->bounds[2] = QRect(1000, -100, 800, 600);
        Broadcast::Dependencies deps;
        deps.send = [this](const QByteArray& blob, const QList<PeerId>& to, net::SendMode mode, net::SendHold) {
            std::lock_guard guard(lock);
            sent.push_back({*Packet::decodeMessage(blob), to, mode});
        };
        deps.makeCapture = [this]() -> std::shared_ptr<BroadcastCapture> {
            auto capture = std::make_shared<FakeBroadcastCapture>();
            captures.push_back(capture);
            return capture;
        };
        deps.applyMark = [this](std::uint32_t display, std::uint8_t slot, Packet::Mark kind, double x, double y) {
            marks << QStringLiteral("%1/%2 %3 %4,%5").arg(display).arg(slot).arg(int(Packet::raw(kind))).arg(x).arg(y);
        };
        deps.flightRows = [this](const QString& kind, const FlightColumns& columns) {
            rows << kind + QLatin1Char(':') + QStringList(columns.begin(), columns.end()).join(QLatin1Char(','));
        };
        deps.input = input;
        deps.clock = &clock;
        deps.diagnostics = &diagnostics;
        broadcast = Broadcast::create(std::move(deps));
    }

    // Seats the viewers: Ann and Bob on display 1, Cy on display 2.
    void seat()
    {
        auto a = broadcast->sync({ann, bob, cy}, 1, displays);
        spin();
        auto b = broadcast->assign(cy, 2, displays);
        spin();
        std::lock_guard guard(lock);
        sent.clear();
    }

    void deliver(const PeerId& from, const QByteArray& blob)
    {
        broadcast->receive(blob, from);
        spin();
    }

    FakeBroadcastCapture& capture(std::uint32_t display)
    {
        for (auto& c : captures)
            if (c->display == display)
                return *c;
        ADD_FAILURE() << "no capture of " << display;
        return *captures.front();
    }

    QStringList logLines() { return test::logLines(diagnostics); }

    std::vector<Sent> takeSent()
    {
        std::lock_guard guard(lock);
        return std::exchange(sent, {});
    }

    const std::vector<CaptureDisplay> displays{{1, QRect(0, 0, 1000, 500)}, {2, QRect(1000, -100, 800, 600)}};
    ManualClock clock;
    std::mutex lock;  // guards `sent` and `hubRows`
    QStringList hubRows;  // the flight rows the diagnostics hub wrote
    Diagnostics diagnostics{Collect{.log = true, .flightFile = true}, clock,
                            [this](const QString& kind, const FlightColumns& columns) {
                                std::lock_guard guard(lock);
                                hubRows << kind + QLatin1Char(':') +
                                               QStringList(columns.begin(), columns.end()).join(QLatin1Char(','));
                            }};
    std::shared_ptr<RecordingInput> input;
    std::vector<Sent> sent;
    std::vector<std::shared_ptr<FakeBroadcastCapture>> captures;
    QStringList marks;
    QStringList rows;
    std::shared_ptr<Broadcast> broadcast;
};

TEST(BroadcastMessages, MarksAreAppliedAndRelayedToEveryViewerOfTheDisplay)
{
    Host h;
    h.seat();
    struct Case {
        Packet::Mark kind;
        net::SendMode mode;
        std::optional<BroadcastActivity::Kind> activity;
    };
    const Case cases[] = {
        {Packet::Mark::point, net::SendMode::unreliable, BroadcastActivity::Kind::pointing},
        {Packet::Mark::draw, net::SendMode::reliable, BroadcastActivity::Kind::drawing},
        {Packet::Mark::lift, net::SendMode::reliable, std::nullopt},
        {Packet::Mark::draw, net::SendMode::reliable, BroadcastActivity::Kind::drawing},
        {Packet::Mark::clear, net::SendMode::reliable, std::nullopt},
    };
    for (const Case& c : cases) {
        h.deliver(bob, Packet::encodeMark(c.kind, 0.25, 0.5));
        const auto sent = h.takeSent();
        ASSERT_EQ(sent.size(), 1u);
        const auto* relayed = sent[0].message.as<Packet::Message::RelayedMark>();
        ASSERT_TRUE(relayed);
        EXPECT_EQ(relayed->slot, 0);
        EXPECT_EQ(relayed->kind, c.kind);
        EXPECT_EQ(relayed->x, 0.25);
        EXPECT_EQ(QSet<PeerId>(sent[0].to.begin(), sent[0].to.end()), (QSet<PeerId>{ann, bob}));  // sender included
        EXPECT_EQ(sent[0].mode, c.mode);
        if (c.activity) {
            ASSERT_TRUE(h.broadcast->activity().contains(bob));
            EXPECT_EQ(h.broadcast->activity()[bob].kind, *c.activity);
            EXPECT_EQ(h.broadcast->activity()[bob].display, 1u);
        } else {
            EXPECT_FALSE(h.broadcast->activity().contains(bob));
        }
    }
    EXPECT_EQ(h.marks.size(), 5);
    EXPECT_EQ(h.marks.front(), "1/0 0 0.25,0.5");
    EXPECT_EQ(h.logLines().filter("clear").join('|'), "Bob: clear on screen 1");

    // A second viewer gets the next slot; one without a display changes nothing at all.
    h.deliver(cy, Packet::encodeMark(Packet::Mark::point, 0.1, 0.1));
    EXPECT_EQ(h.takeSent().at(0).message.as<Packet::Message::RelayedMark>()->slot, 1);
    const PeerId stranger = PeerId::make("Dee");
    h.deliver(stranger, Packet::encodeMark(Packet::Mark::draw, 0.1, 0.1));
    EXPECT_TRUE(h.takeSent().empty());
    EXPECT_EQ(h.marks.size(), 6);
    EXPECT_FALSE(h.broadcast->activity().contains(stranger));
    EXPECT_EQ(h.broadcast->slot(stranger), 2);  // it was given none: the next free one now
}

TEST(BroadcastMessages, ReactionsGoToTheFeedWithASlot)
{
    Host h;
    h.seat();
    QSignalSpy feed(h.broadcast.get(), &Broadcast::activityChanged);
    h.deliver(cy, Packet::encodeReaction(Packet::Reaction::tooSmall));
    const PeerId stranger = PeerId::make("Dee");
    h.deliver(stranger, Packet::encodeReaction(Packet::Reaction::yes));
    EXPECT_EQ(feed.count(), 2);
    EXPECT_EQ(h.broadcast->activity()[cy].kind, BroadcastActivity::Kind::reacted);
    EXPECT_EQ(h.broadcast->activity()[cy].reaction, Packet::Reaction::tooSmall);
    EXPECT_EQ(h.broadcast->activity()[cy].display, 2u);
    EXPECT_EQ(h.broadcast->activity()[stranger].display, 0u);
    EXPECT_EQ(h.broadcast->activity()[stranger].slot, 1);
    EXPECT_EQ(h.broadcast->activity()[cy].at, h.clock.uptime());
    const QStringList lines = h.logLines().filter("reacted");
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Cy: reacted 🔍 Too small to read"), QStringLiteral("Dee: reacted 👍 Yes")}));
}

TEST(BroadcastMessages, TelemetryBacksOffBelowTheRatio)
{
    struct Case {
        const char* name;
        int got;             // of 1000 frames sent since the first report
        std::int64_t dropped;  // gapDropped of the second report
        int backOffs;
        const char* line;    // or null
    };
    const Case cases[] = {
        {"ratio exactly 0.67", 670, 0, 0, nullptr},
        {"ratio 0.669", 669, 0, 1, "Ann: only 66% of what was sent arrived; easing off"},
        {"one newly dropped", 1000, 1, 0, nullptr},
        {"two newly dropped", 1000, 2, 1, nullptr},
        {"both", 500, 5, 2, "Ann: only 50% of what was sent arrived; easing off"},
    };
    for (const Case& c : cases) {
        Host h;
        h.seat();
        h.deliver(ann, Packet::encodeTelemetry({0, 0, 0, 0, 0, 0}));
        for (int i = 0; i < 1000; ++i)
            h.diagnostics.frame(1, false, 100, false, 0, {QStringLiteral("Ann")});
        h.deliver(ann, Packet::encodeTelemetry({c.got, 10, 20, 10, 0, c.dropped}));
        EXPECT_EQ(h.capture(1).backedUp.load(), c.backOffs) << c.name;
        const QStringList lines = h.logLines().filter("easing off");
        EXPECT_EQ(lines, c.line ? QStringList{QString::fromUtf8(c.line)} : QStringList{}) << c.name;
    }

    // A viewer without a display: the report is taken, nothing backs off.
    Host h;
    const PeerId stranger = PeerId::make("Dee");
    h.deliver(stranger, Packet::encodeTelemetry({5, 1, 0, 0, 0, 0}));
    EXPECT_EQ(h.logLines().filter("Dee: first delivery report").size(), 1);
    EXPECT_TRUE(h.logLines().filter("easing off").isEmpty());
}

TEST(BroadcastMessages, ATelemetryReportArrivesInTheDeliveryFiguresFieldByField)
{
    Host h;
    h.seat();
    // Ann counts as a viewer, sent as many frames as she reports: a report claiming more than
    // was sent would be taken as one from an earlier connection.
    for (int i = 0; i < 11; ++i)
        h.diagnostics.frame(1, false, 100, false, 0, {QStringLiteral("Ann")});
    // What the viewer's arrival log gave, every field distinct.
    const ArrivalLog::Report arrived{.frames = 11, .kilobytes = 22, .count = 99, .maxGapMs = 33, .p95GapMs = 44,
                                     .skipped = 55, .gapDropped = 66};
    h.deliver(ann, Packet::encodeTelemetry(arrived.telemetry()));
    h.diagnostics.tick();
    ASSERT_TRUE(h.diagnostics.delivery().contains(QStringLiteral("Ann")));
    const Diagnostics::Delivery& got = h.diagnostics.delivery().at(QStringLiteral("Ann"));
    EXPECT_EQ(got.gotFrames, 11);
    EXPECT_EQ(got.gotKilobytes, 22);
    EXPECT_EQ(got.maxGapMs, 33);
    EXPECT_EQ(got.p95GapMs, 44);
    EXPECT_EQ(got.skipped, 55);
    // The gap-dropped count is no delivery figure; the report's flight row carries it.
    std::lock_guard guard(h.lock);
    EXPECT_EQ(h.hubRows.filter(QStringLiteral("report:")), QStringList{QStringLiteral("report:Ann,11,33,44,55,66")});
}

TEST(BroadcastMessages, AcknowledgementPassesOnceEveryViewerOfTheDisplayAcknowledged)
{
    Host h;
    h.seat();
    h.deliver(ann, Packet::encodeAckReference(42));
    EXPECT_TRUE(h.capture(1).acks.empty());
    h.deliver(ann, Packet::encodeAckReference(42));  // the same viewer twice is still one
    EXPECT_TRUE(h.capture(1).acks.empty());
    h.deliver(bob, Packet::encodeAckReference(42));
    EXPECT_EQ(h.capture(1).acks, std::vector<std::uint64_t>{42});
    h.deliver(bob, Packet::encodeAckReference(42));  // a new round
    EXPECT_EQ(h.capture(1).acks.size(), 1u);
    h.deliver(cy, Packet::encodeAckReference(7));  // alone on display 2
    EXPECT_EQ(h.capture(2).acks, std::vector<std::uint64_t>{7});
}

TEST(BroadcastMessages, AcknowledgementsOnlyOneViewerSentAreKeptForTheNewest64Tokens)
{
    // The oldest go, whatever the tokens' values: in rising and in falling order.
    for (const bool rising : {true, false}) {
        SCOPED_TRACE(rising ? "rising tokens" : "falling tokens");
        Host h;
        h.seat();
        const auto nth = [rising](std::uint64_t n) { return rising ? n : 1000 - n; };
        for (std::uint64_t n = 1; n <= 65; ++n)
            h.deliver(ann, Packet::encodeAckReference(nth(n)));
        h.deliver(bob, Packet::encodeAckReference(nth(2)));
        h.deliver(bob, Packet::encodeAckReference(nth(65)));
        EXPECT_EQ(h.capture(1).acks, (std::vector<std::uint64_t>{nth(2), nth(65)}));
        h.deliver(bob, Packet::encodeAckReference(nth(1)));  // ann's acknowledgement of the first was forgotten
        EXPECT_EQ(h.capture(1).acks.size(), 2u);
    }
}

TEST(BroadcastMessages, PartialAcknowledgementsLastUntilTheNextReconcileAndALostDisplayTakesOnlyItsOwn)
{
    Host h;
    h.seat();
    auto joining = h.broadcast->assign(bob, 2, h.displays);  // Bob and Cy on 2, Ann alone on 1
    spin();

    // Display 1 goes with nowhere to move Ann: display 2's open acknowledgement stays.
    h.deliver(cy, Packet::encodeAckReference(5));
    h.capture(1).onDisplayGone();
    spin();
    ASSERT_FALSE(h.broadcast->assignments().contains(ann));
    h.deliver(bob, Packet::encodeAckReference(5));
    EXPECT_EQ(h.capture(2).acks, std::vector<std::uint64_t>{5});

    // A reconcile forgets every open one.
    h.deliver(cy, Packet::encodeAckReference(6));
    auto again = h.broadcast->sync({ann, bob, cy}, 1, h.displays);
    spin();
    h.deliver(bob, Packet::encodeAckReference(6));
    EXPECT_EQ(h.capture(2).acks, std::vector<std::uint64_t>{5}) << "Cy's acknowledgement of 6 was forgotten";
    h.deliver(cy, Packet::encodeAckReference(6));
    EXPECT_EQ(h.capture(2).acks, (std::vector<std::uint64_t>{5, 6}));
}

TEST(BroadcastMessages, ThrottleTimesOutliveTheCaptureAndAStopForgetsOnlyTheKeyframeTime)
{
    Host h;
    h.seat();
    const auto passed = [&](const char* line) { return h.logLines().filter(QLatin1String(line)).size(); };
    const auto ask = [&] {
        h.deliver(cy, Packet::needKeyframeMessage());
        h.deliver(cy, Packet::needRefreshMessage());
    };
    ask();
    ASSERT_EQ(passed("asked for a keyframe"), 1);
    ASSERT_EQ(passed("asked for a refresh"), 1);

    // Display 2 loses its only viewer and its capture stops; a new one starts when Cy comes back.
    auto away = h.broadcast->assign(cy, 1, h.displays);
    spin();
    ASSERT_TRUE(h.capture(2).stopped);
    auto back = h.broadcast->assign(cy, 2, h.displays);
    spin();
    ASSERT_EQ(h.broadcast->captures().count(2), 1u);
    ask();
    EXPECT_EQ(passed("asked for a keyframe"), 1) << "the time of the last one outlived its capture";
    EXPECT_EQ(passed("asked for a refresh"), 1);

    // A stop forgets when a keyframe was last passed on, not when a refresh was.
    auto stopping = h.broadcast->stop();
    spin();
    auto seated = h.broadcast->sync({cy}, 2, h.displays);
    spin();
    ask();
    EXPECT_EQ(passed("asked for a keyframe"), 2);
    EXPECT_EQ(passed("asked for a refresh"), 1);
}

TEST(BroadcastMessages, KeyframeAndRefreshThrottlesPerDisplay)
{
    struct Case {
        QByteArray message;
        double interval;
        std::atomic<int> FakeBroadcastCapture::*counter;
        const char* line;
    };
    const Case cases[] = {
        {Packet::needKeyframeMessage(), 1.0, &FakeBroadcastCapture::keyframes, "asked for a keyframe"},
        {Packet::needRefreshMessage(), 0.15, &FakeBroadcastCapture::refreshes, "asked for a refresh"},
    };
    for (const Case& c : cases) {
        Host h;
        h.seat();
        auto& capture = h.capture(1);
        const int before = (capture.*c.counter).load();
        const int beforeOnTwo = (h.capture(2).*c.counter).load();  // seating asked for one
        h.deliver(ann, c.message);
        h.clock.advance(c.interval / 2);
        h.deliver(bob, c.message);  // another viewer of the same display: throttled
        EXPECT_EQ((capture.*c.counter).load(), before + 1) << c.line;
        h.clock.advance(c.interval / 2);  // exactly the interval after the one passed
        h.deliver(bob, c.message);
        EXPECT_EQ((capture.*c.counter).load(), before + 2) << c.line;
        h.deliver(cy, c.message);  // display 2 has its own throttle
        EXPECT_EQ((h.capture(2).*c.counter).load(), beforeOnTwo + 1) << c.line;
        EXPECT_EQ(h.logLines().filter(QLatin1String(c.line)).size(), 3) << c.line;
    }
}

TEST(BroadcastMessages, FlightAndProbeRecordsBecomeRows)
{
    Host h;
    const PeerId stranger = PeerId::make("Dee");  // no display or control needed
    h.deliver(stranger, Packet::encodeFlight(std::vector<Packet::FlightRecord>{{7, -12, 3}, {8, 40, 0}}));
    h.deliver(stranger, Packet::encodeProbe(std::vector<Packet::ProbeSample>{{true, 250, 0.5, 1.0, 9},
                                                                              {false, 251, 0.0, 0.25, 10}}));
    h.deliver(stranger, Packet::encodeFlight({}));
    EXPECT_EQ(h.rows, (QStringList{
                          "frame:Dee,7,-12,3,,",
                          "frame:Dee,8,40,0,,",
                          // 0.5 and 0.25 travel as fractions of 65535: written as they read back.
                          "probe:Dee,draw,250,0.5000076295109483,1.0,9",
                          "probe:Dee,arrive,251,0.0,0.2500038147554742,10",
                      }));
}

TEST(BroadcastMessages, InputIsTakenOnlyFromAControllerAwayFromLocalActivity)
{
    Host h;
    h.seat();
    h.deliver(ann, Packet::encodeInput(1, 0.5, 0.5));  // no control yet
    h.deliver(ann, Packet::encodeScroll(0, 40));
    EXPECT_TRUE(h.input->calls.isEmpty());

    ASSERT_TRUE(h.broadcast->setControl(ann, true));
    ASSERT_TRUE(h.broadcast->setControl(cy, true));
    h.deliver(ann, Packet::encodeInput(1, 0.5, 0.25));
    h.deliver(cy, Packet::encodeInput(0, 1.0, 0.0));  // display 2: no flip, no clamping here
    h.deliver(ann, Packet::encodeScroll(-3, 40));
    h.deliver(ann, Packet::encodeSystemGesture(Packet::SystemGesture::spaceRight));
    EXPECT_EQ(h.input->calls,
              (QStringList{"input Ann 1 500,125", "input Cy 0 1800,-100", "scroll -3,40", "gesture 3"}));
    EXPECT_EQ(h.logLines().filter("swiped").join('|'), "Ann: swiped three fingers: spaceRight");

    // Local mouse activity: everything is dropped for 2.0 s.
    h.input->calls.clear();
    ASSERT_TRUE(h.input->arrived);
    h.input->arrived();
    spin();
    QStringList released = h.input->calls;  // in the set's order
    released.sort();
    EXPECT_EQ(released, (QStringList{"release Ann", "release Cy"}));
    h.input->calls.clear();
    h.clock.advance(1.99);
    h.deliver(ann, Packet::encodeInput(0, 0.1, 0.1));
    h.deliver(ann, Packet::encodeScroll(0, 40));
    h.deliver(ann, Packet::encodeSystemGesture(Packet::SystemGesture::spaceLeft));
    EXPECT_TRUE(h.input->calls.isEmpty());
    h.clock.advance(0.01);
    h.deliver(ann, Packet::encodeInput(0, 0.1, 0.1));
    EXPECT_EQ(h.input->calls, QStringList{"input Ann 0 100,50"});

    // A display whose bounds are unknown takes no input.
    h.input->calls.clear();
    h.input->bounds.erase(2);
    h.deliver(cy, Packet::encodeInput(1, 0.5, 0.5));
    EXPECT_TRUE(h.input->calls.isEmpty());
}

TEST(BroadcastMessages, RequestsForControlQueueOnceAndHostOnlyKindsChangeNothing)
{
    Host h;
    h.seat();
    QSignalSpy requests(h.broadcast.get(), &Broadcast::controlRequestsChanged);
    h.deliver(ann, Packet::requestControlMessage());
    h.deliver(ann, Packet::requestControlMessage());
    h.deliver(bob, Packet::requestControlMessage());
    EXPECT_EQ(h.broadcast->controlRequests(), (QList<PeerId>{ann, bob}));
    EXPECT_EQ(requests.count(), 2);
    ASSERT_TRUE(h.broadcast->setControl(cy, true));
    h.deliver(cy, Packet::requestControlMessage());
    EXPECT_EQ(h.broadcast->controlRequests().size(), 2);
    EXPECT_EQ(h.logLines().filter("asked for control").size(), 2);

    h.takeSent();
    const QByteArray hostOnly[] = {Packet::identifyMessage(), Packet::encodeCursor(1, 2, 0.5, 0.5),
                                   Packet::encodeCursorHidden(3), Packet::encodeRelayedMark(1, Packet::Mark::draw, 0, 0),
                                   Packet::encodeControlGranted(true), QByteArray("\x63garbage")};
    for (const QByteArray& blob : hostOnly)
        h.deliver(ann, blob);
    EXPECT_TRUE(h.takeSent().empty());
    EXPECT_TRUE(h.marks.isEmpty());
    EXPECT_FALSE(h.broadcast->controlled().contains(ann));
}

TEST(BroadcastMessages, HandlingAfterTheCoordinatorIsGoneDoesNothing)
{
    auto h = std::make_unique<Host>();
    h->seat();
    h->broadcast->receive(Packet::encodeMark(Packet::Mark::draw, 0.5, 0.5), ann);
    h->broadcast.reset();
    spin();
    EXPECT_TRUE(h->marks.isEmpty());
}

TEST(BroadcastMessages, SharedServicesPutMarksOnTheStoreAndRaiseItsVersion)
{
    Broadcast::Dependencies deps;
    Broadcast::useSharedServices(deps);
    ASSERT_TRUE(deps.applyMark && deps.forgetSlot && deps.clearMarks && deps.flightRows && deps.flushUpload &&
                deps.recordUsage);
    MarkStore& store = MarkStore::shared();
    const int before = store.version();
    deps.applyMark(4, 2, Packet::Mark::point, 0.25, 0.75);
    EXPECT_EQ(store.version(), before + 1);
    EXPECT_EQ(store.board(4)->pointers().at(2), QPointF(0.25, 0.75));
    deps.forgetSlot(2);
    EXPECT_TRUE(store.board(4)->pointers().empty());

    // Seams already given are kept.
    int applied = 0;
    Broadcast::Dependencies given;
    given.applyMark = [&](std::uint32_t, std::uint8_t, Packet::Mark, double, double) { ++applied; };
    Broadcast::useSharedServices(given);
    given.applyMark(4, 2, Packet::Mark::point, 0.5, 0.5);
    EXPECT_EQ(applied, 1);
}

}  // namespace

TEST(BroadcastMessages, AViewersMessagesWaitingForTheGuiThreadAreBounded)
{
    Host h;
    h.seat();
    // The GUI thread is behind: nothing is handled while one viewer sends far more than the cap.
    const int flood = Broadcast::maxWaitingPerViewer + 500;
    for (int i = 0; i < flood; ++i)
        h.broadcast->receive(Packet::encodeMark(Packet::Mark::point, 0.5, 0.5), bob);
    h.broadcast->receive(Packet::encodeMark(Packet::Mark::point, 0.1, 0.1), ann);
    spin();
    EXPECT_EQ(h.marks.size(), Broadcast::maxWaitingPerViewer + 1);
    EXPECT_EQ(h.marks.filter("0.1,0.1").size(), 1) << "the other viewer's message is handled";

    // Once handled, the viewer's messages pass again.
    h.deliver(bob, Packet::encodeMark(Packet::Mark::point, 0.2, 0.2));
    EXPECT_EQ(h.marks.filter("0.2,0.2").size(), 1);
}

TEST(BroadcastMessages, InputWithoutControlNeverWaitsForTheGuiThreadAndEveryDropIsSaidOnceATick)
{
    Host h;
    h.seat();
    // The GUI thread is behind: Ann's input without control takes no place in the queue, Bob's
    // marks fill his.
    const int flood = Broadcast::maxWaitingPerViewer + 476;
    for (int i = 0; i < flood; ++i) {
        h.broadcast->receive(Packet::encodeInput(1, 0.5, 0.5), ann);
        h.broadcast->receive(Packet::encodeScroll(0, 1), ann);
        h.broadcast->receive(Packet::encodeMark(Packet::Mark::point, 0.5, 0.5), bob);
    }
    EXPECT_EQ(h.broadcast->waitingMessages(), Broadcast::maxWaitingPerViewer);
    spin();
    EXPECT_EQ(h.broadcast->waitingMessages(), 0);
    EXPECT_TRUE(h.input->calls.isEmpty());

    // Said at the hub's tick, one line per viewer and reason, then counted afresh.
    h.diagnostics.tick();
    QStringList dropped = h.logLines().filter("dropped");
    dropped.sort();
    EXPECT_EQ(dropped, (QStringList{QStringLiteral("Ann: dropped %1 input messages: it has no control").arg(2 * flood),
                                    "Bob: dropped 476 messages: too many were waiting to be handled"}));
    h.diagnostics.tick();
    EXPECT_EQ(h.logLines().filter("dropped").size(), 2);

    // A grant reaches the network thread before the viewer hears of it: its next input passes.
    ASSERT_TRUE(h.broadcast->setControl(ann, true));
    std::thread network([&] { h.broadcast->receive(Packet::encodeInput(1, 0.5, 0.25), ann); });
    network.join();
    EXPECT_EQ(h.broadcast->waitingMessages(), 1);
    spin();
    EXPECT_EQ(h.input->calls, QStringList{"input Ann 1 500,125"});

    // Once revoked, it is dropped there again.
    ASSERT_TRUE(h.broadcast->setControl(ann, false));
    h.broadcast->receive(Packet::encodeInput(1, 0.5, 0.25), ann);
    EXPECT_EQ(h.broadcast->waitingMessages(), 0);
}

TEST(BroadcastMessages, AViewerMovedToAnotherDisplayIsToldToClearTheMarksOfTheOldOne)
{
    Host h;
    h.seat();
    // Ann draws and Bob points on display 1; Cy reacts on display 2.
    h.deliver(ann, Packet::encodeMark(Packet::Mark::draw, 0.2, 0.2));
    h.deliver(bob, Packet::encodeMark(Packet::Mark::point, 0.3, 0.3));
    h.deliver(cy, Packet::encodeReaction(Packet::Reaction::hand));
    h.takeSent();

    // Bob moves to display 2: every slot's marks go from his picture before anything of display 2.
    auto moving = h.broadcast->assign(bob, 2, h.displays);
    spin();
    std::vector<std::pair<std::uint8_t, QList<PeerId>>> clears;
    for (const Sent& s : h.takeSent())
        if (const auto* mark = s.message.as<Packet::Message::RelayedMark>()) {
            EXPECT_EQ(mark->kind, Packet::Mark::clear);
            EXPECT_EQ(s.mode, net::SendMode::reliable);
            clears.emplace_back(mark->slot, s.to);
        }
    EXPECT_EQ(clears, (std::vector<std::pair<std::uint8_t, QList<PeerId>>>{{0, {bob}}, {1, {bob}}, {2, {bob}}}));
    // Ann's next stroke reaches display 1's viewers only.
    h.deliver(ann, Packet::encodeMark(Packet::Mark::draw, 0.4, 0.4));
    EXPECT_EQ(h.takeSent().at(0).to, QList<PeerId>{ann});

    // Assigned again to the display it watches, or seated for the first time: nothing to clear.
    auto again = h.broadcast->assign(bob, 2, h.displays);
    spin();
    const PeerId dee = PeerId::make("Dee");
    auto joining = h.broadcast->sync({ann, bob, cy, dee}, 1, h.displays);
    spin();
    for (const Sent& s : h.takeSent())
        EXPECT_FALSE(s.message.is<Packet::Message::RelayedMark>());
}
