#include "Platform/Net/PeerTransport.h"

#include "Platform/Async/SerialQueue.h"
#include "Platform/Net/HandshakeRoom.h"
#include "Platform/Net/InviteRoom.h"
#include "Platform/Net/Link.h"

#include <QSslConfiguration>
#include <QTcpServer>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <map>

namespace qm::net {

namespace {

// The port the last host of this process listened on. A host that shares again takes it back
// when it is free: a viewer's mDNS cache can pair the previous session's port with the new
// session's records for a moment after a quick withdraw and announce, and a port that stays the
// same keeps that pairing right.
std::atomic<quint16> lastListenPort{0};

QSslConfiguration tlsConfiguration(const DeviceIdentity& identity, QSslSocket::PeerVerifyMode verify)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_3OrLater);
    config.setLocalCertificate(identity.certificate());
    config.setPrivateKey(identity.privateKey());
    config.setPeerVerifyMode(verify);
    config.setMissingCertificateIsFatal(verify == QSslSocket::VerifyPeer);
    return config;
}

// The host asks every viewer for its certificate. It only binds the key the token is made
// from: a self-signed one is what we expect, and its dates follow the viewer's clock, which
// may be wrong either way, so they do not count.
bool onlyKeyBindingErrors(const QList<QSslError>& errors)
{
    for (const QSslError& error : errors) {
        switch (error.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::CertificateNotYetValid:
        case QSslError::CertificateExpired:
            continue;
        default:
            return false;
        }
    }
    return !errors.isEmpty();
}

}  // namespace

class PeerTransport::Core : public QObject {
public:
    Core(TransportConfig config, TransportCallbacks callbacks, std::shared_ptr<PeerSender> sender)
        : config_(std::move(config)), clock_(*config_.clock), callbacks_(std::move(callbacks)),
          sender_(std::move(sender)),
          serverTls_(tlsConfiguration(config_.identity, QSslSocket::VerifyPeer)),
          clientTls_(tlsConfiguration(config_.identity, QSslSocket::QueryPeer)),
          tick_(clock_, this, config_.limits.heartbeatSeconds, [this] { tick(); })
    {
    }

    ~Core() override { shutdown(); }

    void listen(const std::function<void(Result<quint16>)>& done);
    void connectTo(const PeerId& host, const QList<QHostAddress>& addresses, quint16 port, const QByteArray& context);
    void answer(std::uint64_t id, bool allow);
    void closeAll();
    void pump(std::uint64_t id);
    void overCap(std::uint64_t id);
    void shutdown();

private:
    class Server : public QTcpServer {
    public:
        Server(Core& core) : QTcpServer(&core), core_(core) {}

    protected:
        void incomingConnection(qintptr descriptor) override { core_.accept(descriptor); }

    private:
        Core& core_;
    };

    const NetLimits& limits() const { return config_.limits; }
    void log(const QString& subject, const QString& detail) const
    {
        if (callbacks_.log)
            callbacks_.log(subject, detail);
    }
    void changed(const PeerId& peer, PeerState state) const
    {
        if (callbacks_.stateChanged)
            callbacks_.stateChanged(peer, state);
    }

    Link* find(std::uint64_t id) const
    {
        const auto found = links_.find(id);
        return found == links_.end() ? nullptr : found->second;
    }
    Link* makeLink(Link::Side side, QSslSocket* socket);
    void accept(qintptr descriptor);
    // Starts the TLS handshake of an accepted connection, after closing `makeRoomBy` of the
    // unfinished handshakes `open`, if given.
    void startHandshake(QSslSocket* socket, std::optional<std::uint64_t> makeRoomBy, const std::vector<Handshake>& open);
    // Gives the places that are free, or may be taken now, to those in line, first come first;
    // then sets the timer for when the next place may be taken.
    void seatWaiting();
    void leaveLine(QSslSocket* socket);
    void closeWaitedTooLong(double now);
    void encrypted(Link& link);
    void dial(std::uint64_t requestLink);
    bool dialNext(Link& failed, const LinkEnd& end);
    void frame(Link& link, FrameReader::Frame& frame);
    void joinArrived(Link& link, const QByteArray& payload);
    void welcomed(Link& link, const QByteArray& payload);
    void admit(Link& link);
    void leaveOtherHosts(const PeerId& watched);
    void leaveOtherRequests(const PeerId& chosen);
    void closed(Link& link, const LinkEnd& end);
    void tick();
    // Unfinished handshakes on the host.
    std::vector<Handshake> handshakes(double now) const;
    // Says a connection refused or closed before its join, once per address, kind and
    // interval; the rest are counted and summed up in `more` ("%1": how many). Past
    // `refusalLogAddresses` addresses in an interval, the others are summed up together.
    void sayRefused(const QString& address, int kind, const QString& first, const QString& more);
    void sayRefusals(bool all);
    // Logs the blobs `link` dropped over the rate limit since this was last said, if any.
    void sayDropped(Link& link);
    bool idInUseByAnotherDevice(const Link& link) const;

