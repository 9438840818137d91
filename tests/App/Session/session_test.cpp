// The peer session between sessions in one process, over 127.0.0.1 and the in-process
// discovery: admission with and without the host's answer, trust, invites, watching, delivery.

#include "App/Session/Session.h"
#include "App/Trust.h"
#include "Platform/Async/MainThread.h"
#include "Platform/Net/LocalDiscovery.h"
#include "Platform/Net/PeerTransport.h"
#include "fixtures/GatedKeyStore.h"
#include "support/TestEnvironment.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <optional>
#include <mutex>
#include <thread>

using namespace qm;

namespace {

// Runs the Qt event loop through QTest::qWaitFor until `done` returns true or `ms` of real time
// pass, and returns whether `done` came true. Only real time counts here; the manual clock does
// not move on its own.
bool waitFor(const std::function<bool()>& done, int ms = 15000) { return QTest::qWaitFor(done, ms); }

// Each call makes a new identity, so a test that needs several distinct devices calls this once
// per device. The create result is unwrapped with value().
std::shared_ptr<const net::DeviceIdentity> makeIdentity()
{
    return std::make_shared<const net::DeviceIdentity>(net::DeviceIdentity::create().value());
}

// Turns logging on for the fixture's Diagnostics, so that `logged` has session events to search.
Collect logging()
{
    Collect collect;
    collect.log = true;
    return collect;
}

// Blobs a session's packet callback received, on the network thread.
struct Inbox {
    std::mutex lock;  // guards `blobs`
    std::vector<std::pair<PeerId, QByteArray>> blobs;

    // The handler captures `this`, so the Inbox must outlive every session it is installed on or
    // be replaced there first. It takes the lock because it runs on the network thread while the
    // test thread reads.
    Session::PacketHandler handler()
    {
        return [this](const PeerId& peer, const QByteArray& blob) {
            std::lock_guard g(lock);
            blobs.emplace_back(peer, blob);
        };
    }
    size_t size()
    {
        std::lock_guard g(lock);
        return blobs.size();
    }
    // Returns a copy made under the lock, so the test indexes a snapshot that later appends leave
    // unchanged.
    std::vector<std::pair<PeerId, QByteArray>> all()
    {
        std::lock_guard g(lock);
        return blobs;
    }
};

// Every session a test makes shares one manual clock, one diagnostics log and one in-process
// discovery. hostKey and viewerKey stay fixed for the whole test, so a viewer made again with the
// default key is the same device in the host's trust, under whatever name it now has.
class SessionTest : public ::testing::Test {
protected:
    ManualClock clock;
    Diagnostics diagnostics{logging(), clock};
    std::shared_ptr<net::LocalDiscovery> discovery = net::LocalDiscovery::make();
    std::shared_ptr<const net::DeviceIdentity> hostKey = makeIdentity();
    std::shared_ptr<const net::DeviceIdentity> viewerKey = makeIdentity();

    // Each test starts from cleared settings, because the tests compare Trust::approved() against
    // exact contents, including empty.
    void SetUp() override { test::clearSettings(); }

