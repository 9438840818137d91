// A viewer that floods its host with small, valid messages next to a viewer that watches, on
// the test X server over loopback (tests/fixtures/Flooder, HeadlessHost, HeadlessViewer, all in
// one process; the screen is qm-stamp-screen's light scene at 1280x720). For no flood and for
// each kind of flood (pointer input without control, wheel steps, pointing and drawn marks;
// the watcher keeps every drawn point, so the last also measures its own mark layer): the watcher's
// pictures a second and its screen-to-picture latency (p50, p95), the messages the flooder
// wrote a second, and the most messages that waited for the host's GUI thread at once.

#include "fixtures/Flooder.h"
#include "fixtures/HeadlessHost.h"
#include "fixtures/HeadlessRun.h"
#include "fixtures/HeadlessViewer.h"

#include "App/Diagnostics/Diagnostics.h"
#include "Platform/Net/LocalDiscovery.h"

#include <QElapsedTimer>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>

using namespace qm;

namespace {

constexpr int kSeconds = 8;

void flood(benchmark::State& state, std::optional<test::Flooder::Kind> kind)
{
    QString whyNot;
    test::TestXServer* server = test::TestXServer::shared(&whyNot);
    if (!server) {
        state.SkipWithError(("no test X server: " + whyNot).toStdString().c_str());
        return;
    }
    test::HeadlessRunSetup setup;
    setup.stampScreen = test::findStampScreen();
    for (auto _ : state) {
        auto screen = test::showStampScreen(*server, setup);
        if (!screen) {
            state.SkipWithError(screen.error().text.toStdString().c_str());
            return;
        }
        Diagnostics diagnostics{Collect{}};
        auto discovery = net::LocalDiscovery::make();
        test::HeadlessHost host(test::HeadlessHost::Options{server->display(), discovery,
                                                            QHostAddress(QHostAddress::LocalHost),
                                                            QStringLiteral("Host"), {}, &diagnostics});
        host.start();
        auto stop = [&host] {
            auto stopping = host.stop();
            (void)QTest::qWaitFor([&] { return stopping.isReady(); }, 30'000);
        };
        test::HeadlessViewer::Options options;
        options.discovery = discovery;
        options.name = QStringLiteral("Watcher");
        options.diagnostics = &diagnostics;
        auto watcher = std::make_unique<test::HeadlessViewer>(options);
        watcher->start();
        if (!QTest::qWaitFor([&] { return watcher->stats().pictures > 0; }, 60'000)) {
            state.SkipWithError("the watcher showed no picture");
            watcher.reset();
            stop();
            return;
        }

        std::unique_ptr<test::Flooder> flooder;
        if (kind) {
            flooder = std::make_unique<test::Flooder>(*kind, test::findHostPort(*discovery), QStringLiteral("Flood"));
            if (!flooder->waitFlooding()) {
                state.SkipWithError("the flooder was not admitted");
                flooder.reset();
                watcher.reset();
                stop();
                return;
            }
        }
        watcher->clearLatencies();
        const std::int64_t picturesBefore = watcher->stats().pictures;
        const std::int64_t sentBefore = flooder ? flooder->sent() : 0;
        int mostWaiting = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < kSeconds * 1000) {
            QTest::qWait(20);
            mostWaiting = std::max(mostWaiting, host.broadcast().waitingMessages());
        }
        const double seconds = double(elapsed.elapsed()) / 1000.0;
        const auto stats = watcher->stats();
        state.counters["watcher_pictures_per_second"] = double(stats.pictures - picturesBefore) / seconds;
        state.counters["watcher_latency_p50_ms"] = test::percentile(stats.latencyMs, 50);
        state.counters["watcher_latency_p95_ms"] = test::percentile(stats.latencyMs, 95);
        state.counters["flood_messages_per_second"] = flooder ? double(flooder->sent() - sentBefore) / seconds : 0;
        state.counters["most_waiting_for_gui_thread"] = mostWaiting;
        flooder.reset();
        watcher.reset();
        stop();
    }
}

void BM_NoFlood(benchmark::State& state) { flood(state, std::nullopt); }
void BM_FloodInputWithoutControl(benchmark::State& state) { flood(state, test::Flooder::Kind::input); }
void BM_FloodWheel(benchmark::State& state) { flood(state, test::Flooder::Kind::wheel); }
void BM_FloodPointingMarks(benchmark::State& state) { flood(state, test::Flooder::Kind::pointing); }
void BM_FloodDrawnMarks(benchmark::State& state) { flood(state, test::Flooder::Kind::drawing); }

BENCHMARK(BM_NoFlood)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FloodInputWithoutControl)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FloodWheel)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FloodPointingMarks)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FloodDrawnMarks)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
