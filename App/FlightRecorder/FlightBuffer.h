#pragma once
// The viewer's per-frame flight records: one per frame that reached the chain gate and was not
// stale, kept only while the `viewerFrames` switch is on, the newest 300 at most. The viewer
// screen takes them once a second and sends them to the host. GUI thread only.

#include "App/Collect.h"
#include "App/Packet/PacketTypes.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace qm {

class FlightBuffer final {
public:
    // Bits of a record's flags: exactly one of the first three, plus what the frame was.
    enum Flag : std::uint8_t {
        shown = 1,
        dropped = 2,      // by the pacer: decoded, not displayed
        chainBroken = 4,  // not queued; a refresh was asked for
        keyframe = 8,
        recovery = 16,
    };

    static constexpr std::size_t capacity = 300;
    // The lateness written into a chain-break record.
    static constexpr std::int16_t chainBreakLatenessMs = 0x7FFF;

    // The pacer's lateness in milliseconds: truncated toward zero, clamped to 16 bits.
    static std::int16_t latenessMs(double seconds);
    // `outcome` (shown, dropped or chainBroken) plus the frame's own kind.
    static std::uint8_t flags(Flag outcome, const Packet::Decoded& frame);

    void record(const Collect& switches, const Packet::FlightRecord& record);
    // Hands over the collected records and empties the buffer.
    std::vector<Packet::FlightRecord> take();
    void clear() { records_.clear(); }
    std::size_t size() const { return records_.size(); }

private:
    std::deque<Packet::FlightRecord> records_;  // oldest first
};

}  // namespace qm