    TransportConfig config_;
    Clock& clock_;
    TransportCallbacks callbacks_;
    const std::shared_ptr<PeerSender> sender_;
    const QSslConfiguration serverTls_;
    const QSslConfiguration clientTls_;
    Server* server_ = nullptr;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, Link*> links_;         // children of this object
    std::map<QUuid, std::uint64_t> admittedLink_;  // peer id to the link that carries its data
    // Viewer: a request to join until it is admitted or ends, by its current link. Its link is
    // replaced by one to the next address while none has been reached yet.
    struct Request {
        QList<QHostAddress> addresses;  // still to try, in order
        QHostAddress current;           // being tried
        quint16 port = 0;
        QByteArray context;
        double started = 0;      // the request's time runs across all its addresses and tries
        bool reached = false;    // TLS finished at some address: no more falling back
        QStringList failures;    // "address: why" of each address tried
        QList<QHostAddress> all; // every address, for another try
        int tries = 0;           // tries after the first
        bool connected = false;  // some address of this try took the TCP connection
    };
    std::map<std::uint64_t, Request> requests_;
    // Viewer: requests that were closed before their handshake and wait to try again.
    struct Retry {
        PeerId host;
        TimerHandle timer;
    };
    std::map<std::uint64_t, Retry> retries_;
    std::uint64_t nextRetry_ = 1;
    // Opens a link for `request` to `host` and dials its next address.
    void startRequest(const PeerId& host, Request request);
    std::map<std::uint64_t, double> unanswered_;   // host: invited links without an answer, and when each came
    // Host: new connections that found no handshake place, in the order they came; TLS waits.
    struct Waiting {
        QSslSocket* socket = nullptr;  // child of this object while it waits
        QString address;
        double since = 0;
    };
    std::deque<Waiting> waiting_;
    TimerHandle seatTimer_;  // when the next place may be taken
    bool seating_ = false;   // `seatWaiting` runs: places it frees are its own to give
    std::uint64_t watched_ = 0;                    // viewer: the host whose data is delivered
    // Host: connections refused or closed before their join, said once per address, kind and
    // interval. The kind is a `CloseReason`, or `refusedAtTheDoor`; one after the join is
    // counted apart, as `afterJoin` plus its `CloseReason`.
    static constexpr int refusedAtTheDoor = -1;
    static constexpr int waitedTooLong = -2;
    static constexpr int afterJoin = 1000;
    struct Refusals {
        QString address;
        QString more;      // the summing-up line
        double since = 0;  // when the first line was said
        int count = 0;     // refused since then
    };
    std::map<std::pair<QString, int>, Refusals> refusals_;  // by address and kind
    RepeatingTimer tick_;
};

Link* PeerTransport::Core::makeLink(Link::Side side, QSslSocket* socket)
{
    Link::Events events;
    events.encrypted = [this](Link& link) { encrypted(link); };
    events.frame = [this](Link& link, FrameReader::Frame& f) { frame(link, f); };
    events.closed = [this](Link& link, const LinkEnd& end) { closed(link, end); };
    events.wrote = [](Link& link) {
        if (link.stage() == Link::Stage::admitted)
            link.pump();
    };
    auto* link = new Link(nextId_++, side, socket, sender_->makeQueue(), limits(), clock_, std::move(events));
    link->setParent(this);
    links_[link->id()] = link;
    return link;
}

