/*
 * Keeps the admitted peers as entries of peer, link and queue in one vector guarded by a single
 * mutex. `send` looks up each listed peer's queue under the lock, pushes outside it, and then,
 * under the lock again, may hand the link to `post_` to be pumped or closed for passing its cap.
 * `admit` and `remove` change the entries. `clear` empties them and closes their queues, and with
 * `permanently` it sets `stopped_`, which turns later sends and admissions into no-ops.
 */
#include "Platform/Net/PeerSender.h"

#include "Platform/Net/Framing.h"

#include <algorithm>

namespace qm::net {

PeerSender::PeerSender(const NetLimits& limits, std::function<void(std::uint64_t, bool)> post)
    : limits_(limits), post_(std::move(post))
{
}

void PeerSender::send(const QByteArray& blob, const QList<PeerId>& to, SendMode mode, SendHold hold)
{
    // An oversized blob or an empty list is dropped without a word.
    if (blob.size() > limits_.maxBlobBytes || to.isEmpty())
        return;
    // The header is built once and shared by every peer's push.
    const QByteArray header = frameHeader(FrameKind::data, std::uint32_t(blob.size()));
    for (const PeerId& peer : to) {
        std::shared_ptr<OutgoingQueue> queue;
        std::uint64_t link = 0;
        {
            std::lock_guard guard(lock_);
            if (stopped_)
                return;
            const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.peer == peer; });
            if (found == entries_.end())
                continue;
            queue = found->queue;
            link = found->link;
        }
        // The push runs outside the lock, so a slow queue blocks no lookup by another thread.
        const auto outcome = queue->push({header, blob, hold}, mode == SendMode::reliable);
        const bool overCap = outcome == OutgoingQueue::Push::overCap;
        // Over the cap always posts, with `overCap` true. A queued push posts only when
        // `claimPump` returns true.
        if (overCap || (outcome == OutgoingQueue::Push::queued && queue->claimPump())) {
            std::lock_guard guard(lock_);
            // `clear(true)` may have run since the lookup, so `stopped_` is checked again before
            // posting.
            if (!stopped_)
                post_(link, overCap);
        }
    }
}

QList<PeerId> PeerSender::connectedPeers() const
{
    std::lock_guard guard(lock_);
    QList<PeerId> peers;
    peers.reserve(qsizetype(entries_.size()));
    for (const Entry& e : entries_)
        peers.append(e.peer);
    return peers;
}

bool PeerSender::isConnected(const PeerId& peer) const
{
    std::lock_guard guard(lock_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.peer == peer; });
}

std::int64_t PeerSender::queuedBytes(const PeerId& peer) const
{
    std::shared_ptr<OutgoingQueue> queue;
    {
        std::lock_guard guard(lock_);
        const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.peer == peer; });
        if (found == entries_.end())
            return 0;
        queue = found->queue;
    }
    return queue->queuedBytes();
}

bool PeerSender::admit(const PeerId& peer, std::uint64_t link, std::shared_ptr<OutgoingQueue> queue)
{
    std::lock_guard guard(lock_);
    if (stopped_)
        return false;
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.peer == peer; });
    if (found != entries_.end()) {
        // Equality is by id, so assigning `peer` refreshes its display name while the entry keeps
        // its place in admission order.
        found->peer = peer;
        found->link = link;
        found->queue = queue;
    } else {
        entries_.push_back(Entry{peer, link, std::move(queue)});
    }
    return true;
}

void PeerSender::remove(const PeerId& peer, std::uint64_t link)
{
    std::lock_guard guard(lock_);
    // Matching the link too means removing a replaced link leaves the newer entry alone.
    std::erase_if(entries_, [&](const Entry& e) { return e.peer == peer && e.link == link; });
}

void PeerSender::clear(bool permanently)
{
    std::vector<Entry> gone;
    {
        std::lock_guard guard(lock_);
        gone.swap(entries_);
        // Once set, `stopped_` stays true.
        stopped_ = stopped_ || permanently;
    }
    for (const Entry& e : gone)
        e.queue->close();
}

}  // namespace qm::net
