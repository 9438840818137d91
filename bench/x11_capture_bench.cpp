// Capture on the test X server at 1920x1080 with desktop-like content: the cost of one grab,
// one conversion and one encode, and ten seconds of a busy screen (a terminal printing text and
// scrolling, a window moving across it) and of a still one: frames, bits per second and the
// process's CPU seconds.

#include "Platform/Screen/X11Connection.h"
#include "Platform/Screen/X11FrameSource.h"
#include "Platform/Screen/X11ShmGrabber.h"
#include "Platform/Video/H264Encoder.h"
#include "Platform/Video/I420Picture.h"
#include "bench/support/BenchXServer.h"
#include "fixtures/SyntheticScreen.h"
#include "fixtures/TestXServer.h"
#include "fixtures/XAtom.h"

#include <QProcess>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/resource.h>
#include <thread>

using namespace qm;
using qm::bench::serverOr;

namespace {

// The monitor size every benchmark here works at; `showDesktop` fills exactly this area from the
// origin, and the grab and the encoder are given the same size.
const QSize kSize(1920, 1080);

// Desktop-like content: a text window with coloured panels over the whole monitor.
void showDesktop(test::TestXServer& server)
{
    // Frame 0 of a still synthetic screen, so each benchmark begins from the same picture on the
    // server.
    server.showImage({0, 0}, qm::testing::SyntheticScreen(kSize, qm::testing::SyntheticScreen::Motion::still).frame(0));
}

// User plus system CPU time of the whole process so far, all its threads included, with seconds
// and microseconds summed apart: 1 s 600000 µs of user time and 0 s 500000 µs of system time give
// 1 + 1.1 = 2.1 s.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The cost of one shared-memory grab of the full 1920x1080 screen; without a test server it
// returns before the loop runs.
void BM_Grab1080p(benchmark::State& state)
{
    test::TestXServer* server = serverOr(state);
    if (!server)
        return;
    showDesktop(*server);
    // The connection must offer shared memory and BGRX pixels; if it can't, the error's text
    // becomes the reason the benchmark is skipped.
    Result<std::unique_ptr<x11::Connection>> connection =
        x11::Connection::open(server->display(), x11::needShm | x11::needBgrxPixels);
    if (!connection) {
        state.SkipWithError(connection.error().text.toStdString().c_str());
        return;
    }
    x11::ShmGrabber grabber(*connection.value());
    for (auto _ : state) {
        // The whole monitor each time; only `ok()` is kept, so the pixels are dropped every
        // iteration and the loop times the grab alone.
        Result<x11::GrabbedPixels> pixels = grabber.grab(QRect(QPoint(0, 0), kSize));
        benchmark::DoNotOptimize(pixels.ok());
    }
    // Leaves the server without the windows opened here, before the next benchmark uses it.
    server->closeAllWindows();
}
BENCHMARK(BM_Grab1080p)->Unit(benchmark::kMillisecond);

void BM_Convert1080p(benchmark::State& state)
{
    // The same still picture as `showDesktop`, taken straight from memory, so no X server is
    // needed and only the conversion is timed.
    const QImage picture = qm::testing::SyntheticScreen(kSize, qm::testing::SyntheticScreen::Motion::still).frame(0);
    video::BgraToI420 converter;
    video::I420Picture target;
    // Sized once before the loop; every iteration converts into the same picture.
    target.resize(kSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            converter.convert(video::BgraView{picture.constBits(), int(picture.bytesPerLine()), kSize}, target));
}
BENCHMARK(BM_Convert1080p)->Unit(benchmark::kMillisecond);

// Ten seconds of capture and encode as a host runs them: frames from the X11 source on a
// "screencapture" queue, every complete one encoded.
void runTenSeconds(benchmark::State& state, bool busy)
{
    // Without a test server, nothing is measured.
    test::TestXServer* server = serverOr(state);
    if (!server)
        return;
    showDesktop(*server);
    QProcess terminal;
    if (busy) {
        // A terminal printing and scrolling text for the whole run.
        terminal.setProcessEnvironment(server->clientEnvironment());
        // `clientEnvironment()` points xterm at the test server; the shell lists a directory, 60
        // lines at a time, every 50 ms, so text keeps arriving and scrolling.
        terminal.start(QStringLiteral("xterm"),
                       {"-geometry", "120x40+100+100", "-e", "sh", "-c",
                        "while :; do ls -l /usr/lib/x86_64-linux-gnu | head -60; sleep 0.05; done"});
        // Waits up to 10 s for the process; if it never starts, the run is skipped rather than
        // measured on a screen that isn't busy.
        if (!terminal.waitForStarted(10'000)) {
            state.SkipWithError("xterm did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));  // let it map its window
    }
    // A 300 by 200 solid window near the bottom, made only on a busy run; on a still run the id is
    // 0 and the loop below never moves it.
    const std::uint32_t moving = busy ? server->showColor({0, 700, 300, 200}, 0x3366cc) : 0;

    for (auto _ : state) {
        // A new encoder each iteration; if one can't be made, the run is skipped and the loop
        // left.
        Result<std::unique_ptr<video::H264Encoder>> made = video::H264Encoder::create({kSize, 5'000'000, 30});
        if (!made) {
            state.SkipWithError(made.error().text.toStdString().c_str());
            break;
        }
        std::unique_ptr<video::H264Encoder> encoder = std::move(made).value();
        X11FrameSource source(server->display());
        SerialQueue queue(QStringLiteral("screencapture"));
        // The frame callback writes these on the queue while this thread reads them at the end, so
        // both sides take the lock.
        std::mutex lock;  // guards the tallies below
        int complete = 0, idle = 0, encoded = 0;
        double encodeSeconds = 0;
        std::int64_t bytes = 0;
        std::unique_ptr<FrameStream> stream;
        // The atom's value names the display in the stream settings given to the source.
        const std::uint32_t display = test::internAtom(server->display(), "DUMMY0");
        // Taken before the capture starts, so `cpu_seconds` covers the start, ten seconds of
        // frames, the window moves and the final drain.
        const double cpuBefore = cpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        // The source is started on the queue it is handed, and the stream it returns is kept until
        // it is reset on the same queue.
        queue.async([&] {
            Result<std::unique_ptr<FrameStream>> running = source.start(
                StreamSettings{display, 30}, queue, [&](const ScreenFrame& frame) {
                    // Frames that aren't complete are counted as idle and never reach the encoder.
                    if (frame.status != FrameStatus::complete) {
                        std::lock_guard guard(lock);
                        ++idle;
                        return;
                    }
                    const auto t0 = std::chrono::steady_clock::now();
                    // `complete` is still 0 only for the first complete frame, so that frame alone
                    // is asked to be a keyframe.
                    const auto unit = encoder->encode(video::BgraView{frame.pixels, frame.stride, frame.size},
                                                      frame.capturedAt, complete == 0);
                    // Timed around the encode call, whether or not it produced a unit, and summed
                    // for the per-frame average.
                    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                    std::lock_guard guard(lock);
                    ++complete;
                    encodeSeconds += took;
                    // An empty result counts as complete but not encoded; bytes add the parameter
                    // sets and the payload of every unit produced.
                    if (unit) {
                        ++encoded;
                        bytes += unit->sps.size() + unit->pps.size() + unit->payload.size();
                    }
                });
            // If the start fails, the stream stays empty, no frame arrives and every tally stays
            // 0.
            if (running)
                stream = std::move(running).value();
        });
        // The moving window crosses the screen while the capture runs.
        for (int step = 0; std::chrono::steady_clock::now() - started < std::chrono::seconds(10); ++step) {
            if (busy)
                server->moveWindow(moving, {(step * 12) % 1600, 700});
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
        // The stream is dropped on its own queue, and the queue is drained before the tallies are
        // read.
        queue.async([&] { stream.reset(); });
        queue.drain();
        // Measured after the drain, so `bits_per_second` divides by a little more than ten
        // seconds.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::lock_guard guard(lock);
        state.counters["cpu_seconds"] = cpuSeconds() - cpuBefore;
        state.counters["bits_per_second"] = double(bytes) * 8 / seconds;
        state.counters["complete_frames"] = complete;
        state.counters["idle_frames"] = idle;
        state.counters["encoded_frames"] = encoded;
        // With no complete frame, the average is reported as 0 rather than divided by zero.
        state.counters["convert_and_encode_ms_per_frame"] = complete ? encodeSeconds * 1000 / complete : 0;
    }
    if (busy) {
        // The shell loop never ends by itself, so the terminal is killed, with up to 10 s for it
        // to exit.
        terminal.kill();
        terminal.waitForFinished(10'000);
    }
    server->closeAllWindows();
}

void BM_BusyScreen10s(benchmark::State& state) { runTenSeconds(state, true); }
void BM_StillScreen10s(benchmark::State& state) { runTenSeconds(state, false); }
BENCHMARK(BM_BusyScreen10s)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StillScreen10s)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
