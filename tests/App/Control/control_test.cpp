// Remote control on the host with a fake poster: pointer actions as posted input, releases,
// gestures, the local-input watch, and the coordinator's ordering of button-ups and control
// messages.

#include "App/Broadcast/Broadcast.h"
#include "App/Control/Control.h"
#include "App/Packet/Packet.h"
#include "fixtures/FakeBroadcastCapture.h"
#include "fixtures/FakeInput.h"
#include "fixtures/LogLines.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace qm;
using qm::test::FakeInputPoster;
using qm::test::FakeLocalInputWatch;

namespace {

const PeerId ann = PeerId::make("Ann");
const PeerId bob = PeerId::make("Bob");

// Runs a fixed 20 rounds of pending events so queued coordinator work finishes; it does not wait
// on any condition.
void spin()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// Builds a Control over fakes. The poster and the coordinator's send both append to `events`, so
// posted input and control messages can be checked in one ordered list.
struct Rig {
    Rig()
    {
        poster = std::make_shared<FakeInputPoster>(events);
        // Two side-by-side displays: display 1 spans x 0–1000, y 0–500; display 2 spans x
        // 1000–1800, y 0–600.
        auto geometry = std::make_shared<DisplayGeometry>();
        geometry->displays = {CaptureDisplay{1, QRect(0, 0, 1000, 500)}, CaptureDisplay{2, QRect(1000, 0, 800, 600)}};
        Control::Platform platform;
        // Reads `trusted` at each call, so a test can change the answer between grants.
        platform.trusted = [this] { return trusted; };
        platform.poster = poster;
        // A failing watch is simulated by returning null. Otherwise the callback is kept in
        // `lastArrived`, so tests can fake local activity. The fake also gets `&watches`, which
        // the tests read as the count of live watches.
        platform.watch = [this](std::function<void()> arrived) -> std::unique_ptr<input::LocalInputWatch> {
            if (watchFails)
                return nullptr;
            lastArrived = arrived;
            auto watch = std::make_unique<FakeLocalInputWatch>(std::move(arrived), &watches);
            return watch;
        };
        platform.geometry = [geometry] { return geometry; };
        platform.note = [this](const QString& text) { notes << text; };
        control = std::make_shared<Control>(std::move(platform), clock);
    }

    // A coordinator over this control, with Ann on display 1 and Bob on display 2.
    std::shared_ptr<Broadcast> coordinator()
    {
        // Records only ControlGranted messages, as "controlGranted <0|1> to <first recipient>".
        // Posted input and control answers therefore interleave in `events` in the order they
        // happen.
        Broadcast::Dependencies deps;
        deps.send = [this](const QByteArray& blob, const QList<PeerId>& to, net::SendMode, net::SendHold) {
            if (const auto m = Packet::decodeMessage(blob); m && m->as<Packet::Message::ControlGranted>())
                *events << QStringLiteral("controlGranted %1 to %2")
                               .arg(m->as<Packet::Message::ControlGranted>()->granted)
                               .arg(to.front().displayName());
        };
        deps.makeCapture = [] { return std::make_shared<qm::test::FakeBroadcastCapture>(); };
        deps.input = control;
        deps.clock = &clock;
        deps.diagnostics = &diagnostics;
        auto broadcast = Broadcast::create(std::move(deps));
        // Both peers start on display 1, then Bob is moved to display 2. Each step spins so its
        // queued work lands before the next.
        std::vector<CaptureDisplay> displays{{1, QRect(0, 0, 1000, 500)}, {2, QRect(1000, 0, 800, 600)}};
        auto a = broadcast->sync({ann, bob}, 1, displays);
        spin();
        auto b = broadcast->assign(bob, 2, displays);
        spin();
        return broadcast;
    }

    QStringList log() { return test::logLines(diagnostics); }

