#pragma once
// The peer links of one session: a TLS 1.3 server on the host, TLS clients on the viewer (a
// star: viewers connect only to hosts), all on one network thread ("session.net") that this
// object owns. Received blobs and link events are handed to the callbacks on that thread.
//
// Join protocol: the viewer opens a link per request to join and sends a join frame (its
// peer id, name and context); the host reports an invitation and answers it with a welcome
// (admitted) or declined frame. No data crosses a link before the host has admitted it, and
// a viewer delivers data only from the host it admitted last.

#include "Platform/Async/Clock.h"
#include "Platform/Async/Result.h"
#include "Platform/Net/DeviceIdentity.h"
#include "Platform/Net/NetLimits.h"
#include "Platform/Net/PeerId.h"
#include "Platform/Net/PeerSender.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <cstdint>
#include <functional>
#include <memory>

namespace qm {
class SerialQueue;
}

namespace qm::net {

enum class PeerState { notConnected = 0, connecting = 1, connected = 2 };

// A viewer's request to join, on the host.
struct Invitation {
    std::uint64_t link = 0;  // answer through this
    PeerId peer;
    QByteArray context;      // as the viewer sent it
    QString provenToken;     // the token of the certificate the link proved
};

struct TransportConfig {
    PeerId me;
    DeviceIdentity identity;
    Clock* clock = &Clock::system();
    QHostAddress listenAddress = QHostAddress::Any;
    NetLimits limits;
};

// All called on the network thread.
struct TransportCallbacks {
    std::function<void(const QString& subject, const QString& detail)> log;
    std::function<void(const Invitation&)> invited;                // host
    std::function<void(std::uint64_t link)> withdrawn;             // host: an unanswered request's link closed
    std::function<void(const PeerId&, PeerState)> stateChanged;
    std::function<void(const PeerId&, const QByteArray&)> received;
};

class PeerTransport {
public:
    PeerTransport(TransportConfig config, TransportCallbacks callbacks);
    // Closes every link and joins the network thread; the sender then sends nothing.
    ~PeerTransport();
    PeerTransport(const PeerTransport&) = delete;
    PeerTransport& operator=(const PeerTransport&) = delete;

    // Host: starts accepting links; `done` gets the port (network thread).
    void listen(std::function<void(Result<quint16>)> done);
    // Viewer: opens a link to `host` and asks to join with `context`.
    void connectTo(const PeerId& host, const QList<QHostAddress>& addresses, quint16 port, const QByteArray& context);
    // Host: answers the invitation of `link`.
    void answer(std::uint64_t link, bool allow);
    // Stops listening and closes every link.
    void disconnectAll();

    // Any thread.
    const std::shared_ptr<PeerSender>& sender() const { return sender_; }
    QList<PeerId> connectedPeers() const { return sender_->connectedPeers(); }

    // Waits until the network thread has run everything posted so far (tests).
    void drain();

private:
    class Core;
    std::unique_ptr<SerialQueue> thread_;
    std::shared_ptr<PeerSender> sender_;
    Core* core_ = nullptr;  // lives and dies on the network thread
};

}  // namespace qm::net
