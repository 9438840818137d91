#pragma once
// The sending side of a session's links, safe from any thread. It knows the admitted peers'
// queues; a send frames the blob once and pushes it to each listed peer that is connected at
// that moment. It never waits: an unreliable blob to a peer whose queue is over the high-water
// mark is dropped for that peer (and counted), a reliable one is queued up to the hard cap, so
// one backed-up peer holds back no other. Once the transport is gone it sends nothing.

#include "Platform/Net/NetLimits.h"
#include "Platform/Net/OutgoingQueue.h"
#include "Platform/Net/PeerId.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qm::net {

enum class SendMode { reliable, unreliable };

class PeerSender {
public:
    // `post(link, overCap)` asks the network thread to pump the link (or close it when its
    // queue passed the hard cap); it is called under the sender's lock, never after `stop`.
    PeerSender(const NetLimits& limits, std::function<void(std::uint64_t link, bool overCap)> post);

    // `hold` is kept until the blob's bytes have left this process for each peer it went to.
    void send(const QByteArray& blob, const QList<PeerId>& to, SendMode mode, SendHold hold = {});

    // The admitted peers, in the order they were admitted.
    QList<PeerId> connectedPeers() const;
    bool isConnected(const PeerId& peer) const;
    // What waits for `peer` in this process (its queue and its socket), by the memory it holds.
    std::int64_t queuedBytes(const PeerId& peer) const;
    const SendCounters& counters() const { return *counters_; }
    // A new queue for a link of this sender.
    std::shared_ptr<OutgoingQueue> makeQueue() const { return std::make_shared<OutgoingQueue>(limits_, counters_); }

    // Network thread: `link` with `queue` now carries `peer`'s data (replacing an earlier
    // link). False once stopped.
    bool admit(const PeerId& peer, std::uint64_t link, std::shared_ptr<OutgoingQueue> queue);
    // Network thread: `peer` is no longer connected through `link`.
    void remove(const PeerId& peer, std::uint64_t link);
    // Forgets every peer; with `permanently`, later sends and admissions do nothing.
    void clear(bool permanently);

private:
    struct Entry {
        PeerId peer;
        std::uint64_t link;
        std::shared_ptr<OutgoingQueue> queue;
    };

    const NetLimits limits_;
    const std::shared_ptr<SendCounters> counters_ = std::make_shared<SendCounters>();
    const std::function<void(std::uint64_t, bool)> post_;
    mutable std::mutex lock_;  // guards `entries_` and `stopped_`, and is held while posting
    std::vector<Entry> entries_;
    bool stopped_ = false;
};

}  // namespace qm::net
