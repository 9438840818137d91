// Real frames from the host's encoder through the receiver and the FFmpeg display layer.

#include "App/Packet/Packet.h"
#include "App/VideoReceiver/VideoReceiver.h"
#include "Platform/Video/H264DisplayLayer.h"

#include "fixtures/EncodedScreen.h"
#include "fixtures/H264TestDecoder.h"
#include "fixtures/SyntheticScreen.h"
#include "fixtures/TinyH264.h"
#include "fixtures/ViewerCallbacks.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace qm;
using qm::testing::EncodedScreen;
using qm::testing::SyntheticScreen;
using qm::testing::psnr;

namespace {

const QSize kSize(640, 360);

// The host: encodes the synthetic screen, stamps the send time and marks forced keyframes as
// recoveries, as the capture does.
struct Host {
    ManualClock& clock;
    EncodedScreen encoded{kSize, SyntheticScreen::Motion::movingWindow};

    struct Frame {
        int index;
        Packet::Decoded decoded;
    };

    std::optional<Frame> encode(int index, bool forceKeyframe)
    {
        auto d = encoded.encode(index, clock.uptime(), forceKeyframe);
        if (!d)
            return std::nullopt;
        d->recovery = forceKeyframe && index > 0;
        d->sentMs = clock.hostTimeMs();
        return Frame{index, std::move(*d)};
    }
};

struct Viewer : ::testing::Test {
    ManualClock clock;
    video::H264DisplayLayer* layer = new video::H264DisplayLayer;
    VideoReceiver receiver{std::unique_ptr<video::DisplayLayer>(layer), clock, Collect{}};
    test::ViewerCallbacks screen;
    Host host{clock};

    Viewer()
    {
        screen.install(receiver);
        layer->setBounds(QSizeF(kSize));
    }

    // Delivers one frame, lets its due time pass and waits for the decoder.
    void deliver(const Host::Frame& frame)
    {
        receiver.handle(Packet::encodeVideo(frame.decoded));
        QCoreApplication::sendPostedEvents();
        clock.advance(0.2);
        layer->waitUntilIdle();
    }

    double quality(int index) { return psnr(layer->picture(), host.encoded.screen().frame(index)); }
};

}  // namespace

TEST_F(Viewer, ShowsEveryFrameAsSent)
{
    int droppable = 0;
    for (int i = 0; i < 24; ++i) {
        const auto frame = host.encode(i, i == 0);
        ASSERT_TRUE(frame);
        droppable += frame->decoded.droppable;
        deliver(*frame);
        EXPECT_GE(quality(i), 35.0) << i;
    }
    EXPECT_GT(droppable, 0);
    EXPECT_EQ(layer->status(), video::DisplayLayer::Status::Rendering);
    EXPECT_TRUE(screen.sent.empty());
}

TEST_F(Viewer, ShowsTheRestRightWithoutTheDroppableFrames)
{
    int delivered = 0;
    for (int i = 0; i < 24; ++i) {
        const auto frame = host.encode(i, i == 0);
        ASSERT_TRUE(frame);
        if (frame->decoded.droppable)
            continue;
        deliver(*frame);
        ++delivered;
        EXPECT_GE(quality(i), 35.0) << i;
    }
    EXPECT_GE(delivered, 10);
    EXPECT_TRUE(screen.sent.empty());
}

TEST_F(Viewer, AfterALostReferenceFrameAsksForARefreshAndRecoversAtTheKeyframe)
{
    int lastShown = -1;
    int i = 0;
    for (; i < 6; ++i) {
        deliver(*host.encode(i, i == 0));
        lastShown = i;
    }
    // A base-layer frame is lost on the way.
    std::optional<Host::Frame> lost;
    while (!lost || lost->decoded.droppable)
        lost = host.encode(i++, false);
    for (int n = 0; n < 4; ++n, ++i)
        deliver(*host.encode(i, false));
    EXPECT_GE(screen.count("needRefresh"), 1);
    EXPECT_EQ(screen.count("needKeyframe"), 0);
    // Nothing decoded from the broken chain reaches the screen.
    EXPECT_GE(quality(lastShown), 35.0);

    // The host answers with a keyframe.
    deliver(*host.encode(i, true));
    EXPECT_GE(quality(i), 35.0);
    ++i;
    deliver(*host.encode(i, false));
    EXPECT_GE(quality(i), 35.0);
}

// A host sends hostile frame data that would set up a 32 x 32 picture, then a keyframe of that
// size without parameter sets. The hostile data never reaches the decoder: the layer fails, the
// viewer asks for a keyframe, no 32 x 32 picture is shown, and the host's next keyframe shows
// right.
struct HostileViewer : Viewer {
    void expectNeverDecoded(const QByteArray& hostilePayload)
    {
        namespace h264 = qm::test::h264;
        int i = 0;
        for (; i < 4; ++i)
            deliver(*host.encode(i, i == 0));
        ASSERT_GE(quality(i - 1), 35.0);
        const QSize shown = layer->picture().size();

        auto hostile = host.encode(i++, false);
        ASSERT_TRUE(hostile);
        hostile->decoded.payload = hostilePayload;
        deliver(*hostile);
        auto small = host.encode(i++, true);
        ASSERT_TRUE(small);
        small->decoded.sps.reset();
        small->decoded.pps.reset();
        small->decoded.payload = h264::lengthPrefixed({h264::idrSlice(2, 2, [](int, int) { return QColor(Qt::red); })});
        deliver(*small);
        EXPECT_GE(screen.count("needKeyframe"), 1);
        EXPECT_EQ(layer->picture().size(), shown) << "no picture of another shape";

        // The host answers with a keyframe.
        clock.advance(1.0);
        deliver(*host.encode(i, true));
        EXPECT_GE(quality(i), 35.0);
        EXPECT_EQ(layer->status(), video::DisplayLayer::Status::Rendering);
    }
};

TEST_F(HostileViewer, FrameDataShapedAsAConfigurationRecordNeverReachesTheDecoder)
{
    namespace h264 = qm::test::h264;
    QByteArray record = h264::configurationRecord(h264::sps(2, 2), h264::pps());
    record[2] = 0;  // no compatibility flags, or FFmpeg would not take it
    expectNeverDecoded(record);
}

// The unit is an access unit delimiter with a start code after it, then the 32 x 32 parameter
// sets and keyframe, each behind a start code of its own.
TEST_F(HostileViewer, AUnitHidingParameterSetsBehindStartCodesNeverReachesTheDecoder)
{
    namespace h264 = qm::test::h264;
    const QByteArray startCode("\0\0\1", 3);
    expectNeverDecoded(h264::lengthPrefixed({QByteArray("\x09\xf0", 2) + startCode + h264::sps(2, 2) + startCode +
                                             h264::pps() + startCode +
                                             h264::idrSlice(2, 2, [](int, int) { return QColor(Qt::red); })}));
}
