/*
 * Splits the receiver across two threads. On the receive thread `Core::handle` decodes each blob
 * and logs video gaps. It also builds the format from parameter sets and leaves frames, pointer
 * events, marks, grants and identify in the inbox under one lock. All of that work is tagged with
 * the epoch read at its start. A reset raises the epoch, so work begun earlier stores nothing.
 * Leaving work posts at most one drain at a time to the GUI thread. There, `drainInbox` feeds a
 * batch to the frame pipeline, pointer glide, mark board and flash, and reposts itself while work
 * remains.
 */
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
// Relayed marks applied in one turn of the GUI thread; the rest wait for the next, after paints.
constexpr std::size_t kMarksPerTurn = 16384;
// Between drop lines, counts build up in `unsaid_`.
constexpr double kDropLogSeconds = 1.0;
constexpr double kBorderInset = VideoReceiverOverlay::borderWidth / 2;

}  // namespace

// What the receive thread shares with the GUI thread.
struct VideoReceiver::Core : std::enable_shared_from_this<VideoReceiver::Core> {
    explicit Core(Clock& c) : clock(c) {}

    Clock& clock;
    ArrivalLog arrivals;  // has its own lock

    std::mutex lock;  // guards `format`, `epoch`, `inbox` and `drainPosted`
    std::shared_ptr<const video::VideoFormat> format;
    // Raised by every reset: work that began before it stores nothing.
    std::uint64_t epoch = 0;
    // What waits for the GUI thread; one drain at a time is posted for it.
    ReceiverInbox inbox;
    bool drainPosted = false;

    VideoReceiver* owner = nullptr;  // GUI thread only; cleared when the receiver goes

    // Read at the start of `handle`, so a reset that lands during decoding makes `leave` and
    // `updateFormat` discard the result.
    std::uint64_t currentEpoch()
    {
        std::lock_guard guard(lock);
        return epoch;
    }

    // Leaves work for the GUI thread, unless a reset came since `begunIn`.
    template <typename Push>
    void leave(std::uint64_t begunIn, Push push)
    {
        bool post = false;
        {
            std::lock_guard guard(lock);
            if (epoch != begunIn)
                return;
            push(inbox);
            // Only the first leave since the last take posts a drain; later ones are picked up by
            // the drain already posted.
            post = !std::exchange(drainPosted, true);
        }
        // Posting happens outside the lock, so the GUI thread's `take` never waits on it.
        if (post)
            postDrain();
    }

    void postDrain()
    {
        // The core is held weakly and `owner` is checked, so a drain that runs after the receiver
        // or core is gone does nothing.
        postTo(guiContext(), [weak = weak_from_this()] {
            if (const auto core = weak.lock(); core && core->owner)
                core->owner->drainInbox();
        });
    }

    // GUI thread: the next batch; true in `more` when work is left for another turn.
    ReceiverInbox::Batch take(bool& more, ReceiverInbox::Drops& drops)
    {
        std::lock_guard guard(lock);
        auto batch = inbox.take(kMarksPerTurn);
        drops = inbox.takeDrops();
        more = !inbox.empty();
        // The flag stays true when work remains, because `drainInbox` then reposts itself.
        // Otherwise it is cleared, so the next leave posts again.
        drainPosted = more;
        return batch;
    }

    ReceiverInbox::Backlog backlog()
    {
        std::lock_guard guard(lock);
        return inbox.backlog();
    }

    void beginReset()
    {
        bool post = false;
        {
            std::lock_guard guard(lock);
            // With no format, every frame until a keyframe carrying usable parameter sets only
            // asks for a keyframe.
            format.reset();
            ++epoch;
            inbox.reset();
            // A reset always makes sure a drain runs, so `resetStep` happens even when nothing
            // else arrives.
            post = !std::exchange(drainPosted, true);
        }
        if (post)
            postDrain();
    }