void PeerTransport::Core::listen(const std::function<void(Result<quint16>)>& done)
{
    if (!server_)
        server_ = new Server(*this);
    const quint16 previous = lastListenPort.load();
    if (!server_->isListening() && !(previous != 0 && server_->listen(config_.listenAddress, previous)) &&
        !server_->listen(config_.listenAddress, 0)) {
        done(makeError(QStringLiteral("net"), int(server_->serverError()),
                       QStringLiteral("Could not accept connections: %1").arg(server_->errorString())));
        return;
    }
    lastListenPort.store(server_->serverPort());
    done(server_->serverPort());
}

std::vector<Handshake> PeerTransport::Core::handshakes(double now) const
{
    std::vector<Handshake> open;
    for (const auto& [id, link] : links_) {
        if (link->side() == Link::Side::host &&
            (link->stage() == Link::Stage::handshaking || link->stage() == Link::Stage::awaitingJoin))
            open.push_back(Handshake{id, link->peerHost(), link->stage() == Link::Stage::awaitingJoin,
                                     now - link->progressAt()});
    }
    return open;
}

void PeerTransport::Core::accept(qintptr descriptor)
{
    auto* socket = new QSslSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // One address cannot take every place, and handshakes that make no progress (idle,
    // half-open, or talking without getting anywhere) give theirs up to a newcomer, so they
    // keep no real viewer out. Those already in line come first.
    seatWaiting();
    const QString from = socket->peerAddress().toString();
    const std::vector<Handshake> open = handshakes(clock_.uptime());
    const RoomDecision room = decideRoom(open, from, limits());
    if (room.admit) {
        startHandshake(socket, room.makeRoomBy, open);
        return;
    }
    std::vector<QString> inLine;
    for (const Waiting& w : waiting_)
        inLine.push_back(w.address);
    if (!mayWait(open, inLine, from, limits())) {
        socket->abort();
        delete socket;
        sayRefused(from, refusedAtTheDoor, QStringLiteral("refused: too many unfinished handshakes"),
                   QStringLiteral("refused %1 more connections: too many unfinished handshakes"));
        return;
    }
    // Until it has a place it is plain TCP: what the peer sends waits, mostly in the kernel.
    socket->setParent(this);
    socket->setReadBufferSize(limits().maxControlBytes);
    QObject::connect(socket, &QSslSocket::disconnected, this, [this, socket] { leaveLine(socket); });
    QObject::connect(socket, &QSslSocket::errorOccurred, this, [this, socket] { leaveLine(socket); });
    waiting_.push_back(Waiting{socket, from, clock_.uptime()});
    seatWaiting();
}

void PeerTransport::Core::startHandshake(QSslSocket* socket, std::optional<std::uint64_t> makeRoomBy,
                                         const std::vector<Handshake>& open)
{
    const auto given = std::find_if(open.begin(), open.end(), [&](const Handshake& h) { return h.link == makeRoomBy; });
    if (Link* other = given != open.end() ? find(given->link) : nullptr) {
        // Said as it is: stuck for a while, or one of several its address held.
        if (given->stuckFor >= limits().yieldingHandshakeSeconds) {
            other->fail(CloseReason::madeRoom, QString::number(given->stuckFor, 'f', 1));
        } else {
            const auto ofAddress = std::count_if(open.begin(), open.end(), [&](const Handshake& h) { return h.address == given->address; });
            other->fail(CloseReason::madeRoomForAddress, QString::number(ofAddress));
        }
    }
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSslConfiguration(serverTls_);
    Link* link = makeLink(Link::Side::host, socket);
    QObject::connect(socket, &QSslSocket::sslErrors, link, [socket](const QList<QSslError>& errors) {
        if (onlyKeyBindingErrors(errors))
            socket->ignoreSslErrors(errors);
    });
    socket->startServerEncryption();
}

void PeerTransport::Core::seatWaiting()
{
    if (seating_)
        return;
    seating_ = true;
    seatTimer_.cancel();
    for (bool seated = true; seated && !waiting_.empty();) {
        seated = false;
        const std::vector<Handshake> open = handshakes(clock_.uptime());
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            const RoomDecision room = decideRoom(open, it->address, limits());
            if (!room.admit)
                continue;
            QSslSocket* socket = it->socket;
            waiting_.erase(it);
            startHandshake(socket, room.makeRoomBy, open);
            seated = true;
            break;
        }
    }
    seating_ = false;
    if (waiting_.empty())
        return;
    // Nobody in line could take a place: every one is in progress, one to an address. The first
    // to pass the yielding time goes to the first in line, not to whoever connects then.
    if (const auto in = nextYield(handshakes(clock_.uptime()), limits()))
        seatTimer_ = clock_.schedule(this, std::max(*in, 0.01), [this] { seatWaiting(); });
}

