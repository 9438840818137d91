// The peer links between two transports on 127.0.0.1: the join protocol, ordered delivery,
// back-pressure and caps, and refusal of bad input without disturbing other peers.

#include "Platform/Net/PeerTransport.h"
#include "fixtures/DatedCertificate.h"
#include "fixtures/HandshakeHolders.h"
#include "fixtures/RawPeer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace qm;
using namespace qm::net;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 15000) { return QTest::qWaitFor(done, ms); }

const DeviceIdentity& identityA()
{
    static const DeviceIdentity identity = DeviceIdentity::create().value();
    return identity;
}
const DeviceIdentity& identityB()
{
    static const DeviceIdentity identity = DeviceIdentity::create().value();
    return identity;
}

// One transport and everything its callbacks reported.
struct Node {
    mutable std::mutex lock;  // guards the lists below
    std::vector<QString> logs;
    std::vector<Invitation> invitations;
    std::vector<std::uint64_t> withdrawn;
    std::vector<std::pair<PeerId, PeerState>> states;
    std::vector<std::pair<PeerId, QByteArray>> received;
    std::function<void(const QByteArray&)> onReceive;  // runs on the network thread first

    PeerId me;
    std::unique_ptr<PeerTransport> transport;
    quint16 port = 0;

    Node(const QString& name, const DeviceIdentity& identity, Clock& clock, NetLimits limits = {})
        : me(PeerId::make(name))
    {
        TransportConfig config{me, identity, &clock, QHostAddress(QHostAddress::LocalHost), limits};
        TransportCallbacks callbacks;
        callbacks.log = [this](const QString& s, const QString& d) { std::lock_guard g(lock); logs.push_back(s + ": " + d); };
        callbacks.invited = [this](const Invitation& i) { std::lock_guard g(lock); invitations.push_back(i); };
        callbacks.withdrawn = [this](std::uint64_t l) { std::lock_guard g(lock); withdrawn.push_back(l); };
        callbacks.stateChanged = [this](const PeerId& p, PeerState s) { std::lock_guard g(lock); states.emplace_back(p, s); };
        callbacks.received = [this](const PeerId& p, const QByteArray& b) {
            if (onReceive)
                onReceive(b);
            std::lock_guard g(lock);
            received.emplace_back(p, b);
        };
        transport = std::make_unique<PeerTransport>(std::move(config), std::move(callbacks));
    }

    quint16 listen()
    {
        std::promise<quint16> done;
        transport->listen([&](Result<quint16> r) { done.set_value(r.ok() ? r.value() : 0); });
        return port = done.get_future().get();
    }
    template <typename F>
    auto read(F f) const
    {
        std::lock_guard g(lock);
        return f(*this);
    }
    size_t invitationCount() const { return read([](const Node& n) { return n.invitations.size(); }); }
    std::vector<std::pair<PeerId, QByteArray>> receivedSoFar() const
    {
        return read([](const Node& n) { return n.received; });
    }
    size_t receivedCount() const { return read([](const Node& n) { return n.received.size(); }); }
    std::optional<PeerState> lastState() const
    {
        return read([](const Node& n) { return n.states.empty() ? std::nullopt : std::optional(n.states.back().second); });
    }
    bool logged(const QString& part) const
    {
        return read([&](const Node& n) {
            return std::any_of(n.logs.begin(), n.logs.end(), [&](const QString& l) { return l.contains(part); });
        });
    }
    bool connectedTo(const PeerId& peer) const { return transport->connectedPeers().contains(peer); }
};

QByteArray numbered(int n, int size)
{
    QByteArray blob(size, char(n));
    qToBigEndian(std::uint32_t(n), blob.data());
    return blob;
}
int numberOf(const QByteArray& blob) { return int(qFromBigEndian<std::uint32_t>(blob.constData())); }

// Holds a node's reader inside its receive handler until released, so that the sender's queue
// fills up behind it. The handler shares the gate's state, and a gate that goes releases the
// reader, so a failed test cannot leave it waiting.
class ReaderGate {
public:
    ~ReaderGate() { release(); }

    void holdReaderOf(Node& node)
    {
        node.onReceive = [state = state_](const QByteArray&) {
            std::unique_lock g(state->lock);
            state->changed.wait(g, [&] { return state->open; });
        };
    }