    ManualClock clock;
    // Logging is on and stamped by the manual clock, so tests can filter log lines.
    Diagnostics diagnostics{Collect{.log = true}, clock};
    std::shared_ptr<QStringList> events = std::make_shared<QStringList>();
    std::shared_ptr<FakeInputPoster> poster;
    bool trusted = true;
    bool watchFails = false;
    int watches = 0;
    std::function<void()> lastArrived;
    QStringList notes;
    std::shared_ptr<Control> control;
};

TEST(Control, PostsEachActionAndReleasesHeldButtonsOnItsDisplay)
{
    Rig r;
    const QRect second(1000, 0, 800, 600);
    // The button value acts as a mask. 3 presses left and right after a move; going to 2 clears
    // only the left bit, giving a move then "up left" at the new point while right stays held.
    r.control->pointerInput(ann, 3, QPointF(1400.5, 300), second);
    r.control->pointerInput(ann, 2, QPointF(1410, 300), second);
    EXPECT_EQ(*r.events, (QStringList{"move 1400.5,300", "down left 1400.5,300", "down right 1400.5,300",
                                      "move 1410,300", "up left 1410,300"}));
    // Positions are posted in absolute coordinates, together with the rect of the display they
    // fall on.
    EXPECT_EQ(r.poster->lastDisplay, second);

    r.events->clear();
    // Releasing posts an up for each button still held, at the last position: here only right, at
    // 1410,300. A second release finds nothing.
    r.control->releasePointer(ann);
    EXPECT_EQ(*r.events, QStringList{"up right 1410,300"});
    EXPECT_FALSE(r.control->hasPointer(ann));
    r.control->releasePointer(ann);  // nothing held any more
    EXPECT_EQ(r.events->size(), 1);

    // A fresh state after a release: its first action is a move, never a drag or an up.
    r.events->clear();
    // After a release, the next action starts again with a move.
    r.control->pointerInput(ann, 1, QPointF(10, 10), QRect(0, 0, 1000, 500));
    EXPECT_EQ(*r.events, (QStringList{"move 10,10", "down left 10,10"}));
}

// spaceLeft and spaceRight post desktop steps of -1 and +1. Hitting the end of the desktops is not
// noted.
TEST(Control, GesturesSwitchDesktopsOrSayOnceThatTheyCannot)
{
    Rig r;
    r.control->systemGesture(Packet::SystemGesture::spaceLeft);
    r.control->systemGesture(Packet::SystemGesture::spaceRight);
    EXPECT_EQ(*r.events, (QStringList{"desktop -1", "desktop +1"}));
    EXPECT_TRUE(r.notes.isEmpty());
    r.poster->desktops = input::DesktopSwitch::atEnd;
    r.control->systemGesture(Packet::SystemGesture::spaceRight);
    EXPECT_TRUE(r.notes.isEmpty());

    r.poster->desktops = input::DesktopSwitch::unsupported;
    // Six calls over three gestures yield three notes; repeats add none.
    for (int i = 0; i < 2; ++i) {
        r.control->systemGesture(Packet::SystemGesture::spaceLeft);
        r.control->systemGesture(Packet::SystemGesture::missionControl);
        r.control->systemGesture(Packet::SystemGesture::appWindows);
    }
    EXPECT_EQ(r.notes.size(), 3);
    r.control->scroll(3, -40);
    EXPECT_EQ(r.events->back(), "scroll 3,-40");
}

TEST(Control, RevokingWhileAButtonIsHeldPostsTheUpBeforeTheControlMessage)
{
    Rig r;
    auto broadcast = r.coordinator();
    ASSERT_TRUE(broadcast->setControl(ann, true));
    EXPECT_EQ(r.watches, 1);
    // The input carries coordinates scaled by Ann's display 1 (1000x500): 0.5,0.5 becomes 500,250.
    broadcast->receive(Packet::encodeInput(1, 0.5, 0.5), ann);
    spin();
    r.events->clear();
    ASSERT_TRUE(broadcast->setControl(ann, false));
    // The held left button is released before the revocation is sent. Once the last controller is
    // gone, no watch is left.
    EXPECT_EQ(*r.events, (QStringList{"up left 500,250", "controlGranted 0 to Ann"}));
    EXPECT_EQ(r.watches, 0);  // the last controller is gone: nothing watches
}

TEST(Control, DenyingAControllerRevokesFirst)
{
    Rig r;
    auto broadcast = r.coordinator();
    ASSERT_TRUE(broadcast->setControl(bob, true));
    // Bob is on display 2 with origin 1000,0, so 0,0 becomes 1000,0.
    broadcast->receive(Packet::encodeInput(1, 0.0, 0.0), bob);
    spin();
    r.events->clear();
    broadcast->denyControl(bob);
    EXPECT_FALSE(broadcast->controlled().contains(bob));
    EXPECT_FALSE(broadcast->router().controlling().contains(bob));
    // Denying a controller first revokes it (button-up, then a revocation) and then sends the
    // refusal, giving two identical messages.
    EXPECT_EQ(*r.events, (QStringList{"up left 1000,0", "controlGranted 0 to Bob", "controlGranted 0 to Bob"}));
    // mid(1) drops the earliest control line, leaving the revocation and the refusal.
    EXPECT_EQ(r.log().filter("control").mid(1),
              (QStringList{"Bob: no longer has control", "Bob: was refused control"}));
    EXPECT_EQ(r.watches, 0);

    // Without control or request the refusal still goes out.
    r.events->clear();
    // A peer that holds no control and made no request still gets the refusal.
    broadcast->denyControl(ann);
    EXPECT_EQ(*r.events, QStringList{"controlGranted 0 to Ann"});
}

TEST(Control, LocalActivityTakesThePointerBackAndALateEventCannotRestampTheWindow)
{
    Rig r;
    auto broadcast = r.coordinator();
    ASSERT_TRUE(broadcast->setControl(ann, true));
    // 0.1,0.1 on display 1 is 100,50.
    broadcast->receive(Packet::encodeInput(1, 0.1, 0.1), ann);
    spin();
    r.events->clear();
    ASSERT_TRUE(r.lastArrived);
    const std::function<void()> arrived = r.lastArrived;

    // Local activity releases the remote button and opens the local-input window.
    arrived();
    EXPECT_EQ(*r.events, QStringList{"up left 100,50"});
    EXPECT_TRUE(broadcast->localInputHolds());
    r.clock.advance(1.5);
    // A second event 1.5 s later renews the stamp without a second log line, and the window still
    // holds 1.5 s after that.
    arrived();  // restamps quietly
    r.clock.advance(1.5);
    EXPECT_TRUE(broadcast->localInputHolds());
    EXPECT_EQ(r.log().filter("took the pointer back").size(), 1);

    // The last controller goes: watching stops and the window is cleared. An event that was
    // already on its way must not open it again.
    ASSERT_TRUE(broadcast->setControl(ann, false));
    EXPECT_FALSE(broadcast->localInputHolds());
    // A callback from a watch that has stopped must not set a new local-input time.
    arrived();
    EXPECT_FALSE(broadcast->router().localInputAt().has_value());
    EXPECT_EQ(r.log().filter("took the pointer back").size(), 1);

    // Nor may it open the window of the next watch.
    ASSERT_TRUE(broadcast->setControl(ann, true));
    // After a new grant, only the new watch's callback opens the window; the stale one does
    // nothing.
    arrived();
    EXPECT_FALSE(broadcast->localInputHolds());
    r.lastArrived();
    EXPECT_TRUE(broadcast->localInputHolds());
}

// Trust is asked on every grant. Each answer is recorded as permission_answered, with granted 0
// for the refused grant and 1 for the accepted one.
TEST(Control, TrustIsAskedOnEveryGrantAndRecorded)
{
    Rig r;
    std::vector<QVariantMap> answers;
    Broadcast::Dependencies deps;
    deps.send = [](const QByteArray&, const QList<PeerId>&, net::SendMode, net::SendHold) {};
    deps.makeCapture = [] { return std::make_shared<qm::test::FakeBroadcastCapture>(); };
    deps.recordUsage = [&](const QString& name, const QVariantMap& params) {
        if (name == "permission_answered")
            answers.push_back(params);
    };
    deps.input = r.control;
    deps.clock = &r.clock;
    deps.diagnostics = &r.diagnostics;
    auto broadcast = Broadcast::create(std::move(deps));
    r.trusted = false;
    EXPECT_FALSE(broadcast->setControl(ann, true));
    r.trusted = true;
    EXPECT_TRUE(broadcast->setControl(ann, true));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].value("granted").toInt(), 0);
    EXPECT_EQ(answers[1].value("granted").toInt(), 1);
    EXPECT_EQ(answers[1].value("permission").toString(), "accessibility");
}

