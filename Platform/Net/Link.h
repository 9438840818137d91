#pragma once
// One TLS connection between a viewer and a host, on the session's network thread: the
// socket, the frame reader, the outgoing queue and the link's place in the join protocol.
// The transport owns every link and decides what its frames mean.

#include "Platform/Async/Clock.h"
#include "Platform/Net/CloseReason.h"
#include "Platform/Net/Framing.h"
#include "Platform/Net/OutgoingQueue.h"
#include "Platform/Net/PeerId.h"

#include <QObject>
#include <QSslSocket>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qm::net {

class Link : public QObject {
    Q_OBJECT

public:
    enum class Side { host, viewer };
    enum class Stage {
        handshaking,  // TCP and TLS
        awaitingJoin, // host: TLS done, waiting for the join frame
        joining,      // viewer: join sent, waiting for the answer
        invited,      // host: waiting for its user's answer
        admitted,     // data flows
        closing,      // declined or failed; the socket is going away
    };

    struct Events {
        std::function<void(Link&)> encrypted;
        std::function<void(Link&, FrameReader::Frame&)> frame;
        std::function<void(Link&, const LinkEnd& end)> closed;  // once
        std::function<void(Link&)> wrote;                        // the socket drained some
    };

    Link(std::uint64_t id, Side side, QSslSocket* socket, std::shared_ptr<OutgoingQueue> queue,
         const NetLimits& limits, Clock& clock, Events events);
    ~Link() override;

    std::uint64_t id() const { return id_; }
    Side side() const { return side_; }
    Stage stage() const { return stage_; }
    void setStage(Stage stage)
    {
        wasAdmitted_ = wasAdmitted_ || stage == Stage::admitted;
        stage_ = stage;
    }
    bool isOpen() const { return stage_ != Stage::closing; }
    // Whether the link was admitted at some point; it may be closing since.
    bool wasAdmitted() const { return wasAdmitted_; }

    const PeerId& peer() const { return peer_; }
    void setPeer(const PeerId& peer) { peer_ = peer; }
    // The token of the certificate the other side proved in the TLS handshake.
    const QString& provenToken() const { return provenToken_; }
    void setProvenToken(const QString& token) { provenToken_ = token; }
    // The peer's name when known, else its address: the subject of log lines.
    QString subject() const;
    // The other side's address, without its port; kept after the socket closed.
    const QString& peerHost() const { return peerHost_; }

    double since() const { return since_; }
    double lastReceived() const { return lastReceived_; }
    // When the handshake last made progress: the connection came, or TLS finished. Bytes that
    // lead nowhere do not count, nor does a peer that stopped acknowledging ours.
    double progressAt() const { return progressAt_; }
    // Whether the TCP connection stood at some point (an accepted socket already has one).
    bool reachedPeer() const { return reachedPeer_; }
    // Whether data has waited for the other side (in our queue, the socket's buffers or the
    // kernel's send queue) for `limit` s at `now` without the other side acknowledging any of
    // it. An idle link starts the count again. A slow reader's acknowledgements come in bursts,
    // each time its receive window opens again, so `limit` must span such a gap. Called by the tick.
    bool stalled(double now, double limit);
    double lastSent() const { return lastSent_; }
    // Counts one received blob against the rate limit; false when it is over (the blob is dropped).
    bool withinRate(double now);
    // Blobs dropped over the rate limit since the last call.
    std::int64_t takeDropped();

    // When the frame being read began to arrive; nothing between frames.
    std::optional<double> frameSince() const { return frameSince_; }
    const std::shared_ptr<OutgoingQueue>& queue() const { return queue_; }
    QSslSocket& socket() { return *socket_; }

    // Writes a control frame ahead of the queue.
    void writeControl(FrameKind kind, const QByteArray& payload = {});
    // Moves frames from the queue into the socket in small pieces while it has room, and lets
    // go of the holds of frames whose bytes have all left for the kernel.
    void pump();
    // Whether nothing waits to be written.
    bool isIdle() const;
    // Writes what is buffered, then closes; `closed` follows.
    void finish(CloseReason reason, const QString& detail = {});
    // Closes now, dropping what is buffered; `closed` follows at once.
    void fail(CloseReason reason, const QString& detail = {});

private:
    // readyRead: reads a turn unless one is queued already.
    void bytesArrived();
    // A turn queued by `readFrames` when it used up its budget.
    void queuedTurn();
    // Reads at most `readFramesPerTurn` frames, then queues the next turn behind other events.
    void readFrames();
    void write(const char* data, std::int64_t size);
    void keepKernelUnsentSmall();
    std::int64_t inSocket() const;
    void socketGone(LinkEnd end);
    std::int64_t maxPayload(FrameKind kind) const;

    const std::uint64_t id_;
    const Side side_;
    QSslSocket* socket_;  // child of this object
    const std::shared_ptr<OutgoingQueue> queue_;
    const NetLimits limits_;
    Clock& clock_;
    Events events_;
    Stage stage_ = Stage::handshaking;
    bool wasAdmitted_ = false;
    PeerId peer_;
    QString provenToken_;
    std::optional<LinkEnd> closeReason_;  // why this side closed, when it did
    FrameReader reader_;
    // Only on the network thread: the frame being written (`offset_` of it so far), the bytes
    // written into the socket since it opened, and the holds of frames written whole, each with
    // where its last byte lies in that count.
    std::optional<OutgoingQueue::Entry> current_;
    std::int64_t offset_ = 0;
    std::int64_t written_ = 0;
    std::deque<std::pair<std::int64_t, SendHold>> leaving_;
    std::int64_t toKernel_ = 0;  // encrypted bytes handed to the kernel since the link opened
    std::int64_t acked_ = 0;     // of them, acknowledged by the other side when last looked at
    double tookData_;            // when the other side last acknowledged some, or nothing waited
    double since_;
    double progressAt_;
    double lastReceived_;
    double lastSent_;
    std::optional<double> frameSince_;
    double rateWindow_ = -1;       // start of the current one-second window
    int inWindow_ = 0;             // blobs counted in it
    std::int64_t dropped_ = 0;     // over the limit, not yet said
    bool readPending_ = false;     // a queued turn of reading is waiting
    bool reported_ = false;
    bool reachedPeer_ = false;  // the TCP connection stands (an accepted socket already has one)
    QString address_;
    QString peerHost_;
};

}  // namespace qm::net
