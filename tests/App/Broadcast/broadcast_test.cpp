// The host coordinator: its operation chain, reconciliation, display loss, stop, control state,
// slots and the activity feed. Captures are fakes; time is a manual clock.

#include "App/Broadcast/Broadcast.h"
#include "App/Packet/Packet.h"
#include "fixtures/FakeBroadcastCapture.h"
#include "fixtures/LogLines.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <mutex>

using namespace qm;
using qm::test::FakeBroadcastCapture;

namespace {

// One recorded send call; the hold argument is not kept.
struct Sent {
    QByteArray blob;
    QList<PeerId> to;
    net::SendMode mode;
};

// Runs twenty passes of queued Qt work so that posted operation links can advance. A test that
// expects more progress spins again.
void spin()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// Every test display is 1920×1080 at the origin, so a capture's maxWidth comes out as 1920.
CaptureDisplay display(std::uint32_t id) { return CaptureDisplay{id, QRect(0, 0, 1920, 1080)}; }

// A machine where input may be posted and the presenter's mouse is watched; it posts nothing.
class TrustedInput final : public HostInputSeam {
public:
    bool trusted() override { return true; }
    // Accepts the watch request but drops the callback, so this machine never reports local input.
    bool startWatching(std::function<void()>) override { return true; }
};

class Harness {
public:
    // Wires every Broadcast dependency to a recording member. manualCaptures is passed to each
    // fake; with it, a start or stop completes only when the test calls finishStart or finishStop.
    explicit Harness(bool manualCaptures = false) : manual_(manualCaptures)
    {
        Broadcast::Dependencies deps;
        // Sends are stored under lock, and sentTo and the identify test read sent under the same
        // lock.
        deps.send = [this](const QByteArray& blob, const QList<PeerId>& to, net::SendMode mode, net::SendHold) {
            std::lock_guard guard(lock);
            sent.push_back({blob, to, mode});
        };
        // A pending failNextStart is consumed by the one capture made next, so the capture after
        // it starts normally.
        deps.makeCapture = [this]() -> std::shared_ptr<BroadcastCapture> {
            auto capture = std::make_shared<FakeBroadcastCapture>(manual_);
            if (failNextStart) {
                capture->failWith = Error{"capture", 1, *failNextStart};
                failNextStart.reset();
            }
            captures.push_back(capture);
            return capture;
        };
        // Display loss looks the displays up here: the test fills listed, or sets listFails to
        // make the query fail.
        deps.listDisplays = [this]() -> Result<std::vector<CaptureDisplay>> {
            if (listFails)
                return Error{"capture", 2, "no content"};
            return listed;
        };
        deps.forgetSlot = [this](std::uint8_t slot) { forgotten.push_back(slot); };
        deps.clearMarks = [this] { marksCleared++; };
        deps.flushUpload = [this] { flushed++; };
        deps.recordUsage = [this](const QString& name, const QVariantMap& params) { usage.push_back({name, params}); };
        deps.input = std::make_shared<TrustedInput>();
        deps.clock = &clock;
        deps.diagnostics = &diagnostics;
        broadcast = Broadcast::create(std::move(deps));
    }

    // Searches newest first, so a display whose capture was replaced yields its latest fake. On a
    // miss it records a failure and falls back to the first capture, which assumes at least one
    // exists.
    FakeBroadcastCapture& captureOf(std::uint32_t id)
    {
        for (auto it = captures.rbegin(); it != captures.rend(); ++it)
            if ((*it)->display == id)
                return **it;
        ADD_FAILURE() << "no capture for display " << id;
        return *captures.front();
    }
    int keyframesOn(std::uint32_t id) { return captureOf(id).keyframes.load(); }
    QStringList logLines() { return test::logLines(diagnostics); }
    std::vector<Sent> sentTo(const PeerId& peer)
    {
        std::lock_guard guard(lock);
        std::vector<Sent> result;
        for (const Sent& s : sent)
            if (s.to.contains(peer))
                result.push_back(s);
        return result;
    }

