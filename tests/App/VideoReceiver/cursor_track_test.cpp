#include "App/VideoReceiver/CursorMotion.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qm;

namespace {

constexpr double eps = 1e-9;

double lastDue(const CursorTrack& track)
{
    return track.samples.back().dueAt;
}

void expectPoint(std::optional<QPointF> got, QPointF want)
{
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->x(), want.x(), eps);
    EXPECT_NEAR(got->y(), want.y(), eps);
}

}  // namespace

TEST(CursorTrack, FirstSampleIsShownAtOnceAndDueAfterMinHold)
{
    CursorTrack track;
    EXPECT_FALSE(track.position(100.0));
    track.arrived(5000, {0.25, 0.75}, 100.0);
    ASSERT_EQ(track.samples.size(), 1u);
    EXPECT_EQ(track.samples[0].dueAt, 100.05);
    EXPECT_EQ(track.origin, 5000u);
    EXPECT_EQ(track.offset, 100.0);
    expectPoint(track.position(100.0), {0.25, 0.75});
}

TEST(CursorTrack, HoldFollowsJitterWithinItsBounds)
{
    CursorTrack track;
    double now = 100.0;
    std::uint32_t sent = 1000;
    track.arrived(sent, {0, 0}, now);
    for (int i = 0; i < 10; ++i) {  // constant delay: no spread, the minimum hold
        sent += 16;
        now += 0.016;
        track.arrived(sent, {0, 0}, now);
        EXPECT_NEAR(lastDue(track), now + 0.05, eps);
    }
    EXPECT_NEAR(track.spread, 0, eps);
    const double fastest = *track.offset;

    // One arrival 0.1 s slower than the fastest: spread 0.1, hold 0.12, offset slips 1 ms.
    sent += 16;
    now += 0.016;
    track.arrived(sent, {0, 0}, now + 0.1);
    EXPECT_NEAR(track.spread, 0.1, eps);
    EXPECT_NEAR(*track.offset, fastest + 0.001, eps);
    EXPECT_NEAR(lastDue(track), now + 0.001 + 0.12, eps);

    // Back at the usual delay: the offset returns to the fastest path, spread decays 0.8 ms per arrival.
    for (int i = 1; i <= 5; ++i) {
        sent += 16;
        now += 0.016;
        track.arrived(sent, {0, 0}, now);
        EXPECT_NEAR(track.spread, 0.1 - 0.0008 * i, eps);
        EXPECT_NEAR(*track.offset, fastest, eps);
    }
    EXPECT_NEAR(lastDue(track), now + 1.2 * (0.1 - 0.004), eps);

    // A spike of half a second: the hold is capped.
    sent += 16;
    now += 0.016;
    track.arrived(sent, {0, 0}, now + 0.5);
    EXPECT_NEAR(track.spread, 0.5, eps);
    EXPECT_NEAR(lastDue(track), now + 0.001 + 0.16, eps);
}

