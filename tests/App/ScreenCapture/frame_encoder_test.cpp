/*
 * Tests a frame-encoding stage that runs its work on a serial queue and reports each frame through
 * one of two callbacks: encoded with its access unit, or handed back unencoded. The fixture
 * records what each callback receives, under a mutex. hold() parks a task on the queue, so that
 * frames submitted meanwhile pile up and show how a busy stage merges them. Each test then drains
 * the queue and checks the recorded outcomes.
 */
#include "App/ScreenCapture/FrameEncoder.h"
#include "Platform/Video/H264Encoder.h"

#include "fixtures/H264TestDecoder.h"

#include <QImage>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

using namespace qm;

namespace {

// The encoder is made for this size; the wrong-size test relies on a 64x48 picture being refused.
const QSize kSize(128, 96);

CapturedFrame frameOf(int shade, std::uint16_t sequence, double time)
{
    QImage image(kSize, QImage::Format_RGB32);
    // Each shade gives a distinct flat colour, e.g. shade 40 gives (40, 215, 90).
    image.fill(QColor(shade, 255 - shade, 90));
    CapturedFrame frame;
    frame.picture.resize(kSize);
    video::BgraToI420 converter;
    // A failed conversion marks the test failed, but the frame is still returned with its sequence
    // and time.
    EXPECT_TRUE(converter.convert({image.constBits(), int(image.bytesPerLine()), image.size()}, frame.picture));
    frame.sequence = sequence;
    frame.time = time;
    return frame;
}

// A stage on its own queue, with what it reported. The queue can be held so that frames
// arrive while the encoder is busy.
class FrameEncoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 1 Mbit/s at 30 frames per second for the 128x96 picture.
        auto made = video::H264Encoder::create({kSize, 1'000'000, 30});
        ASSERT_TRUE(made.ok());
        stage = FrameEncoder::create(
            std::move(made).value(), queue,
            [this](const video::AccessUnit& unit, const CapturedFrame& frame) {
                // Callbacks can run on the queue's thread while the test reads the vectors, so
                // both take the lock.
                std::lock_guard guard(lock);
                encoded.push_back({frame.sequence, frame.recovery(), frame.tokens, unit.idr});
            },
            [this](CapturedFrame&& frame) {
                std::lock_guard guard(lock);
                notEncoded.push_back({frame.sequence, frame.recovery(), frame.tokens, false});
            });
    }

    // Keeps the encoding queue busy until the returned promise is set.
    std::promise<void> hold()
    {
        std::promise<void> release;
        // The task blocks on a shared future, which can be copied into the task; setting the
        // returned promise lets the queue run on.
        queue->async([held = release.get_future().share()] { held.wait(); });
        return release;
    }

    struct Outcome {
        std::uint16_t sequence;
        bool recovery;
        std::deque<std::uint64_t> tokens;
        bool keyframe;
    };

    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(QStringLiteral("screencapture.encode"));
    std::shared_ptr<FrameEncoder> stage;
    std::mutex lock;  // guards the outcomes
    std::vector<Outcome> encoded;
    std::vector<Outcome> notEncoded;
};

}  // namespace

TEST_F(FrameEncoderTest, ABusyEncoderTakesOnlyTheNewestFrameWithTheRequestsOfThoseItReplaced)
{
    stage->submit(frameOf(40, 0, 0.0));
    queue->drain();
    // Draining first keeps the encoder's own opening keyframe apart from the merged frames below.
    ASSERT_EQ(encoded.size(), 1u);  // the first frame is a keyframe of the encoder's own

    auto release = hold();
    CapturedFrame asked = frameOf(60, 1, 1.0 / 30);
    asked.keyframeAsked = true;
    asked.tokens = {11};
    stage->submit(std::move(asked));
    CapturedFrame acknowledged = frameOf(80, 2, 2.0 / 30);
    acknowledged.tokens = {12};
    stage->submit(std::move(acknowledged));
    stage->submit(frameOf(100, 3, 3.0 / 30));
    release.set_value();
    queue->drain();

    ASSERT_EQ(encoded.size(), 2u);
    EXPECT_TRUE(notEncoded.empty());
    const Outcome& newest = encoded.back();
    EXPECT_EQ(newest.sequence, 3);
    // Frame 3 asked for nothing; its recovery and keyframe come from frame 1's keyframeAsked,
    // passed on when frame 1 was replaced.
    EXPECT_TRUE(newest.recovery);
    EXPECT_TRUE(newest.keyframe);
    EXPECT_EQ(newest.tokens, (std::deque<std::uint64_t>{11, 12}));

    // Frames that find the encoder idle are each encoded.
    stage->submit(frameOf(120, 4, 4.0 / 30));
    queue->drain();
    stage->submit(frameOf(140, 5, 5.0 / 30));
    queue->drain();
    ASSERT_EQ(encoded.size(), 4u);
    EXPECT_EQ(encoded[2].sequence, 4);
    EXPECT_EQ(encoded[3].sequence, 5);
    // Frame 5 found the encoder idle and asked for nothing, so nothing carried into it.
    EXPECT_FALSE(encoded[3].recovery);
}

TEST_F(FrameEncoderTest, ReplacedFramesKeepOnlyTheNewestTokens)
{
    auto release = hold();
    for (std::uint16_t i = 0; i < 3; ++i) {
        CapturedFrame frame = frameOf(40, i, i / 30.0);
        // Frame i holds tokens i*1000 up to i*1000 + maxTokens - 1; frame 2 starts at 2000.
        for (std::size_t t = 0; t < CapturedFrame::maxTokens; ++t)
            frame.tokens.push_back(i * 1000 + t);
        stage->submit(std::move(frame));
    }
    release.set_value();
    queue->drain();
    ASSERT_EQ(encoded.size(), 1u);
    ASSERT_EQ(encoded[0].tokens.size(), CapturedFrame::maxTokens);
    // A front of 2000 shows that the older frames' tokens were dropped, not added beyond
    // maxTokens.
    EXPECT_EQ(encoded[0].tokens.front(), 2000u);
}

TEST_F(FrameEncoderTest, AFrameTheEncoderCannotTakeComesBackWithItsRequests)
{
    CapturedFrame wrongSize;
    // 64x48 differs from kSize, so the encoder refuses it and the frame returns through the second
    // callback.
    wrongSize.picture.resize(QSize(64, 48));
    wrongSize.sequence = 7;
    wrongSize.refreshAsked = true;
    wrongSize.tokens = {5};
    stage->submit(std::move(wrongSize));
    queue->drain();
    EXPECT_TRUE(encoded.empty());
    ASSERT_EQ(notEncoded.size(), 1u);
    EXPECT_EQ(notEncoded[0].sequence, 7);
    EXPECT_TRUE(notEncoded[0].recovery);
    EXPECT_EQ(notEncoded[0].tokens, (std::deque<std::uint64_t>{5}));
}

TEST_F(FrameEncoderTest, AfterCloseNothingIsEncodedOrReported)
{
    auto release = hold();
    stage->submit(frameOf(40, 0, 0.0));
    // The first frame still waits behind the hold, so close() comes before it is encoded; neither
    // it nor the later submit is reported.
    stage->close();
    stage->submit(frameOf(60, 1, 1.0 / 30));
    release.set_value();
    queue->drain();
    EXPECT_TRUE(encoded.empty());
    EXPECT_TRUE(notEncoded.empty());
}
