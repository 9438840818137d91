/*
 * Unit tests that drive a VideoReceiver on a ManualClock, with a fake display layer and recorded
 * viewer callbacks standing in for the screen and the host link. Host stamps encoded video packets
 * the way a capture numbers them, and Fixture hands each blob to handle, then runs posted events
 * so work queued for the GUI thread has happened before anything is checked. Advancing the shared
 * clock is what lets held pictures come due, throttles run out and glides move. The tests cover
 * decode and show timing, flushes on a new format, reset or failed layer, request throttles, late
 * frames, reset races, overlay geometry and the arrivals log.
 */
#include "App/Packet/Packet.h"
#include "App/VideoReceiver/VideoReceiver.h"

#include "fixtures/FakeDisplayLayer.h"
#include "fixtures/TinyH264.h"
#include "fixtures/ViewerCallbacks.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace qm;
using qm::test::FakeDisplayLayer;
using qm::test::ViewerCallbacks;
using Display = video::VideoSample::Display;
namespace h264 = qm::test::h264;

namespace {

// The host's side of the stream: numbers frames as the capture does.
struct Host {
    // The same clock the fixture hands the receiver, so sentMs is read off the time the receiver
    // judges lateness by.
    ManualClock& clock;
    // Starts at 100, so the first frame's payload is the text "100", which tests match against
    // what was shown.
    std::uint16_t sequence = 100;
    // Counts non-droppable frames; each one increments before stamping, so the first frame carries
    // base 41.
    std::uint16_t base = 40;
    // Sizes are in 16-pixel macroblocks: 2 x 1 gives the 32 x 16 video size the tests expect.
    QByteArray sps = h264::sps(2, 1);
    QByteArray pps = h264::pps();

    // Returns the unencoded frame so a test can shift sentMs or keep its sequence before encoding
    // it.
    Packet::Decoded frame(bool keyframe, bool droppable = false, std::optional<std::uint64_t> token = {})
    {
        Packet::Decoded d;
        d.keyframe = keyframe;
        d.sentMs = clock.hostTimeMs();
        // Post-increment: this frame gets the current number and the uint16 wraps past 65535.
        d.sequence = sequence++;
        // A droppable frame leaves base alone, so it repeats the base of the frame before it.
        if (!droppable)
            ++base;
        d.baseSequence = base;
        d.droppable = droppable;
        d.ltrToken = token;
        if (keyframe) {
            d.sps = sps;
            d.pps = pps;
        }
        // The decimal sequence as payload lets a shown sample be traced to the frame it came from.
        d.payload = QByteArray::number(d.sequence);
        return d;
    }
    QByteArray keyframe(std::optional<std::uint64_t> token = {}) { return Packet::encodeVideo(frame(true, false, token)); }
    QByteArray delta(std::optional<std::uint64_t> token = {}, bool droppable = false)
    {
        return Packet::encodeVideo(frame(false, droppable, token));
    }
};

void settle()
{
    // Three rounds, so work that a posted event posts in turn also runs before the test looks.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
}

Collect recording()
{
    // Turns on the records that takeFlightRecords and takeProbeSamples hand back; without them
    // those lists stay empty.
    Collect c;
    c.viewerFrames = true;
    c.cursorProbe = true;
    return c;
}

struct Fixture : ::testing::Test {
    ManualClock clock;
    // Owned by the receiver through the unique_ptr below; declared first so it exists when the
    // receiver is built, and valid only while the receiver lives.
    FakeDisplayLayer* layer = new FakeDisplayLayer;
    std::unique_ptr<VideoReceiver> receiver =
        std::make_unique<VideoReceiver>(std::unique_ptr<video::DisplayLayer>(layer), clock, recording());
    ViewerCallbacks screen;
    Host host{clock};

    Fixture()
    {
        // Callbacks go in before any blob arrives, so the first request or acknowledgement is
        // recorded.
        screen.install(*receiver);
        layer->setBounds(QSizeF(320, 160));
    }

