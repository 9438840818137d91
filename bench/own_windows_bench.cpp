// Hiding the program's own windows in captures, on the test X server with 0, 50, 200 and 500
// other windows on the root (half of them unmapped, as a desktop session keeps many), below ours
// or above it and all over it (then every one that shows is asked to draw again at the start): what
// working out the visible own area costs a complete frame (the events read before and after the
// grab, the area taken twice), and the whole frame beside it (the 1920x1080 grab, the own area
// and painting it black); reading the root's children once, when a stream starts, and the whole
// start (that read and the first look at ours, which asks the windows over it to draw). Each
// on a still desktop and with another window moved across ours before every frame (the events
// of a move and its drawing are read in that frame).

#include "Platform/Screen/OwnWindows.h"
#include "Platform/Screen/X11Connection.h"
#include "Platform/Screen/X11DamageWatch.h"
#include "Platform/Screen/X11OwnWindowArea.h"
#include "Platform/Screen/X11ShmGrabber.h"
#include "bench/support/BenchXServer.h"
#include "fixtures/TestXServer.h"

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <chrono>
#include <vector>

using namespace qm;
using qm::bench::serverOr;

namespace {

const QRect kMonitor(0, 0, 1920, 1080);

// `count` small windows spread over `within`, every other one unmapped.
void fillRoot(test::TestXServer& server, const x11::Connection& connection, int count, QRect within)
{
    std::vector<std::uint32_t> made;
    for (int i = 0; i < count; ++i)
        made.push_back(server.showColor({within.x() + (i * 97) % (within.width() - 60),
                                         within.y() + (i * 53) % (within.height() - 40), 60, 40},
                                        0x202020u + std::uint32_t(i)));
    for (std::size_t i = 1; i < made.size(); i += 2)
        xcb_unmap_window(connection.get(), made[i]);
    connection.roundTrip();
}

struct Timed {
    double ownSeconds = 0;
    double frameSeconds = 0;
    int frames = 0;
};

void BM_OwnWindowsPerFrame(benchmark::State& state)
{
    const int children = int(state.range(0));
    const bool moving = state.range(1) != 0;
    const bool overOurs = state.range(2) != 0;
    test::TestXServer* server = serverOr(state);
    if (!server)
        return;
    Result<std::unique_ptr<x11::Connection>> opened =
        x11::Connection::open(server->display(), x11::needShm | x11::needDamage | x11::needBgrxPixels);
    if (!opened) {
        state.SkipWithError(opened.error().text.toStdString().c_str());
        return;
    }
    x11::Connection& connection = *opened.value();
    const QRect ours(200, 200, 800, 600);
    if (!overOurs)
        fillRoot(*server, connection, children, kMonitor);
    // Ours, half covered by a window above it.
    const std::vector<std::uint32_t> own{server->showColor(ours, 0x3366cc)};
    server->showColor({600, 200, 800, 600}, 0xcc6633);
    const std::uint32_t mover = server->showColor({0, 700, 200, 200}, 0x33cc66);
    if (overOurs)
        fillRoot(*server, connection, children, ours);
    x11::ShmGrabber grabber(connection);
    x11::DamageWatch damage(connection);
    using Clock = std::chrono::steady_clock;
    const auto made = Clock::now();
    x11::OwnWindowArea area(connection);
    const double readSeconds = std::chrono::duration<double>(Clock::now() - made).count();
    // What the windows over ours held at the start is unknown until they draw: the first look
    // at ours asks them to.
    area.follow(own);
    const double startSeconds = std::chrono::duration<double>(Clock::now() - made).count();
    connection.roundTrip();

    Timed timed;
    std::int64_t hiddenPixels = 0;
    int step = 0;
    for (auto _ : state) {
        if (moving)
            server->moveWindow(mover, {(++step * 10) % 1700, 700});
        const auto t0 = Clock::now();
        damage.changedSinceLastLook(kMonitor, &area);
        area.follow(own);
        QRegion hidden = area.beforeGrab();
        const auto t1 = Clock::now();
        Result<x11::GrabbedPixels> grabbed = grabber.grab(kMonitor);
        const auto t2 = Clock::now();
        damage.changedSinceLastLook(kMonitor, &area);
        hidden += area.afterGrab();
        const auto t3 = Clock::now();
        if (grabbed)
            paintBlack(grabbed.value().pixels, grabbed.value().stride, kMonitor, hidden);
        const auto t4 = Clock::now();
        hiddenPixels = 0;
        for (const QRect& part : hidden.intersected(kMonitor))
            hiddenPixels += std::int64_t(part.width()) * part.height();
        timed.ownSeconds += std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count();
        timed.frameSeconds += std::chrono::duration<double>(t4 - t0).count();
        ++timed.frames;
    }
    state.counters["own_area_per_frame_ms"] = timed.frames ? timed.ownSeconds * 1000 / timed.frames : 0;
    state.counters["whole_frame_ms"] = timed.frames ? timed.frameSeconds * 1000 / timed.frames : 0;
    state.counters["stream_start_read_ms"] = readSeconds * 1000;
    state.counters["stream_start_ms"] = startSeconds * 1000;
    if (!moving && !overOurs)
        state.counters["hidden_pixels"] = double(hiddenPixels);  // 240,000: the half of ours that shows
    server->closeAllWindows();
}
BENCHMARK(BM_OwnWindowsPerFrame)
    ->ArgsProduct({{0, 50, 200, 500}, {0, 1}, {0, 1}})
    ->ArgNames({"children", "moving", "over_ours"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
