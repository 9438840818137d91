#include "App/Broadcast/BroadcastRouter.h"

#include "App/Packet/Packet.h"

namespace qm {

namespace {

struct FrameKind {
    bool resync = false;
    bool droppable = false;
    bool keyframe = false;
};

// Reads the two bytes routing needs; nothing else of the message is decoded.
FrameKind classify(const QByteArray& message)
{
    FrameKind kind;
    const auto tag = message.isEmpty() ? -1 : int(std::uint8_t(message[0]));
    kind.keyframe = tag == int(Packet::Tag::keyframe);
    const bool hasFlags = message.size() > Packet::videoFlagsOffset;
    const std::uint8_t flags = hasFlags ? std::uint8_t(message[Packet::videoFlagsOffset]) : 0;
    kind.resync = kind.keyframe || (flags & Packet::videoFlagRecovery);
    kind.droppable = flags & Packet::videoFlagDroppable;
    return kind;
}

QStringList namesOf(const QList<PeerId>& peers)
{
    QStringList names;
    names.reserve(peers.size());
    for (const PeerId& peer : peers)
        names << peer.displayName();
    return names;
}

}  // namespace

BroadcastRouter::BroadcastRouter(PacketSend send, Diagnostics& diagnostics, Clock& clock, SendExecutor executor)
    : send_(std::move(send)), diagnostics_(diagnostics), clock_(clock)
{
    if (executor) {
        execute_ = std::move(executor);
    } else {
        sendQueue_ = std::make_unique<SerialQueue>(QStringLiteral("broadcast.send"), clock);
        execute_ = [queue = sendQueue_.get()](std::function<void()> job) { queue->async(std::move(job)); };
    }
}

void BroadcastRouter::drainSends()
{
    if (sendQueue_)
        sendQueue_->drain();
}

BroadcastRouter::~BroadcastRouter() = default;

void BroadcastRouter::route(const QByteArray& message, std::uint32_t display,
                            const std::weak_ptr<BroadcastCapture>& capture)
{
    const FrameKind kind = classify(message);
    const std::int64_t size = message.size();

    enum class Outcome { send, dropInDropMode, dropDroppable, enterDropMode } outcome = Outcome::send;
    bool forceKeyframe = false;
    std::int64_t backlog = 0;
    QList<PeerId> peers;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        auto found = routing_.find(display);
        if (found == routing_.end() || found->second.isEmpty())
            return;
        peers = found->second;
        SendState& state = sendState_[display];
        const double now = clock_.uptime();
        if (kind.resync) {
            state.dropping = false;
            state.droppingSince.reset();
        } else if (state.dropping) {
            outcome = Outcome::dropInDropMode;
            backlog = state.backlog;
            if (state.droppingSince && now - *state.droppingSince >= dropKeyframeAfter) {
                state.droppingSince = now;
                forceKeyframe = true;
            }
        } else if (state.backlog >= backlogLimit) {
            backlog = state.backlog;
            if (kind.droppable) {
                outcome = Outcome::dropDroppable;
            } else {
                outcome = Outcome::enterDropMode;
                state.dropping = true;
                state.droppingSince = now;
            }
        }
        if (outcome == Outcome::send) {
            backlog = ++state.backlog;
            generation = generation_[display];
        }
    }

    const QStringList names = namesOf(peers);
    const bool dropped = outcome != Outcome::send;
    diagnostics_.frame(display, kind.keyframe, size, dropped, backlog, names);

    switch (outcome) {
    case Outcome::dropInDropMode:
        if (forceKeyframe) {
            log(display, [] { return QStringLiteral("still dropping after the refresh; forcing a keyframe"); });
            if (auto c = capture.lock())
                c->requestKeyframe();
        }
        return;
    case Outcome::dropDroppable:
        if (auto c = capture.lock())
            c->pipeBackedUp();
        return;
    case Outcome::enterDropMode:
        log(display, [backlog] {
            return QStringLiteral("send pipe backed up at %1; dropping deltas until it drains").arg(backlog);
        });
        if (auto c = capture.lock())
            c->pipeBackedUp();
        return;
    case Outcome::send:
        break;
    }