    // Builds a session that listens on loopback only and shares the fixture's discovery, clock and
    // diagnostics. A test can pass a very large inviteTimeoutSeconds to make a viewer that never
    // gives up on a request by itself.
    std::unique_ptr<Session> make(const QString& name, std::shared_ptr<const net::DeviceIdentity> identity,
                                  double inviteTimeoutSeconds = net::NetLimits{}.inviteTimeoutSeconds)
    {
        Session::Setup setup;
        setup.discovery = discovery;
        setup.identity = std::move(identity);
        setup.diagnostics = &diagnostics;
        setup.clock = &clock;
        setup.listenAddress = QHostAddress(QHostAddress::LocalHost);
        // Heartbeats need not cross, nor what waits be taken, between the manual clock's steps here.
        setup.limits.silenceSeconds = 1e6;
        setup.limits.stallSeconds = 1e6;
        setup.limits.inviteTimeoutSeconds = inviteTimeoutSeconds;
        return std::make_unique<Session>(std::move(setup), name);
    }
    std::unique_ptr<Session> host(const QString& name = "Host")
    {
        auto session = make(name, hostKey);
        session->startHosting();
        return session;
    }
    // An empty `key` falls back to viewerKey; passing makeIdentity() gives a different device.
    std::unique_ptr<Session> viewer(const QString& name = "Viewer", std::shared_ptr<const net::DeviceIdentity> key = {})
    {
        auto session = make(name, key ? key : viewerKey);
        session->startBrowsing();
        return session;
    }
    // Browses until `host` is listed, then asks to join.
    static void join(Session& viewer, const Session& host)
    {
        // ASSERT_TRUE in a void helper returns only from the helper. If this wait fails, the join
        // is skipped and the calling test goes on, failing at its own later waits.
        ASSERT_TRUE(waitFor([&] { return viewer.hosts().contains(host.me()); }));
        viewer.join(host.me());
    }
    // Joins, lets the host allow the one request, and waits until both sides have the link.
    static void admit(Session& viewer, Session& host)
    {
        join(viewer, host);
        // Waits for exactly one invite. If a second request were pending, the size would be 2 and
        // this wait would time out.
        ASSERT_TRUE(waitFor([&] { return host.invites().size() == 1; }));
        host.invites()[0].respond(true);
        ASSERT_TRUE(waitFor([&] { return viewer.watching() == host.me() && host.connected().contains(viewer.me()); }));
    }
    // Ticks the diagnostics first, then looks for a session event whose subject and detail both
    // match exactly. Partial text never matches. All sessions share one log, so the subject is how
    // one side's line is told from the other's.
    bool logged(const QString& subject, const QString& detail)
    {
        diagnostics.tick();
        for (const auto& event : diagnostics.events()) {
            if (event.category == Diagnostics::Category::session && event.subject == subject && event.detail == detail)
                return true;
        }
        return false;
    }
    // Moves the clock on in one-second steps, giving the network threads time between steps,
    // until `done` (at most `seconds` steps).
    bool advanceUntil(int seconds, const std::function<bool()>& done)
    {
        // For example, advanceUntil(60, done) moves the manual clock at most 60 seconds, with 50
        // ms of real waiting after each step. It then gives `done` a last 2000 ms of real time
        // without moving the clock.
        for (int s = 0; s < seconds && !done(); ++s) {
            clock.advance(1.0);
            QTest::qWait(50);
        }
        return waitFor(done, 2000);
    }
};

TEST_F(SessionTest, AllowedViewerIsTrustedAndComesBackWithANewSessionWithoutAnInvite)
{
    auto h = host();
    auto v = viewer();
    join(*v, *h);
    ASSERT_TRUE(waitFor([&] { return h->invites().size() == 1; }));
    // The invite carries the viewer's PeerId, and with it the display name the viewer's session
    // was made with.
    EXPECT_EQ(h->invites()[0].peer, v->me());
    EXPECT_EQ(h->invites()[0].peer.displayName(), "Viewer");
    h->invites()[0].respond(true);
    // Checked right after respond(true), with no wait, so answering must remove the invite at
    // once.
    EXPECT_TRUE(h->invites().isEmpty());
    ASSERT_TRUE(waitFor([&] { return v->watching() == h->me() && h->connected().contains(v->me()); }));
    EXPECT_EQ(v->connected(), QList<PeerId>{h->me()});
    EXPECT_TRUE(logged("Viewer", "allowed by the host"));
    EXPECT_TRUE(logged("Viewer", "connected"));
    // Trust keeps the viewer's key token, mapped to the name it had when allowed.
    EXPECT_EQ(Trust::approved(), (QMap<QString, QString>{{viewerKey->token(), "Viewer"}}));

    // Blobs both ways.
    Inbox hostInbox, viewerInbox;
    h->setOnPacket(hostInbox.handler());
    v->setOnPacket(viewerInbox.handler());
    // One send each way, reliable and unreliable. The test expects both to arrive over loopback.
    v->sender()->send("hello host", {h->me()}, Session::SendMode::reliable);
    h->sender()->send("hello viewer", {v->me()}, Session::SendMode::unreliable);
    ASSERT_TRUE(waitFor([&] { return hostInbox.size() == 1 && viewerInbox.size() == 1; }));
    EXPECT_EQ(hostInbox.all()[0].second, "hello host");
    EXPECT_EQ(viewerInbox.all()[0].first, h->me());

    // The viewer leaves; a new session of the same device comes back under a new name.
    v->stop();
    v.reset();
    ASSERT_TRUE(waitFor([&] { return h->connected().isEmpty(); }));
    EXPECT_TRUE(logged("Viewer", "disconnected"));
    // The spy starts before the new session exists, so any prompt for the returning device would
    // be counted.
    QSignalSpy invitesSpy(h.get(), &Session::invitesChanged);
    // This is the same viewerKey under a new name, so the host sees a known device.
    auto again = viewer("Viewer again");
    join(*again, *h);
    ASSERT_TRUE(waitFor([&] { return again->watching() == h->me() && h->connected().contains(again->me()); }));
    EXPECT_EQ(invitesSpy.count(), 0);
    EXPECT_TRUE(logged("Viewer again", "admitted; approved before"));
    // The one trust entry stays keyed by the token, and its name follows the latest session.
    EXPECT_EQ(Trust::approved(), (QMap<QString, QString>{{viewerKey->token(), "Viewer again"}}));
    // The host role never sets watching.
    EXPECT_EQ(h->watching(), std::nullopt);
}

TEST_F(SessionTest, AViewerThatLeavesNormallyIsLoggedAsDisconnectedWithoutAFailure)
{
    auto h = host();
    auto v = viewer();
    admit(*v, *h);
    diagnostics.tick();
    // Only events after this count are inspected, so lines from the admission itself are not
    // judged.
    const std::size_t before = diagnostics.events().size();

    v->stop();
    v.reset();
    ASSERT_TRUE(waitFor([&] { return logged("Viewer", "disconnected"); }));
    QTest::qWait(100);  // room for a failure line to follow
    diagnostics.tick();
    QStringList lines;
    for (std::size_t i = before; i < diagnostics.events().size(); ++i) {
        const auto& event = diagnostics.events()[i];
        if (event.category == Diagnostics::Category::session)
            lines << event.subject + ": " + event.detail;
    }
    EXPECT_TRUE(lines.contains("Viewer: disconnected")) << lines.join(" | ").toStdString();
    // A session line counts as a failure unless its text after ": " is exactly "disconnected". So
    // "Viewer: disconnected" is left out, and any other detail after the subject is kept.
    const QStringList failures = lines.filter(QRegularExpression(QStringLiteral(": (?!disconnected$)")));
    EXPECT_EQ(failures.join(QStringLiteral(" | ")).toStdString(), "") << "no failure line";
}

TEST_F(SessionTest, DeniedViewerStaysNotConnectedAndNothingIsStored)
{
    auto h = host();
    auto v = viewer();
    join(*v, *h);
    ASSERT_TRUE(waitFor([&] { return h->invites().size() == 1; }));
    h->invites()[0].respond(false);
    // The subject "Host" marks the viewer's own line about its link to the host closing.
    ASSERT_TRUE(waitFor([&] { return logged("Host", "disconnected"); }));
    EXPECT_TRUE(logged("Viewer", "denied by the host"));
    EXPECT_TRUE(Trust::approved().isEmpty());
    EXPECT_EQ(v->watching(), std::nullopt);
    EXPECT_TRUE(v->connected().isEmpty());
    EXPECT_TRUE(h->connected().isEmpty());
    // Sending to peers none of which is connected neither sends nor fails: nothing waits for
    // the viewer, whose next admission brings only what is sent after it.
    h->sender()->send("nobody", {v->me()}, Session::SendMode::reliable);
    Inbox inbox;
    v->setOnPacket(inbox.handler());
    join(*v, *h);
    ASSERT_TRUE(waitFor([&] { return h->invites().size() == 1; }));
    h->invites()[0].respond(true);
    ASSERT_TRUE(waitFor([&] { return h->connected().contains(v->me()); }));
    h->sender()->send("welcome back", {v->me()}, Session::SendMode::reliable);
    ASSERT_TRUE(waitFor([&] { return inbox.size() == 1; }));
    // A short extra wait lets a late second blob, such as a held "nobody", show up before the
    // count is checked.
    QTest::qWait(50);
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox.all()[0].second, "welcome back");
}

