// Decoding: every blob becomes one message or nothing; a malformed blob never yields part of one.

#include "App/Packet/Packet.h"
#include "App/Packet/PacketBytes.h"

#include <array>

namespace qm::Packet {

using namespace bytes;

namespace {

using Kind = Message::Kind;

// Exact total length of each fixed-size kind, by tag; 0 where the length varies.
constexpr std::array<qsizetype, highestTag + 1> fixedLength{
    0,   // video
    0,   // video
    15,  // cursor
    3,   // cursorHidden
    10,  // mark
    11,  // relayedMark
    2,   // reaction
    21,  // telemetry
    1,   // needKeyframe
    1,   // identify
    9,   // ackReference
    1,   // needRefresh
    0,   // flight
    0,   // probe
    10,  // input
    5,   // scroll
    1,   // requestControl
    2,   // controlGranted
    2,   // systemGesture
};

// Each flight record is a 16-bit field, a signed 16-bit field and one byte, read at offsets 0, 2
// and 4 of the record.
constexpr qsizetype flightRecordSize = 5;
// Each probe sample is a flag byte, a 32-bit field and three 16-bit fields, read at offsets 0, 1,
// 5, 7 and 9 of the sample.
constexpr qsizetype probeSampleSize = 11;

// The bytes of `blob` from `from` to its end. An unshared blob gives up its buffer (dropping the
// front moves a pointer), so a large payload is not copied.
QByteArray tail(QByteArray&& blob, qsizetype from)
{
    // A buffer shared with another holder must stay whole for it, so only then are the bytes
    // copied.
    if (!blob.isDetached())
        return blob.mid(from);
    QByteArray rest = std::move(blob);
    rest.remove(0, from);
    return rest;
}

// A list message: count byte n (at most `cap`), then n entries of `entrySize` bytes exactly.
// One entry that does not read drops the whole list.
template <class Entry, class ReadEntry>
std::optional<std::vector<Entry>> decodeList(const QByteArray& blob, std::size_t cap, qsizetype entrySize,
                                             ReadEntry readEntry)
{
    // A blob shorter than two bytes has no count byte.
    if (blob.size() < 2)
        return std::nullopt;
    const qsizetype count = u8(blob, 1);
    // The length must match the count exactly, so three flight records need 2 + 5 * 3 = 17 bytes;
    // a count above the cap is refused before any entry is read.
    if (std::size_t(count) > cap || blob.size() != 2 + entrySize * count)
        return std::nullopt;
    std::vector<Entry> entries;
    entries.reserve(std::size_t(count));
    // With the size matched, this steps through exactly `count` entries and never reads past the
    // end; a count of 0 yields an empty list.
    for (qsizetype at = 2; at < blob.size(); at += entrySize) {
        std::optional<Entry> entry = readEntry(at);
        if (!entry)
            return std::nullopt;
        entries.push_back(*entry);
    }
    return entries;
}

std::optional<Kind> decodeFlight(const QByteArray& blob)
{
    auto records = decodeList<FlightRecord>(blob, flightCap, flightRecordSize, [&](qsizetype at) {
        return std::optional(FlightRecord{be16(blob, at), static_cast<std::int16_t>(be16(blob, at + 2)),
                                          u8(blob, at + 4)});
    });
    if (!records)
        return std::nullopt;
    return Message::Flight{std::move(*records)};
}

std::optional<Kind> decodeProbe(const QByteArray& blob)
{
    const auto readSample = [&](qsizetype at) -> std::optional<ProbeSample> {
        const std::uint8_t notDrawn = u8(blob, at);
        if (notDrawn > 1)
            return std::nullopt;
        // The first field is true when the flag byte is 0; the two 16-bit coordinates map
        // 0...65535 onto 0...1.
        return ProbeSample{notDrawn == 0, be32(blob, at + 1), be16(blob, at + 5) / 65535.0,
                           be16(blob, at + 7) / 65535.0, be16(blob, at + 9)};
    };
    auto samples = decodeList<ProbeSample>(blob, probeCap, probeSampleSize, readSample);
    if (!samples)
        return std::nullopt;
    return Message::Probe{std::move(*samples)};
}

// The kinds of fixed length, after the length has been checked.
std::optional<Kind> decodeFixed(Tag tag, const QByteArray& blob)
{
    // Each case reads only offsets below the exact length checked by the caller; a tag of varying
    // length reaches `default` and decodes to nothing.
    switch (tag) {
    case Tag::cursor: {
        // Cursor layout: tag, 16-bit sequence at 1, 32-bit time at 3, then two floats at 7 and 11,
        // for 15 bytes in all.
        const auto at = point(blob, 7);
        if (!at)
            return std::nullopt;
        return Message::Cursor{be16(blob, 1), be32(blob, 3), at->x, at->y};
    }
    case Tag::cursorHidden:
        return Message::CursorHidden{be16(blob, 1)};
    case Tag::mark: {
        const auto kind = markFromRaw(u8(blob, 1));
        const auto at = point(blob, 2);
        if (!kind || !at)
            return std::nullopt;
        return Message::Mark{*kind, at->x, at->y};
    }
    case Tag::relayedMark: {
        const auto kind = markFromRaw(u8(blob, 2));
        const auto at = point(blob, 3);
        if (!kind || !at)
            return std::nullopt;
        return Message::RelayedMark{u8(blob, 1), *kind, at->x, at->y};
    }
    case Tag::reaction: {
        const auto reaction = reactionFromRaw(u8(blob, 1));
        if (!reaction)
            return std::nullopt;
        return Message::Reaction{*reaction};
    }
    case Tag::telemetry:
        return Message::Telemetry{.frames = be32(blob, 1),
                                  .kilobytes = be32(blob, 5),
                                  .maxGapMs = be16(blob, 9),
                                  .p95GapMs = be16(blob, 11),
                                  .skipped = be32(blob, 13),
                                  .gapDropped = be32(blob, 17)};
    case Tag::needKeyframe:
        return Message::NeedKeyframe{};
    case Tag::identify:
        return Message::Identify{};
    case Tag::ackReference:
        return Message::AckReference{be64(blob, 1)};
    case Tag::needRefresh:
        return Message::NeedRefresh{};
    case Tag::input: {
        const std::uint8_t buttons = u8(blob, 1);
        const auto at = point(blob, 2);
        // Only the two low bits may be set, as `encodeInput` writes them.
        if (buttons > 3 || !at)
            return std::nullopt;
        return Message::Input{buttons, at->x, at->y};
    }
    case Tag::scroll:
        // The raw 16 bits are read as signed, so bytes FF FF give -1.
        return Message::Scroll{static_cast<std::int16_t>(be16(blob, 1)), static_cast<std::int16_t>(be16(blob, 3))};
    case Tag::requestControl:
        return Message::RequestControl{};
    case Tag::controlGranted: {
        const std::uint8_t granted = u8(blob, 1);
        // Any byte but 0 or 1 drops the message.
        if (granted > 1)
            return std::nullopt;
        return Message::ControlGranted{granted == 1};
    }
    case Tag::systemGesture: {
        const auto gesture = systemGestureFromRaw(u8(blob, 1));
        if (!gesture)
            return std::nullopt;
        return Message::SystemGesture{*gesture};
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

std::optional<Mark> markFromRaw(std::uint8_t raw)
{
    // Raw values 0 to 3 are the only ones accepted; a mark message whose kind byte is 4 is dropped
    // whole.
    return raw <= 3 ? std::optional(static_cast<Mark>(raw)) : std::nullopt;
}

std::optional<Reaction> reactionFromRaw(std::uint8_t raw)
{
    return raw <= 3 ? std::optional(static_cast<Reaction>(raw)) : std::nullopt;
}

std::optional<SystemGesture> systemGestureFromRaw(std::uint8_t raw)
{
    return raw <= 3 ? std::optional(static_cast<SystemGesture>(raw)) : std::nullopt;
}

std::optional<Decoded> decode(QByteArray blob)
{
    // Sizes are compared as unsigned 64-bit numbers: a 32-bit length from the wire plus an
    // offset below the blob's size cannot wrap there.
    const std::uint64_t size = std::uint64_t(blob.size());
    if (size < std::uint64_t(videoMinimumSize))
        return std::nullopt;
    Decoded frame;
    // The low bit of the tag byte tells the kinds apart: tag 1 is a keyframe, tag 0 a delta frame.
    frame.keyframe = (u8(blob, 0) & 1) != 0;
    frame.sentMs = be32(blob, 1);
    const std::uint8_t flags = u8(blob, videoFlagsOffset);
    // The three known flags are the low three bits, so any value above their union has an unknown
    // bit set and is refused.
    if (flags > (videoFlagToken | videoFlagRecovery | videoFlagDroppable))
        return std::nullopt;
    frame.recovery = (flags & videoFlagRecovery) != 0;
    frame.droppable = (flags & videoFlagDroppable) != 0;

    std::uint64_t offset = 6;
    // With the token, the sequences move from offset 6 to 14; reading them there needs 18 bytes,
    // within the 19 already checked.
    if (flags & videoFlagToken) {
        frame.ltrToken = be64(blob, 6);  // within the 19 bytes checked above
        offset = 14;
    }
    // Without a token, the smallest blob runs: sequences at 6 to 9, two zero lengths at 10 to 17,
    // one payload byte at 18, for 19 bytes.
    frame.sequence = be16(blob, qsizetype(offset));
    frame.baseSequence = be16(blob, qsizetype(offset + 2));
    offset += 4;

    // Reads a 4-byte length, then that many bytes, moving `offset` past both; false when the
    // length field or its bytes run past the end.
    const auto parameterSet = [&](std::optional<QByteArray>& into) -> bool {
        if (size - offset < 4)
            return false;
        const std::uint64_t length = be32(blob, qsizetype(offset));
        offset += 4;
        if (length > size - offset)
            return false;
        // A zero length leaves the parameter set absent rather than empty.
        if (length > 0)
            into = blob.mid(qsizetype(offset), qsizetype(length));
        offset += length;
        return true;
    };
    // The sets are read in order, the first before the second; the first that does not fit stops
    // the decode, so no part of a frame is returned.
    if (offset > size || !parameterSet(frame.sps) || !parameterSet(frame.pps))
        return std::nullopt;
    // A frame needs at least one payload byte after its parameter sets.
    if (offset >= size)
        return std::nullopt;  // no payload byte
    // Moving the blob lets `tail` reuse its buffer when nothing else shares it.
    frame.payload = tail(std::move(blob), qsizetype(offset));
    return frame;
}

std::optional<Message> decodeMessage(QByteArray blob)
{
    if (blob.isEmpty())
        return std::nullopt;
    const std::uint8_t tagByte = u8(blob, 0);
    // The tag is checked before the cast, so `tag` only holds a listed value and
    // `fixedLength[tagByte]` stays in bounds.
    if (tagByte > highestTag)
        return std::nullopt;
    const Tag tag = static_cast<Tag>(tagByte);

    std::optional<Kind> kind;
    switch (tag) {
    case Tag::deltaFrame:
    case Tag::keyframe:
        if (auto frame = decode(std::move(blob)))
            kind = Message::Video{std::move(*frame)};
        break;
    case Tag::flight:
        // The flight and probe lists check their own lengths from the count byte.
        kind = decodeFlight(blob);
        break;
    case Tag::probe:
        kind = decodeProbe(blob);
        break;
    default:
        // A fixed kind must be exactly its length: a mark is 10 bytes (tag, kind, two floats), and
        // one byte more or less drops it.
        if (blob.size() == fixedLength[tagByte])
            kind = decodeFixed(tag, blob);
        break;
    }
    if (!kind)
        return std::nullopt;
    return Message{std::move(*kind)};
}

}  // namespace qm::Packet
