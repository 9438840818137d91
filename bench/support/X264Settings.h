#pragma once
// The libx264 settings our encoder is compared with, shared by the offline comparison on the
// recorded dense scene (bench/dense_screen_bench, through libavcodec) and the live one
// (bench/end_to_end_bench, through ffmpeg after "-c:v libx264"). Each is a list of libavcodec
// option names and values, so both see the very same setting. Every one is low-delay
// (zerolatency: no B-frames, no look-ahead), caps its rate at the host's one-second limit (twice
// the average in a buffer of one second) and keeps the host's keyframe rule: one keyframe in
// 300 frames (10 s at 30 a second, as the host's encoder) and none at scene cuts, which the
// dense scene's fast scroll would otherwise set off.
//
// - ultrafast: the cheapest, at the host's 5 Mbit/s. Its motion search (diamond, 16 pixels)
//   cannot follow the dense scene's scroll of 72 pixels a frame.
// - matched: veryfast with an uneven multi-hexagon search that reaches the scroll, over 96
//   pixels, and trellis quantisation, at a constant quality (CRF) capped by the same buffer.
// - tuned: the cheapest setting found that reaches our quality within our bits: ultrafast
//   with what the scroll and the text need added back (CABAC, the 8x8 transform, 8x8
//   partitions, trellis, the same search), at a constant quality capped by the same buffer.
// The CRFs are the ones bench/dense_screen_bench finds for our quality ("matched_crf",
// "tuned_crf").

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace qm::bench {

inline constexpr std::int64_t kX264Bitrate = 5'000'000;  // what the host starts at
inline constexpr int kX264KeyframeInterval = 300;        // frames: the host's 10 s at 30 a second
inline constexpr double kMatchedCrf = 10.1;
inline constexpr double kTunedCrf = 15.6;

// libavcodec option names and values, in the order given.
struct X264Setting {
    std::vector<std::pair<QString, QString>> options;

    // The same as ffmpeg's command line takes it, after "-c:v libx264".
    QStringList ffmpegArguments() const
    {
        QStringList arguments;
        for (const auto& [name, value] : options)
            arguments += {QLatin1Char('-') + name, value};
        return arguments;
    }
};

namespace detail {

// Low delay, the host's keyframe rule and `params` (libx264's own "name=value:..." list).
inline X264Setting x264Base(const char* preset, const QString& params)
{
    const QString keyframes = QStringLiteral("keyint=%1:scenecut=0").arg(kX264KeyframeInterval);
    return {{{"preset", preset},
             {"tune", "zerolatency"},
             {"x264-params", params.isEmpty() ? keyframes : keyframes + QLatin1Char(':') + params}}};
}

// `setting` at a constant quality, or at the host's average when `crf` is below 0, either
// capped at twice the average within a buffer of one second.
inline X264Setting x264Rate(X264Setting setting, double crf)
{
    if (crf < 0)
        setting.options.emplace_back("b", QString::number(kX264Bitrate));
    else
        setting.options.emplace_back("crf", QString::number(crf, 'f', 2));
    const QString peak = QString::number(2 * kX264Bitrate);
    setting.options.emplace_back("maxrate", peak);
    setting.options.emplace_back("bufsize", peak);
    return setting;
}

}  // namespace detail

inline X264Setting x264Ultrafast() { return detail::x264Rate(detail::x264Base("ultrafast", {}), -1); }

inline X264Setting x264Matched(double crf = kMatchedCrf)
{
    return detail::x264Rate(detail::x264Base("veryfast", QStringLiteral("me=umh:merange=96:trellis=1")), crf);
}

inline X264Setting x264Tuned(double crf = kTunedCrf)
{
    return detail::x264Rate(
        detail::x264Base("ultrafast",
                         QStringLiteral("cabac=1:8x8dct=1:partitions=p8x8:trellis=1:me=umh:merange=96")),
        crf);
}

}  // namespace qm::bench