void PeerTransport::Core::leaveLine(QSslSocket* socket)
{
    const auto found = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.socket == socket; });
    if (found == waiting_.end())
        return;
    waiting_.erase(found);
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
}

void PeerTransport::Core::closeWaitedTooLong(double now)
{
    while (!waiting_.empty() && now - waiting_.front().since >= limits().waitingSeconds) {
        const Waiting gone = waiting_.front();
        waiting_.pop_front();
        QObject::disconnect(gone.socket, nullptr, this, nullptr);
        gone.socket->abort();
        gone.socket->deleteLater();
        sayRefused(gone.address, waitedTooLong,
                   QStringLiteral("refused: no handshake place came free within %1 s").arg(limits().waitingSeconds),
                   QStringLiteral("refused %1 more connections: no handshake place came free in time"));
    }
}

void PeerTransport::Core::sayRefused(const QString& address, int kind, const QString& first, const QString& more)
{
    const auto found = refusals_.find(std::pair(address, kind));
    if (found != refusals_.end()) {
        ++found->second.count;
        return;
    }
    // A peer cycling its source address (an IPv6 /64 holds plenty) gets no line, nor an entry,
    // of each: past the cap they are counted together.
    if (int(refusals_.size()) >= limits().refusalLogAddresses) {
        const QString others = QStringLiteral("other addresses");
        ++refusals_.try_emplace(std::pair(others, kind), Refusals{others, more, clock_.uptime(), 0}).first->second.count;
        return;
    }
    refusals_[std::pair(address, kind)] = Refusals{address, more, clock_.uptime(), 0};
    log(address, first);
}

void PeerTransport::Core::sayRefusals(bool all)
{
    const double now = clock_.uptime();
    for (auto it = refusals_.begin(); it != refusals_.end();) {
        if (!all && now - it->second.since < limits().refusalLogSeconds) {
            ++it;
            continue;
        }
        if (it->second.count > 0)
            log(it->second.address, it->second.more.arg(it->second.count));
        it = refusals_.erase(it);
    }
}

namespace {

QList<QHostAddress> connectionOrder(const QList<QHostAddress>& addresses)
{
    // IPv4 first, then IPv6 (a link-local one carries its interface as scope), each once.
    QList<QHostAddress> ordered;
    for (const bool v4 : {true, false}) {
        for (const QHostAddress& address : addresses) {
            if (!address.isNull() && (address.protocol() == QAbstractSocket::IPv4Protocol) == v4 &&
                !ordered.contains(address))
                ordered << address;
        }
    }
    return ordered;
}

}  // namespace

void PeerTransport::Core::connectTo(const PeerId& host, const QList<QHostAddress>& addresses, quint16 port,
                                    const QByteArray& context)
{
    leaveOtherRequests(host);
    const QList<QHostAddress> ordered = connectionOrder(addresses);
    if (!admittedLink_.contains(host.id()))
        changed(host, PeerState::connecting);
    startRequest(host, Request{ordered, {}, port, context, clock_.uptime(), false, {}, ordered, 0, false});
}

void PeerTransport::Core::startRequest(const PeerId& host, Request request)
{
    auto* socket = new QSslSocket;
    socket->setSslConfiguration(clientTls_);
    Link* link = makeLink(Link::Side::viewer, socket);
    link->setPeer(host);
    requests_[link->id()] = std::move(request);
    dial(link->id());
}

void PeerTransport::Core::dial(std::uint64_t id)
{
    Link* link = find(id);
    Request& request = requests_[id];
    if (request.addresses.isEmpty()) {
        link->fail(CloseReason::noAddress);
        return;
    }
    request.current = request.addresses.takeFirst();
    // A scoped address's text carries its interface ("fe80::1%eth0"), which the socket keeps.
    const QString address = request.current.toString();
    link->socket().connectToHostEncrypted(address, request.port);
}

