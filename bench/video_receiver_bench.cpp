// The viewer's video path at 1080p: decoding plus conversion per frame, and the time a frame
// spends between `handle()` and the newest picture (the pacer's deliberate hold left out).

#include "App/Packet/Packet.h"
#include "App/VideoReceiver/VideoReceiver.h"
#include "Platform/Video/H264Decoder.h"
#include "Platform/Video/H264DisplayLayer.h"
#include "Platform/Video/PictureConverter.h"
#include "Platform/Video/VideoFormat.h"

#include "fixtures/EncodedScreen.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace qm;
using qm::testing::EncodedScreen;
using qm::testing::SyntheticScreen;

namespace {

const QSize k1080p(1920, 1080);
constexpr int kFrames = 60;

// One encoded stream, made once: a keyframe, then a window moving on a desktop.
const std::vector<Packet::Decoded>& stream()
{
    static const std::vector<Packet::Decoded> frames = [] {
        std::vector<Packet::Decoded> out;
        EncodedScreen encoded(k1080p, SyntheticScreen::Motion::movingWindow);
        for (int i = 0; i < kFrames; ++i) {
            if (auto frame = encoded.encode(i, i / 30.0, i == 0))
                out.push_back(std::move(*frame));
        }
        return out;
    }();
    return frames;
}

void decodeAndConvert(benchmark::State& state, QSize target)
{
    const auto& frames = stream();
    const auto format = video::VideoFormat::make(*frames.front().sps, *frames.front().pps);
    video::H264Decoder decoder;
    video::PictureConverter converter;
    (void)decoder.prepare(*format);
    std::size_t next = 0;
    for (auto _ : state) {
        if (next == frames.size()) {
            state.PauseTiming();
            decoder.flush();
            next = 0;
            state.ResumeTiming();
        }
        auto picture = decoder.decode(frames[next++].payload);
        if (picture.ok() && picture.value())
            benchmark::DoNotOptimize(converter.convert(picture.value()->view(), target));
    }
    state.SetLabel("per frame");
}

void BM_Decode1080pAndConvert(benchmark::State& state) { decodeAndConvert(state, k1080p); }
void BM_Decode1080pAndConvertTo720p(benchmark::State& state) { decodeAndConvert(state, QSize(1280, 720)); }

// From `handle()` of a video message to its picture in the display layer, with the manual clock
// stepped over the pacer's hold at once: the work of the receive thread, the GUI hops, the gate,
// the drain, the decoder and the conversion.
void BM_HandleToNewestPicture(benchmark::State& state)
{
    const auto& frames = stream();
    std::vector<QByteArray> blobs;
    for (const auto& frame : frames)
        blobs.push_back(Packet::encodeVideo(frame));
    ManualClock clock;
    auto* layer = new video::H264DisplayLayer;
    VideoReceiver receiver(std::unique_ptr<video::DisplayLayer>(layer), clock, Collect{});
    layer->setBounds(QSizeF(k1080p));
    std::size_t next = 0;
    for (auto _ : state) {
        if (next == blobs.size()) {
            state.PauseTiming();
            next = 0;
            state.ResumeTiming();
        }
        // The host's send time, so the pacer sees an on-time stream (bytes 1-4, big-endian).
        QByteArray blob = blobs[next++];
        const std::uint32_t sentMs = clock.hostTimeMs();
        for (int i = 0; i < 4; ++i)
            blob[1 + i] = char(sentMs >> (24 - 8 * i));
        receiver.handle(std::move(blob));
        QCoreApplication::sendPostedEvents();
        clock.advance(0.13);  // past the pacer's 0.12 s hold, short of the 0.15 s gap the arrival log reports
        layer->waitUntilIdle();
    }
}

}  // namespace

BENCHMARK(BM_Decode1080pAndConvert)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Decode1080pAndConvertTo720p)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HandleToNewestPicture)->Unit(benchmark::kMillisecond)->MinTime(2.0);
