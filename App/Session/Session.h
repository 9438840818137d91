#pragma once
// This device's presence on the local network for one run of a mode: it advertises (host) or
// browses (viewer), sends a viewer's request to join with its device token, admits viewers the
// host has allowed before, queues every other request as an Invite for the host screen, tracks
// the connected peers, delivers every received blob to `onPacket` and sends through its Sender.
// It knows nothing of the messages inside the blobs.
//
// Threads: every operation and every observable field belongs to the GUI thread. Received blobs
// reach `onPacket` synchronously on the session's network thread ("session.net"); the callback
// hops to the GUI thread itself where it must, and must never wait for the GUI thread.

#include "App/Diagnostics/Diagnostics.h"
#include "Platform/Async/Clock.h"
#include "Platform/Net/Discovery.h"
#include "Platform/Net/NetLimits.h"
#include "Platform/Net/PeerId.h"
#include "Platform/Net/PeerSender.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace qm {

namespace net {
class DeviceIdentity;
class PeerTransport;
struct Invitation;
enum class PeerState;
}  // namespace net

class Session final : public QObject {
    Q_OBJECT

public:
    enum class Role { idle = 0, host = 1, viewer = 2 };
    using SendMode = net::SendMode;
    using PacketHandler = std::function<void(const PeerId& peer, const QByteArray& blob)>;

    // A request to join waiting for the host's answer.
    struct Invite {
        QUuid id;
        PeerId peer;
        // true allows, false denies; GUI thread. Does nothing once the session is gone.
        std::function<void(bool allow)> respond;
    };

    // The sending side, shared with the coordinator and the screens; safe from any thread.
    // Until the session has its device key nobody is connected, and a send reaches no one.
    class Sender {
    public:
        // Sends `blob` to each peer of `to` connected at that moment; never waits, never fails.
        // `hold` is kept until the blob's bytes have left this process for each of them.
        void send(const QByteArray& blob, const QList<PeerId>& to, SendMode mode, net::SendHold hold = {}) const;
        // For tests and benchmarks.
        const net::SendCounters& counters() const;
        std::int64_t queuedBytes(const PeerId& peer) const;

    private:
        friend class Session;
        void attach(std::shared_ptr<net::PeerSender> links);
        std::shared_ptr<net::PeerSender> links() const;

        mutable std::mutex lock_;  // guards links_
        std::shared_ptr<net::PeerSender> links_;
    };

    // What a session is made of; tests give their own.
    struct Setup {
        std::shared_ptr<net::Discovery> discovery;            // default: defaultDiscovery()
        // Default: this device's key, once KeychainToken's load has answered; until then the
        // session browses but neither listens nor joins (they follow when the key comes).
        std::shared_ptr<const net::DeviceIdentity> identity;
        Diagnostics* diagnostics = nullptr;                   // default: Diagnostics::shared()
        Clock* clock = &Clock::system();
        QHostAddress listenAddress = QHostAddress(QHostAddress::Any);
        net::NetLimits limits;
    };

    // Named with DeviceName::current(), read once.
    Session();
    Session(Setup setup, const QString& displayName);
    // Joins the network thread; a retained Sender then sends nothing. Call stop() first.
    ~Session() override;

    // The discovery new sessions use: set once by the application (DNS-SD, see
    // useDnsSdDiscovery()); until then an in-process one.
    static std::shared_ptr<net::Discovery> defaultDiscovery();
    static void setDefaultDiscovery(std::shared_ptr<net::Discovery> discovery);

    Role role() const { return role_; }
    const QList<PeerId>& connected() const { return connected_; }
    const QList<PeerId>& hosts() const { return hosts_; }
    const QList<Invite>& invites() const { return invites_; }
    const std::optional<PeerId>& watching() const { return watching_; }
    const PeerId& me() const { return me_; }
    const std::shared_ptr<Sender>& sender() const { return sender_; }

    // Installs or clears (with an empty function) the packet callback. Clearing returns only
    // after a call already running on the network thread has returned.
    void setOnPacket(PacketHandler handler);

    // Listens and then advertises (once the device key is there).
    void startHosting();
    void startBrowsing();
    // Asks `host` (from `hosts`) to let this viewer join; the answer arrives as a change of
    // `connected` and `watching`. Does nothing without a browse running.
    void join(const PeerId& host);
    void stop();

signals:
    void roleChanged();
    void connectedChanged();
    void hostsChanged();
    void invitesChanged();
    void watchingChanged();

private:
    struct Pending {
        std::uint64_t link;
        std::optional<QByteArray> context;  // only when its token is the one the link proved
    };

    void makeTransport();
    void listen();
    void invited(const net::Invitation& invitation);
    void respond(const QUuid& invite, bool allow);
    void withdrawn(std::uint64_t link);
    void stateChanged(const PeerId& peer, net::PeerState state);
    void hostFound(const net::FoundHost& host);
    void hostLost(const net::FoundHost& host);
    void deliver(const PeerId& peer, const QByteArray& blob);
    void log(const QString& subject, const QString& detail) const;
    net::ProblemHandler discoveryProblem();

    void setRole(Role role);
    void setConnected(const QList<PeerId>& peers);
    void setWatching(const std::optional<PeerId>& peer);

    const PeerId me_;
    Setup setup_;
    Diagnostics& diagnostics_;
    Role role_ = Role::idle;
    QList<PeerId> connected_;
    QList<PeerId> hosts_;
    std::map<QUuid, net::FoundHost> found_;  // peer id to where it was found
    QList<Invite> invites_;
    std::map<QUuid, Pending> pending_;       // invite id to its request
    std::optional<PeerId> watching_;
    std::unique_ptr<net::DiscoveryHandle> advert_;
    std::unique_ptr<net::DiscoveryHandle> browse_;
    QList<PeerId> joinsWaitingForKey_;        // asked for before the transport was there

    std::mutex packetLock_;  // guards `onPacket_`; held while it runs
    PacketHandler onPacket_;

    // Made once the device key is there. Last: its thread calls into the fields above.
    std::unique_ptr<net::PeerTransport> transport_;
    std::shared_ptr<Sender> sender_ = std::make_shared<Sender>();
};

}  // namespace qm