bool PeerTransport::Core::dialNext(Link& failed, const LinkEnd& end)
{
    // A link that reached no one moves the request on to the host's next address.
    const auto found = requests_.find(failed.id());
    if (found == requests_.end())
        return false;
    Request request = std::move(found->second);
    requests_.erase(found);
    if (request.reached || end.reason == CloseReason::stopped || end.reason == CloseReason::choseAnother)
        return false;
    const QString why = end.text();
    request.failures << (request.current.isNull() ? why : QStringLiteral("%1: %2").arg(request.current.toString(), why));
    request.connected = request.connected || failed.reachedPeer();
    if (request.addresses.isEmpty() && request.connected && request.tries < limits().joinRetries) {
        // A host took the connection and closed it before the handshake (its caps were full,
        // say): try again a little later, longer each time, within the request's time.
        const double delay = limits().joinRetrySeconds * double(1 << request.tries);
        if (clock_.uptime() + delay - request.started < limits().inviteTimeoutSeconds) {
            ++request.tries;
            request.addresses = request.all;
            request.failures.clear();
            request.connected = false;
            const std::uint64_t ticket = nextRetry_++;
            const PeerId host = failed.peer();
            retries_[ticket] = Retry{host, clock_.schedule(this, delay, [this, ticket, host, request] {
                                         if (retries_.erase(ticket))
                                             startRequest(host, request);
                                     })};
            return true;
        }
    }
    if (request.addresses.isEmpty()) {
        if (request.failures.size() > 1)
            log(failed.subject(), QStringLiteral("could not reach any of its addresses (%1)").arg(request.failures.join(QStringLiteral("; "))));
        else
            log(failed.subject(), request.failures.first());
        return false;
    }
    startRequest(failed.peer(), std::move(request));
    return true;
}

void PeerTransport::Core::encrypted(Link& link)
{
    if (link.side() == Link::Side::host) {
        const QString token = tokenOf(link.socket().peerCertificate());
        if (token.isEmpty()) {
            link.fail(CloseReason::noCertificate);
            return;
        }
        link.setProvenToken(token);
        link.setStage(Link::Stage::awaitingJoin);
        return;
    }
    link.setStage(Link::Stage::joining);
    Request& request = requests_[link.id()];
    request.reached = true;
    link.writeControl(FrameKind::join, encodeJoin({config_.me, request.context}));
}

void PeerTransport::Core::frame(Link& link, FrameReader::Frame& f)
{
    switch (f.kind) {
    case FrameKind::join:
        joinArrived(link, f.payload);
        seatWaiting();  // its handshake place is free
        return;
    case FrameKind::welcome:
        welcomed(link, f.payload);
        return;
    case FrameKind::declined:
        link.finish(CloseReason::declinedByHost);
        return;
    case FrameKind::busy:
        link.finish(CloseReason::hostBusy);
        return;
    case FrameKind::data:
        // A viewer takes data only from the host it admitted last.
        if (link.side() == Link::Side::viewer && link.id() != watched_)
            return;
        // A host holds each viewer to a rate far above what a person's input makes.
        if (link.side() == Link::Side::host && !link.withinRate(clock_.uptime()))
            return;
        if (callbacks_.received)
            callbacks_.received(link.peer(), f.payload);
        return;
    case FrameKind::heartbeat:
        return;
    }
}

bool PeerTransport::Core::idInUseByAnotherDevice(const Link& link) const
{
    for (const auto& [id, other] : links_) {
        if (other != &link && other->side() == Link::Side::host && other->isOpen() && other->peer() == link.peer() &&
            other->provenToken() != link.provenToken())
            return true;
    }
    return false;
}

void PeerTransport::Core::joinArrived(Link& link, const QByteArray& payload)
{
    const auto join = decodeJoin(payload);
    if (!join) {
        link.fail(CloseReason::malformedJoin);
        return;
    }
    link.setPeer(join->peer);
    // Nobody declined a request that found no place: its viewer hears that the host is busy.
    const auto refuse = [&](FrameKind told, CloseReason why) {
        link.writeControl(told);
        link.finish(why);
    };
    if (idInUseByAnotherDevice(link))
        return refuse(FrameKind::declined, CloseReason::idInUse);
    std::vector<PendingRequest> pending;
    for (const auto& [id, since] : unanswered_) {
        if (const Link* other = find(id); other && other->isOpen())
            pending.push_back(PendingRequest{id, other->peerHost(), other->provenToken(), since});
    }
    const RoomDecision room = decideInvite(pending, link.peerHost(), link.provenToken(), limits());
    if (!room.admit)
        return refuse(FrameKind::busy, CloseReason::tooManyJoins);
    if (Link* older = room.makeRoomBy ? find(*room.makeRoomBy) : nullptr) {
        older->writeControl(FrameKind::busy);
        older->finish(CloseReason::gaveWay);
    }
    link.setStage(Link::Stage::invited);
    unanswered_[link.id()] = clock_.uptime();
    if (callbacks_.invited)
        callbacks_.invited(Invitation{link.id(), join->peer, join->context, link.provenToken()});
}

