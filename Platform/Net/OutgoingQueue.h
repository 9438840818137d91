#pragma once
// One peer's queue of frames to send. Senders on any thread push; the link's network thread
// takes frames out as the socket drains. The count that the marks compare is what waits here,
// by the memory each frame really holds (small frames cost many times their bytes), plus what
// the link and the socket still hold. So the hard cap bounds a peer's queue in memory too.
//
// A push never waits: an unreliable frame is dropped for a queue over the high-water mark,
// while a reliable one is always queued. A queue that passes the hard cap closes itself.

#include "Platform/Net/Framing.h"
#include "Platform/Net/NetLimits.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qm::net {

// Kept by a sender until a blob's bytes have left this process for the kernel, for every peer
// it went to (or were dropped for it): its release says the send is over. May be empty.
using SendHold = std::shared_ptr<const void>;

// What the senders of one session did, summed over its peers.
struct SendCounters {
    std::atomic<std::int64_t> dropped{0};  // unreliable frames dropped for a queue over the mark
};

class OutgoingQueue {
public:
    struct Entry {
        QByteArray header;
        QByteArray payload;
        SendHold hold;
        std::int64_t size() const { return header.size() + payload.size(); }
        // What the entry holds while it waits: its place in the queue and both buffers with
        // their allocations. A buffer shared with other peers' entries counts for each.
        std::int64_t heldBytes() const;
    };
    enum class Push { queued, dropped, overCap, closed };

    OutgoingQueue(const NetLimits& limits, std::shared_ptr<SendCounters> counters)
        : limits_(limits), counters_(std::move(counters)) {}

    // Any thread; never waits.
    Push push(Entry entry, bool reliable);

    // Network thread: the next frame to write, if any.
    std::optional<Entry> take();
    // Network thread: how many bytes of taken frames the link and its socket hold now.
    void setInSocket(std::int64_t bytes);
    // Closes the queue: what waits is dropped, later pushes do nothing.
    void close();
    bool isClosed() const;

    std::int64_t queuedBytes() const;
    // Network thread: true once per burst of pushes, telling the pusher to post a pump.
    bool claimPump() { return !pumpPosted_.exchange(true); }
    void pumpStarted() { pumpPosted_.store(false); }

private:
    std::int64_t totalLocked() const { return queued_ + inSocket_; }

    const NetLimits limits_;
    const std::shared_ptr<SendCounters> counters_;
    mutable std::mutex lock_;  // guards the four fields below
    struct Waiting {
        Entry entry;
        std::int64_t held = 0;  // entry.heldBytes() when it was pushed
    };
    std::deque<Waiting> entries_;
    std::int64_t queued_ = 0;
    std::int64_t inSocket_ = 0;
    bool closed_ = false;
    std::atomic<bool> pumpPosted_{false};
};

}  // namespace qm::net
