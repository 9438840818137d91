/*
 * Runs this device's part in a local-network session: it fills in the Setup's defaults, waits for
 * the device key when none was given, then builds the PeerTransport whose callbacks feed the
 * session's lists. Hosting listens on the transport and advertises the bound port through
 * discovery, while browsing records found hosts, and join connects to one with the device token as
 * context. Invitations and withdrawals are posted to the session's thread, where a request either
 * passes at once for an approved, proven token or waits as an Invite until respond answers it.
 * Each setter emits its signal only on a real change.
 */
#include "App/Session/Session.h"

#include "App/DeviceName.h"
#include "App/Trust.h"
#include "Platform/Async/MainThread.h"
#include "Platform/Net/LocalDiscovery.h"
#include "Platform/Net/PeerTransport.h"

#include <QPointer>

namespace qm {

namespace {

std::mutex defaultDiscoveryLock;  // guards defaultDiscoveryValue
// Shared by every session whose Setup names no discovery; empty until defaultDiscovery makes a
// LocalDiscovery or setDefaultDiscovery sets one.
std::shared_ptr<net::Discovery> defaultDiscoveryValue;

// Log text for a peer state; the final return covers a value outside the three enumerators, which
// a switch over an enum class does not rule out.
QString stateText(net::PeerState state)
{
    switch (state) {
    case net::PeerState::notConnected:
        return QStringLiteral("disconnected");
    case net::PeerState::connecting:
        return QStringLiteral("connecting");
    case net::PeerState::connected:
        return QStringLiteral("connected");
    }
    return QStringLiteral("unknown state");
}

// Fills only the members left empty, so a test's own discovery, diagnostics or clock stay; Setup
// already defaults the clock, so that check matters only when a caller set it to null.
Session::Setup completed(Session::Setup setup)
{
    if (!setup.discovery)
        setup.discovery = Session::defaultDiscovery();
    if (!setup.diagnostics)
        setup.diagnostics = &Diagnostics::shared();
    if (!setup.clock)
        setup.clock = &Clock::system();
    return setup;
}

}  // namespace

// Made on first call under the lock, so concurrent first callers get the same instance; each
// session keeps the pointer it got, so a later setDefaultDiscovery affects only sessions made
// after it.
std::shared_ptr<net::Discovery> Session::defaultDiscovery()
{
    std::lock_guard guard(defaultDiscoveryLock);
    if (!defaultDiscoveryValue)
        defaultDiscoveryValue = net::LocalDiscovery::make();
    return defaultDiscoveryValue;
}

// Setting null makes the next defaultDiscovery call build a fresh LocalDiscovery.
void Session::setDefaultDiscovery(std::shared_ptr<net::Discovery> discovery)
{
    std::lock_guard guard(defaultDiscoveryLock);
    defaultDiscoveryValue = std::move(discovery);
}

// An empty Setup takes every default from completed, and the device key then comes from
// KeychainToken.
Session::Session() : Session(Setup{}, DeviceName::current()) {}

// Takes the PeerSender under the lock and sends without holding it; with nothing attached the call
// does nothing, and `hold` is released when the parameter goes out of scope.
void Session::Sender::send(const QByteArray& blob, const QList<PeerId>& to, SendMode mode, net::SendHold hold) const
{
    if (const auto sending = links())
        sending->send(blob, to, mode, std::move(hold));
}

const net::SendCounters& Session::Sender::counters() const
{
    // Returned by reference when nothing is attached, so it must outlive every caller; a
    // function-local static does.
    static const net::SendCounters none;
    const auto sending = links();
    return sending ? sending->counters() : none;
}

std::int64_t Session::Sender::queuedBytes(const PeerId& peer) const
{
    const auto sending = links();
    // Zero when no sender is attached.
    return sending ? sending->queuedBytes(peer) : 0;
}

// Runs on the GUI thread while other threads may be inside send; the lock pairs with the one in
// links() so readers see either the old or the new pointer.
void Session::Sender::attach(std::shared_ptr<net::PeerSender> links)
{
    std::lock_guard guard(lock_);
    links_ = std::move(links);
}

// Returns a copy of the shared_ptr, so the caller keeps the sender alive after the lock is
// released.
std::shared_ptr<net::PeerSender> Session::Sender::links() const
{
    std::lock_guard guard(lock_);
    return links_;
}

// diagnostics_ binds to setup_.diagnostics after completed has filled it, which relies on setup_
// being declared before diagnostics_. With an identity given the transport is made at once;
// otherwise transport_ stays null until the keyring answers.
Session::Session(Setup setup, const QString& displayName)
    : me_(PeerId::make(displayName)), setup_(completed(std::move(setup))), diagnostics_(*setup_.diagnostics)
{
    if (setup_.identity) {
        makeTransport();
        return;
    }
    // Nothing takes the device key before the keyring has answered.
    QPointer<Session> self(this);
    // The QPointer lets the posted callback see that the session was destroyed while the keyring
    // was loading.
    KeychainToken::whenLoaded(this, [self](std::shared_ptr<const net::DeviceIdentity> identity) {
        if (!self)
            return;
        // A null identity leaves the session without a transport for good: hosting never listens
        // and joins stay queued.
        if (!identity) {
            self->log(self->me_.displayName(), QStringLiteral("no device key could be made; nothing can connect"));
            return;
        }
        self->setup_.identity = std::move(identity);
        self->makeTransport();
    });
}

// Needs setup_.identity. Invitation and withdrawal callbacks are posted to the session's thread
// because they touch its lists; log, state changes and received blobs run directly on the
// transport's thread, and stateChanged posts its own list updates.
void Session::makeTransport()
{
    net::TransportCallbacks callbacks;
    callbacks.log = [this](const QString& subject, const QString& detail) { log(subject, detail); };
    callbacks.invited = [this](const net::Invitation& invitation) {
        postTo(this, [this, invitation] { invited(invitation); });
    };
    callbacks.withdrawn = [this](std::uint64_t link) { postTo(this, [this, link] { withdrawn(link); }); };
    callbacks.stateChanged = [this](const PeerId& peer, net::PeerState state) { stateChanged(peer, state); };
    callbacks.received = [this](const PeerId& peer, const QByteArray& blob) { deliver(peer, blob); };
    transport_ = std::make_unique<net::PeerTransport>(
        net::TransportConfig{me_, *setup_.identity, setup_.clock, setup_.listenAddress, setup_.limits},
        std::move(callbacks));
    // From here Sender::send reaches peers; before this it does nothing.
    sender_->attach(transport_->sender());
    // Replays what was asked while the key was loading: startHosting before the key only set the
    // role, and join queued its host.
    if (role_ == Role::host)
        listen();
    // std::exchange empties the queue first, so join sees transport_ set and does not queue the
    // host again.
    for (const PeerId& host : std::exchange(joinsWaitingForKey_, {}))
        join(host);
}

// Explicit order: the discovery handles go before the transport, the reverse of what member
// destruction order would give.
Session::~Session()
{
    advert_.reset();
    browse_.reset();
    transport_.reset();
}

void Session::log(const QString& subject, const QString& detail) const
{
    diagnostics_.log(Diagnostics::Category::session, subject, detail);
}

// Each call returns a fresh handler that may outlive the session, hence the QPointer check.
net::ProblemHandler Session::discoveryProblem()
{
    // Without discovery nothing is found or announced; the log says why.
    QPointer<Session> self(this);
    return [self](const QString& text) {
        if (self)
            self->log(self->me_.displayName(), text);
    };
}

// Waits for packetLock_, so clearing blocks until a running onPacket_ call returns.
void Session::setOnPacket(PacketHandler handler)
{
    std::lock_guard guard(packetLock_);
    onPacket_ = std::move(handler);
}

// Runs on the transport's thread holding packetLock_; a handler that called setOnPacket would
// relock this non-recursive mutex on the same thread.
void Session::deliver(const PeerId& peer, const QByteArray& blob)
{
    std::lock_guard guard(packetLock_);
    if (onPacket_)
        onPacket_(peer, blob);
}

// The role is set even before the key exists, so makeTransport later starts listening because
// role_ is host.
void Session::startHosting()
{
    setRole(Role::host);
    if (transport_)
        listen();
}

// The result is posted back to the session's thread; if the session stopped or changed role
// meanwhile, no advert is made. The advert carries the bound port and this peer's id.
void Session::listen()
{
    QPointer<Session> self(this);
    transport_->listen([self](Result<quint16> listening) {
        postTo(self.data(), [self, listening] {
            if (!self || self->role_ != Role::host)
                return;
            if (!listening) {
                self->log(self->me_.displayName(), listening.error().text);
                return;
            }
            self->advert_ = self->setup_.discovery->advertise(
                net::Advert{self->me_.displayName(), listening.value(), self->me_}, self->discoveryProblem());
        });
    });
}

// Replaces any running browse and runs without the key; found and lost hosts update found_ and
// hosts_.
void Session::startBrowsing()
{
    setRole(Role::viewer);
    net::BrowseEvents events;
    events.found = [this](const net::FoundHost& host) { hostFound(host); };
    events.lost = [this](const net::FoundHost& host) { hostLost(host); };
    events.problem = discoveryProblem();
    browse_ = setup_.discovery->browse(this, std::move(events));
}

// Three cases: with no browse, or for a host not in found_, nothing happens; before the key the
// host is queued; otherwise the transport connects to the recorded addresses and port, sending
// this device's token as UTF-8 for the host's invited to check.
void Session::join(const PeerId& host)
{
    if (!browse_)
        return;
    const auto found = found_.find(host.id());
    if (found == found_.end())
        return;
    if (!transport_) {
        joinsWaitingForKey_.append(host);
        return;
    }
    const QByteArray context = setup_.identity->token().toUtf8();
    transport_->connectTo(found->second.peer, found->second.addresses, found->second.port, context);
}

// Returns to idle and keeps the transport for a later start; the handler is cleared only after a
// running call returns. hostsChanged fires only when there were hosts, invitesChanged always.
void Session::stop()
{
    advert_.reset();
    browse_.reset();
    joinsWaitingForKey_.clear();
    if (transport_)
        transport_->disconnectAll();
    setOnPacket({});
    setRole(Role::idle);
    setConnected({});
    found_.clear();
    if (!hosts_.isEmpty()) {
        hosts_.clear();
        emit hostsChanged();
    }
    // Pending requests are dropped unanswered; their links were closed above.
    pending_.clear();
    invites_.clear();
    emit invitesChanged();
    setWatching(std::nullopt);
}

// Example: a context holding a 36-character UUID equal to provenToken and present in
// TrustedDevices is answered true at once; the same token unproven, or an unknown one, becomes a
// Pending plus an Invite whose callback reaches respond by invite id.
void Session::invited(const net::Invitation& invitation)
{
    // A token counts only when it is the one of the key the link proved; otherwise the
    // request is treated as carrying none, and allowing it stores nothing.
    const auto token = Trust::token(invitation.context);
    const bool proven = token && !invitation.provenToken.isEmpty() && *token == invitation.provenToken;
    const std::optional<QByteArray> context = proven ? std::optional(invitation.context) : std::nullopt;
    const QString name = invitation.peer.displayName();
    if (proven && Trust::approved().contains(*token)) {
        log(name, QStringLiteral("admitted; approved before"));
        // Re-approving stores the peer's current display name under its token.
        Trust::approve(context, name);
        transport_->answer(invitation.link, true);
        return;
    }
    const QUuid id = QUuid::createUuid();
    pending_[id] = Pending{invitation.link, context};
    QPointer<Session> self(this);
    invites_.append(Invite{id, invitation.peer, [self, id](bool allow) {
                               if (self)
                                   self->respond(id, allow);
                           }});
    emit invitesChanged();
}

// Both lists must hold the id, or the call is ignored, so a second answer to the same invite does
// nothing.
void Session::respond(const QUuid& inviteId, bool allow)
{
    const auto invite = std::find_if(invites_.begin(), invites_.end(), [&](const Invite& i) { return i.id == inviteId; });
    const auto pending = pending_.find(inviteId);
    if (invite == invites_.end() || pending == pending_.end())
        return;
    const PeerId peer = invite->peer;
    log(peer.displayName(), allow ? QStringLiteral("allowed by the host") : QStringLiteral("denied by the host"));
    if (allow)
        Trust::approve(pending->second.context, peer.displayName());
    transport_->answer(pending->second.link, allow);
    // Every request of that peer goes; the others stay unanswered.
    for (const Invite& other : invites_) {
        if (other.peer == peer)
            pending_.erase(other.id);
    }
    invites_.removeIf([&](const Invite& i) { return i.peer == peer; });
    emit invitesChanged();
}

// Removes only the first pending request found on that link; an unknown link, such as one already
// answered, changes nothing.
void Session::withdrawn(std::uint64_t link)
{
    // The viewer gave up (its request timed out or its connection closed): nothing is left to answer.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->second.link != link)
            continue;
        const QUuid id = it->first;
        pending_.erase(it);
        invites_.removeIf([&](const Invite& i) { return i.id == id; });
        emit invitesChanged();
        return;
    }
}

