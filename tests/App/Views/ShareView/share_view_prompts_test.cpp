// The host screen's prompts (invitations, control requests, Accessibility) and its trouble line.

#include "ShareViewHarness.h"

#include "App/Views/ShareView/ShareViewPrompts.h"

#include <QPushButton>

using namespace qm;
using namespace qm::test;

namespace {

QString promptTitle(ShareViewHarness& h) { return h.prompt() ? h.prompt()->text() : QString(); }

bool grantedMessage(const std::vector<QByteArray>& blobs, bool granted)
{
    for (const QByteArray& blob : blobs)
        if (blob == Packet::encodeControlGranted(granted))
            return true;
    return false;
}

}  // namespace

TEST(ShareViewPrompts, TwoInvitationsAreAskedOneAfterTheOther)
{
    ShareViewHarness h;
    h.show();
    Session& ann = h.ask("Ann");
    ASSERT_TRUE(waitFor([&] { return h.hostSession->invites().size() == 1; }));
    Session& bob = h.ask("Bob");
    ASSERT_TRUE(waitFor([&] { return h.hostSession->invites().size() == 2; }));
    // The two waits for the invitation count come before any prompt is checked, so Bob's
    // invitation has arrived while Ann's is still open: it is queued behind hers rather than
    // replacing it, and the first prompt asked is Ann's.
    ASSERT_TRUE(waitFor([&] { return promptTitle(h) == "Ann wants to watch your screen"; }));
    EXPECT_EQ(h.promptButtons(), (QStringList{"Allow", "Deny"}));
    EXPECT_EQ(h.prompt()->windowModality(), Qt::WindowModal);

    ASSERT_TRUE(h.answer("Allow"));
    // Bob's prompt follows at once after Allow. Allowing Ann connects her and stores a token under
    // her name.
    ASSERT_TRUE(waitFor([&] { return promptTitle(h) == "Bob wants to watch your screen"; }));
    ASSERT_TRUE(waitFor([&] { return h.hostSession->connected().contains(ann.me()); }));
    EXPECT_TRUE(Trust::tokenForName("Ann").has_value());

    ASSERT_TRUE(h.answer("Deny"));
    spin();
    EXPECT_EQ(h.prompt(), nullptr);
    EXPECT_TRUE(h.hostSession->invites().isEmpty());
    // A connection that never comes cannot be waited for, so a fixed pause gives a late one time
    // to show before checking that Bob stayed out.
    QTest::qWait(100);
    EXPECT_FALSE(h.hostSession->connected().contains(bob.me()));
}

TEST(ShareViewPrompts, AViewerThatAskedTwiceIsAnsweredOnce)
{
    ShareViewHarness h;
    h.show();
    Session& ann = h.ask("Ann");
    // Joining after asking sends a second invitation from the same viewer. The host holds two
    // invitations but shows one prompt.
    ann.join(h.hostSession->me());
    ASSERT_TRUE(waitFor([&] { return h.hostSession->invites().size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return h.prompt() != nullptr; }));
    ASSERT_TRUE(h.answer("Allow"));
    // Checked straight after the answer with no wait: one Allow drops every invitation from that
    // viewer, so no second prompt follows.
    EXPECT_TRUE(h.hostSession->invites().isEmpty());
    spin();
    EXPECT_EQ(h.prompt(), nullptr);
    ASSERT_TRUE(waitFor([&] { return h.hostSession->connected().contains(ann.me()); }));
}

TEST(ShareViewPrompts, ClosingAnInvitationWithoutAnAnswerBringsItBack)
{
    ShareViewHarness h;
    h.show();
    h.ask("Ann");
    ASSERT_TRUE(waitFor([&] { return h.prompt() != nullptr; }));
    // Rejecting the dialog is neither Allow nor Deny. The invitation stays, with a count of 1, and
    // the same question is asked again.
    h.prompt()->done(QDialog::Rejected);  // the window closed, no button
    ASSERT_TRUE(waitFor([&] { return promptTitle(h) == "Ann wants to watch your screen"; }));
    EXPECT_EQ(h.hostSession->invites().size(), 1);
}

