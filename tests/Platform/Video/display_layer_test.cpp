/*
 * Exercises H264DisplayLayer with tiny synthetic H.264 streams. Each test queues samples with
 * enqueue() and calls waitUntilIdle() before reading picture() or status(). Stream builds
 * two-colour keyframes and skip frames under one shared VideoFormat, and shows() reads one pixel
 * from each half of what is shown. The tests cover which pictures appear for Immediately, Never
 * and WhenDue samples, and how flush() clears references, queued turns and a Failed status. They
 * also cover rescaling through setBounds() and how the sample and byte caps act on the backlog
 * while decoding is paused with pauseDecoding().
 */
#include "Platform/Video/H264DisplayLayer.h"

#include "fixtures/TinyH264.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qm::video;
namespace h264 = qm::test::h264;

namespace {

// A picture of 2 x 1 macroblocks: left half `left`, right half `right`.
struct Stream {
    // Sizes are in macroblocks of 16 pixels, so the default 2 x 1 decodes to 32 x 16, the size the
    // first test expects.
    int widthMbs = 2;
    int heightMbs = 1;
    // The format is built for the default size. A test that changes widthMbs or heightMbs must
    // replace it as well, as the format-change test does.
    std::shared_ptr<const VideoFormat> format = VideoFormat::make(h264::sps(2, 1), h264::pps());
    int frameNum = 0;

    VideoSample keyframe(QColor left, QColor right, VideoSample::Display display = VideoSample::Display::Immediately)
    {
        // A keyframe restarts the frame numbering, so the skip frames after it carry 1, 2, ...
        // counted from it.
        frameNum = 0;
        // The colour comes from the macroblock column: column 0 takes left and every other column
        // takes right. A stream one macroblock wide therefore shows only left.
        auto slice = h264::idrSlice(widthMbs, heightMbs, [&](int x, int) { return x == 0 ? left : right; });
        return VideoSample{format, h264::lengthPrefixed({slice}), display};
    }
    VideoSample repeat(VideoSample::Display display = VideoSample::Display::Immediately)
    {
        // A skip slice repeats its reference, so what it shows depends on which picture the layer
        // still holds. The pre-increment gives it the next frame number after the last sample.
        return VideoSample{format, h264::lengthPrefixed({h264::skipSlice(widthMbs, heightMbs, ++frameNum)}), display};
    }
};

// Compares red, green and blue each within the tolerance and ignores alpha; all three channels
// must be close.
bool near(QRgb pixel, QColor colour, int tolerance = 3)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

::testing::AssertionResult shows(const DisplayLayer& layer, QColor left, QColor right)
{
    const QImage image = layer.picture();
    if (image.isNull())
        return ::testing::AssertionFailure() << "no picture";
    // Sampling at a quarter and three quarters of the width on the middle row stays inside each
    // half at any scale. At 32 pixels wide this reads x = 8 and x = 24; at 100 wide it reads x =
    // 25 and x = 75.
    const QRgb l = image.pixel(image.width() / 4, image.height() / 2);
    const QRgb r = image.pixel(image.width() * 3 / 4, image.height() / 2);
    if (near(l, left) && near(r, right))
        return ::testing::AssertionSuccess();
    // The failure message names both sampled colours in hex, so a wrong picture reads differently
    // from the "no picture" case.
    return ::testing::AssertionFailure() << "shows " << QColor(l).name().toStdString() << " | "
                                         << QColor(r).name().toStdString();
}

// The four colours differ by far more than the tolerance on at least one channel, so none can pass
// for another.
const QColor kRed(220, 40, 40);
const QColor kBlue(40, 60, 210);
const QColor kGreen(40, 200, 90);
const QColor kWhite(235, 235, 235);

}  // namespace