TEST_F(SessionTest, TwoRequestsFromOneViewerMakeTwoInvitesAndAllowingTheFirstRemovesBoth)
{
    auto h = host();
    auto v = viewer();
    join(*v, *h);
    // A second request to the same host while the first one still waits.
    v->join(h->me());
    ASSERT_TRUE(waitFor([&] { return h->invites().size() == 2; }));
    // Two requests from one peer still get distinct invite ids.
    EXPECT_NE(h->invites()[0].id, h->invites()[1].id);
    h->invites()[0].respond(true);
    EXPECT_TRUE(h->invites().isEmpty());
    ASSERT_TRUE(waitFor([&] { return v->watching() == h->me(); }));
    // The second request is never answered; the viewer gives up on it after 15 s without
    // touching its admitted connection.
    QSignalSpy watchingSpy(v.get(), &Session::watchingChanged);
    ASSERT_TRUE(advanceUntil(60, [&] { return logged("Host", "the request to join timed out"); }));
    EXPECT_EQ(watchingSpy.count(), 0);
    EXPECT_EQ(v->watching(), h->me());
    Inbox inbox;
    v->setOnPacket(inbox.handler());
    // The admitted link still delivers after the second request times out.
    h->sender()->send("still watching", {v->me()}, Session::SendMode::reliable);
    ASSERT_TRUE(waitFor([&] { return inbox.size() == 1; }));
}

