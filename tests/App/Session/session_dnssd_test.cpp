// The peer session over DNS-SD, as the application runs it: without any avahi-daemon it says so
// and lists nothing; and end to end between two processes in two network namespaces (a host and
// a viewer, each a child of this program), with avahi's own tools looking on.

#include "App/Session/Session.h"
#include "App/Session/SessionDiscovery.h"
#include "Platform/Async/MainThread.h"
#include "Platform/Net/AvahiDiscovery.h"
#include "Platform/Net/DeviceIdentity.h"
#include "fixtures/NetnsChild.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

using namespace qm;
using test::NetnsChild;
using test::NetnsPair;
using test::say;

namespace {

Collect logging()
{
    Collect collect;
    collect.log = true;
    return collect;
}

std::shared_ptr<const net::DeviceIdentity> makeIdentity()
{
    return std::make_shared<const net::DeviceIdentity>(net::DeviceIdentity::create().value());
}

// The session events logged so far, as "subject: detail".
QStringList sessionEvents(Diagnostics& diagnostics)
{
    diagnostics.tick();
    QStringList lines;
    for (const auto& event : diagnostics.events()) {
        if (event.category == Diagnostics::Category::session)
            lines << event.subject + ": " + event.detail;
    }
    return lines;
}

QString names(const QList<PeerId>& peers)
{
    QStringList list;
    for (const PeerId& peer : peers)
        list << peer.displayName();
    return list.isEmpty() ? QStringLiteral("-") : list.join(',');
}

// Browses through another discovery but passes on only IPv6 addresses: a viewer that must use
// the host's link-local address with its interface as scope.
class Ipv6Only final : public net::Discovery {
public:
    explicit Ipv6Only(std::shared_ptr<net::Discovery> inner) : inner_(std::move(inner)) {}
    std::unique_ptr<net::DiscoveryHandle> advertise(const net::Advert& advert, net::ProblemHandler problem) override
    {
        return inner_->advertise(advert, std::move(problem));
    }
    std::unique_ptr<net::DiscoveryHandle> browse(QObject* context, net::BrowseEvents events) override
    {
        auto shared = std::make_shared<net::BrowseEvents>(std::move(events));
        auto passed = std::make_shared<std::set<QUuid>>();
        net::BrowseEvents filtered;
        filtered.found = [shared, passed](net::FoundHost host) {
            host.addresses.removeIf([](const QHostAddress& a) { return a.protocol() != QAbstractSocket::IPv6Protocol; });
            if (host.addresses.isEmpty()) {
                if (passed->erase(host.peer.id()))
                    shared->lost(host);
                return;
            }
            QStringList addresses;
            for (const QHostAddress& a : host.addresses)
                addresses << a.toString();
            say("found over IPv6 " + addresses.join(','));
            passed->insert(host.peer.id());
            shared->found(host);
        };
        filtered.lost = [shared, passed](const net::FoundHost& host) {
            if (passed->erase(host.peer.id()))
                shared->lost(host);
        };
        filtered.problem = shared->problem;
        return inner_->browse(context, std::move(filtered));
    }

private:
    std::shared_ptr<net::Discovery> inner_;
};

// Child side: echoes the session events of `diagnostics` as "log <subject>: <detail>".
void echoLog(Diagnostics& diagnostics, QObject* context)
{
    auto seen = std::make_shared<std::set<QUuid>>();
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [&diagnostics, seen] {
        diagnostics.tick();
        for (const auto& event : diagnostics.events()) {
            if (seen->insert(event.id).second)
                say("log " + event.subject + ": " + event.detail);
        }
    });
    timer->start(100);
}

// The host child: shares as "Studio"; says "invite <name>" for each request, "connected <names>",
// "received <blob> from <name>" and answers each blob in the mode it came in. Commands: "allow"
// (answers the oldest invite yes), "stop", "again" (shares anew, as after "Done").
void runHost()
{
    Diagnostics diagnostics{logging()};
    QObject context;
    echoLog(diagnostics, &context);
    const auto identity = makeIdentity();  // one device: sharing again keeps its key
    const auto discovery = std::make_shared<net::AvahiDiscovery>();
    std::unique_ptr<Session> session;
    const auto share = [&] {
        Session::Setup setup;
        setup.discovery = discovery;
        setup.identity = identity;
        setup.diagnostics = &diagnostics;
        session = std::make_unique<Session>(std::move(setup), "Studio");
        Session* s = session.get();
        say("me " + s->me().id().toString(QUuid::WithoutBraces));
        QObject::connect(s, &Session::invitesChanged, s, [s] {
            if (!s->invites().isEmpty())
                say("invite " + s->invites().last().peer.displayName());
        });
        QObject::connect(s, &Session::connectedChanged, s, [s] { say("connected " + names(s->connected())); });
        auto sender = s->sender();
        s->setOnPacket([sender](const PeerId& peer, const QByteArray& blob) {
            // On the network thread: answer from the GUI thread, which may wait on a full queue.
            say("received " + QString::fromUtf8(blob) + " from " + peer.displayName());
            postTo(guiContext(), [sender, peer, blob] {
                const bool reliable = blob.endsWith("reliable") && !blob.endsWith("unreliable");
                sender->send("h2v " + blob.mid(4), {peer}, reliable ? Session::SendMode::reliable : Session::SendMode::unreliable);
            });
        });
        s->startHosting();
    };
    test::onCommand(&context, [&](const QString& command) {
        if (command == "allow" && !session->invites().isEmpty())
            session->invites().first().respond(true);
        else if (command == "stop") {
            session->stop();
            say("stopped");
        } else if (command == "again") {
            // As the application shares again after "Done": the stopped session goes, a new one hosts.
            session->stop();
            session.reset();
            share();
        }
    });
    share();
    test::runUntilTerminated();
    session->stop();
}

