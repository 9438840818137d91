// Our encoder and libx264 on the very same frames of a dense screen, like with like.
//
// The recording: 300 frames (10 s at 30 a second) of the dense stamp scene at 1920x1080 (a
// terminal scrolling 120 lines a second, tests/fixtures/StampScene), painted for time stamps
// 1/30 s apart, converted once by the host's own conversion (BT.601 limited-range I420) and
// written raw, so losslessly, next to this program (build/bench/data/, outside the
// repository). The first run makes it; later runs read it.
//
// Both encoders take those I420 frames in this process, so neither pays for a colour
// conversion, and both are given what the host gives its encoder:
// - time stamps as the host passes them: seconds of uptime (the scene's own stamps, from
//   5000 s), 1/30 s apart; libx264 the same in milliseconds;
// - the host's keyframe rule: a keyframe first, then one each 10 s (ours by its own rule,
//   libx264 by keyint 300 without scene cuts), so one in the 300 frames ("keyframes").
// The encoders:
// - ours: the host's H264Encoder with its own settings at 5 Mbit/s; also with one and two
//   slices ("ours_1_slices_", "ours_2_slices_");
// - libx264 through libavcodec, on one thread, with the settings of
//   bench/support/X264Settings.h: ultrafast at 5 Mbit/s, and the matched and the tuned settings
//   each at the CRF that first reaches our quality, found by bisection ("matched_crf",
//   "tuned_crf").
// CPU and wall time are taken around each encode call alone (openh264's slice threads
// included): reading, decoding and measuring happen outside them. Ours also reports the wall
// time a frame takes: above 33 ms a host cannot keep 30 a second.
//
// Quality is luma PSNR of the decoded frames against the recorded ones, every frame counted
// (a frame our encoder skipped shows the picture before it again), as the mean of the frames'
// figures; both encoders' output is decoded and measured the same way. Ours varies from run to
// run (its slice threads), so the quality libx264 has to reach is the mean of three runs of
// ours ("ours_target_psnr_y_db"). Then every encoder runs once in each round (3, or
// --rounds=N), the rounds interleaved so that all see the same load on a shared machine; each
// figure is the median of the rounds, with the lowest and highest beside CPU and quality
// ("_min", "_max"). "ratio_*_matched" and "ratio_*_tuned" are the medians (and ranges) of the
// rounds' ratios of ours to that setting.

#include "Platform/Video/H264Decoder.h"
#include "Platform/Video/H264Encoder.h"
#include "Platform/Video/VideoFormat.h"

#include "bench/support/LibX264.h"
#include "bench/support/X264Settings.h"
#include "fixtures/StampScene.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

using namespace qm;

namespace {

const QSize kSize(1920, 1080);
constexpr int kFrames = 300;
constexpr int kFramesPerSecond = 30;
constexpr double kFirstStamp = 5000.0;  // seconds of uptime at the first frame
constexpr int kQualityRuns = 3;         // runs of ours whose mean quality libx264 has to reach
constexpr int kDefaultRounds = 3;
constexpr std::size_t kFrameBytes = std::size_t(1920) * 1080 * 3 / 2;

// Frame n's time stamp, as the host passes it: seconds of uptime.
double stampSeconds(int n) { return kFirstStamp + double(n) / kFramesPerSecond; }

// The rounds asked for with --rounds=N, or the default.
int rounds()
{
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QLatin1String("--rounds="))) {
            bool ok = false;
            const int n = argument.mid(9).toInt(&ok);
            if (ok && n > 0)
                return n;
        }
    }
    return kDefaultRounds;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The median of some figures and their range.
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

Spread spread(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {median, values.front(), values.back()};
}

// Luma PSNR of two planes of kSize, capped at 100 dB.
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
        const auto stamp = std::uint32_t(std::llround(stampSeconds(n) * 1000));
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

// One encoder's run over the recording.
struct Figures {
    double psnrDb = 0;
    double bitRateMbps = 0;
    double cpuMsPerFrame = 0;
    double wallMsPerFrame = 0;  // its threads side by side
    int keyframes = 0;
    int skipped = 0;
};

// Decodes what an encoder gave for each recorded frame and measures it against that frame.
class QualityMeter {
public:
    QualityMeter() : shown_(std::size_t(kSize.width()) * kSize.height(), 0) {}

