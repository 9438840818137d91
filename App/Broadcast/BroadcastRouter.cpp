/*
 * Routes each encoded video frame of a display to its viewers while tracking how many copies each
 * viewer still has pending. route runs on the encoder thread: under the lock it classifies the
 * frame, updates the display's drop mode and each viewer's backlog, and chooses the copies.
 * Outside the lock it logs, asks the capture for refreshes, keyframes or back-off, and queues one
 * SendJob on the executor. runSend sends each copy with a hold whose release calls copyFinished,
 * which lowers that viewer's count and may ask for a recovery refresh. Backlog generations let
 * copyFinished ignore copies queued before setRouting, removeDisplay or clearSendState discarded
 * that backlog.
 */
#include "App/Broadcast/BroadcastRouter.h"

#include "App/Packet/Packet.h"

namespace qm {

namespace {

// Resync frames (keyframes, or frames flagged for recovery) end drop mode and clear a viewer's
// behind state. Droppable frames can be skipped without leaving a viewer behind.
struct FrameKind {
    bool resync = false;
    bool droppable = false;
    bool keyframe = false;
};

// Reads the two bytes routing needs; nothing else of the message is decoded.
FrameKind classify(const QByteArray& message)
{
    FrameKind kind;
    // An empty message gets tag -1, which matches no tag. A message too short for the flags byte
    // reads its flags as 0, so it is neither recovery nor droppable.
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
    // A test's executor replaces the router's own queue. Otherwise the lambda captures the queue's
    // raw pointer, which sendQueue_ owns.
    if (executor) {
        execute_ = std::move(executor);
    } else {
        sendQueue_ = std::make_unique<SerialQueue>(QStringLiteral("broadcast.send"), clock);
        execute_ = [queue = sendQueue_.get()](std::function<void()> job) { queue->async(std::move(job)); };
    }
}

void BroadcastRouter::drainSends()
{
    // With an injected executor there is nothing here to drain.
    if (sendQueue_)
        sendQueue_->drain();
}

BroadcastRouter::~BroadcastRouter() = default;

// A viewer with no backlog entry counts as 0, so one fresh viewer keeps the display's backlog at
// 0. Pending counts A=3 and B=1 give 1; an empty list gives 0.
std::int64_t BroadcastRouter::leastPending(const SendState& state, const QList<PeerId>& peers)
{
    std::optional<std::int64_t> least;
    for (const PeerId& peer : peers) {
        const auto found = state.peers.constFind(peer);
        const std::int64_t pending = found == state.peers.cend() ? 0 : found->pending;
        least = std::min(least.value_or(pending), pending);
    }
    return least.value_or(0);
}

// A new entry takes a fresh generation, so copies queued for an earlier entry of the same viewer
// never count against this one.
BroadcastRouter::PeerBacklog& BroadcastRouter::peerBacklog(SendState& state, const PeerId& peer)
{
    auto found = state.peers.find(peer);
    if (found == state.peers.end()) {
        PeerBacklog made;
        made.generation = nextGeneration_++;
        found = state.peers.insert(peer, made);
    }
    return *found;
}

// True at most once per heldBackLogSeconds per display. The first call always passes, and each
// pass restamps the time.
bool BroadcastRouter::mayLogHeldBack(SendState& state, double now)
{
    if (state.heldBackSaid && now - *state.heldBackSaid < heldBackLogSeconds)
        return false;
    state.heldBackSaid = now;
    return true;
}

bool BroadcastRouter::mayRefreshForHeldBack(SendState& state, double now)
{
    if (state.heldBackRefreshed && now - *state.heldBackRefreshed < heldBackRefreshSeconds)
        return false;
    state.heldBackRefreshed = now;
    return true;
}

void BroadcastRouter::route(const QByteArray& message, std::uint32_t display,
                            const std::weak_ptr<BroadcastCapture>& capture)
{
    const FrameKind kind = classify(message);
    const std::int64_t size = message.size();

    enum class Outcome { send, dropInDropMode, dropDroppable, enterDropMode } outcome = Outcome::send;
    bool forceKeyframe = false;
    bool refreshForBehind = false;
    std::int64_t backlog = 0;
    QList<PeerId> peers;
    QList<Copy> copies;
    QStringList heldBackNow;  // viewers that began to be held back, when the log may say so
    {
        std::lock_guard guard(lock_);
        auto found = routing_.find(display);
        if (found == routing_.end() || found->second.isEmpty())
            return;
        peers = found->second;
        SendState& state = sendState_[display];
        const double now = clock_.uptime();
        const std::int64_t least = leastPending(state, peers);
        // The order decides the outcome. A resync frame always leaves drop mode and is sent. In
        // drop mode every other frame is dropped. Otherwise, once the least backed-up viewer
        // reaches backlogLimit, a droppable frame is skipped and any other enters drop mode. With
        // the limit at 2 and least 2, a delta flagged droppable is skipped, and an unflagged one
        // starts drop mode.
        if (kind.resync) {
            state.dropping = false;
            state.droppingSince.reset();
        } else if (state.dropping) {
            outcome = Outcome::dropInDropMode;
            backlog = least;
            // While drop mode lasts, a keyframe is forced every dropKeyframeAfter seconds;
            // restamping droppingSince spaces the next one. Drop mode entered here always has
            // droppingSince set.
            if (state.droppingSince && now - *state.droppingSince >= dropKeyframeAfter) {
                state.droppingSince = now;
                forceKeyframe = true;
            }
        } else if (least >= backlogLimit) {
            backlog = least;
            if (kind.droppable) {
                outcome = Outcome::dropDroppable;
            } else {
                outcome = Outcome::enterDropMode;
                state.dropping = true;
                state.droppingSince = now;
            }
        }
        if (outcome == Outcome::send) {
            for (const PeerId& peer : peers) {
                PeerBacklog& viewer = peerBacklog(state, peer);
                // full means this viewer alone is at the limit; if the least were too, drop mode
                // would have handled the frame above. With A at 2 pending and B at 0, A is held
                // back and B gets the copy.
                const bool full = viewer.pending >= backlogLimit && least < backlogLimit;
                if (full || (viewer.behind && !kind.resync)) {
                    ++heldBackFrames_;
                    // Only a viewer's first held-back frame since it last drained can be logged,
                    // only when it was full, and only under the display's rate limit.
                    if (viewer.heldBack++ == 0 && full && mayLogHeldBack(state, now))
                        heldBackNow << peer.displayName();
                    // Losing a non-droppable frame leaves the viewer behind, so its later deltas
                    // are held back too until a resync reaches it.
                    viewer.behind = viewer.behind || !kind.droppable;
                    // Drained but still waiting for its resync: ask again now and then.
                    if (!full && viewer.behind && mayRefreshForHeldBack(state, now))
                        refreshForBehind = true;
                    continue;
                }
                // behind clears only when a resync is actually queued for this viewer.
                if (kind.resync)
                    viewer.behind = false;
                ++viewer.pending;
                copies.append(Copy{peer, viewer.generation});
            }
            // Recomputed after the new copies are counted, for the diagnostics line.
            backlog = leastPending(state, peers);
        }
    }

    QStringList names;
    for (const Copy& copy : copies)
        names << copy.peer.displayName();
    // No copies means either a drop outcome or every viewer held back; diagnostics then names
    // every routed viewer as dropped.
    const bool dropped = copies.isEmpty();
    diagnostics_.frame(display, kind.keyframe, size, dropped, backlog, dropped ? namesOf(peers) : names);
    for (const QString& name : heldBackNow)
        log(display, [name] { return QStringLiteral("%1's link is backed up; dropping its video until it drains").arg(name); });
    if (refreshForBehind)
        if (auto c = capture.lock())
            c->requestRefresh();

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
    // A send outcome with every viewer held back queues nothing.
    if (dropped)
        return;

    SendJob job{message, std::move(copies), kind.resync, display, capture};
    // The queued job holds the router weakly, so a job that runs after the router is destroyed
    // does nothing.
    execute_([weak = weak_from_this(), job = std::move(job)]() mutable {
        if (auto self = weak.lock())
            self->runSend(std::move(job));
    });
}

void BroadcastRouter::runSend(SendJob job)
{
    const double started = clock_.uptime();
    // Resync frames go reliably so that viewers can recover; every other frame goes unreliably.
    const net::SendMode mode = job.resync ? net::SendMode::reliable : net::SendMode::unreliable;
    // One send per viewer, so that each copy is pending on its own. Each hold is released on
    // whatever thread lets go of it: this one, or the network thread once the bytes have left.
    for (const Copy& copy : job.copies) {
        // The hold carries a null pointer and a deleter; releasing it is what calls copyFinished
        // for this one copy.
        net::SendHold pending(nullptr, [weak = weak_from_this(), display = job.display, copy, started,
                                        capture = job.capture](const void*) {
            if (auto self = weak.lock())
                self->copyFinished(display, copy, started, capture);
        });
        send_(job.message, {copy.peer}, mode, std::move(pending));
    }
}

void BroadcastRouter::copyFinished(std::uint32_t display, const Copy& copy, double started,
                                   const std::weak_ptr<BroadcastCapture>& capture)
{
    const double now = clock_.uptime();
    // Measured from when the job began, so a copy that waited behind the job's earlier sends
    // counts that wait too.
    const bool slow = now - started > slowSend;
    bool slowForTheDisplay = false;
    bool drainedWhileDropping = false;
    bool refreshForBehind = false;
    std::int64_t heldBack = 0;
    {
        std::lock_guard guard(lock_);
        const auto state = sendState_.find(display);
        if (state == sendState_.end())
            return;  // the display's send state was removed since this copy was queued
        const auto viewer = state->second.peers.find(copy.peer);
        if (viewer == state->second.peers.end() || viewer->generation != copy.generation)
            return;  // so was this viewer's
        const auto routed = routing_.find(display);
        const QList<PeerId> peers = routed == routing_.end() ? QList<PeerId>{} : routed->second;
        const std::int64_t leastBefore = leastPending(state->second, peers);
        // A viewer behind the others is held back alone; its slow copies say nothing of theirs.
        slowForTheDisplay = slow && viewer->pending <= leastBefore;
        // Clamped so the count never goes below zero.
        viewer->pending = std::max<std::int64_t>(viewer->pending - 1, 0);
        // On draining, the held-back count resets. A viewer still behind gets a rate-limited
        // refresh request and, under its own rate limit, a log line with the frames it lost.
        if (viewer->pending == 0 && viewer->heldBack > 0) {
            if (viewer->behind) {
                refreshForBehind = mayRefreshForHeldBack(state->second, now);
                if (mayLogHeldBack(state->second, now))
                    heldBack = viewer->heldBack;
            }
            viewer->heldBack = 0;
        }
        // True only when this completion takes the display's least backlog from above zero to
        // zero. Drop mode itself ends only when a resync frame reaches route.
        drainedWhileDropping = state->second.dropping && leastBefore > 0 && leastPending(state->second, peers) == 0;
    }
    if (slowForTheDisplay)
        if (auto c = capture.lock())
            c->pipeBackedUp();
    if (heldBack > 0)
        log(display, [name = copy.peer.displayName(), heldBack] {
            return QStringLiteral("%1's link drained after %2 frames dropped for it; asking for a recovery refresh")
                .arg(name).arg(heldBack);
        });
    if (drainedWhileDropping)
        log(display, [] { return QStringLiteral("send pipe drained; asking for a recovery refresh"); });
    if (drainedWhileDropping || refreshForBehind)
        if (auto c = capture.lock())
            c->requestRefresh();
}

void BroadcastRouter::setRouting(RoutingTable routing)
{
    std::lock_guard guard(lock_);
    routing_.swap(routing);
    // A viewer no longer routed to a display takes its backlog there with it.
    for (auto& [display, state] : sendState_) {
        const auto routed = routing_.find(display);
        state.peers.removeIf([&](const auto& entry) {
            return routed == routing_.end() || !routed->second.contains(entry.key());
        });
    }
}

RoutingTable BroadcastRouter::routing() const
{
    std::lock_guard guard(lock_);
    return routing_;
}

// Copies still in flight for this display then find no state in copyFinished and return.
void BroadcastRouter::removeDisplay(std::uint32_t display)
{
    std::lock_guard guard(lock_);
    routing_.erase(display);
    sendState_.erase(display);
}

// Routing and control state stay; only backlogs and drop modes go.
void BroadcastRouter::clearSendState()
{
    std::lock_guard guard(lock_);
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
    // Read by Broadcast::receive on the caller's thread to drop input from viewers without
    // control.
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
    // All three fields are read under one lock, so they belong to the same moment.
    return Snapshot{routing_, controlling_, localInputAt_};
}

std::int64_t BroadcastRouter::backlog(std::uint32_t display) const
{
    std::lock_guard guard(lock_);
    const auto found = sendState_.find(display);
    const auto routed = routing_.find(display);
    // 0 when the display has no send state or no routing.
    if (found == sendState_.end() || routed == routing_.end())
        return 0;
    return leastPending(found->second, routed->second);
}

std::int64_t BroadcastRouter::backlog(std::uint32_t display, const PeerId& peer) const
{
    std::lock_guard guard(lock_);
    const auto found = sendState_.find(display);
    if (found == sendState_.end())
        return 0;
    const auto viewer = found->second.peers.constFind(peer);
    // One viewer's pending copies, 0 when it has no backlog entry.
    return viewer == found->second.peers.cend() ? 0 : viewer->pending;
}

std::int64_t BroadcastRouter::heldBackFrames() const
{
    std::lock_guard guard(lock_);
    return heldBackFrames_;
}

bool BroadcastRouter::dropping(std::uint32_t display) const
{
    std::lock_guard guard(lock_);
    auto found = sendState_.find(display);
    return found != sendState_.end() && found->second.dropping;
}

}  // namespace qm
