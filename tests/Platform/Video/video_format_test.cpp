#include "Platform/Video/H264Decoder.h"
#include "Platform/Video/SpsParser.h"
#include "Platform/Video/VideoFormat.h"

#include "fixtures/EncodedScreen.h"
#include "fixtures/TinyH264.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace qm::video;
namespace h264 = qm::test::h264;

namespace {

std::span<const std::uint8_t> bytes(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())};
}

struct SizeCase {
    const char* name;
    h264::SpsFields fields;
    QSize expected;
};

h264::SpsFields fields(std::function<void(h264::SpsFields&)> change)
{
    h264::SpsFields f;
    change(f);
    return f;
}

const auto grey = [](int, int) { return QColor(Qt::gray); };

}  // namespace

TEST(SpsParser, ReadsThePictureSizeWithCropping)
{
    const SizeCase cases[] = {
        {"one macroblock", fields([](auto&) {}), QSize(16, 16)},
        {"1080p: 68 rows cropped by 8", fields([](auto& f) { f.widthMbs = 120; f.heightMapUnits = 68; f.cropBottom = 4; }),
         QSize(1920, 1080)},
        {"crop on all four sides, 4:2:0 units of 2",
         fields([](auto& f) { f.widthMbs = 4; f.heightMapUnits = 3; f.cropLeft = 1; f.cropRight = 2; f.cropTop = 3; f.cropBottom = 1; }),
         QSize(64 - 6, 48 - 8)},
        {"fields: map units are pairs of rows, crop units double",
         fields([](auto& f) { f.frameMbsOnly = false; f.widthMbs = 2; f.heightMapUnits = 2; f.cropBottom = 1; }),
         QSize(32, 64 - 4)},
        {"high profile with scaling lists", fields([](auto& f) { f.profile = 100; f.scalingMatrix = true; f.widthMbs = 80; f.heightMapUnits = 45; }),
         QSize(1280, 720)},
        {"high 4:4:4, crop units of 1",
         fields([](auto& f) { f.profile = 244; f.chromaFormat = 3; f.scalingMatrix = true; f.widthMbs = 2; f.cropRight = 3; }),
         QSize(29, 16)},
        {"monochrome, crop units of 1", fields([](auto& f) { f.profile = 100; f.chromaFormat = 0; f.cropBottom = 5; }), QSize(16, 11)},
        {"picture order type 0", fields([](auto& f) { f.pocType = 0; f.widthMbs = 3; }), QSize(48, 16)},
        {"picture order type 1", fields([](auto& f) { f.pocType = 1; f.heightMapUnits = 2; }), QSize(16, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = parseSps(bytes(h264::sps(c.fields)));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->size, c.expected);
        EXPECT_EQ(info->profile, c.fields.profile);
    }
}

TEST(SpsParser, RefusesWhatIsNotAUsableSps)
{
    const QByteArray good = h264::sps(120, 68, 0, 8);
    QByteArray notSps = good;
    notSps[0] = char(0x68);
    QByteArray forbidden = good;
    forbidden[0] = char(0xE7);
    const QByteArray cropsEverything = h264::sps(fields([](auto& f) { f.cropRight = 8; }));
    const QByteArray badChroma = h264::sps(fields([](auto& f) { f.profile = 100; f.chromaFormat = 5; }));

    EXPECT_FALSE(parseSps({}));
    EXPECT_FALSE(parseSps(bytes(notSps)));
    EXPECT_FALSE(parseSps(bytes(forbidden)));
    EXPECT_FALSE(parseSps(bytes(cropsEverything)));
    EXPECT_FALSE(parseSps(bytes(badChroma)));
    // Every truncation of a good SPS that loses a field is refused, never read past its end.
    for (qsizetype n = 1; n < good.size() - 1; ++n)
        EXPECT_FALSE(parseSps(bytes(good.left(n)))) << n;
}

TEST(SpsParser, RefusesPicturesOverFourThousandAndNinetySixOnEitherSide)
{
    struct Case {
        const char* name;
        h264::SpsFields fields;
        bool accepted;
    };
    const Case cases[] = {
        {"4096 x 4096", fields([](auto& f) { f.widthMbs = 256; f.heightMapUnits = 256; }), true},
        {"1920 x 1080", fields([](auto& f) { f.widthMbs = 120; f.heightMapUnits = 68; f.cropBottom = 4; }), true},
        {"4112 wide", fields([](auto& f) { f.widthMbs = 257; }), false},
        {"4112 high", fields([](auto& f) { f.heightMapUnits = 257; }), false},
        {"4112 wide cropped to 4096 is coded wider", fields([](auto& f) { f.widthMbs = 257; f.cropRight = 8; }), false},
        {"fields: 129 pairs of rows are 4128 high", fields([](auto& f) { f.frameMbsOnly = false; f.heightMapUnits = 129; }), false},
        {"8192 x 8192", fields([](auto& f) { f.widthMbs = 512; f.heightMapUnits = 512; }), false},
        {"9600 wide", fields([](auto& f) { f.widthMbs = 600; }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseSps(bytes(h264::sps(c.fields))).has_value(), c.accepted);
        EXPECT_EQ(VideoFormat::make(h264::sps(c.fields), h264::pps()) != nullptr, c.accepted);
    }
}

TEST(VideoFormat, BuildsTheDecoderConfigurationRecord)
{
    const QByteArray sps = h264::sps(120, 68, 0, 8);
    const QByteArray pps = h264::pps();
    const auto format = VideoFormat::make(sps, pps);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->size(), QSize(1920, 1080));

    EXPECT_EQ(format->decoderConfig().toHex(), h264::configurationRecord(sps, pps).toHex());

    EXPECT_TRUE(format->sameAs(*VideoFormat::make(sps, pps)));
    EXPECT_FALSE(format->sameAs(*VideoFormat::make(h264::sps(2, 2), pps)));
}

TEST(VideoFormat, RefusesParameterSetsThatDoNotParse)
{
    const QByteArray sps = h264::sps(2, 2);
    EXPECT_FALSE(VideoFormat::make(sps, {}));
    EXPECT_FALSE(VideoFormat::make(sps, sps));
    EXPECT_FALSE(VideoFormat::make(h264::pps(), h264::pps()));
    EXPECT_FALSE(VideoFormat::make(sps.left(3), h264::pps()));
    EXPECT_FALSE(VideoFormat::make(sps, h264::pps() + QByteArray(70000, '\x01')));
}

// The parameter sets reach FFmpeg as units of the configuration record, which it cuts at a
// start code inside a unit just as it cuts frame units: a set could hide another, of 32 x 32,
// under a format that says 64 x 64. The format refuses sets that hold one.
TEST(VideoFormat, RefusesParameterSetsThatHoldAStartCode)
{
    const QByteArray startCode("\0\0\1", 3);
    const QByteArray smallSets = startCode + h264::sps(2, 2) + startCode + h264::pps();
    struct Case {
        const char* name;
        QByteArray sps;
        QByteArray pps;
    };
    const Case cases[] = {
        {"sets hidden in the sequence set", h264::sps(4, 4) + smallSets, h264::pps()},
        {"sets hidden in the picture set", h264::sps(4, 4), h264::pps() + smallSets},
        {"a sequence set ending in 00", h264::sps(4, 4) + QByteArray(1, '\0'), h264::pps()},
        {"a picture set holding 00 00 02", h264::sps(4, 4), h264::pps() + QByteArray("\0\0\2\x80", 4)},
    };
    ASSERT_TRUE(VideoFormat::make(h264::sps(4, 4), h264::pps()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto format = VideoFormat::make(c.sps, c.pps);
        EXPECT_FALSE(format);
        if (!format)
            continue;
        H264Decoder decoder;
        ASSERT_TRUE(decoder.prepare(*format));
        const auto decoded = decoder.decode(h264::lengthPrefixed({h264::idrSlice(2, 2, grey)}));
        if (decoded && decoded.value()) {
            EXPECT_EQ(decoded.value()->view().size, format->size());
        }
    }
}

TEST(H264Payload, FindsIdrSlices)
{
    const QByteArray idr = h264::idrSlice(1, 1, [](int, int) { return QColor(Qt::red); });
    const QByteArray skip = h264::skipSlice(1, 1, 1);
    EXPECT_TRUE(containsIdr(h264::lengthPrefixed({idr})));
    EXPECT_TRUE(containsIdr(h264::lengthPrefixed({skip, idr})));
    EXPECT_FALSE(containsIdr(h264::lengthPrefixed({skip})));
    EXPECT_FALSE(containsIdr(h264::lengthPrefixed({idr}).left(20)));  // length runs past the end
    EXPECT_FALSE(containsIdr({}));
}

TEST(H264Decoder, RefusesParameterSetsInsideAFrameSoNoPictureOutgrowsItsFormat)
{
    // The format says 64 x 64. Each frame's own units carry parameter sets of another size and
    // a keyframe of that size: those sets never passed the format's checks (the host never
    // sends them there), so the frame is refused and no picture over 4096 on either side, nor
    // over the format, is ever made. The format's own keyframe still decodes afterwards.
    const auto format = VideoFormat::make(h264::sps(4, 4), h264::pps());
    ASSERT_TRUE(format);
    struct Case {
        const char* name;
        int widthMbs;
        int heightMbs;
    };
    const Case cases[] = {{"small, 32 x 32", 2, 2}, {"8192 wide", 512, 2}, {"8192 tall", 2, 512}};
    for (const Case& c : cases) {
        const QByteArray idr = h264::idrSlice(c.widthMbs, c.heightMbs, grey);
        const QByteArray sps = h264::sps(c.widthMbs, c.heightMbs);
        const std::pair<const char*, std::vector<QByteArray>> carried[] = {
            {"sequence and picture sets", {sps, h264::pps(), idr}},
            {"a sequence set", {sps, idr}},
            {"a picture set", {h264::pps(), idr}},
        };
        for (const auto& [what, units] : carried) {
            SCOPED_TRACE(std::string(c.name) + ", " + what);
            H264Decoder decoder;
            ASSERT_TRUE(decoder.prepare(*format));
            const auto decoded = decoder.decode(h264::lengthPrefixed(units));
            EXPECT_FALSE(decoded);
            if (decoded && decoded.value()) {
                const QSize size = decoded.value()->view().size;
                EXPECT_LE(size.width(), 64);
                EXPECT_LE(size.height(), 64);
            }
            const auto own = decoder.decode(h264::lengthPrefixed({h264::idrSlice(4, 4, grey)}));
            ASSERT_TRUE(own);
            ASSERT_TRUE(own.value());
            EXPECT_EQ(own.value()->view().size, QSize(64, 64));
        }
    }
}

// Whatever is not wholly a sequence of well-formed length-prefixed units is refused before
// FFmpeg sees it: FFmpeg reads data shaped as a configuration record as new parameter sets,
// after which a picture of their size would decode. Under a 64 x 64 format, no frame of what a
// peer sends makes a picture of another size, and the format's own keyframe decodes afterwards.
TEST(H264Decoder, RefusesFrameDataThatIsNotWhollyLengthPrefixedUnits)
{
    const auto format = VideoFormat::make(h264::sps(4, 4), h264::pps());
    ASSERT_TRUE(format);
    const auto recordThenPicture = [](int widthMbs, int heightMbs) {
        QByteArray record = h264::configurationRecord(h264::sps(widthMbs, heightMbs), h264::pps());
        record[2] = 0;  // FFmpeg takes a packet for a record only without compatibility flags
        return std::vector<QByteArray>{record, h264::lengthPrefixed({h264::idrSlice(widthMbs, heightMbs, grey)})};
    };
    const QByteArray picture = h264::lengthPrefixed({h264::idrSlice(4, 4, grey)});
    QByteArray forbidden = picture;
    forbidden[4] = char(forbidden[4] | 0x80);
    struct Case {
        const char* name;
        std::vector<QByteArray> frames;  // the first is refused
    };
    const Case cases[] = {
        {"a configuration record for 32 x 32", recordThenPicture(2, 2)},
        {"a configuration record for 128 x 64", recordThenPicture(8, 4)},
        {"a configuration record for 8192 x 32", recordThenPicture(512, 2)},
        {"a unit, then bytes too few for a length", {picture + QByteArray(3, '\0')}},
        {"a unit, then a length past the end", {picture + h264::lengthPrefixed({h264::pps()}).chopped(1)}},
        {"a unit, then a zero length", {picture + QByteArray(4, '\0') + picture}},
        {"a unit with its forbidden bit set", {forbidden}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264Decoder decoder;
        ASSERT_TRUE(decoder.prepare(*format));
        EXPECT_FALSE(checkFrameUnits(c.frames.front()));
        EXPECT_FALSE(decoder.decode(c.frames.front()));
        for (const QByteArray& frame : c.frames) {
            const auto decoded = decoder.decode(frame);
            if (decoded && decoded.value()) {
                EXPECT_EQ(decoded.value()->view().size, QSize(64, 64));
            }
        }
        decoder.flush();
        const auto own = decoder.decode(picture);
        ASSERT_TRUE(own);
        ASSERT_TRUE(own.value());
        EXPECT_EQ(own.value()->view().size, QSize(64, 64));
    }
    EXPECT_TRUE(checkFrameUnits(picture));
    EXPECT_TRUE(checkFrameUnits(h264::lengthPrefixed({h264::skipSlice(4, 4, 1), h264::skipSlice(4, 4, 2)})));
}

// FFmpeg ends a unit at a start code (or 00 00 00, 00 00 02) inside it and reads what follows as
// units of their own: a unit that hides parameter sets for 32 x 32 and a keyframe of that size
// showed a 32 x 32 picture against a 64 x 64 format, and later keyframes of that size kept
// decoding. Emulation prevention keeps these bytes out of every unit, so the frame check refuses
// each such unit wherever it hides them; no picture of another size is made, and the format's
// own keyframe decodes afterwards.
TEST(H264Decoder, RefusesUnitsThatHoldAStartCode)
{
    const auto format = VideoFormat::make(h264::sps(4, 4), h264::pps());
    ASSERT_TRUE(format);
    const QByteArray startCode("\0\0\1", 3);
    const QByteArray hidden =
        startCode + h264::sps(2, 2) + startCode + h264::pps() + startCode + h264::idrSlice(2, 2, grey);
    const QByteArray delimiter("\x09\xf0", 2);  // access unit delimiter
    const QByteArray endOfSequence("\x0a", 1);
    const QByteArray slice = h264::skipSlice(4, 4, 1);
    const QByteArray smallKeyframe = h264::lengthPrefixed({h264::idrSlice(2, 2, grey)});
    struct Case {
        const char* name;
        QByteArray unit;
    };
    const Case cases[] = {
        {"alone", hidden},
        {"after a delimiter", delimiter + hidden},
        {"after an end of sequence", endOfSequence + hidden},
        {"after a slice", slice + hidden},
        {"a four-byte start code after a delimiter", delimiter + QByteArray(1, '\0') + hidden},
        {"00 00 00 inside a slice", slice + QByteArray(3, '\0') + h264::sps(2, 2)},
        {"00 00 02 inside a slice", slice + QByteArray("\0\0\2", 3) + h264::sps(2, 2)},
        {"a slice ending in 00", slice + QByteArray(1, '\0')},
        {"a slice ending in 00 00", slice + QByteArray(2, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray frame = h264::lengthPrefixed({c.unit});
        EXPECT_FALSE(checkFrameUnits(frame));
        H264Decoder decoder;
        ASSERT_TRUE(decoder.prepare(*format));
        EXPECT_FALSE(decoder.decode(frame));
        for (const QByteArray& later : {smallKeyframe, h264::lengthPrefixed({h264::skipSlice(2, 2, 1)})}) {
            const auto decoded = decoder.decode(later);
            if (decoded && decoded.value()) {
                EXPECT_EQ(decoded.value()->view().size, QSize(64, 64));
            }
        }
        decoder.flush();
        const auto own = decoder.decode(h264::lengthPrefixed({h264::idrSlice(4, 4, grey)}));
        ASSERT_TRUE(own);
        ASSERT_TRUE(own.value());
        EXPECT_EQ(own.value()->view().size, QSize(64, 64));
    }
}

// What the host's own encoder sends is never refused: keyframes (forced now and then) and
// the frames between them, at a small size in one slice and at 1080p in several.
TEST(H264Decoder, TheEncodersOwnFramesPassTheFrameCheck)
{
    struct Case {
        QSize size;
        qm::testing::SyntheticScreen::Motion motion;
    };
    const Case cases[] = {
        {QSize(320, 240), qm::testing::SyntheticScreen::Motion::typing},
        {QSize(1920, 1080), qm::testing::SyntheticScreen::Motion::scroll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        qm::testing::EncodedScreen encoded(c.size, c.motion);
        int frames = 0;
        int keyframes = 0;
        for (int i = 0; i < 24; ++i) {
            const auto frame = encoded.encode(i, i / 30.0, i % 8 == 0);
            if (!frame)
                continue;
            ++frames;
            if (frame->sps) {
                ++keyframes;
                EXPECT_TRUE(VideoFormat::make(*frame->sps, *frame->pps)) << i;
            }
            const auto checked = checkFrameUnits(frame->payload);
            EXPECT_TRUE(checked) << i << ": " << (checked ? std::string() : checked.error().text.toStdString());
        }
        EXPECT_GE(frames, 12);
        EXPECT_GE(keyframes, 3);
    }
}

// The limits behind the frame check: were parameter sets of another size to reach FFmpeg
// anyway, the decoder's pixel limit (the format's area with a row alignment's and a
// macroblock's slack) refuses to make a picture far larger than the format, and the check of
// the decoded size refuses one that is larger on a side yet within that area. Each is reached
// on its own here: the frame check is bypassed, and each case is stopped by exactly one of them.
TEST(H264Decoder, PicturesLargerThanTheFormatAreStoppedBehindTheFrameCheck)
{
    const auto format = VideoFormat::make(h264::sps(4, 4), h264::pps());
    ASSERT_TRUE(format);
    const auto letEverythingThrough = [](const QByteArray&) -> qm::Result<void> { return {}; };
    enum class StoppedBy { pixelLimit, decodedSize };
    struct Case {
        const char* name;
        int widthMbs;
        int heightMbs;
        StoppedBy stoppedBy;
    };
    const Case cases[] = {
        {"128 x 64, within the pixel limit", 8, 4, StoppedBy::decodedSize},
        {"64 x 128, within the pixel limit", 4, 8, StoppedBy::decodedSize},
        {"80 x 80, within the pixel limit", 5, 5, StoppedBy::decodedSize},
        {"8192 x 32", 512, 2, StoppedBy::pixelLimit},
        {"32 x 8192", 2, 512, StoppedBy::pixelLimit},
        {"256 x 64", 16, 4, StoppedBy::pixelLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264Decoder decoder(letEverythingThrough);
        ASSERT_TRUE(decoder.prepare(*format));
        const auto decoded = decoder.decode(h264::lengthPrefixed(
            {h264::sps(c.widthMbs, c.heightMbs), h264::pps(), h264::idrSlice(c.widthMbs, c.heightMbs, grey)}));
        if (decoded && decoded.value()) {
            const QSize size = decoded.value()->view().size;
            ADD_FAILURE() << "a picture of " << size.width() << " x " << size.height();
            continue;
        }
        if (c.stoppedBy == StoppedBy::decodedSize) {
            // FFmpeg made the picture; the check after it refused it.
            EXPECT_FALSE(decoded);
            if (!decoded) {
                EXPECT_EQ(decoded.error().text, "A picture is larger than the stream's format.");
            }
        } else {
            // FFmpeg made no picture (an error of its own, or none at all): the check after it never ran.
            if (!decoded) {
                EXPECT_NE(decoded.error().code, 0) << decoded.error().text.toStdString();
            }
        }
    }
}