    ManualClock clock;
    // Log collection is on so that logLines can read what Broadcast wrote.
    Diagnostics diagnostics{Collect{.log = true}, clock};
    std::mutex lock;
    std::vector<Sent> sent;
    std::vector<std::shared_ptr<FakeBroadcastCapture>> captures;
    std::vector<CaptureDisplay> listed;
    bool listFails = false;
    std::optional<QString> failNextStart;
    std::vector<std::uint8_t> forgotten;
    int marksCleared = 0;
    int flushed = 0;
    std::vector<std::pair<QString, QVariantMap>> usage;
    std::shared_ptr<Broadcast> broadcast;

private:
    bool manual_;
};

const PeerId ann = PeerId::make("Ann");
const PeerId bob = PeerId::make("Bob");
const PeerId cy = PeerId::make("Cy");

}  // namespace

// With manual captures, the sync starts display 1's capture and waits on it, and the queued assign
// cannot begin yet.
TEST(Broadcast, ChainRunsOneLinkAtATimeWhileMessagesStillRun)
{
    Harness h(/*manualCaptures=*/true);
    auto first = h.broadcast->sync({ann}, 1, {display(1), display(2)});
    auto second = h.broadcast->assign(bob, 2, {display(1), display(2)});
    spin();
    ASSERT_EQ(h.captures.size(), 1u);  // the second link waits for the first
    EXPECT_TRUE(h.captureOf(1).startCalled);
    EXPECT_EQ(h.captureOf(1).maxWidth, 1920);
    // The first capture is configured from the display width, with a 5 Mbit/s bitrate.
    EXPECT_EQ(h.captureOf(1).bitrate, 5'000'000);

    // A grant runs between the awaits of the first link.
    EXPECT_TRUE(h.broadcast->setControl(ann, true));
    // The grant takes effect immediately even though the sync link is still awaiting its capture.
    EXPECT_TRUE(h.broadcast->controlled().contains(ann));

    // Completing the first start ends that link, which lets the assign link create display 2's
    // capture.
    h.captureOf(1).finishStart();
    spin();
    ASSERT_EQ(h.captures.size(), 2u);
    EXPECT_EQ(h.captureOf(1).keyframes, 1);  // Ann was moved to the fallback
    EXPECT_TRUE(h.captureOf(2).startCalled);
    EXPECT_EQ(h.broadcast->assignments().value(bob, 0), 2u);
    h.captureOf(2).finishStart();
    spin();
    EXPECT_EQ(h.broadcast->captures().size(), 2u);
    EXPECT_EQ(h.keyframesOn(2), 1);
    // Once both captures run and viewers are assigned, the cursor pump is on.
    EXPECT_TRUE(h.broadcast->cursorPumpRunning());
}

// The first sync's capture fails to start; the second sync, with no failure pending, starts one.
TEST(Broadcast, FailedStartSetsProblemAndTheNextSyncRetries)
{
    Harness h;
    QSignalSpy problems(h.broadcast.get(), &Broadcast::problemChanged);
    h.failNextStart = QString("The display is busy.");
    auto first = h.broadcast->sync({ann}, 1, {display(1)});
    spin();
    // The error text becomes the problem, yet Ann keeps her assignment to display 1 even though no
    // capture runs.
    EXPECT_EQ(h.broadcast->problem(), QString("The display is busy."));
    EXPECT_EQ(h.broadcast->assignments().value(ann), 1u);
    EXPECT_TRUE(h.broadcast->captures().empty());

    auto second = h.broadcast->sync({ann}, 1, {display(1)});
    spin();
    EXPECT_EQ(h.broadcast->captures().size(), 1u);
    EXPECT_EQ(h.broadcast->problem(), QString("The display is busy."));  // a success does not clear it
    // problemChanged fired once: the failure set it, and the later success left it alone.
    EXPECT_EQ(problems.count(), 1);
}

