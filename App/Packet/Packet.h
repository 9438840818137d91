#pragma once
// The wire format: one blob per message, byte 0 the tag, the body at fixed offsets, all
// integers big-endian. One decoder for every kind and one encoder per kind with a body.
// Everything here is a pure function on values and may run on any thread. Anything malformed
// decodes to nothing; the encoders never fail (they clamp and cut as documented).
// The layout, byte for byte, is in docs/ARCHITECTURE.md ("Wire format").

#include "App/Packet/PacketTypes.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <span>

namespace qm::Packet {

// Byte 0 of every blob.
enum class Tag : std::uint8_t {
    deltaFrame = 0,
    keyframe = 1,
    cursor = 2,
    cursorHidden = 3,
    mark = 4,
    relayedMark = 5,
    reaction = 6,
    telemetry = 7,
    needKeyframe = 8,
    identify = 9,
    ackReference = 10,
    needRefresh = 11,
    flight = 12,
    probe = 13,
    input = 14,
    scroll = 15,
    requestControl = 16,
    controlGranted = 17,
    systemGesture = 18,
};
inline constexpr std::uint8_t highestTag = 18;

// The video frame's flags byte sits at this offset in every packed frame, so a router can read
// bytes 0 and 5 without decoding.
inline constexpr int videoFlagsOffset = 5;
inline constexpr std::uint8_t videoFlagToken = 1u << 0;
inline constexpr std::uint8_t videoFlagRecovery = 1u << 1;
inline constexpr std::uint8_t videoFlagDroppable = 1u << 2;
// Shortest legal video blob: header without token, two zero lengths, one payload byte.
inline constexpr int videoMinimumSize = 19;

inline constexpr std::size_t flightCap = 48;  // records in one flight message
inline constexpr std::size_t probeCap = 64;   // samples in one probe message

// Decoding. Pass the blob by move where it is no longer needed: a video payload then keeps the
// blob's bytes instead of copying them.
std::optional<Message> decodeMessage(QByteArray blob);
// The video frame layout of tags 0 and 1.
std::optional<Decoded> decode(QByteArray blob);

// The ready-made one-byte messages, built once and shared.
const QByteArray& needKeyframeMessage();
const QByteArray& identifyMessage();
const QByteArray& needRefreshMessage();
const QByteArray& requestControlMessage();

// Encoders. Coordinates: a value <= 0 is written as 0, above 1 as 1, anything else as is (a NaN
// reaches the wire, and the receiver drops that message).
QByteArray encodeVideo(const Decoded& frame);
QByteArray encodeCursor(std::uint16_t seq, std::uint32_t sentMs, double x, double y);
QByteArray encodeCursorHidden(std::uint16_t seq);
QByteArray encodeMark(Mark kind, double x, double y);
QByteArray encodeRelayedMark(std::uint8_t slot, Mark kind, double x, double y);
QByteArray encodeReaction(Reaction reaction);
// Each field clamped to its width: 0...4294967295 for frames, kilobytes, skipped, gapDropped;
// 0...65535 for the two gaps.
QByteArray encodeTelemetry(const Telemetry& report);
QByteArray encodeAckReference(std::uint64_t token);
// The newest (last) 48 records at most.
QByteArray encodeFlight(std::span<const FlightRecord> records);
// The first 64 samples at most; a NaN coordinate is written as 0.
QByteArray encodeProbe(std::span<const ProbeSample> samples);
// Only the two low bits of `buttons` are written.
QByteArray encodeInput(std::uint8_t buttons, double x, double y);
QByteArray encodeScroll(std::int16_t dx, std::int16_t dy);
QByteArray encodeControlGranted(bool granted);
QByteArray encodeSystemGesture(SystemGesture gesture);

}  // namespace qm::Packet