// The viewer child: says "hosts <names>", "watching <name>", "received <blob> from <name>"; once
// watching it sends "v2h reliable" and "v2h unreliable" in those modes. Commands: "join" (the
// first listed host), "leave" (stops and ends the session), "again" and "again6" (a new session
// of the same device, the second seeing only IPv6 addresses).
void runViewer()
{
    Diagnostics diagnostics{logging()};
    QObject context;
    echoLog(diagnostics, &context);
    const auto identity = makeIdentity();  // one device: a second session is known to the host
    const auto discovery = std::make_shared<net::AvahiDiscovery>();
    std::unique_ptr<Session> session;
    const auto start = [&](const QString& name, std::shared_ptr<net::Discovery> through) {
        Session::Setup setup;
        setup.discovery = std::move(through);
        setup.identity = identity;
        setup.diagnostics = &diagnostics;
        session = std::make_unique<Session>(std::move(setup), name);
        Session* s = session.get();
        QObject::connect(s, &Session::hostsChanged, s, [s] {
            QStringList ids;
            for (const PeerId& host : s->hosts())
                ids << host.id().toString(QUuid::WithoutBraces);
            say("hosts " + names(s->hosts()) + (ids.isEmpty() ? QString() : " ids " + ids.join(',')));
        });
        QObject::connect(s, &Session::watchingChanged, s, [s] {
            say("watching " + (s->watching() ? s->watching()->displayName() : QStringLiteral("-")));
            if (s->watching()) {
                s->sender()->send("v2h reliable", {*s->watching()}, Session::SendMode::reliable);
                s->sender()->send("v2h unreliable", {*s->watching()}, Session::SendMode::unreliable);
            }
        });
        s->setOnPacket([](const PeerId& peer, const QByteArray& blob) {
            say("received " + QString::fromUtf8(blob) + " from " + peer.displayName());
        });
        s->startBrowsing();
    };
    test::onCommand(&context, [&](const QString& command) {
        if (command == "join" && session && !session->hosts().isEmpty())
            session->join(session->hosts().first());
        else if (command == "leave" && session) {
            session->stop();
            session.reset();
            say("left");
        } else if (command == "again")
            start("Viewer again", discovery);
        else if (command == "again6")
            start("Viewer six", std::make_shared<Ipv6Only>(discovery));
    });
    start("Viewer", discovery);
    test::runUntilTerminated();
    if (session)
        session->stop();
}

}  // namespace

TEST(SessionOverDnsSd, WithoutADaemonTheLogSaysSoTheHostListStaysEmptyAndStopIsClean)
{
    test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillimarch-test-bus");
    useDnsSdDiscovery();
    ASSERT_TRUE(dynamic_cast<net::AvahiDiscovery*>(Session::defaultDiscovery().get()));

    ManualClock clock;
    Diagnostics diagnostics{logging(), clock};
    auto make = [&](const QString& name) {
        Session::Setup setup;  // discovery: the application's default
        setup.identity = makeIdentity();
        setup.diagnostics = &diagnostics;
        setup.listenAddress = QHostAddress(QHostAddress::LocalHost);
        return std::make_unique<Session>(std::move(setup), name);
    };
    auto host = make("Host");
    auto viewer = make("Viewer");
    host->startHosting();
    viewer->startBrowsing();
    const auto told = [&](const QString& who) {
        return !sessionEvents(diagnostics).filter(QRegularExpression("^" + who + ": .*avahi-daemon")).isEmpty();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return told("Host") && told("Viewer"); }, 20000))
        << sessionEvents(diagnostics).join('\n').toStdString();
    EXPECT_TRUE(viewer->hosts().isEmpty());
    EXPECT_EQ(viewer->role(), Session::Role::viewer);
    EXPECT_EQ(host->role(), Session::Role::host);

    host->stop();
    viewer->stop();
    EXPECT_TRUE(viewer->hosts().isEmpty());
    host.reset();
    viewer.reset();
    Session::setDefaultDiscovery({});
}