TEST(CursorTrack, ASampleDueTooSoonAfterTheNewestTakesItsPlace)
{
    struct Case {
        const char* name;
        std::uint32_t sentMs;  // the first sample is sent at 1000 and arrives at 100.0
        double arrivedAt;
        bool appended;
    };
    const Case cases[] = {
        {"the same host time: the same due time", 1000, 100.0, false},
        {"sent earlier, due before the newest", 990, 100.0, false},
        {"due 3 ms after the newest", 1003, 100.003, false},
        {"due 5 ms after the newest", 1005, 100.005, true},
        {"due a frame after the newest", 1016, 100.016, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CursorTrack track;
        track.arrived(1000, {0.1, 0.1}, 100.0);
        track.arrived(c.sentMs, {0.2, 0.2}, c.arrivedAt);
        ASSERT_EQ(track.samples.size(), c.appended ? 2u : 1u);
        EXPECT_EQ(track.samples[0].dueAt, 100.05);  // a replaced sample keeps its due time
        EXPECT_EQ(track.samples.back().point, QPointF(0.2, 0.2));  // the newest point wins
    }
}

TEST(CursorTrack, AFloodKeepsTheListShortAndPlaysTheNewestPointOnTime)
{
    // A host sending far faster than any display shows: 10,000 samples a second, on its own
    // millisecond clock or on one that runs five times too fast. The list stays within
    // (keepBehind + maxHold) / minGap samples, nothing is due later than the longest hold from
    // now, and the newest sample's point is what is played out at the end.
    for (const int msPerSample : {0, 1}) {
        SCOPED_TRACE(msPerSample);
        CursorTrack track;
        double now = 100.0;
        double sent = 1000;
        std::size_t most = 0;
        for (int i = 0; i < 20'000; ++i) {
            now += 0.0001;
            sent += msPerSample == 0 ? 0.1 : 1.0;
            const QPointF point((i % 100) / 100.0, (i % 37) / 37.0);
            track.arrived(static_cast<std::uint32_t>(sent), point, now);
            most = std::max(most, track.samples.size());
            ASSERT_LE(lastDue(track), now + track.maxHold + eps) << i;
            ASSERT_EQ(track.samples.back().point, point) << i;
            if (i % 100 == 0)
                track.position(now);
        }
        EXPECT_LE(most, static_cast<std::size_t>((track.keepBehind + track.maxHold) / track.minGap) + 2);
        expectPoint(track.position(now + track.maxHold), track.samples.back().point);
    }
}

TEST(CursorTrack, StartsOverOnJumpsAndKeepsTheMappingAcrossTheWrap)
{
    struct Case {
        const char* name;
        std::uint32_t origin;
        std::uint32_t next;
        bool startsOver;
    };
    const Case cases[] = {
        {"back by 999 ms keeps the mapping", 50'000, 49'001, false},
        {"back by 1 s starts over", 50'000, 49'000, true},
        {"back by 1800 s starts over", 2'000'000, 200'000, true},
        {"1799.999 s later keeps the mapping", 1'000, 1'000 + 1'799'999, false},
        {"1800 s later starts over", 1'000, 1'000 + 1'800'000, true},
        {"across the 32-bit wrap", 4'294'967'000u, 200, false},
        {"wrapped back by 1 s starts over", 300, 4'294'966'596u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CursorTrack track;
        track.arrived(c.origin, {0.5, 0.5}, 100.0);
        track.spread = 0.04;
        track.arrived(c.next, {0.6, 0.6}, 100.5);
        if (c.startsOver) {
            EXPECT_EQ(track.origin, c.next);
            EXPECT_EQ(track.offset, 100.5);
            EXPECT_EQ(track.spread, 0);
            ASSERT_EQ(track.samples.size(), 1u);
            EXPECT_EQ(track.samples[0].dueAt, 100.5 + 0.05);
        } else {
            EXPECT_EQ(track.origin, c.origin);
            EXPECT_EQ(track.samples.back().point, QPointF(0.6, 0.6));
        }
    }

    // Across the wrap the host time counts on: 496 ms later at constant delay is due 50 ms out.
    CursorTrack track;
    track.arrived(4'294'967'000u, {0, 0}, 100.0);
    track.arrived(200, {1, 1}, 100.496);
    EXPECT_NEAR(lastDue(track), 100.496 + 0.05, eps);
}

TEST(CursorTrack, GlidesLinearlyAndRestsOnTheLastPoint)
{
    CursorTrack track;
    track.samples = {{10.0, {0, 0}}, {10.5, {1, 0.5}}, {11.0, {0, 1}}};
    expectPoint(track.position(9.0), {0, 0});      // before the first due time
    expectPoint(track.position(10.0), {0, 0});
    expectPoint(track.position(10.25), {0.5, 0.25});
    EXPECT_EQ(track.samples.size(), 3u);
    expectPoint(track.position(10.75), {0.5, 0.75});
    EXPECT_EQ(track.samples.size(), 2u);           // the first was due more than 0.5 s ago
    expectPoint(track.position(10.875), {0.25, 0.875});
    expectPoint(track.position(11.25), {0, 1});    // after the last: its point
    expectPoint(track.position(100.0), {0, 1});
    ASSERT_EQ(track.samples.size(), 1u);           // never the last one
}

TEST(CursorTrack, ArrivalsPruneOldSamplesWithoutBeingAsked)
{
    CursorTrack track;
    double now = 100.0;
    std::uint32_t sent = 0;
    for (int i = 0; i < 1000; ++i) {  // 16 s of motion with nobody drawing it
        track.arrived(sent += 16, {0.5, 0.5}, now += 0.016);
        for (const auto& sample : track.samples)
            EXPECT_TRUE(sample.dueAt >= now - track.keepBehind || &sample == &track.samples.back());
    }
    EXPECT_LE(track.samples.size(), 40u);  // about (keepBehind + hold) / 16 ms
}

TEST(CursorTrack, ForgetKeepsTheJitterEstimate)
{
    CursorTrack track;
    track.arrived(1000, {0, 0}, 100.0);
    track.arrived(1016, {0, 0}, 100.116);
    const double spread = track.spread;
    EXPECT_GT(spread, 0);
    track.forget();
    EXPECT_TRUE(track.samples.empty());
    EXPECT_FALSE(track.origin);
    EXPECT_FALSE(track.offset);
    EXPECT_EQ(track.spread, spread);
    EXPECT_FALSE(track.position(100.2));
}
