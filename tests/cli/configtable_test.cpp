// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/configtable.h"
#include "tests/support/records.h"

#include <gtest/gtest.h>

namespace telvo::cli {
namespace {

using telvo::testing::FactoryDefaults;

// The line of the table that starts with the label.
std::string Line(const std::string& table, std::string_view label) {
    // Walks the table one newline-ended line at a time; the tables checked here end in a newline,
    // so at reaches the table's size after the last line.
    for (std::size_t at = 0; at < table.size();) {
        const std::size_t end = table.find('\n', at);
        std::string line = table.substr(at, end - at);
        // rfind from position 0 only tests whether the line begins with label, so a short label
        // such as "Mounting" matches the first line that starts with it.
        if (line.rfind(label, 0) == 0) {
            return line;
        }
        at = end + 1;
    }
    // No expected line equals this text, so a missing label fails the comparison and names the
    // label in the message.
    return "(no line " + std::string(label) + ")";
}

TEST(ConfigTable, ShowsTheFactoryDefaultsGroupedLikeThePages) {
    // Values start in one column, two spaces past the longest labels (the 27-character "Angle
    // Gain" ones), and the factory defaults show every direction as + and every offset as 0°.
    EXPECT_EQ(FormatConfigTable(FactoryDefaults()),
              "Wing Type                    Wing_Rud_Ele_Ail\n"
              "Mounting Type                Level\n"
              "Compensation Direction       AIL +  AIL2 +  ELE +  ELE2 +  RUD +\n"
              "Gyro Gain: Stabilize Mode    Aileron 50%  Elevator 80%  Rudder 100%\n"
              "Angle Gain: Auto Level Mode  Aileron 50%  Elevator 80%\n"
              "Angle Gain: Hover Mode       Elevator 100%  Rudder 100%\n"
              "Angle Gain: Knife Edge Mode  Aileron 50%  Rudder 100%\n"
              "Offset Angle of Auto Level   Aileron 0°  Elevator 0°\n"
              "Offset Angle of Hover        Elevator 0°  Rudder 0°\n"
              "Offset Angle of Knife Edge   Aileron 0°  Rudder 0°\n"
              "Telvo Enable                 on\n"
              "AUX1                         off\n"
              "AUX2                         off\n"
              "Convenient Mode              off\n");
}

TEST(ConfigTable, DecodesEveryKindOfValue) {
    // Each case changes a field or two of the factory defaults and checks only the line that
    // starts with label.
    const struct {
        const char* name;
        void (*change)(GyroConfig&);
        std::string_view label;
        std::string line;
    } cases[] = {
        {"delta wing", [](GyroConfig& c) { c.WING_TYPE = 1; }, "Wing Type",
         "Wing Type                    Wing_Delta_Ail  /  Wing_Flying"},
        {"unknown wing type", [](GyroConfig& c) { c.WING_TYPE = 7; }, "Wing Type",
         "Wing Type                    7 (unknown)"},
        {"left up", [](GyroConfig& c) { c.INSTALL_DIR = 3; }, "Mounting",
         "Mounting Type                Left up"},
        {"negative mounting", [](GyroConfig& c) { c.INSTALL_DIR = -1; }, "Mounting",
         "Mounting Type                -1 (unknown)"},
        {"directions split at 128",
         [](GyroConfig& c) {
             // As the expected line reads, the directions interleave the two arrays (AIL
             // dirGain[0], AIL2 dirGain2[0], ELE dirGain[1], ELE2 dirGain2[1], RUD dirGain[2]) and
             // only values above 128 show +: 129 and 200 give +, while 128 and 0 give -.
             c.dirGain[0] = 129;
             c.dirGain[1] = 128;
             c.dirGain[2] = 0;
             c.dirGain2[0] = 0;
             c.dirGain2[1] = 200;
         },
         "Compensation", "Compensation Direction       AIL +  AIL2 -  ELE -  ELE2 +  RUD -"},
        {"gains as stored, out of range included",
         [](GyroConfig& c) {
             // Gains print as the stored percentage with no clamping, so 200 and 250 appear as
             // they are.
             c.stabGain[0] = 0;
             c.stabGain[1] = 200;
             c.stabGain[2] = 250;
         },
         "Gyro Gain", "Gyro Gain: Stabilize Mode    Aileron 0%  Elevator 200%  Rudder 250%"},
        {"angle limits",
         [](GyroConfig& c) {
             // Offsets print as the stored value less 128 with an explicit sign: 108 gives -20°
             // and 148 gives +20°.
             c.levelComp[0] = 108;
             c.levelComp[1] = 148;
         },
         "Offset Angle of Auto", "Offset Angle of Auto Level   Aileron -20°  Elevator +20°"},
        {"flags",
         [](GyroConfig& c) {
             // Only the Convenient line is checked, and simpleMode 1 reads on there.
             c.flagTelvoEN = 0;
             c.simpleMode = 1;
         },
         "Convenient", "Convenient Mode              on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GyroConfig config = FactoryDefaults();
        c.change(config);
        EXPECT_EQ(Line(FormatConfigTable(config), c.label), c.line);
    }
}

// The table shows only the axes each mode uses (no rudder for Auto Level, no aileron for Hover, no
// elevator for Knife Edge) and no third dirGain2 entry, so changing those elements must leave the
// whole table unchanged.
TEST(ConfigTable, LeavesOutTheReservedElements) {
    GyroConfig changed = FactoryDefaults();
    changed.dirGain2[2] = 0;
    changed.levelGain[2] = 7;
    changed.vertialGain[0] = 7;
    changed.sideGain[1] = 7;
    changed.levelComp[2] = 7;
    changed.verticalComp[0] = 7;
    changed.sideComp[1] = 7;
    EXPECT_EQ(FormatConfigTable(changed), FormatConfigTable(FactoryDefaults()));
}

TEST(ConfigTable, DegreeSignOnlyForAUtf8CharacterSet) {
    struct Case {
        std::string_view codeset;
        std::string_view sign;
    };
    // Any spelling of UTF-8, in either case and with or without the hyphen, gets the sign; every
    // other set, the empty name and UTF-16 included, gets the text deg.
    const Case cases[] = {
        {"UTF-8", "\u00B0"},   {"utf8", "\u00B0"}, {"UTF8", "\u00B0"}, {"ANSI_X3.4-1968", "deg"},
        {"ISO-8859-1", "deg"}, {"", "deg"},        {"UTF-16", "deg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DegreeSignFor(c.codeset), c.sign) << c.codeset;
    }
    // The sign passed to FormatConfigTable replaces ° after each offset, with no space before it.
    EXPECT_EQ(Line(FormatConfigTable(FactoryDefaults(), DegreeSignFor("ANSI_X3.4-1968")),
                   "Offset Angle of Knife"),
              "Offset Angle of Knife Edge   Aileron 0deg  Rudder 0deg");
}

} // namespace
} // namespace telvo::cli
