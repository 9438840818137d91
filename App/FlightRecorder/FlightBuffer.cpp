/*
 * Holds the flight records in a deque, oldest first, dropping the oldest once there are more than
 * 300; `take` hands them all over and empties it.
 */
#include "App/FlightRecorder/FlightBuffer.h"

#include <algorithm>
#include <cmath>

namespace qm {

std::int16_t FlightBuffer::latenessMs(double seconds)
{
    // Truncation goes toward zero: 0.0456 s gives 45 and -0.0019 s gives -1, while 40 s clamps to
    // 32767.
    const double ms = std::clamp(std::trunc(seconds * 1000), -32768.0, 32767.0);
    return static_cast<std::int16_t>(ms);
}

std::uint8_t FlightBuffer::flags(Flag outcome, const Packet::Decoded& frame)
{
    return static_cast<std::uint8_t>(outcome | (frame.keyframe ? keyframe : 0) | (frame.recovery ? recovery : 0));
}

void FlightBuffer::record(const Collect& switches, const Packet::FlightRecord& record)
{
    // With the switch off, records are not kept at all.
    if (!switches.viewerFrames)
        return;
    records_.push_back(record);
    while (records_.size() > capacity)
        records_.pop_front();
}

std::vector<Packet::FlightRecord> FlightBuffer::take()
{
    std::vector<Packet::FlightRecord> taken(records_.begin(), records_.end());
    records_.clear();
    return taken;
}

}  // namespace qm
