#pragma once
// The capture's bit-rate policy: a backed-up send pipe cuts the rate by 30 %, at most once a
// second and never below the floor; after ten quiet seconds the rate climbs back by 15 %, at
// most once every ten seconds and never above the ceiling (the starting rate). Times are
// seconds of uptime, passed in.

#include <cstdint>
#include <limits>
#include <optional>

namespace qm {

struct BitrateGovernor {
    static constexpr double never = -std::numeric_limits<double>::infinity();

    std::int64_t ceiling = 0;  // bit/s; also the starting rate
    std::int64_t floor = 0;    // bit/s; no cut goes below it
    std::int64_t rate = 0;     // bit/s asked of the encoder
    double lastCut = never;
    double lastTrouble = never;  // last back-up report, cut or not
    double lastRaise = never;

    // A backed-up pipe was reported. The new rate when it led to a cut.
    std::optional<std::int64_t> backedUp(double now);
    // Called for every complete frame. The new rate when it was raised.
    std::optional<std::int64_t> tick(double now);
};

}  // namespace qm
