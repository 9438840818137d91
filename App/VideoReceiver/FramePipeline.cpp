#include "App/VideoReceiver/FramePipeline.h"

#include <algorithm>

namespace qm {

namespace {

constexpr double kDrainHorizon = 0.002;     // frames due this soon are handed over at once
constexpr double kKeyframeThrottle = 1.0;   // seconds between keyframe requests
constexpr double kRefreshStart = 0.15;      // first spacing of refresh requests
constexpr double kRefreshLongest = 1.2;

}  // namespace

FramePipeline::FramePipeline(video::DisplayLayer& layer, Clock& clock, QObject* context, ArrivalLog& arrivals,
                             Collect switches, Requests requests)
    : layer_(layer),
      clock_(clock),
      context_(context),
      arrivals_(arrivals),
      switches_(switches),
      requests_(std::move(requests)),
      refreshInterval_(kRefreshStart)
{
}

void FramePipeline::formatChanged(QSize size)
{
    videoSize_ = size;
    restartChain();
}

void FramePipeline::restartChain()
{
    layer_.flush();
    pending_.clear();
    chainIntact_ = false;
    chain_ = ChainGate{};
}

void FramePipeline::recoverIfFailed()
{
    if (layer_.status() != video::DisplayLayer::Status::Failed)
        return;
    restartChain();
    pacer_ = Pacer{};
    askForKeyframe();
}

void FramePipeline::frame(const Packet::Decoded& frame, double remote, video::VideoSample sample, bool caughtUp)
{
    // A failed layer restarts the chain before this frame is admitted: a keyframe that comes
    // just then restores the fresh chain instead of being lost to it.
    recoverIfFailed();
    // Behind, the old mapping of the host's clock made every frame late: the frame the viewer
    // caught up to is timed afresh rather than dropped as late.
    if (caughtUp)
        pacer_ = Pacer{};
    const bool wasBroken = chain_.isBroken;
    const auto admission = chain_.admit(frame);
    if (admission.newlyMissing > 0)
        arrivals_.noteGapDropped(admission.newlyMissing);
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
        // Decoded all the same when later frames may refer to it; just not displayed.
        arrivals_.noteSkipped();
        entry.dueAt = now;
        entry.show = false;
        outcome = FlightBuffer::dropped;
        break;
    }
    flights_.record(switches_, {frame.sequence, FlightBuffer::latenessMs(lateness), FlightBuffer::flags(outcome, frame)});

    // Decoding starts now; the picture waits in the layer until the frame is due. A droppable
    // frame that is not shown is not decoded at all: nothing refers to it.
    if (entry.show || !frame.droppable) {
        sample.display = entry.show ? video::VideoSample::Display::WhenDue : video::VideoSample::Display::Never;
        layer_.enqueue(std::move(sample));
    }

    // Due times never decrease along the queue.
    if (!pending_.empty() && pending_.back().dueAt > entry.dueAt) {
        for (Pending& waiting : pending_)
            waiting.dueAt = std::min(waiting.dueAt, entry.dueAt);
    }
    entry.restoresChain = frame.keyframe || frame.recovery;
    entry.token = frame.ltrToken;
    pending_.push_back(entry);
    drain();
}

void FramePipeline::drain()
{
    recoverIfFailed();
    const double now = clock_.uptime();
    const double horizon = now + kDrainHorizon;
    while (!pending_.empty()) {
        if (pending_.front().dueAt > horizon) {
            if (!drainPlanned_) {
                drainPlanned_ = true;
                clock_.schedule(context_, pending_.front().dueAt - now, [this] {
                    drainPlanned_ = false;
                    drain();
                });
            }
            return;
        }
        const Pending entry = pending_.front();
        pending_.pop_front();
        if (entry.show)
            layer_.showDue();
        if (entry.restoresChain)
            chainIntact_ = true;
        if (chainIntact_ && entry.token && requests_.acknowledge)
            requests_.acknowledge(*entry.token);
    }
}

void FramePipeline::askForKeyframe()
{
    const double now = clock_.uptime();
    if (lastAsked_ && now - *lastAsked_ < kKeyframeThrottle)
        return;
    lastAsked_ = now;
    if (requests_.keyframe)
        requests_.keyframe();
}

void FramePipeline::askForRefresh()
{
    const double now = clock_.uptime();
    if (lastAskedRefresh_) {
        const double elapsed = now - *lastAskedRefresh_;
        if (elapsed < refreshInterval_)
            return;
        refreshInterval_ = elapsed < 4 * refreshInterval_ ? std::min(kRefreshLongest, 2 * refreshInterval_) : kRefreshStart;
    }
    lastAskedRefresh_ = now;
    if (requests_.refresh)
        requests_.refresh();
}

void FramePipeline::reset()
{
    videoSize_ = QSize();
    lastAsked_.reset();
    lastAskedRefresh_.reset();
    pacer_ = Pacer{};
    flights_.clear();
    restartChain();
}

}  // namespace qm
