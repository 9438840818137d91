#pragma once
// Turns scroll distances in pixels into whole wheel clicks, one per `pixelsPerClick` on each
// axis, keeping the remainder under one click for the next scroll so slow scrolling still
// arrives. One scroll posts at most `maxClicks` per axis: the rest of a huge distance is dropped,
// not spread over later scrolls, so a single message cannot flood the machine with clicks.

#include <algorithm>
#include <cstdint>

namespace qm::input {

class WheelClicks {
public:
    static constexpr int pixelsPerClick = 40;
    static constexpr int maxClicks = 10;

    struct Clicks {
        int vertical = 0;    // positive: away from the user
        int horizontal = 0;  // positive: left
        bool operator==(const Clicks&) const = default;
    };

    Clicks add(int dx, int dy)
    {
        return {take(pendingY_, dy), take(pendingX_, dx)};
    }

private:
    static int take(std::int64_t& pending, int delta)
    {
        pending += delta;
        const std::int64_t clicks = pending / pixelsPerClick;  // toward zero, on both signs
        pending -= clicks * pixelsPerClick;
        return int(std::clamp<std::int64_t>(clicks, -maxClicks, maxClicks));
    }

    std::int64_t pendingX_ = 0;
    std::int64_t pendingY_ = 0;
};

}  // namespace qm::input