    // `unit`: the frame's access unit, nothing when the encoder skipped it.
    Result<void> add(const std::optional<video::AccessUnit>& unit, video::I420Picture& source)
    {
        const auto failure = [](const QString& text) { return makeError(QStringLiteral("quality"), 0, text); };
        if (unit) {
            bytes_ += unit->payload.size() + unit->sps.size() + unit->pps.size();
            if (unit->idr) {
                ++keyframes_;
                const auto format = video::VideoFormat::make(unit->sps, unit->pps);
                if (!format || !decoder_.prepare(*format))
                    return failure(QStringLiteral("the decoder refused a keyframe's parameter sets"));
            }
            auto decoded = decoder_.decode(unit->payload);
            if (!decoded || !decoded.value())
                return failure(QStringLiteral("a frame did not decode"));
            const video::I420View view = decoded.value()->view();
            for (int row = 0; row < kSize.height(); ++row)
                std::copy_n(view.y + std::size_t(row) * view.strideY, kSize.width(),
                            shown_.data() + std::size_t(row) * kSize.width());
        } else {
            ++skipped_;  // the picture before stays on the screen
        }
        psnrSum_ += lumaPsnr(shown_.data(), kSize.width(), source.y(), source.strideY());
        ++frames_;
        return {};
    }

    Figures figures() const
    {
        Figures f;
        f.psnrDb = frames_ ? psnrSum_ / frames_ : 0;
        f.bitRateMbps = double(bytes_) * 8 / (double(kFrames) / kFramesPerSecond) / 1e6;
        f.keyframes = keyframes_;
        f.skipped = skipped_;
        return f;
    }

private:
    video::H264Decoder decoder_;
    std::vector<std::uint8_t> shown_;  // the last picture out
    double psnrSum_ = 0;
    std::int64_t bytes_ = 0;
    int frames_ = 0;
    int keyframes_ = 0;
    int skipped_ = 0;
};

// Encodes recorded frame n: its access unit, nothing when skipped.
using EncodeCall = std::function<Result<std::optional<video::AccessUnit>>(video::I420Picture&, int n)>;

// Every recorded frame through `encode`, CPU and wall time taken around that call alone.
Result<Figures> measure(const QString& path, const EncodeCall& encode)
{
    const auto failure = [](const QString& text) { return makeError(QStringLiteral("recording"), 0, text); };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("cannot read the recording"));
    video::I420Picture picture;
    picture.resize(kSize);
    QualityMeter meter;
    double cpu = 0;
    double wall = 0;
    for (int n = 0; n < kFrames; ++n) {
        if (file.read(reinterpret_cast<char*>(picture.y()), qint64(kFrameBytes)) != qint64(kFrameBytes))
            return failure(QStringLiteral("the recording is short"));
        const double cpuBefore = processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        auto unit = encode(picture, n);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        cpu += processCpuSeconds() - cpuBefore;
        if (!unit)
            return unit.error();
        if (auto added = meter.add(unit.value(), picture); !added)
            return added.error();
    }
    Figures f = meter.figures();
    f.cpuMsPerFrame = cpu * 1000 / kFrames;
    f.wallMsPerFrame = wall * 1000 / kFrames;
    return f;
}

// Our encoder with `slices` (0: as many as it takes on this machine), a keyframe first as the
// host asks for one when it starts, then its own.
Result<Figures> encodeOurs(const QString& path, int slices)
{
    auto made = video::H264Encoder::create({kSize, bench::kX264Bitrate, kFramesPerSecond, slices});
    if (!made)
        return made.error();
    const auto encoder = std::move(made).value();
    return measure(path, [&encoder](video::I420Picture& picture, int n) -> Result<std::optional<video::AccessUnit>> {
        return encoder->encode(picture, stampSeconds(n), n == 0);
    });
}

// libx264 with `setting` on one thread.
Result<Figures> encodeX264(const QString& path, const bench::X264Setting& setting)
{
    auto made = bench::LibX264::create(setting, kSize, kFramesPerSecond, 1);
    if (!made)
        return made.error();
    const auto encoder = std::move(made).value();
    return measure(path, [&encoder](video::I420Picture& picture, int n) -> Result<std::optional<video::AccessUnit>> {
        auto unit = encoder->encode(picture, std::llround(stampSeconds(n) * 1000));
        if (!unit)
            return unit.error();
        return std::optional(std::move(unit).value());
    });
}

// The largest CRF (to 0.1) at which `setting` reaches `psnrDb`.
Result<double> matchingCrf(const QString& path, const std::function<bench::X264Setting(double)>& setting,
                           double psnrDb)
{
    double reaches = 0;  // CRF 0 is lossless
    double fallsShort = 30;
    while (fallsShort - reaches > 0.1) {
        const double crf = (reaches + fallsShort) / 2;
        auto run = encodeX264(path, setting(crf));
        if (!run)
            return run.error();
        (run.value().psnrDb >= psnrDb ? reaches : fallsShort) = crf;
    }
    if (reaches == 0)  // CRF 0 itself was never run: no CRF under the cap met our quality
        return makeError(QStringLiteral("libx264"), 0, QStringLiteral("reaches %1 dB at no CRF above 0").arg(psnrDb));
    return reaches;
}

// One encoder's runs, one a round.
struct Contender {
    std::string prefix;
    std::function<Result<Figures>()> run;
    std::vector<Figures> runs;

