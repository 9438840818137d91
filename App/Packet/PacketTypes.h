#pragma once
// The values that host and viewers exchange: what one wire message means once decoded.
// Plain value types; byte buffers are QByteArray, so copying a decoded frame shares its bytes.

#include "App/Telemetry.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace qm::Packet {

// A pointing or drawing action.
enum class Mark : std::uint8_t { point = 0, draw = 1, lift = 2, clear = 3 };

// A viewer's reaction, shown to the host.
enum class Reaction : std::uint8_t { hand = 0, yes = 1, no = 2, tooSmall = 3 };
inline constexpr std::array<Reaction, 4> allReactions{Reaction::hand, Reaction::yes, Reaction::no,
                                                      Reaction::tooSmall};

// A system gesture a controlling viewer asks the host to perform.
enum class SystemGesture : std::uint8_t { missionControl = 0, appWindows = 1, spaceLeft = 2, spaceRight = 3 };
inline constexpr std::array<SystemGesture, 4> allSystemGestures{
    SystemGesture::missionControl, SystemGesture::appWindows, SystemGesture::spaceLeft, SystemGesture::spaceRight};

// From a raw byte: nothing for 4 or more.
std::optional<Mark> markFromRaw(std::uint8_t raw);
std::optional<Reaction> reactionFromRaw(std::uint8_t raw);
std::optional<SystemGesture> systemGestureFromRaw(std::uint8_t raw);

constexpr std::uint8_t raw(Mark value) { return static_cast<std::uint8_t>(value); }
constexpr std::uint8_t raw(Reaction value) { return static_cast<std::uint8_t>(value); }
constexpr std::uint8_t raw(SystemGesture value) { return static_cast<std::uint8_t>(value); }

// A viewer's record of one frame (5 bytes on the wire).
struct FlightRecord {
    std::uint16_t sequence = 0;
    std::int16_t latenessMs = 0;
    std::uint8_t flags = 0;

    bool operator==(const FlightRecord&) const = default;
};

// A viewer's cursor-probe sample (11 bytes on the wire; x and y travel as fractions of 65535).
struct ProbeSample {
    bool drawn = false;
    std::uint32_t ms = 0;
    double x = 0;
    double y = 0;
    std::uint16_t seq = 0;

    bool operator==(const ProbeSample&) const = default;
};

// One video frame as sent. A parameter set that is present but empty travels as "none".
struct Decoded {
    bool keyframe = false;
    std::uint32_t sentMs = 0;
    bool recovery = false;
    std::uint16_t sequence = 0;
    std::uint16_t baseSequence = 0;
    bool droppable = false;
    std::optional<std::uint64_t> ltrToken;
    std::optional<QByteArray> sps;
    std::optional<QByteArray> pps;
    QByteArray payload;  // NAL units, each after a 4-byte big-endian length

    bool operator==(const Decoded&) const = default;
};

// One decoded wire message: exactly one of the kinds below. Points are fractions 0...1 of the
// shared picture from its top left.
struct Message {
    struct Video {
        Decoded frame;
        bool operator==(const Video&) const = default;
    };
    struct Cursor {
        std::uint16_t seq = 0;
        std::uint32_t sentMs = 0;
        double x = 0;
        double y = 0;
        bool operator==(const Cursor&) const = default;
    };
    struct CursorHidden {
        std::uint16_t seq = 0;
        bool operator==(const CursorHidden&) const = default;
    };
    struct Mark {
        Packet::Mark kind = Packet::Mark::point;
        double x = 0;
        double y = 0;
        bool operator==(const Mark&) const = default;
    };
    struct RelayedMark {
        std::uint8_t slot = 0;
        Packet::Mark kind = Packet::Mark::point;
        double x = 0;
        double y = 0;
        bool operator==(const RelayedMark&) const = default;
    };
    struct Reaction {
        Packet::Reaction reaction = Packet::Reaction::hand;
        bool operator==(const Reaction&) const = default;
    };
    using Telemetry = qm::Telemetry;
    struct NeedKeyframe {
        bool operator==(const NeedKeyframe&) const = default;
    };
    struct Identify {
        bool operator==(const Identify&) const = default;
    };
    struct AckReference {
        std::uint64_t token = 0;
        bool operator==(const AckReference&) const = default;
    };
    struct NeedRefresh {
        bool operator==(const NeedRefresh&) const = default;
    };
    struct Flight {
        std::vector<FlightRecord> records;
        bool operator==(const Flight&) const = default;
    };
    struct Probe {
        std::vector<ProbeSample> samples;
        bool operator==(const Probe&) const = default;
    };
    struct Input {
        std::uint8_t buttons = 0;  // bit 0 left, bit 1 right
        double x = 0;
        double y = 0;
        bool operator==(const Input&) const = default;
    };
    struct Scroll {
        std::int16_t dx = 0;
        std::int16_t dy = 0;
        bool operator==(const Scroll&) const = default;
    };
    struct RequestControl {
        bool operator==(const RequestControl&) const = default;
    };
    struct ControlGranted {
        bool granted = false;
        bool operator==(const ControlGranted&) const = default;
    };
    struct SystemGesture {
        Packet::SystemGesture gesture = Packet::SystemGesture::missionControl;
        bool operator==(const SystemGesture&) const = default;
    };

    using Kind = std::variant<Video, Cursor, CursorHidden, Mark, RelayedMark, Reaction, Telemetry, NeedKeyframe,
                              Identify, AckReference, NeedRefresh, Flight, Probe, Input, Scroll, RequestControl,
                              ControlGranted, SystemGesture>;
    Kind value;

    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }
    // The case's payload, or null when the message is of another kind.
    template <class T>
    const T* as() const { return std::get_if<T>(&value); }

    bool operator==(const Message&) const = default;
};

}  // namespace qm::Packet
