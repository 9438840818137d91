#include "App/Packet/Packet.h"
#include "App/ScreenCapture/ScreenCapture.h"
#include "Platform/Async/MainThread.h"

#include "fixtures/FakeFrameSource.h"
#include "fixtures/H264TestDecoder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <mutex>
#include <ostream>
#include <vector>

// Readable failure messages for log lines.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

using namespace qm;
using qm::testing::FakeFrameSource;

namespace {

constexpr std::uint32_t kDisplay = 7;

Collect loggingOn()
{
    Collect collect;
    collect.log = true;
    return collect;
}

QImage picture(int shade)
{
    QImage image(128, 96, QImage::Format_RGB32);
    image.fill(QColor(shade, 255 - shade, 90));
    QPainter p(&image);
    p.fillRect(10, 10, 40, 30, Qt::red);
    p.fillRect(60, 50, 40, 30, Qt::blue);
    return image;
}

class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source.setDisplays({{kDisplay, QRect(0, 0, 128, 96)}, {9, QRect(128, 0, 640, 480)}});
        source.setPicture(picture(40));
        capture->setOnPacket([this](const QByteArray& blob) {
            auto frame = Packet::decode(blob);
            ASSERT_TRUE(frame.has_value());
            std::lock_guard guard(lock);
            packets.push_back(*frame);
        });
    }

    Result<void> start(std::uint32_t display = kDisplay, int maxWidth = 1920)
    {
        return QCoro::waitFor(capture->start(display, maxWidth, 5'000'000));
    }

    // One frame's worth of time (or `advance`), then a delivery, handled before returning.
    void deliver(FrameStatus status = FrameStatus::complete, double advance = 1.0 / 30)
    {
        clock.advance(advance);
        ASSERT_TRUE(source.deliver(status));
        capture->drain();
    }

    // One second: the watchdog ticks once.
    void second()
    {
        clock.advance(1.0);
        capture->drain();
    }

    std::vector<Packet::Decoded> taken()
    {
        std::lock_guard guard(lock);
        return std::exchange(packets, {});
    }

    std::vector<QString> lines()
    {
        diagnostics.tick();
        std::vector<QString> out;
        for (const auto& event : diagnostics.events()) {
            EXPECT_EQ(event.category, Diagnostics::Category::video);
            EXPECT_EQ(event.subject, QStringLiteral("screen %1").arg(kDisplay));
            out.push_back(event.detail);
        }
        diagnostics.clear();
        return out;
    }

    ManualClock clock;
    FakeFrameSource source{clock};
    Diagnostics diagnostics{loggingOn(), clock};
    std::shared_ptr<ScreenCapture> capture = ScreenCapture::create(source, clock, diagnostics);
    std::mutex lock;  // guards `packets`
    std::vector<Packet::Decoded> packets;
};

}  // namespace

TEST(ScreenCaptureSize, ScalesToTheMaximumWidthAndKeepsSidesEven)
{
    struct Case {
        QSize source;
        QSize output;
    };
    const Case cases[] = {
        {{2560, 1440}, {1920, 1080}},
        {{3456, 2234}, {1920, 1240}},
        {{1440, 900}, {1440, 900}},
        {{1366, 767}, {1366, 766}},
        {{1920, 1080}, {1920, 1080}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenCapture::outputSize(c.source, 1920), c.output) << c.source.width() << "x" << c.source.height();
}

TEST_F(ScreenCaptureTest, StartFailuresSayWhy)
{
    const auto gone = start(42);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().domain, "ScreenCapture");

    source.setDisplays({{kDisplay, QRect(0, 0, 1, 1)}});  // scales to nothing: no encoder
    const auto noEncoder = start();
    ASSERT_FALSE(noEncoder.ok());
    EXPECT_EQ(noEncoder.error().domain, "ScreenCapture");
    EXPECT_EQ(noEncoder.error().text, "Could not start the H.264 encoder.");
    EXPECT_EQ(source.startCount(), 0);

    source.setDisplays({{kDisplay, QRect(0, 0, 128, 96)}});
    const Error refused = makeError("x11", 3, "The X server refused shared memory.");
    source.failStarts(1, refused);
    const auto noStream = start();
    ASSERT_FALSE(noStream.ok());
    EXPECT_EQ(noStream.error(), refused);
    EXPECT_EQ(source.liveStreams(), 0);
}

