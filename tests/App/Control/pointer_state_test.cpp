// PointerState: which pointer actions each input sample gives, click counting by distance and
// time, and button masks.

#include "App/Control/PointerState.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using Action = PointerState::Action;
using Button = PointerState::Button;

// Mask 3 holds both buttons. From a fresh state one sample gives a move to its point, then a press
// of each held button, left before right, each counted as a first click.
TEST(PointerState, FreshStateMovesThenPressesLeftBeforeRight)
{
    PointerState state;
    const QPointF a(10, 20), b(30, 40);
    EXPECT_EQ(state.admit(3, a, 1.0),
              (std::vector<Action>{Action::move(a), Action::down(a, Button::left, 1), Action::down(a, Button::right, 1)}));
    // Releasing both at a new point gives one drag that names only the left button, then a release
    // of each button carrying its press's click count.
    EXPECT_EQ(state.admit(0, b, 1.1),
              (std::vector<Action>{Action::drag(b, Button::left), Action::up(b, Button::left, 1),
                                   Action::up(b, Button::right, 1)}));
    EXPECT_EQ(state.held, 0);
    EXPECT_EQ(state.at, b);
}

TEST(PointerState, RepeatedSampleGivesNothingAndRightDragNamesRight)
{
    PointerState state;
    const QPointF a(5, 5);
    state.admit(2, a, 1.0);
    // The same mask at the same point gives no action, however much later it comes.
    EXPECT_TRUE(state.admit(2, a, 1.2).empty());
    // With only the right button held, moving gives a drag that names right.
    EXPECT_EQ(state.admit(2, QPointF(6, 5), 1.3), (std::vector<Action>{Action::drag(QPointF(6, 5), Button::right)}));
    // A right press leaves the left click count alone.
    EXPECT_EQ(state.clicks, 1);
    EXPECT_FALSE(state.lastDown);
}

// Four presses at one point, 0.3 s apart, count 1, 2, 3 and then 3 again: the count stops at three
// instead of starting over, and each release repeats its press's count.
TEST(PointerState, ClicksCountUpToThreeWithinDistanceAndTime)
{
    PointerState state;
    const QPointF p(100, 100);
    double now = 10.0;
    std::vector<int> counts;
    for (int i = 0; i < 4; ++i) {
        auto down = state.admit(1, p, now);
        counts.push_back(down.back().clicks);
        auto up = state.admit(0, p, now + 0.05);
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(up[0], Action::up(p, Button::left, counts.back()));
        now += 0.3;
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 3}));
}

// Each case makes a left press and release at the origin at time 1.0, then a second press.
// Distances: (4, 0) is 4 points and (2.8, 2.8) about 3.96, so both count; (3, 4.0001) is just over
// 5 and starts over. Times: 0.5 s counts, 0.6 s does not.
TEST(PointerState, ClickBoundaries)
{
    struct Case {
        const char* name;
        QPointF second;
        double delay;
        int clicks;
    };
    const Case cases[] = {
        {"same point at 0.5 s", {0, 0}, 0.5, 2},
        {"4.0 points away", {4, 0}, 0.1, 2},
        {"5 points away", {3, 4.0001}, 0.1, 1},
        {"0.6 s later", {0, 0}, 0.6, 1},
        {"diagonal just inside", {2.8, 2.8}, 0.2, 2},
    };
    for (const Case& c : cases) {
        PointerState state;
        state.admit(1, QPointF(0, 0), 1.0);
        state.admit(0, QPointF(0, 0), 1.0);
        const auto actions = state.admit(1, c.second, 1.0 + c.delay);
        EXPECT_EQ(actions.back(), Action::down(c.second, Button::left, c.clicks)) << c.name;
    }
}

// all turns bit 1 into left and bit 2 into right, listing left first when both are set.
TEST(PointerState, MasksListLeftFirst)
{
    EXPECT_EQ(PointerState::all(0), std::vector<Button>{});
    EXPECT_EQ(PointerState::all(1), std::vector<Button>{Button::left});
    EXPECT_EQ(PointerState::all(2), std::vector<Button>{Button::right});
    EXPECT_EQ(PointerState::all(3), (std::vector<Button>{Button::left, Button::right}));
}

}  // namespace
}  // namespace qm
