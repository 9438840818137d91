// Who holds remote control: grants, refusals, revocations and the presenter's own mouse.

#include "App/Broadcast/Broadcast.h"
#include "App/Packet/Packet.h"

namespace qm {

bool Broadcast::setControl(const PeerId& peer, bool granted)
{
    if (granted) {
        // Trust includes the watch of the presenter's own mouse: without it nobody at the host
        // could take the pointer back.
        const bool trusted = deps_.input->trusted() && startWatchingLocalInput();
        if (deps_.recordUsage)
            deps_.recordUsage(QStringLiteral("permission_answered"),
                              {{QStringLiteral("permission"), QStringLiteral("accessibility")},
                               {QStringLiteral("granted"), trusted ? 1 : 0}});
        if (!trusted)
            return false;
    }
    QList<PeerId> requests = controlRequests_;
    requests.removeAll(peer);
    setControlRequests(requests);

    if (controlled_.contains(peer) == granted)
        return true;
    QSet<PeerId> next = controlled_;
    if (granted) {
        next.insert(peer);
        setControlled(next);
    } else {
        next.remove(peer);
        setControlled(next);
        deps_.input->releasePointer(peer);
        if (controlled_.isEmpty())
            stopWatchingLocalInput();
    }
    publishControlling();
    deps_.send(Packet::encodeControlGranted(granted), {peer}, net::SendMode::reliable, {});
    log(Diagnostics::Category::control, peer.displayName(),
        granted ? QStringLiteral("was given control") : QStringLiteral("no longer has control"));
    return true;
}

void Broadcast::denyControl(const PeerId& peer)
{
    // A viewer that holds control loses it first, exactly as a revocation does.
    if (controlled_.contains(peer))
        setControl(peer, false);
    QList<PeerId> requests = controlRequests_;
    requests.removeAll(peer);
    setControlRequests(requests);
    deps_.send(Packet::encodeControlGranted(false), {peer}, net::SendMode::reliable, {});
    log(Diagnostics::Category::control, peer.displayName(), QStringLiteral("was refused control"));
}

void Broadcast::addControlRequest(const PeerId& peer)
{
    if (controlRequests_.contains(peer))
        return;
    QList<PeerId> requests = controlRequests_;
    requests << peer;
    setControlRequests(requests);
}

void Broadcast::revokeAllControl()
{
    for (const PeerId& peer : std::as_const(controlled_)) {
        deps_.input->releasePointer(peer);
        deps_.send(Packet::encodeControlGranted(false), {peer}, net::SendMode::reliable, {});
    }
    setControlled({});
    setControlRequests({});
    publishControlling();
    stopWatchingLocalInput();
}

bool Broadcast::localInputHolds() const
{
    return BroadcastRouter::localInputHolds(router_->localInputAt(), clock_.uptime());
}

bool Broadcast::startWatchingLocalInput()
{
    if (watchingLocalInput_)
        return true;
    const std::uint64_t watch = ++localInputWatch_;
    std::weak_ptr<Broadcast> weakSelf = weak_from_this();
    watchingLocalInput_ = deps_.input->startWatching([weakSelf, watch] {
        if (auto self = weakSelf.lock())
            self->localInputArrived(watch);
    });
    return watchingLocalInput_;
}

void Broadcast::stopWatchingLocalInput()
{
    if (!watchingLocalInput_)
        return;
    watchingLocalInput_ = false;
    router_->setLocalInputAt(std::nullopt);
    deps_.input->stopWatching();
}

void Broadcast::localInputArrived(std::uint64_t watch)
{
    // An event queued before watching stopped must not restamp the window after it, nor open
    // the window of a later watch.
    if (!watchingLocalInput_ || watch != localInputWatch_)
        return;
    const bool windowOpen = localInputHolds();
    router_->setLocalInputAt(clock_.uptime());
    if (windowOpen)
        return;
    for (const PeerId& peer : std::as_const(controlled_))
        deps_.input->releasePointer(peer);
    log(Diagnostics::Category::control, QStringLiteral("presenter"), QStringLiteral("took the pointer back"));
}

void Broadcast::publishControlling() { router_->setControlling(controlled_); }

void Broadcast::setControlled(QSet<PeerId> value)
{
    if (value == controlled_)
        return;
    controlled_ = std::move(value);
    emit controlledChanged();
}

void Broadcast::setControlRequests(QList<PeerId> value)
{
    if (value == controlRequests_)
        return;
    controlRequests_ = std::move(value);
    emit controlRequestsChanged();
}

}  // namespace qm
