// Who sees what: the viewer list, its screen pickers and control switches, the picker of what
// new viewers see, row selection and the status dot.

#include "ShareViewHarness.h"

#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/Views/ShareView/ShareViewLayout.h"
#include "App/Views/ShareView/ShareViewViewers.h"

#include <QComboBox>

using namespace qm;
using namespace qm::test;

namespace {

// findChild returns nullptr when no list exists.
PeerList* peerList(ShareView& view) { return view.findChild<PeerList*>(); }

// Returns nullptr both when there is no list and when the viewer has no row yet, so tests can poll
// it in waitFor until the row appears.
ViewerRow* rowOf(ShareView& view, const PeerId& viewer)
{
    PeerList* list = peerList(view);
    return list ? list->row(viewer) : nullptr;
}

// What a picker shows: the identifier of its current choice, 0 for none.
std::uint32_t shown(QComboBox* picker)
{
    // A current index of -1 means the picker has no choice, for example for a viewer that watches
    // nothing; that case is mapped to 0 before reading data. The displays used here are nonzero,
    // such as 11 and 12.
    return picker->currentIndex() < 0 ? 0 : picker->currentData().toUInt();
}

// Picks the choice carrying `display`, as a person picking from the list does.
void pick(QComboBox* picker, std::uint32_t display)
{
    const int index = picker->findData(QVariant::fromValue<uint>(display));
    // A fatal assertion in a void helper returns only from this helper, though the test is still
    // marked failed.
    ASSERT_GE(index, 0);
    picker->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which is the signal for a user's choice, so
    // it is emitted by hand for the view to react as to a person's pick.
    emit picker->activated(index);
    spin();
}

bool identifySent(ShareViewHarness& h, const PeerId& viewer)
{
    // Compares whole blobs against the encoded identify message, so it is true if any message sent
    // to that viewer was an identify.
    for (const QByteArray& blob : h.sentTo(viewer))
        if (blob == Packet::identifyMessage())
            return true;
    return false;
}

}  // namespace

TEST(ShareViewViewers, NobodyYet)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    ASSERT_NE(peerList(view), nullptr);
    EXPECT_TRUE(peerList(view)->rows().empty());
    auto* nobody = view.findChild<StyledLabel*>("nobodyJoined");
    ASSERT_NE(nobody, nullptr);
    EXPECT_TRUE(nobody->isVisibleTo(&view));
    EXPECT_EQ(nobody->text(), "Nobody has joined. On their device: Watch someone, then pick this computer.");
}

TEST(ShareViewViewers, OneRowPerViewerWithItsSwitchAndPicker)
{
    ShareViewHarness h;
    // With two listed displays, the first viewer's picker lands on 11, the first in the list.
    h.labels = {{11, QStringLiteral("Left"), true}, {12, QStringLiteral("Right"), false}};
    ShareView& view = h.show();
    Session& ann = h.join("Ann");
    Session& bob = h.join("Bob");
    ASSERT_TRUE(waitFor([&] { return peerList(view)->rows().size() == 2; }));
    // Rows keep join order: Ann first, Bob second.
    EXPECT_EQ(peerList(view)->rows()[0]->viewer(), ann.me());
    EXPECT_EQ(peerList(view)->rows()[1]->viewer(), bob.me());
    ViewerRow* row = rowOf(view, ann.me());
    EXPECT_EQ(shownToolTip(row->controlSwitch()->toolTip()), "Let Ann click and type on this screen");
    EXPECT_EQ(row->controlSwitch()->accessibleName(), "Give Ann control");
    ASSERT_EQ(row->picker()->count(), 2);
    EXPECT_EQ(row->picker()->itemText(0), "Left");
    EXPECT_EQ(row->picker()->itemText(1), "Right");
    ASSERT_TRUE(waitFor([&] { return shown(row->picker()) == 11u; }));
    EXPECT_FALSE(view.findChild<StyledLabel*>("nobodyJoined")->isVisibleTo(&view));

    // A display that leaves the list leaves both pickers.
    h.listed = {screen(11)};
    // Reloading with only display 11 drops display 12 from both the row's picker and the fallback
    // picker, taking each from 2 entries to 1.
    view.loadDisplays();
    EXPECT_EQ(row->picker()->count(), 1);
    EXPECT_EQ(view.findChild<QComboBox*>("fallbackPicker")->count(), 1);
}

