// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/gyroconfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>

namespace telvo {
namespace {

// The record starts with non-factory values everywhere ApplyDefaults writes, and the whole record
// is then compared with a hand-built one. flagAux1EN, flagAux2EN and simpleMode are expected to
// equal what was set before the call, while flagTelvoEN is expected to go from 0 to 1.
TEST(ApplyDefaults, StoresFactoryValuesAndLeavesWingPageFlags) {
    GyroConfig c;
    c.WING_TYPE = 9;
    c.INSTALL_DIR = -4;
    // Filling whole arrays with 7 makes every element, reserved ones like dirGain2[2] included,
    // show whether it was overwritten; the expected record below takes full three-element arrays
    // from the defaults.
    std::fill(std::begin(c.stabGain), std::end(c.stabGain), 7);
    std::fill(std::begin(c.dirGain2), std::end(c.dirGain2), 7);
    std::fill(std::begin(c.sideComp), std::end(c.sideComp), 7);
    c.flagTelvoEN = 0;
    c.flagAux1EN = 1;
    c.flagAux2EN = 0;
    c.simpleMode = 1;
    ApplyDefaults(c);

    // The record is compared as a whole, so any field not assigned here must come out of
    // ApplyDefaults equal to a default-constructed GyroConfig.
    GyroConfig expected;
    expected.WING_TYPE = 0;
    expected.INSTALL_DIR = 0;
    const uint8_t dir[3] = {255, 255, 255}, stab[3] = {50, 80, 100}, level[3] = {50, 80, 100},
                  vert[3] = {100, 100, 100}, side[3] = {50, 100, 100}, comp[3] = {128, 128, 128};
    std::copy(dir, dir + 3, expected.dirGain);
    std::copy(dir, dir + 3, expected.dirGain2);
    std::copy(stab, stab + 3, expected.stabGain);
    std::copy(level, level + 3, expected.levelGain);
    std::copy(vert, vert + 3, expected.vertialGain);
    std::copy(side, side + 3, expected.sideGain);
    std::copy(comp, comp + 3, expected.levelComp);
    std::copy(comp, comp + 3, expected.verticalComp);
    std::copy(comp, comp + 3, expected.sideComp);
    expected.flagTelvoEN = 1;
    expected.flagAux1EN = 1;
    expected.flagAux2EN = 0;
    expected.simpleMode = 1;
    EXPECT_EQ(c, expected);
}

// Collecting ids in a set and comparing its size with kParameterCount catches a duplicated id.
// 0xA8 is found elsewhere in these tests, yet the last row is 0x9C, so the table follows the wire
// order, not ascending ids.
TEST(ParameterTable, HasTwentySixDistinctIdsInWireOrder) {
    std::set<uint8_t> ids;
    for (const auto& row : kParameterTable) {
        ids.insert(row.id);
        EXPECT_GE(row.id, 0x80);
        EXPECT_NE(row.id, 0x9D) << "the calibration id is not a parameter";
    }
    EXPECT_EQ(ids.size(), kParameterCount);
    EXPECT_EQ(kParameterTable.front().id, 0x80);
    EXPECT_EQ(kParameterTable[5].id, 0x9A);
    EXPECT_EQ(kParameterTable.back().id, 0x9C);
}

TEST(ParameterTable, IdsOutsideTheTableAreNotFound) {
    // The list mixes gaps inside the table's id range, the calibration id 0x9D, and bytes below
    // and above the table. Each one must give an empty optional rather than a nearby row.
    for (uint8_t id : {0x8A, 0x8B, 0x8F, 0x93, 0x94, 0x98, 0x9D, 0xA0, 0xA7, 0x7F, 0xAB, 0x00}) {
        EXPECT_FALSE(FindParameter(id).has_value()) << std::hex << int(id);
    }
    // ASSERT stops the test here, so the dereference on the next line never runs on an empty
    // optional.
    ASSERT_TRUE(FindParameter(0x9B).has_value());
    EXPECT_EQ(kParameterTable[*FindParameter(0x9B)].name, "dirGain2[1]");
}

// Storing 7 through every row must touch only elements that have a row. The elements checked are
// the reserved ones, like dirGain2[2] and vertialGain[0] at the end of this file, and they must
// still hold their defaults.
TEST(ParameterTable, ReservedElementsHaveNoRow) {
    GyroConfig c;
    ApplyDefaults(c);
    GyroConfig before = c;
    for (const auto& row : kParameterTable) {
        StoreReceivedValue(c, row, 7);
    }
    EXPECT_EQ(c.dirGain2[2], before.dirGain2[2]);
    EXPECT_EQ(c.levelGain[2], before.levelGain[2]);
    EXPECT_EQ(c.vertialGain[0], before.vertialGain[0]);
    EXPECT_EQ(c.sideGain[1], before.sideGain[1]);
    EXPECT_EQ(c.levelComp[2], before.levelComp[2]);
    EXPECT_EQ(c.verticalComp[0], before.verticalComp[0]);
    EXPECT_EQ(c.sideComp[1], before.sideComp[1]);
}

// Each kind decodes the byte its own way. A flag stores 1 for any nonzero byte (5 gives 1) and 0
// for zero. An integer field takes 0xF0 as 240, not -16. A gain of 230, above the pages' 200, is
// kept unchanged.
TEST(StoreReceivedValue, FollowsEachKindsEncoding) {
    GyroConfig c;
    ApplyDefaults(c);
    StoreReceivedValue(c, kParameterTable[*FindParameter(0x9C)], 5);
    EXPECT_EQ(c.flagTelvoEN, 1);
    StoreReceivedValue(c, kParameterTable[*FindParameter(0xA8)], 0);
    EXPECT_EQ(c.flagAux1EN, 0);
    StoreReceivedValue(c, kParameterTable[*FindParameter(0x80)], 0xF0);
    EXPECT_EQ(c.WING_TYPE, 0xF0) << "zero-extended, not sign-extended";
    StoreReceivedValue(c, kParameterTable[*FindParameter(0x86)], 230);
    EXPECT_EQ(c.stabGain[1], 230) << "stored as it arrives, pages clamp when they show it";
}

// WireValue sends only the low byte, so WING_TYPE 0x103 goes out as 0x03. EchoConfirms compares
// the echo with the whole field, so 3 never equals 0x103. The flag still holds its default 1, and
// an echoed 5 is not equal to it.
TEST(EchoConfirms, ComparesWholeIntegersAndBytes) {
    GyroConfig c;
    ApplyDefaults(c);
    const auto& wing = kParameterTable[*FindParameter(0x80)];
    c.WING_TYPE = 0x103;
    EXPECT_EQ(WireValue(c, wing), 0x03);
    EXPECT_FALSE(EchoConfirms(c, wing, 0x03));
    c.INSTALL_DIR = 3;
    EXPECT_TRUE(EchoConfirms(c, kParameterTable[*FindParameter(0x81)], 3));
    EXPECT_FALSE(EchoConfirms(c, kParameterTable[*FindParameter(0x9C)], 5))
        << "flags are compared as bytes: 5 does not confirm 1";
    c.dirGain2[1] = 0;
    EXPECT_TRUE(EchoConfirms(c, kParameterTable[*FindParameter(0x9B)], 0));
}

// Angles are stored as 128 plus the angle: 108 gives -20, 148 gives +20, and -5 gives the byte
// 123. A direction byte of 129 counts as plus and 128 as minus.
TEST(Encodings, DirectionsAnglesAndFlags) {
    EXPECT_TRUE(DirectionIsPlus(129));
    EXPECT_FALSE(DirectionIsPlus(128));
    EXPECT_EQ(AngleFromByte(108), -20);
    EXPECT_EQ(AngleFromByte(128), 0);
    EXPECT_EQ(AngleFromByte(148), 20);
    EXPECT_EQ(ByteFromAngle(-5), 123);
    EXPECT_EQ(FlagFromValue(7), 1);
    EXPECT_EQ(FlagFromValue(0), 0);
}

// Every byte value in every element: in-use gains end in 0 to 200 and in-use angles in 108 to
// 148, the nearest end for values outside; everything else is left exactly as it was.
TEST(PullIntoPageRanges, PullsOnlyTheGainsAndAnglesInUse) {
    // All 256 bytes go into every element, so both sides of each clamp are crossed. For example,
    // 250 gives a gain of 200 and an angle of 148, and 50 gives a gain of 50 and an angle of 108.
    for (int value = 0; value < 256; ++value) {
        GyroConfig c;
        c.WING_TYPE = 9;
        c.INSTALL_DIR = -1;
        for (const ArrayField& field : kArrayFields) {
            std::fill(std::begin(c.*field.member), std::end(c.*field.member), uint8_t(value));
        }
        // WING_TYPE 9, INSTALL_DIR -1 and flag byte 7 are values outside any page, so they show
        // that only array elements are pulled.
        c.flagAux1EN = 7;
        GyroConfig pulled = c;
        PullIntoPageRanges(pulled);

        EXPECT_EQ(pulled.WING_TYPE, 9);
        EXPECT_EQ(pulled.INSTALL_DIR, -1);
        EXPECT_EQ(pulled.flagAux1EN, 7);
        // A byte cannot be negative, so a gain only needs its upper end.
        const int gain = std::min(value, 200);
        const int angle = std::clamp(value, 108, 148);
        for (const ArrayField& field : kArrayFields) {
            for (int e = 0; e < 3; ++e) {
                int expected = value;
                // Reserved elements, and in-use elements of any other kind, such as directions,
                // must keep the byte exactly.
                if (ElementInUse(field.member, e) && field.kind == ElementKind::Gain) {
                    expected = gain;
                } else if (ElementInUse(field.member, e) && field.kind == ElementKind::Angle) {
                    expected = angle;
                }
                EXPECT_EQ((pulled.*field.member)[e], expected)
                    << field.key << "[" << e << "] from " << value;
            }
        }
    }
}

// Every array element is counted across all fields, so adding a table row or reserving an element
// changes this count.
TEST(ElementInUse, MatchesTheParameterTable) {
    int inUse = 0;
    for (const ArrayField& field : kArrayFields) {
        for (int e = 0; e < 3; ++e) {
            inUse += ElementInUse(field.member, e) ? 1 : 0;
        }
    }
    EXPECT_EQ(inUse, 20) << "26 parameters less WING_TYPE, INSTALL_DIR and the four flags";
    EXPECT_FALSE(ElementInUse(&GyroConfig::dirGain2, 2));
    EXPECT_FALSE(ElementInUse(&GyroConfig::vertialGain, 0));
    EXPECT_TRUE(ElementInUse(&GyroConfig::sideComp, 2));
}

} // namespace
} // namespace telvo
