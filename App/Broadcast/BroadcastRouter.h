#pragma once
// The part of the host coordinator that encoder threads and send jobs reach: the routing table,
// per-viewer send backlog, per-display drop mode, the "broadcast.send" queue, and the control state
// that the cursor pump reads. It is not a QObject; the coordinator owns it through a
// shared_ptr and everything off the GUI thread holds it weakly.
//
// One lock guards every table here. It is taken alone and released before anything else is
// called: the diagnostics hub, the log, a capture or the send queue.

#include "App/Broadcast/BroadcastCapture.h"
#include "App/Diagnostics/Diagnostics.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Net/PeerId.h"
#include "Platform/Net/PeerSender.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace qm {

// Sends one blob to a list of peers; never waits, never fails. The session's sender in the
// application. `pending` (may be empty) is kept until the blob's bytes have left this process
// for every peer, or were dropped for it. The router sends video to one peer at a time, so each
// viewer's copy is pending on its own.
using PacketSend = std::function<void(const QByteArray&, const QList<PeerId>&, net::SendMode, net::SendHold pending)>;

using RoutingTable = std::map<std::uint32_t, QList<PeerId>>;

// Runs send jobs one at a time in the order given. The router's own "broadcast.send" queue
// unless a test supplies another.
using SendExecutor = std::function<void(std::function<void()>)>;

class BroadcastRouter : public std::enable_shared_from_this<BroadcastRouter> {
public:
    static constexpr int backlogLimit = 2;           // pending sends at which frames are dropped
    static constexpr double dropKeyframeAfter = 0.5;  // seconds in drop mode before forcing a keyframe
    static constexpr double slowSend = 0.25;          // seconds a send may take before it counts as backed up
    static constexpr double heldBackLogSeconds = 1.0; // a display says a viewer was held back at most this often
    // and asks a refresh for one at most this often: each is a keyframe for every viewer
    static constexpr double heldBackRefreshSeconds = 2.0;
    // A viewer's copy of a send is pending, and takes its time, until its bytes have left this
    // process (or were dropped for it): what the network does not take shows in its backlog.
    // The display's backlog is its least backed-up viewer's: drop mode is for when every viewer
    // is behind. A viewer at the limit while another is not is held back alone: its video is
    // dropped for it (resync frames too, so its queue stays short) until it drains, and then it
    // gets a recovery refresh; its deltas wait for that resync. Likewise a slow copy cuts the
    // bit rate only when no other viewer of the display is less backed up: the display keeps
    // the pace of its least backed-up viewer, and a slower one takes what its link allows.

    // Seconds after the host's own mouse use in which remote input is dropped and controllers
    // see the host pointer.
    static constexpr double localInputWindow = 2.0;

    // Whether local mouse use at uptime `at` still holds at uptime `now`.
    static bool localInputHolds(std::optional<double> at, double now) { return at && now - *at < localInputWindow; }

    BroadcastRouter(PacketSend send, Diagnostics& diagnostics, Clock& clock, SendExecutor executor = {});
    ~BroadcastRouter();

    // Routes one video message of `display` (encoder thread).
    void route(const QByteArray& message, std::uint32_t display, const std::weak_ptr<BroadcastCapture>& capture);

    // Swaps in a new routing table (GUI thread builds it outside the lock).
    void setRouting(RoutingTable routing);
    RoutingTable routing() const;
    // A lost display: its routing, backlog and drop state go, and its pending sends become stale.
    void removeDisplay(std::uint32_t display);
    // Stop: every display's backlog and drop state go, and all pending sends become stale.
    void clearSendState();

    // The copy of the controllers and the time of the host's last local mouse activity, for
    // readers off the GUI thread. The coordinator publishes the controllers before it tells a
    // viewer of a grant, so a viewer that knows it has control is always listed here.
    void setControlling(QSet<PeerId> controlling);
    QSet<PeerId> controlling() const;
    bool controls(const PeerId& peer) const;
    void setLocalInputAt(std::optional<double> uptime);
    std::optional<double> localInputAt() const;
    // Both at once, consistently: what the cursor pump reads per tick.
    struct Snapshot {
        RoutingTable routing;
        QSet<PeerId> controlling;
        std::optional<double> localInputAt;
    };
    Snapshot snapshot() const;

    // For tests and shutdown: waits until every send queued so far has run.
    void drainSends();
    // The display's backlog: that of its least backed-up viewer.
    std::int64_t backlog(std::uint32_t display) const;
    std::int64_t backlog(std::uint32_t display, const PeerId& peer) const;
    bool dropping(std::uint32_t display) const;
    // Frames dropped for one viewer alone while its link was backed up, over all displays.
    std::int64_t heldBackFrames() const;

private:
    struct PeerBacklog {
        std::int64_t pending = 0;
        bool behind = false;         // a frame others depend on was dropped for it: deltas wait for a resync
        std::int64_t heldBack = 0;   // frames dropped for it since it last drained
        std::uint64_t generation = 0;
    };
    struct SendState {
        QHash<PeerId, PeerBacklog> peers;
        bool dropping = false;
        std::optional<double> droppingSince;  // uptime seconds
        std::optional<double> heldBackSaid;   // when a held-back viewer was last logged
        std::optional<double> heldBackRefreshed;  // when a refresh was last asked for one
    };
    // One viewer's copy of a frame, and the generation of its backlog it counts against.
    struct Copy {
        PeerId peer;
        std::uint64_t generation = 0;
    };
    struct SendJob {
        QByteArray message;
        QList<Copy> copies;
        bool resync = false;
        std::uint32_t display = 0;
        std::weak_ptr<BroadcastCapture> capture;
    };

    // Under the lock: the least pending count of the display's routed viewers.
    static std::int64_t leastPending(const SendState& state, const QList<PeerId>& peers);
    PeerBacklog& peerBacklog(SendState& state, const PeerId& peer);
    // Under the lock: whether a held-back line may be said now (at most one a second a display).
    static bool mayLogHeldBack(SendState& state, double now);
    // Under the lock: whether a refresh may be asked for a held-back viewer now.
    static bool mayRefreshForHeldBack(SendState& state, double now);
    void runSend(SendJob job);
    void copyFinished(std::uint32_t display, const Copy& copy, double started,
                      const std::weak_ptr<BroadcastCapture>& capture);
    template <typename Detail>
    void log(std::uint32_t display, Detail detail)
    {
        diagnostics_.logScreen(Diagnostics::Category::video, display, std::move(detail));
    }

    const PacketSend send_;
    Diagnostics& diagnostics_;
    Clock& clock_;

    mutable std::mutex lock_;  // guards every field below
    RoutingTable routing_;
    std::map<std::uint32_t, SendState> sendState_;
    // Each viewer backlog gets a new generation when it is made; a copy only counts against the
    // generation it was queued in, so a stale one never drives a new backlog below zero.
    std::uint64_t nextGeneration_ = 1;
    std::int64_t heldBackFrames_ = 0;
    QSet<PeerId> controlling_;
    std::optional<double> localInputAt_;

    std::unique_ptr<SerialQueue> sendQueue_;  // last: destroyed (drained) first
    SendExecutor execute_;
};

}  // namespace qm
