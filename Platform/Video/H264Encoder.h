#pragma once
// The host's H.264 encoder: openh264's ISVCEncoder in screen-content real-time mode, two
// temporal layers (every second frame is droppable), a large picture cut into up to four
// slices that openh264 encodes on as many threads, rate control by time stamps,
// and the one-second data-rate limit of twice the average kept by our own window
// (DataRateLimit). It takes B,G,R,X pictures, converts and scales them to its own size, and
// returns each frame packed for a video message. Synchronous and not thread-safe: one owner,
// one thread. Why these settings: docs/ARCHITECTURE.md, "Tuning the encoder".
//
// openh264 refuses long-term references in this mode, so there are none; the intra period
// counts frames, so the encoder keeps its own rule of a keyframe at least every 10 seconds
// (or 18,000 frames) by the time stamps it is given.

#include "Platform/Async/Result.h"
#include "Platform/Video/AccessUnit.h"
#include "Platform/Video/DataRateLimit.h"
#include "Platform/Video/I420Picture.h"

#include <QSize>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

class ISVCEncoder;

namespace qm::video {

struct EncoderSettings {
    QSize size;                // even width and height
    std::int64_t bitrate = 0;  // average bit/s; at most twice as much leaves in any one second
    int framesPerSecond = 30;
    int slices = 0;  // 0: by the picture's size and the cores (sliceCount); else at most maxSlices
};

class H264Encoder {
public:
    static constexpr double keyframeInterval = 10.0;  // seconds
    static constexpr int keyframeIntervalFrames = 18000;
    static constexpr int minQuantiser = 16;
    static constexpr int maxSlices = 4;

    // Slices (and encoding threads) for a picture of `size` on a machine with `cores` cores.
    static int sliceCount(QSize size, unsigned cores);

    // Fails when openh264 cannot be created or refuses the settings.
    static Result<std::unique_ptr<H264Encoder>> create(const EncoderSettings& settings);
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    QSize size() const { return size_; }
    // Whether the encoder took long-term references: never in screen-content mode.
    bool ltrEnabled() const { return false; }
    // Whether the two temporal layers are in force, so that droppable frames come out.
    bool layered() const { return layered_; }
    // The slices of every frame, as openh264 took them.
    int slices() const { return slices_; }

    // New average rate; the one-second limit becomes twice it.
    void setBitrate(std::int64_t bitsPerSecond);

    // Encodes one picture taken at `time` (seconds of uptime). `forceKeyframe` makes it an IDR.
    // Returns nothing when the frame was skipped (rate control, or the last second already
    // holds what the one-second limit allows; keyframes are never held back) or the encoder
    // failed: that frame is lost and nothing refers to it.
    std::optional<AccessUnit> encode(const BgraView& picture, double time, bool forceKeyframe);
    // The same for a picture already converted to the encoder's size (false when the sizes
    // differ), so that conversion can run on another thread than encoding.
    std::optional<AccessUnit> encode(I420Picture& picture, double time, bool forceKeyframe);

private:
    H264Encoder(ISVCEncoder* encoder, QSize size, bool layered, std::int64_t bitrate);
    // Whether a frame at `time` goes at all: keyframes always, others while the window has room.
    bool admits(double time, bool keyframe);
    bool keyframeDue(double time) const;
    // Twice the average, in bytes.
    static std::int64_t peakBytesPerSecond(std::int64_t bitsPerSecond);

    ISVCEncoder* encoder_;
    QSize size_;
    bool layered_;
    int slices_ = 1;
    BgraToI420 converter_;
    I420Picture picture_;
    double lastKeyframeAt_ = -std::numeric_limits<double>::infinity();
    int framesSinceKeyframe_ = 0;
    DataRateLimit limit_;
};

}  // namespace qm::video
