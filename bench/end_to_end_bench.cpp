// The whole stream on the test X server at 1920x1080, host and viewers in one process over
// loopback (tests/fixtures/HeadlessRun): screen-to-picture latency read from the time-stamp
// pattern (p50, p95), and the host's CPU seconds per 10 s of a busy and of a still screen, with
// one viewer and with eight watching the same display.

#include "fixtures/HeadlessRun.h"
#include "fixtures/HeadlessViewer.h"

#include <benchmark/benchmark.h>

using namespace qm;

namespace {

void stream(benchmark::State& state, bool busy, int viewers)
{
    QString whyNot;
    test::TestXServer* server = test::TestXServer::shared(&whyNot);
    if (!server) {
        state.SkipWithError(("no test X server: " + whyNot).toStdString().c_str());
        return;
    }
    test::HeadlessRunSetup setup;
    setup.size = QSize(1920, 1080);
    setup.viewers = viewers;
    setup.seconds = 10;
    setup.busy = busy;
    setup.stampScreen = test::findStampScreen();
    for (auto _ : state) {
        auto ran = test::runHeadless(*server, setup);
        if (!ran) {
            state.SkipWithError(ran.error().text.toStdString().c_str());
            return;
        }
        const test::HeadlessRunResult& r = ran.value();
        const double per10s = 10.0 / r.seconds;
        state.counters["host_cpu_seconds_per_10s"] = r.hostCpuSeconds * per10s;
        state.counters["process_cpu_seconds_per_10s"] = r.processCpuSeconds * per10s;
        state.counters["frames_sent_per_viewer"] = double(r.framesSent) / viewers;
        state.counters["pictures_shown"] = double(r.picturesShown);
        state.counters["bit_rate_mbps"] = double(r.bytesSent) * 8 / r.seconds / 1e6 / viewers;
        if (busy && !r.latencyMs.empty()) {
            state.counters["latency_p50_ms"] = test::percentile(r.latencyMs, 50);
            state.counters["latency_p95_ms"] = test::percentile(r.latencyMs, 95);
        }
    }
}

void BM_StreamBusy1Viewer(benchmark::State& state) { stream(state, true, 1); }
void BM_StreamStill1Viewer(benchmark::State& state) { stream(state, false, 1); }
void BM_StreamBusy8Viewers(benchmark::State& state) { stream(state, true, 8); }
void BM_StreamStill8Viewers(benchmark::State& state) { stream(state, false, 8); }
BENCHMARK(BM_StreamBusy1Viewer)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StreamStill1Viewer)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StreamBusy8Viewers)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StreamStill8Viewers)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
