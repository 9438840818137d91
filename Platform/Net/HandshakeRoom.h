#pragma once
// The host's rule for a new connection while unfinished handshakes hold the places the caps
// allow (all of them, and those of one source address). A real client finishes TLS and sends
// its join within milliseconds, so a handshake is judged by its progress, not by whether bytes
// arrive: one that made none for a while is idle, half-open or stringing the host along, and
// over a cap it gives its place to the newcomer rather than turn a real viewer away. Handshakes
// that a peer closes and reopens itself never look stuck, so a newcomer from an address that
// holds no place takes one from the address holding the most, whatever their age: the caps
// still bound what a flood holds, and a real viewer gets in within its own tries. Only a
// newcomer whose address holds a place, while every handshake is still within moments of its
// last step, is refused.
// Pure: the state is passed in.

#include "Platform/Net/NetLimits.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace qm::net {

struct Handshake {
    std::uint64_t link = 0;
    QString address;       // the source address
    bool tlsDone = false;  // TLS finished; only the join frame is missing
    double stuckFor = 0;   // seconds since its last step (the connection, or TLS finishing)
};

struct RoomDecision {
    bool admit = false;
    std::optional<std::uint64_t> makeRoomBy;  // close this one first
};

// What to do with a new connection from `address`, given the unfinished `handshakes`.
RoomDecision decideRoom(const std::vector<Handshake>& handshakes, const QString& address, const NetLimits& limits);

}  // namespace qm::net