TEST(Broadcast, SyncWithAndWithoutFallback)
{
    Harness h;
    // No fallback and no prior assignment: Ann stays unassigned and no capture is created.
    auto a = h.broadcast->sync({ann}, std::nullopt, {display(1)});
    spin();
    EXPECT_TRUE(h.broadcast->assignments().isEmpty());
    EXPECT_TRUE(h.captures.empty());

    auto b = h.broadcast->sync({ann, bob}, 1, {display(1), display(2)});
    spin();
    auto c = h.broadcast->assign(bob, 2, {display(1), display(2)});
    spin();
    // Bob now views display 2 and holds control there.
    ASSERT_TRUE(h.broadcast->setControl(bob, true));

    // Display 2 vanishes: without a fallback Bob keeps it and no capture restarts.
    auto d = h.broadcast->sync({ann, bob}, std::nullopt, {display(1)});
    spin();
    EXPECT_EQ(h.broadcast->assignments().value(bob), 2u);

    // With a fallback he moves to it, keeps control, and gets a keyframe after reconciling.
    const int before = h.keyframesOn(1);
    auto e = h.broadcast->sync({ann, bob}, 1, {display(1)});
    spin();
    EXPECT_EQ(h.broadcast->assignments().value(bob), 1u);
    EXPECT_TRUE(h.broadcast->controlled().contains(bob));
    // Moving Bob onto display 1 asks that capture for exactly one more keyframe.
    EXPECT_EQ(h.keyframesOn(1), before + 1);
    // Display 2's capture stops once nobody is assigned to it.
    EXPECT_TRUE(h.captureOf(2).stopped);
}

TEST(Broadcast, ADepartedViewerLosesSlotActivityControlAndRequest)
{
    Harness h;
    auto a = h.broadcast->sync({ann, bob}, 1, {display(1)});
    spin();
    // Asking for a slot gives Bob one; his departure must later release exactly that slot.
    const auto slot = h.broadcast->slot(bob);
    h.broadcast->setActivity(bob, {BroadcastActivity::Kind::pointing, {}, 1, slot, h.clock.uptime()});
    h.broadcast->addControlRequest(ann);
    h.broadcast->addControlRequest(bob);
    ASSERT_TRUE(h.broadcast->setControl(bob, true));

    auto b = h.broadcast->sync({ann}, 1, {display(1)});
    spin();
    EXPECT_FALSE(h.broadcast->assignments().contains(bob));
    // forgetSlot is called exactly once, with Bob's slot.
    EXPECT_EQ(h.forgotten, std::vector<std::uint8_t>{slot});
    EXPECT_FALSE(h.broadcast->activity().contains(bob));
    EXPECT_FALSE(h.broadcast->controlled().contains(bob));
    // Only Bob's control request is dropped; Ann's stays pending.
    EXPECT_EQ(h.broadcast->controlRequests(), QList<PeerId>{ann});
    EXPECT_TRUE(h.logLines().contains("Bob: no longer has control"));
}

TEST(Broadcast, AssignToTheSameOrAnotherDisplay)
{
    Harness h;
    auto a = h.broadcast->sync({ann}, 1, {display(1), display(2)});
    spin();
    ASSERT_TRUE(h.broadcast->setControl(ann, true));
    const int before = h.keyframesOn(1);
    // Assigning Ann to the display she already views changes nothing: no keyframe, and she keeps
    // control.
    auto same = h.broadcast->assign(ann, 1, {display(1), display(2)});
    spin();
    EXPECT_EQ(h.keyframesOn(1), before);
    EXPECT_TRUE(h.broadcast->controlled().contains(ann));

    h.broadcast->addControlRequest(ann);
    const std::size_t sentBefore = h.sentTo(ann).size();
    // Moving to another display revokes Ann's control, clears her request, and stops display 1's
    // capture once it has no viewers.
    auto other = h.broadcast->assign(ann, 2, {display(1), display(2)});
    spin();
    EXPECT_FALSE(h.broadcast->controlled().contains(ann));
    EXPECT_TRUE(h.broadcast->controlRequests().isEmpty());
    EXPECT_EQ(h.keyframesOn(2), 1);
    EXPECT_TRUE(h.captureOf(1).stopped);
    ASSERT_EQ(h.broadcast->captures().size(), 1u);
    // captures() is keyed by display id, so the only entry's key is 2.
    EXPECT_EQ(h.broadcast->captures().begin()->first, 2u);
    // The revocation went out before anything else to Ann, once.
    const auto toAnn = h.sentTo(ann);
    ASSERT_GT(toAnn.size(), sentBefore);
    EXPECT_EQ(toAnn[sentBefore].blob, Packet::encodeControlGranted(false));
    EXPECT_EQ(toAnn[sentBefore].mode, net::SendMode::reliable);
    // No later message to Ann repeats the revocation.
    for (std::size_t i = sentBefore + 1; i < toAnn.size(); ++i)
        EXPECT_NE(toAnn[i].blob, Packet::encodeControlGranted(false)) << "message " << i;
}

