/*
 * Checks ArrivalLog, which turns arrival times into gaps between successive arrivals and keeps
 * running totals of frames and bytes. Its report gives whole kilobytes, the gap count, and the
 * largest and 95th-percentile gap in rounded milliseconds, along with skip and dropped-gap
 * counters. A report empties the gap list but keeps the running counters, while reset clears both,
 * so the first arrival after a reset yields no gap.
 */
#include "App/VideoReceiver/ArrivalLog.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(ArrivalLog, FirstArrivalAfterResetHasNoGap)
{
    ArrivalLog log;
    // The first arrival yields nothing; each later one yields its distance in seconds from the one
    // before.
    EXPECT_FALSE(log.arrived(100, 10.0));
    EXPECT_EQ(log.arrived(100, 10.25), 0.25);

    log.reset();
    EXPECT_FALSE(log.arrived(100, 20.0));
    EXPECT_EQ(log.arrived(100, 20.5), 0.5);
    EXPECT_EQ(log.report().count, 1);  // the gap from before the reset is gone
}

TEST(ArrivalLog, GapFigures)
{
    struct Case {
        const char* name;
        std::vector<double> gaps;  // seconds
        std::int64_t count, maxGapMs, p95GapMs;
    };
    std::vector<double> thirty;  // 30, 31, ..., 59 ms, given out of order
    for (int ms = 59; ms >= 30; --ms)
        thirty.push_back(ms / 1000.0);
    std::vector<double> twentyOne;  // 1 to 21 ms: (21 - 1) x 0.95 is index 19
    for (int ms = 1; ms <= 21; ++ms)
        twentyOne.push_back(ms / 1000.0);
    // The percentile index is (count - 1) x 0.95, truncated: thirty gaps give 27.55, so index 27
    // of the sorted 30 to 59 ms, which is 57; two gaps give 0.95, so index 0.
    const Case cases[] = {
        {"none", {}, 0, 0, 0},
        {"one gap, a half rounds away from zero", {0.0625}, 1, 63, 63},
        {"thirty gaps: index 27 of the sorted list", thirty, 30, 59, 57},
        {"two gaps: index 0", {0.010, 0.020}, 2, 20, 10},
        {"twenty-one gaps: index 19", twentyOne, 21, 21, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrivalLog log;
        double now = 1000;
        // The first arrival only sets the reference time, so each listed gap adds exactly one gap
        // to the log.
        log.arrived(1, now);
        for (double gap : c.gaps)
            log.arrived(1, now += gap);
        const auto report = log.report();
        EXPECT_EQ(report.count, c.count);
        EXPECT_EQ(report.maxGapMs, c.maxGapMs);
        EXPECT_EQ(report.p95GapMs, c.p95GapMs);
    }
}

TEST(ArrivalLog, KeepsTheNewest120Gaps)
{
    ArrivalLog log;
    double now = 0;
    log.arrived(1, now);
    log.arrived(1, now += 0.5);  // the oldest gap, dropped by the cap
    for (int i = 0; i < 120; ++i)
        log.arrived(1, now += 0.015625);
    const auto report = log.report();  // 122 arrivals: 121 gaps, the oldest dropped
    EXPECT_EQ(report.frames, 122);
    EXPECT_EQ(report.count, 120);
    // With the 0.5 s gap gone, the largest is 15.625 ms, which rounds to 16.
    EXPECT_EQ(report.maxGapMs, 16);
}

TEST(ArrivalLog, CumulativeCountersSurviveAReportButNotAReset)
{
    ArrivalLog log;
    log.arrived(1000, 1.0);
    log.arrived(23, 1.03125);
    log.noteSkipped();
    log.noteSkipped();
    log.noteGapDropped(3);
    log.noteGapDropped(0);

    const ArrivalLog::Report first{.frames = 2, .kilobytes = 0, .count = 1, .maxGapMs = 31, .p95GapMs = 31,
                                   .skipped = 2, .gapDropped = 3};
    EXPECT_EQ(log.report(), first);  // 1023 bytes are 0 kilobytes

    const ArrivalLog::Report second{.frames = 2, .kilobytes = 0, .count = 0, .maxGapMs = 0, .p95GapMs = 0,
                                    .skipped = 2, .gapDropped = 3};
    // The first report emptied the gap list, while frames, bytes, skips and dropped gaps carry on.
    EXPECT_EQ(log.report(), second);

    log.arrived(1025, 2.0);  // 2048 bytes in all
    EXPECT_EQ(log.report().kilobytes, 2);

    log.reset();
    EXPECT_EQ(log.report(), ArrivalLog::Report{});
}
