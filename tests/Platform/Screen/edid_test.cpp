// The product name in a monitor's EDID block.

#include "Platform/Screen/Edid.h"
#include "fixtures/EdidBlock.h"

#include <gtest/gtest.h>

using namespace qm;

using qm::test::edidBlock;

TEST(Edid, ProductNameTable)
{
    struct Case {
        const char* what;
        QByteArray edid;
        std::optional<QString> name;
    };
    // The name goes in the first descriptor slot, which starts at byte 54, so the write below
    // turns that slot into a timing.
    QByteArray detailedTiming = edidBlock("DELL U2720Q", 0);
    detailedTiming[54] = 0x3A;  // a pixel clock: a timing, not a descriptor
    QByteArray badHeader = edidBlock("DELL U2720Q");
    // A base EDID block begins with the fixed header 00 FF FF FF FF FF FF 00, so zeroing byte 1
    // breaks it.
    badHeader[1] = 0;
    // In "too short", left(127) keeps one byte less than the 128-byte base block.
    const Case cases[] = {
        {"a product name", edidBlock("DELL U2720Q"), QStringLiteral("DELL U2720Q")},
        {"in the last descriptor", edidBlock("LG HDR 4K", 3), QStringLiteral("LG HDR 4K")},
        {"thirteen characters, no line feed", edidBlock("ABCDEFGHIJKLM"), QStringLiteral("ABCDEFGHIJKLM")},
        {"padded with spaces", edidBlock("  Studio  "), QStringLiteral("Studio")},
        {"only a serial number", edidBlock("123456", 1, 0xFF), std::nullopt},
        {"a timing, not a descriptor", detailedTiming, std::nullopt},
        {"a blank name", edidBlock("   "), std::nullopt},
        {"not EDID", badHeader, std::nullopt},
        {"too short", edidBlock("DELL U2720Q").left(127), std::nullopt},
        {"nothing", QByteArray(), std::nullopt},
    };
    // Each failure is labelled with its case's description.
    for (const Case& c : cases)
        EXPECT_EQ(edidProductName(c.edid), c.name) << c.what;
}

TEST(Edid, ControlCharactersAreLeftOut)
{
    // The 0x01 byte is dropped rather than replaced by a space, so the two words join.
    EXPECT_EQ(edidProductName(edidBlock(QByteArray("Big\x01Screen", 10))), QStringLiteral("BigScreen"));
}