    void release()
    {
        {
            std::lock_guard g(state_->lock);
            state_->open = true;
        }
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class Transport : public ::testing::Test {
protected:
    ManualClock clock;

    // Joins `viewer` to `host` and lets the host answer.
    void join(Node& viewer, Node& host, bool allow = true, const QByteArray& context = "ctx")
    {
        const size_t before = host.invitationCount();
        viewer.transport->connectTo(host.me, {QHostAddress(QHostAddress::LocalHost)}, host.port, context);
        ASSERT_TRUE(waitFor([&] { return host.invitationCount() > before; }));
        const Invitation invitation = host.read([](const Node& n) { return n.invitations.back(); });
        host.transport->answer(invitation.link, allow);
        if (allow) {
            ASSERT_TRUE(waitFor([&] { return viewer.connectedTo(host.me) && host.connectedTo(viewer.me); }));
        }
    }

    // A raw peer that joins as `peer` and is admitted; it sends only what the test writes.
    static std::unique_ptr<test::RawPeer> admitRaw(Node& host, const PeerId& peer)
    {
        auto raw = std::make_unique<test::RawPeer>(identityB(), host.port);
        EXPECT_TRUE(raw->waitReady());
        const size_t before = host.invitationCount();
        raw->writeFrame(FrameKind::join, encodeJoin({peer, "ctx"}));
        EXPECT_TRUE(waitFor([&] { return host.invitationCount() > before; }));
        host.transport->answer(host.read([](const Node& n) { return n.invitations.back().link; }), true);
        net::FrameReader::Frame welcome;
        EXPECT_TRUE(raw->readFrame(welcome));
        EXPECT_EQ(welcome.kind, FrameKind::welcome);
        return raw;
    }

    // Lets `viewer` ask `host` to join while the host lets every request in and the shared clock
    // moves on a quarter second at a time, and expects it in within its request's own time.
    void joinWithinItsTries(Node& viewer, Node& host, const NetLimits& limits)
    {
        viewer.transport->connectTo(host.me, {QHostAddress(QHostAddress::LocalHost)}, host.port, "ctx");
        double waited = 0;
        size_t answered = 0;
        for (; waited < limits.inviteTimeoutSeconds && !viewer.connectedTo(host.me); waited += 0.25) {
            (void)waitFor([&] {
                const auto invitations = host.read([](const Node& n) { return n.invitations; });
                for (; answered < invitations.size(); ++answered)
                    host.transport->answer(invitations[answered].link, true);
                return viewer.connectedTo(host.me);
            }, 500);
            clock.advance(0.25);
            host.transport->drain();
            viewer.transport->drain();
        }
        ASSERT_TRUE(waitFor([&] { return viewer.connectedTo(host.me) && host.connectedTo(viewer.me); }));
        EXPECT_LT(waited, limits.inviteTimeoutSeconds) << "within the request's own time";
    }

    // Sends from a thread that is not the GUI thread, as the coordinator's queues do.
    static void sendOffGui(PeerSender& sender, const QByteArray& blob, const PeerId& to, SendMode mode)
    {
        std::thread([&] { sender.send(blob, {to}, mode); }).join();
    }
};

TEST_F(Transport, AdmittedViewerAndHostExchangeBlobsInOrderAndTheInvitationCarriesTheProvenToken)
{
    Node host("Host", identityA(), clock);
    Node viewer("Viewer", identityB(), clock);
    host.listen();

    viewer.transport->connectTo(host.me, {QHostAddress(QHostAddress::LocalHost)}, host.port, "the context");
    ASSERT_TRUE(waitFor([&] { return host.invitationCount() == 1; }));
    const Invitation invitation = host.read([](const Node& n) { return n.invitations[0]; });
    EXPECT_EQ(invitation.peer, viewer.me);
    EXPECT_EQ(invitation.peer.displayName(), "Viewer");
    EXPECT_EQ(invitation.context, "the context");
    EXPECT_EQ(invitation.provenToken, identityB().token());
    EXPECT_EQ(viewer.lastState(), PeerState::connecting);

    host.transport->answer(invitation.link, true);
    ASSERT_TRUE(waitFor([&] { return viewer.lastState() == PeerState::connected && host.lastState() == PeerState::connected; }));
    EXPECT_EQ(host.transport->connectedPeers(), QList<PeerId>{viewer.me});
    EXPECT_EQ(viewer.transport->connectedPeers(), QList<PeerId>{host.me});
    EXPECT_EQ(viewer.transport->connectedPeers()[0].displayName(), "Host");

    // Reliable order under load, from several threads' worth of sends on one sender thread.
    constexpr int kBlobs = 300;
    std::thread sending([&] {
        for (int i = 0; i < kBlobs; ++i)
            host.transport->sender()->send(numbered(i, 100 * 1000), {viewer.me}, SendMode::reliable);
    });
    viewer.transport->sender()->send("up", {host.me}, SendMode::reliable);
    ASSERT_TRUE(waitFor([&] { return viewer.receivedCount() == kBlobs && host.receivedCount() == 1; }, 60000));
    sending.join();
    const auto got = viewer.receivedSoFar();
    for (int i = 0; i < kBlobs; ++i) {
        EXPECT_EQ(got[i].first, host.me);
        ASSERT_EQ(numberOf(got[i].second), i);
        EXPECT_EQ(got[i].second, numbered(i, 100 * 1000));
    }
    EXPECT_EQ(host.read([](const Node& n) { return n.received[0].second; }), "up");
}

TEST_F(Transport, DeniedRequestLeavesTheViewerNotConnectedAndSendsToNobodyDoNothing)
{
    Node host("Host", identityA(), clock);
    Node viewer("Viewer", identityB(), clock);
    host.listen();
    join(viewer, host, false);
    ASSERT_TRUE(waitFor([&] { return viewer.lastState() == PeerState::notConnected; }));
    EXPECT_TRUE(viewer.transport->connectedPeers().isEmpty());
    EXPECT_TRUE(host.transport->connectedPeers().isEmpty());
    EXPECT_FALSE(host.lastState().has_value());
    host.transport->sender()->send("x", {viewer.me}, SendMode::reliable);
    host.transport->sender()->send("x", {}, SendMode::unreliable);
}

TEST_F(Transport, AViewerTriesTheHostsAddressesInTurnIPv4FirstAndSaysWhenNoneAnswers)
{
    NetLimits limits;
    limits.silenceSeconds = 1e6;  // heartbeats need not cross between the clock's steps here
    limits.stallSeconds = 1e6;    // nor need what waits be taken
    Node host("Host", identityA(), clock, limits);
    Node viewer("Viewer", identityB(), clock, limits);
    host.listen();
    // The host listens on 127.0.0.1 only. At 127.0.0.2 on its port something accepts TCP and
    // never speaks TLS; ::1 refuses (or is unreachable).
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress("127.0.0.2"), host.port)) << silent.errorString().toStdString();
    viewer.transport->connectTo(host.me, {QHostAddress(QHostAddress::LocalHostIPv6), QHostAddress("127.0.0.2"),
                                          QHostAddress(QHostAddress::LocalHost)},
                                host.port, "ctx");
    ASSERT_TRUE(waitFor([&] { return silent.hasPendingConnections(); })) << "IPv4 first, in the given order";
    for (int s = 0; s < 10 && host.invitationCount() == 0; ++s) {
        clock.advance(1.0);
        viewer.transport->drain();
        QTest::qWait(20);
    }
    ASSERT_TRUE(waitFor([&] { return host.invitationCount() == 1; })) << "moved on from the silent address";
    host.transport->answer(host.read([](const Node& n) { return n.invitations.back().link; }), true);
    ASSERT_TRUE(waitFor([&] { return viewer.connectedTo(host.me); }));
    EXPECT_EQ(viewer.read([](const Node& n) { return n.states; }),
              (std::vector<std::pair<PeerId, PeerState>>{{host.me, PeerState::connecting}, {host.me, PeerState::connected}}))
        << "no state change while moving between addresses";

    // Every address fails: one "not connected", and the log names each address, IPv4 first.
    const PeerId elsewhere = PeerId::make("Elsewhere");
    viewer.transport->connectTo(elsewhere, {QHostAddress(QHostAddress::LocalHostIPv6), QHostAddress("127.0.0.3")},
                                host.port, "ctx");
    ASSERT_TRUE(waitFor([&] { return viewer.logged("could not reach any of its addresses"); }));
    const QString line = viewer.read([](const Node& n) { return n.logs.back(); });
    EXPECT_TRUE(line.startsWith("Elsewhere: ")) << line.toStdString();
    EXPECT_LT(line.indexOf("127.0.0.3: could not connect"), line.indexOf("::1: ")) << line.toStdString();
    EXPECT_EQ(viewer.lastState(), PeerState::notConnected);
    EXPECT_TRUE(viewer.connectedTo(host.me));

    // No address at all is a request that fails at once, with a reason.
    viewer.transport->connectTo(elsewhere, {}, host.port, "ctx");
    EXPECT_TRUE(waitFor([&] { return viewer.logged("Elsewhere: no address to connect to"); }));
}

TEST_F(Transport, ASecondRequestTimesOutWithoutTouchingTheAdmittedLinkOfThatHost)
{
    NetLimits limits;
    limits.silenceSeconds = 1e6;  // heartbeats need not cross between the clock's steps here
    limits.stallSeconds = 1e6;    // nor need what waits be taken
    Node host("Host", identityA(), clock, limits);
    Node viewer("Viewer", identityB(), clock, limits);
    host.listen();
    join(viewer, host);
    viewer.transport->connectTo(host.me, {QHostAddress(QHostAddress::LocalHost)}, host.port, "again");
    ASSERT_TRUE(waitFor([&] { return host.invitationCount() == 2; }));
    const size_t statesBefore = viewer.read([](const Node& n) { return n.states.size(); });
    for (int s = 0; s < 16; ++s) {
        clock.advance(1.0);
        viewer.transport->drain();
        host.transport->drain();
        QTest::qWait(5);  // let heartbeats cross
    }
    ASSERT_TRUE(waitFor([&] { return viewer.logged("timed out"); }));
    ASSERT_TRUE(waitFor([&] { return host.read([](const Node& n) { return n.withdrawn.size(); }) == 1; }));
    EXPECT_EQ(viewer.read([](const Node& n) { return n.states.size(); }), statesBefore);
    EXPECT_TRUE(viewer.connectedTo(host.me));
    host.transport->sender()->send("still here", {viewer.me}, SendMode::reliable);
    ASSERT_TRUE(waitFor([&] { return viewer.receivedCount() == 1; }));
}

