// The host's rule for a new connection while unfinished handshakes hold the places: admitted
// below the caps; a newcomer from an address without a place takes one from an address holding
// two or more, whatever its age, or a stuck one, never the only place of an address while that
// one is in progress; otherwise, over the caps, a handshake that made no progress for a while
// gives its place up (the least progress first; over an address's own cap, only one of that
// address), else the newcomer is refused. Bytes a handshake sends do not enter into it. Who
// waits in line for a place, and when the next may be taken.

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

// `count` handshakes, one from each of the addresses 10.1.0.1 and on, numbered from `first`.
std::vector<Handshake> many(int count, double stuckFor, std::uint64_t first, bool tlsDone)
{
    std::vector<Handshake> made;
    for (int i = 0; i < count; ++i)
        made.push_back(Handshake{first + std::uint64_t(i), QStringLiteral("10.1.0.%1").arg(i + 1), tlsDone, stuckFor});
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
        // Every address holds one place (an attacker with many addresses, each reopening what is
        // closed at once): a real viewer's handshake in progress keeps its place.
        {"one place an address, a real handshake in progress, a newcomer from a new address",
         joined({many(15, 0.3, 1, true), from(g, 1, 0.001, 20)}), a, false, std::nullopt},
        {"one place an address, all in progress past TLS, a newcomer from a new address",
         many(16, 0.49, 1, true), a, false, std::nullopt},
        {"one place an address, the stuck one gives, not the real one in progress",
         joined({many(14, 0.3, 1, true), from(f, 1, 0.6, 16, true), from(g, 1, 0.001, 20)}), a, true, 16},
        {"one place an address but one holding two: one of the two gives, however young",
         joined({many(13, 0.3, 1, true), from(f, 2, 0.01, 15, true), from(g, 1, 0.001, 20)}), a, true, 15},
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

// Only a newcomer from an address that holds no place waits in line, one an address, while the
// line has room; the line's timer is set for the first handshake to reach the yielding time.
TEST(HandshakeRoom, WhoWaitsInLineAndWhenTheNextPlaceMayBeTaken)
{
    NetLimits limits;
    limits.maxWaitingConnections = 3;
    const std::vector<Handshake> open = joined({from("10.0.0.1", 1, 0.2, 1), from("10.0.0.2", 1, 0.35, 2)});
    struct Case {
        const char* what;
        std::vector<QString> waiting;
        QString newcomer;
        bool waits;
    };
    const Case cases[] = {
        {"an address without a place, an empty line", {}, "10.0.0.3", true},
        {"an address that holds a place", {}, "10.0.0.1", false},
        {"an address already in line", {"10.0.0.3"}, "10.0.0.3", false},
        {"a line with room", {"10.0.0.4", "10.0.0.5"}, "10.0.0.3", true},
        {"a full line", {"10.0.0.4", "10.0.0.5", "10.0.0.6"}, "10.0.0.3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mayWait(open, c.waiting, c.newcomer, limits), c.waits);
    }
    EXPECT_EQ(nextYield({}, limits), std::nullopt);
    ASSERT_TRUE(nextYield(open, limits));
    EXPECT_NEAR(*nextYield(open, limits), limits.yieldingHandshakeSeconds - 0.35, 1e-9);
    EXPECT_EQ(nextYield(joined({open, from("10.0.0.3", 1, 0.9, 3)}), limits), 0.0);
}
