/*
 * Tests the two per-viewer record buffers and the cursor-probe switch. A buffer keeps entries only
 * while its switch in a Collect is on, and take() hands back what it holds and empties it. The
 * flight buffer turns lateness into clamped 16-bit milliseconds, packs status and decode bits into
 * flags and keeps a window of the newest 300. The probe buffer works out a sample's position, caps
 * a batch at 512 and times samples from the first one it kept.
 */
#include "App/VideoReceiver/CursorProbe.h"
#include "App/FlightRecorder/FlightBuffer.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Sets only the two switches the buffers read; every other Collect field keeps its default.
Collect switches(bool viewerFrames, bool cursorProbe)
{
    Collect c;
    c.viewerFrames = viewerFrames;
    c.cursorProbe = cursorProbe;
    return c;
}

}  // namespace

TEST(FlightBuffer, LatenessInMilliseconds)
{
    // Each pair is seconds in and milliseconds out, e.g. 32.7679 s is 32767.9 ms and comes out as
    // 32767, while 40 s would be 40000 ms and is held at the int16 maximum.
    const std::pair<double, std::int16_t> cases[] = {
        {0.0, 0},       {0.0079, 7},     {-0.0079, -7},  // truncated toward zero
        {0.12, 120},    {32.7665, 32766}, {32.7679, 32767},
        {40.0, 32767},  {-32.768, -32768}, {-100.0, -32768},  // clamped to 16 bits
    };
    for (const auto& [seconds, ms] : cases)
        EXPECT_EQ(FlightBuffer::latenessMs(seconds), ms) << seconds;
}

TEST(FlightBuffer, Flags)
{
    Packet::Decoded key;
    key.keyframe = true;
    Packet::Decoded recovery;
    recovery.recovery = true;
    // The flags are OR-ed bits: shown is 1, dropped 2 with recovery 16 makes 18, and chainBroken 4
    // with keyframe 8 makes 12.
    EXPECT_EQ(FlightBuffer::flags(FlightBuffer::shown, Packet::Decoded{}), 1);
    EXPECT_EQ(FlightBuffer::flags(FlightBuffer::dropped, recovery), 2 + 16);
    EXPECT_EQ(FlightBuffer::flags(FlightBuffer::chainBroken, key), 4 + 8);
}

TEST(FlightBuffer, KeepsTheNewest300OnlyWhileCollected)
{
    FlightBuffer buffer;
    // Only the probe switch is on here, so the flight record is dropped.
    buffer.record(switches(false, true), {1, 0, 1});
    EXPECT_TRUE(buffer.take().empty());

    // 305 records go into a 300 window, so sequences 0 to 4 are pushed out and 5 to 304 remain.
    for (int i = 0; i < 305; ++i)
        buffer.record(switches(true, false), {static_cast<std::uint16_t>(i), 5, FlightBuffer::shown});
    auto taken = buffer.take();
    ASSERT_EQ(taken.size(), 300u);
    EXPECT_EQ(taken.front().sequence, 5);
    EXPECT_EQ(taken.back().sequence, 304);
    // A take leaves the buffer empty, so a second take right after it finds nothing.
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_TRUE(buffer.take().empty());
}

TEST(ProbeBuffer, PositionOfASample)
{
    const QRectF fitted(10, 20, 200, 100);  // in a layer 140 high
    // A received position is taken as it is.
    EXPECT_EQ(ProbeBuffer::position(std::nullopt, QPointF(0.3, 0.4), std::nullopt, 140), QPointF(0.3, 0.4));
    // A drawn arrow is mapped back through the picture (arrow at x 10 + 0.25 x 200, y 140 - (20 + 0.5 x 100)).
    EXPECT_EQ(ProbeBuffer::position(QPointF(60, 70), std::nullopt, fitted, 140), QPointF(0.25, 0.5));
    EXPECT_FALSE(ProbeBuffer::position(QPointF(60, 70), std::nullopt, std::nullopt, 140));  // no video size
    // A zero width or a negative height gives no position either, and so does a sample with
    // neither a drawn nor a received point.
    EXPECT_FALSE(ProbeBuffer::position(QPointF(60, 70), std::nullopt, QRectF(10, 20, 0, 100), 140));
    EXPECT_FALSE(ProbeBuffer::position(QPointF(60, 70), std::nullopt, QRectF(10, 20, 200, -1), 140));
    EXPECT_FALSE(ProbeBuffer::position(std::nullopt, std::nullopt, fitted, 140));
}

TEST(ProbeBuffer, CapsAndTimes)
{
    const Collect on = switches(false, true);
    ProbeBuffer buffer;
    buffer.record(switches(true, false), false, QPointF(0.5, 0.5), 10.0, 3);  // probe off: nothing
    buffer.record(on, true, std::nullopt, 10.5, 3);  // no position: nothing, and no time origin
    EXPECT_EQ(buffer.size(), 0u);

    // The first kept sample fixes the time origin at 20.0 s, and its missing sequence reads back
    // as 0.
    buffer.record(on, false, QPointF(0.1, 0.2), 20.0, std::nullopt);
    for (int i = 1; i < 512; ++i)
        buffer.record(on, true, QPointF(0.5, 0.5), 20.0 + i / 1024.0, 7);  // exact binary times
    buffer.record(on, true, QPointF(0.9, 0.9), 21.0, 7);  // the 513th is refused
    auto taken = buffer.take();
    ASSERT_EQ(taken.size(), 512u);
    EXPECT_EQ(taken[0], (Packet::ProbeSample{false, 0, 0.1, 0.2, 0}));
    EXPECT_EQ(taken[1].seq, 7);
    EXPECT_TRUE(taken[1].drawn);
    // 511 / 1024 s is 499.02 ms.
    EXPECT_EQ(taken[511].ms, 499u);  // 511 / 1024 s, truncated

    buffer.record(on, true, QPointF(0.9, 0.9), 22.5, 8);  // after a take: counting on from 20.0
    taken = buffer.take();
    ASSERT_EQ(taken.size(), 1u);
    // A take does not move the origin: 22.5 − 20.0 is 2.5 s, or 2500 ms.
    EXPECT_EQ(taken[0].ms, 2500u);

    buffer.reset();
    buffer.record(on, false, QPointF(0.9, 0.9), 30.0, 8);  // a reset starts the times over
    // After the reset, 30.0 s is the new origin, so this sample reads 0 ms.
    EXPECT_EQ(buffer.take()[0].ms, 0u);
}

TEST(CursorProbe, FixedAtFirstUse)
{
    // The first answer must match Collect::current(); flipping the variable afterwards must not
    // change it, and unsetting it keeps later tests unaffected.
    const bool first = CursorProbe::isOn();
    EXPECT_EQ(first, Collect::current().cursorProbe);
    qputenv("QV_CURSOR_PROBE", first ? "0" : "1");
    EXPECT_EQ(CursorProbe::isOn(), first);
    qunsetenv("QV_CURSOR_PROBE");
}