TEST(H264DisplayLayer, ShowsDecodedPicturesAndSignalsOnTheGuiThread)
{
    H264DisplayLayer layer;
    Stream stream;
    // The spy is attached before the first enqueue so no emission is missed.
    QSignalSpy changed(&layer, &PictureSource::changed);
    EXPECT_TRUE(layer.picture().isNull());
    EXPECT_EQ(layer.status(), DisplayLayer::Status::Unknown);

    layer.enqueue(stream.keyframe(kRed, kBlue));
    layer.waitUntilIdle();
    EXPECT_EQ(layer.picture().size(), QSize(32, 16));
    EXPECT_TRUE(shows(layer, kRed, kBlue));
    EXPECT_EQ(layer.status(), DisplayLayer::Status::Rendering);
    // wait() runs this thread's event loop until the next emission. It passes when changed is
    // delivered here after waitUntilIdle() has already returned with the picture in place.
    EXPECT_TRUE(changed.wait(5000));

    // The skip frame repeats the keyframe, so the same two colours stay on screen.
    layer.enqueue(stream.repeat());
    layer.waitUntilIdle();
    EXPECT_TRUE(shows(layer, kRed, kBlue));
}

TEST(H264DisplayLayer, DecodesButNeverShowsDoNotDisplaySamples)
{
    H264DisplayLayer layer;
    Stream stream;
    layer.enqueue(stream.keyframe(kRed, kRed));
    // This keyframe is decoded and kept as a reference but never shown; the red picture stays.
    layer.enqueue(stream.keyframe(kGreen, kBlue, VideoSample::Display::Never));
    layer.waitUntilIdle();
    EXPECT_TRUE(shows(layer, kRed, kRed));
    // The next frame refers to the one that was decoded but not shown.
    layer.enqueue(stream.repeat());
    layer.waitUntilIdle();
    // The skip frame repeats the hidden green and blue keyframe, which now appears for the first
    // time.
    EXPECT_TRUE(shows(layer, kGreen, kBlue));
}

TEST(H264DisplayLayer, AfterAFlushKeepsThePictureAndWaitsForAKeyframe)
{
    H264DisplayLayer layer;
    Stream stream;
    layer.enqueue(stream.keyframe(kRed, kBlue));
    layer.waitUntilIdle();

    // flush() drops the decoder's references but not the picture already shown.
    layer.flush();
    layer.enqueue(stream.repeat());  // its reference is gone: whatever it decodes to stays hidden
    layer.waitUntilIdle();
    EXPECT_TRUE(shows(layer, kRed, kBlue));

    // A keyframe and a skip frame queued back to back; the skip frame now has a reference and
    // repeats the new keyframe.
    layer.enqueue(stream.keyframe(kWhite, kGreen));
    layer.enqueue(stream.repeat());
    layer.waitUntilIdle();
    EXPECT_TRUE(shows(layer, kWhite, kGreen));
}

TEST(H264DisplayLayer, FailsOnUndecodableDataUntilFlushed)
{
    H264DisplayLayer layer;
    Stream stream;
    layer.enqueue(stream.keyframe(kRed, kBlue));
    // A payload the decoder cannot decode; after it the layer reports Failed.
    layer.enqueue(VideoSample{stream.format, QByteArray::fromHex("00000003650000")});
    layer.waitUntilIdle();
    ASSERT_EQ(layer.status(), DisplayLayer::Status::Failed);

    // While Failed, queued samples are not decoded, so the red and blue picture stays.
    layer.enqueue(stream.keyframe(kGreen, kGreen));  // refused while failed
    layer.waitUntilIdle();
    EXPECT_EQ(layer.status(), DisplayLayer::Status::Failed);
    EXPECT_TRUE(shows(layer, kRed, kBlue));

    // flush() resets the status to Unknown at once, before any waitUntilIdle().
    layer.flush();
    EXPECT_EQ(layer.status(), DisplayLayer::Status::Unknown);
    layer.enqueue(stream.keyframe(kGreen, kWhite));
    layer.waitUntilIdle();
    EXPECT_EQ(layer.status(), DisplayLayer::Status::Rendering);
    EXPECT_TRUE(shows(layer, kGreen, kWhite));
}

