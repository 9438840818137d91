/*
 * Checks DataRateLimit at 1000 bytes per second. Each case replays its steps on a fresh limit,
 * asking allows() only for delta frames and reporting through sent() only the steps expected to
 * go. A second test changes the rate partway through a second.
 */
#include "Platform/Video/DataRateLimit.h"

#include <gtest/gtest.h>

#include <vector>

using qm::video::DataRateLimit;

namespace {

// One step: a frame asked for at `time`; when allowed it goes out with `bytes`.
struct Step {
    double time;
    std::int64_t bytes;
    bool keyframe;
    bool allowed;
};

}  // namespace

TEST(DataRateLimit, HoldsWhatLeavesInAnyOneSecondKeyframesAside)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"frames go while the second has room for one more like the last",
         {{0.0, 400, false, true}, {0.1, 400, false, true}, {0.2, 400, false, false}, {0.9, 100, false, false}}},
        {"the second moves on: a frame taken one second after another no longer shares its window",
         {{0.0, 400, false, true}, {0.1, 400, false, true}, {0.99, 0, false, false}, {1.0, 400, false, true},
          {1.05, 0, false, false}, {1.1, 100, false, true}}},
        {"keyframes neither count nor wait",
         {{0.0, 5000, true, true}, {0.1, 500, false, true}, {0.2, 500, false, true}, {0.3, 5000, true, true},
          {0.4, 0, false, false}}},
        {"after a quiet second any frame goes, even one larger than the limit",
         {{0.0, 1500, false, true}, {0.5, 0, false, false}, {1.0, 1500, false, true}, {1.9, 0, false, false},
          {2.5, 10, false, true}, {2.6, 10, false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataRateLimit limit(1000);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.time);
            // The || short-circuits, so allows() is never asked about a keyframe; this matches the
            // rule that keyframes neither wait nor count.
            EXPECT_EQ(step.keyframe || limit.allows(step.time), step.allowed);
            // Only allowed steps are reported, so a refused step adds nothing to the window that
            // later steps are judged against.
            if (step.allowed)
                limit.sent(step.time, step.bytes, step.keyframe);
        }
    }
}

TEST(DataRateLimit, ANewRateAppliesToTheSecondUnderWay)
{
    DataRateLimit limit(1000);
    limit.sent(0.0, 300, false);
    // Worked numbers: 300 of 1000 has gone, and another 300 like the last still fits (600 ≤ 1000).
    // At 500 per second, 600 no longer fits. At 2000 it fits again, all within the same second.
    EXPECT_TRUE(limit.allows(0.1));
    limit.setBytesPerSecond(500);
    EXPECT_FALSE(limit.allows(0.1));
    limit.setBytesPerSecond(2000);
    EXPECT_TRUE(limit.allows(0.1));
}
