/*
 * These tests check how an H.264 Annex B byte stream becomes an AccessUnit. packAnnexB and
 * AccessUnitPacker split the stream at 3- or 4-byte start codes and move SPS and PPS units into
 * their own fields. The other units are rewritten with 4-byte big-endian length prefixes, and the
 * unit is marked as IDR or droppable. AccessUnitPacker collects chunks across add() calls until
 * finish() returns the unit and starts over. forEachLengthPrefixedNal walks such a payload and
 * stops at the first bad unit, and holdsStartCode reports byte patterns inside a unit that a
 * start-code scan would take for a boundary.
 */
#include "Platform/Video/AccessUnit.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qm::video;

namespace {

// Lets test data be written as int literals; each value is cut to its low 8 bits.
std::vector<std::uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<std::uint8_t> out;
    for (int b : list)
        out.push_back(std::uint8_t(b));
    return out;
}

// Builds the same bytes as a QByteArray, the type that AccessUnit's fields are compared against.
QByteArray qbytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

}  // namespace

TEST(AccessUnit, KeyframeLosesItsParameterSetsToTheirFields)
{
    // 4-byte start codes, SPS, PPS, then an IDR slice (nal_ref_idc 3) and a trailing zero.
    const auto annexB = bytes({0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x1f, 0, 0, 0, 1, 0x68, 0xce, 0x3c,
                               0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x21, 0});
    // 0x67 is type 7 (SPS), 0x68 is type 8 (PPS) and 0x65 is type 5 with nal_ref_idc 3. So the
    // unit is IDR and not droppable, and the slice's trailing zero is dropped, leaving 5 bytes
    // behind the prefix 00 00 00 05.
    const AccessUnit unit = packAnnexB(annexB);
    EXPECT_EQ(unit.sps, qbytes({0x67, 0x42, 0xc0, 0x1f}));
    EXPECT_EQ(unit.pps, qbytes({0x68, 0xce, 0x3c}));
    EXPECT_EQ(unit.payload, qbytes({0, 0, 0, 5, 0x65, 0x88, 0x84, 0x00, 0x21}));
    EXPECT_TRUE(unit.idr);
    EXPECT_FALSE(unit.droppable);
}

