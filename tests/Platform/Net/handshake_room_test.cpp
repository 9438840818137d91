// The host's rule for a new connection while unfinished handshakes hold the places: admitted
// below the caps; a newcomer from an address without a place takes one from the address holding
// the most, whatever its age; otherwise, over the caps, a handshake that made no progress for a
// while gives its place up (the least progress first; over an address's own cap, only one of
// that address), else the newcomer is refused. Bytes a handshake sends do not enter into it.

#include "Platform/Net/HandshakeRoom.h"

#include "support/Joined.h"

#include <gtest/gtest.h>

using namespace qm::net;

namespace {

// `count` handshakes from `address`, stuck for `stuckFor` s at their stage, numbered from `first`.
std::vector<Handshake> from(const QString& address, int count, double stuckFor, std::uint64_t first, bool tlsDone = false)
{
    std::vector<Handshake> made;
    for (int i = 0; i < count; ++i)
        made.push_back(Handshake{first + std::uint64_t(i), address, tlsDone, stuckFor});
    return made;
}

using qm::test::joined;

}  // namespace

TEST(HandshakeRoom, DecisionTable)
{
    const NetLimits limits;  // 16 in all, 4 an address, stuck from 0.5 s
    const QString a = "10.0.0.1", b = "10.0.0.2", c = "10.0.0.3", d = "10.0.0.4", e = "10.0.0.5", f = "10.0.0.6",
                  g = "10.0.0.7";
    struct Case {
        const char* what;
        std::vector<Handshake> open;
        QString newcomer;
        bool admit;
        std::optional<std::uint64_t> makeRoomBy;
    };
    const Case cases[] = {
        {"nothing open", {}, a, true, std::nullopt},
        {"below both caps", from(a, 3, 5.0, 1), a, true, std::nullopt},
        {"its address full of busy handshakes", from(a, 4, 0.1, 1), a, false, std::nullopt},
        {"its address full, one stuck", joined({from(a, 3, 0.1, 1), from(a, 1, 0.6, 9)}), a, true, 9},
        {"its address full, others' stuck ones do not count",
         joined({from(a, 4, 0.1, 1), from(b, 1, 3.0, 9)}), a, false, std::nullopt},
        {"all full of idle ones from four addresses",
         joined({from(a, 4, 1.0, 1), from(b, 4, 1.0, 5), from(c, 4, 1.5, 9), from(d, 4, 1.0, 13)}), e, true, 9},
        {"all full, the address holding the most gives first",
         joined({from(a, 4, 0.6, 1), from(b, 3, 1.9, 5), from(c, 3, 0.1, 8), from(d, 3, 0.1, 11), from(e, 3, 0.1, 14)}),
         c, true, 1},
        // Handshakes their peer closes and reopens before they count as stuck still make room
        // for an address that holds none.
        {"all full of busy ones, a newcomer from a fifth address",
         joined({from(a, 4, 0.2, 1), from(b, 4, 0.2, 5), from(c, 4, 0.2, 9), from(d, 4, 0.2, 13)}), e, true, 1},
        {"all full of busy ones, of the addresses holding the most the least progress gives",
         joined({from(a, 4, 0.3, 1, true), from(b, 3, 0.1, 5, true), from(b, 1, 0.05, 8), from(c, 4, 0.4, 9, true),
                 from(d, 4, 0.4, 13, true)}),
         e, true, 8},
        {"all full of busy ones, the address holding the most gives before one with less progress",
         joined({from(a, 4, 0.1, 1, true), from(b, 4, 0.1, 5, true), from(c, 4, 0.1, 9, true), from(d, 3, 0.4, 13),
                 from(f, 1, 0.4, 16)}),
         g, true, 1},
        {"all full of busy ones, a newcomer whose address holds a place",
         joined({from(a, 3, 0.2, 1), from(b, 4, 0.2, 4), from(c, 4, 0.2, 8), from(d, 4, 0.2, 12), from(e, 1, 0.2, 16)}),
         e, false, std::nullopt},
        {"stuck for just under the time, a newcomer whose address holds a place",
         joined({from(a, 3, 0.49, 1), from(b, 4, 0.49, 4), from(c, 4, 0.49, 8), from(d, 4, 0.49, 12), from(e, 1, 0.49, 16)}),
         e, false, std::nullopt},
        // A handshake past TLS (waiting only for its join) made more progress than one before it.
        {"all full, one without TLS gives before those past it stuck longer",
         joined({from(a, 4, 1.9, 1, true), from(b, 4, 1.9, 5, true), from(c, 4, 1.9, 9, true), from(d, 3, 1.9, 13, true),
                 from(d, 1, 0.7, 16)}),
         e, true, 16},
        {"its address full, its one without TLS gives first",
         joined({from(a, 3, 1.5, 1, true), from(a, 1, 0.6, 4)}), a, true, 4},
        // A half-open one (our bytes unacknowledged) or one that talks without getting anywhere
        // is judged like a silent one: by how long it has been stuck.
        {"all full, past TLS and stuck, from the newcomer's own address", joined({from(a, 4, 0.8, 1, true),
                                                                             from(b, 4, 0.1, 5), from(c, 4, 0.1, 9),
                                                                             from(d, 4, 0.1, 13)}),
         a, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RoomDecision decision = decideRoom(c.open, c.newcomer, limits);
        EXPECT_EQ(decision.admit, c.admit);
        EXPECT_EQ(decision.makeRoomBy, c.makeRoomBy);
    }
}
