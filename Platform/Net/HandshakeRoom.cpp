#include "Platform/Net/HandshakeRoom.h"

#include <map>
#include <tuple>

namespace qm::net {

RoomDecision decideRoom(const std::vector<Handshake>& handshakes, const QString& address, const NetLimits& limits)
{
    std::map<QString, int> perAddress;
    for (const Handshake& h : handshakes)
        ++perAddress[h.address];
    const bool overAddress = perAddress[address] >= limits.maxHandshakesPerAddress;
    const bool overAll = int(handshakes.size()) >= limits.maxHandshakes;
    if (!overAddress && !overAll)
        return {true, std::nullopt};

    // A newcomer from an address without a place: one of the address holding the most gives,
    // whatever its age; of those, the one with the least progress, then the one stuck longest.
    // Otherwise: over its own address's cap only a stuck handshake of that address can make
    // room; over the total, any stuck one. The one with the least progress gives first, then
    // one of the address holding the most places, then the one stuck longest.
    const bool holdsNone = perAddress[address] == 0;
    const Handshake* chosen = nullptr;
    const auto rank = [&](const Handshake& h) {
        return holdsNone ? std::tuple(perAddress[h.address], int(!h.tlsDone), h.stuckFor)
                         : std::tuple(int(!h.tlsDone), perAddress[h.address], h.stuckFor);
    };
    for (const Handshake& h : handshakes) {
        if (!holdsNone && (h.stuckFor < limits.yieldingHandshakeSeconds || (overAddress && h.address != address)))
            continue;
        if (!chosen || rank(h) > rank(*chosen))
            chosen = &h;
    }
    if (!chosen)
        return {false, std::nullopt};
    return {true, chosen->link};
}

}  // namespace qm::net
