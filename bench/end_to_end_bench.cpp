// The whole stream on the test X server at 1920x1080, host and viewers in one process over
// loopback (tests/fixtures/HeadlessRun), for each scene of qm-stamp-screen: "light" (moving
// rectangles and a band of text) and "dense" (a terminal scrolling text at 120 lines a second).
// Each run reports frames a second sent and shown, the bit rate and the most sent in any one
// second (keyframes aside), the quality of the shown pictures against the scene painted again
// for their time stamps (RGB PSNR, mean and worst, about 20 pictures), the host's CPU seconds
// per 10 s and per frame, and the screen-to-picture latency (p50, p95) as shown and with the
// fixed 0.12 s playout hold taken out. A still screen and eight viewers are run too.
//
// For comparison, ffmpeg grabs the same screen with x11grab and encodes it with libx264 on one
// thread, with the settings of bench/support/X264Settings.h: ultrafast at 5 Mbit/s, and on the
// dense scene also the setting that matches our quality offline. Its figures and ours divided
// by its ("ratio_*") follow. Its CPU is the whole ffmpeg process's (grab and conversion
// included, as the host's includes its own; ffmpeg's cost several times the host's, so the CPU
// ratio compares capture pipelines as much as encoders). Its quality is libx264's own luma PSNR
// against what it grabbed, not comparable with ours above: the fair figures, encode calls
// alone at equal quality, are bench/dense_screen_bench's, on the same recorded frames.

#include "bench/support/X264Settings.h"
#include "fixtures/HeadlessRun.h"
#include "fixtures/HeadlessViewer.h"
#include "fixtures/StampScene.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <numeric>

using namespace qm;
using qm::testing::StampScene;

