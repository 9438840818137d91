// ScreenCapture: the frame handler, the video message, the watchdog and stream restarts.
// Everything here runs on the capture's queue, but the video message on the encoding queue.

#include "App/Packet/Packet.h"
#include "App/ScreenCapture/ScreenCapture.h"

#include "Platform/Async/MainThread.h"
#include "Platform/Video/H264Encoder.h"

namespace qm {

void ScreenCapture::handleFrame(const ScreenFrame& frame)
{
    const double now = clock_.uptime();
    // Every delivery is a sign of life, idle and incomplete ones too.
    if (watchdog_)
        watchdog_->lastCallbackAt = now;
    if (!encoder_)
        return;
    if (frame.status != FrameStatus::complete || !frame.pixels || frame.size.isEmpty())
        return;

    if (const auto rate = governor_.tick(now)) {
        apply(*rate);
        log([r = *rate] { return QStringLiteral("bitrate back up to %1 kbit/s").arg(r / 1000); });
    }

    // Without long-term references a refresh is a forced keyframe.
    CapturedFrame captured;
    captured.keyframeAsked = std::exchange(forceKeyframe_, false);
    captured.refreshAsked = std::exchange(forceRefresh_, false);
    captured.tokens = std::exchange(pendingAcks_, {});
    captured.time = now;
    ++frameIndex_;
    captured.sequence = sequence_++;

    captured.picture = encoder_->takePicture();
    if (!converter_.convert(video::BgraView{frame.pixels, frame.stride, frame.size}, captured.picture)) {
        giveBack(std::move(captured));
        return;
    }
    encoder_->submit(std::move(captured));
}

void ScreenCapture::giveBack(CapturedFrame frame)
{
    // Its sequence number stays unused; its requests and tokens go with the next frame, as
    // if that frame had replaced it unencoded.
    CapturedFrame next;
    next.keyframeAsked = forceKeyframe_;
    next.refreshAsked = forceRefresh_;
    next.tokens = std::move(pendingAcks_);
    next.absorb(std::move(frame));
    forceKeyframe_ = next.keyframeAsked;
    forceRefresh_ = next.refreshAsked;
    pendingAcks_ = std::move(next.tokens);
    // The picture it carried never left: on a screen that then stays still no other frame
    // would bring it, so the next delivery must be complete.
    if (stream_)
        stream_->requestFrame();
}

void ScreenCapture::emitFrame(const video::AccessUnit& unit, bool recovery, std::uint16_t sequence)
{
    const bool droppable = layered_ && !unit.idr && unit.droppable;
    if (droppable) {
        if (!saidLayered_) {
            saidLayered_ = true;
            log([] { return QStringLiteral("temporal layers active; half the frames are now losable"); });
        }
    } else {
        ++baseSequence_;
    }

    PacketHandler onPacket;
    {
        std::lock_guard guard(callbacksLock_);
        onPacket = onPacket_;
    }
    if (!onPacket)
        return;

    Packet::Decoded frame;
    frame.keyframe = unit.idr;
    frame.sentMs = clock_.hostTimeMs();
    frame.recovery = recovery;
    frame.sequence = sequence;
    frame.baseSequence = baseSequence_;
    frame.droppable = droppable;
    if (unit.idr && !unit.sps.isEmpty() && !unit.pps.isEmpty()) {
        frame.sps = unit.sps;
        frame.pps = unit.pps;
    }
    frame.payload = unit.payload;
    onPacket(Packet::encodeVideo(frame));
}

void ScreenCapture::startWatchdogTimer()
{
    watchdogTimer_ = std::make_unique<RepeatingTimer>(clock_, queue_->context(), 1.0, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->checkForFreeze();
    });
}

void ScreenCapture::checkForFreeze()
{
    if (!streamSettings_ || !watchdog_)
        return;
    const CaptureWatchdog::Verdict verdict = watchdog_->tick(clock_.uptime());
    if (verdict.kind == CaptureWatchdog::Verdict::Kind::fine)
        return;

    const bool exists = displayID_ != 0 && source_.bounds(displayID_).has_value();
    if (exists) {
        if (verdict.kind == CaptureWatchdog::Verdict::Kind::stalled)
            log([n = verdict.seconds] { return QStringLiteral("capture produced nothing for %1s; restarting it").arg(n); });
        restartStream();
        return;
    }

    log([] { return QStringLiteral("that screen no longer exists; giving up on it"); });
    // Safe from the timer's own tick: the running tick keeps its state alive.
    watchdogTimer_.reset();
    std::function<void()> gone;
    {
        std::lock_guard guard(callbacksLock_);
        gone = onDisplayGone_;
    }
    if (gone)
        postTo(guiContext(), std::move(gone));
}

void ScreenCapture::restartStream()
{
    // Stop and start run here on the queue, like stop(): a restart can never outlive a stop.
    stream_.reset();
    auto stream = openStream(*streamSettings_);
    if (!stream)
        return;  // the next check, a second later, tries again
    stream_ = std::move(stream).value();
    if (watchdog_)
        watchdog_->lastCallbackAt = clock_.uptime();
    forceKeyframe_ = true;
    askForFrameIfPending();
}

}  // namespace qm
