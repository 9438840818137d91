#include "App/VideoReceiver/Pacer.h"

#include <gtest/gtest.h>

using namespace qm;
using Verdict = Pacer::Verdict;

namespace {

// Constants that are exact binary fractions, so every boundary below is hit exactly.
Pacer binaryPacer()
{
    Pacer pacer;
    pacer.hold = 0.125;
    pacer.starvedAfter = 0.25;
    pacer.brokenAfter = 32;
    return pacer;
}

struct Step {
    double remote;
    double now;
    Verdict verdict;
    double lateness;
};

void run(Pacer& pacer, std::initializer_list<Step> steps)
{
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << index++ << " remote " << step.remote << " now " << step.now);
        const auto [verdict, lateness] = pacer.admit(step.remote, step.now);
        EXPECT_EQ(verdict, step.verdict);
        EXPECT_EQ(lateness, step.lateness);
    }
}

}  // namespace

TEST(Pacer, FirstFrameAnchorsAndTheExampleFromTheHostClock)
{
    Pacer pacer;  // the receiver's constants
    auto first = pacer.admit(50.0, 1000.0);
    EXPECT_EQ(first.verdict, Verdict::show(0.12));
    EXPECT_EQ(first.lateness, 0);
    EXPECT_DOUBLE_EQ(pacer.lastShown, 1000.12);

    // Sent 33 ms after the anchor frame, admitted 40 ms after it: 7 ms late, shown after 113 ms.
    auto second = pacer.admit(50.033, 1000.040);
    EXPECT_EQ(second.verdict.kind, Verdict::Kind::show);
    EXPECT_NEAR(second.verdict.after, 0.113, 1e-9);
    EXPECT_NEAR(second.lateness, 0.007, 1e-9);
}

TEST(Pacer, OnTimeLateAndStarvedBoundaries)
{
    Pacer pacer = binaryPacer();
    // Anchored at (100, 10): the slot of remote time r is 10 + (r - 100).
    run(pacer, {
        {100.0, 10.0, Verdict::show(0.125), 0},
        {100.5, 10.625, Verdict::show(0), 0.125},      // exactly hold late: on time, due now
        {100.5625, 10.8125, Verdict::drop(), 0.25},    // late; last one was due 0.1875 s ago
        {100.5625, 10.875, Verdict::showNow(), 0.3125},// late; last one was due exactly 0.25 s ago
        {100.625, 11.0, Verdict::drop(), 0.375},       // showNow counted as shown at 10.875
    });
    EXPECT_EQ(pacer.lateSince, 10.8125);  // the run of late frames began at the first drop
    EXPECT_EQ(pacer.lastShown, 10.875);   // a drop leaves it alone
    EXPECT_EQ(pacer.anchor->remote, 100.0);
    EXPECT_EQ(pacer.anchor->local, 10.0);

    // An on-time frame ends the late run.
    run(pacer, {{101.0, 11.0625, Verdict::show(0.0625), 0.0625}});
    EXPECT_FALSE(pacer.lateSince);
}

TEST(Pacer, ContinuousLatenessReanchorsAtTheFloor)
{
    Pacer pacer = binaryPacer();
    run(pacer, {
        {100.0, 10.0, Verdict::show(0.125), 0},
        {100.0, 10.5, Verdict::showNow(), 0.5},        // late since 10.5, screen starved
        {101.9375, 12.375, Verdict::showNow(), 0.4375},
        {102.0, 12.4375, Verdict::drop(), 0.4375},     // late for 1.9375 s: not yet
        {102.0625, 12.5, Verdict::show(0.125), 0.4375},// 2.0 s late: re-anchored at (102.0625, 12.5)
        {102.5, 13.0, Verdict::show(0.0625), 0.0625},  // measured against the new anchor
    });
    EXPECT_EQ(pacer.anchor->remote, 102.0625);
    EXPECT_EQ(pacer.anchor->local, 12.5);

    // A late run broken by an on-time frame starts counting again.
    Pacer other = binaryPacer();
    run(other, {
        {100.0, 10.0, Verdict::show(0.125), 0},
        {100.0, 10.5, Verdict::showNow(), 0.5},        // late since 10.5
        {101.5, 11.5, Verdict::show(0.125), 0},        // on time
        {101.5, 11.75, Verdict::drop(), 0.25},         // late since 11.75 (last due 11.625)
        {102.375, 12.625, Verdict::showNow(), 0.25},   // 2.125 s after 10.5 but only 0.875 s late
    });
    EXPECT_EQ(other.anchor->remote, 100.0);
}

TEST(Pacer, WrongMappingReanchorsAtOnce)
{
    Pacer pacer = binaryPacer();
    run(pacer, {
        {100.0, 10.0, Verdict::show(0.125), 0},
        {101.0, 10.9375, Verdict::show(0.125), -0.0625},  // slot still ahead: re-anchor (101, 10.9375)
        {102.0, 43.9375, Verdict::showNow(), 32},          // exactly brokenAfter: merely late
        {103.0, 45.0, Verdict::show(0.125), 32.0625},      // beyond it: re-anchor (103, 45)
        {104.0, 46.0, Verdict::show(0.125), 0},            // on time again, no late run left over
    });
    EXPECT_EQ(pacer.anchor->remote, 103.0);
    EXPECT_EQ(pacer.anchor->local, 45.0);
    EXPECT_FALSE(pacer.lateSince);
}
