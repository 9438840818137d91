// The host's rule for a request to join while others wait for its user's answer: refused over
// the cap of its key or of its source address; below the cap in all, taken; over it, taken in
// place of the oldest request of the address holding the most, when the newcomer's address
// holds none or at least two fewer, else refused.

#include "Platform/Net/InviteRoom.h"

#include "support/Joined.h"

#include <gtest/gtest.h>

using namespace qm::net;

namespace {

// `count` requests from `address`, each with a key of its own unless `token` is given, the
// first of them `since` s into the run and each next one a second later, numbered from `first`.
std::vector<PendingRequest> from(const QString& address, int count, double since, std::uint64_t first,
                                 const QString& token = {})
{
    std::vector<PendingRequest> made;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t link = first + std::uint64_t(i);
        made.push_back(PendingRequest{link, address, token.isEmpty() ? QStringLiteral("key %1").arg(link) : token,
                                      since + i});
    }
    return made;
}

using qm::test::joined;

}  // namespace

TEST(InviteRoom, DecisionTable)
{
    const NetLimits limits;  // 32 in all, 8 an address, 4 a key
    const QString a = "10.0.0.1", b = "10.0.0.2", c = "10.0.0.3", d = "10.0.0.4", e = "10.0.0.5";
    const QString fresh = "a fresh key";
    std::vector<PendingRequest> oneEach;
    for (int i = 0; i < 32; ++i)
        oneEach.push_back(PendingRequest{std::uint64_t(i + 1), QStringLiteral("10.0.1.%1").arg(i), "key", double(i)});
    // Full from fewer addresses than places: the oldest request is a real viewer's, its
    // address's only one, and one address of the flood holds two.
    std::vector<PendingRequest> fewerAddresses{PendingRequest{100, "10.0.2.1", "real", 0}};
    for (int i = 0; i < 29; ++i)
        fewerAddresses.push_back(PendingRequest{std::uint64_t(i + 1), QStringLiteral("10.0.1.%1").arg(i), "key", double(i + 1)});
    fewerAddresses = joined({fewerAddresses, from("10.0.3.1", 2, 40, 50)});
    struct Case {
        const char* what;
        std::vector<PendingRequest> pending;
        QString address;
        QString token;
        bool admit;
        std::optional<std::uint64_t> makeRoomBy;
    };
    const Case cases[] = {
        {"nothing pending", {}, a, fresh, true, std::nullopt},
        {"below every cap", from(a, 7, 0, 1), a, fresh, true, std::nullopt},
        {"its address holds eight, each with a key of its own", from(a, 8, 0, 1), a, fresh, false, std::nullopt},
        {"its key holds four, from other addresses", joined({from(b, 2, 0, 1, fresh), from(c, 2, 0, 3, fresh)}), a, fresh,
         false, std::nullopt},
        {"all full, a newcomer from a fifth address takes the oldest of the address holding the most",
         joined({from(a, 8, 10, 1), from(b, 8, 5, 9), from(c, 8, 0, 17), from(d, 7, 0, 25), from(e, 1, 0, 32)}),
         "10.0.0.6", fresh, true, 17},
        {"all full, a viewer asking a second time", joined({from(a, 8, 0, 1), from(b, 8, 0, 9), from(c, 8, 0, 17),
                                                             from(d, 7, 0, 25), from(e, 1, 0, 32, fresh)}),
         e, fresh, true, 1},
        {"all full, an address one short of the most does not take places back",
         joined({from(a, 8, 0, 1), from(b, 8, 0, 9), from(c, 8, 0, 17), from(d, 7, 0, 25), from(e, 1, 0, 32)}), d, fresh,
         false, std::nullopt},
        // A newcomer from an address holding none always gets a place.
        {"all full, one from each of 32 addresses, a newcomer from another", oneEach, a, fresh, true, 1},
        {"all full, one from each of 32 addresses, a newcomer from one of them", oneEach, "10.0.1.5", fresh, false,
         std::nullopt},
        // What the rule promises: a request that is its address's only one is not pushed out while
        // the pending ones come from fewer addresses than there are places.
        {"all full from 31 addresses, a newcomer from another", fewerAddresses, a, fresh, true, 50},
        {"all full from 31 addresses, a newcomer from one holding one", fewerAddresses, "10.0.1.3", fresh, false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RoomDecision decision = decideInvite(c.pending, c.address, c.token, limits);
        EXPECT_EQ(decision.admit, c.admit);
        EXPECT_EQ(decision.makeRoomBy, c.makeRoomBy);
    }
}
