// The viewer's wiring between real sessions in one process (127.0.0.1, in-process discovery):
// the receiver's requests and the screen's messages reach the watched host and no other, nothing
// is sent without a host or after the session was replaced, the host's control answers reach the
// viewer state, and a viewer that leaves is logged as gone without a failure.

#include "App/Composition/ViewerWiring.h"
#include "App/Packet/Packet.h"
#include "Platform/Net/DeviceIdentity.h"
#include "Platform/Net/LocalDiscovery.h"
#include "fixtures/FakeDisplayLayer.h"
#include "fixtures/LogLines.h"
#include "fixtures/TinyH264.h"
#include "fixtures/ViewerCallbacks.h"
#include "support/TestEnvironment.h"

#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

using namespace qm;
namespace h264 = qm::test::h264;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 15000) { return QTest::qWaitFor(done, ms); }

Collect logging()
{
    Collect collect;
    collect.log = true;
    return collect;
}

// A hosting session that admits every viewer and keeps what they send, by message name.
class TestHost {
public:
    TestHost(const QString& name, const std::shared_ptr<net::LocalDiscovery>& discovery, Diagnostics& log)
    {
        Session::Setup setup;
        setup.discovery = discovery;
        setup.identity = std::make_shared<const net::DeviceIdentity>(net::DeviceIdentity::create().value());
        setup.diagnostics = &log;
        setup.listenAddress = QHostAddress(QHostAddress::LocalHost);
        session = std::make_unique<Session>(std::move(setup), name);
        QObject::connect(session.get(), &Session::invitesChanged, session.get(), [this] {
            for (const Session::Invite& invite : session->invites())
                QMetaObject::invokeMethod(session.get(), [respond = invite.respond] { respond(true); },
                                          Qt::QueuedConnection);
        });
        session->setOnPacket([this](const PeerId&, const QByteArray& blob) {
            std::lock_guard guard(lock);
            received.push_back(test::messageName(blob));
        });
        session->startHosting();
    }
    ~TestHost() { session->stop(); }

    std::vector<std::string> messages()
    {
        std::lock_guard guard(lock);
        return received;
    }
    bool got(const std::string& message)
    {
        const auto all = messages();
        return std::find(all.begin(), all.end(), message) != all.end();
    }
    void send(const QByteArray& blob, const PeerId& to) { session->sender()->send(blob, {to}, Session::SendMode::reliable); }

    std::unique_ptr<Session> session;

private:
    std::mutex lock;  // guards `received`
    std::vector<std::string> received;
};

class ViewerWiringTest : public ::testing::Test {
protected:
    void SetUp() override { test::clearSettings(); }

    std::unique_ptr<Session> viewerSession(const QString& name = QStringLiteral("Viewer"))
    {
        Session::Setup setup;
        setup.discovery = discovery;
        setup.identity = viewerKey;
        setup.diagnostics = &viewerLog;
        setup.listenAddress = QHostAddress(QHostAddress::LocalHost);
        auto session = std::make_unique<Session>(std::move(setup), name);
        session->startBrowsing();
        return session;
    }
    static void join(Session& viewer, const TestHost& host)
    {
        ASSERT_TRUE(waitFor([&] { return viewer.hosts().contains(host.session->me()); }));
        viewer.join(host.session->me());
        ASSERT_TRUE(waitFor([&] { return viewer.watching() == host.session->me(); }));
    }

    // A frame of the tiny stream, stamped with the receiver's clock.
    QByteArray frame(bool keyframe, std::uint16_t sequence, std::optional<std::uint64_t> token = {})
    {
        Packet::Decoded d;
        d.keyframe = keyframe;
        d.sentMs = clock.hostTimeMs();
        d.sequence = sequence;
        d.baseSequence = sequence;
        d.ltrToken = token;
        if (keyframe) {
            d.sps = h264::sps(2, 1);
            d.pps = h264::pps();
        }
        d.payload = QByteArray::number(sequence);
        return Packet::encodeVideo(d);
    }

    Diagnostics hostLog{logging()};
    Diagnostics viewerLog{logging()};
    std::shared_ptr<net::LocalDiscovery> discovery = net::LocalDiscovery::make();
    std::shared_ptr<const net::DeviceIdentity> viewerKey =
        std::make_shared<const net::DeviceIdentity>(net::DeviceIdentity::create().value());
    ManualClock clock;  // the receiver's
    test::FakeDisplayLayer* layer = new test::FakeDisplayLayer;
    VideoReceiver receiver{std::unique_ptr<video::DisplayLayer>(layer), clock, Collect{}};
    ViewerState state;
};

}  // namespace

