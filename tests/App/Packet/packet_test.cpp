/*
 * Tests the packet codec. `decodeMessage` and `decode` turn a tagged, big-endian byte blob into a
 * `Message` variant or a `Decoded` video frame, and the `encode*` functions go the other way.
 * `Blob` builds the expected wire bytes by hand, so each case spells out its layout without
 * relying on the encoders, and `reencode` turns any `Message` back into bytes for round trips. The
 * cases check that short, long, unknown-tag and out-of-range blobs are rejected, that coordinates
 * are clamped and quantised, that lists are cut to their caps, and that a moved blob hands over
 * its payload without a copy. A seeded fuzz pass requires every blob that decodes to re-encode
 * stably.
 */
#include "App/Packet/Packet.h"
#include "support/PacketReencode.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <variant>

using namespace qm;
using namespace qm::Packet;

namespace {

// Builds a blob byte by byte, multi-byte values big-endian.
class Blob {
public:
    Blob& u8(std::uint8_t v) { bytes_.append(char(v)); return *this; }
    // Each wider writer emits its high half first, so `u32(0x01020304)` appends the bytes 01 02 03
    // 04 in that order.
    Blob& u16(std::uint16_t v) { return u8(std::uint8_t(v >> 8)).u8(std::uint8_t(v)); }
    Blob& u32(std::uint32_t v) { return u16(std::uint16_t(v >> 16)).u16(std::uint16_t(v)); }
    Blob& u64(std::uint64_t v) { return u32(std::uint32_t(v >> 32)).u32(std::uint32_t(v)); }
    // Writes the float's bit pattern unchanged, so NaN, the infinities, -0.0 and denormals reach
    // the blob exactly as the edge cases need.
    Blob& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
    Blob& raw(const QByteArray& b) { bytes_.append(b); return *this; }
    // The implicit conversion lets a builder chain stand wherever a `QByteArray` is expected, such
    // as a `Case` initialiser or either side of `EXPECT_EQ`.
    operator QByteArray() const { return bytes_; }

private:
    QByteArray bytes_;
};

using test::reencode;

// Fields sit at their limits: `sequence` is the largest 16-bit value, with `baseSequence` one
// below it, and every byte of the 64-bit token differs, so any mistake in byte order changes the
// decoded value.
Decoded sampleKeyframe()
{
    Decoded frame;
    frame.keyframe = true;
    frame.sentMs = 0xDEADBEEF;
    frame.sequence = 65535;
    frame.baseSequence = 65534;
    frame.ltrToken = 0x0102030405060708ull;
    frame.sps = QByteArray("\x67\x42\xc0\x1f", 4);
    frame.pps = QByteArray("\x68\xce\x3c\x80", 4);
    frame.payload = QByteArray("\x00\x00\x00\x02\x65\x88", 6);
    return frame;
}

// A minimal delta frame: 19 bytes, no token, no parameter sets, one payload byte.
QByteArray minimalDelta() { return Blob().u8(0).u32(7).u8(0).u16(1).u16(0).u32(0).u32(0).u8(0x42); }

// Takes the blob by value, so `chop(1)` never touches the caller's copy.
QByteArray withoutLastByte(QByteArray blob) { blob.chop(1); return blob; }

// Returns the smallest float above v; for 1.0f that is 1 + 2^-23, the first x the cursor range has
// to reject.
float nextAbove(float v) { return std::nextafter(v, std::numeric_limits<float>::infinity()); }

}  // namespace

