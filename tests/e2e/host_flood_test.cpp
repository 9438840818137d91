// A viewer that sends small, valid messages as fast as its link takes them (pointer input
// without control, wheel steps, pointing marks) next to a viewer that only watches, on a real
// host over loopback: the watcher keeps getting pictures, the messages waiting for the host's
// GUI thread stay bounded, and the flood is logged. Drawn marks are left to the benchmark: the
// watcher, in this process, keeps every point of a stroke, which would measure it, not the host.

#include "fixtures/BusyScreen.h"
#include "fixtures/Flooder.h"
#include "fixtures/HeadlessHost.h"
#include "fixtures/HeadlessViewer.h"
#include "fixtures/LogLines.h"
#include "fixtures/TestXServer.h"

#include "Platform/Net/LocalDiscovery.h"
#include "Platform/Net/NetLimits.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qm;

namespace {

const QSize kScreen(640, 360);
constexpr int kFloodMs = 3000;
// In the time of a flood the watcher shows at least a third of what it shows without one, and
// never fewer than this (a screen that changes 30 times a second shows far more, also on two
// busy cores under the sanitizers). A starved watcher showed one to five a second.
constexpr std::int64_t kFewestPictures = 10;

bool waitFor(const std::function<bool()>& done, int ms = 60'000) { return QTest::qWaitFor(done, ms); }

class HostFlood : public test::XServerTest {};

}  // namespace

TEST_F(HostFlood, AFloodingViewerStarvesNoWatcherIsHeldToItsLimitsAndIsLogged)
{
    ASSERT_TRUE(xserver().enableOutput(0, kScreen, {0, 0}).ok());
    Diagnostics diagnostics{Collect{.log = true}};
    QTimer ticks;  // the host screen ticks the hub once a second
    QObject::connect(&ticks, &QTimer::timeout, &diagnostics, &Diagnostics::tick);
    ticks.start(1000);
    auto discovery = net::LocalDiscovery::make();
    test::HeadlessHost host(test::HeadlessHost::Options{xserver().display(), discovery,
                                                        QHostAddress(QHostAddress::LocalHost),
                                                        QStringLiteral("Host"), {}, &diagnostics});
    host.start();
    test::BusyScreen busy(xserver());

    test::HeadlessViewer::Options options;
    options.discovery = discovery;
    options.name = QStringLiteral("Watcher");
    options.readStamps = false;
    test::HeadlessViewer watcher(options);
    watcher.start();
    ASSERT_TRUE(waitFor([&] { return watcher.stats().pictures > 0; }));
    const quint16 port = test::findHostPort(*discovery);
    ASSERT_NE(port, 0);
    const int limit = net::NetLimits{}.maxMessagesPerSecond;
    // What the watcher shows in the same time with no flood, on this machine now.
    const std::int64_t unflooded = [&] {
        const std::int64_t before = watcher.stats().pictures;
        QTest::qWait(kFloodMs);
        return watcher.stats().pictures - before;
    }();
    ASSERT_GE(unflooded, kFewestPictures);

    for (const auto kind : {test::Flooder::Kind::input, test::Flooder::Kind::wheel, test::Flooder::Kind::pointing}) {
        const QString name = QStringLiteral("Flood ") + test::Flooder::kindName(kind);
        SCOPED_TRACE(name.toStdString());
        std::int64_t pictures = 0;
        int mostWaiting = 0;
        std::int64_t sent = 0;
        {
            test::Flooder flood(kind, port, name);
            ASSERT_TRUE(flood.waitFlooding());
            ASSERT_TRUE(waitFor([&] { return host.session().connected().size() == 2; }));
            const std::int64_t before = watcher.stats().pictures;
            QElapsedTimer elapsed;
            elapsed.start();
            while (elapsed.elapsed() < kFloodMs) {
                QTest::qWait(20);
                mostWaiting = std::max(mostWaiting, host.broadcast().waitingMessages());
            }
            pictures = watcher.stats().pictures - before;
            sent = flood.sent();
            EXPECT_TRUE(flood.connected()) << "held to the limit, not thrown out";
        }
        ASSERT_TRUE(waitFor([&] { return host.session().connected().size() == 1; }));

        EXPECT_GT(sent, std::int64_t(limit) * kFloodMs / 1000) << "the flood passed the rate limit";
        EXPECT_GE(pictures, std::max(kFewestPictures, unflooded / 3)) << "of " << unflooded << " without a flood";
        EXPECT_LE(mostWaiting, 2 * Broadcast::maxWaitingPerViewer);
        EXPECT_TRUE(watcher.watching());
        // Said within a second or two of the flood, with their counts.
        EXPECT_TRUE(waitFor([&] {
            return !test::logLines(diagnostics).filter(QRegularExpression(
                        "^" + name + QStringLiteral(": dropped \\d+ messages over the limit of %1 a second$").arg(limit))).isEmpty();
        }, 10'000));
        if (kind != test::Flooder::Kind::pointing) {
            EXPECT_TRUE(waitFor([&] {
                return !test::logLines(diagnostics).filter(QRegularExpression("^" + name + ": dropped \\d+ input messages: it has no control$")).isEmpty();
            }, 10'000));
        }
    }

    auto stopping = host.stop();
    EXPECT_TRUE(waitFor([&] { return stopping.isReady(); }, 30'000));
}
