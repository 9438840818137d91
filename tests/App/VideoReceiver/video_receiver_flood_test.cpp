// A viewer against a host that floods it, over real sessions on 127.0.0.1 with the FFmpeg
// display layer: what waits for the GUI thread and for the decoder stays under its caps
// throughout, and so does what the process holds; the stream that follows shows soon instead of
// after the backlog; a burst of relayed marks ends in the board the host meant while the GUI
// thread keeps turning. Times are bounds only a real fault misses (about ten times what a
// loaded machine takes): the figures themselves are bench/video_receiver_bench's.

#include "App/Composition/ViewerWiring.h"
#include "App/Marks/MarkBoard.h"
#include "App/Packet/Packet.h"
#include "App/VideoView.h"
#include "Platform/Net/DeviceIdentity.h"
#include "Platform/Net/LocalDiscovery.h"
#include "Platform/Video/H264DisplayLayer.h"
#include "fixtures/PlayingHost.h"
#include "fixtures/TinyH264.h"
#include "support/HeapInUse.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

using namespace qm;
namespace h264 = qm::test::h264;

namespace {

constexpr std::int64_t kMostHeldDuringFlood = 160 * 1024 * 1024;

bool waitFor(const std::function<bool()>& done, int ms = 30000) { return QTest::qWaitFor(done, ms); }


// Numbers frames as the host's capture does; every frame a 1080p picture of one colour.
struct Stream {
    static constexpr int widthMbs = 120;
    static constexpr int heightMbs = 68;
    std::uint16_t sequence = 0;
    std::uint16_t base = 0;
    int sinceKeyframe = 0;
    std::map<QRgb, QByteArray> pictures;  // each colour's keyframe payload, made once

    QByteArray keyframe(QColor colour)
    {
        sinceKeyframe = 0;
        QByteArray& picture = pictures[colour.rgb()];
        if (picture.isEmpty())
            picture = h264::lengthPrefixed({h264::idrSlice(widthMbs, heightMbs, [&](int, int) { return colour; })});
        return frame(true, false, picture);
    }
    QByteArray delta(bool droppable)
    {
        return frame(false, droppable,
                     h264::lengthPrefixed({h264::skipSlice(widthMbs, heightMbs, droppable ? sinceKeyframe + 1 : ++sinceKeyframe, !droppable)}));
    }

private:
    QByteArray frame(bool keyframe, bool droppable, QByteArray payload)
    {
        Packet::Decoded d;
        d.keyframe = keyframe;
        d.sentMs = Clock::system().hostTimeMs();
        d.sequence = sequence++;
        if (!droppable)
            ++base;
        d.baseSequence = base;
        d.droppable = droppable;
        if (keyframe) {
            d.sps = h264::sps(widthMbs, heightMbs, 0, 8);
            d.pps = h264::pps();
        }
        d.payload = std::move(payload);
        return Packet::encodeVideo(d);
    }
};

bool isGreen(const QImage& picture)
{
    if (picture.isNull())
        return false;
    const QColor c = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    return c.green() > 200 && c.red() < 60 && c.blue() < 60;
}

class ViewerFlood : public ::testing::Test {
protected:
    explicit ViewerFlood(Clock& clock = Clock::system())
        : receiver{std::unique_ptr<video::DisplayLayer>(layer), clock, Collect{}}
    {
    }
    void SetUp() override
    {
        test::clearSettings();
        Session::Setup setup;
        setup.discovery = discovery;
        setup.identity = std::make_shared<const net::DeviceIdentity>(net::DeviceIdentity::create().value());
        setup.listenAddress = QHostAddress(QHostAddress::LocalHost);
        viewer = std::make_unique<Session>(std::move(setup), QStringLiteral("Viewer"));
        viewer->startBrowsing();
        wiring = std::make_unique<ViewerWiring>(*viewer, receiver, state);
        ASSERT_TRUE(waitFor([&] { return viewer->hosts().contains(host.session().me()); }));
        viewer->join(host.session().me());
        ASSERT_TRUE(waitFor([&] { return viewer->watching() == host.session().me(); }));
    }
    void TearDown() override
    {
        host.waitPlayed();
        wiring.reset();
        viewer->stop();
    }

