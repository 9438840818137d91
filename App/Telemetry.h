#pragma once
// A viewer's delivery report, sent to the host once a second: one value from the viewer's
// arrival log, over the wire, into the host's delivery figures.

#include <cstdint>

namespace qm {

struct Telemetry {
    std::int64_t frames = 0;      // video messages arrived, since the viewer's tally began
    std::int64_t kilobytes = 0;   // their bytes / 1024, likewise
    std::int64_t maxGapMs = 0;    // the longest gap between two arrivals in the last second
    std::int64_t p95GapMs = 0;    // the 95th percentile of those gaps
    std::int64_t skipped = 0;     // frames the pacer skipped, since the tally began
    std::int64_t gapDropped = 0;  // base-layer frames found missing, likewise

    bool operator==(const Telemetry&) const = default;
};

}  // namespace qm