    std::vector<double> each(double Figures::*figure) const
    {
        std::vector<double> values;
        for (const Figures& f : runs)
            values.push_back(f.*figure);
        return values;
    }
};

void reportSpread(benchmark::State& state, const std::string& name, const std::string& unit, const Spread& s)
{
    state.counters[name + unit] = s.median;
    state.counters[name + "_min" + unit] = s.low;
    state.counters[name + "_max" + unit] = s.high;
}

void report(benchmark::State& state, const Contender& c)
{
    reportSpread(state, c.prefix + "psnr_y", "_db", spread(c.each(&Figures::psnrDb)));
    reportSpread(state, c.prefix + "cpu_per_frame", "_ms", spread(c.each(&Figures::cpuMsPerFrame)));
    state.counters[c.prefix + "bit_rate_mbps"] = spread(c.each(&Figures::bitRateMbps)).median;
    state.counters[c.prefix + "wall_per_frame_ms"] = spread(c.each(&Figures::wallMsPerFrame)).median;
    int keyframes = 0;
    int skipped = 0;
    for (const Figures& f : c.runs) {
        keyframes = std::max(keyframes, f.keyframes);
        skipped = std::max(skipped, f.skipped);
    }
    state.counters[c.prefix + "keyframes"] = keyframes;
    state.counters[c.prefix + "skipped_frames"] = skipped;
}

// The rounds' ratios of ours to `other`, for CPU and bits.
void reportRatios(benchmark::State& state, const Contender& ours, const Contender& other, const std::string& name)
{
    std::vector<double> cpu;
    std::vector<double> bits;
    for (std::size_t i = 0; i < ours.runs.size() && i < other.runs.size(); ++i) {
        cpu.push_back(ours.runs[i].cpuMsPerFrame / other.runs[i].cpuMsPerFrame);
        bits.push_back(ours.runs[i].bitRateMbps / other.runs[i].bitRateMbps);
    }
    reportSpread(state, "ratio_cpu_per_frame_" + name, "", spread(cpu));
    reportSpread(state, "ratio_bit_rate_" + name, "", spread(bits));
}

void BM_DenseScreen(benchmark::State& state)
{
    const QString path = recording(state);
    if (path.isEmpty())
        return;
    for (auto _ : state) {
        const auto fail = [&state](const Error& error) { state.SkipWithError(error.text.toStdString().c_str()); };
        // The quality to reach: ours varies by some tenths of a dB from run to run.
        std::vector<double> quality;
        for (int i = 0; i < kQualityRuns; ++i) {
            auto run = encodeOurs(path, 0);
            if (!run)
                return fail(run.error());
            quality.push_back(run.value().psnrDb);
        }
        const double target = std::accumulate(quality.begin(), quality.end(), 0.0) / double(quality.size());
        state.counters["ours_target_psnr_y_db"] = target;
        auto matchedCrf = matchingCrf(path, [](double crf) { return bench::x264Matched(crf); }, target);
        if (!matchedCrf)
            return fail(matchedCrf.error());
        auto tunedCrf = matchingCrf(path, [](double crf) { return bench::x264Tuned(crf); }, target);
        if (!tunedCrf)
            return fail(tunedCrf.error());
        state.counters["matched_crf"] = matchedCrf.value();
        state.counters["tuned_crf"] = tunedCrf.value();

        std::vector<Contender> contenders;
        for (int slices : {0, 1, 2})
            contenders.push_back({slices == 0 ? "ours_" : "ours_" + std::to_string(slices) + "_slices_",
                                  [&path, slices] { return encodeOurs(path, slices); }});
        const std::pair<const char*, bench::X264Setting> settings[] = {
            {"x264_ultrafast_", bench::x264Ultrafast()},
            {"x264_matched_", bench::x264Matched(matchedCrf.value())},
            {"x264_tuned_", bench::x264Tuned(tunedCrf.value())}};
        for (const auto& [name, setting] : settings)
            contenders.push_back({name, [&path, setting] { return encodeX264(path, setting); }});
        // Every encoder once a round, each round starting one further on, so that none always
        // runs first or right after the same other.
        const int roundCount = rounds();
        for (int round = 0; round < roundCount; ++round) {
            for (std::size_t i = 0; i < contenders.size(); ++i) {
                Contender& c = contenders[(i + std::size_t(round)) % contenders.size()];
                auto ran = c.run();
                if (!ran)
                    return fail(ran.error());
                c.runs.push_back(ran.value());
            }
        }
        state.counters["rounds"] = roundCount;
        for (const Contender& c : contenders)
            report(state, c);
        reportRatios(state, contenders[0], contenders[4], "matched");
        reportRatios(state, contenders[0], contenders[5], "tuned");
    }
}

BENCHMARK(BM_DenseScreen)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
