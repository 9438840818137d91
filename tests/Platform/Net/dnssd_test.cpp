// DNS-SD through avahi: a publisher and a browser in two network namespaces (child processes
// of this test program), and the behaviour without any daemon.

#include "Platform/Net/DnsSd.h"
#include "fixtures/NetnsChild.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>

#include <gtest/gtest.h>

#include <tuple>
#include <utility>

using qm::net::DnsSd;
using qm::net::DnsSdService;
using qm::test::NetnsChild;
using qm::test::NetnsPair;

namespace {

const char* const kType = "_quillimarch._tcp";

// A publisher or browser child in one of the namespaces.
std::unique_ptr<NetnsChild> child(const NetnsPair& pair, char host, const QString& role, const QString& name = {},
                                  const QString& id = "0123456789abcdef")
{
    return std::make_unique<NetnsChild>(pair, host, "DnsSdChild.Run",
                                        QMap<QString, QString>{{"QM_DNSSD_CHILD", role}, {"QM_DNSSD_NAME", name}, {"QM_DNSSD_ID", id}});
}

QString describe(const DnsSdService& s)
{
    QStringList addresses;
    for (const auto& a : s.addresses)
        addresses << a.toString();
    QStringList txt;
    for (auto it = s.txt.cbegin(); it != s.txt.cend(); ++it)
        txt << QString::fromUtf8(it.key() + "=" + it.value());
    return QStringLiteral("found %1 port=%2 addresses=%3 txt=%4").arg(s.instance).arg(s.port).arg(addresses.join(','), txt.join(','));
}

}  // namespace

// The body of the child processes: publish or browse until terminated, reporting on stdout.
TEST(DnsSdChild, Run)
{
    const QString role = qEnvironmentVariable("QM_DNSSD_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "runs only as a child of the DNS-SD tests";
    QTextStream out(stdout);
    DnsSd dnssd;
    QObject::connect(&dnssd, &DnsSd::found, [&](const DnsSdService& s) { out << describe(s) << Qt::endl; });
    QObject::connect(&dnssd, &DnsSd::lost, [&](const QString& n) { out << "lost " << n << Qt::endl; });
    QObject::connect(&dnssd, &DnsSd::published, [&](const QString& n) { out << "published " << n << Qt::endl; });
    QObject::connect(&dnssd, &DnsSd::problem, [&](const QString& t) { out << "problem " << t << Qt::endl; });
    if (role == "publish")
        dnssd.publish(qEnvironmentVariable("QM_DNSSD_NAME"), kType, 4321,
                      {{"id", qEnvironmentVariable("QM_DNSSD_ID").toUtf8()}, {"name", qEnvironmentVariable("QM_DNSSD_NAME").toUtf8()}});
    else
        dnssd.browse(kType);
    qm::test::runUntilTerminated();
}

TEST(DnsSd, WithoutADaemonItSaysSoAndFindsNothing)
{
    qm::test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillimarch-test-bus");
    DnsSd dnssd;
    QSignalSpy problems(&dnssd, &DnsSd::problem);
    QSignalSpy found(&dnssd, &DnsSd::found);
    dnssd.browse(kType);
    dnssd.publish("Test", kType, 1234, {});
    ASSERT_TRUE(problems.wait(5000));
    EXPECT_TRUE(problems.first().first().toString().contains("avahi-daemon")) << problems.first().first().toString().toStdString();
    EXPECT_EQ(found.count(), 0);
}

TEST(DnsSd, PublishBrowseRenameAndRecoverAcrossNamespaces)
{
    QString whyNot;
    auto pair = NetnsPair::start(&whyNot);
    if (!pair)
        GTEST_SKIP() << "two-host fixture unavailable: " << whyNot.toStdString();

    auto browser = child(*pair, 'b', "browse");
    {
        // A long name with a multi-byte character straddling byte 63 is cut at a character.
        const QString longName = QString(62, 'x') + QString::fromUtf8("\u00e9tail");
        auto publisher = child(*pair, 'a', "publish", longName);
        const QString cut = QString(62, 'x');
        ASSERT_FALSE(publisher->waitFor({"published " + cut}).isEmpty()) << publisher->transcript().toStdString();
        const QString line = browser->waitFor({"found " + cut + " ", "198.51.100.1", "id=0123456789abcdef"});
        EXPECT_FALSE(line.isEmpty()) << browser->transcript().toStdString();
        EXPECT_TRUE(line.contains("port=4321")) << line.toStdString();

        // avahi's own tools in the host's namespace see our TXT records.
        QProcess avahiBrowse;
        const QStringList argv = pair->wrap('a', {"avahi-browse", "-rtp", kType});
        avahiBrowse.start(argv.first(), argv.mid(1));
        avahiBrowse.waitForFinished(15000);
        const QString listing = QString::fromUtf8(avahiBrowse.readAllStandardOutput());
        EXPECT_TRUE(listing.contains("\"id=0123456789abcdef\"")) << listing.toStdString();

        // Two devices that chose the same name: one is renamed and both stay visible. Mostly the
        // newcomer, whose probes find the name taken; when the first host answers them late, the
        // newcomer announces the name too, and mDNS's tie-break (by the records, not by age) may
        // rename the first instead.
        auto twin = child(*pair, 'a', "publish", "Twin", "1111");
        ASSERT_TRUE(twin->saw({"published Twin"}));
        auto twin2 = child(*pair, 'b', "publish", "Twin", "2222");
        QString renamed, kept;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (twin2->saw({"published Twin #2"}, 100))
                std::tie(renamed, kept) = std::pair(QStringLiteral("2222"), QStringLiteral("1111"));
            else if (twin->saw({"published Twin #2"}, 100))
                std::tie(renamed, kept) = std::pair(QStringLiteral("1111"), QStringLiteral("2222"));
            return !renamed.isEmpty();
        }, 60000)) << twin->transcript().toStdString() << "\n" << twin2->transcript().toStdString();
        EXPECT_TRUE(browser->saw({"found Twin #2 ", "id=" + renamed})) << browser->transcript().toStdString();
        EXPECT_TRUE(browser->saw({"found Twin port=", "id=" + kept})) << browser->transcript().toStdString();

        // The host's daemon restarts: the browser loses and finds the host again, because the
        // publisher rebuilds its client and publishes anew.
        ASSERT_TRUE(pair->restartAvahi('a'));
        EXPECT_FALSE(publisher->waitFor({"published " + cut}, 30000).isEmpty()) << publisher->transcript().toStdString();
        EXPECT_FALSE(browser->waitFor({"found " + cut + " "}, 30000).isEmpty()) << browser->transcript().toStdString();
    }
    // The publishers are gone: the browser loses them.
    EXPECT_FALSE(browser->waitFor({"lost " + QString(62, 'x')}, 30000).isEmpty()) << browser->transcript().toStdString();
}
