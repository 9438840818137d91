// Names from the network, cleaned before anything shows or logs them.

#include "Platform/Net/PeerId.h"
#include "support/HostileNames.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(PeerName, HostileNamesLoseControlsAndDirectionCharactersAndFitIn63Bytes)
{
    for (const test::HostileName& name : test::hostileNames()) {
        SCOPED_TRACE(name.label);
        EXPECT_EQ(withoutControls(name.raw), name.plain);
        const QString cleaned = cleanDisplayName(name.raw);
        EXPECT_EQ(cleaned, name.shown);
        EXPECT_LE(cleaned.toUtf8().size(), 63);
        EXPECT_EQ(PeerId::make(name.raw).displayName(), name.shown);
    }
}

TEST(PeerName, LineBreaksAndControlsGoAndNothingLeftIsUnnamed)
{
    EXPECT_EQ(cleanDisplayName(QStringLiteral("Ann\nBob\r\u0085\u2028\u2029\u0007")), QStringLiteral("AnnBob"));
    EXPECT_EQ(cleanDisplayName(QStringLiteral("\u202E\u2066 \u200F")), QStringLiteral("Unnamed device"));
    // A joiner inside an emoji is part of it, not a control to remove.
    EXPECT_EQ(withoutControls(QStringLiteral("\U0001F469\u200D\U0001F4BB")), QStringLiteral("\U0001F469\u200D\U0001F4BB"));
}
