#include "Platform/Net/Link.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace qm::net {

Link::Link(std::uint64_t id, Side side, QSslSocket* socket, std::shared_ptr<OutgoingQueue> queue,
           const NetLimits& limits, Clock& clock, Events events)
    : id_(id), side_(side), socket_(socket), queue_(std::move(queue)), limits_(limits), clock_(clock),
      events_(std::move(events)), tookData_(clock.uptime()), since_(tookData_), progressAt_(since_), lastReceived_(since_),
      lastSent_(since_)
{
    socket_->setParent(this);
    // A peer can send no faster than its frames are read: what it sends beyond this waits in
    // the kernel, not in our memory, and each turn decrypts only about what the last one read.
    socket_->setReadBufferSize(limits_.readBufferBytes);
    peerHost_ = socket_->peerAddress().toString();
    address_ = QStringLiteral("%1:%2").arg(peerHost_).arg(socket_->peerPort());
    reachedPeer_ = socket_->state() == QAbstractSocket::ConnectedState;
    if (reachedPeer_)
        keepKernelUnsentSmall();
    connect(socket_, &QSslSocket::encrypted, this, [this] {
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        lastReceived_ = clock_.uptime();
        progressAt_ = lastReceived_;
        if (isOpen() && events_.encrypted)
            events_.encrypted(*this);
    });
    connect(socket_, &QSslSocket::connected, this, [this] {
        reachedPeer_ = true;
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        keepKernelUnsentSmall();
        peerHost_ = socket_->peerAddress().toString();
        address_ = QStringLiteral("%1:%2").arg(peerHost_).arg(socket_->peerPort());
    });
    connect(socket_, &QSslSocket::readyRead, this, &Link::bytesArrived);
    connect(socket_, &QSslSocket::bytesWritten, this, [this] { if (events_.wrote) events_.wrote(*this); });
    connect(socket_, &QSslSocket::encryptedBytesWritten, this, [this](qint64 written) {
        toKernel_ += written;
        if (events_.wrote)
            events_.wrote(*this);
    });
    connect(socket_, &QSslSocket::disconnected, this, [this] { socketGone(LinkEnd{CloseReason::closed, {}}); });
    connect(socket_, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            socketGone(LinkEnd{CloseReason::closed, {}});
        else if (!reachedPeer_)
            socketGone({CloseReason::couldNotConnect, socket_->errorString()});
        else if (stage_ == Stage::handshaking)
            socketGone({CloseReason::handshakeFailed, socket_->errorString()});
        else
            socketGone({CloseReason::connectionError, socket_->errorString()});
    });
}

Link::~Link()
{
    queue_->close();
    if (socket_)
        socket_->disconnect(this);
}

QString Link::subject() const { return peer_.isNull() ? address_ : peer_.displayName(); }

void Link::keepKernelUnsentSmall()
{
    // The kernel asks for more only once little of what it holds is unsent, so what waits to go
    // stays in our queue, where the senders see it. Its buffer for data in flight stays as
    // large as the connection needs: a small SO_SNDBUF would cap the rate instead.
    const int unsent = int(limits_.kernelUnsentBytes);
    const qintptr descriptor = socket_->socketDescriptor();
    if (descriptor >= 0)
        (void)setsockopt(int(descriptor), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof unsent);
}

bool Link::stalled(double now, double limit)
{
    // What the kernel still holds, sent or not, has not been acknowledged yet.
    int unacked = 0;
    const qintptr descriptor = socket_->socketDescriptor();
    if (descriptor < 0 || ioctl(int(descriptor), SIOCOUTQ, &unacked) != 0)
        unacked = 0;
    if (const std::int64_t acked = toKernel_ - unacked; acked > acked_) {
        acked_ = acked;
        tookData_ = now;
    }
    if (isIdle() && unacked == 0) {
        tookData_ = now;
        return false;
    }
    return now - tookData_ >= limit;
}

std::int64_t Link::inSocket() const { return socket_->bytesToWrite() + socket_->encryptedBytesToWrite(); }

void Link::write(const char* data, std::int64_t size)
{
    socket_->write(data, size);
    written_ += size;
    lastSent_ = clock_.uptime();
}

std::int64_t Link::maxPayload(FrameKind kind) const
{
    if (kind == FrameKind::heartbeat)
        return 0;
    switch (stage_) {
    case Stage::awaitingJoin:
        return kind == FrameKind::join ? limits_.maxControlBytes : -1;
    case Stage::joining:
        if (kind == FrameKind::welcome)
            return limits_.maxControlBytes;
        return kind == FrameKind::declined || kind == FrameKind::busy ? 0 : -1;
    case Stage::admitted:
        return kind == FrameKind::data ? limits_.maxBlobBytes : -1;
    default:
        return -1;
    }
}