TEST_F(Transport, AViewerCertificateIsTakenWhateverItsDates)
{
    // Made by a device whose clock is a day ahead, and by one whose certificate has run out.
    const std::pair<const char*, std::pair<std::int64_t, std::int64_t>> cases[] = {
        {"a day ahead", {86400, 20L * 365 * 86400}},
        {"expired", {-2 * 86400, -86400}},
    };
    Node host("Host", identityA(), clock);
    host.listen();
    for (const auto& [what, dates] : cases) {
        SCOPED_TRACE(what);
        const QSslCertificate certificate = test::datedCertificate(identityB(), dates.first, dates.second);
        ASSERT_FALSE(certificate.isNull());
        const size_t before = host.invitationCount();
        test::RawPeer viewer(certificate, identityB().privateKey(), host.port);
        ASSERT_TRUE(viewer.waitReady());
        viewer.writeFrame(FrameKind::join, encodeJoin({PeerId::make("Viewer"), "ctx"}));
        ASSERT_TRUE(waitFor([&] { return host.invitationCount() == before + 1; }));
        EXPECT_EQ(host.read([](const Node& n) { return n.invitations.back().provenToken; }), identityB().token());
    }
}

TEST_F(Transport, AViewerDeliversDataOnlyFromTheHostItAdmittedLast)
{
    Node hostA("Host A", identityA(), clock);
    Node hostB("Host B", identityA(), clock);
    Node viewer("Viewer", identityB(), clock);
    hostA.listen();
    hostB.listen();
    join(viewer, hostA);
    join(viewer, hostB);
    hostA.transport->sender()->send("from A", {viewer.me}, SendMode::reliable);
    hostB.transport->sender()->send("from B", {viewer.me}, SendMode::reliable);
    ASSERT_TRUE(waitFor([&] { return viewer.receivedCount() == 1; }));
    QTest::qWait(100);
    const auto got = viewer.receivedSoFar();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, hostB.me);
    EXPECT_EQ(got[0].second, "from B");
}

// Choosing a host gives up what was still under way with the others: a request waiting for its
// answer (the host sees it withdrawn) and a try queued after a host whose places were full. The
// viewer then watches the host it chose, and only it, whatever the others would answer later.
TEST_F(Transport, ChoosingAHostGivesUpTheRequestsAndTriesToEveryOther)
{
    NetLimits fullLimits;
    fullLimits.maxHandshakes = fullLimits.maxHandshakesPerAddress;
    Node full("Full", identityA(), clock, fullLimits);
    Node slowToAnswer("Slow to answer", identityA(), clock);
    Node chosen("Chosen", identityA(), clock);
    Node viewer("Viewer", identityB(), clock);
    for (Node* host : {&full, &slowToAnswer, &chosen})
        host->listen();
    const auto ask = [&](Node& host) {
        viewer.transport->connectTo(host.me, {QHostAddress(QHostAddress::LocalHost)}, host.port, "ctx");
    };

    ask(slowToAnswer);
    ASSERT_TRUE(waitFor([&] { return slowToAnswer.invitationCount() == 1; }));

    // From the viewer's own address: a newcomer from an address without a place would take one.
    auto holders = std::make_unique<test::HandshakeHolders>(test::HandshakeHolders::Kind::silent, full.port,
                                                             QStringList{"127.0.0.1"}, fullLimits.maxHandshakes);
    ASSERT_TRUE(waitFor([&] { return holders->standing() == fullLimits.maxHandshakes; }));
    full.transport->drain();
    ask(full);  // refused at the door: a try waits
    ASSERT_TRUE(waitFor([&] { return full.logged("refused: too many unfinished handshakes"); }));
    ASSERT_TRUE(waitFor([&] { return slowToAnswer.read([](const Node& n) { return n.withdrawn.size(); }) == 1; }))
        << "choosing another host withdrew the request";
    QTest::qWait(200);
    viewer.transport->drain();

    ask(chosen);
    ASSERT_TRUE(waitFor([&] { return chosen.invitationCount() == 1; }));
    chosen.transport->answer(chosen.read([](const Node& n) { return n.invitations.back().link; }), true);
    ASSERT_TRUE(waitFor([&] { return viewer.connectedTo(chosen.me); }));

    // Room again at the full host, and time for every try and answer the others could give.
    holders.reset();
    for (double t = 0; t < NetLimits{}.inviteTimeoutSeconds; t += 0.25) {
        clock.advance(0.25);
        for (Node* node : {&viewer, &full, &slowToAnswer, &chosen})
            node->transport->drain();
        for (Node* host : {&full, &slowToAnswer})
            for (const Invitation& invitation : host->read([](const Node& n) { return n.invitations; }))
                host->transport->answer(invitation.link, true);
        QTest::qWait(20);
    }
    EXPECT_EQ(full.invitationCount(), 0u);
    EXPECT_EQ(viewer.transport->connectedPeers(), QList<PeerId>{chosen.me});
    EXPECT_TRUE(chosen.connectedTo(viewer.me));
    EXPECT_FALSE(full.connectedTo(viewer.me));
    EXPECT_FALSE(slowToAnswer.connectedTo(viewer.me));
    const auto lastStateOf = [&](const PeerId& host) {
        return viewer.read([&](const Node& n) {
            std::optional<PeerState> last;
            for (const auto& [peer, state] : n.states)
                if (peer == host)
                    last = state;
            return last;
        });
    };
    EXPECT_EQ(lastStateOf(full.me), PeerState::notConnected);
    EXPECT_EQ(lastStateOf(slowToAnswer.me), PeerState::notConnected);
    EXPECT_FALSE(viewer.logged("Full")) << "giving up is no failure";
}

TEST_F(Transport, OversizeBlobsAreNotSentAndTheLinkStays)
{
    NetLimits limits;
    limits.maxBlobBytes = 1000;
    Node host("Host", identityA(), clock, limits);
    Node viewer("Viewer", identityB(), clock, limits);
    host.listen();
    join(viewer, host);
    host.transport->sender()->send(QByteArray(1001, 'x'), {viewer.me}, SendMode::reliable);
    host.transport->sender()->send(QByteArray(1000, 'y'), {viewer.me}, SendMode::reliable);
    ASSERT_TRUE(waitFor([&] { return viewer.receivedCount() == 1; }));
    EXPECT_EQ(viewer.read([](const Node& n) { return n.received[0].second.size(); }), 1000);
}

