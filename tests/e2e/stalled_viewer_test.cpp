// A witness and, one after another, a slow but steady reader, a fast but not fast enough one, and
// a viewer that stops reading (its heartbeats still arrive) on one display of a real host over
// loopback. The readers are kept, held back to their own pace, and get pictures they can start
// from; the one that stops is closed with one log line; the witness keeps its pictures; and what
// the host holds for any of them stays near what two frames take. The tight figures (how many
// pictures the witness keeps, how soon a reader gets a keyframe) are in the benchmark.

#include "fixtures/Flooder.h"
#include "fixtures/HeadlessHost.h"
#include "fixtures/HeadlessRun.h"
#include "fixtures/HeadlessViewer.h"
#include "fixtures/LogLines.h"
#include "fixtures/TestXServer.h"

#include "Platform/Net/LocalDiscovery.h"
#include "Platform/Net/NetLimits.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qm;

namespace {

const QSize kScreen(640, 360);
// Pictures the witness shows beside a reader, out of those it shows alone over as many
// seconds: far below what it keeps (the benchmark: over 90%), far above what it kept when one
// slow viewer held the whole display back (5%).
constexpr double kWitnessShare = 0.3;
constexpr int kWatchMs = 5000;

bool waitFor(const std::function<bool()>& done, int ms = 60'000) { return QTest::qWaitFor(done, ms); }

class StalledViewer : public test::XServerTest {};

}  // namespace

TEST_F(StalledViewer, ReadersAreKeptAtTheirPaceAndOneThatStopsIsClosedWithoutHoldingBackTheWitness)
{
    // A screen whose every frame is large, so a link that stops reading fills up within a second.
    test::HeadlessRunSetup setup;
    setup.size = kScreen;
    setup.noise = true;
    setup.stampScreen = test::findStampScreen();
    auto screen = test::showStampScreen(xserver(), setup);
    ASSERT_TRUE(screen.ok()) << screen.error().text.toStdString();
    Diagnostics diagnostics{Collect{.log = true, .frames = true}};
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

    // The largest frame the host has routed so far, and the most the host held for one peer.
    std::int64_t largestFrame = 0;
    std::int64_t mostQueued = 0;
    PeerId watched;
    const auto look = [&] {
        for (const auto& frame : diagnostics.frames())
            largestFrame = std::max(largestFrame, frame.bytes);
        if (!watched.isNull())
            mostQueued = std::max(mostQueued, host.session().sender()->queuedBytes(watched));
    };
    const auto picturesOver = [&](int ms) {
        const std::int64_t before = witness.stats().pictures;
        (void)waitFor([&] { look(); return false; }, ms);
        return witness.stats().pictures - before;
    };
    const auto named = [&](const QString& name) {
        for (const PeerId& peer : host.session().connected())
            if (peer.displayName() == name)
                return peer;
        return PeerId();
    };
    const std::int64_t alone = picturesOver(kWatchMs);
    ASSERT_GT(alone, 0);

    const net::NetLimits limits;
    const auto stalledLine = [&](const QString& name) {
        return QStringLiteral("%1: took no data for %2 s; disconnected as stalled").arg(name).arg(limits.stallSeconds);
    };
    const auto nearTwoFrames = [&] { return 2 * largestFrame + limits.socketChunkBytes + 64 * 1024; };

    // Readers that take data, however slowly: kept past the stall bound, at their own pace.
    struct Reader {
        const char* name;
        std::int64_t bytesPerSecond;
    };
    for (const Reader& r : {Reader{"Trickle", 8 * 1024}, Reader{"Slow", 300 * 1024}}) {
        const QString name = QString::fromLatin1(r.name);
        SCOPED_TRACE(r.name);
        test::Flooder reader(test::Flooder::Kind::slow, port, name, r.bytesPerSecond);
        ASSERT_TRUE(reader.waitFlooding());
        ASSERT_TRUE(waitFor([&] { return !named(name).isNull(); }));
        watched = named(name);
        mostQueued = 0;
        const std::int64_t beside = picturesOver(kWatchMs);
        EXPECT_GE(double(beside), kWitnessShare * double(alone)) << "alone " << alone;
        // Past its first keyframe, a picture it can start from comes at the pace of its link.
        EXPECT_TRUE(waitFor([&] { look(); return reader.resyncFrames() >= 2; }, 180'000))
            << reader.bytesRead() << " bytes read";
        (void)waitFor([&] { look(); return false; }, int(limits.stallSeconds * 1000) + 2000);
        EXPECT_TRUE(host.session().connected().contains(watched));
        EXPECT_TRUE(reader.connected());
        EXPECT_FALSE(test::logLines(diagnostics).contains(stalledLine(name)));
        EXPECT_LT(mostQueued, nearTwoFrames()) << "largest frame " << largestFrame;
    }
    ASSERT_TRUE(waitFor([&] { return host.session().connected().size() == 1; }));

    // A viewer that takes nothing: closed once it has acknowledged nothing for the bound (after
    // the kernels' buffers took what they could), said once, and nothing of it stays.
    test::Flooder stalled(test::Flooder::Kind::stalled, port, QStringLiteral("Stalled"));
    ASSERT_TRUE(stalled.waitFlooding());
    ASSERT_TRUE(waitFor([&] { return !named(QStringLiteral("Stalled")).isNull(); }));
    watched = named(QStringLiteral("Stalled"));
    mostQueued = 0;
    const std::int64_t beside = picturesOver(kWatchMs);
    EXPECT_GE(double(beside), kWitnessShare * double(alone)) << "alone " << alone;
    ASSERT_TRUE(waitFor([&] {
        look();
        return test::logLines(diagnostics).contains(stalledLine(QStringLiteral("Stalled")));
    }, 3 * int(limits.stallSeconds * 1000))) << test::logLines(diagnostics).join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return host.session().connected().size() == 1; }));
    EXPECT_EQ(test::logLines(diagnostics).count(stalledLine(QStringLiteral("Stalled"))), 1);
    EXPECT_LT(mostQueued, nearTwoFrames()) << "largest frame " << largestFrame;
    EXPECT_TRUE(witness.watching());

    auto stopping = host.stop();
    EXPECT_TRUE(waitFor([&] { return stopping.isReady(); }, 30'000));
}
