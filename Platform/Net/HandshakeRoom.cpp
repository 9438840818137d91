#include "Platform/Net/HandshakeRoom.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace qm::net {

namespace {

std::map<QString, int> placesByAddress(const std::vector<Handshake>& handshakes)
{
    std::map<QString, int> perAddress;
    for (const Handshake& h : handshakes)
        ++perAddress[h.address];
    return perAddress;
}

}  // namespace

RoomDecision decideRoom(const std::vector<Handshake>& handshakes, const QString& address, const NetLimits& limits)
{
    std::map<QString, int> perAddress = placesByAddress(handshakes);
    const bool overAddress = perAddress[address] >= limits.maxHandshakesPerAddress;
    const bool overAll = int(handshakes.size()) >= limits.maxHandshakes;
    if (!overAddress && !overAll)
        return {true, std::nullopt};

    // A newcomer from an address without a place: a stuck handshake gives, or one of an address
    // holding two or more, whatever its age; the address holding the most first, then the least
    // progress, then the one stuck longest. The only place of an address, in progress, stays.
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
        const bool stuck = h.stuckFor >= limits.yieldingHandshakeSeconds;
        if (holdsNone ? !stuck && perAddress[h.address] < 2 : !stuck || (overAddress && h.address != address))
            continue;
        if (!chosen || rank(h) > rank(*chosen))
            chosen = &h;
    }
    if (!chosen)
        return {false, std::nullopt};
    return {true, chosen->link};
}

bool mayWait(const std::vector<Handshake>& handshakes, const std::vector<QString>& waiting, const QString& address,
             const NetLimits& limits)
{
    const bool holdsPlace = std::any_of(handshakes.begin(), handshakes.end(), [&](const Handshake& h) { return h.address == address; });
    const bool inLine = std::find(waiting.begin(), waiting.end(), address) != waiting.end();
    return !holdsPlace && !inLine && int(waiting.size()) < limits.maxWaitingConnections;
}

std::optional<double> nextYield(const std::vector<Handshake>& handshakes, const NetLimits& limits)
{
    std::optional<double> soonest;
    for (const Handshake& h : handshakes) {
        const double in = std::max(0.0, limits.yieldingHandshakeSeconds - h.stuckFor);
        soonest = soonest ? std::min(*soonest, in) : in;
    }
    return soonest;
}

}  // namespace qm::net