void PeerTransport::Core::welcomed(Link& link, const QByteArray& payload)
{
    const auto welcome = decodeWelcome(payload);
    if (!welcome || welcome->host != link.peer()) {
        link.fail(CloseReason::otherHost);
        return;
    }
    link.setPeer(welcome->host);
    admit(link);
}

void PeerTransport::Core::admit(Link& link)
{
    const PeerId peer = link.peer();
    if (!sender_->admit(peer, link.id(), link.queue())) {
        link.fail(CloseReason::stopped);
        return;
    }
    link.setStage(Link::Stage::admitted);
    requests_.erase(link.id());
    const auto earlier = admittedLink_.find(peer.id());
    const bool wasConnected = earlier != admittedLink_.end();
    const std::uint64_t replaced = wasConnected ? earlier->second : 0;
    admittedLink_[peer.id()] = link.id();
    if (link.side() == Link::Side::viewer)
        watched_ = link.id();
    if (Link* old = find(replaced))
        old->fail(CloseReason::replaced);
    if (!wasConnected)
        changed(peer, PeerState::connected);
    if (link.side() == Link::Side::viewer)
        leaveOtherHosts(peer);
    link.pump();
}

void PeerTransport::Core::leaveOtherRequests(const PeerId& chosen)
{
    // Choosing a host gives up every request still under way to another (its links and its
    // tries yet to come): an answer that came later would pull the viewer away from the host
    // it chose. A host it watches meanwhile stays until the chosen one admits it.
    for (auto it = retries_.begin(); it != retries_.end();) {
        if (it->second.host == chosen) {
            ++it;
            continue;
        }
        it->second.timer.cancel();
        const PeerId host = it->second.host;
        it = retries_.erase(it);
        if (!admittedLink_.contains(host.id()))
            changed(host, PeerState::notConnected);
    }
    std::vector<Link*> others;
    for (const auto& [id, link] : links_) {
        if (link->side() == Link::Side::viewer && link->isOpen() && link->stage() != Link::Stage::admitted &&
            link->peer() != chosen)
            others.push_back(link);
    }
    for (Link* other : others)
        other->fail(CloseReason::choseAnother);
}

void PeerTransport::Core::leaveOtherHosts(const PeerId& watched)
{
    // A viewer watches one host: the others would go on streaming video it throws away and
    // list it as watching. Requests to other hosts were given up when this one was chosen.
    std::vector<Link*> others;
    for (const auto& [peerId, id] : admittedLink_) {
        if (peerId != watched.id())
            if (Link* other = find(id); other && other->side() == Link::Side::viewer)
                others.push_back(other);
    }
    for (Link* other : others)
        other->finish(CloseReason::watchingAnother);
}

void PeerTransport::Core::answer(std::uint64_t id, bool allow)
{
    Link* link = find(id);
    if (!link || !unanswered_.erase(id) || link->stage() != Link::Stage::invited)
        return;
    if (allow) {
        link->writeControl(FrameKind::welcome, encodeWelcome({config_.me}));
        admit(*link);
    } else {
        link->writeControl(FrameKind::declined);
        link->finish(CloseReason::declined);
    }
}

