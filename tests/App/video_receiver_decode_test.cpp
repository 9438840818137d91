// Real frames from the host's encoder through the receiver and the FFmpeg display layer.

#include "App/Packet.h"
#include "App/VideoReceiver.h"
#include "Platform/Video/H264DisplayLayer.h"
#include "Platform/Video/H264Encoder.h"

#include "fixtures/H264TestDecoder.h"
#include "fixtures/SyntheticScreen.h"
#include "fixtures/ViewerCallbacks.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace qm;
using qm::testing::SyntheticScreen;
using qm::testing::psnr;

namespace {

// One frame size is shared by the synthetic screen, the encoder and the display layer's bounds.
const QSize kSize(640, 360);

// The host: encodes the synthetic screen and numbers the frames as the capture does.
struct Host {
    // A reference to the viewer's clock, so the encoder times and send times line up with the
    // receiver's clock.
    ManualClock& clock;
    SyntheticScreen screen{kSize, SyntheticScreen::Motion::movingWindow};
    // value() relies on the encoder being created successfully.
    std::unique_ptr<video::H264Encoder> encoder = std::move(video::H264Encoder::create({kSize, 5'000'000, 30})).value();
    // sequence numbers every frame, while base counts only the frames that are not droppable.
    std::uint16_t sequence = 0;
    std::uint16_t base = 0;

    struct Frame {
        int index;
        Packet::Decoded decoded;
    };

    // Returns nullopt when the encoder gives no unit for the picture.
    std::optional<Frame> encode(int index, bool forceKeyframe)
    {
        const QImage picture = screen.frame(index);
        auto unit = encoder->encode({picture.constBits(), int(picture.bytesPerLine()), picture.size()}, clock.uptime(),
                                    forceKeyframe);
        if (!unit)
            return std::nullopt;
        Packet::Decoded d;
        d.keyframe = unit->idr;
        // Only forced keyframes after frame 0 are marked as recovery, so the stream's opening
        // keyframe is not one.
        d.recovery = forceKeyframe && index > 0;
        d.sentMs = clock.hostTimeMs();
        d.sequence = sequence++;
        // base is bumped before it is stored: for frames that are base, droppable and base in
        // turn, baseSequence reads 1, 1 and 2.
        if (!unit->droppable)
            ++base;
        d.baseSequence = base;
        d.droppable = unit->droppable;
        // SPS and PPS are attached only when the unit carries them.
        if (!unit->sps.isEmpty())
            d.sps = unit->sps;
        if (!unit->pps.isEmpty())
            d.pps = unit->pps;
        d.payload = unit->payload;
        return Frame{index, std::move(d)};
    }
};

// The receiver owns the display layer, while `layer` keeps a raw pointer for inspection; members
// are built in declaration order, so the clock exists before the receiver and the host that use
// it.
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
        // The frame is packed, handed to the receiver, posted events are run, and then the clock
        // moves 0.2 s so the frame is due before the test waits for the decoder.
        receiver.handle(Packet::encodeVideo(frame.decoded));
        QCoreApplication::sendPostedEvents();
        clock.advance(0.2);
        layer->waitUntilIdle();
    }

    // The PSNR of the shown picture against the screen's frame at that index.
    double quality(int index) { return psnr(layer->picture(), host.screen.frame(index)); }
};

}  // namespace

// Every frame, droppable ones included, must be shown at 35 dB or better; the stream must hold at
// least one droppable frame, and no callback may send anything.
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

// Skipping every droppable frame must leave the rest decodable, with at least 10 of the 24
// delivered.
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
    // Encodes and withholds frames until a base-layer frame has been skipped, so the chain of
    // references is broken.
    while (!lost || lost->decoded.droppable)
        lost = host.encode(i++, false);
    for (int n = 0; n < 4; ++n, ++i)
        deliver(*host.encode(i, false));
    // Missing a base-layer frame triggers a needRefresh request rather than a needKeyframe
    // request.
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