TEST(H264DisplayLayer, SamplesQueuedBeforeAFlushCannotFailTheLayerAfterIt)
{
    // Whether the bad sample was decoded before the flush or skipped after it, the layer
    // comes out of the flush healthy.
    for (int round = 0; round < 20; ++round) {
        // Twenty fresh layers give the flush several chances to land before and after the bad
        // sample is decoded.
        H264DisplayLayer layer;
        Stream stream;
        layer.enqueue(stream.keyframe(kRed, kBlue));
        layer.enqueue(VideoSample{stream.format, QByteArray::fromHex("00000003650000")});
        layer.flush();
        layer.waitUntilIdle();
        EXPECT_NE(layer.status(), DisplayLayer::Status::Failed) << round;
    }
}

TEST(H264DisplayLayer, ReopensTheDecoderWhenTheFormatChanges)
{
    H264DisplayLayer layer;
    Stream wide;
    layer.enqueue(wide.keyframe(kRed, kBlue));
    layer.waitUntilIdle();

    Stream tall;
    tall.widthMbs = 1;
    tall.heightMbs = 2;
    // With the crop argument of 4 (as sps(120, 68, 0, 8) gives 1088 − 8 = 1080 rows), two
    // macroblocks tall becomes 32 − 4 = 28 rows.
    tall.format = VideoFormat::make(h264::sps(1, 2, 0, 4), h264::pps());
    layer.enqueue(tall.keyframe(kGreen, kGreen));
    layer.waitUntilIdle();
    // The picture takes the new format's size. Point (8, 8) lies inside the single column, which
    // is green.
    EXPECT_EQ(layer.picture().size(), QSize(16, 28));
    EXPECT_TRUE(near(layer.picture().pixel(8, 8), kGreen));
    EXPECT_EQ(layer.status(), DisplayLayer::Status::Rendering);
}

TEST(H264DisplayLayer, ScalesPicturesToTheirFittedSizeInTheView)
{
    H264DisplayLayer layer;
    Stream stream;
    // Bounds of 50 x 50 at a scale of 2.0 are 100 x 100 device pixels. The 32 x 16 picture, fitted
    // with its 2:1 shape kept, becomes 100 x 50.
    layer.setBounds(QSizeF(50, 50), 2.0);
    layer.enqueue(stream.keyframe(kRed, kBlue));
    layer.waitUntilIdle();
    EXPECT_EQ(layer.picture().size(), QSize(100, 50));
    EXPECT_TRUE(shows(layer, kRed, kBlue));

    // A resize re-scales the picture already shown, without a new frame.
    layer.setBounds(QSizeF(64, 200));
    layer.waitUntilIdle();
    EXPECT_EQ(layer.picture().size(), QSize(64, 32));
    EXPECT_TRUE(shows(layer, kRed, kBlue));
}

TEST(H264DisplayLayer, DecodesAheadAndShowsEachPictureOnlyWhenItIsDue)
{
    H264DisplayLayer layer;
    Stream stream;
    // WhenDue samples are decoded ahead but appear only when showDue() gives them their turn.
    const auto due = VideoSample::Display::WhenDue;
    layer.enqueue(stream.keyframe(kRed, kBlue, due));
    layer.waitUntilIdle();
    EXPECT_TRUE(layer.picture().isNull());  // decoded, not yet due
    EXPECT_EQ(layer.status(), DisplayLayer::Status::Rendering);

    layer.showDue();  // already decoded: shown at once, without the decoder
    EXPECT_TRUE(shows(layer, kRed, kBlue));

    layer.enqueue(stream.keyframe(kGreen, kWhite, due));
    layer.enqueue(stream.repeat(due));
    layer.enqueue(stream.keyframe(kBlue, kBlue, due));
    // This first showDue() is for the green and white keyframe. The next two are for the skip
    // frame (same colours) and the blue keyframe. The last finds no turn left.
    layer.showDue();  // may come before its picture is decoded: then it shows once it is
    layer.waitUntilIdle();
    EXPECT_TRUE(shows(layer, kGreen, kWhite));
    layer.showDue();
    EXPECT_TRUE(shows(layer, kGreen, kWhite));
    layer.showDue();
    EXPECT_TRUE(shows(layer, kBlue, kBlue));
    layer.showDue();  // nothing waits: nothing changes
    EXPECT_TRUE(shows(layer, kBlue, kBlue));
}