TEST(Broadcast, DisplayLossMovesViewers)
{
    // listedAfter is what the display query returns after the loss. target is where Ann ends up.
    // newCapture says whether a capture must be started for her.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> listedAfter;
        bool listFails;
        std::optional<std::uint32_t> target;  // where Ann goes; none: unassigned
        bool newCapture;
    };
    const Case cases[] = {
        {"another captured display remains", {2}, false, 2u, false},
        {"only other listed display", {3}, false, 3u, true},
        {"nothing left", {}, false, std::nullopt, false},
        {"the query fails", {2}, true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Only the first case puts Bob on display 2, so two captures run. The others resync with
        // Ann alone, which removes Bob and leaves one capture.
        const bool twoCaptured = c.name == std::string("another captured display remains");
        auto a = h.broadcast->sync({ann, bob}, 1, {display(1), display(2), display(3)});
        spin();
        if (twoCaptured) {
            auto b = h.broadcast->assign(bob, 2, {display(1), display(2), display(3)});
            spin();
        } else {
            auto b = h.broadcast->sync({ann}, 1, {display(1), display(2), display(3)});
            spin();
        }
        ASSERT_TRUE(h.broadcast->setControl(ann, true));
        const std::size_t capturesBefore = h.captures.size();
        for (auto id : c.listedAfter)
            h.listed.push_back(display(id));
        h.listFails = c.listFails;
        // Feeds one frame for display 1 so the rate monitor holds an entry that the loss has to
        // remove.
        h.diagnostics.frame(1, false, 100, false, 0, {"Ann"});  // the monitor knows its backlog

        // The fake raises the capture's display-gone callback, as a real lost display would.
        h.captureOf(1).onDisplayGone();
        spin();
        // Two ticks give the monitor the chance to drop display 1 from its rates.
        h.diagnostics.tick();
        h.diagnostics.tick();
        EXPECT_FALSE(h.diagnostics.rates().contains(1)) << "a gone display leaves the monitor";
        EXPECT_FALSE(h.broadcast->controlled().contains(ann));
        if (c.target) {
            EXPECT_EQ(h.broadcast->assignments().value(ann), *c.target);
            // Display 2's existing capture got one keyframe for Bob's assign and one for Ann's
            // move. A capture newly started for display 3 has only Ann's.
            EXPECT_EQ(h.keyframesOn(*c.target), c.newCapture ? 1 : 2) << "Bob's assign and Ann's move";
        } else {
            EXPECT_FALSE(h.broadcast->assignments().contains(ann));
        }
        EXPECT_EQ(h.captures.size(), capturesBefore + (c.newCapture ? 1 : 0));
        // captures.front() is display 1's capture, the first one ever made, and it must have been
        // stopped.
        EXPECT_TRUE(h.captures.front()->stopped);
        // The pump runs exactly when someone is still assigned, so it is off when Ann ends up
        // unassigned.
        EXPECT_EQ(h.broadcast->cursorPumpRunning(), !h.broadcast->assignments().isEmpty());
        EXPECT_TRUE(h.logLines().contains("screen 1: gone; moving its viewers to another screen"));
    }
}

TEST(Broadcast, ALateDisplayLossOnlyLogs)
{
    Harness h;
    auto a = h.broadcast->sync({ann}, 1, {display(1), display(2)});
    spin();
    // Keeps a copy of display 1's loss callback so it can be fired after that capture is no longer
    // in use.
    auto gone = h.captureOf(1).onDisplayGone;
    auto b = h.broadcast->assign(ann, 2, {display(1), display(2)});
    spin();
    const auto assignments = h.broadcast->assignments();
    // Firing the stale callback after Ann moved to display 2 writes the log line but leaves
    // assignments untouched.
    gone();
    spin();
    EXPECT_EQ(h.broadcast->assignments(), assignments);
    EXPECT_TRUE(h.logLines().contains("screen 1: gone; moving its viewers to another screen"));
}

