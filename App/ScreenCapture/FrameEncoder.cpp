#include "App/ScreenCapture/FrameEncoder.h"

#include "Platform/Video/H264Encoder.h"

#include <optional>

namespace qm {

void CapturedFrame::absorb(CapturedFrame&& older)
{
    keyframeAsked = keyframeAsked || older.keyframeAsked;
    refreshAsked = refreshAsked || older.refreshAsked;
    older.tokens.insert(older.tokens.end(), tokens.begin(), tokens.end());
    tokens = std::move(older.tokens);
    while (tokens.size() > maxTokens)
        tokens.pop_front();
}

std::shared_ptr<FrameEncoder> FrameEncoder::create(std::unique_ptr<video::H264Encoder> encoder,
                                                   std::shared_ptr<SerialQueue> queue, Encoded onEncoded,
                                                   NotEncoded onNotEncoded)
{
    return std::shared_ptr<FrameEncoder>(
        new FrameEncoder(std::move(encoder), std::move(queue), std::move(onEncoded), std::move(onNotEncoded)));
}

FrameEncoder::FrameEncoder(std::unique_ptr<video::H264Encoder> encoder, std::shared_ptr<SerialQueue> queue,
                           Encoded onEncoded, NotEncoded onNotEncoded)
    : encoder_(std::move(encoder)), size_(encoder_->size()), queue_(std::move(queue)),
      onEncoded_(std::move(onEncoded)), onNotEncoded_(std::move(onNotEncoded))
{
}

FrameEncoder::~FrameEncoder() = default;

void FrameEncoder::submit(CapturedFrame frame)
{
    if (closed_)
        return;
    // Only a frame put into an empty slot needs a turn of the queue: a newer one that replaces
    // it is encoded in that same turn.
    if (waiting_.put(std::move(frame)))
        onQueue([](FrameEncoder& self) { self.encodeWaiting(); });
}

void FrameEncoder::setBitrate(std::int64_t bitsPerSecond)
{
    onQueue([bitsPerSecond](FrameEncoder& self) { self.encoder_->setBitrate(bitsPerSecond); });
}

void FrameEncoder::close()
{
    closed_ = true;
    waiting_.take();
}

void FrameEncoder::encodeWaiting()
{
    std::optional<CapturedFrame> frame = waiting_.take();
    if (!frame)
        return;
    std::optional<video::AccessUnit> unit = encoder_->encode(frame->picture, frame->time, frame->recovery());
    // Only the frame's requests and tokens go on; its picture serves a later frame.
    pictures_.giveBack(std::move(frame->picture));
    if (closed_)
        return;
    if (unit)
        onEncoded_(*unit, *frame);
    else
        onNotEncoded_(std::move(*frame));
}

}  // namespace qm