TEST(H264DisplayLayer, AFlushDropsPicturesNotYetShownAndTheirTurns)
{
    H264DisplayLayer layer;
    Stream stream;
    const auto due = VideoSample::Display::WhenDue;
    layer.enqueue(stream.keyframe(kRed, kBlue));
    // The green keyframe is decoded and waits for its turn; the flush removes both the picture and
    // the turn.
    layer.enqueue(stream.keyframe(kGreen, kGreen, due));
    layer.waitUntilIdle();
    layer.flush();
    layer.showDue();  // its picture went with the flush
    layer.waitUntilIdle();
    EXPECT_TRUE(shows(layer, kRed, kBlue));

    // After the flush a delta frame makes no picture; its turn shows nothing, the keyframe's
    // turn shows the keyframe.
    layer.enqueue(stream.repeat(due));
    layer.enqueue(stream.keyframe(kWhite, kGreen, due));
    layer.waitUntilIdle();
    EXPECT_TRUE(shows(layer, kRed, kBlue));
    layer.showDue();
    EXPECT_TRUE(shows(layer, kRed, kBlue));
    layer.showDue();
    EXPECT_TRUE(shows(layer, kWhite, kGreen));
}

TEST(H264DisplayLayer, APictureDecodedBeforeAResizeIsShownAtTheNewSize)
{
    H264DisplayLayer layer;
    Stream stream;
    layer.setBounds(QSizeF(64, 64));
    // Decoded while the bounds are 64 x 64, which would fit it at 64 x 32.
    layer.enqueue(stream.keyframe(kRed, kBlue, VideoSample::Display::WhenDue));
    layer.waitUntilIdle();
    // The resize comes after decoding and before showing. The shown picture is still fitted to
    // these bounds: 32 wide and 16 high.
    layer.setBounds(QSizeF(32, 100));
    layer.showDue();
    layer.waitUntilIdle();
    EXPECT_EQ(layer.picture().size(), QSize(32, 16));
    EXPECT_TRUE(shows(layer, kRed, kBlue));
}

