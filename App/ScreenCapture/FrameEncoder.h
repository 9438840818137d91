#pragma once
// The encoding stage of a screen capture. The capture's queue grabs and converts each frame
// and submits it here; the H.264 encoder runs on a queue of its own, so that one frame's grab
// and conversion overlap the encoding of the frame before. One frame waits at most: a newer
// one replaces it and takes over its requests and tokens (the replaced frame's sequence number
// stays unused, as for any frame the encoder drops), so the encoder always works on the
// newest picture and the delay never grows.
//
// Threads: `submit`, `setBitrate` and `close` are called from the capture's queue; the
// encoder and both outcome handlers run on the encoding queue. Work posted there holds the
// stage, never the capture.

#include "Platform/Async/NewestSlot.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Video/I420Picture.h"

#include <QSize>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace qm {

namespace video {
class H264Encoder;
struct AccessUnit;
}  // namespace video

// One converted frame and what the capture asked of it.
struct CapturedFrame {
    // Acknowledgement tokens that may wait for a frame; the oldest go first.
    static constexpr std::size_t maxTokens = 64;

    video::I420Picture picture;
    double time = 0;  // uptime when it was captured
    std::uint16_t sequence = 0;
    bool keyframeAsked = false;
    bool refreshAsked = false;
    std::deque<std::uint64_t> tokens;  // handed over with this frame

    bool recovery() const { return keyframeAsked || refreshAsked; }
    // Takes over the requests and tokens of an older frame that this one replaces unencoded.
    void absorb(CapturedFrame&& older);
};

class FrameEncoder final : public std::enable_shared_from_this<FrameEncoder> {
public:
    using Encoded = std::function<void(const video::AccessUnit& unit, const CapturedFrame& frame)>;
    // The encoder skipped the frame (rate control, the one-second limit) or failed on it.
    using NotEncoded = std::function<void(CapturedFrame&& frame)>;

    static std::shared_ptr<FrameEncoder> create(std::unique_ptr<video::H264Encoder> encoder,
                                                std::shared_ptr<SerialQueue> queue, Encoded onEncoded,
                                                NotEncoded onNotEncoded);
    ~FrameEncoder();
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    // The size pictures must have.
    QSize size() const { return size_; }
    // A picture of that size to convert the next frame into: one this stage encoded before,
    // or a new one. Any thread.
    video::I420Picture takePicture() { return pictures_.take(size_); }

    void submit(CapturedFrame frame);
    void setBitrate(std::int64_t bitsPerSecond);
    // Drops the waiting frame; nothing is encoded or reported afterwards. A frame being encoded
    // finishes unreported.
    void close();

private:
    FrameEncoder(std::unique_ptr<video::H264Encoder> encoder, std::shared_ptr<SerialQueue> queue,
                 Encoded onEncoded, NotEncoded onNotEncoded);
    void encodeWaiting();
    // Posts `work(stage)` to the encoding queue; it does nothing once the stage is closed.
    template <typename Work>
    void onQueue(Work work)
    {
        queue_->async([self = shared_from_this(), work = std::move(work)] {
            if (!self->closed_)
                work(*self);
        });
    }

    std::unique_ptr<video::H264Encoder> encoder_;  // used only on queue_
    const QSize size_;
    // Shared with the capture: a handler may release the capture on this queue's own thread.
    const std::shared_ptr<SerialQueue> queue_;
    const Encoded onEncoded_;
    const NotEncoded onNotEncoded_;
    NewestSlot<CapturedFrame> waiting_;
    // One being converted, one waiting, one being encoded.
    video::I420PicturePool pictures_{3};
    std::atomic<bool> closed_{false};
};

}  // namespace qm