TEST_F(ScreenCaptureTest, FramesDecodeAndNumberThemselves)
{
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(source.lastSettings().display, kDisplay);
    EXPECT_EQ(source.lastSettings().framesPerSecond, 30);
    for (int i = 0; i < 8; ++i) {
        source.setPicture(picture(40 + i * 10));
        deliver();
    }
    const auto frames = taken();
    ASSERT_EQ(frames.size(), 8u);

    qm::testing::H264TestDecoder decoder;
    std::uint16_t lastBase = 0;
    int droppable = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(f.sequence, i);
        EXPECT_FALSE(f.recovery);  // the encoder's own keyframe is not a recovery frame
        EXPECT_FALSE(f.ltrToken.has_value());
        EXPECT_EQ(f.keyframe, i == 0);
        EXPECT_EQ(f.sps.has_value(), f.keyframe);
        EXPECT_EQ(f.pps.has_value(), f.keyframe);
        // A reference frame gets a new base; a droppable one repeats the last reference's.
        if (f.droppable) {
            ++droppable;
            EXPECT_EQ(f.baseSequence, lastBase);
        } else {
            EXPECT_EQ(f.baseSequence, std::uint16_t(lastBase + 1));
        }
        lastBase = f.baseSequence;
        const auto shown = decoder.decode(f.sps.value_or(QByteArray()), f.pps.value_or(QByteArray()), f.payload);
        ASSERT_TRUE(shown.has_value());
        EXPECT_GE(qm::testing::psnr(*shown, picture(40 + int(i) * 10)), 35.0);
    }
    EXPECT_GE(droppable, 3);
    // The temporal-layer line comes once, at the first droppable frame.
    EXPECT_EQ(lines(), std::vector<QString>{"temporal layers active; half the frames are now losable"});
}

TEST_F(ScreenCaptureTest, IdleAndIncompleteFramesAreNotEncoded)
{
    ASSERT_TRUE(start().ok());
    deliver(FrameStatus::idle);
    deliver(FrameStatus::incomplete);
    EXPECT_TRUE(taken().empty());
    deliver();
    EXPECT_EQ(taken().size(), 1u);
}

TEST_F(ScreenCaptureTest, AKeyframeAskedForOnAStillScreenIsAnswered)
{
    ASSERT_TRUE(start().ok());
    deliver();
    deliver();
    taken();
    // Nothing changes on screen; the capture asks its stream for a frame itself.
    capture->requestKeyframe();
    capture->drain();
    capture->drain();  // the answer is queued behind the request
    EXPECT_EQ(source.frameRequests(), 1);
    auto frames = taken();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].keyframe);
    EXPECT_TRUE(frames[0].recovery);
    EXPECT_TRUE(frames[0].sps.has_value());

    // A refresh, without long-term references, is a forced keyframe too; asked together with
    // a keyframe, one frame answers both and the next is ordinary.
    source.setAnswersRequests(false);
    capture->requestKeyframe();
    capture->requestRefresh();
    deliver();
    deliver();
    frames = taken();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].keyframe && frames[0].recovery);
    EXPECT_FALSE(frames[1].keyframe || frames[1].recovery);
}

TEST_F(ScreenCaptureTest, AFailedFrameGivesBackItsRequestAndSkipsItsNumber)
{
    ASSERT_TRUE(start().ok());
    source.setAnswersRequests(false);
    deliver();  // sequence 0
    capture->requestKeyframe();
    capture->acknowledge(5);
    source.setPicture(QImage(1, 1, QImage::Format_RGB32));  // cannot be encoded
    deliver();  // sequence 1, fails
    EXPECT_EQ(source.frameRequests(), 2);  // asked again for the request that came back
    source.setPicture(picture(90));
    deliver();  // sequence 2
    const auto frames = taken();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].sequence, 0);
    EXPECT_EQ(frames[1].sequence, 2);
    EXPECT_TRUE(frames[1].keyframe);
    EXPECT_TRUE(frames[1].recovery);
    EXPECT_EQ(frames[1].baseSequence, 2);  // only emitted frames advance the base
}

TEST_F(ScreenCaptureTest, SequenceNumbersWrap)
{
    ASSERT_TRUE(start().ok());
    source.setAnswersRequests(false);
    // Frames that fail use up numbers cheaply.
    source.setPicture(QImage(1, 1, QImage::Format_RGB32));
    for (int i = 0; i < 65535; ++i)
        source.deliver(FrameStatus::complete);
    capture->drain();
    source.setPicture(picture(40));
    deliver();  // 65535
    deliver();  // 0
    const auto frames = taken();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].sequence, 65535);
    EXPECT_EQ(frames[1].sequence, 0);
}