TEST(PacketTest, EdgeCasesDecodeAsTheyShould)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The cursor layout is tag 2, a 16-bit field (9), a 32-bit field (1000) and two floats:
    // 1+2+4+4+4 = 15 bytes, so a 16th byte makes the blob invalid.
    const auto cursorAt = [](float x, float y) { return Blob().u8(2).u16(9).u32(1000).f32(x).f32(y); };

    // Mirrors `minimalDelta()` field for field. Every field not set here keeps `Decoded`'s
    // default, so a blob with flags 0 and zero-length parameter sets must decode with no token, no
    // SPS, no PPS, and `keyframe`, `recovery` and `droppable` all false.
    Decoded minimal;
    minimal.sentMs = 7;
    minimal.sequence = 1;
    minimal.payload = QByteArray(1, 0x42);

    struct Case {
        const char* name;
        QByteArray blob;
        // `std::nullopt` means the decoder must reject the blob outright.
        std::optional<Message> expected;
    };
    // Bodiless tags must be exactly one byte long. The video payload has no length field and runs
    // to the end, so dropping its only byte (18 bytes) fails: an empty payload is refused.
    // Enumerated bytes above 3 are rejected rather than clamped. A flight holds 5-byte records
    // (u16, i16, u8), so 0xFFF6 reads as -10. A probe holds 11-byte samples whose first byte must
    // be 0 or 1, with coordinates read as wire/65535, so 65535 gives 1.0. Counts of 49 flight
    // records and 65 probe samples are refused even when every byte is present.
    const Case cases[] = {
        {"empty", QByteArray(), std::nullopt},
        {"tag 19", Blob().u8(19), std::nullopt},
        {"tag 255", Blob().u8(255).u8(0), std::nullopt},
        {"one-byte cursor", Blob().u8(2), std::nullopt},
        {"needKeyframe of two bytes", Blob().u8(8).u8(0), std::nullopt},
        {"needKeyframe", Blob().u8(8), Message{Message::NeedKeyframe{}}},
        {"identify", Blob().u8(9), Message{Message::Identify{}}},
        {"needRefresh", Blob().u8(11), Message{Message::NeedRefresh{}}},
        {"requestControl", Blob().u8(16), Message{Message::RequestControl{}}},
        {"requestControl of two bytes", Blob().u8(16).u8(16), std::nullopt},
        {"video of 19 bytes", minimalDelta(), Message{Message::Video{minimal}}},
        {"video of 18 bytes", withoutLastByte(minimalDelta()), std::nullopt},
        {"video flags 8", Blob().u8(0).u32(7).u8(8).u16(1).u16(0).u32(0).u32(0).u8(1), std::nullopt},
        {"video flags 128", Blob().u8(1).u32(7).u8(128).u16(1).u16(0).u32(0).u32(0).u8(1), std::nullopt},
        {"PPS ends at the last byte", Blob().u8(1).u32(7).u8(0).u16(1).u16(0).u32(1).u8(0x67).u32(2).u16(0x68ce),
         std::nullopt},
        {"SPS one byte longer than the rest", Blob().u8(1).u32(7).u8(0).u16(1).u16(0).u32(10).u32(0).u8(1).u8(2),
         std::nullopt},
        {"SPS length 0xFFFFFFFF", Blob().u8(1).u32(7).u8(0).u16(1).u16(0).u32(0xFFFFFFFF).u32(0).u8(1), std::nullopt},
        {"PPS length 0xFFFFFFFF", Blob().u8(1).u32(7).u8(0).u16(1).u16(0).u32(0).u32(0xFFFFFFFF).u8(1), std::nullopt},
        {"token without room for the lengths", Blob().u8(0).u32(7).u8(1).u64(5).u16(1).u16(0).u8(1), std::nullopt},
        {"cursor at x 1.0", cursorAt(1.0f, 0.25f), Message{Message::Cursor{9, 1000, 1.0, 0.25}}},
        {"cursor at x above 1.0", cursorAt(nextAbove(1.0f), 0.5f), std::nullopt},
        {"cursor at x NaN", cursorAt(nan, 0.5f), std::nullopt},
        {"cursor at y infinity", cursorAt(0.5f, inf), std::nullopt},
        {"cursor at x -infinity", cursorAt(-inf, 0.5f), std::nullopt},
        {"cursor at x below 0", cursorAt(-std::numeric_limits<float>::denorm_min(), 0.5f), std::nullopt},
        {"cursor at x -0.0", cursorAt(-0.0f, 0.5f), Message{Message::Cursor{9, 1000, 0.0, 0.5}}},
        {"cursor of 16 bytes", Blob().raw(cursorAt(0.5f, 0.5f)).u8(0), std::nullopt},
        {"cursorHidden", Blob().u8(3).u16(65535), Message{Message::CursorHidden{65535}}},
        {"mark kind 4", Blob().u8(4).u8(4).f32(0.5f).f32(0.5f), std::nullopt},
        {"relayedMark with any slot", Blob().u8(5).u8(255).u8(3).f32(0).f32(1),
         Message{Message::RelayedMark{255, Mark::clear, 0.0, 1.0}}},
        {"relayedMark kind 4", Blob().u8(5).u8(0).u8(4).f32(0).f32(1), std::nullopt},
        {"reaction 4", Blob().u8(6).u8(4), std::nullopt},
        {"reaction tooSmall", Blob().u8(6).u8(3), Message{Message::Reaction{Reaction::tooSmall}}},
        {"telemetry widened without sign",
         Blob().u8(7).u32(0xFFFFFFFF).u32(2).u16(0xFFFF).u16(4).u32(0x80000000).u32(6),
         Message{Message::Telemetry{4294967295, 2, 65535, 4, 2147483648, 6}}},
        {"ackReference", Blob().u8(10).u64(0xFFFFFFFFFFFFFFFEull), Message{Message::AckReference{0xFFFFFFFFFFFFFFFEull}}},
        {"input buttons 4", Blob().u8(14).u8(4).f32(0.5f).f32(0.5f), std::nullopt},
        {"input", Blob().u8(14).u8(3).f32(0.5f).f32(0.75f), Message{Message::Input{3, 0.5, 0.75}}},
        {"scroll is signed", Blob().u8(15).u16(0x8000).u16(0xFFFF), Message{Message::Scroll{-32768, -1}}},
        {"controlGranted 2", Blob().u8(17).u8(2), std::nullopt},
        {"controlGranted 0", Blob().u8(17).u8(0), Message{Message::ControlGranted{false}}},
        {"controlGranted 1", Blob().u8(17).u8(1), Message{Message::ControlGranted{true}}},
        {"systemGesture 4", Blob().u8(18).u8(4), std::nullopt},
        {"systemGesture spaceRight", Blob().u8(18).u8(3), Message{Message::SystemGesture{SystemGesture::spaceRight}}},
        {"flight of 1 byte", Blob().u8(12), std::nullopt},
        {"flight n 0", Blob().u8(12).u8(0), Message{Message::Flight{}}},
        {"flight n 49", [] { Blob b; b.u8(12).u8(49); for (int i = 0; i < 49 * 5; ++i) b.u8(0); return QByteArray(b); }(),
         std::nullopt},
        {"flight one short", Blob().u8(12).u8(1).u16(1).u16(2), std::nullopt},
        {"flight record", Blob().u8(12).u8(1).u16(1).u16(0xFFF6).u8(9), Message{Message::Flight{{{1, -10, 9}}}}},
        {"probe first byte 2", Blob().u8(13).u8(1).u8(2).u32(0).u16(0).u16(0).u16(0), std::nullopt},
        {"probe one good, one bad sample",
         Blob().u8(13).u8(2).u8(0).u32(0).u16(0).u16(0).u16(0).u8(7).u32(0).u16(0).u16(0).u16(0), std::nullopt},
        {"probe n 65", [] { Blob b; b.u8(13).u8(65); for (int i = 0; i < 65 * 11; ++i) b.u8(0); return QByteArray(b); }(),
         std::nullopt},
        {"probe sample", Blob().u8(13).u8(1).u8(1).u32(77).u16(32768).u16(65535).u16(3),
         Message{Message::Probe{{{false, 77, 32768 / 65535.0, 1.0, 3}}}}},
    };
    // The case name is streamed into the failure message, so a failing row names itself.
    for (const Case& c : cases)
        EXPECT_EQ(decodeMessage(c.blob), c.expected) << c.name;
}

