/*
 * Keeps the encoder's bit rate between floor and ceiling. `backedUp` stamps `lastTrouble` and cuts
 * the rate by 30 % at most once a second. `tick` raises it by 15 % only when both the last trouble
 * and the last raise are 10 s old. The `never` start makes the first check pass.
 */
#include "App/BitrateGovernor.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// Differences that are not numbers count as too short.
bool atLeast(double elapsed, double span) { return elapsed >= span; }

}  // namespace

std::optional<std::int64_t> BitrateGovernor::backedUp(double now)
{
    lastTrouble = now;
    if (!atLeast(now - lastCut, 1.0))
        return std::nullopt;
    if (rate <= floor)
        return std::nullopt;
    lastCut = now;
    // From 5,000,000 a cut gives 3,500,000, and a later raise gives 4,025,000. `max` and `min`
    // hold the floor and the ceiling.
    const std::int64_t cut = std::llround(double(rate) * 0.7);
    rate = std::max(floor, cut);
    return rate;
}

std::optional<std::int64_t> BitrateGovernor::tick(double now)
{
    if (rate >= ceiling)
        return std::nullopt;
    if (!atLeast(now - lastTrouble, 10.0) || !atLeast(now - lastRaise, 10.0))
        return std::nullopt;
    lastRaise = now;
    const std::int64_t raised = std::llround(double(rate) * 1.15);
    rate = std::min(ceiling, raised);
    return rate;
}

}  // namespace qm
