#include "App/VideoReceiver/ChainGate.h"

namespace qm {

ChainGate::Admission ChainGate::admit(const Packet::Decoded& frame)
{
    const std::uint16_t s = frame.sequence;
    const std::uint16_t b = frame.baseSequence;

    // A keyframe or recovery frame restores the chain, whatever its numbers.
    if (frame.keyframe || frame.recovery) {
        isBroken = false;
        lastBase = b;
        nextSequence = static_cast<std::uint16_t>(s + 1);
        return {Verdict::show, 0};
    }

    if (nextSequence) {
        const auto gap = static_cast<std::uint16_t>(s - *nextSequence);
        if (gap >= 0x8000)
            return {Verdict::stale, 0};  // older than a frame already seen, or a duplicate
    }

    if (!lastBase) {
        nextSequence = static_cast<std::uint16_t>(s + 1);
        return {Verdict::broken, 0};
    }

    const auto d = static_cast<std::int16_t>(static_cast<std::uint16_t>(b - *lastBase));
    // How far ahead of the newest base-layer frame this frame's base may lie without a loss.
    const int expected = frame.droppable ? 0 : 1;
    if (d < expected)
        return {Verdict::stale, 0};

    std::int64_t missing = 0;
    if (d > expected) {
        missing = d - expected;
        isBroken = true;
        missingBase += missing;
    }
    if (!frame.droppable)
        lastBase = b;
    nextSequence = static_cast<std::uint16_t>(s + 1);
    return {isBroken ? Verdict::broken : Verdict::show, missing};
}

}  // namespace qm
