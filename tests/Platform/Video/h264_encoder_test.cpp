/*
 * Tests H264Encoder by encoding synthetic screens and decoding the resulting access units with a
 * test decoder. encodeRun feeds frames 1/30 s apart, forces a keyframe only for the first, and
 * keeps each returned unit with the index of its source frame so the decode can be compared to
 * that frame by PSNR. The tests cover parameter sets carried outside the payload, droppable frames
 * that no other frame depends on, slice counts by picture size and core count, and keyframes
 * driven by elapsed time. They also cover downscaling of larger sources, refused sizes, and
 * skipping at a low bit rate.
 */
#include "Platform/Video/H264Encoder.h"

#include "fixtures/H264TestDecoder.h"
#include "fixtures/StampScene.h"
#include "fixtures/SyntheticScreen.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace qm;
using namespace qm::video;
using qm::testing::H264TestDecoder;
using qm::testing::SyntheticScreen;

namespace {

BgraView viewOf(const QImage& image)
{
    // Built from the image's bytes, row stride and size; every caller keeps the image in a local
    // across the encode call.
    return BgraView{image.constBits(), int(image.bytesPerLine()), image.size()};
}

std::unique_ptr<H264Encoder> makeEncoder(QSize size, std::int64_t bitrate = 5'000'000)
{
    auto made = H264Encoder::create({size, bitrate, 30});
    // The error text is printed only on failure. The helper then returns nullptr, which each test
    // checks with ASSERT_TRUE.
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().text.toStdString());
    return made.ok() ? std::move(made).value() : nullptr;
}

std::vector<int> nalTypes(const QByteArray& payload)
{
    std::vector<int> types;
    const auto* data = reinterpret_cast<const std::uint8_t*>(payload.constData());
    // Records each unit's type from its first byte. The EXPECT fails the test if the payload is
    // not wholly well-formed length-prefixed units.
    EXPECT_TRUE(forEachLengthPrefixedNal({data, std::size_t(payload.size())},
                                         [&](auto nal) { types.push_back(nal::type(nal[0])); }));
    return types;
}

struct Encoded {
    int index;
    AccessUnit unit;
};

std::vector<Encoded> encodeRun(H264Encoder& encoder, const SyntheticScreen& screen, int frames)
{
    std::vector<Encoded> out;
    for (int i = 0; i < frames; ++i) {
        const QImage picture = screen.frame(i);
        // encode() may return nothing for a frame. Only returned units are kept, so the result can
        // be shorter than frames, and index keeps each unit tied to screen.frame(index).
        if (auto unit = encoder.encode(viewOf(picture), i / 30.0, i == 0))
            out.push_back({i, std::move(*unit)});
    }
    return out;
}

}  // namespace

TEST(H264Encoder, EveryFrameDecodesCloseToItsPictureWithItsColours)
{
    const QSize size(640, 360);
    auto encoder = makeEncoder(size);
    ASSERT_TRUE(encoder);
    EXPECT_TRUE(encoder->layered());
    EXPECT_FALSE(encoder->ltrEnabled());

    SyntheticScreen screen(size, SyntheticScreen::Motion::movingWindow);
    const auto frames = encodeRun(*encoder, screen, 30);
    // At least 25 of the 30 frames must produce a unit.
    ASSERT_GE(frames.size(), 25u);
    ASSERT_TRUE(frames.front().unit.idr);
    // The stream is entropy-coded with CABAC, so its parameter sets must say High profile.
    ASSERT_GE(frames.front().unit.sps.size(), 2);
    // Byte 1 follows the one-byte unit header, so it is profile_idc, where 100 means High.
    EXPECT_EQ(std::uint8_t(frames.front().unit.sps[1]), 100);

    H264TestDecoder decoder;
    int droppable = 0;
    for (const auto& [index, unit] : frames) {
        SCOPED_TRACE(index);
        // Parameter sets travel in their own fields, with keyframes only, never in the payload.
        EXPECT_EQ(unit.idr, !unit.sps.isEmpty());
        EXPECT_EQ(unit.idr, !unit.pps.isEmpty());
        for (int type : nalTypes(unit.payload)) {
            EXPECT_NE(type, nal::sps);
            EXPECT_NE(type, nal::pps);
        }
        droppable += unit.droppable;
        // A keyframe is never marked droppable.
        EXPECT_FALSE(unit.idr && unit.droppable);

        // The decoder keeps references between calls, so units are decoded in encode order.
        const auto picture = decoder.decode(unit.sps, unit.pps, unit.payload);
        ASSERT_TRUE(picture.has_value());
        EXPECT_GE(qm::testing::psnr(*picture, screen.frame(index)), 35.0);
    }
    // Two temporal layers: about every second frame is droppable.
    EXPECT_GE(droppable, int(frames.size()) / 3);
}

