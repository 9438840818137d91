// The viewer's control state: the host's answers and the end of control, and change signals
// only on a real change.

#include "App/Composition/ViewerState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qm;

// Whatever the tool or earlier permission, the answer sets mayControl to `granted` and clears
// `asked`. A grant always selects the control tool. A revocation falls back to watch only from the
// control tool and leaves mark tools alone.
TEST(ViewerState, TheHostsAnswerSetsControlClearsAskedAndSwitchesOnlyTheControlTool)
{
    struct Case {
        const char* name;
        ViewerTool before;
        bool granted;
        ViewerTool after;
    };
    const Case cases[] = {
        {"grant while watching", ViewerTool::watch(), true, ViewerTool::control()},
        {"grant while pointing", ViewerTool::mark(Packet::Mark::point), true, ViewerTool::control()},
        {"grant while controlling", ViewerTool::control(), true, ViewerTool::control()},
        {"revoke while controlling", ViewerTool::control(), false, ViewerTool::watch()},
        {"revoke while pointing", ViewerTool::mark(Packet::Mark::point), false, ViewerTool::mark(Packet::Mark::point)},
        {"revoke while drawing", ViewerTool::mark(Packet::Mark::draw), false, ViewerTool::mark(Packet::Mark::draw)},
        {"refuse while watching", ViewerTool::watch(), false, ViewerTool::watch()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs with and without earlier permission, so the outcome does not depend on
        // the old mayControl value.
        for (bool mayBefore : {false, true}) {
            ViewerState state;
            state.setTool(c.before);
            state.setMayControl(mayBefore);
            // Set before the answer, so the test can see that the answer clears it.
            state.setAsked(true);
            state.controlGranted(c.granted);
            EXPECT_EQ(state.mayControl(), c.granted);
            EXPECT_FALSE(state.asked());
            EXPECT_EQ(state.tool(), c.after);
        }
    }
}

// controlEnded behaves like a revocation: permission and `asked` clear, and the control tool
// becomes watch.
TEST(ViewerState, TheEndOfControlIsARevocation)
{
    ViewerState state;
    // A grant first puts the state on the control tool.
    state.controlGranted(true);
    state.setAsked(true);
    state.controlEnded();
    EXPECT_FALSE(state.mayControl());
    EXPECT_FALSE(state.asked());
    EXPECT_EQ(state.tool(), ViewerTool::watch());

    // A mark tool survives the end of control, as it survives a revocation.
    state.setTool(ViewerTool::mark(Packet::Mark::draw));
    state.controlEnded();
    EXPECT_EQ(state.tool(), ViewerTool::mark(Packet::Mark::draw));
}

TEST(ViewerState, SignalsOnlyRealChanges)
{
    ViewerState state;
    QSignalSpy may(&state, &ViewerState::mayControlChanged);
    QSignalSpy asked(&state, &ViewerState::askedChanged);
    QSignalSpy tool(&state, &ViewerState::toolChanged);

    // A fresh state holds no permission, has not asked and is watching, so neither call changes
    // anything and no signal fires.
    state.controlGranted(false);  // nothing held, nothing asked, watching: no change
    state.setTool(ViewerTool::watch());
    EXPECT_EQ(may.count() + asked.count() + tool.count(), 0);

    // setAsked is one askedChanged. The first grant flips permission, clears asked and switches
    // watch to control: may 1, asked 2, tool 1. The second grant finds the same values and fires
    // nothing.
    state.setAsked(true);
    state.controlGranted(true);
    state.controlGranted(true);
    EXPECT_EQ(may.count(), 1);
    EXPECT_EQ(asked.count(), 2);
    EXPECT_EQ(tool.count(), 1);

    // Two mark tools differ by their kind.
    state.setTool(ViewerTool::mark(Packet::Mark::point));
    state.setTool(ViewerTool::mark(Packet::Mark::point));
    state.setTool(ViewerTool::mark(Packet::Mark::draw));
    EXPECT_EQ(tool.count(), 3);
}
