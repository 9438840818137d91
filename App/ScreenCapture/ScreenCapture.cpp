/*
 * Runs the capture's lifecycle and steering. start and stop do their work on the capture's queue
 * through QueueCall and are awaited from the GUI context. startOnQueue builds the FrameEncoder,
 * whose two outcome handlers hold the capture weakly, then opens the frame stream and arms the
 * watchdog. Steering calls only post closures that set request flags, adjust the bitrate or
 * collect tokens for the next handled frame. Destruction clears the packet handler, ends the
 * stream on its own queue, then closes the encoder.
 */
#include "App/ScreenCapture/ScreenCapture.h"

#include "Platform/Async/MainThread.h"
#include "Platform/Async/QueueCall.h"
#include "Platform/Video/H264Encoder.h"

#include <cmath>

namespace qm {

std::shared_ptr<ScreenCapture> ScreenCapture::create(FrameSource& source, Clock& clock, Diagnostics& diagnostics)
{
    // The constructor is private, so make_shared cannot reach it; a shared_ptr owner is still
    // needed for shared_from_this and weak_from_this.
    return std::shared_ptr<ScreenCapture>(new ScreenCapture(source, clock, diagnostics));
}

// The encoding queue is shared because each FrameEncoder made in startOnQueue holds it too.
ScreenCapture::ScreenCapture(FrameSource& source, Clock& clock, Diagnostics& diagnostics)
    : source_(source), clock_(clock), diagnostics_(diagnostics),
      encodeQueue_(std::make_shared<SerialQueue>(QStringLiteral("screencapture.encode"), clock)),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("screencapture"), clock))
{
}

ScreenCapture::~ScreenCapture()
{
    {
        // Cleared first under the lock, so an emitFrame still running on the encoding queue copies
        // an empty handler and sends nothing.
        std::lock_guard guard(callbacksLock_);
        onPacket_ = nullptr;
    }
    watchdogTimer_.reset();
    // When the last reference drops on queue_ itself, the stream is reset in place rather than
    // posted and drained.
    if (queue_->isCurrent()) {
        stream_.reset();
    } else if (stream_) {
        // A stream ends on its own queue. No frame can be in the handler now: it would hold
        // the capture strongly.
        auto stream = std::shared_ptr<FrameStream>(std::move(stream_));
        queue_->async([stream]() mutable { stream.reset(); });
        // Blocks until the reset has run, so the stream is gone before the encoder and the
        // remaining fields are destroyed.
        queue_->drain();
    }
    // Closing before releasing makes any encoding work already posted skip its frame instead of
    // encoding and reporting it.
    if (encoder_)
        encoder_->close();
    encoder_.reset();
}

void ScreenCapture::setOnPacket(PacketHandler handler)
{
    std::lock_guard guard(callbacksLock_);
    onPacket_ = std::move(handler);
}

void ScreenCapture::setOnDisplayGone(std::function<void()> handler)
{
    std::lock_guard guard(callbacksLock_);
    onDisplayGone_ = std::move(handler);
}

QSize ScreenCapture::outputSize(QSize source, int maxWidth)
{
    // The scale never exceeds 1, so the output is never larger than the source: 2560x1440 at
    // maxWidth 1280 gives 1280x720, while 1365x767 at maxWidth 2000 gives 1364x766.
    const double scale = std::min(double(maxWidth) / double(source.width()), 1.0);
    // Truncates, then halves and doubles in integers, rounding down to even: 7.9 becomes 6.
    const auto even = [](double v) { return int(std::trunc(v)) / 2 * 2; };
    return QSize(even(double(source.width()) * scale), even(scale * double(source.height())));
}

Result<std::vector<CaptureDisplay>> ScreenCapture::displays(FrameSource& source) { return source.displays(); }

// The awaited calls are named locals: GCC 12 mishandles temporaries inside co_await expressions.
QCoro::Task<Result<void>> ScreenCapture::start(std::uint32_t display, int maxWidth, std::int64_t bitrate)
{
    // The closure's copy keeps the capture alive until startOnQueue has run, even if the caller
    // drops its reference meanwhile.
    auto self = shared_from_this();  // the capture outlives this call
    QueueCall<Result<void>> call(*queue_, guiContext(),
                                 [self, display, maxWidth, bitrate] { return self->startOnQueue(display, maxWidth, bitrate); });
    Result<void> started = co_await call;
    co_return started;
}

QCoro::Task<> ScreenCapture::stop()
{
    auto self = shared_from_this();
    // stop reports nothing; the returned true is never read.
    QueueCall<bool> call(*queue_, guiContext(), [self] {
        self->stopOnQueue();
        return true;
    });
    co_await call;
}

