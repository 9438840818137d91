// A host whose link to its viewer is capped at about 2 Mbit/s while its screen needs more
// (tests/fixtures/SlowLinkRun: two processes on the two test hosts, children of slow_link_test):
// screen-to-picture latency while capped (p50, p95), and, once the cap is lifted, the time until
// the viewer shows a picture painted after that moment.

#include "fixtures/HeadlessViewer.h"
#include "fixtures/SlowLinkRun.h"

#include "Platform/Async/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <benchmark/benchmark.h>

using namespace qm;

namespace {

constexpr int kCappedSeconds = 10;

// The viewer's pictures from line `from` on, until `untilMs` of CLOCK_MONOTONIC: the latencies
// read from their time stamps. `from` moves past what was read.
std::vector<double> latencies(test::NetnsChild& viewer, int& from, qint64 untilMs)
{
    std::vector<double> found;
    for (;;) {
        const qint64 left = untilMs - qint64(Clock::system().uptime() * 1000.0);
        const int line = test::SlowLinkRun::await(viewer, "picture", from, int(std::max<qint64>(left, 0)));
        if (line < 0)
            return found;
        from = line + 1;
        if (const auto latency = test::SlowLinkRun::number(viewer.lines()[line], "latency"))
            found.push_back(*latency);
    }
}

void BM_SlowLink(benchmark::State& state)
{
    test::SlowLinkRun::Setup setup;
    setup.program = QFileInfo(QCoreApplication::applicationDirPath() + "/../slow_link_test").absoluteFilePath();
    if (!QFileInfo(setup.program).isExecutable()) {
        state.SkipWithError("slow_link_test was not found next to the benchmarks' folder");
        return;
    }
    for (auto _ : state) {
        QString whyNot;
        auto run = test::SlowLinkRun::start(setup, &whyNot);
        if (!run) {
            state.SkipWithError(whyNot.toStdString().c_str());
            return;
        }
        int from = test::SlowLinkRun::await(run->viewer(), "picture", 0, 60'000);
        if (from < 0) {
            state.SkipWithError("the viewer showed no picture");
            return;
        }
        const auto nowMs = [] { return qint64(Clock::system().uptime() * 1000.0); };
        const std::vector<double> capped = latencies(run->viewer(), from, nowMs() + kCappedSeconds * 1000);

        QString why;
        if (!run->lift(&why)) {
            state.SkipWithError(("could not lift the cap: " + why).toStdString().c_str());
            return;
        }
        const qint64 liftedAt = nowMs();
        // The first picture whose time stamp was painted after the cap went.
        double recoveredMs = -1;
        while (recoveredMs < 0) {
            const int line = test::SlowLinkRun::await(run->viewer(), "picture", from, 30'000);
            if (line < 0)
                break;
            from = line + 1;
            const QString text = run->viewer().lines()[line];
            const auto shownAt = test::SlowLinkRun::number(text, "picture");
            const auto latency = test::SlowLinkRun::number(text, "latency");
            if (shownAt && latency && *shownAt - *latency >= double(liftedAt))
                recoveredMs = *shownAt - double(liftedAt);
        }
        const std::vector<double> after = latencies(run->viewer(), from, nowMs() + 3000);

        state.counters["capped_latency_p50_ms"] = test::percentile(capped, 50);
        state.counters["capped_latency_p95_ms"] = test::percentile(capped, 95);
        state.counters["capped_pictures_with_stamp"] = double(capped.size());
        state.counters["correct_picture_after_lift_ms"] = recoveredMs;
        state.counters["lifted_latency_p50_ms"] = test::percentile(after, 50);
    }
}
BENCHMARK(BM_SlowLink)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
