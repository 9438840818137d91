#pragma once
// The host's rule for a request to join while others wait for its user's answer. A key and a
// name cost a peer nothing, so the unanswered requests are capped by the source address too,
// besides by key and in all. When all the places are taken, a request from an address that
// holds none of them (or fewer by two than another) takes the place of the oldest request of
// the address holding the most. What that guarantees: while the waiting requests come from
// fewer addresses than there are places (at most 30 besides a real viewer's, with 32 places),
// a full host always has an address holding two or more, which gives first, so a request that
// is its address's only one (a real viewer's) stays on the host's screen until it is answered
// or times out, and a flood makes at most a few prompts an address. What it does not: against
// a flood with an address for each place (a /64 holds plenty), every address holds one place
// and each fresh one takes the oldest, a real viewer's among them, which then stays only as
// long as the flood takes to make as many requests as there are places. A request that finds
// no place, or gives its place up, is told that the host is busy, never that it was declined.
// Pure: the state is passed in.

#include "Platform/Net/HandshakeRoom.h"
#include "Platform/Net/NetLimits.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace qm::net {

struct PendingRequest {
    std::uint64_t link = 0;
    QString address;  // the source address
    QString token;    // of the key the link proved
    double since = 0; // when the request came
};

// What to do with a new request from `address` over a link that proved `token`, given the
// unanswered `pending` ones.
RoomDecision decideInvite(const std::vector<PendingRequest>& pending, const QString& address, const QString& token,
                          const NetLimits& limits);

}  // namespace qm::net
