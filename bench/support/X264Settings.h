#pragma once
// The libx264 settings our encoder is compared with, shared by the offline comparison on the
// recorded dense scene (bench/dense_screen_bench) and the live one (bench/end_to_end_bench),
// given to ffmpeg after "-c:v libx264". Every one is low-delay (zerolatency: no B-frames, no
// look-ahead) and caps its rate at the host's one-second limit: twice the average in a buffer
// of one second.
//
// - ultrafast: the cheapest, at the host's 5 Mbit/s. Its motion search (diamond, 16 pixels)
//   cannot follow the dense scene's scroll of 72 pixels a frame.
// - matched: the cheapest setting found that reaches our luma quality on the dense scene: an
//   uneven multi-hexagon search that reaches the scroll, over 96 pixels, with trellis
//   quantisation, at a constant quality (CRF) capped by the same buffer. The CRF is the one
//   bench/dense_screen_bench finds for our quality (its "matched_crf").

#include <QString>
#include <QStringList>

#include <cstdint>

namespace qm::bench {

inline constexpr std::int64_t kX264Bitrate = 5'000'000;  // what the host starts at
inline constexpr double kMatchedCrf = 10.1;

inline QStringList x264Cap()
{
    const QString peak = QString::number(2 * kX264Bitrate);
    return {"-maxrate", peak, "-bufsize", peak};
}

inline QStringList x264Ultrafast()
{
    return QStringList{"-preset", "ultrafast", "-tune", "zerolatency", "-b:v", QString::number(kX264Bitrate)} +
           x264Cap();
}

inline QStringList x264Matched(double crf = kMatchedCrf)
{
    return QStringList{"-preset", "veryfast", "-tune", "zerolatency", "-x264-params", "me=umh:merange=96:trellis=1",
                       "-crf", QString::number(crf, 'f', 2)} +
           x264Cap();
}

}  // namespace qm::bench
