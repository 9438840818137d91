#include "Platform/Net/InviteRoom.h"

#include <map>
#include <tuple>

namespace qm::net {

RoomDecision decideInvite(const std::vector<PendingRequest>& pending, const QString& address, const QString& token,
                          const NetLimits& limits)
{
    std::map<QString, int> perAddress;
    int ofToken = 0;
    for (const PendingRequest& p : pending) {
        ++perAddress[p.address];
        ofToken += p.token == token ? 1 : 0;
    }
    const int ofAddress = perAddress[address];
    if (ofToken >= limits.maxInvitesPerDevice || ofAddress >= limits.maxInvitesPerAddress)
        return {false, std::nullopt};
    if (int(pending.size()) < limits.maxInvites)
        return {true, std::nullopt};

    // The oldest request of the address holding the most gives to an address holding none, or
    // to one holding fewer by two or more: two flooding addresses do not take places back and
    // forth between them.
    const PendingRequest* chosen = nullptr;
    const auto rank = [&](const PendingRequest& p) { return std::tuple(perAddress[p.address], -p.since); };
    for (const PendingRequest& p : pending) {
        if (!chosen || rank(p) > rank(*chosen))
            chosen = &p;
    }
    if (!chosen || (ofAddress > 0 && perAddress[chosen->address] <= ofAddress + 1))
        return {false, std::nullopt};
    return {true, chosen->link};
}

}  // namespace qm::net
