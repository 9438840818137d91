#pragma once
// The host's rule for a new connection while unfinished handshakes hold the places the caps
// allow (all of them, and those of one source address). A real client finishes TLS and sends
// its join within milliseconds, so a handshake is judged by its progress, not by whether bytes
// arrive: one that made none for the yielding time is idle, half-open or stringing the host
// along, and over a cap it gives its place to the newcomer rather than turn a real viewer away.
// A newcomer from an address that holds no place may also take one from an address holding two
// or more, whatever their age. It never takes the only place of another address while that
// handshake is younger than the yielding time: that one may be a real viewer's, a few
// milliseconds from its join. A newcomer that finds no place now and whose address holds none
// waits in a short line for the next place to come free, first come first served (see
// `mayWait`): an attacker that reopens each closed handshake at once from many addresses then
// cannot take every freed place before a real viewer's try comes round.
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

// Whether a new connection from `address` that found no place waits in line for one, given the
// unfinished `handshakes` and the addresses of those `waiting` already: only one from an address
// that holds no place and has no one in line, while the line has room.
bool mayWait(const std::vector<Handshake>& handshakes, const std::vector<QString>& waiting, const QString& address,
             const NetLimits& limits);

// When the first of `handshakes` that a newcomer could not take now may give its place up:
// seconds from now, or nothing when none is open.
std::optional<double> nextYield(const std::vector<Handshake>& handshakes, const NetLimits& limits);

}  // namespace qm::net
