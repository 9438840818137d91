// A witness and a viewer that stops reading (its heartbeats still arrive) on one display of a
// real host over loopback: the witness keeps nearly every picture it shows alone, the stalled
// viewer is closed within the bound with one log line, and what the host holds for it stays far
// below the hard cap.

#include "fixtures/Flooder.h"
#include "fixtures/HeadlessHost.h"
#include "fixtures/HeadlessRun.h"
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
constexpr int kWindowMs = 3000;

bool waitFor(const std::function<bool()>& done, int ms = 60'000) { return QTest::qWaitFor(done, ms); }

class StalledViewer : public test::XServerTest {};

}  // namespace

TEST_F(StalledViewer, AViewerThatStopsReadingHoldsBackNoOtherAndIsClosedWithinTheBound)
{
    // A screen whose every frame is large, so a link that stops reading fills up within a second.
    test::HeadlessRunSetup setup;
    setup.size = kScreen;
    setup.noise = true;
    setup.stampScreen = test::findStampScreen();
    auto screen = test::showStampScreen(xserver(), setup);
    ASSERT_TRUE(screen.ok()) << screen.error().text.toStdString();
    Diagnostics diagnostics{Collect{.log = true}};
    QTimer ticks;  // the host screen ticks the hub once a second
    QObject::connect(&ticks, &QTimer::timeout, &diagnostics, &Diagnostics::tick);
    ticks.start(1000);
    auto discovery = net::LocalDiscovery::make();
    test::HeadlessHost host(test::HeadlessHost::Options{xserver().display(), discovery,
                                                        QHostAddress(QHostAddress::LocalHost),
                                                        QStringLiteral("Host"), {}, &diagnostics});
    host.start();

    test::HeadlessViewer::Options options;
    options.discovery = discovery;
    options.name = QStringLiteral("Witness");
    options.readStamps = false;
    test::HeadlessViewer witness(options);
    witness.start();
    ASSERT_TRUE(waitFor([&] { return witness.stats().pictures > 0; }));
    const quint16 port = test::findHostPort(*discovery);
    ASSERT_NE(port, 0);
    const auto picturesIn = [&](int ms, const std::function<void()>& meanwhile) {
        const std::int64_t before = witness.stats().pictures;
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < ms) {
            QTest::qWait(20);
            meanwhile();
        }
        return witness.stats().pictures - before;
    };
    const std::int64_t alone = picturesIn(kWindowMs, [] {});
    ASSERT_GT(alone, 0);

    const net::NetLimits limits;
    const QString closedLine =
        QStringLiteral("Stalled: took no data for %1 s; disconnected as stalled").arg(limits.stallSeconds);
    test::Flooder stalled(test::Flooder::Kind::stalled, port, QStringLiteral("Stalled"));
    ASSERT_TRUE(stalled.waitFlooding());
    ASSERT_TRUE(waitFor([&] { return host.session().connected().size() == 2; }));
    const auto named = [&] {
        for (const PeerId& peer : host.session().connected())
            if (peer.displayName() == QStringLiteral("Stalled"))
                return peer;
        return PeerId();
    };
    const PeerId stalledPeer = named();
    ASSERT_FALSE(stalledPeer.isNull());

    std::int64_t mostQueued = 0;
    const auto watchQueue = [&] {
        mostQueued = std::max(mostQueued, host.session().sender()->queuedBytes(stalledPeer));
    };
    const std::int64_t beside = picturesIn(kWindowMs, watchQueue);
    EXPECT_GE(double(beside), 0.9 * double(alone)) << "alone " << alone;

    // Closed once nothing has left for it within the bound, said once, and nothing of it stays.
    ASSERT_TRUE(waitFor([&] {
        watchQueue();
        return test::logLines(diagnostics).contains(closedLine);
    }, int(limits.stallSeconds * 1000) + 10'000)) << test::logLines(diagnostics).join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return host.session().connected().size() == 1; }));
    EXPECT_EQ(test::logLines(diagnostics).count(closedLine), 1);
    EXPECT_LT(mostQueued, limits.hardCapBytes);
    EXPECT_TRUE(witness.watching());

    auto stopping = host.stop();
    EXPECT_TRUE(waitFor([&] { return stopping.isReady(); }, 30'000));
}