TEST(PacketTest, VideoFlagsAndTagSetTheFrameFields)
{
    // Tag 1 marks a keyframe. Flags 5 is 1 + 4: the 1 bit puts the 64-bit token (42) ahead of the
    // sequences, and the 4 bit sets `droppable` while `recovery` stays false.
    const QByteArray flags5 = Blob().u8(1).u32(7).u8(5).u64(42).u16(3).u16(2).u32(0).u32(0).u8(9);
    const auto frame = decode(flags5);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->keyframe);
    EXPECT_EQ(frame->ltrToken, 42u);
    EXPECT_FALSE(frame->recovery);
    EXPECT_TRUE(frame->droppable);
    EXPECT_EQ(frame->sequence, 3);
    EXPECT_EQ(frame->baseSequence, 2);

    // Zero SPS and PPS lengths decode as absent optionals, not as empty arrays.
    const auto delta = decode(minimalDelta());
    ASSERT_TRUE(delta);
    EXPECT_FALSE(delta->keyframe);
    EXPECT_FALSE(delta->ltrToken);
    EXPECT_FALSE(delta->sps);
    EXPECT_FALSE(delta->pps);
    EXPECT_EQ(delta->payload, QByteArray(1, 0x42));
}

TEST(PacketTest, EveryKindSurvivesARoundTrip)
{
    Decoded delta;
    delta.sentMs = 123456;
    delta.recovery = true;
    delta.droppable = true;
    delta.sequence = 4;
    delta.baseSequence = 3;
    delta.payload = QByteArray(1000, 'x');

    std::vector<ProbeSample> probes;
    // Wire value = round(x * 65535) = i*1000, at most 63000, so decoding (i*1000)/65535 gives back
    // the identical double.
    for (int i = 0; i < 64; ++i)  // coordinates that the 16-bit fractions carry exactly
        probes.push_back({i % 2 == 0, std::uint32_t(i) * 1000, (i * 1000) / 65535.0, 1.0, std::uint16_t(i)});

    // Holds one message for each alternative of `Message::Kind`. The set of indices below must
    // match `variant_size`, so a new kind that is not listed here fails the test.
    const Message messages[] = {
        {Message::Video{sampleKeyframe()}},
        {Message::Video{delta}},
        {Message::Cursor{65535, 4294967295u, 0.125, 0.875}},
        {Message::CursorHidden{12}},
        {Message::Mark{Mark::draw, 0.5, 0.25}},
        {Message::RelayedMark{200, Mark::lift, 1.0, 0.0}},
        {Message::Reaction{Reaction::no}},
        {Message::Telemetry{30, 4000, 120, 40, 2, 1}},
        {Message::NeedKeyframe{}},
        {Message::Identify{}},
        {Message::AckReference{0x8000000000000001ull}},
        {Message::NeedRefresh{}},
        {Message::Flight{{{1, -1, 0}, {65535, 32767, 255}, {0, -32768, 1}}}},
        {Message::Probe{probes}},
        {Message::Input{2, 0.0, 1.0}},
        {Message::Scroll{-32768, 32767}},
        {Message::RequestControl{}},
        {Message::ControlGranted{true}},
        {Message::SystemGesture{SystemGesture::appWindows}},
    };
    std::set<std::size_t> kinds;
    for (const Message& message : messages) {
        kinds.insert(message.value.index());
        const QByteArray blob = reencode(message);
        // `blob[0]` is a char, so it is widened to int to print the tag as a number.
        EXPECT_EQ(decodeMessage(blob), message) << "kind " << message.value.index() << " tag " << int(blob[0]);
    }
    EXPECT_EQ(kinds.size(), std::variant_size_v<Message::Kind>);
}