namespace {

const QSize kSize(1920, 1080);
constexpr double kSeconds = 10;
constexpr double kHoldMs = 120;               // the receiver's playout hold

// What one run of either encoder gave, for the ratios.
struct Figures {
    double framesPerSecond = 0;
    double bitRateMbps = 0;
    double mostInOneSecondMbps = 0;
    double psnrDb = 0;
    double cpuSecondsPer10s = 0;
    double cpuMsPerFrame = 0;
};

std::map<StampScene, Figures>& ours()
{
    static std::map<StampScene, Figures> figures;
    return figures;
}

test::TestXServer* testServer(benchmark::State& state)
{
    QString whyNot;
    test::TestXServer* server = test::TestXServer::shared(&whyNot);
    if (!server)
        state.SkipWithError(("no test X server: " + whyNot).toStdString().c_str());
    return server;
}

double mean(const std::vector<double>& values)
{
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

void stream(benchmark::State& state, StampScene scene, bool busy, int viewers)
{
    test::TestXServer* server = testServer(state);
    if (!server)
        return;
    test::HeadlessRunSetup setup;
    setup.size = kSize;
    setup.viewers = viewers;
    setup.seconds = kSeconds;
    setup.busy = busy;
    setup.scene = scene;
    setup.stampScreen = test::findStampScreen();
    for (auto _ : state) {
        auto ran = test::runHeadless(*server, setup);
        if (!ran) {
            state.SkipWithError(ran.error().text.toStdString().c_str());
            return;
        }
        const test::HeadlessRunResult& r = ran.value();
        const double per10s = 10.0 / r.seconds;
        const double framesPerViewer = double(r.framesSent) / viewers;
        Figures f;
        f.framesPerSecond = framesPerViewer / r.seconds;
        f.bitRateMbps = double(r.bytesSent) * 8 / r.seconds / 1e6 / viewers;
        f.mostInOneSecondMbps = double(r.mostBytesInOneSecond) * 8 / 1e6 / viewers;
        f.psnrDb = mean(r.psnrDb);
        f.cpuSecondsPer10s = r.hostCpuSeconds * per10s;
        f.cpuMsPerFrame = framesPerViewer > 0 ? r.hostCpuSeconds * 1000 / framesPerViewer : 0;
        state.counters["frames_sent_per_second"] = f.framesPerSecond;
        state.counters["pictures_shown_per_second"] = double(r.picturesShown) / r.seconds;
        state.counters["bit_rate_mbps"] = f.bitRateMbps;
        state.counters["most_in_one_second_mbps"] = f.mostInOneSecondMbps;
        state.counters["host_cpu_seconds_per_10s"] = f.cpuSecondsPer10s;
        state.counters["host_cpu_per_frame_ms"] = f.cpuMsPerFrame;
        state.counters["process_cpu_seconds_per_10s"] = r.processCpuSeconds * per10s;
        if (!r.psnrDb.empty()) {
            state.counters["psnr_mean_db"] = f.psnrDb;
            state.counters["psnr_worst_db"] = *std::min_element(r.psnrDb.begin(), r.psnrDb.end());
        }
        if (busy && !r.latencyMs.empty()) {
            std::vector<double> withoutHold = r.latencyMs;
            for (double& ms : withoutHold)
                ms -= kHoldMs;
            state.counters["latency_p50_ms"] = test::percentile(r.latencyMs, 50);
            state.counters["latency_p95_ms"] = test::percentile(r.latencyMs, 95);
            state.counters["latency_without_hold_p50_ms"] = test::percentile(withoutHold, 50);
            state.counters["latency_without_hold_p95_ms"] = test::percentile(withoutHold, 95);
        }
        if (busy && viewers == 1)
            ours()[scene] = f;
    }
}

// ffmpeg's x11grab and libx264 on the same screen for kSeconds: its figures, or an error.
Result<Figures> runX264(test::TestXServer& server, StampScene scene, const QStringList& options)
{
    const auto failure = [](const QString& text) { return makeError(QStringLiteral("x264"), 0, text); };
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffmpeg.isEmpty() || ffprobe.isEmpty())
        return failure(QStringLiteral("ffmpeg and ffprobe are not installed (tools/install-deps.sh)."));
    test::HeadlessRunSetup setup;
    setup.size = kSize;
    setup.scene = scene;
    setup.stampScreen = test::findStampScreen();
    auto screen = test::showStampScreen(server, setup);
    if (!screen)
        return screen.error();
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("x264.mkv"));
    QProcess encoder;
    encoder.setProcessEnvironment(server.clientEnvironment());
    QStringList arguments{"-hide_banner", "-nostdin", "-benchmark", "-filter_threads", "1",
                          "-f", "x11grab", "-framerate", "30", "-draw_mouse", "0",
                          "-video_size", QStringLiteral("%1x%2").arg(kSize.width()).arg(kSize.height()),
                          "-i", server.display() + "+0,0", "-t", QString::number(kSeconds), "-c:v", "libx264"};
    arguments += options;
    arguments += {"-threads", "1", "-psnr", "-y", output};
    encoder.start(ffmpeg, arguments);
    if (!encoder.waitForFinished(int(kSeconds * 1000) + 30'000) || encoder.exitCode() != 0) {
        encoder.kill();  // our own child, by its PID
        encoder.waitForFinished(5'000);
        return failure(QStringLiteral("ffmpeg failed: %1").arg(QString::fromUtf8(encoder.readAllStandardError().right(400))));
    }
    const QString log = QString::fromUtf8(encoder.readAllStandardError());

    QProcess probe;
    probe.start(ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,size,flags",
                          "-of", "compact=p=0", output});
    if (!probe.waitForFinished(30'000) || probe.exitCode() != 0)
        return failure(QStringLiteral("ffprobe could not read what ffmpeg wrote."));
    struct Packet {
        double at = 0;
        std::int64_t bytes = 0;
        bool keyframe = false;
    };
    std::vector<Packet> packets;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        Packet packet;
        for (const QString& field : line.split('|')) {
            const QString key = field.section('=', 0, 0);
            const QString value = field.section('=', 1);
            if (key == QLatin1String("pts_time"))
                packet.at = value.toDouble();
            else if (key == QLatin1String("size"))
                packet.bytes = value.toLongLong();
            else if (key == QLatin1String("flags"))
                packet.keyframe = value.contains('K');
        }
        packets.push_back(packet);
    }
    if (packets.size() < 2)
        return failure(QStringLiteral("ffmpeg encoded no frames."));
    std::sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.at < b.at; });

