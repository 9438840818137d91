// Encoding: every encoder returns a new blob and never fails; numbers out of range are clamped.

#include "App/Packet/Packet.h"
#include "App/Packet/PacketBytes.h"

#include <algorithm>
#include <cmath>

namespace qm::Packet {

using namespace bytes;

namespace {

// Every message starts with its tag byte. `size` is the whole message's length including that byte
// and serves only as a capacity hint, so a wrong count costs a reallocation, never bytes.
QByteArray start(Tag tag, qsizetype size)
{
    QByteArray out;
    out.reserve(size);
    append8(out, static_cast<std::uint8_t>(tag));
    return out;
}

QByteArray oneByte(Tag tag) { return start(tag, 1); }

// A coordinate 0...1 as a 16-bit fraction of 65535, halves away from zero. A NaN, which callers
// never mean to send, is written as 0 rather than converted.
std::uint16_t quantise(double value)
{
    // Zero, negatives and NaN become 0, and values above 1 are capped first. So 1.7 and +infinity
    // both give 65535, and 0.5 gives round(32767.5) = 32768.
    if (std::isnan(value) || value <= 0)
        return 0;
    const double scaled = std::round(std::min(value, 1.0) * 65535.0);
    return static_cast<std::uint16_t>(std::clamp(scaled, 0.0, 65535.0));
}

// Values outside the field saturate instead of wrapping: -5 gives 0 and 5,000,000,000 gives
// 4294967295. clampU16 does the same at 65535, so a 70000 ms gap is sent as 65535.
std::uint32_t clampU32(std::int64_t value)
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, 0xFFFFFFFF));
}

std::uint16_t clampU16(std::int64_t value)
{
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 0xFFFF));
}

void appendParameterSet(QByteArray& out, const std::optional<QByteArray>& set)
{
    // An absent set and an empty one both write a zero length and no bytes, so the receiver cannot
    // tell them apart.
    const qsizetype length = set ? set->size() : 0;
    appendBE(out, static_cast<std::uint32_t>(length));
    if (length > 0)
        out.append(*set);
}

}  // namespace

// Each one-byte message is built on the first call and then shared, so every caller gets the same
// buffer.
const QByteArray& needKeyframeMessage()
{
    static const QByteArray message = oneByte(Tag::needKeyframe);
    return message;
}

const QByteArray& identifyMessage()
{
    static const QByteArray message = oneByte(Tag::identify);
    return message;
}

const QByteArray& needRefreshMessage()
{
    static const QByteArray message = oneByte(Tag::needRefresh);
    return message;
}

const QByteArray& requestControlMessage()
{
    static const QByteArray message = oneByte(Tag::requestControl);
    return message;
}

QByteArray encodeVideo(const Decoded& frame)
{
    // A parameter set or payload can never reach 4 GiB (the transport caps a blob far below),
    // so its length always fits the u32 field.
    const qsizetype spsSize = frame.sps ? frame.sps->size() : 0;
    const qsizetype ppsSize = frame.pps ? frame.pps->size() : 0;
    // Tag, sentMs and flags make 6, the token 8, the two sequences 4, then each set's 4-byte
    // length and its bytes, then the payload. A keyframe with no token, a 20-byte sps, an 8-byte
    // pps and a 1000-byte payload reserves 6+4+4+20+4+8+1000 = 1046.
    const qsizetype size = 6 + (frame.ltrToken ? 8 : 0) + 4 + 4 + spsSize + 4 + ppsSize + frame.payload.size();
    QByteArray out = start(frame.keyframe ? Tag::keyframe : Tag::deltaFrame, size);
    appendBE(out, frame.sentMs);
    std::uint8_t flags = 0;
    // The token follows the flags only when this bit is set, so a reader must test the flag before
    // taking the next 8 bytes as a token.
    if (frame.ltrToken)
        flags |= videoFlagToken;
    if (frame.recovery)
        flags |= videoFlagRecovery;
    if (frame.droppable)
        flags |= videoFlagDroppable;
    append8(out, flags);
    if (frame.ltrToken)
        appendBE(out, *frame.ltrToken);
    appendBE(out, frame.sequence);
    appendBE(out, frame.baseSequence);
    appendParameterSet(out, frame.sps);
    appendParameterSet(out, frame.pps);
    // The payload comes last and carries no length of its own: it is every byte after the pps.
    out.append(frame.payload);
    return out;
}

