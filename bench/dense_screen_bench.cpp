// Our encoder and libx264 on the very same frames of a dense screen, like with like.
//
// The recording: 300 frames (10 s at 30 a second) of the dense stamp scene at 1920x1080 (a
// terminal scrolling 120 lines a second, tests/fixtures/StampScene), painted for time stamps
// 1/30 s apart, converted once by the host's own conversion (BT.601 limited-range I420) and
// written raw, so losslessly, next to this program (build/bench/data/, outside the
// repository). The first run makes it; later runs read it.
//
// Both encoders take those I420 frames, so neither pays for a colour conversion:
// - ours: the host's H264Encoder with its own settings at 5 Mbit/s, the frames' time stamps
//   1/30 s apart; also with one and two slices ("ours_1_slices_", "ours_2_slices_"). CPU is
//   this process's during each encode call, which is only encoding there (openh264's slice
//   threads included).
// - libx264, through ffmpeg reading the raw file: ultrafast at 5 Mbit/s, and the matched
//   setting (bench/support/X264Settings.h) at the CRF that first reaches our luma quality,
//   found by bisection ("matched_crf"). CPU is the ffmpeg process's, less what the same
//   ffmpeg spends reading the file and passing the frames on without encoding
//   ("x264_reading_cpu_per_frame_ms"); one encoding thread unless said.
// Ours also reports the wall time a frame takes: above 33 ms a host cannot keep 30 a second.
//
// Quality is luma PSNR against the recorded frames, every frame counted (a frame our encoder
// skipped shows the picture before it again), as the mean of the frames' figures (libx264's
// own "PSNR Mean Y", the same measure). CPU figures are medians of three rounds, CPU time, not
// wall, every round running each encoder once, one after the other, so that all see the same
// load on a shared machine; "ratio_cpu_per_frame" is the median of the rounds' ratios of ours
// to the matched setting on one thread.

#include "Platform/Video/H264Decoder.h"
#include "Platform/Video/H264Encoder.h"
#include "Platform/Video/VideoFormat.h"

#include "bench/support/X264Settings.h"
#include "fixtures/StampScene.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

using namespace qm;

