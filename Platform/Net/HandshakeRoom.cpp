#include "Platform/Net/HandshakeRoom.h"

#include <algorithm>
#include <map>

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

    // Over its own address's cap only its own quiet handshakes can make room; over the total,
    // any quiet one, from the address holding the most places first, then the longest quiet.
    const Handshake* chosen = nullptr;
    const auto rank = [&](const Handshake& h) { return std::pair(perAddress[h.address], h.quietFor); };
    for (const Handshake& h : handshakes) {
        if (h.quietFor < limits.yieldingHandshakeSeconds || (overAddress && h.address != address))
            continue;
        if (!chosen || rank(h) > rank(*chosen))
            chosen = &h;
    }
    if (!chosen)
        return {false, std::nullopt};
    return {true, chosen->link};
}

}  // namespace qm::net
