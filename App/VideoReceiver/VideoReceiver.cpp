#include "App/VideoReceiver/VideoReceiver.h"

#include "App/Packet/Packet.h"
#include "Platform/Async/MainThread.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Video/Fit.h"
#include "Platform/Video/H264DisplayLayer.h"

#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

// The viewer's arrival lines: "no video" at info level, the per-second line at debug level
// (off unless QT_LOGGING_RULES turns on "arrivals.debug").
Q_LOGGING_CATEGORY(lcArrivals, "arrivals", QtInfoMsg)

namespace qm {

namespace {

constexpr double kNoVideoLogGap = 0.15;     // seconds between video messages worth a line
constexpr double kDrainHorizon = 0.002;     // frames due this soon are enqueued at once
constexpr double kKeyframeThrottle = 1.0;   // seconds between keyframe requests
constexpr double kRefreshStart = 0.15;      // first spacing of refresh requests
constexpr double kRefreshLongest = 1.2;
constexpr double kBorderInset = VideoReceiverOverlay::borderWidth / 2;

// The identification flash: opacity at each key time of a 1.9 s animation.
constexpr double kFlashDuration = 1.9;
constexpr std::array<double, 7> kFlashTimes{0, 0.08, 0.25, 0.42, 0.58, 0.75, 1};
constexpr std::array<double, 7> kFlashValues{0, 1, 0.15, 1, 0.15, 1, 0};
constexpr double kFrameInterval = 0.016;  // the display link's period

double flashOpacity(double progress)
{
    for (std::size_t i = 1; i < kFlashTimes.size(); ++i) {
        if (progress <= kFlashTimes[i]) {
            const double span = kFlashTimes[i] - kFlashTimes[i - 1];
            const double f = (progress - kFlashTimes[i - 1]) / span;
            return kFlashValues[i - 1] + (kFlashValues[i] - kFlashValues[i - 1]) * f;
        }
    }
    return 0;
}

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
            hop(begunIn, [c = *cursor, arrivedAt](VideoReceiver& r) { r.pointerArrived(c, arrivedAt); });
        } else if (const auto* hidden = message->as<Packet::Message::CursorHidden>()) {
            hop(begunIn, [seq = hidden->seq](VideoReceiver& r) { r.pointerHidden(seq); });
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
            r.frameStep(frame, remote, std::move(sample));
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
      switches_(switches),
      core_(std::make_shared<Core>(clock))
{
    core_->owner = this;
}

VideoReceiver::VideoReceiver(QObject* parent)
    : VideoReceiver(std::make_unique<video::H264DisplayLayer>(), Clock::system(), Collect::current(), parent)
{
}

VideoReceiver::~VideoReceiver()
{
    core_->owner = nullptr;
    stopGlide();
    flashTimer_.reset();
}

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
    videoSize_ = size;
    layer_->flush();
    chainIntact_ = false;
    chain_ = ChainGate{};
    syncOverlay();
}

void VideoReceiver::frameStep(const Packet::Decoded& frame, double remote, video::VideoSample sample)
{
    const bool wasBroken = chain_.isBroken;
    const auto admission = chain_.admit(frame);
    if (admission.newlyMissing > 0)
        core_->arrivals.noteGapDropped(admission.newlyMissing);
    if (wasBroken && !chain_.isBroken)
        refreshInterval_ = kRefreshStart;

    switch (admission.verdict) {
    case ChainGate::Verdict::stale:
        return;
    case ChainGate::Verdict::broken:
        flights_.record(switches_, {frame.sequence, FlightBuffer::chainBreakLatenessMs,
                                    FlightBuffer::flags(FlightBuffer::chainBroken, frame)});
        askForRefresh();
        return;
    case ChainGate::Verdict::show:
        break;
    }

    const double now = clock_.uptime();
    const auto [verdict, lateness] = pacer_.admit(remote, now);
    Pending entry;
    FlightBuffer::Flag outcome = FlightBuffer::shown;
    switch (verdict.kind) {
    case Pacer::Verdict::Kind::show:
        entry.dueAt = now + verdict.after;
        break;
    case Pacer::Verdict::Kind::showNow:
        entry.dueAt = now;
        break;
    case Pacer::Verdict::Kind::drop:
        // Decoded all the same, since later frames may refer to it; just not displayed.
        core_->arrivals.noteSkipped();
        entry.dueAt = now;
        entry.show = false;
        outcome = FlightBuffer::dropped;
        break;
    }
    flights_.record(switches_, {frame.sequence, FlightBuffer::latenessMs(lateness), FlightBuffer::flags(outcome, frame)});

    // Due times never decrease along the queue.
    if (!pending_.empty() && pending_.back().dueAt > entry.dueAt) {
        for (Pending& waiting : pending_)
            waiting.dueAt = std::min(waiting.dueAt, entry.dueAt);
    }
    entry.sample = std::move(sample);
    entry.restoresChain = frame.keyframe || frame.recovery;
    entry.token = frame.ltrToken;
    pending_.push_back(std::move(entry));
    drain();
}

void VideoReceiver::drain()
{
    if (layer_->status() == video::DisplayLayer::Status::Failed) {
        layer_->flush();
        chainIntact_ = false;
        chain_ = ChainGate{};
        askForKeyframe();
    }
    const double now = clock_.uptime();
    const double horizon = now + kDrainHorizon;
    while (!pending_.empty()) {
        if (pending_.front().dueAt > horizon) {
            if (!drainPlanned_) {
                drainPlanned_ = true;
                clock_.schedule(this, pending_.front().dueAt - now, [this] {
                    drainPlanned_ = false;
                    drain();
                });
            }
            return;
        }
        Pending entry = std::move(pending_.front());
        pending_.pop_front();
        entry.sample.display = entry.show ? video::VideoSample::Display::Immediately : video::VideoSample::Display::Never;
        layer_->enqueue(std::move(entry.sample));
        if (entry.restoresChain)
            chainIntact_ = true;
        if (chainIntact_ && entry.token && onAckToken)
            onAckToken(*entry.token);
    }
}

void VideoReceiver::askForKeyframe()
{
    const double now = clock_.uptime();
    if (lastAsked_ && now - *lastAsked_ < kKeyframeThrottle)
        return;
    lastAsked_ = now;
    if (onNeedKeyframe)
        onNeedKeyframe();
}

void VideoReceiver::askForRefresh()
{
    const double now = clock_.uptime();
    if (lastAskedRefresh_) {
        const double elapsed = now - *lastAskedRefresh_;
        if (elapsed < refreshInterval_)
            return;
        refreshInterval_ = elapsed < 4 * refreshInterval_ ? std::min(kRefreshLongest, 2 * refreshInterval_) : kRefreshStart;
    }
    lastAskedRefresh_ = now;
    if (onNeedRefresh)
        onNeedRefresh();
}

void VideoReceiver::reset()
{
    const std::uint64_t epoch = core_->beginReset();
    core_->hop(epoch, [](VideoReceiver& r) { r.resetStep(); });
}

void VideoReceiver::resetStep()
{
    cursorNorm_.reset();
    videoSize_ = QSize();
    lastCursorSeq_.reset();
    track_.forget();
    stopGlide();
    probes_.reset();
    lastAsked_.reset();
    lastAskedRefresh_.reset();
    pacer_ = Pacer{};
    pending_.clear();
    chainIntact_ = false;
    chain_ = ChainGate{};
    flights_.clear();
    core_->arrivals.reset();
    marks_.removeAll();
    stopFlash();
    syncOverlay();
    layer_->flush();
}

std::optional<QRectF> VideoReceiver::fitted() const
{
    if (videoSize_.isEmpty())
        return std::nullopt;
    return video::fitRect(QSizeF(videoSize_), layer_->bounds());
}

void VideoReceiver::syncOverlay()
{
    syncCursor();
    const auto rect = fitted();
    if (!rect)
        return;
    const double height = layer_->bounds().height();
    overlay_.marks().sync(marks_, QRectF(rect->x(), height - rect->bottom(), rect->width(), rect->height()), true);
    overlay_.marksChanged();
    overlay_.setBorderRect(rect->adjusted(kBorderInset, kBorderInset, -kBorderInset, -kBorderInset));
}

void VideoReceiver::applyMark(const Packet::Message::RelayedMark& mark)
{
    marks_.apply(mark.slot, mark.kind, mark.x, mark.y);
    if (const auto rect = fitted()) {
        const double height = layer_->bounds().height();
        overlay_.marks().sync(marks_, QRectF(rect->x(), height - rect->bottom(), rect->width(), rect->height()), true);
        overlay_.marksChanged();
    }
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
        overlay_.setBorderRect(rect->adjusted(kBorderInset, kBorderInset, -kBorderInset, -kBorderInset));
    stopFlash();
    flashStart_ = clock_.uptime();
    flashTimer_ = std::make_unique<RepeatingTimer>(clock_, this, kFrameInterval, [this] { flashTick(); });
}

void VideoReceiver::flashTick()
{
    const double progress = (clock_.uptime() - flashStart_) / kFlashDuration;
    if (progress >= 1) {
        stopFlash();
        return;
    }
    overlay_.setBorderOpacity(flashOpacity(progress));
}

void VideoReceiver::stopFlash()
{
    flashTimer_.reset();
    overlay_.setBorderOpacity(0);
}

}  // namespace qm