TEST(Broadcast, StopEmptiesEverythingAndCanRunTwice)
{
    Harness h(/*manualCaptures=*/true);
    auto a = h.broadcast->sync({ann, bob}, 1, {display(1)});
    // Completes the start before the first spin, so the sync finishes with display 1 running.
    h.captureOf(1).finishStart();
    spin();
    (void)h.broadcast->slot(ann);
    ASSERT_TRUE(h.broadcast->setControl(ann, true));

    // Stop asks the capture to stop, and with manual captures it waits in that state.
    auto first = h.broadcast->stop();
    spin();
    EXPECT_TRUE(h.captureOf(1).stopCalled);
    // While the capture stops, a grant and a request arrive; they must not outlive the stop.
    h.broadcast->setControl(bob, true);
    h.broadcast->addControlRequest(ann);
    h.captureOf(1).finishStop();
    spin();
    EXPECT_TRUE(h.broadcast->controlled().isEmpty());
    EXPECT_TRUE(h.broadcast->controlRequests().isEmpty());
    EXPECT_TRUE(h.broadcast->assignments().isEmpty());
    EXPECT_TRUE(h.broadcast->captures().empty());
    EXPECT_TRUE(h.broadcast->router().routing().empty());
    EXPECT_FALSE(h.broadcast->cursorPumpRunning());
    // A completed stop clears the marks and flushes the upload once each.
    EXPECT_EQ(h.marksCleared, 1);
    EXPECT_EQ(h.flushed, 1);

    auto second = h.broadcast->stop();
    spin();
    // A stop with nothing running still flushes, and makes no capture.
    EXPECT_EQ(h.flushed, 2);
    EXPECT_EQ(h.captures.size(), 1u);
    // It stays usable.
    auto again = h.broadcast->sync({ann}, 1, {display(1)});
    // The new sync created a fresh fake, captures.back(), which must be finished by hand.
    h.captures.back()->finishStart();
    spin();
    EXPECT_EQ(h.broadcast->captures().size(), 1u);
}

TEST(Broadcast, ControlGrantRevokeAndDeny)
{
    Harness h;
    auto a = h.broadcast->sync({ann, bob}, 1, {display(1)});
    spin();
    h.broadcast->addControlRequest(ann);
    ASSERT_TRUE(h.broadcast->setControl(ann, true));
    EXPECT_TRUE(h.broadcast->controlRequests().isEmpty());
    EXPECT_EQ(h.broadcast->router().controlling(), QSet<PeerId>{ann});
    // Answering a request records one permission_answered usage event with granted set to 1.
    ASSERT_EQ(h.usage.size(), 1u);
    EXPECT_EQ(h.usage[0].first, "permission_answered");
    EXPECT_EQ(h.usage[0].second.value("granted").toInt(), 1);

    // A second grant clears requests but sends and logs nothing.
    const std::size_t sentBefore = h.sentTo(ann).size();
    h.broadcast->addControlRequest(ann);
    EXPECT_TRUE(h.broadcast->setControl(ann, true));
    EXPECT_TRUE(h.broadcast->controlRequests().isEmpty());
    // Nothing new went to Ann for the repeated grant.
    EXPECT_EQ(h.sentTo(ann).size(), sentBefore);

    // Denying a controller revokes first, then refuses.
    h.broadcast->denyControl(ann);
    EXPECT_TRUE(h.broadcast->controlled().isEmpty());
    EXPECT_TRUE(h.broadcast->router().controlling().isEmpty());
    const auto toAnn = h.sentTo(ann);
    // The last two messages to Ann are both the false grant: the revocation, then the refusal.
    ASSERT_GE(toAnn.size(), 3u);
    EXPECT_EQ(toAnn[toAnn.size() - 2].blob, Packet::encodeControlGranted(false));
    EXPECT_EQ(toAnn.back().blob, Packet::encodeControlGranted(false));
    EXPECT_EQ(toAnn.back().mode, net::SendMode::reliable);
    const QStringList lines = h.logLines();
    EXPECT_TRUE(lines.contains("Ann: was given control"));
    EXPECT_TRUE(lines.contains("Ann: no longer has control"));
    EXPECT_TRUE(lines.contains("Ann: was refused control"));

    // Denying without a pending request still sends the refusal.
    h.broadcast->denyControl(bob);
    // Bob neither held control nor asked, yet he gets the false grant all the same.
    EXPECT_EQ(h.sentTo(bob).back().blob, Packet::encodeControlGranted(false));
}