TEST_F(Transport, AStalledReaderLosesOnlyItsOwnUnreliableBlobsAndHoldsBackNoOtherViewer)
{
    NetLimits limits;
    limits.highWaterBytes = 256 * 1024;
    Node host("Host", identityA(), clock, limits);
    Node slow("Slow", identityB(), clock, limits);
    Node fast("Fast", identityB(), clock, limits);
    host.listen();
    join(slow, host);
    join(fast, host);

    ReaderGate gate;
    gate.holdReaderOf(slow);
    auto& sender = *host.transport->sender();
    // Reliable blobs fill the kernel's buffers and the slow viewer's queue while its reader
    // sits on the first; between them, small unreliable probes go until one is dropped.
    int reliable = 0;
    int probes = 0;
    while (sender.counters().dropped.load() == 0 && reliable < 4000) {
        sendOffGui(sender, numbered(reliable++, 64 * 1024), slow.me, SendMode::reliable);
        sendOffGui(sender, QByteArray(15, 'u'), slow.me, SendMode::unreliable);
        ++probes;
    }
    ASSERT_EQ(sender.counters().dropped.load(), 1);
    // Then more reliable blobs than the kernel's buffers take while the reader is held: the
    // writer moving what is queued into the socket, which a loaded machine gives time for,
    // leaves the queue above its high water when the positions come.
    for (int i = 0; i < 128; ++i)
        sendOffGui(sender, numbered(reliable++, 64 * 1024), slow.me, SendMode::reliable);
    ASSERT_EQ(sender.counters().dropped.load(), 1);

    // The pointer pump's thread sends each position to both viewers in one call: it never
    // waits for the slow one, and every position reaches the fast one while the slow reader
    // is still held.
    constexpr int kPositions = 20;
    std::thread pump([&] {
        for (int i = 0; i < kPositions; ++i)
            sender.send(numbered(i, 15), {slow.me, fast.me}, SendMode::unreliable);
    });
    const bool allArrived = waitFor([&] { return fast.receivedCount() == kPositions; }, 10'000);
    gate.release();  // only now: whatever arrived came while the slow reader was held
    pump.join();
    ASSERT_TRUE(allArrived) << fast.receivedCount() << " of " << kPositions;
    const auto positions = fast.receivedSoFar();
    for (int i = 0; i < kPositions; ++i)
        EXPECT_EQ(numberOf(positions[i].second), i);
    EXPECT_EQ(sender.counters().dropped.load(), 1 + kPositions) << "each dropped for the slow viewer alone";

    const int delivered = reliable + probes - 1;
    ASSERT_TRUE(waitFor([&] { return slow.receivedCount() == size_t(delivered); }, 60000));
    int next = 0;
    for (const auto& [peer, blob] : slow.receivedSoFar()) {
        if (blob.size() != 15) {
            ASSERT_EQ(numberOf(blob), next++);
        }
    }
    EXPECT_EQ(next, reliable);
    EXPECT_TRUE(host.connectedTo(slow.me));
}

TEST_F(Transport, APeerWhoseQueuePassesTheHardCapIsDisconnectedAndLogged)
{
    NetLimits limits;
    limits.highWaterBytes = 128 * 1024;
    limits.hardCapBytes = 1024 * 1024;
    Node host("Host", identityA(), clock, limits);
    Node viewer("Viewer", identityB(), clock, limits);
    Node other("Other", identityB(), clock, limits);
    host.listen();
    join(viewer, host);
    join(other, host);

    ReaderGate gate;
    gate.holdReaderOf(viewer);
    auto& sender = *host.transport->sender();
    for (int i = 0; i < 4000 && host.connectedTo(viewer.me); ++i)
        sendOffGui(sender, numbered(i, 64 * 1024), viewer.me, SendMode::reliable);
    ASSERT_TRUE(waitFor([&] { return !host.connectedTo(viewer.me); }));
    EXPECT_TRUE(host.logged("Viewer: its send queue passed"));
    EXPECT_EQ(host.lastState(), PeerState::notConnected);
    gate.release();
    // The other viewer is not disturbed.
    sender.send("hello", {other.me}, SendMode::reliable);
    ASSERT_TRUE(waitFor([&] { return other.receivedCount() == 1; }));
}

TEST_F(Transport, APeerSilentForFiveSecondsIsDroppedWhileHeartbeatsKeepAnIdleLinkUp)
{
    Node host("Host", identityA(), clock);
    Node viewer("Viewer", identityB(), clock);
    host.listen();
    join(viewer, host);

    // A raw peer joins and is admitted but never sends another byte.
    test::RawPeer silent(identityB(), host.port);
    ASSERT_TRUE(silent.waitReady());
    silent.writeFrame(FrameKind::join, encodeJoin({PeerId::make("Mute"), "ctx"}));
    ASSERT_TRUE(waitFor([&] { return host.invitationCount() == 2; }));
    host.transport->answer(host.read([](const Node& n) { return n.invitations[1].link; }), true);
    net::FrameReader::Frame welcome;
    ASSERT_TRUE(silent.readFrame(welcome));
    EXPECT_EQ(welcome.kind, FrameKind::welcome);

    for (int s = 0; s < 6; ++s) {
        clock.advance(1.0);
        viewer.transport->drain();
        host.transport->drain();
        QTest::qWait(20);  // heartbeats cross the loopback
        viewer.transport->drain();
        host.transport->drain();
    }
    ASSERT_TRUE(waitFor([&] { return host.logged("Mute: silent for 5 s; dropped"); }));
    EXPECT_TRUE(silent.waitClosed());
    EXPECT_TRUE(host.connectedTo(viewer.me));
    EXPECT_TRUE(viewer.connectedTo(host.me));
}

TEST_F(Transport, BadInputIsRefusedAndLoggedWithoutDisturbingAnAdmittedViewer)
{
    NetLimits limits;
    limits.maxBlobBytes = 4096;
    Node host("Host", identityA(), clock, limits);
    Node viewer("Viewer", identityB(), clock, limits);
    host.listen();
    join(viewer, host);
    const auto stillFine = [&](int expected) {
        host.transport->sender()->send("ping", {viewer.me}, SendMode::reliable);
        viewer.transport->sender()->send("pong", {host.me}, SendMode::reliable);
        return waitFor([&] { return viewer.receivedCount() == size_t(expected) && host.receivedCount() == size_t(expected); });
    };

    {  // garbage instead of a TLS handshake
        test::RawPeer garbage(host.port);
        ASSERT_TRUE(garbage.waitReady());
        garbage.write(QByteArray(64, '\x17') + "GET / HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(garbage.waitClosed());
        ASSERT_TRUE(waitFor([&] { return host.logged("TLS handshake failed"); }));
    }
    EXPECT_TRUE(stillFine(1));

    {  // a handshake that never finishes
        test::RawPeer idle(host.port);
        ASSERT_TRUE(idle.waitReady());
        QTest::qWait(50);
        for (int s = 0; s < 10; ++s) {
            clock.advance(1.0);
            host.transport->drain();
            viewer.transport->drain();
            QTest::qWait(5);
        }
        EXPECT_TRUE(idle.waitClosed());
        ASSERT_TRUE(waitFor([&] { return host.logged("handshake did not finish"); }));
    }
    EXPECT_TRUE(stillFine(2));

    {  // data before admission
        test::RawPeer eager(identityB(), host.port);
        ASSERT_TRUE(eager.waitReady());
        eager.writeFrame(FrameKind::join, encodeJoin({PeerId::make("Eager"), "ctx"}));
        eager.writeFrame(FrameKind::data, "too soon");
        EXPECT_TRUE(eager.waitClosed());
        ASSERT_TRUE(waitFor([&] { return host.logged("Eager: refused a frame: frame kind 4 not allowed now"); }));
        ASSERT_TRUE(waitFor([&] { return host.read([](const Node& n) { return n.withdrawn.size(); }) == 1; }));
        EXPECT_EQ(host.receivedCount(), 2u);
    }

    {  // a frame longer than the cap, after admission; and a name with control characters and 300 bytes
        test::RawPeer big(identityB(), host.port);
        ASSERT_TRUE(big.waitReady());
        const QString longName = QStringLiteral("Bad\nName\x07") + QString(300, QChar(u'é'));
        big.writeFrame(FrameKind::join, encodeJoin({PeerId(QUuid::createUuid(), longName), "ctx"}));
        ASSERT_TRUE(waitFor([&] { return host.invitationCount() == 3; }));
        const Invitation invitation = host.read([](const Node& n) { return n.invitations[2]; });
        const QString cleaned = invitation.peer.displayName();
        EXPECT_TRUE(cleaned.startsWith("BadNameé"));
        EXPECT_LE(cleaned.toUtf8().size(), 63);
        EXPECT_EQ(cleaned.toUtf8().size(), 63);  // 7 ASCII bytes + 28 two-byte characters
        host.transport->answer(invitation.link, true);
        net::FrameReader::Frame welcome;
        ASSERT_TRUE(big.readFrame(welcome));
        big.write(frameHeader(FrameKind::data, 4097));
        EXPECT_TRUE(big.waitClosed());
        ASSERT_TRUE(waitFor([&] { return host.logged("frame of 4097 bytes passes the cap of 4096"); }));
    }
    EXPECT_TRUE(stillFine(3));

    {  // a flood of requests to join from one device
        std::vector<std::unique_ptr<test::RawPeer>> flood;
        for (int i = 0; i < 8; ++i) {
            flood.push_back(std::make_unique<test::RawPeer>(identityB(), host.port));
            ASSERT_TRUE(flood.back()->waitReady());
            flood.back()->writeFrame(FrameKind::join, encodeJoin({PeerId::make("Flood"), "ctx"}));
        }
        ASSERT_TRUE(waitFor([&] { return host.logged("Flood: refused: too many requests to join"); }));
        QTest::qWait(100);
        // Four per device: the flood got four, the viewer's own device had none pending.
        EXPECT_EQ(host.invitationCount(), 3u + 4u);
    }
    EXPECT_TRUE(stillFine(4));
}

// Connections that never start TLS, from one loopback address other than the viewers' own.
std::vector<std::unique_ptr<QTcpSocket>> idleConnections(int count, quint16 port)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QStringLiteral("127.0.0.2")), 0);
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

