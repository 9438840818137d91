// Discovery over DNS-SD: services become one host per peer, and without a daemon the problem
// is told and nothing is found.

#include "Platform/Net/AvahiDiscovery.h"
#include "Platform/Net/HostDirectory.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace qm::net;

namespace {

// A fixed peer id, so tests can compare found and lost hosts against it.
const QUuid kPeer = QUuid::fromString(QStringLiteral("{6d1c3a58-0b7e-4b43-9a55-0c6f5d2b8e11}"));

// Puts the peer id into the TXT record without braces, next to a display name; the default name
// holds a control character that the directory strips.
DnsSdService service(const QString& instance, const QList<QHostAddress>& addresses, QUuid peer = kPeer,
                     const QByteArray& name = "Studio \x07Mac")
{
    return DnsSdService{instance, 4321, {{"id", peer.toString(QUuid::WithoutBraces).toUtf8()}, {"name", name}}, addresses};
}

const QHostAddress kV4("198.51.100.1");
const QHostAddress kV4b("192.0.2.7");
// A scoped IPv6 address; the expected lists always put it after the IPv4 ones.
QHostAddress linkLocal()
{
    QHostAddress a("fe80::1");
    a.setScopeId("veth0");
    return a;
}

}  // namespace

TEST(HostDirectory, OnePeerIsOneHostUntilItsLastInstanceGoes)
{
    HostDirectory directory;
    auto change = directory.found(service("Studio", {linkLocal(), kV4}));
    ASSERT_TRUE(change.found);
    EXPECT_FALSE(change.lost);
    EXPECT_EQ(change.found->peer.id(), kPeer);
    EXPECT_EQ(change.found->peer.displayName(), "Studio Mac");  // cleaned of the control character
    EXPECT_EQ(change.found->port, 4321);
    EXPECT_EQ(change.found->addresses, (QList<QHostAddress>{kV4, linkLocal()}));

    // The same again reports nothing; the same peer under a second (renamed) instance merges.
    EXPECT_FALSE(directory.found(service("Studio", {linkLocal(), kV4})).found);
    // A second instance of the same peer produces a found change with the merged address list, not
    // a second host.
    change = directory.found(service("Studio #2", {kV4b}));
    ASSERT_TRUE(change.found);
    EXPECT_EQ(change.found->addresses, (QList<QHostAddress>{kV4, kV4b, linkLocal()})) << "IPv4 first, no duplicates";

    // While another instance of the peer remains, losing one is reported as found with the
    // addresses that are left.
    change = directory.lost("Studio");
    EXPECT_FALSE(change.lost);
    ASSERT_TRUE(change.found);
    EXPECT_EQ(change.found->addresses, (QList<QHostAddress>{kV4b}));

    // Only when the last instance goes is the peer reported lost.
    change = directory.lost("Studio #2");
    ASSERT_TRUE(change.lost);
    EXPECT_EQ(change.lost->peer.id(), kPeer);
    EXPECT_FALSE(directory.lost("Studio #2").lost) << "lost once";
}

TEST(HostDirectory, ServicesThatAreNotOursOrChangeHandsAreHandled)
{
    HostDirectory directory;
    // An empty or unparsable id means the service is not a peer: it is never found, and losing it
    // reports nothing.
    for (const QByteArray& id : {QByteArray(), QByteArray("not-a-uuid")}) {
        DnsSdService foreign{"Printer", 631, {{"id", id}}, {kV4}};
        EXPECT_FALSE(directory.found(foreign).found) << id.constData();
    }
    EXPECT_FALSE(directory.lost("Printer").lost);

    // An instance name that passes to another peer loses the first one.
    directory.found(service("Desk", {kV4}));
    const QUuid other = QUuid::createUuid();
    // Reusing the instance name for another peer id loses the old peer and finds the new one in a
    // single change.
    auto change = directory.found(service("Desk", {kV4b}, other, "Desk"));
    ASSERT_TRUE(change.lost);
    EXPECT_EQ(change.lost->peer.id(), kPeer);
    ASSERT_TRUE(change.found);
    EXPECT_EQ(change.found->peer.id(), other);
}

TEST(AvahiDiscovery, WithoutADaemonItSaysSoAndFindsNothing)
{
    // Points the system bus at a socket path that does not exist, so the daemon cannot be reached.
    qm::test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillimarch-test-bus");
    QStringList problems;
    AvahiDiscovery discovery;
    QObject context;
    int found = 0;
    // The third callback receives problems; the second is left empty because nothing can be lost
    // here.
    auto browse = discovery.browse(&context, BrowseEvents{[&](const FoundHost&) { ++found; }, {},
                                                          [&](const QString& text) { problems << "browse: " + text; }});
    auto advert = discovery.advertise(Advert{"Test", 1234, qm::PeerId::make("Test")},
                                      [&](const QString& text) { problems << "advert: " + text; });
    QElapsedTimer timer;
    timer.start();
    // Pumps events until both browse and advert have reported, or until 10 seconds pass.
    while (problems.size() < 2 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_GE(problems.size(), 2) << problems.join('\n').toStdString();
    // Each side reports its problem exactly once.
    EXPECT_EQ(problems.filter(QRegularExpression("^browse: ")).size(), 1) << problems.join('\n').toStdString();
    EXPECT_EQ(problems.filter(QRegularExpression("^advert: ")).size(), 1) << problems.join('\n').toStdString();
    for (const QString& text : problems)
        EXPECT_TRUE(text.contains("avahi-daemon")) << text.toStdString();
    EXPECT_EQ(found, 0);
}
