#pragma once
// One peer's queue of frames to send. Senders on any thread push; the link's network thread
// takes frames out as the socket drains. The count that the marks compare is what waits here
// plus what the socket still holds.
//
// A push to a queue over the high-water mark may wait (until the deadline, the queue drains
// or it closes); after that an unreliable frame is dropped for a queue still over the mark,
// while a reliable one is always queued. A queue that passes the hard cap closes itself.

#include "Platform/Net/Framing.h"
#include "Platform/Net/NetLimits.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace qm::net {

// What the senders of one session did, summed over its peers.
struct SendCounters {
    std::atomic<std::int64_t> waited{0};   // pushes that waited for a queue over the mark
    std::atomic<std::int64_t> dropped{0};  // unreliable frames dropped for a queue over the mark
};

class OutgoingQueue {
public:
    struct Entry {
        QByteArray header;
        QByteArray payload;
        std::int64_t size() const { return header.size() + payload.size(); }
    };
    enum class Push { queued, dropped, overCap, closed };
    using Deadline = std::chrono::steady_clock::time_point;

    OutgoingQueue(const NetLimits& limits, std::shared_ptr<SendCounters> counters)
        : limits_(limits), counters_(std::move(counters)) {}

    // Any thread. `deadline` set: wait until then while over the mark; unset: never wait.
    Push push(Entry entry, bool reliable, std::optional<Deadline> deadline);

    // Network thread: the next frame to write, if any.
    std::optional<Entry> take();
    // Network thread: how many bytes the socket holds now; wakes waiting senders as it falls.
    void setInSocket(std::int64_t bytes);
    // Closes the queue: waiting senders return, later pushes do nothing.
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
    mutable std::mutex lock_;  // guards every field up to `changed_`
    std::deque<Entry> entries_;
    std::int64_t queued_ = 0;
    std::int64_t inSocket_ = 0;
    bool closed_ = false;
    std::condition_variable changed_;
    std::atomic<bool> pumpPosted_{false};
};

}  // namespace qm::net