// A request the host leaves unanswered ends once the viewer's own would have, even from a viewer
// that keeps waiting with its link alive: its invite goes, and with it the host screen's prompt.
TEST_F(SessionTest, ARequestLeftUnansweredEndsAfterTheViewersOwnTimeAndItsInviteGoes)
{
    auto h = host();
    // This viewer's own invite timeout is effectively never reached, so only the host can end its
    // request.
    auto patient = make("Patient", viewerKey, 1e6);
    patient->startBrowsing();
    join(*patient, *h);
    ASSERT_TRUE(waitFor([&] { return h->invites().size() == 1; }));
    // Fifteen one-second steps, with the invite still pending afterwards. Then at most five more
    // steps for it to go, so the host ends the request after more than 15 and at most 20 seconds
    // of manual time.
    for (int s = 0; s < 15; ++s) {
        clock.advance(1.0);
        QTest::qWait(50);
    }
    EXPECT_EQ(h->invites().size(), 1) << "not before the viewer's own time";
    ASSERT_TRUE(advanceUntil(5, [&] { return h->invites().isEmpty(); }));
    // The host logs this closing under the viewer's address as subject, not under its name.
    EXPECT_TRUE(waitFor([&] { return logged("127.0.0.1", "request to join of Patient: unanswered for 15 s; closed"); }));
    EXPECT_TRUE(waitFor([&] { return logged("Host", "disconnected"); })) << "the viewer's request ended";
    EXPECT_FALSE(logged("Patient", "denied by the host"));
    // The viewer side reads the host's silence as "busy", never as a decline.
    EXPECT_TRUE(logged("Host", "not admitted: the host is busy; try again later")) << "nobody declined it";
    EXPECT_FALSE(logged("Host", "declined by the host"));
}

