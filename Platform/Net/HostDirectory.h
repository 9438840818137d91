#pragma once
// Turns DNS-SD services into hosts: one host per peer id however many instances and records
// carry it, lost only when its last instance goes. Services without a valid peer id in TXT
// are not ours and are ignored. Pure: it sees only what it is told.

#include "Platform/Net/Discovery.h"
#include "Platform/Net/DnsSd.h"

#include <QUuid>

#include <map>
#include <optional>

namespace qm::net {

class HostDirectory {
public:
    // What to report after a change; at most one of each.
    struct Change {
        std::optional<FoundHost> lost;
        std::optional<FoundHost> found;
    };

    Change found(const DnsSdService& service);
    Change lost(const QString& instance);

private:
    FoundHost hostOf(const QUuid& peer) const;

    std::map<QString, std::pair<QUuid, DnsSdService>> instances_;  // by instance name
    std::map<QUuid, FoundHost> reported_;                           // what `found` last said
};

}  // namespace qm::net
