#pragma once
// What arrives on the viewer, reported to the host once a second: video messages with their
// sizes and the gaps between them, frames the pacer skipped and base-layer frames the chain gate
// found missing. Reached from the receive thread, the GUI thread and the one-second report.

#include "App/Telemetry.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace qm {

class ArrivalLog final {
public:
    struct Report {
        std::int64_t frames = 0;     // cumulative since the last reset
        std::int64_t kilobytes = 0;  // cumulative bytes / 1024, truncated
        std::int64_t count = 0;      // gaps in this interval (at most 120)
        std::int64_t maxGapMs = 0;
        std::int64_t p95GapMs = 0;
        std::int64_t skipped = 0;     // cumulative
        std::int64_t gapDropped = 0;  // cumulative

        bool operator==(const Report&) const = default;

        // The figures sent to the host.
        Telemetry telemetry() const
        {
            return Telemetry{.frames = frames, .kilobytes = kilobytes, .maxGapMs = maxGapMs, .p95GapMs = p95GapMs,
                             .skipped = skipped, .gapDropped = gapDropped};
        }
    };

    static constexpr std::size_t maxGaps = 120;

    // Counts one video message of `bytes` (the whole blob) at uptime `now`; returns the gap since
    // the previous one, none for the first arrival after creation or reset.
    std::optional<double> arrived(std::int64_t bytes, double now);

    // The figures of the interval since the previous report; starts a new interval.
    Report report();

    void reset();
    void noteSkipped();
    void noteGapDropped(std::int64_t count);

private:
    std::mutex lock_;  // guards every field below; held for each whole operation, nothing called out
    std::int64_t frames_ = 0;
    std::int64_t bytes_ = 0;
    std::int64_t skipped_ = 0;
    std::int64_t gapDropped_ = 0;
    std::optional<double> lastArrival_;
    std::deque<double> gaps_;  // seconds, oldest first
};

}  // namespace qm