TEST(H264Encoder, LargePicturesAreCutIntoSlicesThatDecodeWhole)
{
    struct Case {
        QSize size;
        unsigned cores;
        int slices;
    };
    // The expected counts fall with the core count and with the picture height: 1080 rows give 4,
    // 3 or 1 slices for 8, 3 or 1 cores, and 1 when the count is 0. 360 rows give 2 and 96 rows
    // give 1.
    const Case cases[] = {
        {{1920, 1080}, 8, 4}, {{1920, 1080}, 3, 3}, {{1920, 1080}, 1, 1}, {{1920, 1080}, 0, 1},
        {{640, 360}, 8, 2},   {{128, 96}, 8, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(H264Encoder::sliceCount(c.size, c.cores), c.slices) << c.size.height() << " lines, " << c.cores;

    // On this machine: every frame holds as many slices as the encoder took, and the decoder
    // puts them together into the whole picture.
    const QSize size(1920, 1080);
    auto encoder = makeEncoder(size);
    ASSERT_TRUE(encoder);
    // Here the count follows this machine's hardware_concurrency(), which may be 0; the table
    // above expects 1 slice then.
    EXPECT_EQ(encoder->slices(), H264Encoder::sliceCount(size, std::thread::hardware_concurrency()));
    SyntheticScreen screen(size, SyntheticScreen::Motion::scroll);
    const auto frames = encodeRun(*encoder, screen, 6);
    ASSERT_GE(frames.size(), 5u);
    H264TestDecoder decoder;
    for (const auto& [index, unit] : frames) {
        SCOPED_TRACE(index);
        int slices = 0;
        for (int type : nalTypes(unit.payload))
            slices += type == nal::idrSlice || type == nal::slice;
        EXPECT_EQ(slices, encoder->slices());
        const auto picture = decoder.decode(unit.sps, unit.pps, unit.payload);
        ASSERT_TRUE(picture.has_value());
        EXPECT_GE(qm::testing::psnr(*picture, screen.frame(index)), 30.0);
    }
}

TEST(H264Encoder, DroppingTheDroppableFramesChangesNoOtherPicture)
{
    const QSize size(480, 272);
    auto encoder = makeEncoder(size);
    ASSERT_TRUE(encoder);
    SyntheticScreen screen(size, SyntheticScreen::Motion::typing);
    const auto frames = encodeRun(*encoder, screen, 40);

    // full decodes every unit, while thinned never sees the droppable ones. Each kept picture must
    // match full's exactly, with == and not PSNR.
    H264TestDecoder full;
    H264TestDecoder thinned;
    int compared = 0;
    for (const auto& [index, unit] : frames) {
        SCOPED_TRACE(index);
        // full decodes before the continue, so it sees every unit, droppable ones included.
        const auto whole = full.decode(unit.sps, unit.pps, unit.payload);
        ASSERT_TRUE(whole.has_value());
        if (unit.droppable)
            continue;
        const auto kept = thinned.decode(unit.sps, unit.pps, unit.payload);
        ASSERT_TRUE(kept.has_value());
        EXPECT_TRUE(*kept == *whole);
        ++compared;
    }
    EXPECT_GE(compared, 15);
    // At least 15 pictures were compared, and fewer than all units, so droppable frames really
    // were left out.
    EXPECT_LT(compared, int(frames.size()));
}

TEST(H264Encoder, KeyframesComeAtLeastEveryTenSecondsByTime)
{
    const QSize size(320, 240);
    auto encoder = makeEncoder(size);
    ASSERT_TRUE(encoder);
    SyntheticScreen screen(size, SyntheticScreen::Motion::typing);

    struct Step {
        double time;
        bool forced;
        bool idr;
    };
    const Step steps[] = {
        {100.0, false, true},   // the first frame
        {101.0, false, false},
        {109.9, false, false},
        {110.0, false, true},   // ten seconds after the last keyframe
        {112.0, true, true},    // asked for
        {121.9, false, false},  // the clock restarted at the forced one
        {122.0, false, true},
    };
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.time);
        const QImage picture = screen.frame(n++);
        // The times are seconds apart rather than 1/30 s apart, so keyframes follow the given time
        // and not a frame count.
        const auto unit = encoder->encode(viewOf(picture), step.time, step.forced);
        ASSERT_TRUE(unit.has_value());
        EXPECT_EQ(unit->idr, step.idr);
    }
}

