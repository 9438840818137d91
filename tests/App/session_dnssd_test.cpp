// The peer session over DNS-SD, as the application runs it: without any avahi-daemon it says so
// and lists nothing.

#include "App/Session.h"
#include "App/SessionDiscovery.h"
#include "Platform/Net/AvahiDiscovery.h"
#include "Platform/Net/DeviceIdentity.h"
#include "support/TestEnvironment.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Builds a Collect with log set; the Diagnostics below is made with it so that the session events
// sessionEvents reads are recorded.
Collect logging()
{
    Collect collect;
    collect.log = true;
    return collect;
}

// The session events logged so far, as "subject: detail".
QStringList sessionEvents(Diagnostics& diagnostics)
{
    // tick runs before events() is read, and the filter below keeps only the session category, so
    // other categories never reach the returned lines.
    diagnostics.tick();
    QStringList lines;
    for (const auto& event : diagnostics.events()) {
        if (event.category == Diagnostics::Category::session)
            lines << event.subject + ": " + event.detail;
    }
    return lines;
}

}  // namespace

TEST(SessionOverDnsSd, WithoutADaemonTheLogSaysSoTheHostListStaysEmptyAndStopIsClean)
{
    // Points the system D-Bus at a socket path that does not exist, so no avahi-daemon can be
    // reached while this ScopedEnv is in scope.
    test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillimarch-test-bus");
    // Selects DNS-SD as the default discovery, and the assertion confirms both sessions below will
    // get an AvahiDiscovery through Setup's default.
    useDnsSdDiscovery();
    ASSERT_TRUE(dynamic_cast<net::AvahiDiscovery*>(Session::defaultDiscovery().get()));

    ManualClock clock;
    Diagnostics diagnostics{logging(), clock};
    auto make = [&](const QString& name) {
        Session::Setup setup;  // discovery: the application's default
        // Each session gets its own freshly created identity; value() relies on create succeeding.
        setup.identity = std::make_shared<const net::DeviceIdentity>(net::DeviceIdentity::create().value());
        setup.diagnostics = &diagnostics;
        setup.listenAddress = QHostAddress(QHostAddress::LocalHost);
        return std::make_unique<Session>(std::move(setup), name);
    };
    auto host = make("Host");
    auto viewer = make("Viewer");
    host->startHosting();
    viewer->startBrowsing();
    const auto told = [&](const QString& who) {
        // Matches lines whose subject is `who` and whose detail mentions avahi-daemon somewhere
        // after the colon.
        return !sessionEvents(diagnostics).filter(QRegularExpression("^" + who + ": .*avahi-daemon")).isEmpty();
    };
    // Waits up to 20 s for both sessions to report the missing daemon; on failure every session
    // line is printed.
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
    // Clears the default discovery so later tests do not inherit the DNS-SD one set above.
    Session::setDefaultDiscovery({});
}