    void deliver(const QByteArray& blob)
    {
        receiver->handle(blob);
        settle();
    }
    // Delivers and lets the due times pass.
    void deliverAndShow(const QByteArray& blob)
    {
        deliver(blob);
        // 0.2 s is past the 0.12 s hold a picture waits before it shows, so the frame is on screen
        // afterwards.
        clock.advance(0.2);
    }
    std::vector<std::uint8_t> flags()
    {
        std::vector<std::uint8_t> out;
        // Taking the records empties them, so each call sees only what came since the last.
        for (const auto& r : receiver->takeFlightRecords())
            out.push_back(r.flags);
        return out;
    }
};

// Collects what goes to the "arrivals" log.
struct ArrivalLines {
    // A captureless lambda is needed for qInstallMessageHandler, so the handler reaches the vector
    // through this static; only one ArrivalLines may exist at a time.
    static inline std::vector<std::string>* lines = nullptr;
    std::vector<std::string> captured;
    QtMessageHandler previous;
    ArrivalLines()
    {
        lines = &captured;
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            // Only the "arrivals" category is kept; other messages are not passed to the previous
            // handler.
            if (context.category && std::string(context.category) == "arrivals")
                lines->push_back(text.toStdString());
        });
    }
    ~ArrivalLines()
    {
        // Restores the handler in place before construction so later tests log as before.
        qInstallMessageHandler(previous);
        lines = nullptr;
    }
};

}  // namespace

TEST_F(Fixture, LogsGapsOfAtLeastAHundredFiftyMilliseconds)
{
    ArrivalLines log;
    deliver(host.keyframe());  // the first frame after a reset never logs
    // 0.149 s is under the threshold and logs nothing; 0.15 s logs "150 ms", and 0.2226 s is
    // rounded to "223 ms".
    clock.advance(0.149);
    deliver(host.delta());
    clock.advance(0.15);
    deliver(host.delta());
    clock.advance(0.2226);
    deliver(host.delta());
    EXPECT_EQ(log.captured, (std::vector<std::string>{"no video for 150 ms, then a frame", "no video for 223 ms, then a frame"}));

    // After a reset the first frame starts afresh, so even a 5 s gap adds no line.
    receiver->reset();
    settle();
    clock.advance(5);
    deliver(host.keyframe());
    EXPECT_EQ(log.captured.size(), 2u);
}

TEST_F(Fixture, DecodesAKeyframeAtOnceShowsItAfterTheHoldAndAcknowledgesItsToken)
{
    // The keyframe is decoded on arrival but marked WhenDue; it shows only once the 0.12 s hold
    // has run.
    deliver(host.keyframe(7));
    EXPECT_EQ(receiver->videoSize(), QSize(32, 16));
    EXPECT_EQ(layer->flushes, 1);  // the new format
    const auto decoding = layer->takeSamples();
    ASSERT_EQ(decoding.size(), 1u);
    EXPECT_EQ(decoding[0].display, Display::WhenDue);
    EXPECT_TRUE(layer->takeShown().empty());
    EXPECT_EQ(receiver->pendingCount(), 1u);
    // At 0.119 s it is still pending and token 7 unacknowledged; at 0.121 s it shows and only then
    // is the token acknowledged.
    clock.advance(0.119);
    EXPECT_EQ(receiver->pendingCount(), 1u);
    EXPECT_TRUE(layer->takeShown().empty());
    EXPECT_TRUE(screen.acknowledged().empty());
    clock.advance(0.002);
    const auto shown = layer->takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].payload, QByteArray("100"));
    EXPECT_TRUE(layer->takeSamples().empty());  // nothing more to decode
    EXPECT_EQ(screen.acknowledged(), std::vector<std::uint64_t>{7});
    EXPECT_EQ(flags(), std::vector<std::uint8_t>{1 | 8});
}