TEST(ShareViewPrompts, TheControlPromptNamesTheViewersScreen)
{
    ShareViewHarness h;
    h.labels = {{11, QStringLiteral("Left wall"), true}};
    h.show();
    Session& tablet = h.join("Tablet");
    ASSERT_TRUE(waitFor([&] { return h.broadcast->assignments().value(tablet.me()) == 11u; }));
    h.say(tablet, Packet::requestControlMessage());
    ASSERT_TRUE(waitFor([&] { return h.prompt() != nullptr; }));
    EXPECT_EQ(promptTitle(h), "Tablet wants to control this computer");
    // "Left wall" is the label of display 11, the one the tablet was assigned. The prompt names
    // the screen the viewer watches, not the host as a whole.
    EXPECT_EQ(h.prompt()->informativeText(),
              "They will be able to click, drag and scroll on Left wall as if they were sitting here. You can take it "
              "back at any time, and moving your own mouse pauses them.");
    EXPECT_EQ(h.promptButtons(), (QStringList{"Give control", "Not now"}));
    // The names a person's clicks are found by in the acceptance harness.
    EXPECT_EQ(h.prompt()->objectName(), "prompt");
    // Each button carries its own object name as well as its text, so it can be found without
    // relying on the wording.
    EXPECT_NE(h.prompt()->findChild<QAbstractButton*>("promptGiveControl"), nullptr);
    EXPECT_NE(h.prompt()->findChild<QAbstractButton*>("promptNotNow"), nullptr);
}

TEST(ShareViewPrompts, AViewerWithoutAScreenAsksForControlOfScreenZero)
{
    ShareViewHarness h;
    h.mayCapture = false;  // nothing listed, so no fallback: the viewer stays unassigned
    h.show();
    Session& tablet = h.join("Tablet");
    h.say(tablet, Packet::requestControlMessage());
    ASSERT_TRUE(waitFor([&] { return h.prompt() != nullptr; }));
    // With no assignment, the prompt still names a screen, falling back to "Screen 0", rather than
    // leaving the sentence empty.
    EXPECT_TRUE(h.prompt()->informativeText().contains("scroll on Screen 0 as if")) << h.prompt()->informativeText().toStdString();
}

TEST(ShareViewPrompts, NotNowTellsTheViewerAndTheNextRequestFollows)
{
    ShareViewHarness h;
    h.show();
    Session& ann = h.join("Ann");
    Session& bob = h.join("Bob");
    h.say(ann, Packet::requestControlMessage());
    // Ann's request is counted before Bob's is sent, so the order of the requests, and of the
    // prompts, is certain.
    ASSERT_TRUE(waitFor([&] { return h.broadcast->controlRequests().size() == 1; }));
    h.say(bob, Packet::requestControlMessage());
    ASSERT_TRUE(waitFor([&] { return h.broadcast->controlRequests().size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return promptTitle(h) == "Ann wants to control this computer"; }));
    ASSERT_TRUE(h.answer("Not now"));
    // Not now sends the viewer an explicit refusal (granted false) rather than nothing, and it
    // grants no control.
    EXPECT_TRUE(grantedMessage(h.sentTo(ann.me()), false));
    EXPECT_FALSE(h.broadcast->controlled().contains(ann.me()));
    ASSERT_TRUE(waitFor([&] { return promptTitle(h) == "Bob wants to control this computer"; }));

    ASSERT_TRUE(h.answer("Give control"));
    EXPECT_TRUE(h.broadcast->controlled().contains(bob.me()));
    EXPECT_TRUE(grantedMessage(h.sentTo(bob.me()), true));
    EXPECT_EQ(h.usageNamed("control_granted").size(), 1u);
    spin();
    EXPECT_EQ(h.prompt(), nullptr);
    // Input is allowed here, so granting control never shows what Accessibility needs.
    EXPECT_EQ(h.needsShown, 0);
}