    void handle(QByteArray blob)
    {
        const std::uint64_t begunIn = currentEpoch();
        // The size is taken before the blob is moved into decoding.
        const auto bytes = std::int64_t(blob.size());
        auto message = Packet::decodeMessage(std::move(blob));
        // Blobs that fail to decode are ignored.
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
            leave(begunIn, [&](ReceiverInbox& in) { in.pushPointer(ReceiverInbox::PointerSample{*cursor, arrivedAt}); });
        } else if (const auto* hidden = message->as<Packet::Message::CursorHidden>()) {
            leave(begunIn, [&](ReceiverInbox& in) { in.pushPointer(*hidden); });
        } else if (const auto* mark = message->as<Packet::Message::RelayedMark>()) {
            leave(begunIn, [&](ReceiverInbox& in) { in.pushMark(*mark); });
        } else if (const auto* granted = message->as<Packet::Message::ControlGranted>()) {
            leave(begunIn, [&](ReceiverInbox& in) { in.pushGrant(granted->granted); });
        } else if (message->is<Packet::Message::Identify>()) {
            leave(begunIn, [](ReceiverInbox& in) { in.pushIdentify(); });
        }
        // Every other kind is addressed to the host.
    }

    void handleVideo(Packet::Decoded frame, std::uint64_t begunIn)
    {
        // Only a frame carrying both parameter sets can change the format. The format step is
        // queued before this frame's step, so the GUI thread learns the size first.
        if (frame.sps && frame.pps)
            updateFormat(*frame.sps, *frame.pps, begunIn);
        std::shared_ptr<const video::VideoFormat> current;
        {
            std::lock_guard guard(lock);
            // Copying the pointer under the lock gives the sample its own reference, even if a
            // reset clears `format` next.
            current = format;
        }
        if (!current) {
            // Nothing to decode it with: only a keyframe with usable parameter sets can start.
            leave(begunIn, [](ReceiverInbox& in) { in.wantKeyframe(); });
            return;
        }
        video::VideoSample sample{std::move(current), frame.payload};
        // For example, a sentMs of 1500 becomes a remote time of 1.5 seconds.
        const double remote = double(frame.sentMs) / 1000.0;
        frame.payload.clear();  // the sample holds it
        leave(begunIn, [&](ReceiverInbox& in) {
            in.pushFrame(ReceiverInbox::Frame{std::move(frame), remote, std::move(sample)});
        });
    }

    void updateFormat(const QByteArray& sps, const QByteArray& pps, std::uint64_t begunIn)
    {
        bool post = false;
        {
            std::lock_guard guard(lock);
            if (epoch != begunIn)
                return;
            // Identical parameter sets mean there is nothing to rebuild and no format step to
            // queue.
            if (format && format->sps() == sps && format->pps() == pps)
                return;
            auto made = video::VideoFormat::make(sps, pps);
            if (!made)
                return;  // keep the old format; the next parameter sets try again
            const QSize size = made->size();
            format = std::move(made);
            // Waits before the frame step of the keyframe that carried the new parameter sets.
            inbox.pushFormat(size);
            post = !std::exchange(drainPosted, true);
        }
        if (post)
            postDrain();
    }
};

// The initializers rely on `layer_`, `core_` and `overlay_` being declared before `frames_`,
// `pointer_` and `flash_`, so they are built first. The pipeline's callbacks read the
// std::function members at call time, so the owner may set or clear them later.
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
    // A drain that runs before this line finds no owner and does nothing.
    core_->owner = this;
}

VideoReceiver::VideoReceiver(QObject* parent)
    : VideoReceiver(std::make_unique<video::H264DisplayLayer>(), Clock::system(), Collect::current(), parent)
{
}

// Clearing the owner makes a drain that is still posted do nothing once the receiver is gone.
VideoReceiver::~VideoReceiver() { core_->owner = nullptr; }

std::function<void(QByteArray)> VideoReceiver::packetRoute() const
{
    // The route keeps no ownership. Once the receiver, and with it the core, is gone, blobs are
    // dropped.
    return [weak = std::weak_ptr<Core>(core_)](QByteArray blob) {
        if (const auto core = weak.lock())
            core->handle(std::move(blob));
    };
}

void VideoReceiver::handle(QByteArray blob) { core_->handle(std::move(blob)); }

void VideoReceiver::formatChanged(QSize size)
{
    frames_.formatChanged(size);
    // The fitted rect depends on the video size, so the overlay is laid out again.
    syncOverlay();
}

void VideoReceiver::askForKeyframe() { frames_.askForKeyframe(); }

void VideoReceiver::reset() { core_->beginReset(); }