TEST_F(Fixture, AFormatChangeAResetOrAFailedLayerDiscardsPicturesNotYetShown)
{
    struct Case {
        const char* name;
        std::function<void()> discard;
    };
    const std::vector<Case> cases{
        {"format change",
         [&] {
             // Toggles between two sizes so the discarding keyframe always differs from the format
             // in use, whichever size the previous case left.
             host.sps = host.sps == h264::sps(2, 1) ? h264::sps(4, 3) : h264::sps(2, 1);
             deliver(host.keyframe());
         }},
        {"reset",
         [&] {
             receiver->reset();
             settle();
         }},
        {"failed layer",
         [&] {
             layer->setStatus(video::DisplayLayer::Status::Failed);
             deliver(host.delta());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a shown picture and a clean record of what was sent.
        deliverAndShow(host.keyframe());
        layer->takeShown();
        screen.sent.clear();
        // Token 42 marks the frame that must be discarded: it must never show nor be acknowledged.
        const Packet::Decoded waiting = host.frame(true, false, 42);
        deliver(Packet::encodeVideo(waiting));  // decoding, due in 0.12 s
        ASSERT_EQ(layer->waiting(), 1u);
        const int flushes = layer->flushes;
        // Halfway through the hold, so the picture is still waiting when the discard happens.
        clock.advance(0.05);
        c.discard();
        // Each kind of discard flushes the layer exactly once.
        EXPECT_EQ(layer->flushes, flushes + 1);
        clock.advance(1);
        for (const auto& sample : layer->takeShown())
            EXPECT_NE(sample.payload, QByteArray::number(waiting.sequence));
        EXPECT_EQ(screen.count("ackReference 42"), 0);
        EXPECT_EQ(layer->waiting(), 0u);
    }
}

TEST_F(Fixture, DiscardsFramesBeforeAnyFormatAndRefusesDeltasOfAFreshChain)
{
    // With no format yet, the delta reaches neither the layer nor the flight records, yet report()
    // still counts it as a frame.
    deliver(host.delta(3));
    EXPECT_TRUE(layer->events.empty());
    EXPECT_TRUE(receiver->takeFlightRecords().empty());
    EXPECT_EQ(receiver->report().frames, 1);  // counted as an arrival all the same
    // Nothing to decode it with: the receiver asks for a keyframe.
    EXPECT_EQ(screen.sent, std::vector<std::string>{"needKeyframe"});
    screen.sent.clear();
    // A full second, so the once-a-second keyframe throttle lets the next request through.
    clock.advance(1.0);

    deliverAndShow(host.keyframe());
    // The failure is only found when the next frame arrives, which is why the delta below both
    // flushes and asks.
    layer->setStatus(video::DisplayLayer::Status::Failed);
    // The renderer failed: the next frame finds it, flushes it, starts a fresh chain and asks
    // for a keyframe. With a format but a fresh chain, a delta is a chain break (recorded, not
    // enqueued, its token not acknowledged) and asks for a refresh.
    receiver->takeFlightRecords();
    layer->takeSamples();
    deliverAndShow(host.delta(5));
    EXPECT_EQ(screen.sent, (std::vector<std::string>{"needKeyframe", "needRefresh"}));
    EXPECT_TRUE(layer->takeSamples().empty());
    const auto records = receiver->takeFlightRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].latenessMs, 0x7FFF);
    EXPECT_EQ(records[0].flags, 4);

    // A keyframe right after a failure restores the fresh chain.
    deliverAndShow(host.keyframe(9));
    EXPECT_EQ(screen.acknowledged(), std::vector<std::uint64_t>{9});
    layer->setStatus(video::DisplayLayer::Status::Failed);
    deliverAndShow(host.keyframe(10));
    EXPECT_EQ(screen.acknowledged(), (std::vector<std::uint64_t>{9, 10}));
    deliverAndShow(host.delta(11));
    EXPECT_EQ(screen.acknowledged(), (std::vector<std::uint64_t>{9, 10, 11}));
}