// The body of the child processes.
TEST(SessionChild, Run)
{
    const QString role = qEnvironmentVariable("QM_SESSION_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "runs only as a child of the two-namespace session test";
    role == "host" ? runHost() : runViewer();
}

TEST(SessionOverDnsSd, AHostAndAViewerInTwoNamespacesFindEachOtherJoinExchangeAndPart)
{
    QString whyNot;
    auto pair = NetnsPair::start(&whyNot);
    if (!pair)
        GTEST_SKIP() << "two-host fixture unavailable: " << whyNot.toStdString();

    NetnsChild host(*pair, 'a', "SessionChild.Run", {{"QM_SESSION_CHILD", "host"}});
    const QString me = host.waitFor({"me "}).mid(3);
    ASSERT_FALSE(me.isEmpty()) << host.transcript().toStdString();
    NetnsChild viewer(*pair, 'b', "SessionChild.Run", {{"QM_SESSION_CHILD", "viewer"}});
    const auto expect = [](NetnsChild& child, const QStringList& parts) {
        const bool seen = !child.waitFor(parts).isEmpty();
        EXPECT_TRUE(seen) << "waited for: " << parts.join(" & ").toStdString() << "\n" << child.transcript().toStdString();
        return seen;
    };

    // Found by DNS-SD; avahi's own browser in the host's namespace sees our TXT records.
    ASSERT_TRUE(expect(viewer, {"hosts Studio"}));
    QProcess avahiBrowse;
    const QStringList argv = pair->wrap('a', {"avahi-browse", "-rtp", "_quillimarch._tcp"});
    avahiBrowse.start(argv.first(), argv.mid(1));
    avahiBrowse.waitForFinished(30000);
    const QString listing = QString::fromUtf8(avahiBrowse.readAllStandardOutput());
    EXPECT_TRUE(listing.contains("\"id=" + me + "\"")) << listing.toStdString();
    EXPECT_TRUE(listing.contains("\"name=Studio\"")) << listing.toStdString();

    // Admitted after the prompt is answered yes; blobs both ways in both modes.
    viewer.send("join");
    ASSERT_TRUE(expect(host, {"invite Viewer"}));
    host.send("allow");
    ASSERT_TRUE(expect(viewer, {"watching Studio"}));
    expect(host, {"received v2h reliable from Viewer"});
    expect(host, {"received v2h unreliable from Viewer"});
    expect(viewer, {"received h2v reliable from Studio"});
    expect(viewer, {"received h2v unreliable from Studio"});

    // The viewer leaves; a second session of the same device is admitted without a prompt.
    viewer.send("leave");
    expect(viewer, {"left"});
    expect(host, {"connected -"});
    viewer.send("again");
    ASSERT_TRUE(expect(viewer, {"hosts Studio"}));
    viewer.send("join");
    ASSERT_TRUE(expect(viewer, {"watching Studio"}));
    expect(host, {"log Viewer again: admitted; approved before"});
    expect(viewer, {"received h2v reliable from Studio"});

    // Over the host's IPv6 link-local address alone, with the interface as scope.
    viewer.send("leave");
    expect(viewer, {"left"});
    viewer.send("again6");
    const QString found = viewer.waitFor({"found over IPv6 fe80:"});
    EXPECT_TRUE(found.contains("%" + pair->tag() + "bv")) << viewer.transcript().toStdString();
    ASSERT_TRUE(expect(viewer, {"hosts Studio"}));
    viewer.send("join");
    ASSERT_TRUE(expect(viewer, {"watching Studio"}));
    expect(host, {"received v2h unreliable from Viewer six"});
    expect(viewer, {"received h2v unreliable from Studio"});
    EXPECT_EQ(host.transcript().count("invite "), 1) << host.transcript().toStdString();

    // The host shares again at once, as "Done" then "Share" do: the name is withdrawn and
    // announced anew before the viewer's daemon has dropped the old records, so no browser event
    // tells of the change; the viewer still lists the new session and reaches it.
    host.send("again");
    const QString again = host.waitFor({"me "}).mid(3);
    ASSERT_FALSE(again.isEmpty()) << host.transcript().toStdString();
    ASSERT_TRUE(expect(viewer, {"hosts Studio", again}));
    viewer.send("join");
    ASSERT_TRUE(expect(viewer, {"watching Studio"}));
    expect(host, {"log Viewer six: admitted; approved before"});

    // The host's avahi-daemon restarts: the host is lost and found again.
    ASSERT_TRUE(pair->restartAvahi('a'));
    expect(viewer, {"hosts -"});
    expect(viewer, {"hosts Studio"});

    // The host stops: the viewer's list empties and it watches nothing.
    host.send("stop");
    expect(host, {"stopped"});
    const qsizetype mark = viewer.lines().size();
    expect(viewer, {"hosts -"});
    if (!viewer.lines().mid(mark).contains("watching -"))  // the two may come in either order
        expect(viewer, {"watching -"});
}