TEST(PacketTest, EncodersWriteTheDocumentedBytes)
{
    // The coordinates are clamped before they are written: -3 goes out as 0.0f and 7 as 1.0f, and
    // `Mark::point` is kind byte 0.
    EXPECT_EQ(encodeMark(Mark::point, -3, 7), Blob().u8(4).u8(0).f32(0.0f).f32(1.0f));
    // The bytes are compared exactly, so -0.0 has to go out as the bit pattern of +0.0f.
    EXPECT_EQ(encodeCursor(1, 2, -0.0, 0.5), Blob().u8(2).u16(1).u32(2).f32(0.0f).f32(0.5f));
    // A buttons value of 7 is written as 3, the largest the decoder accepts.
    EXPECT_EQ(encodeInput(7, 0.5, 0.5), Blob().u8(14).u8(3).f32(0.5f).f32(0.5f));
    EXPECT_EQ(encodeControlGranted(false), Blob().u8(17).u8(0));
    // Each telemetry field saturates to its wire width: -5 → 0, 2^40 → 0xFFFFFFFF, 70000 → 65535,
    // -1 → 0.
    EXPECT_EQ(encodeTelemetry({-5, 1ll << 40, 70000, -1, 0, 4294967295}),
              Blob().u8(7).u32(0).u32(0xFFFFFFFF).u16(65535).u16(0).u32(0).u32(0xFFFFFFFF));
    EXPECT_EQ(needKeyframeMessage(), Blob().u8(8));
    EXPECT_EQ(identifyMessage(), Blob().u8(9));
    EXPECT_EQ(needRefreshMessage(), Blob().u8(11));
    EXPECT_EQ(requestControlMessage(), Blob().u8(16));

    // A token goes out high 32 bits first; the flags byte stays at offset 5.
    const QByteArray keyframe = encodeVideo(sampleKeyframe());
    // Each parameter set carries a 32-bit length prefix, but the payload has none and simply fills
    // the rest of the blob.
    EXPECT_EQ(keyframe, Blob()
                            .u8(1).u32(0xDEADBEEF).u8(videoFlagToken).u64(0x0102030405060708ull).u16(65535).u16(65534)
                            .u32(4).raw(*sampleKeyframe().sps).u32(4).raw(*sampleKeyframe().pps)
                            .raw(sampleKeyframe().payload));
}