    std::shared_ptr<net::LocalDiscovery> discovery = net::LocalDiscovery::make();
    test::PlayingHost host{QStringLiteral("Host"), discovery};
    video::H264DisplayLayer* layer = new video::H264DisplayLayer;
    VideoReceiver receiver;
    ViewerState state;
    std::unique_ptr<Session> viewer;
    std::unique_ptr<ViewerWiring> wiring;
};

// The receiver's clock stands still: a throttle on it cannot run out, however slow the machine.
struct StillClock {
    ManualClock still;
};
class ViewerOnAStillClock : private StillClock, public ViewerFlood {
protected:
    ViewerOnAStillClock() : ViewerFlood(still) {}
};

// Samples the waiting work, and the heap the process holds above where it started, from a
// thread of its own while the flood runs, and keeps the most.
class BacklogWatch {
public:
    BacklogWatch(VideoReceiver& receiver, video::H264DisplayLayer& layer)
        : heapAtStart(test::heapInUse()), thread_([this, &receiver, &layer] {
              while (!stop_) {
                  mostHeld = std::max(mostHeld, test::heapInUse() - heapAtStart);
                  const auto inbox = receiver.backlog();
                  const auto decoder = layer.backlog();
                  most.frames = std::max(most.frames, inbox.frames);
                  most.frameBytes = std::max(most.frameBytes, inbox.frameBytes);
                  most.marks = std::max(most.marks, inbox.marks);
                  mostDecoding.samples = std::max(mostDecoding.samples, decoder.samples);
                  mostDecoding.bytes = std::max(mostDecoding.bytes, decoder.bytes);
                  mostDecoding.pictures = std::max(mostDecoding.pictures, decoder.pictures);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~BacklogWatch() { stopAndJoin(); }
    void stopAndJoin()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    const std::int64_t heapAtStart;
    std::int64_t mostHeld = 0;
    ReceiverInbox::Backlog most;
    video::H264DisplayLayer::Backlog mostDecoding;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

TEST_F(ViewerFlood, AFloodStaysUnderTheCapsAndTheStreamAfterItShowsAtOnce)
{
    layer->setBounds(QSizeF(960, 540));
    Stream stream;
    const QByteArray red = stream.keyframe(Qt::red);  // the picture's bytes; numbers come fresh
    BacklogWatch watch(receiver, *layer);
    // A count, not a time: a loaded machine sends fewer frames a second, never a smaller flood.
    constexpr std::int64_t kFloodFrames = 600;
    std::int64_t flooded = 0;
    QElapsedTimer sinceKeyframe;
    std::atomic<int> good{0};
    // The plays below read this test's locals: they end before the locals go.
    const auto endPlays = qScopeGuard([&] { host.stopPlaying(); });

    // As fast as the link takes them: a red 1080p keyframe every 60 frames, deltas between.
    host.play(viewer->me(), [&]() -> std::optional<QByteArray> {
        if (flooded == kFloodFrames)
            return std::nullopt;
        ++flooded;
        if (flooded % 60 == 1)
            return stream.keyframe(Qt::red);
        return stream.delta(flooded % 3 == 0);
    });
    ASSERT_TRUE(waitFor([&] { return !host.playing(); }, 120'000));
    host.waitPlayed();

    // Then a good stream at 30 frames a second until its picture shows: a green keyframe, and
    // another each second as a host answers requests (a GUI thread held up for long enough
    // under load may see the first one go with the frames its caps drop; this host does not
    // listen).
    std::atomic<bool> shown{false};
    sinceKeyframe.start();
    host.play(viewer->me(), [&]() -> std::optional<QByteArray> {
        const int n = good++;
        if (shown || n >= 600)
            return std::nullopt;
        if (n > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        return n % 30 == 0 ? stream.keyframe(Qt::green) : stream.delta(false);
    });
    ASSERT_TRUE(waitFor([&] {
        shown = isGreen(layer->picture());
        return shown.load();
    }))
        << "layer status " << int(layer->status()) << ", frames waiting " << receiver.backlog().frames
        << ", samples waiting " << layer->backlog().samples << ", pending " << receiver.pendingCount();
    const qint64 shownAfterMs = sinceKeyframe.elapsed();
    host.waitPlayed();
    watch.stopAndJoin();

    const ReceiverInbox::Limits caps;
    const auto decoding = video::H264DisplayLayer::limits();
    EXPECT_LE(watch.most.frames, caps.frames);
    EXPECT_LE(watch.most.frameBytes, caps.frameBytes);
    EXPECT_LE(watch.mostDecoding.samples, decoding.samples);
    EXPECT_LE(watch.mostDecoding.bytes, std::max<std::int64_t>(decoding.bytes, red.size()));
    EXPECT_LE(watch.mostDecoding.pictures, decoding.pictures);
    // What those caps allow (8 MiB waiting for the GUI thread, 8 MiB or one keyframe for the
    // decoder, 8 converted pictures of 2 MiB), the decoder's own pictures and the links' windows
    // held under 40 MiB here; a queue that grew with the flood would hold hundreds.
    EXPECT_LE(watch.mostHeld, kMostHeldDuringFlood) << "held " << watch.mostHeld / (1024 * 1024) << " MiB";
    EXPECT_LE(shownAfterMs, 10000) << "the good stream's picture came " << shownAfterMs << " ms after its first keyframe";
    RecordProperty("shownAfterMs", int(shownAfterMs));
    RecordProperty("mostHeldMiB", int(watch.mostHeld / (1024 * 1024)));
}

TEST_F(ViewerFlood, ABurstOfRelayedMarksEndsInTheFinalBoardWhileTheGuiThreadKeepsTurning)
{
    // Shown in a view, so that the marks are painted as they come.
    VideoView view(&receiver.layer(), &receiver.overlay(), [&] { receiver.syncOverlay(); });
    view.resize(960, 540);
    view.show();
    Stream stream;
    host.play(viewer->me(), [&, sent = false]() mutable -> std::optional<QByteArray> {
        if (sent)
            return std::nullopt;
        sent = true;
        return stream.keyframe(Qt::green);
    });
    ASSERT_TRUE(waitFor([&] { return !receiver.videoSize().isEmpty(); }));
    host.waitPlayed();

    // Eight people: one pointing, seven drawing long strokes, lifting and starting again.
    constexpr int kMarks = 100'000;
    std::vector<QByteArray> burst;
    MarkBoard expected;
    burst.reserve(kMarks);
    for (int i = 0; i < kMarks; ++i) {
        const auto slot = std::uint8_t(i % 8);
        const int step = i / 8;
        Packet::Mark kind = slot == 0 ? Packet::Mark::point : Packet::Mark::draw;
        if (slot != 0 && step % 1200 == 1199)
            kind = Packet::Mark::lift;
        const double x = (step % 997) / 997.0;
        const double y = (slot * 0.1 + (step % 89) / 890.0);
        burst.push_back(Packet::encodeRelayedMark(slot, kind, x, y));
        // The board the host means, from the points as they travel.
        const auto message = Packet::decodeMessage(burst.back());
        const auto* sent = message->as<Packet::Message::RelayedMark>();
        expected.apply(sent->slot, sent->kind, sent->x, sent->y);
    }

    std::size_t next = 0;
    const auto endPlays = qScopeGuard([&] { host.stopPlaying(); });

    // The GUI thread's turns, measured while the burst is received and shown.
    QElapsedTimer turns;
    qint64 longestTurnMs = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestTurnMs = std::max(longestTurnMs, turns.restart());
    });
    tick.start(5);
    turns.start();

    host.play(viewer->me(), [&]() -> std::optional<QByteArray> {
        if (next == burst.size())
            return std::nullopt;
        return burst[next++];
    });
    ASSERT_TRUE(waitFor([&] { return !host.playing(); }));
    QElapsedTimer sinceBurst;
    sinceBurst.start();
    const auto sameBoard = [&] {
        const auto& board = receiver.marks();
        if (board.pointers() != expected.pointers() || board.strokes().size() != expected.strokes().size())
            return false;
        for (std::size_t i = 0; i < board.strokes().size(); ++i) {
            if (board.strokes()[i].slot != expected.strokes()[i].slot ||
                board.strokes()[i].points != expected.strokes()[i].points)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitFor(sameBoard));
    const qint64 finalAfterMs = sinceBurst.elapsed();
    tick.stop();

    // A paint of the whole board for every batch of marks would take minutes, and a turn of
    // seconds; these bounds are about ten times what two busy cores under the sanitizers take.
    EXPECT_LE(finalAfterMs, 20000) << "the final board showed " << finalAfterMs << " ms after the burst";
    EXPECT_LE(longestTurnMs, 2500);
    RecordProperty("finalAfterMs", int(finalAfterMs));
    RecordProperty("longestTurnMs", int(longestTurnMs));
}

TEST_F(ViewerOnAStillClock, DeltasFirstAskTheHostForAKeyframeOnceWhileTheThrottleHolds)
{
    // Ten deltas before any keyframe, a little apart so that each reaches the GUI thread in a
    // turn of its own, then a pointing mark: once it shows, the receiver has handled every delta.
    // A reaction from the viewer then reaches the host after any request sent before it. No
    // time passes on the receiver's clock: ten deltas, one request.
    Stream stream;
    const auto endPlays = qScopeGuard([&] { host.stopPlaying(); });
    host.play(viewer->me(), [&, n = 0]() mutable -> std::optional<QByteArray> {
        ++n;
        if (n > 11)
            return std::nullopt;
        if (n == 11)
            return Packet::encodeRelayedMark(3, Packet::Mark::point, 0.25, 0.75);
        if (n > 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return stream.delta(false);
    });
    ASSERT_TRUE(waitFor([&] { return host.count("needKeyframe") > 0; }));
    ASSERT_TRUE(waitFor([&] { return receiver.marks().pointers().contains(3); }));
    wiring->sendToHost(Packet::encodeReaction(Packet::Reaction::hand));
    ASSERT_TRUE(waitFor([&] { return host.count("reaction") > 0; }));
    EXPECT_EQ(host.count("needKeyframe"), 1);
}