TEST_F(Fixture, AFormatChangeFlushesBeforeTheKeyframeAndAnUnchangedOneDoesNot)
{
    // Two keyframes with the same parameter sets: the second costs no flush, so the count stays at
    // the first format's one.
    deliverAndShow(host.keyframe());
    deliverAndShow(host.keyframe());
    EXPECT_EQ(layer->flushes, 1);

    host.sps = h264::sps(4, 3);
    deliver(host.keyframe(11));
    EXPECT_EQ(receiver->videoSize(), QSize(64, 48));
    clock.advance(0.2);
    ASSERT_GE(layer->events.size(), 2u);
    // The flush comes immediately before the new-format keyframe's sample, so no older picture is
    // decoded with the new size.
    EXPECT_TRUE(layer->events[layer->events.size() - 2].flush);
    EXPECT_EQ(layer->events.back().sample.format->size(), QSize(64, 48));
    EXPECT_EQ(screen.acknowledged(), std::vector<std::uint64_t>{11});

    // Parameter sets that do not parse leave the format as it was.
    host.sps = QByteArray::fromHex("6742");
    deliverAndShow(host.keyframe());
    EXPECT_EQ(receiver->videoSize(), QSize(64, 48));
    EXPECT_EQ(layer->events.back().sample.format->size(), QSize(64, 48));
}

TEST_F(Fixture, VideoBeforeAnyUsableFormatAsksForAKeyframeWithinTheThrottle)
{
    struct Case {
        const char* name;
        std::function<QByteArray(Host&)> frame;
    };
    const Case cases[] = {
        {"a delta first", [](Host& h) { return h.delta(); }},
        {"a keyframe whose parameter sets do not parse",
         [](Host& h) {
             h.sps = QByteArray::fromHex("6742");
             return h.keyframe();
         }},
        {"a keyframe of 8192 x 8192",
         [](Host& h) {
             // 512 macroblocks is 8192 pixels each way; the receiver treats that as no usable
             // format.
             h.sps = h264::sps(512, 512);
             return h.keyframe();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver->reset();
        settle();
        screen.sent.clear();
        // A fresh Host per case, since the keyframe cases change its parameter sets.
        Host h{clock};
        // Many such frames in one second ask once; the next second asks again.
        for (int i = 0; i < 20; ++i) {
            deliver(c.frame(h));
            clock.advance(0.04);
        }
        EXPECT_EQ(screen.count("needKeyframe"), 1);
        clock.advance(0.25);
        deliver(c.frame(h));
        EXPECT_EQ(screen.count("needKeyframe"), 2);
        EXPECT_TRUE(layer->takeSamples().empty());
        EXPECT_EQ(receiver->videoSize(), QSize());
    }
}

TEST_F(Fixture, AsksForKeyframesAtMostOnceASecond)
{
    // At 0 s the request goes, at 0.5 s it is refused, and at 1.0 s it goes again: the interval is
    // one second, inclusive.
    receiver->askForKeyframe();
    clock.advance(0.5);
    receiver->askForKeyframe();
    EXPECT_EQ(screen.count("needKeyframe"), 1);
    clock.advance(0.5);
    receiver->askForKeyframe();
    EXPECT_EQ(screen.count("needKeyframe"), 2);
}

TEST_F(Fixture, BacksOffRefreshRequestsWhileTheChainStaysBroken)
{
    deliverAndShow(host.keyframe());
    // Skipping two numbers means the next delta does not follow the last one, so the chain is
    // broken.
    host.sequence += 2;  // two frames lost
    host.base += 2;
    std::vector<double> askedAt;
    receiver->onNeedRefresh = [&] { askedAt.push_back(clock.uptime()); };
    const auto brokenFrames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            deliver(host.delta());
            clock.advance(0.01);
        }
    };
    // A broken frame every 10 ms: requests at once, then at least 0.15, 0.3, 0.6, 1.2, 1.2 s apart.
    brokenFrames(380);
    const std::vector<double> spacing{0.15, 0.3, 0.6, 1.2, 1.2};
    ASSERT_EQ(askedAt.size(), spacing.size() + 1);
    for (std::size_t i = 0; i < spacing.size(); ++i) {
        EXPECT_GE(askedAt[i + 1] - askedAt[i], spacing[i] - 1e-9) << i;
        // The 0.0101 slack is one 10 ms frame step, since a request can only go when a frame
        // arrives.
        EXPECT_LE(askedAt[i + 1] - askedAt[i], spacing[i] + 0.0101) << i;
    }

    // A keyframe mends the chain and sets the spacing back to 0.15 s: the next break asks at
    // once (with 1.2 s it would have to wait), and the one after 0.3 s later.
    deliver(host.keyframe());
    // One more skipped number breaks the mended chain straight away.
    host.sequence += 1;
    host.base += 1;
    askedAt.clear();
    const double broke = clock.uptime();
    brokenFrames(50);
    ASSERT_GE(askedAt.size(), 2u);
    EXPECT_NEAR(askedAt[0], broke, 1e-9);
    EXPECT_NEAR(askedAt[1] - askedAt[0], 0.3, 0.0101);
}