TEST(PacketTest, NaNCoordinatesReachTheWireAndAreDropped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QByteArray mark = encodeMark(Mark::draw, nan, 0.5);
    ASSERT_EQ(mark.size(), 10);
    // Bytes 2 to 5 follow the tag and kind bytes and hold x; they are reassembled big-endian to
    // show that the encoder sent NaN as it came.
    const QByteArray xBits = mark.mid(2, 4);
    const std::uint32_t bits = (std::uint32_t(std::uint8_t(xBits[0])) << 24) | (std::uint32_t(std::uint8_t(xBits[1])) << 16)
                               | (std::uint32_t(std::uint8_t(xBits[2])) << 8) | std::uint8_t(xBits[3]);
    EXPECT_TRUE(std::isnan(std::bit_cast<float>(bits)));
    // The decoder, not the encoder, drops NaN: any of these messages with a NaN coordinate fails
    // to decode.
    EXPECT_EQ(decodeMessage(mark), std::nullopt);
    EXPECT_EQ(decodeMessage(encodeCursor(0, 0, 0.5, nan)), std::nullopt);
    EXPECT_EQ(decodeMessage(encodeRelayedMark(1, Mark::point, nan, nan)), std::nullopt);
    EXPECT_EQ(decodeMessage(encodeInput(1, nan, 0)), std::nullopt);
    // Infinities are clamped like any other out-of-range value.
    const Message corner{Message::Mark{Mark::point, 0, 1}};
    // -INFINITY clamps to 0 and INFINITY to 1, so the mark arrives at the corner (0, 1).
    EXPECT_EQ(decodeMessage(encodeMark(Mark::point, -INFINITY, INFINITY)), corner);
}