TEST(ShareViewViewers, PickingTheFallbackShownForAnUnassignedViewerAssignsIt)
{
    ShareViewHarness h;
    h.mayCapture = false;
    ShareView& view = h.show();
    Session& tablet = h.join("Tablet");  // synchronised without a fallback: it watches nothing
    ASSERT_TRUE(waitFor([&] { return rowOf(view, tablet.me()) != nullptr; }));
    EXPECT_FALSE(h.broadcast->assignments().contains(tablet.me()));
    EXPECT_EQ(shown(rowOf(view, tablet.me())->picker()), 0u);  // no choice

    // The displays come (no resynchronisation): the picker shows the fallback, but nothing is stored.
    h.mayCapture = true;
    // Reloading gives the picker something to show: display 11 as the fallback, while assignments
    // still lack the tablet. Only an explicit pick stores it.
    view.loadDisplays();
    QComboBox* picker = rowOf(view, tablet.me())->picker();
    EXPECT_EQ(shown(picker), 11u);
    EXPECT_FALSE(h.broadcast->assignments().contains(tablet.me()));
    pick(picker, 11);
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().value(tablet.me()) == 11u; }));
    EXPECT_EQ(shown(picker), 11u);
}

TEST(ShareViewViewers, APickerKeepsItsValueUntilTheCoordinatorHasStoredTheNewOne)
{
    // With manual captures, each capture waits for finishStart or finishStop, so the order of
    // sync, assignment and stop can be held still.
    ShareViewHarness h(/*manualCaptures=*/true);
    ShareView& view = h.show();
    Session& tablet = h.join("Tablet");
    ASSERT_TRUE(waitFor([&] { return h.captureOf(11) != nullptr; }));  // the first sync waits on its capture
    QComboBox* picker = rowOf(view, tablet.me())->picker();
    ASSERT_EQ(shown(picker), 11u);
    pick(picker, 12);
    // The new choice is queued behind the first sync, which waits for capture 11 to start, and the
    // picker keeps showing 11 until the coordinator stores 12.
    EXPECT_EQ(shown(picker), 11u);  // queued behind the sync
    h.captureOf(11)->finishStart();
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().value(tablet.me()) == 12u; }));
    EXPECT_EQ(shown(picker), 12u);
    ASSERT_TRUE(waitFor([&] { return h.captureOf(12) != nullptr; }));
    h.captureOf(12)->finishStart();
    // Once capture 12 has started, capture 11 is stopped, since no viewer is left on it.
    ASSERT_TRUE(waitFor([&] { return h.captureOf(11)->stopCalled; }));
    h.captureOf(11)->finishStop();
    // The screen goes; its stop waits for the last capture.
    h.view.reset();
    ASSERT_TRUE(waitFor([&] { return h.captureOf(12)->stopCalled; }));
    h.captureOf(12)->finishStop();
    spin();
}

TEST(ShareViewViewers, PickingTheSameScreenKeepsControlAndAnotherTakesItBack)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    Session& tablet = h.join("Tablet");
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().value(tablet.me()) == 11u; }));
    ViewerRow* row = rowOf(view, tablet.me());
    // With input allowed, one click grants control at once.
    row->controlSwitch()->click();
    EXPECT_TRUE(row->controlSwitch()->isOn());
    EXPECT_TRUE(h.broadcast->controlled().contains(tablet.me()));

    // Re-picking the same display changes nothing, so control is kept; a different display takes
    // control back.
    pick(row->picker(), 11);
    spin();
    EXPECT_TRUE(row->controlSwitch()->isOn());
    pick(row->picker(), 12);
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().value(tablet.me()) == 12u; }));
    EXPECT_FALSE(row->controlSwitch()->isOn());
    EXPECT_FALSE(h.broadcast->controlled().contains(tablet.me()));
}

TEST(ShareViewViewers, ARefusedGrantLeavesTheSwitchOffAndRaisesTheAccessibilityPrompt)
{
    ShareViewHarness h;
    h.input->allow = false;
    ShareView& view = h.show();
    Session& tablet = h.join("Tablet");
    ASSERT_TRUE(waitFor([&] { return rowOf(view, tablet.me()) != nullptr; }));
    ViewerRow* row = rowOf(view, tablet.me());
    row->controlSwitch()->click();
    // The grant fails, so the switch stays off, and the needs page is shown once before the
    // Accessibility prompt appears.
    EXPECT_FALSE(row->controlSwitch()->isOn());
    EXPECT_TRUE(view.state().needsAccessibility());
    EXPECT_EQ(h.needsShown, 1);
    ASSERT_TRUE(waitFor([&] { return h.prompt() && h.prompt()->text() == "Quillimarch needs Accessibility to pass on clicks"; }));
    ASSERT_TRUE(h.answer("Later"));

    // Taking control back never asks.
    h.input->allow = true;
    row->controlSwitch()->click();
    EXPECT_TRUE(row->controlSwitch()->isOn());
    h.input->allow = false;
    // Turning control off with input refused still succeeds, and it raises neither the flag nor
    // the needs page.
    row->controlSwitch()->click();
    EXPECT_FALSE(row->controlSwitch()->isOn());
    EXPECT_FALSE(view.state().needsAccessibility());
    EXPECT_EQ(h.needsShown, 1);
}