TEST_F(Fixture, EnqueuesDroppedFramesAsNotDisplayedAndStillAcknowledgesThem)
{
    deliverAndShow(host.keyframe());
    layer->takeSamples();
    receiver->takeFlightRecords();
    // 0.15 s behind its slot, and a frame was due 0.08 s ago: dropped, the screen not starved.
    // A base-layer frame is decoded all the same (later frames refer to it); a droppable one is
    // not decoded at all.
    for (const bool droppable : {false, true}) {
        SCOPED_TRACE(droppable ? "droppable" : "base layer");
        Packet::Decoded late = host.frame(false, droppable, 21);
        // Shifted back by 150 ms so the frame arrives after its slot.
        late.sentMs -= 150;
        deliver(Packet::encodeVideo(late));
        const auto samples = layer->takeSamples();
        if (droppable) {
            EXPECT_TRUE(samples.empty());
        } else {
            ASSERT_EQ(samples.size(), 1u);
            EXPECT_EQ(samples[0].display, Display::Never);
        }
        // skipped and the acknowledgements accumulate over both iterations: one after the
        // base-layer frame, two after the droppable one, both with token 21.
        EXPECT_EQ(receiver->report().skipped, droppable ? 2 : 1);
        const auto records = receiver->takeFlightRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].flags, 2);
        EXPECT_EQ(screen.acknowledged(), std::vector<std::uint64_t>(droppable ? 2 : 1, 21));
    }
}

TEST_F(Fixture, AnEarlierDueTimePullsDownThoseBeforeIt)
{
    deliverAndShow(host.keyframe());
    layer->takeSamples();
    layer->takeShown();
    // This frame is due 0.12 s after it arrives; the late one 0.05 s later is due at once, so the
    // earlier one must show then too rather than after it.
    deliver(host.delta());  // due in 0.12 s
    clock.advance(0.05);
    Packet::Decoded late = host.frame(false, false);
    late.sentMs -= 300;  // late: dropped, due at once
    deliver(Packet::encodeVideo(late));
    const auto samples = layer->takeSamples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].display, Display::WhenDue);
    EXPECT_EQ(samples[1].display, Display::Never);
    const auto shown = layer->takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].payload, samples[0].payload);
    EXPECT_EQ(receiver->pendingCount(), 0u);
}