TEST(ShareViewPrompts, GiveControlWithoutAccessibilityShowsWhatItNeedsOnceAndAsksAgain)
{
    ShareViewHarness h;
    h.input->allow = false;
    ShareView& view = h.show();
    Session& tablet = h.join("Tablet");
    h.say(tablet, Packet::requestControlMessage());
    ASSERT_TRUE(waitFor([&] { return h.prompt() != nullptr; }));
    // Each press fails because input is refused, yet the request stays queued, so the same prompt
    // returns. After two presses, two control_granted records exist, the last permission answer
    // says accessibility was not granted, and the needs page was shown only on the first press.
    for (int press = 0; press < 2; ++press) {
        ASSERT_TRUE(h.answer("Give control"));
        // The request stays, so the prompt comes back for the same viewer.
        ASSERT_TRUE(waitFor([&] { return promptTitle(h) == "Tablet wants to control this computer"; }));
    }
    EXPECT_EQ(h.usageNamed("control_granted").size(), 2u);
    const std::vector<Usage> answered = h.usageNamed("permission_answered");
    ASSERT_GE(answered.size(), 2u);
    EXPECT_EQ(answered.back().parameters, (QVariantMap{{"permission", "accessibility"}, {"granted", 0}}));
    EXPECT_EQ(h.needsShown, 1);  // in place of the system's own prompt, once
    // The flag stays false: the needs page was shown in place of the Accessibility prompt, so this
    // path does not raise that prompt as well.
    EXPECT_FALSE(view.state().needsAccessibility());
    EXPECT_FALSE(h.broadcast->controlled().contains(tablet.me()));
}

TEST(ShareViewPrompts, TheAccessibilityPromptOpensWhatItNeedsAndGoesAway)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    // Raising the flag is all it takes to bring up the Accessibility prompt; nothing else is
    // called.
    view.state().setNeedsAccessibility(true);
    ASSERT_TRUE(waitFor([&] { return promptTitle(h) == "Quillimarch needs Accessibility to pass on clicks"; }));
    EXPECT_EQ(h.prompt()->informativeText(),
              "Open Settings shows what Accessibility needs on this computer; set that up, then quit and reopen "
              "Quillimarch. Nothing else in the app needs this, and no clicks are passed on until you hand control "
              "to somebody.");
    EXPECT_EQ(h.promptButtons(), (QStringList{"Later", "Open Settings"}));
    ASSERT_TRUE(h.answer("Open Settings"));
    EXPECT_EQ(h.needsShown, 1);
    // Open Settings shows the needs page once and clears the flag, and the prompt closes after the
    // event loop runs.
    EXPECT_FALSE(view.state().needsAccessibility());
    spin();
    EXPECT_EQ(h.prompt(), nullptr);

    view.state().setNeedsAccessibility(true);
    ASSERT_TRUE(waitFor([&] { return h.prompt() != nullptr; }));
    ASSERT_TRUE(h.answer("Later"));
    EXPECT_FALSE(view.state().needsAccessibility());
    // Later also clears the flag but opens nothing, so the count stays at 1.
    EXPECT_EQ(h.needsShown, 1);
}