void PeerTransport::Core::closed(Link& link, const LinkEnd& end)
{
    // Drops the tick has not said yet are said now: the link will not see another tick.
    sayDropped(link);
    const std::uint64_t id = link.id();
    links_.erase(id);
    link.deleteLater();
    const bool unreached = requests_.contains(id) && !requests_[id].reached;
    if (unreached) {
        // Said once the request has run out of addresses.
        if (dialNext(link, end))
            return;
    } else {
        requests_.erase(id);
        // Before its join a connection is one of many an address may open: its end is said
        // like a refusal, so a flood of them cannot push everything else out of the log.
        const bool beforeJoin = link.side() == Link::Side::host && link.peer().isNull();
        // So is the end of a request to join that was never admitted: its name and key cost the
        // peer nothing either.
        const bool unadmitted = link.side() == Link::Side::host && !link.peer().isNull() && !link.wasAdmitted();
        // The host's user said no: its owner says that, under the viewer's name, one by one.
        const bool declinedByUser = end.reason == CloseReason::declined;
        if (beforeJoin && (end.reason == CloseReason::madeRoom || end.reason == CloseReason::madeRoomForAddress))
            sayRefused(link.peerHost(), int(end.reason), end.text(),
                       QStringLiteral("closed %1 more handshakes to make room for new connections, for the same reason"));
        else if (beforeJoin && end.failure())
            sayRefused(link.peerHost(), int(end.reason), end.text(),
                       QStringLiteral("refused %1 more connections before their request to join, for the same reason"));
        else if (unadmitted && end.failure() && !declinedByUser)
            sayRefused(link.peerHost(), afterJoin + int(end.reason),
                       QStringLiteral("request to join of %1: %2").arg(link.peer().displayName(), end.text()),
                       QStringLiteral("%1 more requests to join ended, for the same reason"));
        else if (end.failure() && !declinedByUser)
            log(link.subject(), end.text());
    }
    if (link.side() == Link::Side::host && !waiting_.empty())
        seatWaiting();
    if (unanswered_.erase(id) && callbacks_.withdrawn)
        callbacks_.withdrawn(id);
    const PeerId peer = link.peer();
    if (peer.isNull())
        return;
    const auto admitted = admittedLink_.find(peer.id());
    if (admitted != admittedLink_.end() && admitted->second == id) {
        admittedLink_.erase(admitted);
        sender_->remove(peer, id);
        if (watched_ == id)
            watched_ = 0;
        changed(peer, PeerState::notConnected);
    } else if (link.side() == Link::Side::viewer && admitted == admittedLink_.end()) {
        // A request to join that failed, timed out or was declined.
        changed(peer, PeerState::notConnected);
    }
}

void PeerTransport::Core::sayDropped(Link& link)
{
    if (const std::int64_t dropped = link.takeDropped())
        log(link.subject(), QStringLiteral("dropped %1 messages over the limit of %2 a second")
                                .arg(dropped).arg(limits().maxMessagesPerSecond));
}

void PeerTransport::Core::tick()
{
    const double now = clock_.uptime();
    sayRefusals(false);
    closeWaitedTooLong(now);
    std::vector<Link*> links;
    for (const auto& [id, link] : links_)
        links.push_back(link);
    for (Link* link : links) {
        if (!link->isOpen())
            continue;
        sayDropped(*link);
        const double age = now - link->since();
        const auto stage = link->stage();
        if (link->side() == Link::Side::host &&
            (stage == Link::Stage::handshaking || stage == Link::Stage::awaitingJoin)) {
            // A real client finishes TLS and sends its join within milliseconds; one that takes
            // longer holds a place, however many bytes it trickles in meanwhile.
            const double stuck = now - link->progressAt();
            if (stage == Link::Stage::handshaking && stuck >= limits().tlsSeconds)
                link->fail(CloseReason::handshakeTimedOut, QString::number(limits().tlsSeconds));
            else if (stage == Link::Stage::awaitingJoin && stuck >= limits().joinSeconds)
                link->fail(CloseReason::noJoin, QString::number(limits().joinSeconds));
            else if (age >= limits().handshakeSeconds)
                link->fail(CloseReason::handshakeTimedOut, QString::number(limits().handshakeSeconds));
            continue;
        }
        if (stage == Link::Stage::invited) {
            // A request its user leaves unanswered ends once the viewer's own has: a peer that
            // keeps its link alive holds neither a place nor a prompt beyond that.
            const auto waiting = unanswered_.find(link->id());
            if (waiting != unanswered_.end() && now - waiting->second > limits().inviteTimeoutSeconds) {
                link->writeControl(FrameKind::busy);
                link->finish(CloseReason::unanswered, QString::number(limits().inviteTimeoutSeconds));
                continue;
            }
        }
        if (link->side() == Link::Side::viewer && stage != Link::Stage::admitted) {
            const auto request = requests_.find(link->id());
            const bool known = request != requests_.end();
            if (now - (known ? request->second.started : link->since()) >= limits().inviteTimeoutSeconds) {
                if (known)
                    request->second.addresses.clear();
                link->fail(CloseReason::joinTimedOut);
                continue;
            }
            if (stage == Link::Stage::handshaking) {
                if (known && !request->second.addresses.isEmpty() && age >= limits().connectAttemptSeconds)
                    link->fail(CloseReason::noAnswer, QString::number(limits().connectAttemptSeconds));
                continue;
            }
        }
        // A frame that trickles in holds its buffer only as long as a handshake may take.
        if (const auto since = link->frameSince(); since && now - *since >= limits().handshakeSeconds) {
            link->fail(CloseReason::frameTimedOut, QString::number(limits().handshakeSeconds));
            continue;
        }
        if (now - link->lastReceived() >= limits().silenceSeconds) {
            link->fail(CloseReason::silent, QString::number(limits().silenceSeconds));
            continue;
        }
        // A peer that stopped reading costs only itself: its queue goes once it has
        // acknowledged nothing for a while, long before the hard cap.
        if (stage == Link::Stage::admitted && link->stalled(now, limits().stallSeconds)) {
            link->fail(CloseReason::stalled, QString::number(limits().stallSeconds));
            continue;
        }
        if (now - link->lastSent() >= limits().heartbeatSeconds && link->isIdle())
            link->writeControl(FrameKind::heartbeat);
    }
}