TEST(PacketTest, ListsAreCutToTheirCaps)
{
    std::vector<FlightRecord> records;
    for (int i = 1; i <= 50; ++i)
        records.push_back({std::uint16_t(i), std::int16_t(-i), std::uint8_t(i)});
    // The two caps cut from opposite ends: flight keeps the last 48 of 50 records, and probe keeps
    // the first 64 of 70 samples.
    const auto flight = decodeMessage(encodeFlight(records));
    ASSERT_TRUE(flight && flight->is<Message::Flight>());
    EXPECT_EQ(flight->as<Message::Flight>()->records,
              std::vector<FlightRecord>(records.begin() + 2, records.end()));  // records 3 to 50

    std::vector<ProbeSample> samples;
    for (int i = 1; i <= 70; ++i)
        samples.push_back({true, std::uint32_t(i), 0, 0, std::uint16_t(i)});
    const auto probe = decodeMessage(encodeProbe(samples));
    ASSERT_TRUE(probe && probe->is<Message::Probe>());
    EXPECT_EQ(probe->as<Message::Probe>()->samples, std::vector<ProbeSample>(samples.begin(), samples.begin() + 64));
}

TEST(PacketTest, ProbeCoordinatesAreQuantised)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        std::uint16_t wire;
    };
    // 0.5 × 65535 = 32767.5, which rounds to 32768, and 1/65535 maps to 1. Values below 0,
    // including -INFINITY, give 0; values above 1, including INFINITY, give 65535; NaN gives 0.
    const Case cases[] = {{0.5, 32768}, {0.0, 0},      {-0.0, 0}, {-2.0, 0},        {1.0, 65535},
                          {7.0, 65535}, {INFINITY, 65535}, {-INFINITY, 0}, {nan, 0}, {1.0 / 65535, 1}};
    for (const Case& c : cases) {
        const QByteArray blob = encodeProbe(std::vector<ProbeSample>{{true, 0, c.value, c.value, 0}});
        // A sample whose flag is true is written with a first byte of 0.
        EXPECT_EQ(blob, Blob().u8(13).u8(1).u8(0).u32(0).u16(c.wire).u16(c.wire).u16(0)) << c.value;
    }
    const auto decoded = decodeMessage(encodeProbe(std::vector<ProbeSample>{{false, 1, 0.5, 0.5, 2}}));
    ASSERT_TRUE(decoded);
    // Decoding divides by 65535, so 0.5 returns as 32768/65535 ≈ 0.5000076, not 0.5.
    EXPECT_EQ(decoded->as<Message::Probe>()->samples.at(0).x, 32768 / 65535.0);
}

TEST(PacketTest, EveryPrefixOfAVideoBlobDecodesOnlyWithAPayload)
{
    const QByteArray blob = encodeVideo(sampleKeyframe());
    // The payload is the last field, so it starts at the blob size minus the payload size.
    const qsizetype payloadStart = blob.size() - sampleKeyframe().payload.size();
    for (qsizetype length = 0; length <= blob.size(); ++length) {
        const QByteArray prefix = blob.left(length);
        const auto message = decodeMessage(prefix);
        // Every prefix up to and including the one with an empty payload fails. A longer prefix
        // decodes with a shortened payload, because without a length field the decoder cannot tell
        // that it was cut.
        if (length <= payloadStart) {
            EXPECT_EQ(message, std::nullopt) << length;
            continue;
        }
        ASSERT_TRUE(message) << length;
        Decoded expected = sampleKeyframe();
        expected.payload = prefix.mid(payloadStart);
        EXPECT_EQ(message->as<Message::Video>()->frame, expected) << length;
    }
}

TEST(PacketTest, DecodingAMovedBlobKeepsThePayloadIntact)
{
    Decoded frame = sampleKeyframe();
    frame.payload = QByteArray(100 * 1024, 'k');
    QByteArray blob = encodeVideo(frame);
    // The copy makes the buffer shared, and the check after the decode shows that decoding it
    // leaves the shared bytes unchanged.
    const QByteArray shared = blob;  // one decode from a shared blob, one from a moved one
    EXPECT_EQ(decode(shared), frame);
    EXPECT_EQ(shared, encodeVideo(frame));

    // An unshared blob hands its buffer to the payload instead of copying 100 KB.
    const qsizetype payloadStart = blob.size() - frame.payload.size();
    QByteArray moved = encodeVideo(frame);
    // This is the address of the payload's first byte inside the moved buffer; the later pointer
    // comparison proves the payload reuses this buffer.
    const char* payloadBytes = moved.constData() + payloadStart;
    const auto message = decodeMessage(std::move(moved));
    ASSERT_TRUE(message && message->is<Message::Video>());
    EXPECT_EQ(message->as<Message::Video>()->frame, frame);
    EXPECT_EQ(message->as<Message::Video>()->frame.payload.constData(), payloadBytes);
    // `blob` still shares its buffer with `shared`, so this moves a shared buffer, a path that
    // must still yield the full frame.
    EXPECT_EQ(decode(std::move(blob)), frame);
}