    SendJob job{message, std::move(peers), kind.resync, display, generation, capture};
    execute_([weak = weak_from_this(), job = std::move(job)]() mutable {
        if (auto self = weak.lock())
            self->runSend(std::move(job));
    });
}

void BroadcastRouter::runSend(SendJob job)
{
    const double started = clock_.uptime();
    const QByteArray message = job.message;
    const QList<PeerId> peers = job.peers;
    const net::SendMode mode = job.resync ? net::SendMode::reliable : net::SendMode::unreliable;
    // Released on whatever thread lets go of the last copy: this one, or the network thread
    // once the bytes have left.
    net::SendHold pending(nullptr, [weak = weak_from_this(), started, job = std::move(job)](const void*) {
        if (auto self = weak.lock())
            self->sendFinished(job, started);
    });
    send_(message, peers, mode, std::move(pending));
}

void BroadcastRouter::sendFinished(const SendJob& job, double started)
{
    if (clock_.uptime() - started > slowSend)
        if (auto c = job.capture.lock())
            c->pipeBackedUp();

    bool drainedWhileDropping = false;
    {
        std::lock_guard guard(lock_);
        if (generation_[job.display] != job.generation)
            return;  // the display's send state was removed since this job was queued
        SendState& state = sendState_[job.display];
        state.backlog = std::max<std::int64_t>(state.backlog - 1, 0);
        drainedWhileDropping = state.backlog == 0 && state.dropping;
    }
    if (drainedWhileDropping) {
        log(job.display, [] { return QStringLiteral("send pipe drained; asking for a recovery refresh"); });
        if (auto c = job.capture.lock())
            c->requestRefresh();
    }
}

void BroadcastRouter::setRouting(RoutingTable routing)
{
    std::lock_guard guard(lock_);
    routing_.swap(routing);
}

RoutingTable BroadcastRouter::routing() const
{
    std::lock_guard guard(lock_);
    return routing_;
}

void BroadcastRouter::removeDisplay(std::uint32_t display)
{
    std::lock_guard guard(lock_);
    routing_.erase(display);
    sendState_.erase(display);
    ++generation_[display];
}

void BroadcastRouter::clearSendState()
{
    std::lock_guard guard(lock_);
    for (const auto& [display, state] : sendState_)
        ++generation_[display];
    sendState_.clear();
}

void BroadcastRouter::setControlling(QSet<PeerId> controlling)
{
    std::lock_guard guard(lock_);
    controlling_ = std::move(controlling);
}

QSet<PeerId> BroadcastRouter::controlling() const
{
    std::lock_guard guard(lock_);
    return controlling_;
}

bool BroadcastRouter::controls(const PeerId& peer) const
{
    std::lock_guard guard(lock_);
    return controlling_.contains(peer);
}

void BroadcastRouter::setLocalInputAt(std::optional<double> uptime)
{
    std::lock_guard guard(lock_);
    localInputAt_ = uptime;
}

std::optional<double> BroadcastRouter::localInputAt() const
{
    std::lock_guard guard(lock_);
    return localInputAt_;
}

BroadcastRouter::Snapshot BroadcastRouter::snapshot() const
{
    std::lock_guard guard(lock_);
    return Snapshot{routing_, controlling_, localInputAt_};
}

std::int64_t BroadcastRouter::backlog(std::uint32_t display) const
{
    std::lock_guard guard(lock_);
    auto found = sendState_.find(display);
    return found == sendState_.end() ? 0 : found->second.backlog;
}

bool BroadcastRouter::dropping(std::uint32_t display) const
{
    std::lock_guard guard(lock_);
    auto found = sendState_.find(display);
    return found != sendState_.end() && found->second.dropping;
}

}  // namespace qm