namespace {

const QSize kSize(1920, 1080);
constexpr int kFrames = 300;
constexpr int kFramesPerSecond = 30;
constexpr int kRepeats = 3;  // runs whose CPU median is reported
constexpr std::size_t kFrameBytes = std::size_t(1920) * 1080 * 3 / 2;

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Luma PSNR of two planes of kSize, capped at 100 dB as libx264 caps it.
double lumaPsnr(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB)
{
    std::uint64_t sum = 0;
    for (int row = 0; row < kSize.height(); ++row) {
        const std::uint8_t* x = a + std::size_t(row) * strideA;
        const std::uint8_t* y = b + std::size_t(row) * strideB;
        for (int col = 0; col < kSize.width(); ++col) {
            const int d = int(x[col]) - int(y[col]);
            sum += std::uint64_t(d * d);
        }
    }
    const double mse = double(sum) / (double(kSize.width()) * kSize.height());
    return mse <= 1e-10 ? 100.0 : std::min(100.0, 10.0 * std::log10(255.0 * 255.0 / mse));
}

// The recorded dense scene: made on first use, its path afterwards (empty, and the benchmark
// skipped, when it cannot be).
QString recordingFile();
QString recording(benchmark::State& state)
{
    QString path = recordingFile();
    if (path.isEmpty())
        state.SkipWithError("could not record the dense scene");
    return path;
}

QString recordingFile()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
    const QString path = folder + QStringLiteral("/dense-1920x1080-300.yuv");
    if (QFile(path).size() == qint64(kFrameBytes) * kFrames)
        return path;
    QDir().mkpath(folder);
    QFile file(path + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    video::BgraToI420 converter;
    video::I420Picture picture;
    picture.resize(kSize);
    for (int n = 0; n < kFrames; ++n) {
        const auto stamp = std::uint32_t(std::llround(5'000'000 + n * 1000.0 / kFramesPerSecond));
        const QImage frame = testing::stampScene(kSize, testing::StampScene::dense, stamp);
        if (!converter.convert({frame.constBits(), int(frame.bytesPerLine()), frame.size()}, picture))
            return {};
        if (file.write(reinterpret_cast<const char*>(picture.y()), qint64(kFrameBytes)) != qint64(kFrameBytes))
            return {};
    }
    file.close();
    QFile::remove(path);
    return file.rename(path) ? path : QString();
}

struct Figures {
    double psnrDb = 0;
    double bitRateMbps = 0;
    double cpuMsPerFrame = 0;
    double wallMsPerFrame = 0;  // ours: the time a frame takes to encode, its threads side by side
    int skipped = 0;
};

// Our encoder on the recording, with `slices` (0: as many as it takes on this machine);
// without `measure`, only encoding (no decoding, no PSNR).
Result<Figures> encodeOurs(const QString& path, int slices, bool measure = true)
{
    const auto failure = [](const QString& text) { return makeError(QStringLiteral("ours"), 0, text); };
    auto made = video::H264Encoder::create({kSize, bench::kX264Bitrate, kFramesPerSecond, slices});
    if (!made)
        return made.error();
    auto encoder = std::move(made).value();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("cannot read the recording"));
    video::I420Picture picture;
    picture.resize(kSize);
    video::H264Decoder decoder;
    std::vector<std::uint8_t> shown(std::size_t(kSize.width()) * kSize.height(), 0);  // the last picture out
    Figures f;
    double cpu = 0;
    double wall = 0;
    double psnrSum = 0;
    std::int64_t bytes = 0;
    for (int n = 0; n < kFrames; ++n) {
        if (file.read(reinterpret_cast<char*>(picture.y()), qint64(kFrameBytes)) != qint64(kFrameBytes))
            return failure(QStringLiteral("the recording is short"));
        const double before = processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        auto unit = encoder->encode(picture, double(n) / kFramesPerSecond, n == 0);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        cpu += processCpuSeconds() - before;
        if (!measure)
            continue;
        if (unit) {
            bytes += unit->payload.size() + unit->sps.size() + unit->pps.size();
            if (unit->idr) {
                const auto format = video::VideoFormat::make(unit->sps, unit->pps);
                if (!format || !decoder.prepare(*format))
                    return failure(QStringLiteral("the decoder refused our parameter sets"));
            }
            auto decoded = decoder.decode(unit->payload);
            if (!decoded || !decoded.value())
                return failure(QStringLiteral("a frame did not decode"));
            const video::I420View view = decoded.value()->view();
            for (int row = 0; row < kSize.height(); ++row)
                std::copy_n(view.y + std::size_t(row) * view.strideY, kSize.width(),
                            shown.data() + std::size_t(row) * kSize.width());
        } else {
            ++f.skipped;  // the picture before stays on the screen
        }
        psnrSum += lumaPsnr(shown.data(), kSize.width(), picture.y(), picture.strideY());
    }
    f.psnrDb = psnrSum / kFrames;
    f.bitRateMbps = double(bytes) * 8 / (double(kFrames) / kFramesPerSecond) / 1e6;
    f.cpuMsPerFrame = cpu * 1000 / kFrames;
    f.wallMsPerFrame = wall * 1000 / kFrames;
    return f;
}

// ffmpeg reading the recording and writing it out with `codec` (after "-c:v"): its CPU
// seconds, and libx264's luma PSNR and rate when it encoded.
struct FfmpegRun {
    double cpuSeconds = 0;
    double psnrDb = 0;
    double bitRateMbps = 0;
};