    Figures f;
    const double seconds = packets.back().at - packets.front().at + 1.0 / 30;
    std::int64_t total = 0;
    std::int64_t most = 0;
    for (std::size_t begin = 0; begin < packets.size(); ++begin) {
        total += packets[begin].bytes;
        std::int64_t window = 0;
        bool keyframe = false;
        for (std::size_t i = begin; i < packets.size() && packets[i].at < packets[begin].at + 1.0; ++i) {
            window += packets[i].bytes;
            keyframe = keyframe || packets[i].keyframe;
        }
        if (!keyframe && packets.back().at >= packets[begin].at + 1.0 - 1.0 / 30)
            most = std::max(most, window);
    }
    f.framesPerSecond = double(packets.size()) / seconds;
    f.bitRateMbps = double(total) * 8 / seconds / 1e6;
    f.mostInOneSecondMbps = double(most) * 8 / 1e6;
    const auto cpu = QRegularExpression(QStringLiteral("bench: utime=([0-9.]+)s stime=([0-9.]+)s")).match(log);
    if (cpu.hasMatch()) {
        const double cpuSeconds = cpu.captured(1).toDouble() + cpu.captured(2).toDouble();
        f.cpuSecondsPer10s = cpuSeconds * 10 / seconds;
        f.cpuMsPerFrame = cpuSeconds * 1000 / double(packets.size());
    }
    // The overall line (the one with the bit rate), not the lines per frame type.
    const auto quality = QRegularExpression(QStringLiteral("PSNR Mean Y:([0-9.]+) .*kb/s")).match(log);
    if (quality.hasMatch())
        f.psnrDb = quality.captured(1).toDouble();
    return f;
}

void x264(benchmark::State& state, StampScene scene, const QStringList& options)
{
    test::TestXServer* server = testServer(state);
    if (!server)
        return;
    for (auto _ : state) {
        auto ran = runX264(*server, scene, options);
        if (!ran) {
            state.SkipWithError(ran.error().text.toStdString().c_str());
            return;
        }
        const Figures& x = ran.value();
        state.counters["frames_per_second"] = x.framesPerSecond;
        state.counters["bit_rate_mbps"] = x.bitRateMbps;
        state.counters["most_in_one_second_mbps"] = x.mostInOneSecondMbps;
        state.counters["psnr_y_mean_db"] = x.psnrDb;
        state.counters["cpu_seconds_per_10s"] = x.cpuSecondsPer10s;
        state.counters["cpu_per_frame_ms"] = x.cpuMsPerFrame;
        const auto found = ours().find(scene);
        if (found == ours().end())
            continue;  // our run of this scene did not run or failed
        const Figures& o = found->second;
        const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
        state.counters["ratio_frames_per_second"] = ratio(o.framesPerSecond, x.framesPerSecond);
        state.counters["ratio_bit_rate"] = ratio(o.bitRateMbps, x.bitRateMbps);
        state.counters["ratio_most_in_one_second"] = ratio(o.mostInOneSecondMbps, x.mostInOneSecondMbps);
        state.counters["ratio_cpu_per_10s"] = ratio(o.cpuSecondsPer10s, x.cpuSecondsPer10s);
        state.counters["ratio_cpu_per_frame"] = ratio(o.cpuMsPerFrame, x.cpuMsPerFrame);
    }
}

void BM_StreamLight1Viewer(benchmark::State& state) { stream(state, StampScene::light, true, 1); }
void BM_StreamDense1Viewer(benchmark::State& state) { stream(state, StampScene::dense, true, 1); }
void BM_X264Light(benchmark::State& state) { x264(state, StampScene::light, bench::x264Ultrafast().ffmpegArguments()); }
void BM_X264Dense(benchmark::State& state) { x264(state, StampScene::dense, bench::x264Ultrafast().ffmpegArguments()); }
void BM_X264DenseMatched(benchmark::State& state)
{
    x264(state, StampScene::dense, bench::x264Matched().ffmpegArguments());
}
void BM_StreamStill1Viewer(benchmark::State& state) { stream(state, StampScene::light, false, 1); }
void BM_StreamLight8Viewers(benchmark::State& state) { stream(state, StampScene::light, true, 8); }
void BM_StreamStill8Viewers(benchmark::State& state) { stream(state, StampScene::light, false, 8); }
BENCHMARK(BM_StreamLight1Viewer)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StreamDense1Viewer)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_X264Light)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_X264Dense)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_X264DenseMatched)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StreamStill1Viewer)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StreamLight8Viewers)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StreamStill8Viewers)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
