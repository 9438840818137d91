/*
 * Keeps every instance seen, by name, with the peer id from its TXT record, and folds all
 * instances of one peer into a single FoundHost. found and lost update instances_ and rebuild the
 * host with hostOf. They compare it with reported_, so a Change only carries what differs from the
 * last report.
 */
#include "Platform/Net/HostDirectory.h"

namespace qm::net {

HostDirectory::Change HostDirectory::found(const DnsSdService& service)
{
    // A missing or unparsable peer-id TXT entry gives a null id.
    const QUuid peer = QUuid::fromString(QString::fromUtf8(service.txt.value(kTxtPeerId.toUtf8())));
    Change change;
    const auto known = instances_.find(service.instance);
    // An instance name that now carries another id, or none, first drops its old peer. The Change
    // can then hold both that loss and a find for the new peer.
    if (known != instances_.end() && known->second.first != peer)
        change = lost(service.instance);  // the name now belongs to another peer
    if (peer.isNull())
        return change;
    instances_[service.instance] = {peer, service};
    FoundHost host = hostOf(peer);
    const auto before = reported_.find(peer);
    // Nothing is reported when the merged host equals the last report, as for a record whose
    // address is already known.
    if (before != reported_.end() && before->second.addresses == host.addresses && before->second.port == host.port &&
        before->second.peer.displayName() == host.peer.displayName() && before->second.instanceName == host.instanceName)
        return change;
    reported_[peer] = host;
    change.found = std::move(host);
    return change;
}

HostDirectory::Change HostDirectory::lost(const QString& instance)
{
    Change change;
    const auto known = instances_.find(instance);
    if (known == instances_.end())
        return change;
    const QUuid peer = known->second.first;
    instances_.erase(known);
    const FoundHost rest = hostOf(peer);
    // hostOf sets the name from the first match, so an empty name means no instance of this peer
    // remains.
    if (rest.instanceName.isEmpty()) {
        const auto reported = reported_.find(peer);
        if (reported != reported_.end()) {
            change.lost = reported->second;
            reported_.erase(reported);
        }
    } else {
        // Other instances remain, so the host is reported again with what they still carry.
        reported_[peer] = rest;
        change.found = rest;
    }
    return change;
}

FoundHost HostDirectory::hostOf(const QUuid& peer) const
{
    FoundHost host;
    QList<QHostAddress> v6;
    for (const auto& [name, entry] : instances_) {
        if (entry.first != peer)
            continue;
        const DnsSdService& service = entry.second;
        // instances_ is ordered by name, so the alphabetically first instance of the peer gives
        // the name, port and display name.
        if (host.instanceName.isEmpty()) {
            host.instanceName = name;
            host.port = service.port;
            const QByteArray shown = service.txt.value(kTxtName.toUtf8());
            // The name crossed the network: cleaned like any name from outside.
            host.peer = PeerId(peer, cleanDisplayName(shown.isEmpty() ? name : QString::fromUtf8(shown)));
        }
        for (const QHostAddress& address : service.addresses) {
            QList<QHostAddress>& list = address.protocol() == QAbstractSocket::IPv4Protocol ? host.addresses : v6;
            if (!list.contains(address))
                list << address;
        }
    }
    host.addresses += v6;  // IPv4 first
    return host;
}

}  // namespace qm::net