int closedCount(const std::vector<std::unique_ptr<QTcpSocket>>& sockets)
{
    return int(std::count_if(sockets.begin(), sockets.end(),
                             [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(Transport, IdleConnectionsRenewedFromOneAddressKeepNoViewerOutAndAreLoggedOncePerInterval)
{
    const NetLimits limits;  // 16 handshakes in all, 4 per address
    Node host("Host", identityA(), clock);
    host.listen();
    const auto refusalLines = [&](const QString& part) {
        return host.read([&](const Node& n) {
            return std::count_if(n.logs.begin(), n.logs.end(),
                                 [&](const QString& l) { return l.startsWith("127.0.0.2: ") && l.contains(part); });
        });
    };

    for (int round = 0; round < 2; ++round) {
        auto idle = idleConnections(16, host.port);
        const int refused = 16 - limits.maxHandshakesPerAddress;
        ASSERT_TRUE(waitFor([&] { return closedCount(idle) == refused; })) << "round " << round;

        Node viewer(QStringLiteral("Viewer %1").arg(round), identityB(), clock);
        join(viewer, host);
        EXPECT_TRUE(host.connectedTo(viewer.me)) << "round " << round;
        EXPECT_EQ(refusalLines("refused: too many unfinished handshakes"), round + 1) << "one line per interval";

        // The held ones time out; the refusals of the interval are summed up in one line.
        for (int s = 0; s < int(limits.handshakeSeconds); ++s) {
            clock.advance(1.0);
            host.transport->drain();
        }
        ASSERT_TRUE(waitFor([&] { return closedCount(idle) == 16; }));
        ASSERT_TRUE(waitFor([&] { return refusalLines(QStringLiteral("refused %1 more connections").arg(refused - 1)) == round + 1; }));
    }
}

// What ends before a join is said like a refusal: once per address, kind and interval, then
// summed up; and past a count of addresses the rest are summed up together, so a peer cycling
// through its addresses grows neither the log nor what the host keeps to say it.
TEST_F(Transport, EndsBeforeAJoinAreSummedUpPerAddressAndPastACountOfAddressesTogether)
{
    NetLimits limits;
    limits.refusalLogAddresses = 8;
    Node host("Host", identityA(), clock, limits);
    host.listen();
    const auto lines = [&](const QString& part) {
        return host.read([&](const Node& n) {
            return std::count_if(n.logs.begin(), n.logs.end(), [&](const QString& l) { return l.contains(part); });
        });
    };

    for (int i = 0; i < 20; ++i) {  // frames not allowed before a join, from 127.0.0.1
        test::RawPeer eager(identityB(), host.port);
        ASSERT_TRUE(eager.waitReady());
        eager.writeFrame(FrameKind::data, "too soon");
        EXPECT_TRUE(eager.waitClosed());
    }
    for (int i = 1; i <= 12; ++i) {  // garbage instead of TLS, each from an address of its own
        QTcpSocket garbage;
        garbage.bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(i)), 0);
        garbage.connectToHost(QHostAddress(QHostAddress::LocalHost), host.port);
        ASSERT_TRUE(garbage.waitForConnected(10'000));
        garbage.write(QByteArray(64, '\x17') + "GET / HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(waitFor([&] { return garbage.state() == QAbstractSocket::UnconnectedState; }));
    }
    ASSERT_TRUE(waitFor([&] { return lines("TLS handshake failed") == limits.refusalLogAddresses - 1; }));
    EXPECT_EQ(lines("127.0.0.1: refused a frame: frame kind 4 not allowed now"), 1);

    for (int s = 0; s < int(limits.refusalLogSeconds); ++s) {
        clock.advance(1.0);
        host.transport->drain();
    }
    EXPECT_TRUE(waitFor([&] {
        return lines("127.0.0.1: refused 19 more connections before their request to join, for the same reason") == 1;
    }));
    const int overflow = 12 - (limits.refusalLogAddresses - 1);
    EXPECT_EQ(lines(QStringLiteral("other addresses: refused %1 more connections before their request to join").arg(overflow)), 1);
    QTest::qWait(100);
    EXPECT_EQ(lines("TLS handshake failed"), limits.refusalLogAddresses - 1) << "nothing more said one by one";
}

// Handshakes are judged by their progress (TLS, then the join), whatever bytes they send: each
// kind of holder is closed at its stage's bound and not before, and while sixteen of them are
// renewed a real viewer gets in within its own tries, from a fifth address and from an address
// the holders share. (A half-open handshake, whose peer stopped acknowledging, makes no
// progress either: the host cannot tell it from the silent one.)
TEST_F(Transport, HandshakesAreJudgedByProgressAndHoldersRenewedToTheCapsKeepNoViewerOut)
{
    using Kind = test::HandshakeHolders::Kind;
    const NetLimits limits;  // 16 handshakes in all, 4 per address, 2 s for TLS and 2 s for the join
    struct Case {
        const char* what;
        std::optional<Kind> kind;  // none: only the viewer
        double closedAfter;        // on the host's clock
    };
    const Case cases[] = {
        {"silent", Kind::silent, limits.tlsSeconds},
        {"a byte of a ClientHello every 0.3 s", Kind::trickling, limits.tlsSeconds},
        {"heartbeats after TLS and no join", Kind::heartbeats, limits.joinSeconds},
        {"a real viewer alone", std::nullopt, 0},
    };
    const QStringList others{"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    const QStringList withTheViewers{"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
    int round = 0;
    for (const Case& c : cases) {
        for (const QStringList& addresses : {others, withTheViewers}) {
            SCOPED_TRACE(std::string(c.what) + (addresses == others ? ", from four other addresses" : ", also from the viewer's"));
            Node host("Host", identityA(), clock, limits);
            host.listen();
            std::unique_ptr<test::HandshakeHolders> holders;
            if (c.kind) {
                holders = std::make_unique<test::HandshakeHolders>(*c.kind, host.port, addresses, limits.maxHandshakesPerAddress);
                ASSERT_TRUE(waitFor([&] { return holders->standing() == limits.maxHandshakes; }));
                // A holder stands once its own side is through; the host stamps the stage when it
                // reads that, later on a loaded machine. The manual clock must not move before.
                QTest::qWait(1000);
                host.transport->drain();
                // Not closed before the bound of their stage, however long they talk meanwhile;
                // closed by the tick after it.
                for (double t = 0.25; t < c.closedAfter; t += 0.25) {
                    clock.advance(0.25);
                    host.transport->drain();
                    QTest::qWait(100);
                }
                host.transport->drain();
                EXPECT_EQ(holders->ended(), 0);
                clock.advance(0.25 + limits.heartbeatSeconds);  // one tick's period past the bound
                host.transport->drain();
                EXPECT_TRUE(waitFor([&] { return holders->ended() >= limits.maxHandshakes; }));
                // Renewed at once: the viewer below meets sixteen fresh ones.
                ASSERT_TRUE(waitFor([&] { return holders->standing() == limits.maxHandshakes; }));
                host.transport->drain();
            }

            // A viewer from 127.0.0.1 while the holders are renewed as they go.
            Node viewer(QStringLiteral("Viewer %1").arg(round++), identityB(), clock, limits);
            joinWithinItsTries(viewer, host, limits);
            if (!c.kind)
                continue;

            // The ones that came after go in turn.
            holders->stopRenewing();
            for (int s = 0; s < 5; ++s) {
                clock.advance(1.0);
                host.transport->drain();
                QTest::qWait(50);
            }
            ASSERT_TRUE(waitFor([&] { return holders->standing() == 0; }));
            EXPECT_TRUE(host.connectedTo(viewer.me));
        }
    }
}

// Handshakes their peer closes and reopens itself before they count as stuck (silent ones, ones
// that trickle a ClientHello, ones past TLS with heartbeats), sixteen of them from four
// addresses, keep no real viewer from a fifth address out: it takes a place from them.
TEST_F(Transport, HandshakesThatRenewThemselvesKeepNoViewerFromAnotherAddressOut)
{
    using Kind = test::HandshakeHolders::Kind;
    const NetLimits limits;  // 16 handshakes in all, 4 per address, stuck after 0.5 s
    const QStringList others{"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    int round = 0;
    for (const Kind kind : {Kind::silent, Kind::trickling, Kind::heartbeats}) {
        SCOPED_TRACE(int(kind));
        Node host("Host", identityA(), clock, limits);
        host.listen();
        // Each closed by its peer 0.4 s after it opened, however little the host's clock moved.
        test::HandshakeHolders holders(kind, host.port, others, limits.maxHandshakesPerAddress, 400);
        ASSERT_TRUE(waitFor([&] { return holders.opened() >= 3 * limits.maxHandshakes; })) << "they renew themselves";

        Node viewer(QStringLiteral("Viewer %1").arg(round++), identityB(), clock, limits);
        joinWithinItsTries(viewer, host, limits);
        EXPECT_TRUE(host.connectedTo(viewer.me));
    }
}

// How many of the requests `node` was asked that are still unanswered and open came from peers
// named with `prefix`.
int pendingFrom(const Node& node, const QString& prefix)
{
    return node.read([&](const Node& n) {
        return int(std::count_if(n.invitations.begin(), n.invitations.end(), [&](const Invitation& i) {
            return i.peer.displayName().startsWith(prefix) &&
                   std::find(n.withdrawn.begin(), n.withdrawn.end(), i.link) == n.withdrawn.end();
        }));
    });
}

// The link of the request of the peer named `name`, once it has reached `host`.
std::optional<std::uint64_t> requestOf(const Node& host, const QString& name)
{
    std::optional<std::uint64_t> link;
    (void)waitFor([&] {
        link = host.read([&](const Node& n) -> std::optional<std::uint64_t> {
            for (const Invitation& i : n.invitations) {
                if (i.peer.displayName() == name)
                    return i.link;
            }
            return std::nullopt;
        });
        return link.has_value();
    }, 60'000);
    return link;
}

// Lets in the request of `viewer`, and waits until it is in.
void admitNamed(Node& host, Node& viewer)
{
    const auto link = requestOf(host, viewer.me.displayName());
    ASSERT_TRUE(link) << "its request reached the host";
    host.transport->answer(*link, true);
    ASSERT_TRUE(waitFor([&] { return viewer.connectedTo(host.me) && host.connectedTo(viewer.me); }));
}

// An attacker with more addresses than the host has handshake places, one place on each, each a
// handshake past TLS that says nothing more and is reopened as soon as the host closes it: a
// real viewer's handshake in progress keeps its place, and the viewer gets in within its own
// request's time, in line behind those that came before it. What was closed says why.
TEST_F(Transport, AnAttackerHoldingOnePlaceOnEachOfManyAddressesAndReopeningAtOnceKeepsNoViewerOut)
{
    const NetLimits limits;  // 16 handshakes in all, stuck after 0.5 s
    int round = 0;
    for (const int addresses : {17, 32}) {
        SCOPED_TRACE(addresses);
        Node host("Host", identityA(), clock, limits);
        host.listen();
        QStringList from;
        for (int i = 1; i <= addresses; ++i)
            from << QStringLiteral("127.0.1.%1").arg(i);
        test::HandshakeHolders holders(test::HandshakeHolders::Kind::tlsSilent, host.port, from, 1, 0, true);
        ASSERT_TRUE(waitFor([&] { return holders.standing() == limits.maxHandshakes; }, 60'000));
        // The places change hands a few times first.
        for (int step = 0; step < 8; ++step) {
            clock.advance(0.25);
            host.transport->drain();
            QTest::qWait(100);
        }
        ASSERT_TRUE(waitFor([&] { return holders.opened() >= addresses + limits.maxHandshakes; })) << "they reopen";

        Node viewer(QStringLiteral("Viewer %1").arg(round++), identityB(), clock, limits);
        joinWithinItsTries(viewer, host, limits);
        EXPECT_TRUE(host.logged("closed: its handshake made no progress for 0.5 s and made room for a new connection"));
        EXPECT_FALSE(host.logged("127.0.0.1: closed")) << "the viewer's own handshake kept its place";
    }
}

// A request that finds no place, is ended to make room for another address's, or is left
// unanswered past the host's time was declined by nobody: its viewer is told that the host is
// busy, and the host's user never seems to have said no.
TEST_F(Transport, ARequestEndedForRoomOrForAgeOrRefusedOverTheCapsTellsItsViewerTheHostIsBusy)
{
    NetLimits limits;
    limits.maxInvites = 2;
    limits.maxInvitesPerAddress = 2;
    limits.silenceSeconds = 1e6;  // the manual clock's steps outrun the heartbeats
    NetLimits patient = limits;
    patient.inviteTimeoutSeconds = 60;  // the host's time for a request runs out first
    Node host("Host", identityA(), clock, limits);
    host.listen();
    const QString busy = "Host: not admitted: the host is busy; try again later";
    const auto toldBusy = [&](Node& viewer) {
        EXPECT_TRUE(waitFor([&] { return viewer.logged(busy) && viewer.lastState() == PeerState::notConnected; }));
        EXPECT_FALSE(viewer.logged("declined"));
    };

    Node first("First", identityB(), clock, patient), second("Second", identityB(), clock, patient);
    first.transport->connectTo(host.me, {QHostAddress(QHostAddress::LocalHost)}, host.port, "ctx");
    ASSERT_TRUE(requestOf(host, "First"));
    second.transport->connectTo(host.me, {QHostAddress(QHostAddress::LocalHost)}, host.port, "ctx");
    ASSERT_TRUE(requestOf(host, "Second"));

    {
        SCOPED_TRACE("ended to make room for a request from another address");
        test::HandshakeHolders other(test::HandshakeHolders::Kind::joining, host.port, {"127.0.0.2"}, 1);
        ASSERT_TRUE(requestOf(host, "Joiner 1"));
        toldBusy(first);
        // The host notes the close once its link is done, which may come after the viewer read the
        // frame that said so.
        EXPECT_TRUE(waitFor([&] { return host.logged("closed unanswered to make room for a request from another address"); }));

        SCOPED_TRACE("refused over the caps");
        Node third("Third", identityB(), clock, patient);
        third.transport->connectTo(host.me, {QHostAddress(QHostAddress::LocalHost)}, host.port, "ctx");
        toldBusy(third);
        EXPECT_TRUE(waitFor([&] { return host.logged("refused: too many requests to join"); }));
    }

    SCOPED_TRACE("unanswered past the host's time");
    for (int s = 0; s <= int(limits.inviteTimeoutSeconds) && !second.logged(busy); ++s) {
        clock.advance(1.0);
        host.transport->drain();
        QTest::qWait(20);
    }
    toldBusy(second);
    EXPECT_TRUE(waitFor([&] { return host.logged("unanswered for 15 s; closed"); }));
}

// Peers from one address, each asking to join with a key and a name of its own and then keeping
// its link alive, hold only a few of the host's unanswered requests, and none past the time a
// viewer's own request waits; a real viewer from another address still gets its request
// through; and what ends them is said per address, never under the names they chose.
TEST_F(Transport, AJoinFloodFromOneAddressHoldsAFewRequestsForALimitedTimeAndIsSaidPerAddress)
{
    NetLimits limits;  // 8 unanswered requests an address, each for 15 s
    limits.silenceSeconds = 1e6;  // the manual clock's steps outrun the flood's heartbeats
    Node host("Host", identityA(), clock, limits);
    host.listen();
    // Four more than the address may hold, refused and renewed without pause.
    test::HandshakeHolders flood(test::HandshakeHolders::Kind::joining, host.port, {"127.0.0.2"},
                                 limits.maxInvitesPerAddress + 4);
    ASSERT_TRUE(waitFor([&] {
        return pendingFrom(host, "Joiner") == limits.maxInvitesPerAddress && host.logged("refused: too many requests to join");
    }, 60'000));

    Node viewer("Viewer", identityB(), clock, limits);
    viewer.transport->connectTo(host.me, {QHostAddress(QHostAddress::LocalHost)}, host.port, "ctx");
    admitNamed(host, viewer);
    EXPECT_EQ(pendingFrom(host, "Joiner"), limits.maxInvitesPerAddress);

    // Unanswered past the viewer's own time, the flood's requests end; renewed, new ones wait.
    const auto endedJoiners = [&] { return int(host.read([](const Node& n) { return n.withdrawn.size(); })); };
    for (int s = 0; s <= int(limits.inviteTimeoutSeconds); ++s) {
        clock.advance(1.0);
        host.transport->drain();
        QTest::qWait(20);
        EXPECT_LE(pendingFrom(host, "Joiner"), limits.maxInvitesPerAddress);
    }
    ASSERT_TRUE(waitFor([&] { return endedJoiners() >= limits.maxInvitesPerAddress; }));
    EXPECT_TRUE(waitFor([&] { return host.logged("127.0.0.2: request to join of Joiner") && host.logged("unanswered for 15 s; closed"); }));
    EXPECT_TRUE(host.connectedTo(viewer.me));

    // One line per address, kind and interval, then a line that sums the rest up.
    for (int s = 0; s < int(limits.refusalLogSeconds); ++s) {
        clock.advance(1.0);
        host.transport->drain();
        QTest::qWait(20);
    }
    EXPECT_TRUE(waitFor([&] { return host.logged("127.0.0.2: ") && host.logged("more requests to join ended, for the same reason"); }));
    const auto logs = host.read([](const Node& n) { return n.logs; });
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](const QString& l) { return l.startsWith("Joiner"); }), 0);
    const auto perJoiner = std::count_if(logs.begin(), logs.end(), [](const QString& l) { return l.contains("request to join of Joiner"); });
    EXPECT_LE(perJoiner, 2 * 3) << "two kinds of end, in at most three intervals";
    EXPECT_GT(flood.opened(), 4 * perJoiner);
}

// Over the cap in all, a request from an address that holds none takes the place of the oldest
// of the address holding the most, whose link closes; the flood's own renewals take nothing back.
TEST_F(Transport, OverTheCapInAllARequestFromAnotherAddressTakesTheOldestPlaceOfTheAddressHoldingTheMost)
{
    NetLimits limits;
    limits.maxInvites = 8;
    limits.maxInvitesPerAddress = 4;
    limits.silenceSeconds = 1e6;
    Node host("Host", identityA(), clock, limits);
    host.listen();
    test::HandshakeHolders flood(test::HandshakeHolders::Kind::joining, host.port, {"127.0.0.2", "127.0.0.3"}, 4);
    ASSERT_TRUE(waitFor([&] { return pendingFrom(host, "Joiner") == limits.maxInvites; }, 60'000));
    const size_t endedBefore = host.read([](const Node& n) { return n.withdrawn.size(); });
    const int floodEndedBefore = flood.ended();

    Node viewer("Viewer", identityB(), clock, limits);
    viewer.transport->connectTo(host.me, {QHostAddress(QHostAddress::LocalHost)}, host.port, "ctx");
    ASSERT_TRUE(requestOf(host, "Viewer")) << "its request reached the host";
    ASSERT_TRUE(waitFor([&] { return host.read([](const Node& n) { return n.withdrawn.size(); }) == endedBefore + 1; }));
    EXPECT_TRUE(waitFor([&] { return host.logged("closed unanswered to make room for a request from another address"); }));
    // The one closed, then its renewal refused.
    ASSERT_TRUE(waitFor([&] { return flood.ended() >= floodEndedBefore + 2; }));
    EXPECT_EQ(pendingFrom(host, "Joiner"), limits.maxInvites - 1) << "the flood's renewals took no place back";
    admitNamed(host, viewer);
}

TEST_F(Transport, AFrameThatTricklesInIsClosedAfterTheHandshakeTime)
{
    Node host("Host", identityA(), clock);
    Node viewer("Viewer", identityB(), clock);
    host.listen();
    join(viewer, host);

    auto slowPeer = admitRaw(host, PeerId::make("Slow"));
    test::RawPeer& slow = *slowPeer;

    // Announces the largest frame, then sends a byte a second: never silent, never done.
    slow.write(frameHeader(FrameKind::data, 16 * 1024 * 1024));
    for (int s = 0; s < 11 && slow.isOpen(); ++s) {
        slow.write("x");
        QTest::qWait(20);
        clock.advance(1.0);
        host.transport->drain();
        viewer.transport->drain();
    }
    EXPECT_TRUE(slow.waitClosed());
    ASSERT_TRUE(waitFor([&] { return host.logged("Slow: refused: a frame did not complete in 10 s"); }));
    EXPECT_FALSE(host.logged("Slow: silent"));
    EXPECT_TRUE(host.connectedTo(viewer.me));

    // A whole frame that arrives in pieces is delivered as one blob.
    const QByteArray blob = numbered(7, 200 * 1024);
    auto piecesPeer = admitRaw(host, PeerId::make("Pieces"));
    test::RawPeer& pieces = *piecesPeer;
    const QByteArray frame = encodeFrame(FrameKind::data, blob);
    for (qsizetype at = 0; at < frame.size(); at += 70 * 1000) {
        pieces.write(frame.mid(at, 70 * 1000));
        QTest::qWait(5);
    }
    ASSERT_TRUE(waitFor([&] { return host.receivedCount() == 1; }));
    EXPECT_EQ(host.receivedSoFar()[0].second, blob);
}

TEST_F(Transport, AFloodingViewerIsHeldToTheRateLimitAndLoggedOnceASecondWhileAnotherIsServed)
{
    NetLimits limits;
    limits.maxMessagesPerSecond = 200;
    Node host("Host", identityA(), clock, limits);
    Node viewer("Viewer", identityB(), clock, limits);
    host.listen();
    join(viewer, host);

    const PeerId flooder = PeerId::make("Flood");
    auto floodPeer = admitRaw(host, flooder);
    test::RawPeer& flood = *floodPeer;

    const auto from = [&](const PeerId& peer) {
        return host.read([&](const Node& n) {
            return std::count_if(n.received.begin(), n.received.end(), [&](const auto& r) { return r.first == peer; });
        });
    };
    QByteArray burst;
    for (int i = 0; i < 1000; ++i)
        burst += encodeFrame(FrameKind::data, numbered(i, 16));
    flood.write(burst);
    for (int i = 0; i < 10; ++i)
        viewer.transport->sender()->send(numbered(i, 16), {host.me}, SendMode::reliable);
    ASSERT_TRUE(waitFor([&] { return from(viewer.me) == 10; }));
    flood.write(encodeFrame(FrameKind::data, "last"));
    // The clock stands still, so the whole burst falls in one window.
    ASSERT_TRUE(waitFor([&] { return from(flooder) == 200; }));
    QTest::qWait(200);
    host.transport->drain();
    EXPECT_EQ(from(flooder), 200);

    clock.advance(1.0);
    host.transport->drain();
    ASSERT_TRUE(waitFor([&] { return host.logged("Flood: dropped 801 messages over the limit of 200 a second"); }));
    EXPECT_FALSE(host.logged("Viewer: dropped"));
    flood.write(encodeFrame(FrameKind::data, "next second"));
    ASSERT_TRUE(waitFor([&] { return from(flooder) == 201; }));
    EXPECT_TRUE(host.connectedTo(flooder));

    // Drops not yet said when the flooder goes are said as it goes, not lost.
    flood.write(burst.left(300 * encodeFrame(FrameKind::data, numbered(0, 16)).size()));
    ASSERT_TRUE(waitFor([&] { return from(flooder) == 400; }));
    flood.socket().disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return !host.connectedTo(flooder); }));
    EXPECT_TRUE(host.logged("Flood: dropped 101 messages over the limit of 200 a second"));
}

TEST_F(Transport, APeerThatTakesNothingIsClosedAsStalledWhileASlowReaderStays)
{
    NetLimits limits;
    limits.stallSeconds = 6;  // any bound: the slow reader takes some within each second
    Node host("Host", identityA(), clock, limits);
    Node viewer("Viewer", identityB(), clock);
    host.listen();
    join(viewer, host);
    const PeerId stalledId = PeerId::make("Stalled");
    const PeerId slowId = PeerId::make("Slow");
    auto stalled = admitRaw(host, stalledId);
    auto slow = admitRaw(host, slowId);
    // Each socket takes in only so much at a time; the rest waits in the kernels, then in the host.
    stalled->socket().setReadBufferSize(16 * 1024);
    slow->socket().setReadBufferSize(64 * 1024);

    auto& sender = *host.transport->sender();
    for (int i = 0; i < 64; ++i)
        sendOffGui(sender, numbered(i, 64 * 1024), i % 4 ? slowId : stalledId, SendMode::reliable);
    ASSERT_TRUE(waitFor([&] { return sender.queuedBytes(stalledId) > 0 && sender.queuedBytes(slowId) > 0; }));
    QTest::qWait(200);  // the kernels' buffers fill

    const QString closedLine =
        QStringLiteral("Stalled: took no data for %1 s; disconnected as stalled").arg(limits.stallSeconds);
    // Seconds on the manual clock until the close: the bound counts from when the kernels' buffers
    // are full, which on a loaded machine can take a few of these steps. Each second the slow
    // reader takes a little, and the clock moves on only once the host has seen it go.
    const int stallSeconds = int(limits.stallSeconds);
    for (int s = 0; s < 5 * stallSeconds && !host.logged(closedLine); ++s) {
        // Both keep sending heartbeats; only the slow one reads.
        stalled->writeFrame(FrameKind::heartbeat);
        slow->writeFrame(FrameKind::heartbeat);
        const std::int64_t waiting = sender.queuedBytes(slowId);
        slow->socket().read(64 * 1024);
        (void)waitFor([&] { return sender.queuedBytes(slowId) < waiting; }, 3000);
        clock.advance(1.0);
        host.transport->drain();
        viewer.transport->drain();
        if (s < stallSeconds - 1) {
            EXPECT_FALSE(host.logged(closedLine)) << "second " << s + 1;
        }
    }
    ASSERT_TRUE(waitFor([&] { return !host.connectedTo(stalledId); }));
    // The line reaches the log a moment after the link is gone.
    ASSERT_TRUE(waitFor([&] { return host.logged(closedLine); }));
    EXPECT_EQ(host.read([&](const Node& n) { return std::count(n.logs.begin(), n.logs.end(), closedLine); }), 1);
    EXPECT_TRUE(host.connectedTo(slowId));
    EXPECT_GT(sender.queuedBytes(slowId), 0) << "its data waited all along";
    EXPECT_TRUE(host.connectedTo(viewer.me));
}

// Real time from here on: the caps and the viewers' tries against a host as it runs.
class TransportJoining : public ::testing::Test {
protected:
    Clock& clock = Clock::system();

    // Lets every request in as it comes, until `done`; false when `done` did not come in time.
    static bool admitUntil(Node& host, const std::function<bool()>& done, int ms)
    {
        size_t answered = 0;
        return waitFor([&] {
            const auto invitations = host.read([](const Node& n) { return n.invitations; });
            for (; answered < invitations.size(); ++answered)
                host.transport->answer(invitations[answered].link, true);
            return done();
        }, ms);
    }
};

TEST_F(TransportJoining, EightViewersStartingTogetherFromOneAddressAreAllAdmitted)
{
    Node host("Host", identityA(), clock);
    host.listen();
    std::vector<DeviceIdentity> identities;
    std::vector<std::unique_ptr<Node>> viewers;
    for (int i = 0; i < 8; ++i) {
        identities.push_back(DeviceIdentity::create().value());
        viewers.push_back(std::make_unique<Node>(QStringLiteral("Viewer %1").arg(i), identities.back(), clock));
    }
    for (const auto& viewer : viewers)
        viewer->transport->connectTo(host.me, {QHostAddress(QHostAddress::LocalHost)}, host.port, "ctx");
    const auto allIn = [&] {
        return std::all_of(viewers.begin(), viewers.end(), [&](const auto& v) { return v->connectedTo(host.me); });
    };
    EXPECT_TRUE(admitUntil(host, allIn, 10'000));
    EXPECT_EQ(host.transport->connectedPeers().size(), 8);
}

TEST(DeviceIdentityTest, TokenIsAnUpperCaseUuidOfTheKeyAndSurvivesTheStoredKey)
{
    const auto made = DeviceIdentity::create();
    ASSERT_TRUE(made.ok());
    const QString token = made.value().token();
    EXPECT_EQ(token.size(), 36);
    EXPECT_EQ(token, token.toUpper());
    EXPECT_FALSE(QUuid::fromString(token).isNull());
    EXPECT_EQ(tokenOf(made.value().certificate()), token);

    const auto reloaded = DeviceIdentity::fromPrivateKeyPem(made.value().privateKeyPem());
    ASSERT_TRUE(reloaded.ok());
    EXPECT_EQ(reloaded.value().token(), token);
    EXPECT_NE(DeviceIdentity::create().value().token(), token);
    EXPECT_FALSE(DeviceIdentity::fromPrivateKeyPem("not a key").ok());
    EXPECT_TRUE(tokenOf(QSslCertificate()).isEmpty());
}

}  // namespace