TEST_F(Fixture, FitsThePictureIntoTheLayerBounds)
{
    EXPECT_FALSE(receiver->videoRect());  // no video size
    host.sps = h264::sps(120, 68, 0, 8);
    // This stream is 1920 x 1080: in 1000 x 1000 it is 1000 x 562.5, centred at y (1000 − 562.5) /
    // 2 = 218.75.
    deliver(host.keyframe());
    layer->setBounds(QSizeF(1000, 1000));
    EXPECT_EQ(receiver->videoRect(), QRectF(0, 218.75, 1000, 562.5));
    layer->setBounds(QSizeF(1000, 100));
    // In 1000 x 100 it is 100 tall and 100 × 16/9 ≈ 177.78 wide, centred at x ≈ 411.11.
    EXPECT_EQ(receiver->videoRect(), QRectF(411.1111111111111, 0, 177.77777777777777, 100));
    layer->setBounds(QSizeF(0, 100));
    EXPECT_FALSE(receiver->videoRect());
}

TEST_F(Fixture, WorkQueuedBeforeAResetDoesNothingAfterIt)
{
    deliverAndShow(host.keyframe());
    const int flushesBefore = layer->flushes;
    layer->events.clear();
    // handle queues work that has not run yet; the reset below must make all four items do nothing
    // when they do.
    receiver->handle(host.keyframe(1));
    receiver->handle(host.delta(2));
    receiver->handle(Packet::encodeRelayedMark(3, Packet::Mark::point, 0.5, 0.5));
    receiver->handle(Packet::encodeControlGranted(true));
    receiver->reset();
    settle();
    clock.advance(1);
    EXPECT_EQ(layer->flushes, flushesBefore + 1);  // the reset's own flush only
    EXPECT_TRUE(layer->takeSamples().empty());
    EXPECT_EQ(receiver->videoSize(), QSize());
    EXPECT_TRUE(receiver->marks().pointers().empty());
    EXPECT_TRUE(screen.grants.empty());
    EXPECT_TRUE(screen.acknowledged().empty());
    // The next keyframe starts the stream afresh.
    deliverAndShow(host.keyframe(4));
    EXPECT_EQ(layer->takeSamples().size(), 1u);
    EXPECT_EQ(screen.acknowledged(), std::vector<std::uint64_t>{4});
}

TEST_F(Fixture, AResetRacingTheReceiveThreadLeavesNoStaleFormat)
{
    // Blobs arrive on another thread while the GUI thread resets; whatever interleaving, after
    // the last reset has run nothing from before it is pending, shown or acknowledged.
    const QByteArray keyframe = host.keyframe(1);
    std::atomic<bool> stop{false};
    // The route keeps posting the same keyframe from another thread while the GUI thread resets
    // fifty times.
    std::thread receive([&] {
        const auto route = receiver->packetRoute();
        while (!stop)
            route(keyframe);
    });
    for (int i = 0; i < 50; ++i) {
        receiver->reset();
        QCoreApplication::processEvents();
    }
    stop = true;
    receive.join();
    // A final reset after the thread stops, so whatever was posted before it is stale.
    receiver->reset();
    settle();
    layer->events.clear();
    screen.sent.clear();
    clock.advance(1);
    EXPECT_EQ(receiver->pendingCount(), 0u);
    EXPECT_TRUE(layer->events.empty());
    EXPECT_TRUE(screen.sent.empty());
    EXPECT_EQ(receiver->report().frames, 0);
}

TEST_F(Fixture, ThePacketRouteOutlivesTheReceiverHarmlessly)
{
    const auto route = receiver->packetRoute();
    route(host.keyframe());
    receiver.reset();
    settle();
    // Calling the route after the receiver is gone must neither crash nor reach anything; the test
    // passes if it simply returns.
    route(host.keyframe());
    settle();
}

TEST_F(Fixture, PassesControlGrantsToTheOwner)
{
    deliver(Packet::encodeControlGranted(true));
    EXPECT_EQ(screen.state.tool(), ViewerTool::control());
    deliver(Packet::encodeControlGranted(false));
    EXPECT_EQ(screen.grants, (std::vector<bool>{true, false}));
    EXPECT_EQ(screen.state.tool(), ViewerTool::watch());
    EXPECT_FALSE(screen.state.mayControl());
    // Messages addressed to the host are ignored.
    deliver(Packet::needKeyframeMessage());
    deliver(Packet::encodeMark(Packet::Mark::draw, 0.1, 0.1));
    EXPECT_TRUE(screen.sent.empty());
}

