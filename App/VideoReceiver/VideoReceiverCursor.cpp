// The remote pointer of the video receiver: arrivals into the playout track, the arrow's
// placement on the fitted picture, and the glide that runs only while there is motion.

#include "App/VideoReceiver/VideoReceiver.h"

#include "Platform/Async/SerialQueue.h"

namespace qm {

namespace {
constexpr double kGlideInterval = 0.016;  // the display link's period
}

bool VideoReceiver::acceptsPointerSeq(std::uint16_t seq) const
{
    // A sequence counts as newer when its 16-bit difference from the last accepted one is positive
    // as a signed 16-bit value, so it survives wrap-around. With last 65535, seq 2 gives a
    // difference of 3 and is accepted. Seq 65530 gives -5 and is dropped, and a repeated seq gives
    // 0 and is dropped. Before any accepted sequence, every value passes.
    return !lastCursorSeq_ || std::int16_t(std::uint16_t(seq - *lastCursorSeq_)) > 0;
}

void VideoReceiver::pointerArrived(const Packet::Message::Cursor& cursor, double arrivedAt)
{
    // Late or repeated arrivals are dropped before any state changes, so an old position never
    // overwrites a newer one.
    if (!acceptsPointerSeq(cursor.seq))
        return;
    lastCursorSeq_ = cursor.seq;
    const QPointF point(cursor.x, cursor.y);
    // `cursorNorm_` keeps the newest normalized point as the fallback when the track has no
    // position yet, and `syncCursor` needs it set to draw at all.
    cursorNorm_ = point;
    recordProbe(false, std::nullopt, point);
    track_.arrived(cursor.sentMs, point, arrivedAt);
    // The glide is started before the sync, so the arrow keeps moving along the track between
    // arrivals.
    startGlide();
    syncCursor();
}

void VideoReceiver::pointerHidden(std::uint16_t seq)
{
    if (!acceptsPointerSeq(seq))
        return;
    lastCursorSeq_ = seq;
    // Clearing both the fallback point and the track makes `syncCursor` hide the arrow and stop
    // the glide.
    cursorNorm_.reset();
    track_.forget();
    syncCursor();
}

void VideoReceiver::showLocalPointer(QPointF point)
{
    // The glide is stopped and the track forgotten so that `cursorPoint` falls back to this point
    // instead of a playout position.
    stopGlide();
    track_.forget();
    cursorNorm_ = point;
    syncCursor();
}

std::optional<QPointF> VideoReceiver::cursorPoint()
{
    const auto rect = fitted();
    if (!rect)
        return std::nullopt;
    // A track position at the current uptime wins, and the last arrived point is used only when
    // the track gives none.
    auto point = track_.position(clock_.uptime());
    if (!point)
        point = cursorNorm_;
    if (!point)
        return std::nullopt;
    const double height = layer_->bounds().height();
    // The normalized point is scaled into the fitted rectangle and y is measured from the layer's
    // height. With rect (10, 20, 200, 100), layer height 140 and point (0.5, 0.25), the result is
    // (110, 140 - 45 = 95).
    return QPointF(rect->width() * point->x() + rect->x(), height - (rect->height() * point->y() + rect->y()));
}

void VideoReceiver::syncCursor()
{
    // If there is no point or no fitted picture, the arrow is hidden and any glide is stopped.
    if (cursorNorm_) {
        if (const auto position = cursorPoint()) {
            overlay_.setArrowTip(position);
            recordProbe(true, position, std::nullopt);
            return;
        }
    }
    stopGlide();
    overlay_.setArrowTip(std::nullopt);
}

void VideoReceiver::startGlide()
{
    // Only one timer runs; arrivals during a glide keep using it.
    if (glideLink_)
        return;
    glideLink_ = std::make_unique<RepeatingTimer>(clock_, this, kGlideInterval, [this] { glideTick(); });
}

void VideoReceiver::stopGlide() { glideLink_.reset(); }

void VideoReceiver::glideTick()
{
    if (cursorNorm_) {
        if (const auto position = cursorPoint()) {
            overlay_.setArrowTip(position);
            recordProbe(true, position, std::nullopt);
            // The glide keeps ticking until the newest sample's due time plus `keepBehind` has
            // passed on the clock. After that the timer is released, and the next arrival starts a
            // new one.
            if (!track_.samples.empty() && clock_.uptime() <= track_.samples.back().dueAt + track_.keepBehind)
                return;
        }
    }
    // The arrow stays where it is.
    stopGlide();
}

void VideoReceiver::recordProbe(bool drawn, std::optional<QPointF> layerPoint, std::optional<QPointF> norm)
{
    // Probes cost nothing unless the `cursorProbe` switch is on.
    if (!switches_.cursorProbe)
        return;
    const auto position = ProbeBuffer::position(layerPoint, norm, fitted(), layer_->bounds().height());
    probes_.record(switches_, drawn, position, clock_.uptime(), lastCursorSeq_);
}

}  // namespace qm
