#include "App/VideoReceiver/VideoReceiver.h"

#include "App/Packet/Packet.h"
#include "Platform/Async/MainThread.h"
#include "Platform/Video/Fit.h"
#include "Platform/Video/H264DisplayLayer.h"

#include <QLoggingCategory>

#include <cmath>
#include <mutex>

// The viewer's arrival lines: "no video" at info level, the per-second line at debug level
// (off unless QT_LOGGING_RULES turns on "arrivals.debug").
Q_LOGGING_CATEGORY(lcArrivals, "arrivals", QtInfoMsg)

namespace qm {

namespace {

constexpr double kNoVideoLogGap = 0.15;  // seconds between video messages worth a line
constexpr double kBorderInset = VideoReceiverOverlay::borderWidth / 2;

}  // namespace

// What the receive thread shares with the GUI thread.
struct VideoReceiver::Core : std::enable_shared_from_this<VideoReceiver::Core> {
    explicit Core(Clock& c) : clock(c) {}

    Clock& clock;
    ArrivalLog arrivals;  // has its own lock

    std::mutex formatLock;  // guards `format` and `epoch`
    std::shared_ptr<const video::VideoFormat> format;
    // Raised by every reset: work that began before it stores nothing and its hops do nothing.
    std::uint64_t epoch = 0;

    VideoReceiver* owner = nullptr;  // GUI thread only; cleared when the receiver goes

    std::uint64_t currentEpoch()
    {
        std::lock_guard guard(formatLock);
        return epoch;
    }

    // Queues `step` on the GUI thread, in order with every other hop; it runs only while the
    // receiver exists and no reset came in between.
    template <typename Step>
    void hop(std::uint64_t begunIn, Step step)
    {
        postTo(guiContext(), [weak = weak_from_this(), begunIn, step = std::move(step)]() mutable {
            const auto core = weak.lock();
            if (!core || !core->owner || core->currentEpoch() != begunIn)
                return;
            step(*core->owner);
        });
    }

    std::uint64_t beginReset()
    {
        std::lock_guard guard(formatLock);
        format.reset();
        return ++epoch;
    }

    void handle(QByteArray blob)
    {
        const std::uint64_t begunIn = currentEpoch();
        const auto bytes = std::int64_t(blob.size());
        auto message = Packet::decodeMessage(std::move(blob));
        if (!message)
            return;
        if (auto* video = std::get_if<Packet::Message::Video>(&message->value)) {
            const auto gap = arrivals.arrived(bytes, clock.uptime());
            // Differences of uptimes carry rounding: 0.15 s measured as 0.1499999999 still counts.
            if (gap && *gap >= kNoVideoLogGap - 1e-9)
                qCInfo(lcArrivals, "no video for %ld ms, then a frame", long(std::llround(*gap * 1000)));
            handleVideo(std::move(video->frame), begunIn);
        } else if (const auto* cursor = message->as<Packet::Message::Cursor>()) {
            const double arrivedAt = clock.uptime();
            hop(begunIn, [c = *cursor, arrivedAt](VideoReceiver& r) { r.pointer_.arrived(c, arrivedAt); });
        } else if (const auto* hidden = message->as<Packet::Message::CursorHidden>()) {
            hop(begunIn, [seq = hidden->seq](VideoReceiver& r) { r.pointer_.hidden(seq); });
        } else if (const auto* mark = message->as<Packet::Message::RelayedMark>()) {
            hop(begunIn, [m = *mark](VideoReceiver& r) { r.applyMark(m); });
        } else if (const auto* granted = message->as<Packet::Message::ControlGranted>()) {
            hop(begunIn, [g = granted->granted](VideoReceiver& r) { r.controlGranted(g); });
        } else if (message->is<Packet::Message::Identify>()) {
            hop(begunIn, [](VideoReceiver& r) { r.flashBorder(); });
        }
        // Every other kind is addressed to the host.
    }

    void handleVideo(Packet::Decoded frame, std::uint64_t begunIn)
    {
        if (frame.sps && frame.pps)
            updateFormat(*frame.sps, *frame.pps, begunIn);
        std::shared_ptr<const video::VideoFormat> current;
        {
            std::lock_guard guard(formatLock);
            current = format;
        }
        if (!current)
            return;
        video::VideoSample sample{std::move(current), frame.payload};
        const double remote = double(frame.sentMs) / 1000.0;
        frame.payload.clear();  // the sample holds it
        hop(begunIn, [frame = std::move(frame), remote, sample = std::move(sample)](VideoReceiver& r) mutable {
            r.frames_.frame(frame, remote, std::move(sample));
        });
    }