TEST_F(ScreenCaptureTest, BackedUpPipeCutsTheRateAndQuietRaisesItAgain)
{
    capture->pipeBackedUp();  // before start: nothing to cut
    capture->drain();
    ASSERT_TRUE(start().ok());
    capture->pipeBackedUp();
    capture->pipeBackedUp();  // within the same second: no second cut
    capture->drain();
    EXPECT_EQ(lines(), std::vector<QString>{"backed the bitrate off to 3500 kbit/s"});

    // Ten quiet seconds later (idle frames keep the watchdog content) the next frame raises it.
    const double cutAt = clock.uptime();
    while (clock.uptime() < cutAt + 9.5) {
        clock.advance(0.5);
        source.deliver(FrameStatus::idle);
        capture->drain();
    }
    clock.advance(0.25);
    source.deliver(FrameStatus::complete);
    capture->drain();
    clock.advance(0.25);
    source.deliver(FrameStatus::complete);
    capture->drain();
    const auto later = lines();
    EXPECT_EQ(std::count(later.begin(), later.end(), "bitrate back up to 4025 kbit/s"), 1) << ::testing::PrintToString(later);
    EXPECT_EQ(std::count_if(later.begin(), later.end(), [](const QString& l) { return l.startsWith("bitrate"); }), 1);
}

TEST_F(ScreenCaptureTest, DeliveriesOfAnyKindKeepTheWatchdogQuiet)
{
    ASSERT_TRUE(start().ok());
    for (int i = 0; i < 12; ++i) {
        second();
        deliver(i % 2 ? FrameStatus::idle : FrameStatus::incomplete);
    }
    EXPECT_EQ(source.startCount(), 1);
    EXPECT_TRUE(lines().empty());
}

TEST_F(ScreenCaptureTest, AStalledStreamIsRestartedWithAKeyframe)
{
    ASSERT_TRUE(start().ok());
    // On the second, like the watchdog's ticks: a tick reads the clock while it still moves.
    deliver(FrameStatus::complete, 0.0);
    taken();
    lines();
    // Restarts fail for a while: one attempt a second, one line every ten seconds.
    source.failStarts(12, makeError("x11", 1, "gone for now"));
    std::vector<int> attemptsAt;
    int lastCount = source.startCount();
    for (int s = 1; s <= 17; ++s) {
        second();
        if (source.startCount() != lastCount)
            attemptsAt.push_back(s);
        lastCount = source.startCount();
    }
    EXPECT_EQ(attemptsAt, (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(lines(), (std::vector<QString>{"capture produced nothing for 5s; restarting it",
                                            "capture produced nothing for 15s; restarting it"}));
    // The thirteenth attempt succeeded; the new stream's first frame is a recovery keyframe.
    EXPECT_EQ(source.liveStreams(), 1);
    capture->drain();
    const auto frames = taken();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].keyframe);
    EXPECT_TRUE(frames[0].recovery);
    // And the watchdog counts afresh.
    for (int s = 0; s < 4; ++s)
        second();
    EXPECT_EQ(source.startCount(), 14);
}

TEST_F(ScreenCaptureTest, AVanishedDisplayIsReportedOnceOnTheGuiThread)
{
    int gone = 0;
    bool onGui = false;
    capture->setOnDisplayGone([&] {
        ++gone;
        onGui = isGuiThread();
    });
    ASSERT_TRUE(start().ok());
    source.removeDisplay(kDisplay);
    for (int s = 0; s < 30; ++s)
        second();
    QCoreApplication::processEvents();
    EXPECT_EQ(gone, 1);
    EXPECT_TRUE(onGui);
    EXPECT_EQ(source.startCount(), 1);  // no restart is tried
    EXPECT_EQ(lines(), std::vector<QString>{"that screen no longer exists; giving up on it"});
    // The stream stays until the owner stops the capture.
    EXPECT_EQ(source.liveStreams(), 1);
    QCoro::waitFor(capture->stop());
    EXPECT_EQ(source.liveStreams(), 0);
}

TEST_F(ScreenCaptureTest, StopEndsEverythingAndNothingComesBack)
{
    QCoro::waitFor(capture->stop());  // before start: nothing to stop
    ASSERT_TRUE(start().ok());
    deliver();
    QCoro::waitFor(capture->stop());
    EXPECT_EQ(source.liveStreams(), 0);
    EXPECT_FALSE(source.deliver(FrameStatus::complete));
    capture->requestKeyframe();
    for (int s = 0; s < 20; ++s)
        second();
    EXPECT_EQ(source.startCount(), 1);  // no restart after a stop
    QCoro::waitFor(capture->stop());
    EXPECT_EQ(taken().size(), 1u);
}

TEST_F(ScreenCaptureTest, ReleasingARunningCaptureEndsItsStream)
{
    ASSERT_TRUE(start().ok());
    deliver();
    capture.reset();
    EXPECT_EQ(source.liveStreams(), 0);
    EXPECT_FALSE(source.deliver(FrameStatus::complete));
}

TEST_F(ScreenCaptureTest, TheDisplayListComesFromTheSource)
{
    const auto listed = ScreenCapture::displays(source);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 2u);
    EXPECT_EQ(listed.value()[1].id, 9u);
    source.failDisplayList(makeError("x11", 2, "No X server."));
    EXPECT_FALSE(ScreenCapture::displays(source).ok());
}