TEST_F(ViewerWiringTest, RequestsAndMessagesGoToTheWatchedHostOnly)
{
    TestHost watched(QStringLiteral("Watched"), discovery, hostLog);
    TestHost other(QStringLiteral("Other"), discovery, hostLog);
    auto viewer = viewerSession();
    ViewerWiring wiring(*viewer, receiver, state);
    layer->setBounds(QSizeF(320, 160));

    // No host watched yet: nothing goes anywhere.
    receiver.askForKeyframe();
    wiring.sendToHost(Packet::encodeReaction(Packet::Reaction::hand));

    // Admitted by both hosts, the viewer watches the one admitted last and leaves the other.
    join(*viewer, other);
    join(*viewer, watched);
    ASSERT_TRUE(waitFor([&] { return viewer->connected() == QList<PeerId>{watched.session->me()}; }));
    clock.advance(1.0);  // past the keyframe throttle
    receiver.askForKeyframe();
    ASSERT_TRUE(waitFor([&] { return watched.got("needKeyframe"); }));

    // The host's keyframe arrives through the session; once shown, its token is acknowledged.
    watched.send(frame(true, 10, 7), viewer->me());
    ASSERT_TRUE(waitFor([&] { return receiver.pendingCount() == 1; }));
    clock.advance(0.2);
    ASSERT_TRUE(waitFor([&] { return watched.got("ackReference 7"); }));

    // A lost frame breaks the chain: the receiver asks for a refresh.
    watched.send(frame(false, 12), viewer->me());
    ASSERT_TRUE(waitFor([&] { return watched.got("needRefresh"); }));

    wiring.sendToHost(Packet::encodeReaction(Packet::Reaction::yes));
    ASSERT_TRUE(waitFor([&] { return watched.got("reaction"); }));

    EXPECT_EQ(watched.messages(),
              (std::vector<std::string>{"needKeyframe", "ackReference 7", "needRefresh", "reaction"}));
    EXPECT_TRUE(other.messages().empty());
}

TEST_F(ViewerWiringTest, AViewerAdmittedByTwoHostsEndsWithOneLink)
{
    TestHost first(QStringLiteral("First"), discovery, hostLog);
    TestHost second(QStringLiteral("Second"), discovery, hostLog);
    auto viewer = viewerSession();
    ViewerWiring wiring(*viewer, receiver, state);
    join(*viewer, first);
    ASSERT_TRUE(waitFor([&] { return first.session->connected().size() == 1; }));

    // Both rows tapped, both hosts let it in: the earlier link closes, on both sides.
    join(*viewer, second);
    ASSERT_TRUE(waitFor([&] { return first.session->connected().isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return viewer->connected() == QList<PeerId>{second.session->me()}; }));
    EXPECT_EQ(viewer->watching(), second.session->me());
    EXPECT_EQ(second.session->connected().size(), 1);
    // Leaving is no failure: each side says only that the other went.
    ASSERT_TRUE(waitFor([&] { return test::logLines(viewerLog).contains("First: disconnected"); }));
    for (const QString& line : test::logLines(viewerLog))
        EXPECT_TRUE(line.endsWith(QStringLiteral("connected")) || line.endsWith(QStringLiteral("connecting")))
            << line.toStdString();

}

TEST_F(ViewerWiringTest, NothingIsSentOnceTheSessionIsStoppedOrReplaced)
{
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "replaced" : "stopped");
        TestHost host(QStringLiteral("Host"), discovery, hostLog);
        auto first = viewerSession();
        auto wiring = std::make_unique<ViewerWiring>(*first, receiver, state);
        join(*first, host);

        // The first session ends; its wiring stays until the screen goes.
        first->stop();
        if (destroyed)
            first.reset();
        clock.advance(1.0);
        receiver.askForKeyframe();
        wiring->sendToHost(Packet::encodeReaction(Packet::Reaction::no));

        // A new session watches the same host; only a wiring made for it reaches the host.
        auto second = viewerSession(QStringLiteral("Viewer again"));
        join(*second, host);
        wiring.reset();  // one wiring per receiver at a time
        wiring = std::make_unique<ViewerWiring>(*second, receiver, state);
        clock.advance(1.0);
        receiver.askForKeyframe();
        ASSERT_TRUE(waitFor([&] { return host.got("needKeyframe"); }));
        EXPECT_EQ(host.messages(), std::vector<std::string>{"needKeyframe"});
        wiring.reset();
        second->stop();
    }
}

TEST_F(ViewerWiringTest, TheHostsAnswersReachTheStateAndLosingTheHostEndsControl)
{
    auto host = std::make_unique<TestHost>(QStringLiteral("Host"), discovery, hostLog);
    auto viewer = viewerSession();
    ViewerWiring wiring(*viewer, receiver, state);
    join(*viewer, *host);

    state.setAsked(true);
    host->send(Packet::encodeControlGranted(true), viewer->me());
    ASSERT_TRUE(waitFor([&] { return state.mayControl(); }));
    EXPECT_FALSE(state.asked());
    EXPECT_EQ(state.tool(), ViewerTool::control());

    // The host goes away: what it granted does not carry over to the next host.
    host.reset();
    ASSERT_TRUE(waitFor([&] { return !viewer->watching(); }));
    EXPECT_FALSE(state.mayControl());
    EXPECT_EQ(state.tool(), ViewerTool::watch());
}

TEST_F(ViewerWiringTest, AViewerThatLeavesIsLoggedAsDisconnectedWithoutAFailure)
{
    TestHost host(QStringLiteral("Host"), discovery, hostLog);
    auto viewer = viewerSession();
    auto wiring = std::make_unique<ViewerWiring>(*viewer, receiver, state);
    join(*viewer, host);
    ASSERT_TRUE(waitFor([&] { return host.session->connected().size() == 1; }));
    const auto hostBefore = test::logLines(hostLog).size();
    const auto viewerBefore = test::logLines(viewerLog).size();

    // As the viewer screen leaves: the wiring first, then the session.
    wiring.reset();
    viewer->stop();
    viewer.reset();
    ASSERT_TRUE(waitFor([&] { return host.session->connected().isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return test::logLines(hostLog).contains("Viewer: disconnected"); }));
    EXPECT_EQ(test::logLines(hostLog).mid(hostBefore).join(" | ").toStdString(), "Viewer: disconnected");
    for (const QString& line : test::logLines(viewerLog).mid(viewerBefore))
        EXPECT_EQ(line.toStdString(), "Host: disconnected");
}