TEST(AccessUnit, DroppableOnlyWhenEveryVideoUnitIsUnreferenced)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> annexB;
        bool droppable;
    };
    // 0x01 is a slice with nal_ref_idc 0, while 0x41 and 0x21 carry nal_ref_idc 2 and 1. An SEI
    // (0x06) counts neither way, so a unit with no slice, or no bytes, is not droppable.
    const Case cases[] = {
        {"one non-reference slice", bytes({0, 0, 1, 0x01, 0x9a}), true},
        {"non-reference slice after an SEI", bytes({0, 0, 1, 0x06, 0x05, 0x80, 0, 0, 1, 0x01, 0x9a}), true},
        {"reference slice", bytes({0, 0, 1, 0x41, 0x9a}), false},
        {"one of two slices is a reference", bytes({0, 0, 1, 0x01, 0x9a, 0, 0, 0, 1, 0x21, 0x9b}), false},
        {"no video unit at all", bytes({0, 0, 1, 0x06, 0x05, 0x80}), false},
        {"nothing", bytes({}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(packAnnexB(c.annexB).droppable, c.droppable) << c.name;
}

TEST(AccessUnit, ChunksOfOneUnitAccumulate)
{
    AccessUnitPacker packer;
    packer.add(bytes({0, 0, 0, 1, 0x67, 0x42}));
    // This 4-byte start code ends the SPS begun in the previous chunk, so units are split
    // correctly even when they arrive in pieces.
    packer.add(bytes({0, 0, 0, 1, 0x41, 0x9a, 0x01}));
    packer.add(bytes({0, 0, 1, 0x01, 0x9b}));
    const AccessUnit unit = packer.finish();
    EXPECT_EQ(unit.sps, qbytes({0x67, 0x42}));
    // The two slices get prefixes 3 and 2, and the reference slice 0x41 makes the whole unit not
    // droppable.
    EXPECT_EQ(unit.payload, qbytes({0, 0, 0, 3, 0x41, 0x9a, 0x01, 0, 0, 0, 2, 0x01, 0x9b}));
    EXPECT_FALSE(unit.droppable);
    // finish() starts over.
    EXPECT_TRUE(packer.finish().payload.isEmpty());
}

TEST(AccessUnit, BytesBeforeTheFirstStartCodeAreIgnored)
{
    // Nothing before the first start code belongs to a unit, so 0x12 0x34 is dropped; input with
    // no start code at all gives an empty payload.
    const AccessUnit unit = packAnnexB(bytes({0x12, 0x34, 0, 0, 1, 0x01, 0x9a}));
    EXPECT_EQ(unit.payload, qbytes({0, 0, 0, 2, 0x01, 0x9a}));
    EXPECT_TRUE(packAnnexB(bytes({0x12, 0x34, 0x56})).payload.isEmpty());
}

TEST(AccessUnit, LengthPrefixedUnitsAreWalkedUntilTheyAreMalformed)
{
    std::vector<QByteArray> seen;
    // Copies each visited unit so the test can compare the exact sequence handed to the callback.
    auto collect = [&](std::span<const std::uint8_t> nal) {
        seen.emplace_back(reinterpret_cast<const char*>(nal.data()), qsizetype(nal.size()));
    };
    const auto good = bytes({0, 0, 0, 2, 0x65, 0x01, 0, 0, 0, 1, 0x01});
    EXPECT_TRUE(forEachLengthPrefixedNal(good, collect));
    EXPECT_EQ(seen, (std::vector<QByteArray>{qbytes({0x65, 0x01}), qbytes({0x01})}));

    const std::vector<std::uint8_t> bad[] = {
        bytes({0, 0, 0, 2, 0x65, 0x01, 0, 0, 0, 5, 0x01}),  // runs past the end
        bytes({0, 0, 0, 2, 0x65, 0x01, 0, 0}),              // a cut length
        bytes({0, 0, 0, 2, 0x65, 0x01, 0, 0, 0, 0}),        // a zero length
        bytes({0, 0, 0, 2, 0x65, 0x01, 0, 0, 0, 1, 0x81}),  // a unit whose forbidden bit is set
    };
    for (const auto& payload : bad) {
        seen.clear();
        EXPECT_FALSE(forEachLengthPrefixedNal(payload, collect));
        // Every bad payload opens with the same good 2-byte unit, so the walk delivers exactly
        // that one, then returns false at the defect.
        EXPECT_EQ(seen.size(), 1u);
    }
}

// Emulation prevention keeps 00 00 00, 00 00 01 and 00 00 02 out of every unit and never ends
// one in 00; anything else, escapes included, is a unit's own data.
TEST(AccessUnit, StartCodesInsideAUnitAreFoundWhereverTheyAre)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> nal;
        bool holds;
    };
    const Case cases[] = {
        {"plain data", bytes({0x65, 0x88, 0x84, 0x21}), false},
        {"single zeros", bytes({0x65, 0, 0x01, 0, 0x02, 0, 0xff}), false},
        {"escapes", bytes({0x65, 0, 0, 0x03, 0, 0, 0x03, 0x01, 0, 0, 0x03, 0x02, 0x80}), false},
        {"an escape last (data ending in zeros)", bytes({0x65, 0x80, 0, 0, 0x03}), false},
        {"two zeros, then a byte above 3", bytes({0x65, 0, 0, 0x04, 0, 0, 0xff}), false},
        {"00 00 01 at the start", bytes({0, 0, 0x01, 0x67, 0x42}), true},
        {"00 00 01 after the header", bytes({0x09, 0, 0, 0x01, 0x67}), true},
        {"00 00 01 after an odd zero", bytes({0x09, 0, 0xab, 0, 0, 0x01, 0x67}), true},
        {"00 00 01 right after an escape", bytes({0x65, 0, 0, 0x03, 0, 0, 0x01, 0x67}), true},
        {"00 00 00 in the middle", bytes({0x65, 0x12, 0, 0, 0, 0x34}), true},
        {"00 00 02 in the middle", bytes({0x65, 0x12, 0, 0, 0x02, 0x34}), true},
        {"00 00 01 at the end", bytes({0x65, 0x12, 0, 0, 0x01}), true},
        {"a last byte 00", bytes({0x65, 0x12, 0}), true},
        {"a last pair 00 00", bytes({0x65, 0x12, 0, 0}), true},
        {"one byte 00", bytes({0}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(holdsStartCode(c.nal), c.holds);
    }

    // Each three bytes at every place in a longer unit, across the steps the search takes.
    for (const int third : {0, 1, 2, 3}) {
        // at runs from 1 to 66, so the three bytes always sit after the header byte, and index 69
        // keeps its 0x5a filler; third values 0 to 2 must be found, while 3 is an escape.
        for (std::size_t at = 1; at + 3 < 70; ++at) {
            std::vector<std::uint8_t> nal(70, 0x5a);
            nal[at] = 0;
            nal[at + 1] = 0;
            nal[at + 2] = std::uint8_t(third);
            EXPECT_EQ(holdsStartCode(nal), third <= 2) << "00 00 0" << third << " at " << at;
        }
    }
}
