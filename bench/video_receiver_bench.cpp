// The viewer's video path at 1080p: decoding plus conversion per frame, the time a frame
// spends between `handle()` and the newest picture (the pacer's deliberate hold left out), and
// a host flooding the viewer: the heap's peak during the flood and how long the stream after it
// takes to show. Also the frame check that every frame passes before the decoder sees it, on a
// 4K keyframe and on its worst case.

#include "App/Packet/Packet.h"
#include "App/VideoReceiver/VideoReceiver.h"
#include "Platform/Video/H264Decoder.h"
#include "Platform/Video/H264DisplayLayer.h"
#include "Platform/Video/PictureConverter.h"
#include "Platform/Video/VideoFormat.h"

#include "fixtures/EncodedScreen.h"
#include "fixtures/TinyH264.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <thread>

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

// A dense stream, made once: a page scrolling, every frame a keyframe (tens of KB a frame, as
// the flooding host's frames were, and costly to decode).
const std::vector<Packet::Decoded>& denseStream()
{
    static const std::vector<Packet::Decoded> frames = [] {
        std::vector<Packet::Decoded> out;
        EncodedScreen encoded(k1080p, SyntheticScreen::Motion::scroll);
        for (int i = 0; i < kFrames; ++i) {
            if (auto frame = encoded.encode(i, i / 30.0, true))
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

// A host sending 1080p frames at 1,350 a second (the rate a misbehaving host reached over a LAN)
// or twice that, for 4 s, on a thread of its own as the session's would, while the GUI thread does what
// it can; then a green keyframe. Reported: the heap in use at its peak above where it started,
// the time from the green keyframe's arrival to its picture, and from the flood's planned end.
void BM_FloodThenCatchUp(benchmark::State& state)
{
    namespace h264 = qm::test::h264;
    const auto& frames = denseStream();
    auto* layer = new video::H264DisplayLayer;
    VideoReceiver receiver(std::unique_ptr<video::DisplayLayer>(layer), Clock::system(), Collect{});
    layer->setBounds(QSizeF(k1080p));
    Packet::Decoded green;
    green.keyframe = true;
    green.sps = h264::sps(120, 68, 0, 8);
    green.pps = h264::pps();
    green.payload = h264::lengthPrefixed({h264::idrSlice(120, 68, [](int, int) { return QColor(Qt::green); })});
    const auto isGreen = [&] {
        const QImage picture = layer->picture();
        if (picture.isNull())
            return false;
        const QColor c = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        return c.green() > 200 && c.red() < 60;
    };

    for (auto _ : state) {
        const auto inUse = [] { return std::int64_t(mallinfo2().uordblks); };
        const std::int64_t start = inUse();
        std::atomic<std::int64_t> peak{start};
        std::atomic<bool> flooding{true};
        std::atomic<bool> watching{true};
        std::thread watch([&] {
            while (watching) {
                const std::int64_t now = inUse();
                if (now > peak)
                    peak = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        std::atomic<std::int64_t> greenAt{0};
        QElapsedTimer clock;
        clock.start();
        std::thread host([&] {
            std::uint16_t sequence = 0;
            std::uint16_t base = 0;
            const int rate = int(state.range(0));
            const int count = rate * 4;
            for (int i = 0; i < count; ++i) {
                while (clock.nsecsElapsed() < std::int64_t(i) * 1'000'000'000 / rate)
                    std::this_thread::yield();
                Packet::Decoded frame = frames[std::size_t(i) % frames.size()];
                frame.sequence = sequence++;
                if (!frame.droppable)
                    ++base;
                frame.baseSequence = base;
                frame.sentMs = Clock::system().hostTimeMs();
                receiver.handle(Packet::encodeVideo(frame));
            }
            flooding = false;
            green.sequence = sequence;
            green.baseSequence = ++base;
            green.sentMs = Clock::system().hostTimeMs();
            greenAt = clock.nsecsElapsed();
            receiver.handle(Packet::encodeVideo(green));
        });
        while (flooding || !isGreen())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const std::int64_t shownAt = clock.nsecsElapsed();
        host.join();
        watching = false;
        watch.join();
        std::int64_t bytes = 0;
        for (const auto& frame : frames)
            bytes += frame.payload.size();
        state.counters["flood_frame_kb"] = double(bytes) / double(frames.size()) / 1024.0;
        state.counters["heap_peak_mb"] = double(peak - start) / (1024.0 * 1024.0);
        state.counters["catch_up_ms"] = double(shownAt - greenAt) / 1e6;
        // From the end of the flood as the host meant it (its sends can fall behind too, when
        // the viewer's process is busy with its backlog) to the green picture.
        state.counters["after_flood_ms"] = double(shownAt) / 1e6 - 4000.0;
        receiver.reset();
        QCoreApplication::processEvents();
    }
}

// The frame check on a dense 4K keyframe from the host's encoder, and on its worst case for the
// start-code scan: one unit of 16 MiB (a blob's most) made wholly of escapes (00 00 03), a zero
// at every third byte.
void frameCheck(benchmark::State& state, const QByteArray& payload)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(video::checkFrameUnits(payload));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * payload.size());
    state.counters["frame_kb"] = double(payload.size()) / 1024.0;
}

void BM_FrameCheck4KKeyframe(benchmark::State& state)
{
    static const QByteArray keyframe = [] {
        EncodedScreen encoded(QSize(3840, 2160), SyntheticScreen::Motion::scroll);
        return encoded.encode(0, 0, true).value().payload;
    }();
    frameCheck(state, keyframe);
}

void BM_FrameCheckAllEscapes(benchmark::State& state)
{
    static const QByteArray unit = [] {
        const qsizetype size = 16 * 1024 * 1024 - 4;
        QByteArray units(size, '\0');
        units[0] = char(0x65);
        for (qsizetype i = 3; i < size; i += 3)
            units[i] = char(0x03);
        units[size - 1] = char(0x03);
        return qm::test::h264::lengthPrefixed({units});
    }();
    frameCheck(state, unit);
}

}  // namespace

BENCHMARK(BM_FrameCheck4KKeyframe)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_FrameCheckAllEscapes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FloodThenCatchUp)->Arg(1350)->Arg(2700)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Decode1080pAndConvert)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Decode1080pAndConvertTo720p)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HandleToNewestPicture)->Unit(benchmark::kMillisecond)->MinTime(2.0);