void VideoReceiver::drainInbox()
{
    bool more = false;
    ReceiverInbox::Drops drops;
    ReceiverInbox::Batch batch = core_->take(more, drops);
    // The reset runs first. Everything in this batch was left after it, because older work was
    // cleared with the inbox and stale epochs are refused.
    if (batch.reset)
        resetStep();
    for (ReceiverInbox::VideoStep& step : batch.video) {
        // Within a step the format comes before the frame, in the order the receive thread left
        // them.
        if (step.format)
            formatChanged(*step.format);
        if (step.frame)
            frames_.frame(step.frame->frame, step.frame->remote, std::move(step.frame->sample), step.frame->caughtUp);
    }
    if (batch.keyframeWanted)
        frames_.askForKeyframe();
    for (const ReceiverInbox::PointerEvent& event : batch.pointer) {
        if (const auto* sample = std::get_if<ReceiverInbox::PointerSample>(&event))
            pointer_.arrived(sample->cursor, sample->arrivedAt);
        else
            pointer_.hidden(std::get<Packet::Message::CursorHidden>(event).seq);
    }
    // All marks are applied first, and the overlay is synced once for the whole batch.
    if (!batch.marks.empty())
        applyMarks(batch.marks);
    for (const bool granted : batch.grants)
        controlGranted(granted);
    if (batch.identify)
        flashBorder();
    sayDrops(drops);
    // Reposting for the rest lets other GUI events, such as paints, run between batches.
    if (more)
        core_->postDrain();
}

void VideoReceiver::sayDrops(const ReceiverInbox::Drops& drops)
{
    unsaid_.frames += drops.frames;
    unsaid_.pointerSamples += drops.pointerSamples;
    unsaid_.marks += drops.marks;
    if (!unsaid_.any())
        return;
    const double now = clock_.uptime();
    // For example, drops at 10.0 s are logged at once. Drops at 10.4 s wait in `unsaid_` and are
    // logged, summed, by the first drain at or after 11.0 s.
    if (dropsSaidAt_ && now - *dropsSaidAt_ < kDropLogSeconds)
        return;
    dropsSaidAt_ = now;
    qCInfo(lcArrivals, "behind the host: dropped %ld frames, %ld pointer samples, %ld marks", long(unsaid_.frames),
           long(unsaid_.pointerSamples), long(unsaid_.marks));
    unsaid_ = {};
}

ReceiverInbox::Backlog VideoReceiver::backlog() const { return core_->backlog(); }

void VideoReceiver::resetStep()
{
    // The overlay is synced last, so it reflects the cleared pointer and marks.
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
    // With no format yet there is no size, so there is no fitted rect.
    if (size.isEmpty())
        return std::nullopt;
    return video::fitRect(QSizeF(size), layer_->bounds());
}

void VideoReceiver::syncOverlay()
{
    pointer_.sync();
    // The pointer syncs on its own and clears the arrow when there is no picture. Marks and border
    // are re-laid only when there is one.
    if (const auto rect = fitted()) {
        syncMarks(*rect);
        placeBorder(*rect);
    }
}

void VideoReceiver::syncMarks(const QRectF& rect)
{
    const double height = layer_->bounds().height();
    // Flips the rect about the layer's height. With layer 300, rect y 20 and height 100, the
    // bottom is 120, giving y 180; width and height stay the same.
    overlay_.showMarks(marks_, QRectF(rect.x(), height - rect.bottom(), rect.width(), rect.height()));
}

void VideoReceiver::placeBorder(const QRectF& rect)
{
    // Each side moves in by half the border width, so a 200x100 rect with border width w becomes
    // (200-w)x(100-w).
    overlay_.setBorderRect(rect.adjusted(kBorderInset, kBorderInset, -kBorderInset, -kBorderInset));
}

void VideoReceiver::showLocalPointer(QPointF point) { pointer_.showLocal(point); }

void VideoReceiver::applyMarks(const std::vector<Packet::Message::RelayedMark>& marks)
{
    for (const auto& mark : marks)
        marks_.apply(mark.slot, mark.kind, mark.x, mark.y);
    // The whole list is synced once, not per mark.
    if (const auto rect = fitted())
        syncMarks(*rect);
}

void VideoReceiver::controlGranted(bool granted)
{
    // With no callback set, the grant is ignored.
    if (onControlGranted)
        onControlGranted(granted);
}

ArrivalLog::Report VideoReceiver::report()
{
    const auto report = core_->arrivals.report();
    // The line is logged only for intervals with arrivals, but the report is returned either way.
    if (report.frames > 0) {
        qCDebug(lcArrivals, "%ld frames this second, gap max %ld ms p95 %ld ms, skipped %ld of %ld so far",
                long(report.count), long(report.maxGapMs), long(report.p95GapMs), long(report.skipped),
                long(report.frames));
    }
    return report;
}

void VideoReceiver::flashBorder()
{
    // The border is placed on the current picture before the flash starts. Without a picture it
    // keeps its last rect.
    if (const auto rect = fitted())
        placeBorder(*rect);
    flash_.start();
}

}  // namespace qm