// The host's user declines three viewers from one address within moments: the log names each,
// as many times as it said no, and sums none of them up.
TEST_F(SessionTest, EachOfTheHostsOwnDeclinesIsLoggedUnderItsViewersName)
{
    auto h = host();
    std::vector<std::unique_ptr<Session>> viewers;
    for (int i = 1; i <= 3; ++i) {
        // Each viewer is a new device, so every request prompts. The markup in the names is
        // matched literally as the logged subject.
        viewers.push_back(viewer(QStringLiteral("Viewer <b>%1</b>").arg(i), makeIdentity()));
        join(*viewers.back(), *h);
        ASSERT_TRUE(waitFor([&] { return h->invites().size() == 1; }));
        h->invites()[0].respond(false);
        ASSERT_TRUE(waitFor([&] { return viewers.back()->connected().isEmpty() && logged("Host", "declined by the host"); }));
    }
    // Past the interval in which the transport sums up what it refused.
    for (int s = 0; s <= int(net::NetLimits{}.refusalLogSeconds); ++s) {
        clock.advance(1.0);
        QTest::qWait(50);
    }
    diagnostics.tick();
    int declines = 0;
    for (const auto& event : diagnostics.events()) {
        if (event.category != Diagnostics::Category::session)
            continue;
        // Neither a summary of refusals nor a per-address request line may appear for these
        // declines.
        EXPECT_FALSE(event.detail.contains("more requests to join")) << event.detail.toStdString();
        EXPECT_FALSE(event.detail.contains("request to join of")) << event.detail.toStdString();
        // Counts the viewers' own lines. One per decline means three here, with none merged.
        declines += event.detail == "denied by the host" ? 1 : 0;
    }
    EXPECT_EQ(declines, 3);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(logged(QStringLiteral("Viewer <b>%1</b>").arg(i), "denied by the host"));
}

TEST_F(SessionTest, StopWithThreePendingInvitesEmptiesThemWithoutAnswering)
{
    auto h = host();
    std::vector<std::unique_ptr<Session>> viewers;
    for (int i = 0; i < 3; ++i) {
        viewers.push_back(viewer(QStringLiteral("Viewer %1").arg(i), makeIdentity()));
        join(*viewers.back(), *h);
    }
    ASSERT_TRUE(waitFor([&] { return h->invites().size() == 3; }));
    // Checked with no wait: stop empties the invites and returns the role to idle right away.
    h->stop();
    EXPECT_TRUE(h->invites().isEmpty());
    EXPECT_EQ(h->role(), Session::Role::idle);
    // Gives any answer that stop might have sent time to reach the viewers before they are
    // checked.
    QTest::qWait(100);
    for (const auto& v : viewers)
        EXPECT_EQ(v->watching(), std::nullopt);
    EXPECT_FALSE(logged("Viewer 0", "allowed by the host"));
    EXPECT_FALSE(logged("Viewer 0", "denied by the host"));
    EXPECT_TRUE(Trust::approved().isEmpty());
}

TEST_F(SessionTest, AHostFoundTwiceIsListedOnceAndALostHostIsRemoved)
{
    auto h = host();
    auto v = viewer();
    QSignalSpy hostsSpy(v.get(), &Session::hostsChanged);
    ASSERT_TRUE(waitFor([&] { return v->hosts().size() == 1; }));
    // Makes discovery report the hosts it knows again. One hostsChanged in total shows that the
    // repeated find emitted nothing.
    discovery->repeat();
    QTest::qWait(50);
    EXPECT_EQ(v->hosts(), QList<PeerId>{h->me()});
    EXPECT_EQ(v->hosts()[0].displayName(), "Host");
    EXPECT_EQ(hostsSpy.count(), 1);
    auto other = host("Other");
    ASSERT_TRUE(waitFor([&] { return v->hosts().contains(other->me()); }));
    // A host that stops is dropped from the viewer's list, and the other host stays.
    h->stop();
    ASSERT_TRUE(waitFor([&] { return v->hosts() == QList<PeerId>{other->me()}; }));

    // A join after stop does nothing, even to a host that was found and still listens.
    v->stop();
    // The spy starts after stop, so it counts only what the join would cause.
    QSignalSpy connectedSpy(v.get(), &Session::connectedChanged);
    v->join(other->me());
    QTest::qWait(200);
    EXPECT_TRUE(other->invites().isEmpty());
    EXPECT_FALSE(logged("Other", "connecting"));
    EXPECT_EQ(connectedSpy.count(), 0);
}

