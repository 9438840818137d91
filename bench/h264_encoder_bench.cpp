// Encoding cost and output rate of desktop content at 1080p, 30 frames a second, 5 Mbit/s:
// time per encoded frame (conversion included) and the bit rate the stream comes out at, for a
// still screen (every frame encoded; the capture itself encodes nothing while X reports no
// change), typing, a moving window and a scroll.

#include "Platform/Video/H264Encoder.h"

#include "fixtures/SyntheticScreen.h"

#include <benchmark/benchmark.h>

using namespace qm;
using qm::testing::SyntheticScreen;

namespace {

void encodeMotion(benchmark::State& state, SyntheticScreen::Motion motion)
{
    const QSize size(1920, 1080);
    auto made = video::H264Encoder::create({size, 5'000'000, 30});
    if (!made) {
        state.SkipWithError(made.error().text.toStdString().c_str());
        return;
    }
    auto encoder = std::move(made).value();
    const SyntheticScreen screen(size, motion);
    std::int64_t bytes = 0;
    std::int64_t skipped = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QImage picture = screen.frame(n);
        const double time = n / 30.0;
        ++n;
        state.ResumeTiming();
        auto unit = encoder->encode({picture.constBits(), int(picture.bytesPerLine()), picture.size()}, time, n == 1);
        if (unit)
            bytes += unit->payload.size() + unit->sps.size() + unit->pps.size();
        else
            ++skipped;
    }
    const double seconds = n / 30.0;
    state.counters["kbit_per_second"] = double(bytes) * 8.0 / seconds / 1000.0;
    state.counters["skipped_frames"] = double(skipped);
}

}  // namespace

BENCHMARK_CAPTURE(encodeMotion, still_1080p, SyntheticScreen::Motion::still)
    ->Iterations(150)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(encodeMotion, typing_1080p, SyntheticScreen::Motion::typing)
    ->Iterations(150)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(encodeMotion, moving_window_1080p, SyntheticScreen::Motion::movingWindow)
    ->Iterations(150)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(encodeMotion, scroll_1080p, SyntheticScreen::Motion::scroll)
    ->Iterations(150)->Unit(benchmark::kMillisecond)->UseRealTime();
