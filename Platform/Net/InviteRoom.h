#pragma once
// The host's rule for a request to join while others wait for its user's answer. A key and a
// name cost a peer nothing, so the unanswered requests are capped by the source address too,
// besides by key and in all. When all the places are taken, a request from an address that
// holds none of them (or fewer by two than another) takes the place of the oldest request of
// the address holding the most: a flood cannot keep a real viewer's prompt off the host's
// screen, and the caps still bound how many prompts it makes. Pure: the state is passed in.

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
