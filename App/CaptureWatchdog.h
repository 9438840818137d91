#pragma once
// Tells the capture whether its stream has stopped calling back, and whether that stall is
// due for a log line (at most one per `logInterval`). Times are seconds of uptime, passed in.

#include <cstdint>
#include <limits>

namespace qm {

struct CaptureWatchdog {
    struct Verdict {
        enum class Kind { fine, stalledQuietly, stalled };
        Kind kind = Kind::fine;
        std::int64_t seconds = 0;  // whole seconds of silence; only for `stalled`

        static Verdict fine() { return {Kind::fine, 0}; }
        static Verdict stalledQuietly() { return {Kind::stalledQuietly, 0}; }
        static Verdict stalled(std::int64_t seconds) { return {Kind::stalled, seconds}; }
        bool operator==(const Verdict&) const = default;
    };

    double timeout = 5.0;          // silence that counts as a stall
    double logInterval = 10.0;     // least time between two verdicts that ask for a log line
    double lastCallbackAt = 0;     // the owner writes it on every stream callback
    double lastLoggedAt = -std::numeric_limits<double>::infinity();

    Verdict tick(double now);
};

}  // namespace qm