    void updateFormat(const QByteArray& sps, const QByteArray& pps, std::uint64_t begunIn)
    {
        QSize size;
        {
            std::lock_guard guard(formatLock);
            if (epoch != begunIn)
                return;
            if (format && format->sps() == sps && format->pps() == pps)
                return;
            auto made = video::VideoFormat::make(sps, pps);
            if (!made)
                return;  // keep the old format; the next parameter sets try again
            size = made->size();
            format = std::move(made);
        }
        // Queued before the frame step of the keyframe that carried the new parameter sets.
        hop(begunIn, [size](VideoReceiver& r) { r.formatChanged(size); });
    }
};

VideoReceiver::VideoReceiver(std::unique_ptr<video::DisplayLayer> layer, Clock& clock, Collect switches,
                             QObject* parent)
    : QObject(parent),
      layer_(std::move(layer)),
      clock_(clock),
      core_(std::make_shared<Core>(clock)),
      frames_(*layer_, clock, this, core_->arrivals, switches,
              {[this] {
                   if (onNeedKeyframe)
                       onNeedKeyframe();
               },
               [this] {
                   if (onNeedRefresh)
                       onNeedRefresh();
               },
               [this](std::uint64_t token) {
                   if (onAckToken)
                       onAckToken(token);
               }}),
      pointer_(clock, this, overlay_, switches, [this] { return PointerGlide::Placement{fitted(), layer_->bounds().height()}; }),
      flash_(clock, this, overlay_)
{
    core_->owner = this;
}

VideoReceiver::VideoReceiver(QObject* parent)
    : VideoReceiver(std::make_unique<video::H264DisplayLayer>(), Clock::system(), Collect::current(), parent)
{
}

VideoReceiver::~VideoReceiver() { core_->owner = nullptr; }

std::function<void(QByteArray)> VideoReceiver::packetRoute() const
{
    return [weak = std::weak_ptr<Core>(core_)](QByteArray blob) {
        if (const auto core = weak.lock())
            core->handle(std::move(blob));
    };
}

void VideoReceiver::handle(QByteArray blob) { core_->handle(std::move(blob)); }

void VideoReceiver::formatChanged(QSize size)
{
    frames_.formatChanged(size);
    syncOverlay();
}

void VideoReceiver::askForKeyframe() { frames_.askForKeyframe(); }

void VideoReceiver::reset()
{
    const std::uint64_t epoch = core_->beginReset();
    core_->hop(epoch, [](VideoReceiver& r) { r.resetStep(); });
}

void VideoReceiver::resetStep()
{
    pointer_.reset();
    frames_.reset();
    core_->arrivals.reset();
    marks_.removeAll();
    flash_.stop();
    syncOverlay();
}

std::optional<QRectF> VideoReceiver::fitted() const
{
    const QSize size = frames_.videoSize();
    if (size.isEmpty())
        return std::nullopt;
    return video::fitRect(QSizeF(size), layer_->bounds());
}

void VideoReceiver::syncOverlay()
{
    pointer_.sync();
    if (const auto rect = fitted()) {
        syncMarks(*rect);
        placeBorder(*rect);
    }
}

void VideoReceiver::syncMarks(const QRectF& rect)
{
    const double height = layer_->bounds().height();
    overlay_.showMarks(marks_, QRectF(rect.x(), height - rect.bottom(), rect.width(), rect.height()));
}

void VideoReceiver::placeBorder(const QRectF& rect)
{
    overlay_.setBorderRect(rect.adjusted(kBorderInset, kBorderInset, -kBorderInset, -kBorderInset));
}

void VideoReceiver::showLocalPointer(QPointF point) { pointer_.showLocal(point); }

void VideoReceiver::applyMark(const Packet::Message::RelayedMark& mark)
{
    marks_.apply(mark.slot, mark.kind, mark.x, mark.y);
    if (const auto rect = fitted())
        syncMarks(*rect);
}

void VideoReceiver::controlGranted(bool granted)
{
    if (onControlGranted)
        onControlGranted(granted);
}

ArrivalLog::Report VideoReceiver::report()
{
    const auto report = core_->arrivals.report();
    if (report.frames > 0) {
        qCDebug(lcArrivals, "%ld frames this second, gap max %ld ms p95 %ld ms, skipped %ld of %ld so far",
                long(report.count), long(report.maxGapMs), long(report.p95GapMs), long(report.skipped),
                long(report.frames));
    }
    return report;
}

void VideoReceiver::flashBorder()
{
    if (const auto rect = fitted())
        placeBorder(*rect);
    flash_.start();
}

}  // namespace qm