bool Link::withinRate(double now)
{
    if (rateWindow_ < 0 || now - rateWindow_ >= 1.0) {
        rateWindow_ = now;
        inWindow_ = 0;
    }
    if (inWindow_ >= limits_.maxMessagesPerSecond) {
        ++dropped_;
        return false;
    }
    ++inWindow_;
    return true;
}

std::int64_t Link::takeDropped() { return std::exchange(dropped_, 0); }

void Link::bytesArrived()
{
    lastReceived_ = clock_.uptime();
    // With a turn already queued the bytes wait for it: reading now as well would give a peer
    // that sends without pause a turn for every arrival on top of its queued ones.
    if (!readPending_)
        readFrames();
}

void Link::queuedTurn()
{
    readPending_ = false;
    readFrames();
}

void Link::readFrames()
{
    FrameReader::Frame frame;
    // A budget per turn: a peer that sends without pause waits behind the others' events.
    for (int budget = limits_.readFramesPerTurn; isOpen(); --budget) {
        if (budget == 0) {
            readPending_ = true;
            QMetaObject::invokeMethod(this, &Link::queuedTurn, Qt::QueuedConnection);
            return;
        }
        const auto status = reader_.next(*socket_, frame, [this](FrameKind kind) { return maxPayload(kind); });
        if (status == FrameReader::Status::needMore) {
            if (!reader_.midFrame())
                frameSince_.reset();
            else if (!frameSince_)
                frameSince_ = lastReceived_;
            return;
        }
        if (status == FrameReader::Status::bad) {
            fail(CloseReason::badFrame, reader_.error());
            return;
        }
        frameSince_.reset();
        if (frame.kind != FrameKind::heartbeat && events_.frame)
            events_.frame(*this, frame);
    }
}

void Link::writeControl(FrameKind kind, const QByteArray& payload)
{
    if (!isOpen())
        return;
    const QByteArray frame = encodeFrame(kind, payload);
    write(frame.constData(), frame.size());
}

void Link::pump()
{
    queue_->pumpStarted();
    if (!isOpen() || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    // Small pieces, and only while the socket holds little: what is not yet written stays in
    // the queue, where the marks count it.
    while (inSocket() < limits_.socketChunkBytes) {
        if (!current_) {
            current_ = queue_->take();
            offset_ = 0;
            if (!current_)
                break;
        }
        const std::int64_t room = limits_.socketChunkBytes - inSocket();
        const std::int64_t headerSize = current_->header.size();
        const QByteArray& part = offset_ < headerSize ? current_->header : current_->payload;
        const std::int64_t at = offset_ < headerSize ? offset_ : offset_ - headerSize;
        const std::int64_t piece = std::min(room, std::int64_t(part.size()) - at);
        write(part.constData() + at, piece);
        offset_ += piece;
        if (offset_ == current_->size()) {
            leaving_.emplace_back(written_, std::move(current_->hold));
            current_.reset();
        }
    }
    // Bytes still in the socket's buffers have not left for the kernel; the rest of what was
    // written has. Holds are let go of outside any lock: their release may call out.
    const std::int64_t held = inSocket();
    std::vector<SendHold> gone;
    while (!leaving_.empty() && leaving_.front().first <= written_ - held) {
        gone.push_back(std::move(leaving_.front().second));
        leaving_.pop_front();
    }
    queue_->setInSocket(held + (current_ ? current_->size() - offset_ : 0));
}

bool Link::isIdle() const
{
    return queue_->queuedBytes() == 0 && socket_->bytesToWrite() + socket_->encryptedBytesToWrite() == 0;
}

void Link::finish(CloseReason reason, const QString& detail)
{
    if (!isOpen())
        return;
    stage_ = Stage::closing;
    closeReason_ = LinkEnd{reason, detail};
    queue_->close();
    socket_->disconnectFromHost();
    if (socket_->state() == QAbstractSocket::UnconnectedState)
        socketGone(*closeReason_);
}

void Link::fail(CloseReason reason, const QString& detail)
{
    if (reported_)
        return;
    stage_ = Stage::closing;
    closeReason_ = LinkEnd{reason, detail};
    queue_->close();
    socket_->abort();
    socketGone(*closeReason_);
}

void Link::socketGone(LinkEnd end)
{
    if (reported_)
        return;
    reported_ = true;
    stage_ = Stage::closing;
    queue_->close();
    // Why this side closed wins over what the socket said afterwards.
    if (events_.closed)
        events_.closed(*this, closeReason_.value_or(end));
}

}  // namespace qm::net
