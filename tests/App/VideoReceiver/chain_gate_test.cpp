#include "App/VideoReceiver/ChainGate.h"

#include <gtest/gtest.h>

using namespace qm;
using Verdict = ChainGate::Verdict;

namespace {

enum class Kind { key, recovery, base, droppable };

Packet::Decoded frame(Kind kind, std::uint16_t sequence, std::uint16_t base)
{
    Packet::Decoded f;
    f.keyframe = kind == Kind::key;
    f.recovery = kind == Kind::recovery;
    f.droppable = kind == Kind::droppable;
    f.sequence = sequence;
    f.baseSequence = base;
    f.payload = QByteArray(1, '\0');
    return f;
}

struct Step {
    Kind kind;
    std::uint16_t sequence;
    std::uint16_t base;
    Verdict verdict;
    std::int64_t newlyMissing = 0;
};

void run(ChainGate& gate, std::initializer_list<Step> steps)
{
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << index++ << " (" << step.sequence << ", " << step.base << ")");
        const ChainGate::Admission want{step.verdict, step.newlyMissing};
        EXPECT_EQ(gate.admit(frame(step.kind, step.sequence, step.base)), want);
    }
}

}  // namespace

TEST(ChainGate, FreshGateWaitsForAKeyframeAndBreaksOnALostBaseFrame)
{
    ChainGate gate;
    run(gate, {
        {Kind::base, 99, 39, Verdict::broken},          // nothing to build on yet
        {Kind::droppable, 100, 39, Verdict::broken},
        {Kind::key, 100, 40, Verdict::show},            // same sequence again: a keyframe always restores
        {Kind::base, 101, 41, Verdict::show},
        {Kind::droppable, 102, 41, Verdict::show},
        {Kind::base, 104, 43, Verdict::broken, 1},      // base 42 never came (nor sequence 103)
        {Kind::base, 105, 44, Verdict::broken},         // broken until restored
        {Kind::droppable, 106, 44, Verdict::broken},
        {Kind::recovery, 107, 45, Verdict::show},
        {Kind::droppable, 108, 45, Verdict::show},
    });
    EXPECT_FALSE(gate.isBroken);
    EXPECT_EQ(gate.missingBase, 1);
    EXPECT_EQ(gate.lastBase, 45);
    EXPECT_EQ(gate.nextSequence, 109);
}

TEST(ChainGate, StaleAndDuplicateFramesChangeNothing)
{
    ChainGate gate;
    run(gate, {
        {Kind::key, 100, 40, Verdict::show},
        {Kind::base, 101, 41, Verdict::show},
        {Kind::base, 101, 41, Verdict::stale},          // duplicate delivery: one below the expected
        {Kind::base, 70, 10, Verdict::stale},           // long ago
        {Kind::base, 102, 41, Verdict::stale},          // new sequence, but not a newer base frame
        {Kind::base, 102, 39, Verdict::stale},
        {Kind::droppable, 102, 40, Verdict::stale},     // depends on a base frame before the newest
    });
    EXPECT_FALSE(gate.isBroken);
    EXPECT_EQ(gate.lastBase, 41);
    EXPECT_EQ(gate.nextSequence, 102);

    // A stale frame does not mend or break anything either.
    run(gate, {{Kind::base, 103, 43, Verdict::broken, 1}, {Kind::base, 103, 44, Verdict::stale}});
    EXPECT_TRUE(gate.isBroken);
    EXPECT_EQ(gate.lastBase, 43);
    EXPECT_EQ(gate.nextSequence, 104);
}

TEST(ChainGate, CountersWrapAt65536)
{
    ChainGate gate;
    run(gate, {
        {Kind::key, 65534, 65534, Verdict::show},
        {Kind::base, 65535, 65535, Verdict::show},
        {Kind::base, 0, 0, Verdict::show},              // both counters wrap
        {Kind::droppable, 1, 0, Verdict::show},
        {Kind::base, 65535, 65535, Verdict::stale},     // before the wrap: old
        {Kind::base, 0x8001, 1, Verdict::show},         // 0x7FFF frames lost in between: still ahead
    });
    EXPECT_EQ(gate.nextSequence, 0x8002);

    ChainGate far;
    run(far, {
        {Kind::key, 10, 10, Verdict::show},
        {Kind::base, 11 + 0x8000, 11, Verdict::stale},  // exactly half the ring away counts as old
    });
}

TEST(ChainGate, LostBaseFramesAreCountedEachTimeTheyShow)
{
    ChainGate gate;
    run(gate, {
        {Kind::key, 10, 5, Verdict::show},
        {Kind::droppable, 12, 6, Verdict::broken, 1},   // base 6 never came, and this depends on it
        {Kind::droppable, 13, 6, Verdict::broken, 1},   // counted again
        {Kind::base, 14, 8, Verdict::broken, 2},        // base 7 lost too: the same gap once more
        {Kind::base, 15, 9, Verdict::broken},
    });
    EXPECT_EQ(gate.missingBase, 4);
    EXPECT_EQ(gate.lastBase, 9);  // droppable frames never move it; base-layer frames do
}