TEST(ShareViewViewers, ARowClickSelectsItsViewersScreenAndHighlightsItsRows)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    Session& ann = h.join("Ann");
    Session& bob = h.join("Bob");
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().size() == 2; }));
    // The click point is inside the row. Both viewers watch display 11, so selecting Ann's screen
    // highlights Bob's row too.
    QTest::mouseClick(rowOf(view, ann.me()), Qt::LeftButton, {}, QPoint(20, 8));
    EXPECT_EQ(view.state().selection(), 11u);
    EXPECT_TRUE(rowOf(view, ann.me())->look().highlighted);
    EXPECT_TRUE(rowOf(view, bob.me())->look().highlighted);
    // Both viewers of the selected screen flash its border.
    ASSERT_TRUE(waitFor([&] { return identifySent(h, ann.me()) && identifySent(h, bob.me()); }));

    // A viewer without a screen (none for newcomers): the click clears the selection.
    view.state().setFallback(std::nullopt);
    Session& cy = h.join("Cy");
    ASSERT_TRUE(waitFor([&] { return rowOf(view, cy.me()) != nullptr; }));
    QTest::mouseClick(rowOf(view, cy.me()), Qt::LeftButton, {}, QPoint(20, 8));
    EXPECT_EQ(view.state().selection(), std::nullopt);
    EXPECT_FALSE(rowOf(view, ann.me())->look().highlighted);
}

TEST(ShareViewViewers, WhatNewViewersSeeLeavesTheOthersWhereTheyAre)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    Session& ann = h.join("Ann");
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().value(ann.me()) == 11u; }));
    auto* fallback = view.findChild<QComboBox*>("fallbackPicker");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(shown(fallback), 11u);
    pick(fallback, 12);
    // Changing the fallback changes only the state's fallback; Ann stays on 11, and only Bob, who
    // joins afterwards, gets 12.
    EXPECT_EQ(view.state().fallbackId(), 12u);
    EXPECT_EQ(shown(fallback), 12u);
    spin();
    EXPECT_EQ(h.broadcast->assignments().value(ann.me()), 11u);
    Session& bob = h.join("Bob");
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().value(bob.me()) == 12u; }));
    EXPECT_EQ(h.broadcast->assignments().value(ann.me()), 11u);
}

TEST(ShareViewViewers, AReactionMarksTheRowWithItsSlotAndSymbol)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    Session& tablet = h.join("Tablet");
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().contains(tablet.me()); }));
    h.say(tablet, Packet::encodeReaction(Packet::Reaction::tooSmall));
    ASSERT_TRUE(waitFor([&] { return rowOf(view, tablet.me())->look().activity.has_value(); }));
    const BroadcastActivity activity = *rowOf(view, tablet.me())->look().activity;
    EXPECT_EQ(activity.kind, BroadcastActivity::Kind::reacted);
    EXPECT_EQ(activity.reaction, Packet::Reaction::tooSmall);
    // The reaction gives the row a reacted activity carrying the tooSmall symbol, and a nonempty
    // rect where it is drawn.
    EXPECT_FALSE(rowOf(view, tablet.me())->reactionRect().isEmpty());

    // Lifting ends it at once.
    h.say(tablet, Packet::encodeMark(Packet::Mark::lift, 0, 0));
    EXPECT_TRUE(waitFor([&] { return !rowOf(view, tablet.me())->look().activity.has_value(); }));
}

TEST(ShareViewViewers, TheStatusDotLightsOnceACaptureComesUp)
{
    ShareViewHarness h(/*manualCaptures=*/true);
    ShareView& view = h.show();
    auto* dot = view.findChild<StatusDot*>();
    ASSERT_NE(dot, nullptr);
    Session& tablet = h.join("Tablet");
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().contains(tablet.me()); }));
    ASSERT_TRUE(waitFor([&] { return h.captureOf(11) != nullptr; }));
    spin();
    // An assignment and a capture that has not yet started are not enough to light the dot.
    EXPECT_FALSE(dot->isLit());
    h.captureOf(11)->finishStart();  // nothing else changes
    EXPECT_TRUE(waitFor([&] { return dot->isLit(); }));
    // Everything stops: dark again.
    h.view->finish();
    ASSERT_TRUE(waitFor([&] { return h.captureOf(11)->stopCalled; }));
    h.captureOf(11)->finishStop();
    EXPECT_TRUE(waitFor([&] { return !dot->isLit(); }));
}