TEST(ShareViewPrompts, TroubleLineTable)
{
    ShareViewHarness h;
    ShareView& view = h.show();
    auto* line = view.findChild<TroubleLine*>();
    ASSERT_NE(line, nullptr);
    const auto shown = [&](const char* name) {
        auto* button = view.findChild<QPushButton*>(name);
        return button && button->isVisibleTo(&view);
    };
    EXPECT_FALSE(line->isVisibleTo(&view));

    // Fields: own is the screen's problem in the view state; relaunch is the needs-relaunch flag;
    // coordinator is a capture-start failure message, if any; text is the expected issue line; and
    // reopen says whether Reopen App shows instead of the privacy and Try Again buttons.
    struct Case {
        const char* what;
        std::optional<QString> own;
        bool relaunch;
        std::optional<QString> coordinator;
        QString text;
        bool reopen;
    };
    const Case cases[] = {
        {"the screen's own problem", QStringLiteral("No capture."), false, std::nullopt, "No capture.", false},
        {"a relaunch offers only Reopen App", QStringLiteral("Reopen."), true, std::nullopt, "Reopen.", true},
        {"the coordinator's problem when the screen has none", std::nullopt, false, QStringLiteral("Capture failed."),
         "Capture failed.", false},
        {"the screen's own problem comes first", QStringLiteral("Mine."), false, QStringLiteral("Capture failed."), "Mine.",
         false},
    };
    for (const Case& c : cases) {
        // The coordinator's problem comes from a capture that fails to start. A listed screen plus
        // a new viewer starts a capture, and each viewer's name uses the current viewer count so
        // every join is a new one.
        if (c.coordinator) {
            // A capture that fails to start sets the coordinator's problem.
            h.listed = {screen(40)};
            view.loadDisplays();
            h.failNextStart = *c.coordinator;
            h.join(QStringLiteral("Viewer of %1").arg(h.viewers.size()));
            ASSERT_TRUE(waitFor([&] { return h.broadcast->problem().has_value(); }));
        }
        // Each pass overwrites the state's own problem and relaunch flag. The first two cases run
        // before any coordinator problem exists, and in the last case the own problem wins over
        // the coordinator's.
        view.state().setProblem(c.own);
        view.state().setNeedsRelaunch(c.relaunch);
        spin();
        EXPECT_EQ(view.issue(), c.text) << c.what;
        EXPECT_TRUE(line->isVisibleTo(&view)) << c.what;
        EXPECT_EQ(line->text(), c.text) << c.what;
        // Reopen App and the privacy and Try Again pair are never shown together: a relaunch case
        // shows only Reopen, every other case only the pair.
        EXPECT_EQ(shown("reopenButton"), c.reopen) << c.what;
        EXPECT_EQ(shown("privacyButton"), !c.reopen) << c.what;
        EXPECT_EQ(shown("tryAgainButton"), !c.reopen) << c.what;
    }
}

TEST(ShareViewPrompts, TroubleLineButtons)
{
    ShareViewHarness h;
    h.mayCapture = false;
    ShareView& view = h.show();
    // Capture not allowed gives an issue from the first show, so the trouble line and its buttons
    // are up before any click.
    ASSERT_TRUE(view.issue().has_value());
    view.findChild<QPushButton*>("privacyButton")->click();
    EXPECT_EQ(h.needsShown, 1);

    // Allowed now, but nothing listed: Try Again leads to the relaunch.
    h.mayCapture = true;
    h.listed = {};
    // Capture is allowed but nothing is listed, so Try Again cannot help; it sets needs-relaunch,
    // which replaces the line's text.
    view.findChild<QPushButton*>("tryAgainButton")->click();
    spin();
    EXPECT_TRUE(view.state().needsRelaunch());
    EXPECT_EQ(view.findChild<TroubleLine*>()->text(),
              "Screen Recording is allowed, but no screen is listed. Reopening Quillimarch lists them afresh.");

    // The new instance does not start: this one stays and says why.
    h.relaunchFails = QStringLiteral("No such file");
    // A failed relaunch keeps this instance running. Its reason is folded into the state's
    // problem, and Reopen stays visible for another try.
    view.findChild<QPushButton*>("reopenButton")->click();
    EXPECT_EQ(h.quits, 0);
    EXPECT_EQ(view.state().problem(), "Quillimarch could not be reopened: No such file");
    EXPECT_TRUE(view.findChild<QPushButton*>("reopenButton")->isVisibleTo(&view));
    // It starts: only then does this one quit.
    h.relaunchFails.reset();
    view.findChild<QPushButton*>("reopenButton")->click();
    // Both clicks counted as relaunch attempts, but only the successful one quit.
    EXPECT_EQ(h.relaunches, 2);
    EXPECT_EQ(h.quits, 1);
}