TEST(Broadcast, SlotsAreTheLowestFreeNumber)
{
    Harness h;
    QList<PeerId> peers;
    // 259 peers are three more than the 256 slots that can be handed out.
    for (int i = 0; i < 259; ++i)
        peers << PeerId::make(QString("viewer %1").arg(i));
    EXPECT_EQ(h.broadcast->slot(peers[0]), 0);
    EXPECT_EQ(h.broadcast->slot(peers[1]), 1);
    EXPECT_EQ(h.broadcast->slot(peers[2]), 2);
    EXPECT_EQ(h.broadcast->slot(peers[3]), 3);
    auto gone = h.broadcast->sync({peers[0], peers[1], peers[3]}, std::nullopt, {});
    spin();
    // Peer 2 left, so its slot 2 is the lowest free one. Asking twice returns the same slot.
    EXPECT_EQ(h.broadcast->slot(peers[4]), 2);
    EXPECT_EQ(h.broadcast->slot(peers[4]), 2);
    auto gone2 = h.broadcast->sync({peers[1], peers[4]}, std::nullopt, {});
    spin();
    // After this sync only peers 1 and 4 remain, on slots 1 and 2, so peer 5 takes the freed slot
    // 0.
    EXPECT_EQ(h.broadcast->slot(peers[5]), 0);
    // Slots 0, 1 and 2 are taken; 253 more fill 3..255.
    for (int i = 6; i < 259; ++i)
        EXPECT_EQ(h.broadcast->slot(peers[i]), i - 3);
    // All 256 are taken: the next newcomer shares 0.
    EXPECT_EQ(h.broadcast->slot(PeerId::make("one too many")), 0);
}

TEST(Broadcast, ActivityPruneBoundariesAndMarking)
{
    Harness h;
    QSignalSpy changes(h.broadcast.get(), &Broadcast::activityChanged);
    const double t = h.clock.uptime();
    // In these activities the third field is the display and the fourth the slot: Ann is at 1/5,
    // Bob's hand at 1/2, Cy at 2/1.
    h.broadcast->setActivity(ann, {BroadcastActivity::Kind::pointing, {}, 1, 5, t});
    h.broadcast->setActivity(bob, BroadcastActivity::reacted(Packet::Reaction::hand, 1, 2, t));
    h.broadcast->setActivity(cy, {BroadcastActivity::Kind::drawing, {}, 2, 1, t});
    h.broadcast->setActivity(cy, {BroadcastActivity::Kind::drawing, {}, 2, 1, t});  // identical: no signal
    EXPECT_EQ(changes.count(), 3);
    // Display 1's two activities mark slots 2 and 5. A display with no activity has neither marks
    // nor viewers.
    EXPECT_EQ(h.broadcast->marking(1), (QList<std::uint8_t>{2, 5}));
    EXPECT_TRUE(h.broadcast->marking(7).isEmpty());
    EXPECT_TRUE(h.broadcast->viewers(7).isEmpty());

    // At 2.9 s nothing has expired and pruning emits nothing. At 3.0 s two entries go with one
    // signal, leaving one.
    h.clock.advance(2.9);
    h.broadcast->pruneActivity();
    EXPECT_EQ(changes.count(), 3);  // nothing removed, nothing written
    h.clock.advance(0.1);
    h.broadcast->pruneActivity();
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(h.broadcast->activity().size(), 1);
    // The remaining entry lasts until 30 s: still there at 29.9 s, gone at 30.0 s.
    h.clock.advance(26.9);
    h.broadcast->pruneActivity();
    EXPECT_EQ(h.broadcast->activity().size(), 1);
    h.clock.advance(0.1);
    h.broadcast->pruneActivity();
    EXPECT_TRUE(h.broadcast->activity().isEmpty());
}

TEST(Broadcast, ActivityVerbs)
{
    EXPECT_EQ(BroadcastActivity{BroadcastActivity::Kind::pointing}.verb(), "is pointing at");
    EXPECT_EQ(BroadcastActivity{BroadcastActivity::Kind::drawing}.verb(), "is drawing on");
    EXPECT_EQ(BroadcastActivity::reacted(Packet::Reaction::tooSmall, 0, 0, 0).verb(),
              QString::fromUtf8("\U0001F50D Too small to read \u2014"));
    EXPECT_EQ(BroadcastActivity::reacted(Packet::Reaction::hand, 0, 0, 0).verb(), QString::fromUtf8("\u270B Hand up \u2014"));
}