TEST(Control, AGrantIsRefusedAsUntrustedWhenThePresentersMouseCannotBeWatched)
{
    // Two ways the presenter's mouse cannot be watched: the watch factory returns null, or no
    // input is given and the coordinator falls back to its default input.
    struct Case {
        const char* what;
        bool seamGiven;   // else the coordinator's default input
        bool watchFails;
    };
    const Case cases[] = {
        {"the watch does not start", true, true},
        {"the default input", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.watchFails = c.watchFails;
        std::vector<QVariantMap> answers;
        QStringList sent;
        Broadcast::Dependencies deps;
        deps.send = [&](const QByteArray& blob, const QList<PeerId>&, net::SendMode, net::SendHold) { sent << blob.toHex(); };
        deps.makeCapture = [] { return std::make_shared<qm::test::FakeBroadcastCapture>(); };
        deps.recordUsage = [&](const QString& name, const QVariantMap& params) {
            if (name == "permission_answered")
                answers.push_back(params);
        };
        if (c.seamGiven)
            deps.input = r.control;
        deps.clock = &r.clock;
        deps.diagnostics = &r.diagnostics;
        auto broadcast = Broadcast::create(std::move(deps));
        // A pending request, so the test can check that a refused grant keeps it.
        broadcast->addControlRequest(ann);

        // The refusal changes nothing: no controller, the request stays, one answer of 0 is
        // recorded, nothing is sent and no watch is started.
        EXPECT_FALSE(broadcast->setControl(ann, true));
        EXPECT_TRUE(broadcast->controlled().isEmpty());
        EXPECT_TRUE(broadcast->router().controlling().isEmpty());
        EXPECT_EQ(broadcast->controlRequests(), QList<PeerId>{ann}) << "the request stays";
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].value("granted").toInt(), 0);
        EXPECT_TRUE(sent.isEmpty());
        EXPECT_EQ(r.watches, 0);
    }
}

}  // namespace