// Whatever decodes, re-encodes to a blob that decodes to the same message.
static void expectStableIfDecoded(const QByteArray& blob)
{
    // Blobs that fail to decode are skipped; only a decoded message must survive a second encode
    // and decode unchanged.
    const auto message = decodeMessage(blob);
    if (message) {
        EXPECT_EQ(decodeMessage(reencode(*message)), message) << blob.toHex().toStdString();
    }
}

TEST(PacketTest, RandomBlobsAndBitFlipsNeverYieldAnUnstableMessage)
{
    // The fixed seed replays the same blobs and flips on every run, so any failure can be
    // reproduced.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 80, with bytes left uninitialised until the loop below fills them.
        QByteArray blob(std::uniform_int_distribution<int>(0, 80)(random), Qt::Uninitialized);
        for (char& c : blob)
            c = char(byte(random));
        if (!blob.isEmpty())
            blob[0] = char(round % 20);  // every tag and one past the last
        expectStableIfDecoded(blob);
    }

    // Flipping bits near valid blobs reaches deeper decode paths than pure noise, which mostly
    // fails at the length checks.
    std::vector<QByteArray> valid = {encodeVideo(sampleKeyframe()), minimalDelta(), encodeCursor(1, 2, 0.5, 0.5),
                                     encodeMark(Mark::draw, 0.1, 0.9), encodeRelayedMark(3, Mark::clear, 0, 1),
                                     encodeTelemetry({1, 2, 3, 4, 5, 6}), encodeInput(1, 0.3, 0.3),
                                     encodeFlight(std::vector<FlightRecord>(3, {1, 2, 3})),
                                     encodeProbe(std::vector<ProbeSample>(3, {true, 1, 0.5, 0.5, 1})),
                                     encodeControlGranted(true), encodeSystemGesture(SystemGesture::spaceLeft)};
    for (const QByteArray& original : valid) {
        ASSERT_TRUE(decodeMessage(original)) << original.toHex().toStdString();
        for (int round = 0; round < 2000; ++round) {
            QByteArray flipped = original;
            // Flips cycle 1, 2, 3; the same bit can be drawn twice, which undoes that flip.
            const int flips = 1 + round % 3;
            for (int i = 0; i < flips; ++i) {
                const int bit = std::uniform_int_distribution<int>(0, int(flipped.size()) * 8 - 1)(random);
                flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
            }
            expectStableIfDecoded(flipped);
        }
    }
}

TEST(PacketTest, EnumeratedValuesComeOnlyFromTheirRange)
{
    for (int raw = 0; raw < 256; ++raw) {
        // All three enumerations accept raw values 0 to 3 only.
        EXPECT_EQ(markFromRaw(std::uint8_t(raw)).has_value(), raw <= 3);
        EXPECT_EQ(reactionFromRaw(std::uint8_t(raw)).has_value(), raw <= 3);
        EXPECT_EQ(systemGestureFromRaw(std::uint8_t(raw)).has_value(), raw <= 3);
    }
    // `allReactions` and `allSystemGestures` are ordered by raw value, so position i holds raw i.
    for (std::size_t i = 0; i < allReactions.size(); ++i)
        EXPECT_EQ(raw(allReactions[i]), i);
    for (std::size_t i = 0; i < allSystemGestures.size(); ++i)
        EXPECT_EQ(raw(allSystemGestures[i]), i);
}