TEST(Broadcast, EqualWritesNotifyNobody)
{
    Harness h;
    QSignalSpy assignments(h.broadcast.get(), &Broadcast::assignmentsChanged);
    QSignalSpy controlled(h.broadcast.get(), &Broadcast::controlledChanged);
    QSignalSpy requests(h.broadcast.get(), &Broadcast::controlRequestsChanged);
    auto a = h.broadcast->sync({ann}, 1, {display(1)});
    spin();
    // The first sync assigns Ann and signals once; the identical second sync emits no further
    // signal.
    EXPECT_EQ(assignments.count(), 1);
    auto b = h.broadcast->sync({ann}, 1, {display(1)});
    spin();
    EXPECT_EQ(assignments.count(), 1);
    h.broadcast->setControl(ann, false);  // not controlling: nothing changes
    EXPECT_EQ(controlled.count(), 0);
    EXPECT_EQ(requests.count(), 0);
}

TEST(Broadcast, IdentifyReachesExactlyTheDisplaysViewers)
{
    Harness h;
    const std::vector<CaptureDisplay> displays{display(1), display(2), display(3)};
    auto a = h.broadcast->sync({ann, bob, cy}, 1, displays);
    spin();
    auto b = h.broadcast->assign(cy, 2, displays);
    spin();
    struct Case {
        std::uint32_t display;
        QSet<PeerId> reached;  // none: nothing is sent
    };
    // Display 1 reaches Ann and Bob, display 2 reaches Cy after his move, and display 3 has no
    // viewers.
    const Case cases[] = {{1, {ann, bob}}, {2, {cy}}, {3, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        {
            std::lock_guard guard(h.lock);
            h.sent.clear();
        }
        h.broadcast->identify(c.display);
        std::lock_guard guard(h.lock);
        if (c.reached.isEmpty()) {
            EXPECT_TRUE(h.sent.empty());
            continue;
        }
        ASSERT_EQ(h.sent.size(), 1u);
        EXPECT_EQ(h.sent[0].blob, Packet::identifyMessage());
        // Comparing as sets and also comparing sizes catches a recipient listed twice.
        EXPECT_EQ(QSet<PeerId>(h.sent[0].to.cbegin(), h.sent[0].to.cend()), c.reached);
        EXPECT_EQ(h.sent[0].to.size(), c.reached.size());
        EXPECT_EQ(h.sent[0].mode, net::SendMode::reliable);
    }
}

TEST(Broadcast, SignalsWhenACaptureComesUpOrStops)
{
    Harness h(/*manualCaptures=*/true);
    QSignalSpy changed(h.broadcast.get(), &Broadcast::capturesChanged);
    const std::vector<CaptureDisplay> displays{display(1), display(2)};

    // Not while the capture is still starting: only once it runs.
    auto a = h.broadcast->sync({ann}, 1, displays);
    spin();
    // The capture exists but has not finished starting, so capturing() is false and nothing has
    // been signalled.
    EXPECT_FALSE(h.broadcast->capturing());
    EXPECT_EQ(changed.count(), 0);
    h.captureOf(1).finishStart();
    spin();
    EXPECT_TRUE(h.broadcast->capturing());
    EXPECT_EQ(changed.count(), 1);

    // A second display comes up; a sync that changes nothing says nothing.
    auto b = h.broadcast->assign(bob, 2, displays);
    spin();
    h.captureOf(2).finishStart();
    spin();
    EXPECT_EQ(changed.count(), 2);
    auto c = h.broadcast->sync({ann, bob}, 1, displays);
    spin();
    EXPECT_EQ(changed.count(), 2);

    // A lost display's capture goes (its viewer moves to the other one).
    h.listed = {display(2)};
    h.captureOf(1).onDisplayGone();
    spin();
    h.captureOf(1).finishStop();
    spin();
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(h.broadcast->capturing());

    // A failed start leaves the status as it was.
    h.failNextStart = QStringLiteral("refused");
    // Cy's assign to display 1 starts a capture that is set to fail, so finishing it leaves the
    // count unchanged.
    auto d = h.broadcast->assign(cy, 1, {display(1), display(2)});
    spin();
    h.captureOf(1).finishStart();
    spin();
    EXPECT_EQ(changed.count(), 3);

    // Stopping the last running capture turns capturing() off and emits the fourth signal.
    auto stopping = h.broadcast->stop();
    spin();
    h.captureOf(2).finishStop();
    spin();
    EXPECT_FALSE(h.broadcast->capturing());
    EXPECT_EQ(changed.count(), 4);
}