TEST_F(SessionTest, WatchingFollowsTheLastAdmittedHostAndTheOtherHostsLinkCloses)
{
    // Pre-approving the viewer's token lets both hosts admit it with no invite.
    Trust::approve(viewerKey->token().toUtf8(), "Viewer");  // admitted without a prompt
    auto a = host("Host A");
    auto b = host("Host B");
    auto v = viewer();
    Inbox inbox;
    v->setOnPacket(inbox.handler());
    join(*v, *a);
    ASSERT_TRUE(waitFor([&] { return v->watching() == a->me(); }));
    // Admitted by a second host: the viewer leaves the first, whose going changes no watching.
    join(*v, *b);
    // The viewer's list equal to exactly Host B shows it closed its link to Host A.
    ASSERT_TRUE(waitFor([&] { return v->connected() == QList<PeerId>{b->me()}; }));
    ASSERT_TRUE(waitFor([&] { return a->connected().isEmpty(); }));
    EXPECT_EQ(v->watching(), b->me());
    EXPECT_EQ(b->connected(), QList<PeerId>{v->me()});

    // Host A no longer has the viewer connected, so only "from B" may arrive. The 100 ms wait
    // below gives a stray "from A" a chance to show up before the count is checked.
    a->sender()->send("from A", {v->me()}, Session::SendMode::reliable);
    b->sender()->send("from B", {v->me()}, Session::SendMode::reliable);
    ASSERT_TRUE(waitFor([&] { return inbox.size() == 1; }));
    QTest::qWait(100);
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox.all()[0].second, "from B");

    // The watched host leaving clears watching.
    b->stop();
    // The watched host stopping clears both watching and the viewer's connection list.
    ASSERT_TRUE(waitFor([&] { return v->watching() == std::nullopt; }));
    EXPECT_TRUE(v->connected().isEmpty());
}

TEST_F(SessionTest, ATrustedTokenPresentedWithAnotherKeyPromptsAndAllowingStoresNothing)
{
    Trust::approve(viewerKey->token().toUtf8(), "Viewer");
    auto h = host();
    // Someone who collected the viewer's token replays it from a device with another key.
    const auto thief = makeIdentity();
    // A raw transport that claims the name "Viewer" but holds a different identity. Below, it
    // presents the trusted viewer's token.
    net::PeerTransport transport(net::TransportConfig{PeerId::make("Viewer"), *thief, &clock,
                                                      QHostAddress(QHostAddress::LocalHost), {}},
                                 {});
    std::optional<net::FoundHost> where;
    // The callback keeps the most recent host reported. `browse` is kept in scope while the test
    // waits on it.
    auto browse = discovery->browse(guiContext(), {[&](const net::FoundHost& host) { where = host; }, {}, {}});
    ASSERT_TRUE(waitFor([&] { return where.has_value(); }));
    transport.connectTo(h->me(), where->addresses, where->port, viewerKey->token().toUtf8());
    ASSERT_TRUE(waitFor([&] { return h->invites().size() == 1; }));
    h->invites()[0].respond(true);
    // The known token alone does not admit: the host prompts. Allowing it adds no trust entry and
    // logs no "approved before".
    ASSERT_TRUE(waitFor([&] { return h->connected().size() == 1; }));
    EXPECT_FALSE(logged("Viewer", "admitted; approved before"));
    EXPECT_EQ(Trust::approved(), (QMap<QString, QString>{{viewerKey->token(), "Viewer"}}));
}

