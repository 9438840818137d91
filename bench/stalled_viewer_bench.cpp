// A witness watching a busy screen (qm-stamp-screen's light scene at 1280x720) on a real host
// over loopback, alone and then with a viewer beside it that stopped reading but still sends
// heartbeats (tests/fixtures/Flooder's stalled kind): the witness's pictures a second and its
// screen-to-picture latency (p50, p95) alone (3 s) and in the 10 s after the stalled viewer was
// admitted, and how long the host kept the stalled viewer (-1: still connected at the end of the
// patience).

#include "fixtures/Flooder.h"
#include "fixtures/HeadlessHost.h"
#include "fixtures/HeadlessRun.h"
#include "fixtures/HeadlessViewer.h"
#include "fixtures/LogLines.h"

#include "Platform/Net/LocalDiscovery.h"

#include <QElapsedTimer>
#include <QTest>

#include <benchmark/benchmark.h>

using namespace qm;

namespace {

constexpr int kAloneMs = 3000;
constexpr int kBesideMs = 10'000;
constexpr int kPatienceMs = 20'000;

struct Window {
    double picturesPerSecond = 0;
    std::vector<double> latencyMs;
};

Window watch(test::HeadlessViewer& witness, int ms, const std::function<void()>& meanwhile = [] {})
{
    const auto before = witness.stats();
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
        QTest::qWait(20);
        meanwhile();
    }
    const auto after = witness.stats();
    Window window;
    window.picturesPerSecond = double(after.pictures - before.pictures) * 1000.0 / double(elapsed.elapsed());
    window.latencyMs.assign(after.latencyMs.begin() + std::ptrdiff_t(before.latencyMs.size()), after.latencyMs.end());
    return window;
}

void BM_StalledViewer(benchmark::State& state)
{
    QString whyNot;
    test::TestXServer* server = test::TestXServer::shared(&whyNot);
    if (!server) {
        state.SkipWithError(("no test X server: " + whyNot).toStdString().c_str());
        return;
    }
    test::HeadlessRunSetup setup;
    setup.stampScreen = test::findStampScreen();
    setup.noise = true;  // large frames: a link that stops reading fills up at once
    for (auto _ : state) {
        auto screen = test::showStampScreen(*server, setup);
        if (!screen) {
            state.SkipWithError(screen.error().text.toStdString().c_str());
            return;
        }
        Diagnostics diagnostics{Collect{.log = true}};
        auto discovery = net::LocalDiscovery::make();
        test::HeadlessHost host(test::HeadlessHost::Options{server->display(), discovery,
                                                            QHostAddress(QHostAddress::LocalHost),
                                                            QStringLiteral("Host"), {}, &diagnostics});
        host.start();
        test::HeadlessViewer::Options options;
        options.discovery = discovery;
        options.name = QStringLiteral("Witness");
        test::HeadlessViewer witness(options);
        witness.start();
        if (!QTest::qWaitFor([&] { return witness.stats().pictures > 0; }, 60'000)) {
            state.SkipWithError("the witness showed no picture");
            return;
        }
        QTest::qWait(1000);  // past the first keyframe's burst
        const Window alone = watch(witness, kAloneMs);

        const quint16 port = test::findHostPort(*discovery);
        test::Flooder stalled(test::Flooder::Kind::stalled, port, QStringLiteral("Stalled"));
        if (!stalled.waitFlooding() || !QTest::qWaitFor([&] { return host.session().connected().size() == 2; }, 30'000)) {
            state.SkipWithError("the stalled viewer was not admitted");
            return;
        }
        QElapsedTimer admitted;
        admitted.start();
        double closedAfter = -1;
        const auto closed = [&] {
            if (closedAfter < 0 && host.session().connected().size() == 1)
                closedAfter = double(admitted.elapsed()) / 1000.0;
            return closedAfter >= 0;
        };
        const Window beside = watch(witness, kBesideMs, [&] { (void)closed(); });
        (void)QTest::qWaitFor(closed, kPatienceMs);

        state.counters["alone_pictures_per_second"] = alone.picturesPerSecond;
        state.counters["alone_latency_p50_ms"] = test::percentile(alone.latencyMs, 50);
        state.counters["alone_latency_p95_ms"] = test::percentile(alone.latencyMs, 95);
        state.counters["stalled_beside_pictures_per_second"] = beside.picturesPerSecond;
        state.counters["stalled_beside_latency_p50_ms"] = test::percentile(beside.latencyMs, 50);
        state.counters["stalled_beside_latency_p95_ms"] = test::percentile(beside.latencyMs, 95);
        state.counters["stalled_closed_after_s"] = closedAfter;
        diagnostics.tick();
        const QStringList lines = test::logLines(diagnostics);
        state.counters["backed_up_lines"] = double(lines.filter(QStringLiteral("backed up")).size());
        state.counters["forcing_keyframe_lines"] = double(lines.filter(QStringLiteral("forcing a keyframe")).size());

        auto stopping = host.stop();
        (void)QTest::qWaitFor([&] { return stopping.isReady(); }, 30'000);
    }
}
BENCHMARK(BM_StalledViewer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