TEST_F(Fixture, ReportsNothingBeforeFrames)
{
    ArrivalLines log;
    EXPECT_EQ(receiver->report(), ArrivalLog::Report{});
    EXPECT_TRUE(log.captured.empty());
}

TEST_F(Fixture, FlashesTheBorderThreeTimesAndAResetStopsIt)
{
    // With no picture there is no border rectangle, but the opacity still follows the flash: near
    // full at 0.152 s, zero by 1.95 s.
    deliver(Packet::identifyMessage());  // no video size: no rectangle, the flash still runs
    EXPECT_FALSE(receiver->overlay().borderRect());
    clock.advance(0.152);
    EXPECT_NEAR(receiver->overlay().borderOpacity(), 1.0, 0.12);
    clock.advance(1.8);
    EXPECT_EQ(receiver->overlay().borderOpacity(), 0);

    host.sps = h264::sps(20, 10);  // 320 x 160, the layer's bounds
    deliver(host.keyframe());
    deliver(Packet::identifyMessage());
    // The layer's 320 x 160 bounds inset by 5 on each side give 310 x 150.
    EXPECT_EQ(receiver->overlay().borderRect(), QRectF(5, 5, 310, 150));
    clock.advance(0.3);
    EXPECT_GT(receiver->overlay().borderOpacity(), 0);
    // A reset mid-flash drops the opacity at once and it stays at zero.
    receiver->reset();
    settle();
    EXPECT_EQ(receiver->overlay().borderOpacity(), 0);
    clock.advance(0.1);
    EXPECT_EQ(receiver->overlay().borderOpacity(), 0);
}

TEST_F(Fixture, PlacesThePointerArrowAndGlidesOnlyWhileItMoves)
{
    host.sps = h264::sps(20, 10);  // 320 x 160, the layer's bounds
    deliver(Packet::encodeCursor(1, clock.hostTimeMs(), 0.5, 0.25));
    EXPECT_FALSE(receiver->overlay().arrowTip());  // no video size yet
    deliver(host.keyframe());
    deliver(Packet::encodeCursor(2, clock.hostTimeMs(), 0.5, 0.25));
    ASSERT_TRUE(receiver->overlay().arrowTip());
    // Y is measured from the bottom: 0.25 of 160 up is 120 from the top edge too, and 0.5 of 320
    // is 160.
    EXPECT_EQ(*receiver->overlay().arrowTip(), QPointF(160, 120));  // bottom-left coordinates
    EXPECT_TRUE(receiver->isGliding());

    deliver(Packet::encodeCursor(2, clock.hostTimeMs(), 0.9, 0.9));  // same sequence: ignored
    EXPECT_EQ(*receiver->overlay().arrowTip(), QPointF(160, 120));

    // The new position is reached by gliding on 16 ms ticks: partway after 0.05 s, there at (320,
    // 120) and no longer gliding after 0.6 s more.
    clock.advance(0.016);
    deliver(Packet::encodeCursor(3, clock.hostTimeMs(), 1.0, 0.25));
    clock.advance(0.05);  // the glide ticks every 16 ms
    const double x = receiver->overlay().arrowTip()->x();
    EXPECT_GT(x, 160);
    EXPECT_LT(x, 320);  // on its way
    clock.advance(0.6);
    EXPECT_EQ(*receiver->overlay().arrowTip(), QPointF(320, 120));
    EXPECT_FALSE(receiver->isGliding());

    deliver(Packet::encodeCursorHidden(4));
    EXPECT_FALSE(receiver->overlay().arrowTip());
    // The local echo at (0, 1) maps to (0, 0) in these bottom-up coordinates.
    receiver->showLocalPointer(QPointF(0, 1));
    EXPECT_EQ(*receiver->overlay().arrowTip(), QPointF(0, 0));
    deliver(Packet::encodeCursorHidden(5));  // the host's pointer left: the echo goes too
    EXPECT_FALSE(receiver->overlay().arrowTip());

    const auto probes = receiver->takeProbeSamples();
    ASSERT_FALSE(probes.empty());
    // The first probe is the position received before any video size, so it was never drawn.
    EXPECT_FALSE(probes.front().drawn);
    EXPECT_EQ(probes.front().seq, 1);  // received positions are sampled even without a picture
}