TEST_F(SessionTest, ClearingOnPacketWaitsForARunningCallAndARetainedSenderOutlivesTheSession)
{
    Trust::approve(viewerKey->token().toUtf8(), "Viewer");
    auto h = host();
    auto v = viewer();
    join(*v, *h);
    // Both sides: the viewer sends only once it has the host's answer.
    ASSERT_TRUE(waitFor([&] { return h->connected().size() == 1 && v->watching() == h->me(); }));

    std::mutex gate;
    std::condition_variable changed;
    // All three flags are guarded by `gate`. The handler marks `inside`, then blocks on the
    // network thread until `release` is set.
    bool inside = false, release = false, returned = false;
    h->setOnPacket([&](const PeerId&, const QByteArray&) {
        std::unique_lock g(gate);
        inside = true;
        changed.notify_all();
        changed.wait(g, [&] { return release; });
        returned = true;
    });
    v->sender()->send("blob", {h->me()}, Session::SendMode::reliable);
    {
        std::unique_lock g(gate);
        ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(15), [&] { return inside; }));
    }
    // The clear runs on another thread because it is expected to block. Running it on the test
    // thread, which is the one that sets `release`, would never return.
    auto clearing = std::async(std::launch::async, [&] { h->setOnPacket({}); });
    // A timeout status after 50 ms shows the clear still waits while the handler runs.
    EXPECT_EQ(clearing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    {
        std::lock_guard g(gate);
        release = true;
    }
    changed.notify_all();
    clearing.get();
    // `returned` being true once the clear finishes shows that it waited for the running call to
    // end.
    EXPECT_TRUE(returned);

    // The viewer stays; a sender kept past its session reaches no one, and returns.
    Inbox inbox;
    v->setOnPacket(inbox.handler());
    // Keeps the sender handle beyond the session's destruction.
    const auto sender = h->sender();
    const PeerId viewerId = v->me();
    h->stop();
    h.reset();
    // Sending through a sender whose session is gone must return, and nothing may arrive at the
    // viewer.
    sender->send("after the session", {viewerId}, Session::SendMode::reliable);
    QTest::qWait(100);
    EXPECT_EQ(inbox.size(), 0u);
}

TEST_F(SessionTest, ASessionMadeBeforeTheDeviceKeyLoadedJoinsWithTheStoredKeyOnceItIsThere)
{
    test::GatedKeyStore store;  // empty, and slow to answer
    // Resets the keychain token state, so this test's own load supplies the device key.
    KeychainToken::resetForTesting();
    auto loading = KeychainToken::load(store);
    auto h = host();
    // A null identity makes the session wait for this device's key from the keychain.
    auto v = make("Viewer", nullptr);  // this device's key
    v->startBrowsing();
    join(*v, *h);
    QTest::qWait(200);
    // Without the key, the join sends nothing, so no invite appears in 200 ms.
    EXPECT_TRUE(h->invites().isEmpty()) << "nothing joins before the key is there";

    // Opening the store lets the pending load finish, and the queued join then goes out.
    store.open();
    ASSERT_TRUE(waitFor([&] { return h->invites().size() == 1; }));
    h->invites()[0].respond(true);
    ASSERT_TRUE(waitFor([&] { return v->watching() == h->me(); }));
    const auto stored = test::storedToken(store.items);
    ASSERT_TRUE(stored.has_value());
    // The only trust key equals the token written to the store, so the viewer joined with the key
    // the load stored.
    EXPECT_EQ(Trust::approved().keys(), QStringList{*stored});
    // Resets again, so later tests do not inherit this test's key.
    KeychainToken::resetForTesting();
}

TEST_F(SessionTest, NamesAreCleanedAtTheBoundary)
{
    // A tab, a control character and 100 'x' characters come out as "BadName" plus 56 x's. The
    // control characters are dropped and the result is cut to 63 characters (7 + 56).
    auto s = make(QStringLiteral("Bad\tName\x01") + QString(100, QChar(u'x')), viewerKey);
    EXPECT_EQ(s->me().displayName(), QStringLiteral("BadName") + QString(56, QChar(u'x')));
    // A name made only of control characters becomes the fallback "Unnamed device".
    EXPECT_EQ(make("\x01\x02", viewerKey)->me().displayName(), "Unnamed device");
}

}  // namespace