TEST(H264Encoder, LargerPicturesAreScaledToTheEncoderSize)
{
    auto encoder = makeEncoder(QSize(640, 360));
    ASSERT_TRUE(encoder);
    // A 1280 x 720 source fed to a 640 x 360 encoder must come out at the encoder's size.
    SyntheticScreen screen(QSize(1280, 720), SyntheticScreen::Motion::still);
    const QImage source = screen.frame(0);
    const auto unit = encoder->encode(viewOf(source), 0.0, true);
    ASSERT_TRUE(unit.has_value());

    H264TestDecoder decoder;
    const auto picture = decoder.decode(unit->sps, unit->pps, unit->payload);
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->size(), QSize(640, 360));
    EXPECT_GE(qm::testing::psnr(*picture, source.scaled(640, 360, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
              25.0);
    // The middle of the red and blue panels.
    const QColor red = picture->pixelColor(80, 315);
    const QColor blue = picture->pixelColor(240, 315);
    EXPECT_GT(red.red(), 230);
    EXPECT_LT(red.blue(), 25);
    EXPECT_GT(blue.blue(), 230);
    EXPECT_LT(blue.red(), 25);
}

TEST(H264Encoder, OddOrEmptySizesAreRefusedWithAReason)
{
    // An odd width, an odd height and an empty size must each fail with the same message prefix.
    for (QSize size : {QSize(641, 360), QSize(640, 361), QSize(0, 0)}) {
        auto made = H264Encoder::create({size, 5'000'000, 30});
        ASSERT_FALSE(made.ok());
        EXPECT_TRUE(made.error().text.startsWith("Could not start the H.264 encoder"));
    }
}

TEST(H264Encoder, DenseTextAtALowRateSkipsFramesRatherThanPassTwiceItsRateInASecond)
{
    // A terminal scrolling four lines a frame at 640x360 needs far more than 100 kbit/s: the
    // frames that would pass 25 KB (twice the average) within one second are skipped.
    const QSize size(640, 360);
    // 100,000 bit/s is 12,500 bytes per second. bitrate / 4 = 25,000 bytes is twice that, the
    // bound the opening comment names.
    const std::int64_t bitrate = 100'000;
    auto encoder = makeEncoder(size, bitrate);
    ASSERT_TRUE(encoder);
    struct Sent {
        double time;
        std::int64_t bytes;
    };
    std::vector<Sent> sent;
    int skipped = 0;
    for (int i = 0; i < 90; ++i) {
        const double time = i / 30.0;
        // The seed moves by 33 each frame, so every picture differs from the last.
        const QImage picture =
            qm::testing::stampScene(size, qm::testing::StampScene::dense, 1'000'000 + std::uint32_t(i * 33));
        auto unit = encoder->encode(viewOf(picture), time, i == 0);
        if (!unit) {
            ++skipped;
            continue;
        }
        // Only delta frames enter the sums below; the keyframe and its parameter sets are left
        // out.
        if (!unit->idr)
            sent.push_back({time, std::int64_t(unit->payload.size() + unit->sps.size() + unit->pps.size())});
    }
    // At least one frame must have been skipped.
    EXPECT_GT(skipped, 0);
    std::int64_t largestFrame = 0;
    for (const Sent& s : sent)
        largestFrame = std::max(largestFrame, s.bytes);
    // A frame may go while the second holds room for one like the last; no more than one
    // frame's worth passes the limit.
    for (const Sent& from : sent) {
        std::int64_t inSecond = 0;
        for (const Sent& s : sent)
            if (s.time >= from.time && s.time < from.time + 1.0)
                inSecond += s.bytes;
        // The window is half-open, [t, t + 1), so a frame exactly one second later starts the next
        // window. Each window may exceed 25,000 bytes by at most the largest delta frame sent.
        EXPECT_LE(inSecond, bitrate / 4 + largestFrame) << from.time;
    }
}
