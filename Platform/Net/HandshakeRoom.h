#pragma once
// The host's rule for a new connection while unfinished handshakes hold the places the caps
// allow (all of them, and those of one source address). A real client speaks within
// milliseconds, so a handshake that has heard nothing for a while is idle or half-open: over a
// cap it gives its place to the newcomer rather than turn a real viewer away. Only when no
// quiet handshake can make room is the newcomer refused. Pure: the state is passed in.

#include "Platform/Net/NetLimits.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace qm::net {

struct Handshake {
    std::uint64_t link = 0;
    QString address;     // the source address
    double quietFor = 0; // seconds since it last sent anything (since it connected, if never)
};

struct RoomDecision {
    bool admit = false;
    std::optional<std::uint64_t> makeRoomBy;  // close this one first
};

// What to do with a new connection from `address`, given the unfinished `handshakes`.
RoomDecision decideRoom(const std::vector<Handshake>& handshakes, const QString& address, const NetLimits& limits);

}  // namespace qm::net
