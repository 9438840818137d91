/*
 * Keeps the host's pointer arrow on the overlay. Cursor and hide messages first pass a wrap-around
 * sequence check. They then update the playout track and the last normalized point, and `sync`
 * places or clears the arrow. After a cursor sample arrives, a repeating timer re-places the arrow
 * from the track on each tick. The timer stops itself once the newest sample is more than
 * `keepBehind` past its due time. Probe samples, on receipt and on each placement, are kept only
 * while the cursor probe switch is on.
 */
#include "App/VideoReceiver/PointerGlide.h"

#include "Platform/Async/SerialQueue.h"

namespace qm {

namespace {
constexpr double kGlideInterval = 0.016;  // the display link's period
}

PointerGlide::PointerGlide(Clock& clock, QObject* context, VideoReceiverOverlay& overlay, Collect switches,
                           std::function<Placement()> placement)
    : clock_(clock), context_(context), overlay_(overlay), switches_(switches), placement_(std::move(placement))
{
}

PointerGlide::~PointerGlide() { stopGlide(); }

bool PointerGlide::acceptsSeq(std::uint16_t seq) const
{
    // Sequences compare modulo 2^16 by reading the difference as signed. From 65535 to 2 gives 3,
    // which is accepted; from 5 to 3 gives -2, which is refused. The first message after
    // construction or `reset` is always accepted.
    return !lastCursorSeq_ || std::int16_t(std::uint16_t(seq - *lastCursorSeq_)) > 0;
}

void PointerGlide::arrived(const Packet::Message::Cursor& cursor, double arrivedAt)
{
    if (!acceptsSeq(cursor.seq))
        return;
    lastCursorSeq_ = cursor.seq;
    const QPointF point(cursor.x, cursor.y);
    cursorNorm_ = point;
    // The received sample is probed in normalized form only, with no layer point.
    recordProbe(false, std::nullopt, point);
    track_.arrived(cursor.sentMs, point, arrivedAt);
    // This is a no-op while the timer already runs, so a stream of samples keeps a single timer.
    startGlide();
    sync();
}

void PointerGlide::hidden(std::uint16_t seq)
{
    if (!acceptsSeq(seq))
        return;
    lastCursorSeq_ = seq;
    cursorNorm_.reset();
    track_.forget();
    sync();
}

void PointerGlide::showLocal(QPointF point)
{
    stopGlide();
    // Once the track is forgotten, `tip` falls back to this fixed point instead of a glided one.
    track_.forget();
    cursorNorm_ = point;
    sync();
}

void PointerGlide::reset()
{
    cursorNorm_.reset();
    lastCursorSeq_.reset();
    track_.forget();
    stopGlide();
    probes_.reset();
}

std::optional<QPointF> PointerGlide::tip()
{
    const Placement where = placement_();
    if (!where.fitted)
        return std::nullopt;
    // The track's position at this moment wins; when it has none, the last received or echoed
    // point is used.
    auto point = track_.position(clock_.uptime());
    if (!point)
        point = cursorNorm_;
    if (!point)
        return std::nullopt;
    const QRectF& rect = *where.fitted;
    // Scales into the fitted rect, then flips y about the layer height. With rect (10,20,200,100),
    // layer height 300 and point (0.5,0.5): x = 110, y = 300 - 70 = 230.
    return QPointF(rect.width() * point->x() + rect.x(), where.layerHeight - (rect.height() * point->y() + rect.y()));
}

bool PointerGlide::place()
{
    // Without a current point (hidden or reset) nothing is drawn, whatever the track still holds.
    if (!cursorNorm_)
        return false;
    const auto position = tip();
    if (!position)
        return false;
    overlay_.setArrowTip(position);
    recordProbe(true, position, std::nullopt);
    return true;
}

void PointerGlide::sync()
{
    if (place())
        return;
    stopGlide();
    overlay_.setArrowTip(std::nullopt);
}

void PointerGlide::startGlide()
{
    if (glideLink_)
        return;
    glideLink_ = std::make_unique<RepeatingTimer>(clock_, context_, kGlideInterval, [this] { glideTick(); });
}

void PointerGlide::stopGlide() { glideLink_.reset(); }

void PointerGlide::glideTick()
{
    // Any failure stops the timer: nothing to draw, an empty track, or the newest sample past due
    // by more than `keepBehind`. The next arriving sample restarts it.
    if (place() && !track_.samples.empty() && clock_.uptime() <= track_.samples.back().dueAt + track_.keepBehind)
        return;
    // The arrow stays where it is.
    stopGlide();
}

void PointerGlide::recordProbe(bool drawn, std::optional<QPointF> layerPoint, std::optional<QPointF> norm)
{
    if (!switches_.cursorProbe)
        return;
    const Placement where = placement_();
    const auto position = ProbeBuffer::position(layerPoint, norm, where.fitted, where.layerHeight);
    probes_.record(switches_, drawn, position, clock_.uptime(), lastCursorSeq_);
}

}  // namespace qm
