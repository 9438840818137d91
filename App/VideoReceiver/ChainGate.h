#pragma once
// Whether a video frame can be decoded correctly: every base-layer frame it depends on has
// arrived since the last keyframe or recovery frame. Reads only the frame's numbers; sequence
// and base sequence are 16-bit counters compared modulo 65536. A plain value the receiver holds.

#include "App/Packet/PacketTypes.h"

#include <cstdint>
#include <optional>

namespace qm {

struct ChainGate {
    enum class Verdict {
        show,    // continues or restores an intact chain: on to the pacer
        broken,  // a base-layer frame is missing: do not show, record, ask for a refresh
        stale,   // older than what was already seen: ignore
    };

    struct Admission {
        Verdict verdict = Verdict::stale;
        std::int64_t newlyMissing = 0;  // base-layer frames found missing by this frame
        bool operator==(const Admission&) const = default;
    };

    bool isBroken = true;
    std::int64_t missingBase = 0;               // running count of base-layer frames found missing
    std::optional<std::uint16_t> lastBase;      // newest base-layer frame accepted
    std::optional<std::uint16_t> nextSequence;  // one past the newest frame accepted or refused as broken

    Admission admit(const Packet::Decoded& frame);
};

}  // namespace qm