TEST_F(Fixture, AppliesRelayedMarksToItsBoard)
{
    host.sps = h264::sps(20, 10);
    deliver(host.keyframe());
    // Two draws from slot 3 form a single stroke of two points; slot 9's point adds no stroke.
    deliver(Packet::encodeRelayedMark(3, Packet::Mark::draw, 0.25, 0.5));
    deliver(Packet::encodeRelayedMark(3, Packet::Mark::draw, 0.5, 0.5));
    deliver(Packet::encodeRelayedMark(9, Packet::Mark::point, 0.75, 0.75));
    ASSERT_EQ(receiver->marks().strokes().size(), 1u);
    EXPECT_EQ(receiver->marks().strokes()[0].points.size(), 2u);
    EXPECT_EQ(receiver->overlay().marks().strokeCount(), 1u);
    EXPECT_EQ(receiver->overlay().marks().pointerCount(), 2u);
}

TEST_F(Fixture, DrawsThePointerAndTheMarksWhereTheyBelongInTheView)
{
    host.sps = h264::sps(20, 10);  // 320 x 160
    layer->image = QImage(320, 160, QImage::Format_RGB32);
    layer->image.fill(QColor(60, 60, 60));
    VideoView view(layer, &receiver->overlay(), [this] { receiver->syncOverlay(); });
    // The view is twice the picture's width, so the 320-wide picture is centred with black margins
    // from 0 to 160 and 480 to 640.
    view.resize(640, 160);
    view.show();
    deliver(host.keyframe());
    deliver(Packet::encodeCursor(1, clock.hostTimeMs(), 0.25, 0.5));
    deliver(Packet::encodeRelayedMark(1, Packet::Mark::point, 0.75, 0.25));
    deliver(Packet::encodeRelayedMark(0, Packet::Mark::draw, 0.1, 0.9));
    deliver(Packet::encodeRelayedMark(0, Packet::Mark::draw, 0.4, 0.9));
    const QImage shot = view.grab().toImage();
    const auto near = [](QRgb pixel, QColor colour) {
        return std::abs(qRed(pixel) - colour.red()) <= 8 && std::abs(qGreen(pixel) - colour.green()) <= 8 &&
               std::abs(qBlue(pixel) - colour.blue()) <= 8;
    };
    // The picture is 320 wide, centred: x from 160 to 480.
    EXPECT_TRUE(near(shot.pixel(100, 80), Qt::black));
    EXPECT_TRUE(near(shot.pixel(170, 20), QColor(60, 60, 60)));
    // The arrow's tip at (0.25, 0.5) of the picture, hanging down and to the right.
    EXPECT_TRUE(near(shot.pixel(160 + 80 + 2, 80 + 8), Qt::white));
    EXPECT_FALSE(near(shot.pixel(160 + 80 - 3, 80 + 8), Qt::white));
    // Slot 1's dot at (0.75, 0.25); slot 0's stroke along y = 0.9 from x = 0.1 to 0.4.
    EXPECT_TRUE(near(shot.pixel(160 + 240, 40), MarkBoard::color(1)));
    EXPECT_TRUE(near(shot.pixel(160 + 80, 144), MarkBoard::color(0)));
    EXPECT_TRUE(near(shot.pixel(160 + 200, 144), QColor(60, 60, 60)));
}