// The log and forgetting diagnostics run on the transport's thread; list updates are posted. As a
// viewer, a connect makes that peer the watched one and losing the watched peer clears it; in
// other roles watching is left alone.
void Session::stateChanged(const PeerId& peer, net::PeerState state)
{
    log(peer.displayName(), stateText(state));
    if (state == net::PeerState::notConnected)
        diagnostics_.forget(peer.displayName());
    postTo(this, [this, peer, state] {
        // The list is re-read from the transport rather than patched from this one event.
        setConnected(transport_->connectedPeers());
        if (role_ != Role::viewer)
            return;
        if (state == net::PeerState::notConnected && watching_ == peer)
            setWatching(std::nullopt);
        else if (state == net::PeerState::connected)
            setWatching(peer);
    });
}

// Skips this device's own advert; found_ is refreshed on every report so join uses the latest
// addresses and port, while hosts_ gains each peer only once.
void Session::hostFound(const net::FoundHost& host)
{
    if (host.peer == me_)
        return;
    found_[host.peer.id()] = host;
    if (hosts_.contains(host.peer))
        return;
    hosts_.append(host.peer);
    emit hostsChanged();
}

void Session::hostLost(const net::FoundHost& host)
{
    found_.erase(host.peer.id());
    // removeAll returns how many entries went; the signal fires only when one did.
    if (hosts_.removeAll(host.peer) > 0)
        emit hostsChanged();
}

void Session::setRole(Role role)
{
    if (role_ == role)
        return;
    role_ = role;
    emit roleChanged();
}

// Compared in order, so the same peers in another order count as a change.
void Session::setConnected(const QList<PeerId>& peers)
{
    // Equal ids are the same peers; a changed name still counts as a change.
    bool same = connected_.size() == peers.size();
    for (qsizetype i = 0; same && i < peers.size(); ++i)
        same = connected_[i] == peers[i] && connected_[i].displayName() == peers[i].displayName();
    if (same)
        return;
    connected_ = peers;
    emit connectedChanged();
}

void Session::setWatching(const std::optional<PeerId>& peer)
{
    if (watching_ == peer)
        return;
    watching_ = peer;
    emit watchingChanged();
}

}  // namespace qm
