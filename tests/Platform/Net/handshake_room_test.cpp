// The host's rule for a new connection while unfinished handshakes hold the places: admitted
// below the caps; over them, a quiet handshake gives its place up (over an address's own cap,
// only one of that address), else the newcomer is refused.

#include "Platform/Net/HandshakeRoom.h"

#include <gtest/gtest.h>

using namespace qm::net;

namespace {

// `count` handshakes from `address`, quiet for `quietFor` s, numbered from `first`.
std::vector<Handshake> from(const QString& address, int count, double quietFor, std::uint64_t first)
{
    std::vector<Handshake> made;
    for (int i = 0; i < count; ++i)
        made.push_back(Handshake{first + std::uint64_t(i), address, quietFor});
    return made;
}

std::vector<Handshake> joined(std::initializer_list<std::vector<Handshake>> parts)
{
    std::vector<Handshake> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

TEST(HandshakeRoom, DecisionTable)
{
    const NetLimits limits;  // 16 in all, 4 an address, quiet from 0.5 s
    const QString a = "10.0.0.1", b = "10.0.0.2", c = "10.0.0.3", d = "10.0.0.4", e = "10.0.0.5";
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
        {"its address full, one quiet", joined({from(a, 3, 0.1, 1), from(a, 1, 0.6, 9)}), a, true, 9},
        {"its address full, others' quiet ones do not count",
         joined({from(a, 4, 0.1, 1), from(b, 1, 3.0, 9)}), a, false, std::nullopt},
        {"all full of idle ones from four addresses",
         joined({from(a, 4, 1.0, 1), from(b, 4, 1.0, 5), from(c, 4, 1.5, 9), from(d, 4, 1.0, 13)}), e, true, 9},
        {"all full, the address holding the most gives first",
         joined({from(a, 4, 0.6, 1), from(b, 3, 1.9, 5), from(c, 3, 0.1, 8), from(d, 3, 0.1, 11), from(e, 3, 0.1, 14)}),
         c, true, 1},
        {"all full of busy ones", joined({from(a, 4, 0.2, 1), from(b, 4, 0.2, 5), from(c, 4, 0.2, 9), from(d, 4, 0.2, 13)}),
         e, false, std::nullopt},
        {"quiet for just under the time", joined({from(a, 4, 0.49, 1), from(b, 4, 0.49, 5), from(c, 4, 0.49, 9),
                                                  from(d, 4, 0.49, 13)}),
         e, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RoomDecision decision = decideRoom(c.open, c.newcomer, limits);
        EXPECT_EQ(decision.admit, c.admit);
        EXPECT_EQ(decision.makeRoomBy, c.makeRoomBy);
    }
}
