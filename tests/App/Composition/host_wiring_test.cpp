// The host's wiring on the test X server: the display list of its frame source, viewer messages
// routed to the coordinator, every send seen by the tap, and a stop that leaves no control.

#include "App/Composition/HostWiring.h"
#include "App/Packet/Packet.h"
#include "Platform/Net/DeviceIdentity.h"
#include "Platform/Net/LocalDiscovery.h"
#include "fixtures/TestXServer.h"
#include "fixtures/XAtom.h"
#include "support/TestEnvironment.h"

#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

using namespace qm;

namespace {

// QTest::qWaitFor keeps processing events while it polls the predicate, so queued network and
// signal work can run; it returns false if the predicate is still false after the timeout, 15 s by
// default.
bool waitFor(const std::function<bool()>& done, int ms = 15000) { return QTest::qWaitFor(done, ms); }

std::unique_ptr<Session> makeSession(const QString& name, const std::shared_ptr<net::LocalDiscovery>& discovery,
                                     Diagnostics& diagnostics)
{
    Session::Setup setup;
    setup.discovery = discovery;
    setup.identity = std::make_shared<const net::DeviceIdentity>(net::DeviceIdentity::create().value());
    setup.diagnostics = &diagnostics;
    setup.listenAddress = QHostAddress(QHostAddress::LocalHost);
    return std::make_unique<Session>(std::move(setup), name);
}

}  // namespace

class HostWiringTest : public test::XServerTest {
protected:
    void SetUp() override
    {
        XServerTest::SetUp();
        test::clearSettings();
    }

    // Sessions keep a pointer to `diagnostics`; as fixture members, it and `discovery` outlive the
    // sessions made as locals in the test body.
    Diagnostics diagnostics{Collect{}};
    std::shared_ptr<net::LocalDiscovery> discovery = net::LocalDiscovery::make();
};

TEST_F(HostWiringTest, RoutesViewerMessagesToTheCoordinatorAndTapsEverySend)
{
    auto hostSession = makeSession(QStringLiteral("Host"), discovery, diagnostics);
    // The tap appends to `tapped` under this lock, and the test reads it under the same lock.
    std::mutex lock;  // guards `tapped`
    std::vector<std::pair<QByteArray, QList<PeerId>>> tapped;
    HostEnvironment environment;
    environment.xDisplay = xserver().display();
    environment.diagnostics = &diagnostics;
    environment.sendTap = [&](const QByteArray& blob, const QList<PeerId>& to) {
        std::lock_guard guard(lock);
        tapped.emplace_back(blob, to);
    };
    HostWiring wiring(*hostSession, environment);

    // The test X server offers one display: the DUMMY0 output at 1920x1080.
    const std::vector<CaptureDisplay> displays = wiring.displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].id, test::internAtom(xserver().display(), "DUMMY0"));
    EXPECT_EQ(displays[0].bounds, QRect(0, 0, 1920, 1080));

    wiring.routePackets();
    // Admits every viewer: each change of the invite list answers yes to every listed invite,
    // queued so that `respond` runs after this handler returns.
    QObject::connect(hostSession.get(), &Session::invitesChanged, hostSession.get(), [&] {
        for (const Session::Invite& invite : hostSession->invites())
            QMetaObject::invokeMethod(hostSession.get(), [respond = invite.respond] { respond(true); },
                                      Qt::QueuedConnection);
    });
    hostSession->startHosting();
    auto viewer = makeSession(QStringLiteral("Viewer"), discovery, diagnostics);
    viewer->startBrowsing();
    // A viewer can join only a host it has already discovered; joining completes asynchronously.
    ASSERT_TRUE(waitFor([&] { return viewer->hosts().contains(hostSession->me()); }));
    viewer->join(hostSession->me());
    ASSERT_TRUE(waitFor([&] { return viewer->watching() == hostSession->me(); }));

    // A viewer's request reaches the coordinator; its grant leaves through the tap.
    viewer->sender()->send(Packet::requestControlMessage(), {hostSession->me()}, Session::SendMode::reliable);
    Broadcast& broadcast = *wiring.broadcast();
    ASSERT_TRUE(waitFor([&] { return broadcast.controlRequests().contains(viewer->me()); }));
    // The grant goes out at once: one tapped blob right after setControl shows that the host sent
    // nothing else through the tap, and that the viewer's request did not pass through it.
    ASSERT_TRUE(broadcast.setControl(viewer->me(), true));
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(tapped.size(), 1u);
        EXPECT_EQ(tapped[0].first, Packet::encodeControlGranted(true));
        EXPECT_EQ(tapped[0].second, QList<PeerId>{viewer->me()});
    }

    // stop() completes asynchronously; once it is ready, no peer still holds control and capture
    // has ended.
    auto stopping = wiring.stop();
    ASSERT_TRUE(waitFor([&] { return stopping.isReady(); }));
    EXPECT_TRUE(broadcast.controlled().isEmpty());
    EXPECT_FALSE(broadcast.capturing());
    viewer->stop();
    hostSession->stop();
}
