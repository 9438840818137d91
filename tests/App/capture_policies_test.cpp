#include "App/BitrateGovernor.h"
#include "App/CaptureWatchdog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qm;

namespace {

BitrateGovernor started(std::int64_t bitrate)
{
    return BitrateGovernor{bitrate, 800'000, bitrate, BitrateGovernor::never, BitrateGovernor::never,
                           BitrateGovernor::never};
}

}  // namespace

TEST(BitrateGovernor, CutsThirtyPercentDownToTheFloorOncePerSecond)
{
    auto governor = started(5'000'000);
    std::vector<std::int64_t> cuts;
    double now = 100;
    while (auto rate = governor.backedUp(now)) {
        cuts.push_back(*rate);
        now += 1.0;  // exactly one second apart: every report cuts
    }
    EXPECT_EQ(cuts, (std::vector<std::int64_t>{3'500'000, 2'450'000, 1'715'000, 1'200'500, 840'350, 800'000}));
    // At the floor: no cut, but the trouble is remembered.
    EXPECT_EQ(governor.backedUp(now + 5), std::nullopt);
    EXPECT_EQ(governor.lastTrouble, now + 5);
}

TEST(BitrateGovernor, ReportsWithinASecondDoNotCutButDelayTheRaise)
{
    auto governor = started(5'000'000);
    EXPECT_EQ(governor.backedUp(100.0), 3'500'000);
    EXPECT_EQ(governor.backedUp(100.5), std::nullopt);
    EXPECT_EQ(governor.lastTrouble, 100.5);
    EXPECT_EQ(governor.rate, 3'500'000);
    // Ten seconds after the first report is not enough: the second one counts.
    EXPECT_EQ(governor.tick(110.0), std::nullopt);
    EXPECT_EQ(governor.tick(110.4999), std::nullopt);
    EXPECT_EQ(governor.tick(110.5), 4'025'000);
}

TEST(BitrateGovernor, ClimbsFifteenPercentEveryTenQuietSecondsUpToTheCeiling)
{
    BitrateGovernor governor{5'000'000, 800'000, 800'000, BitrateGovernor::never, 0.0, BitrateGovernor::never};
    std::vector<std::int64_t> raises;
    for (double now = 10.0; now < 400.0; now += 1.0)  // ticks every second; raises only every ten
        if (auto rate = governor.tick(now))
            raises.push_back(*rate);
    EXPECT_EQ(raises, (std::vector<std::int64_t>{920'000, 1'058'000, 1'216'700, 1'399'205, 1'609'086, 1'850'449,
                                                 2'128'016, 2'447'218, 2'814'301, 3'236'446, 3'721'913, 4'280'200,
                                                 4'922'230, 5'000'000}));
    EXPECT_EQ(governor.lastRaise, 140.0);  // fourteen raises, ten seconds apart from t = 10
}

TEST(BitrateGovernor, RaiseBoundariesAndAStartBelowTheFloor)
{
    // Exactly ten seconds after the last trouble and the last raise: raised.
    BitrateGovernor governor{5'000'000, 800'000, 1'000'000, BitrateGovernor::never, 50.0, 45.0};
    EXPECT_EQ(governor.tick(59.999), std::nullopt);
    EXPECT_EQ(governor.tick(60.0), 1'150'000);
    EXPECT_EQ(governor.tick(69.999), std::nullopt);
    EXPECT_EQ(governor.tick(70.0), 1'322'500);

    // A start below the floor is never cut and never raised.
    auto low = started(500'000);
    EXPECT_EQ(low.backedUp(10.0), std::nullopt);
    EXPECT_EQ(low.tick(100.0), std::nullopt);
    EXPECT_EQ(low.rate, 500'000);

    // The capture's governor before any start: nothing to cut.
    BitrateGovernor unstarted{0, 800'000, 0, BitrateGovernor::never, BitrateGovernor::never, BitrateGovernor::never};
    EXPECT_EQ(unstarted.backedUp(10.0), std::nullopt);
    EXPECT_EQ(unstarted.tick(100.0), std::nullopt);
}

TEST(BitrateGovernor, NotANumberNeverCuts)
{
    auto governor = started(5'000'000);
    EXPECT_EQ(governor.backedUp(std::nan("")), std::nullopt);
    EXPECT_EQ(governor.rate, 5'000'000);
}

TEST(CaptureWatchdog, StallsAtTheTimeoutAndAsksForALineEveryTenSeconds)
{
    using Verdict = CaptureWatchdog::Verdict;
    CaptureWatchdog watchdog{5.0, 10.0, 100.0, -std::numeric_limits<double>::infinity()};
    EXPECT_EQ(watchdog.tick(104.999), Verdict::fine());
    EXPECT_EQ(watchdog.tick(105.0), Verdict::stalled(5));  // silence exactly the timeout
    EXPECT_EQ(watchdog.lastLoggedAt, 105.0);

    // A long stall checked every second: one check in ten asks for a line.
    std::vector<Verdict> verdicts;
    for (double now = 106.0; now <= 125.0; now += 1.0)
        verdicts.push_back(watchdog.tick(now));
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        const double now = 106.0 + double(i);
        if (now == 115.0 || now == 125.0)
            EXPECT_EQ(verdicts[i], Verdict::stalled(std::int64_t(now - 100.0))) << now;
        else
            EXPECT_EQ(verdicts[i], Verdict::stalledQuietly()) << now;
    }
    EXPECT_EQ(watchdog.lastCallbackAt, 100.0);  // the watchdog never records a callback itself

    // A callback ends the stall.
    watchdog.lastCallbackAt = 126.0;
    EXPECT_EQ(watchdog.tick(127.0), Verdict::fine());
}

TEST(CaptureWatchdog, SilenceIsTruncatedToWholeSeconds)
{
    CaptureWatchdog watchdog{5.0, 10.0, 0.0, -std::numeric_limits<double>::infinity()};
    EXPECT_EQ(watchdog.tick(5.9), CaptureWatchdog::Verdict::stalled(5));
    CaptureWatchdog later{5.0, 10.0, 0.0, -std::numeric_limits<double>::infinity()};
    EXPECT_EQ(later.tick(73.2), CaptureWatchdog::Verdict::stalled(73));
    CaptureWatchdog broken{5.0, 10.0, 0.0, -std::numeric_limits<double>::infinity()};
    EXPECT_EQ(broken.tick(std::nan("")), CaptureWatchdog::Verdict::fine());
}
