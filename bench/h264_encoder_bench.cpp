// Encoding cost and output rate of desktop content at 1080p, 30 frames a second, 5 Mbit/s:
// time per encoded frame (conversion included) and the bit rate the stream comes out at, for a
// still screen (every frame encoded; the capture itself encodes nothing while X reports no
// change), typing, a moving window and a scroll; and for the dense scene of qm-stamp-screen
// (a terminal scrolling 120 lines a second), also the most sent in one second (keyframes
// aside) and the quality of the decoded pictures (PSNR against what was encoded). CPU per frame
// is this process's time during each encode call (the encoder's worker threads included;
// skipped frames too), whatever else loads the machine.

#include "Platform/Video/H264Encoder.h"

#include "fixtures/H264TestDecoder.h"
#include "fixtures/StampScene.h"
#include "fixtures/SyntheticScreen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <deque>
#include <functional>
#include <limits>

using namespace qm;
using qm::testing::SyntheticScreen;

namespace {

const QSize k1080p(1920, 1080);
constexpr double kFrameInterval = 1.0 / 30;

// CPU seconds of this process, which does nothing else while a frame is encoded: the encoder's
// own cost, its worker threads included, whatever else loads the machine.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Encodes `frame(n)` for each iteration, one every `interval` seconds by the time stamps given.
void encodeFrames(benchmark::State& state, const std::function<QImage(int)>& frame, bool measureQuality,
                  double interval = kFrameInterval)
{
    auto made = video::H264Encoder::create({k1080p, 5'000'000, 30});
    if (!made) {
        state.SkipWithError(made.error().text.toStdString().c_str());
        return;
    }
    auto encoder = std::move(made).value();
    testing::H264TestDecoder decoder;
    std::int64_t bytes = 0;
    std::int64_t skipped = 0;
    std::deque<std::pair<double, std::int64_t>> lastSecond;  // sizes of the frames within one second
    std::int64_t inLastSecond = 0;
    std::int64_t most = 0;
    double psnrSum = 0;
    double psnrWorst = std::numeric_limits<double>::infinity();
    int decoded = 0;
    double cpu = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QImage picture = frame(n);
        const double time = n * interval;
        ++n;
        state.ResumeTiming();
        const double cpuBefore = processCpuSeconds();
        auto unit = encoder->encode({picture.constBits(), int(picture.bytesPerLine()), picture.size()}, time, n == 1);
        cpu += processCpuSeconds() - cpuBefore;
        state.PauseTiming();
        if (unit) {
            const std::int64_t size = unit->payload.size() + unit->sps.size() + unit->pps.size();
            bytes += size;
            while (!lastSecond.empty() && lastSecond.front().first <= time - 1.0 + 1e-9) {
                inLastSecond -= lastSecond.front().second;
                lastSecond.pop_front();
            }
            if (unit->idr) {
                lastSecond.clear();  // windows with a keyframe do not count
                inLastSecond = 0;
            } else {
                lastSecond.emplace_back(time, size);
                inLastSecond += size;
                most = std::max(most, inLastSecond);
            }
            if (measureQuality) {
                if (auto shown = decoder.decode(unit->sps, unit->pps, unit->payload)) {
                    const double quality = testing::psnr(*shown, picture);
                    psnrSum += quality;
                    psnrWorst = std::min(psnrWorst, quality);
                    ++decoded;
                }
            }
        } else {
            ++skipped;
        }
        state.ResumeTiming();
    }
    const double seconds = n * interval;
    state.counters["kbit_per_second"] = double(bytes) * 8.0 / seconds / 1000.0;
    state.counters["skipped_frames"] = double(skipped);
    state.counters["frames_per_second"] = double(n - skipped) / seconds;
    state.counters["most_kbit_in_one_second"] = double(most) * 8.0 / 1000.0;
    state.counters["cpu_per_frame_ms"] = cpu * 1000 / n;
    if (decoded > 0) {
        state.counters["psnr_mean_db"] = psnrSum / decoded;
        state.counters["psnr_worst_db"] = psnrWorst;
    }
}

void encodeMotion(benchmark::State& state, SyntheticScreen::Motion motion)
{
    const SyntheticScreen screen(k1080p, motion);
    encodeFrames(state, [&screen](int n) { return screen.frame(n); }, false);
}

// The dense scene as a host grabs it `framesPerSecond` times a second.
void encodeDenseText(benchmark::State& state, double framesPerSecond)
{
    const double interval = 1.0 / framesPerSecond;
    encodeFrames(
        state,
        [interval](int n) {
            const auto stamp = std::uint32_t(std::llround(5'000'000 + n * interval * 1000));
            return testing::stampScene(k1080p, testing::StampScene::dense, stamp);
        },
        true, interval);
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
// Also at 15 a second, as a host too slow for 30 would grab it.
BENCHMARK_CAPTURE(encodeDenseText, dense_text_1080p, 30.0)
    ->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(encodeDenseText, dense_text_1080p_15fps, 15.0)
    ->Iterations(150)->Unit(benchmark::kMillisecond)->UseRealTime();