Result<FfmpegRun> runFfmpeg(const QString& path, const QStringList& codec, int threads)
{
    const auto failure = [](const QString& text) { return makeError(QStringLiteral("x264"), 0, text); };
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return failure(QStringLiteral("ffmpeg is not installed (tools/install-deps.sh)."));
    QTemporaryDir folder;
    QStringList arguments{"-hide_banner", "-nostdin", "-benchmark", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                          "-video_size", QStringLiteral("%1x%2").arg(kSize.width()).arg(kSize.height()),
                          "-framerate", QString::number(kFramesPerSecond), "-i", path, "-c:v"};
    arguments += codec;
    const bool x264 = codec.first() == QLatin1String("libx264");
    if (x264)
        arguments += {"-threads", QString::number(threads), "-psnr", "-f", "matroska", "-y",
                      folder.filePath(QStringLiteral("x264.mkv"))};
    else
        arguments += {"-f", "null", "-"};  // the frames passed on by reference, not copied
    QProcess process;
    process.start(ffmpeg, arguments);
    if (!process.waitForFinished(300'000) || process.exitCode() != 0) {
        process.kill();  // our own child, by its PID
        process.waitForFinished(5'000);
        return failure(QStringLiteral("ffmpeg failed: %1").arg(QString::fromUtf8(process.readAllStandardError().right(400))));
    }
    const QString log = QString::fromUtf8(process.readAllStandardError());
    FfmpegRun run;
    const auto cpu = QRegularExpression(QStringLiteral("bench: utime=([0-9.]+)s stime=([0-9.]+)s")).match(log);
    if (!cpu.hasMatch())
        return failure(QStringLiteral("ffmpeg did not report its CPU time"));
    run.cpuSeconds = cpu.captured(1).toDouble() + cpu.captured(2).toDouble();
    if (x264) {
        // The overall line, not the lines per frame type.
        const auto quality =
            QRegularExpression(QStringLiteral("PSNR Mean Y:([0-9.]+) .*kb/s:([0-9.]+)")).match(log);
        if (!quality.hasMatch())
            return failure(QStringLiteral("libx264 did not report its PSNR"));
        run.psnrDb = quality.captured(1).toDouble();
        run.bitRateMbps = quality.captured(2).toDouble() / 1000;
    }
    return run;
}

// One libx264 setting on the recording, its CPU less reading.
Result<Figures> encodeX264(const QString& path, const QStringList& options, int threads, double readingSeconds)
{
    auto run = runFfmpeg(path, QStringList{"libx264"} + options, threads);
    if (!run)
        return run.error();
    Figures f;
    f.psnrDb = run.value().psnrDb;
    f.bitRateMbps = run.value().bitRateMbps;
    f.cpuMsPerFrame = (run.value().cpuSeconds - readingSeconds) * 1000 / kFrames;
    return f;
}

// The largest CRF (to 0.1) at which the matched setting reaches `psnrDb`.
Result<double> matchingCrf(const QString& path, double psnrDb)
{
    double reaches = 0;  // CRF 0 is lossless
    double fallsShort = 30;
    while (fallsShort - reaches > 0.1) {
        const double crf = (reaches + fallsShort) / 2;
        auto run = runFfmpeg(path, QStringList{"libx264"} + bench::x264Matched(crf), 1);
        if (!run)
            return run.error();
        (run.value().psnrDb >= psnrDb ? reaches : fallsShort) = crf;
    }
    if (reaches == 0)  // CRF 0 itself was never run: no setting met our quality under its cap
        return makeError(QStringLiteral("x264"), 0,
                         QStringLiteral("the matched setting reaches %1 dB at no CRF above 0").arg(psnrDb));
    return reaches;
}

void report(benchmark::State& state, const std::string& prefix, const Figures& f)
{
    state.counters[prefix + "psnr_y_db"] = f.psnrDb;
    state.counters[prefix + "bit_rate_mbps"] = f.bitRateMbps;
    state.counters[prefix + "cpu_per_frame_ms"] = f.cpuMsPerFrame;
}

// Each encoder's runs, the CPU figures of which are reported as their median.
struct Runs {
    std::string prefix;
    std::function<Result<Figures>()> run;
    Figures last;
    std::vector<double> cpu;
    std::vector<double> wall;
};

void BM_DenseScreen(benchmark::State& state)
{
    const QString path = recording(state);
    if (path.isEmpty())
        return;
    for (auto _ : state) {
        const auto fail = [&state](const Error& error) { state.SkipWithError(error.text.toStdString().c_str()); };
        // Quality hardly varies from run to run (0.1 dB): one run of ours gives the quality to match.
        auto first = encodeOurs(path, 0);
        if (!first)
            return fail(first.error());
        std::vector<double> reading;
        for (int i = 0; i < kRepeats; ++i) {
            auto run = runFfmpeg(path, {"wrapped_avframe"}, 1);
            if (!run)
                return fail(run.error());
            reading.push_back(run.value().cpuSeconds);
        }
        const double readingSeconds = median(reading);
        state.counters["x264_reading_cpu_per_frame_ms"] = readingSeconds * 1000 / kFrames;
        auto crf = matchingCrf(path, first.value().psnrDb);
        if (!crf)
            return fail(crf.error());
        state.counters["matched_crf"] = crf.value();

        // Ours as the host runs it and with fewer slices, and libx264, one after the other in
        // every round, so that all see the same load on a shared machine.
        std::vector<Runs> runs;
        for (int slices : {0, 1, 2})
            runs.push_back({slices == 0 ? "ours_" : "ours_" + std::to_string(slices) + "_slices_",
                            [&path, slices] { return encodeOurs(path, slices); }});
        runs.push_back({"x264_ultrafast_",
                        [&path, readingSeconds] { return encodeX264(path, bench::x264Ultrafast(), 1, readingSeconds); }});
        const std::size_t matchedOnOneThread = runs.size();
        for (int threads : {1, 4})
            runs.push_back({"x264_matched_" + std::to_string(threads) + "_thread_",
                            [&path, readingSeconds, threads, crf = crf.value()] {
                                return encodeX264(path, bench::x264Matched(crf), threads, readingSeconds);
                            }});
        std::vector<double> cpuRatios;
        for (int i = 0; i < kRepeats; ++i) {
            for (Runs& r : runs) {
                auto ran = r.run();
                if (!ran)
                    return fail(ran.error());
                r.last = ran.value();
                r.cpu.push_back(r.last.cpuMsPerFrame);
                r.wall.push_back(r.last.wallMsPerFrame);
            }
            cpuRatios.push_back(runs[0].last.cpuMsPerFrame / runs[matchedOnOneThread].last.cpuMsPerFrame);
        }
        for (Runs& r : runs) {
            r.last.cpuMsPerFrame = median(r.cpu);
            report(state, r.prefix, r.last);
            if (r.prefix.rfind("ours", 0) == 0) {
                state.counters[r.prefix + "skipped_frames"] = r.last.skipped;
                state.counters[r.prefix + "wall_per_frame_ms"] = median(r.wall);
            }
        }
        // Against the matched setting on one thread, the cheapest that reaches our quality.
        state.counters["ratio_cpu_per_frame"] = median(cpuRatios);
        state.counters["ratio_bit_rate"] = runs[0].last.bitRateMbps / runs[matchedOnOneThread].last.bitRateMbps;
    }
}

// Only our encoding of the recording, for timing this whole process from outside beside
// ffmpeg with libx264 on the same file.
void BM_DenseScreenEncodeOnly(benchmark::State& state)
{
    const QString path = recording(state);
    if (path.isEmpty())
        return;
    for (auto _ : state) {
        auto run = encodeOurs(path, 0, false);
        if (!run) {
            state.SkipWithError(run.error().text.toStdString().c_str());
            return;
        }
        state.counters["ours_cpu_per_frame_ms"] = run.value().cpuMsPerFrame;
    }
}

BENCHMARK(BM_DenseScreen)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DenseScreenEncodeOnly)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