QByteArray encodeCursor(std::uint16_t seq, std::uint32_t sentMs, double x, double y)
{
    QByteArray out = start(Tag::cursor, 15);
    appendBE(out, seq);
    appendBE(out, sentMs);
    appendCoordinate(out, x);
    appendCoordinate(out, y);
    return out;
}

QByteArray encodeCursorHidden(std::uint16_t seq)
{
    QByteArray out = start(Tag::cursorHidden, 3);
    appendBE(out, seq);
    return out;
}

QByteArray encodeMark(Mark kind, double x, double y)
{
    QByteArray out = start(Tag::mark, 10);
    append8(out, raw(kind));
    appendCoordinate(out, x);
    appendCoordinate(out, y);
    return out;
}

QByteArray encodeRelayedMark(std::uint8_t slot, Mark kind, double x, double y)
{
    QByteArray out = start(Tag::relayedMark, 11);
    append8(out, slot);
    append8(out, raw(kind));
    appendCoordinate(out, x);
    appendCoordinate(out, y);
    return out;
}

QByteArray encodeReaction(Reaction reaction)
{
    QByteArray out = start(Tag::reaction, 2);
    append8(out, raw(reaction));
    return out;
}

QByteArray encodeTelemetry(const Telemetry& report)
{
    QByteArray out = start(Tag::telemetry, 21);
    appendBE(out, clampU32(report.frames));
    appendBE(out, clampU32(report.kilobytes));
    appendBE(out, clampU16(report.maxGapMs));
    appendBE(out, clampU16(report.p95GapMs));
    appendBE(out, clampU32(report.skipped));
    appendBE(out, clampU32(report.gapDropped));
    return out;
}

QByteArray encodeAckReference(std::uint64_t token)
{
    QByteArray out = start(Tag::ackReference, 9);
    appendBE(out, token);
    return out;
}

QByteArray encodeFlight(std::span<const FlightRecord> records)
{
    // Only the last flightCap records of the span are kept, and the count byte written next equals
    // the number kept.
    const auto newest = records.last(std::min(records.size(), flightCap));
    QByteArray out = start(Tag::flight, qsizetype(2 + 5 * newest.size()));
    append8(out, static_cast<std::uint8_t>(newest.size()));
    for (const FlightRecord& record : newest) {
        appendBE(out, record.sequence);
        // The signed lateness keeps its bit pattern, so -3 ms travels as 65533.
        appendBE(out, static_cast<std::uint16_t>(record.latenessMs));
        append8(out, record.flags);
    }
    return out;
}

QByteArray encodeProbe(std::span<const ProbeSample> samples)
{
    // Unlike encodeFlight, this keeps the first samples and drops the later ones past probeCap.
    const auto first = samples.first(std::min(samples.size(), probeCap));
    QByteArray out = start(Tag::probe, qsizetype(2 + 11 * first.size()));
    append8(out, static_cast<std::uint8_t>(first.size()));
    for (const ProbeSample& sample : first) {
        // The flag is inverted on the wire: 0 means drawn, 1 not drawn.
        append8(out, sample.drawn ? 0 : 1);
        appendBE(out, sample.ms);
        // At 2 bytes per quantised coordinate, a sample takes 1 + 4 + 2 + 2 + 2 = 11 bytes, which
        // is where 11 in the reserve comes from.
        appendBE(out, quantise(sample.x));
        appendBE(out, quantise(sample.y));
        appendBE(out, sample.seq);
    }
    return out;
}

QByteArray encodeInput(std::uint8_t buttons, double x, double y)
{
    QByteArray out = start(Tag::input, 10);
    // Only bits 0 and 1 survive, so 0b0111 is sent as 3, both buttons down.
    append8(out, buttons & 3);
    appendCoordinate(out, x);
    appendCoordinate(out, y);
    return out;
}

QByteArray encodeScroll(std::int16_t dx, std::int16_t dy)
{
    QByteArray out = start(Tag::scroll, 5);
    // The signed deltas keep their bit pattern, so dy = -120 travels as 65416.
    appendBE(out, static_cast<std::uint16_t>(dx));
    appendBE(out, static_cast<std::uint16_t>(dy));
    return out;
}

QByteArray encodeControlGranted(bool granted)
{
    QByteArray out = start(Tag::controlGranted, 2);
    append8(out, granted ? 1 : 0);
    return out;
}

QByteArray encodeSystemGesture(SystemGesture gesture)
{
    QByteArray out = start(Tag::systemGesture, 2);
    append8(out, raw(gesture));
    return out;
}

}  // namespace qm::Packet