TEST(H264DisplayLayer, AKeyframeSupersedesWhatWaitsAndABacklogOverTheCapsFailsTheLayer)
{
    // The sample and byte caps on what may wait; the backlog tests are built around these numbers.
    const auto caps = H264DisplayLayer::limits();
    struct Case {
        const char* name;
        int deltas;         // queued behind a first keyframe while the decoder is held up
        bool thenKeyframe;  // a blue keyframe comes last
        DisplayLayer::Status status;
        std::int64_t skipped;
        bool blue;
    };
    // The first case queues a keyframe plus caps.samples − 1 deltas, exactly the cap, and all are
    // decoded. The second queues 1 + 5 deltas and a keyframe; the six before it are skipped. The
    // third queues caps.samples + 1, all are dropped and the layer fails.
    const Case cases[] = {
        {"up to the cap, all decoded", int(caps.samples) - 1, false, DisplayLayer::Status::Rendering, 0, false},
        {"a keyframe skips the deltas before it", 5, true, DisplayLayer::Status::Rendering, 6, true},
        {"one over the cap: dropped, and the layer fails", int(caps.samples), false, DisplayLayer::Status::Failed,
         std::int64_t(caps.samples) + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264DisplayLayer layer;
        Stream stream;
        // Holding the decoder makes every enqueued sample wait, so the backlog can be measured.
        layer.pauseDecoding(true);
        layer.enqueue(stream.keyframe(kRed, kRed));
        for (int i = 0; i < c.deltas; ++i)
            layer.enqueue(stream.repeat());
        if (c.thenKeyframe)
            layer.enqueue(stream.keyframe(kBlue, kBlue));
        // Even in the over-cap case the backlog never holds more than the cap.
        EXPECT_LE(layer.backlog().samples, caps.samples);
        layer.pauseDecoding(false);
        layer.waitUntilIdle();
        EXPECT_EQ(layer.status(), c.status);
        // skipped counts samples dropped without decoding; once idle nothing waits.
        EXPECT_EQ(layer.backlog().skipped, c.skipped);
        EXPECT_EQ(layer.backlog().samples, 0u);
        // A failed layer has dropped everything, so there is no picture to compare.
        if (c.status != DisplayLayer::Status::Failed) {
            EXPECT_TRUE(shows(layer, c.blue ? kBlue : kRed, c.blue ? kBlue : kRed));
        }
    }
}

TEST(H264DisplayLayer, KeyframesInARowNeverTakeWhatWaitsOverTheByteCap)
{
    // Keyframes in a row, padded with filler data, while the decoder is held up: one that would
    // take the bytes waiting over the cap replaces what waits instead of adding to it (alone it
    // waits, larger or not), so at most one keyframe over the cap ever waits. The last one is
    // then decoded and shown.
    const std::int64_t cap = H264DisplayLayer::limits().bytes;
    // Appends a filler-data unit of the given size to the sample. Its bytes are 0xff and its last
    // byte is 0x80, the trailing stop bit, so it stays a well-formed unit.
    const auto padded = [](VideoSample sample, std::int64_t bytes) {
        QByteArray filler(qsizetype(bytes), '\xff');
        filler[0] = 12;  // filler data
        filler[filler.size() - 1] = char(0x80);
        sample.payload += h264::lengthPrefixed({filler});
        return sample;
    };
    struct Case {
        const char* name;
        std::int64_t keyframeBytes;
        std::int64_t mostWaiting;
    };
    // In the first case each 16 MiB keyframe passes the cap alone, so at most one waits plus 4096
    // bytes of slack for its slice and length prefixes. In the second case the byte cap itself is
    // the bound.
    const Case cases[] = {
        {"16 MiB keyframes wait alone", 16 * 1024 * 1024, 16 * 1024 * 1024 + 4096},
        {"3 MiB keyframes: two fit under the cap, never three", 3 * 1024 * 1024, cap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264DisplayLayer layer;
        Stream stream;
        layer.pauseDecoding(true);
        std::int64_t most = 0;
        for (int i = 0; i < 6; ++i) {
            // Red and blue alternate, so the sixth keyframe (i = 5) is blue with green, the
            // picture checked at the end.
            layer.enqueue(padded(stream.keyframe(i % 2 ? kBlue : kRed, kGreen), c.keyframeBytes));
            most = std::max(most, layer.backlog().bytes);
        }
        EXPECT_LE(most, c.mostWaiting);
        // Proves that at least one keyframe replaced what was waiting instead of joining it.
        EXPECT_GT(layer.backlog().skipped, 0);
        layer.pauseDecoding(false);
        layer.waitUntilIdle();
        EXPECT_EQ(layer.status(), DisplayLayer::Status::Rendering);
        EXPECT_TRUE(shows(layer, kBlue, kGreen));
    }
}

TEST(H264DisplayLayer, BehindItConvertsNoPictureThatSeveralLaterOnesReplace)
{
    H264DisplayLayer layer;
    Stream stream;
    layer.pauseDecoding(true);
    layer.enqueue(stream.keyframe(kRed, kBlue, VideoSample::Display::WhenDue));
    for (int i = 0; i < 4; ++i)
        layer.enqueue(stream.repeat(VideoSample::Display::WhenDue));
    layer.pauseDecoding(false);
    layer.waitUntilIdle();
    // Four later pictures waited when the keyframe was decoded: its turn shows nothing. The
    // next ones were no longer behind, and show at their turns.
    layer.showDue();
    // Four later pictures waited when the keyframe was decoded, so its turn shows nothing.
    EXPECT_TRUE(layer.picture().isNull());
    layer.showDue();
    EXPECT_TRUE(shows(layer, kRed, kBlue));
    // No sample was dropped: the keyframe was still decoded and only its picture was passed over,
    // so skipped stays 0.
    EXPECT_EQ(layer.backlog().skipped, 0);
}