Result<void> ScreenCapture::startOnQueue(std::uint32_t display, int maxWidth, std::int64_t bitrate)
{
    governor_ = BitrateGovernor{bitrate, bitrateFloor, bitrate, BitrateGovernor::never, BitrateGovernor::never,
                                BitrateGovernor::never};
    // Set before any check, so log lines name this screen even when the start fails.
    displayID_ = display;

    // Display 0 is never looked up and fails like a screen that is gone.
    const std::optional<QRect> bounds = display == 0 ? std::nullopt : source_.bounds(display);
    if (!bounds || bounds->isEmpty())
        return makeError("ScreenCapture", 0, QStringLiteral("That screen is no longer available."));
    const QSize size = outputSize(bounds->size(), maxWidth);

    auto made = video::H264Encoder::create({size, bitrate, framesPerSecond});
    if (!made)
        return makeError("ScreenCapture", made.error().code, QStringLiteral("Could not start the H.264 encoder."));
    std::unique_ptr<video::H264Encoder> encoder = std::move(made).value();
    // Kept on the queue: ltrEnabled_ decides what requestRefresh forces, and layered_ decides
    // which units emitFrame marks droppable.
    ltrEnabled_ = encoder->ltrEnabled();
    layered_ = encoder->layered();
    encoder_ = FrameEncoder::create(
        std::move(encoder), encodeQueue_,
        [weak = weak_from_this()](const video::AccessUnit& unit, const CapturedFrame& frame) {
            if (auto self = weak.lock())
                self->emitFrame(unit, frame.recovery(), frame.sequence);
        },
        [weak = weak_from_this()](CapturedFrame&& frame) {
            auto self = weak.lock();
            if (!self)
                return;
            // Hops back to queue_, because giveBack changes the request flags and pending tokens
            // that live there.
            self->onQueue([frame = std::move(frame)](ScreenCapture& capture) { capture.giveBack(frame); });
        });

    const StreamSettings settings{display, framesPerSecond};
    auto stream = openStream(settings);
    if (!stream)
        return stream.error();
    stream_ = std::move(stream).value();

    streamSettings_ = settings;
    watchdog_ = CaptureWatchdog{stallTimeout, stallLogInterval, clock_.uptime(),
                                -std::numeric_limits<double>::infinity()};
    startWatchdogTimer();
    return {};
}

Result<std::unique_ptr<FrameStream>> ScreenCapture::openStream(const StreamSettings& settings)
{
    // Frames are delivered on queue_, where handleFrame reads the queue's fields.
    return source_.start(settings, *queue_, [weak = weak_from_this()](const ScreenFrame& frame) {
        if (auto self = weak.lock())
            self->handleFrame(frame);
    });
}

void ScreenCapture::stopOnQueue()
{
    // The stream goes first, so no new frame reaches the encoder while it closes.
    stream_.reset();
    watchdogTimer_.reset();
    watchdog_.reset();
    streamSettings_.reset();
    if (encoder_)
        encoder_->close();
    encoder_.reset();
}

void ScreenCapture::drain()
{
    // Frames go from the queue to the encoding queue, and what the encoder gave back returns.
    queue_->drain();
    encodeQueue_->drain();
    queue_->drain();
}

void ScreenCapture::apply(std::int64_t bitrate)
{
    // Before start or after stop there is no encoder, and the rate is dropped.
    if (encoder_)
        encoder_->setBitrate(bitrate);
}

void ScreenCapture::pipeBackedUp()
{
    onQueue([](ScreenCapture& self) {
        if (const auto rate = self.governor_.backedUp(self.clock_.uptime())) {
            self.apply(*rate);
            // Integer division: 1'500'000 bit/s logs as 1500 kbit/s.
            self.log([r = *rate] { return QStringLiteral("backed the bitrate off to %1 kbit/s").arg(r / 1000); });
        }
    });
}

void ScreenCapture::requestKeyframe()
{
    onQueue([](ScreenCapture& self) {
        self.forceKeyframe_ = true;
        self.askForFrameIfPending();
    });
}

void ScreenCapture::requestRefresh()
{
    onQueue([](ScreenCapture& self) {
        // Without long-term references, a refresh becomes a full keyframe.
        if (self.ltrEnabled_)
            self.forceRefresh_ = true;
        else
            self.forceKeyframe_ = true;
        self.askForFrameIfPending();
    });
}

void ScreenCapture::acknowledge(std::uint64_t token)
{
    onQueue([token](ScreenCapture& self) {
        self.pendingAcks_.push_back(token);
        // Bounded: a 65th token pushes out the oldest.
        while (self.pendingAcks_.size() > maxPendingAcks)
            self.pendingAcks_.pop_front();
    });
}

void ScreenCapture::askForFrameIfPending()
{
    // A still screen sends no frames: ask for one so the request is answered now.
    if ((forceKeyframe_ || forceRefresh_) && stream_)
        stream_->requestFrame();
}

}  // namespace qm