void PeerTransport::Core::pump(std::uint64_t id)
{
    if (Link* link = find(id); link && link->stage() == Link::Stage::admitted)
        link->pump();
}

void PeerTransport::Core::overCap(std::uint64_t id)
{
    if (Link* link = find(id))
        link->fail(CloseReason::overCap, QString::number(limits().hardCapBytes / (1024 * 1024)));
}

void PeerTransport::Core::closeAll()
{
    for (auto& [ticket, retry] : std::exchange(retries_, {})) {
        retry.timer.cancel();
        changed(retry.host, PeerState::notConnected);
    }
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    seatTimer_.cancel();
    for (const Waiting& w : std::exchange(waiting_, {})) {
        QObject::disconnect(w.socket, nullptr, this, nullptr);
        w.socket->abort();
        delete w.socket;
    }
    std::vector<Link*> links;
    for (const auto& [id, link] : links_)
        links.push_back(link);
    for (Link* link : links)
        link->fail(CloseReason::stopped);
}

void PeerTransport::Core::shutdown()
{
    callbacks_ = {};
    tick_.stop();
    closeAll();
}

PeerTransport::PeerTransport(TransportConfig config, TransportCallbacks callbacks)
    : thread_(std::make_unique<SerialQueue>(QStringLiteral("session.net"), *config.clock))
{
    const NetLimits limits = config.limits;
    SerialQueue* thread = thread_.get();
    Core** core = &core_;
    sender_ = std::make_shared<PeerSender>(limits, [thread, core](std::uint64_t link, bool overCap) {
        // Runs under the sender's lock, which the destructor takes before the thread ends.
        Core* target = *core;
        thread->async([target, link, overCap] { overCap ? target->overCap(link) : target->pump(link); });
    });
    std::promise<Core*> made;
    thread_->async([&] { made.set_value(new Core(std::move(config), std::move(callbacks), sender_)); });
    core_ = made.get_future().get();
}

PeerTransport::~PeerTransport()
{
    sender_->clear(true);
    Core* core = core_;
    thread_->async([core] { delete core; });
    thread_.reset();
}

void PeerTransport::listen(std::function<void(Result<quint16>)> done)
{
    Core* core = core_;
    thread_->async([core, done = std::move(done)] { core->listen(done); });
}

void PeerTransport::connectTo(const PeerId& host, const QList<QHostAddress>& addresses, quint16 port,
                              const QByteArray& context)
{
    Core* core = core_;
    thread_->async([core, host, addresses, port, context] { core->connectTo(host, addresses, port, context); });
}

void PeerTransport::answer(std::uint64_t link, bool allow)
{
    Core* core = core_;
    thread_->async([core, link, allow] { core->answer(link, allow); });
}

void PeerTransport::disconnectAll()
{
    Core* core = core_;
    thread_->async([core] { core->closeAll(); });
}

void PeerTransport::drain() { thread_->drain(); }

}  // namespace qm::net
