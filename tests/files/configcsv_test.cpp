// SPDX-License-Identifier: GPL-3.0-or-later
#include "csvtestutil.h"
#include "files/configcsv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace telvo {
namespace {

using ::testing::HasSubstr;
using namespace telvo::testing;

TEST(FormatConfigCsv, DefaultRecordGivesTheThirtyThreeLines) {
    // The six single keys come first. Then, for each element index 0 to 2, the nine array fields
    // follow in one fixed order, spelled as the keys are spelled.
    GyroConfig c = FactoryDefaults();
    const std::string expected =
        "WING_TYPE,0\r\nINSTALL_DIR,0\r\nflagTelvoEN,1\r\nflagAux1EN,0\r\nflagAux2EN,0\r\n"
        "simpleMode,0\r\n"
        "dirGain[0],255\r\ndirGain2[0],255\r\nstabGain[0],50\r\nlevelGain[0],50\r\n"
        "vertialGain[0],100\r\nsideGain[0],50\r\nlevelComp[0],128\r\nverticalComp[0],128\r\n"
        "sideComp[0],128\r\n"
        "dirGain[1],255\r\ndirGain2[1],255\r\nstabGain[1],80\r\nlevelGain[1],80\r\n"
        "vertialGain[1],100\r\nsideGain[1],100\r\nlevelComp[1],128\r\nverticalComp[1],128\r\n"
        "sideComp[1],128\r\n"
        "dirGain[2],255\r\ndirGain2[2],255\r\nstabGain[2],100\r\nlevelGain[2],100\r\n"
        "vertialGain[2],100\r\nsideGain[2],100\r\nlevelComp[2],128\r\nverticalComp[2],128\r\n"
        "sideComp[2],128\r\n";
    EXPECT_EQ(FormatConfigCsv(c), expected);
}

// Values are written as stored, with no range check.
TEST(FormatConfigCsv, WritesRawValuesInDecimal) {
    GyroConfig c = FactoryDefaults();
    c.WING_TYPE = -1;
    c.INSTALL_DIR = std::numeric_limits<int32_t>::min();
    c.stabGain[2] = 200;
    // Angle bytes are the angle plus 128: +20 gives 148 and -5 gives 123.
    c.levelComp[0] = ByteFromAngle(20);
    c.verticalComp[1] = ByteFromAngle(-5);
    const std::string text = FormatConfigCsv(c);
    EXPECT_THAT(text, HasSubstr("WING_TYPE,-1\r\n"));
    // The lowest int32_t is written in full.
    EXPECT_THAT(text, HasSubstr("INSTALL_DIR,-2147483648\r\n"));
    EXPECT_THAT(text, HasSubstr("stabGain[2],200\r\n"));
    EXPECT_THAT(text, HasSubstr("levelComp[0],148\r\n"));
    EXPECT_THAT(text, HasSubstr("verticalComp[1],123\r\n"));
}

TEST(ApplyConfigCsv, SavedTextLoadsBackToTheSameRecord) {
    // GyroConfig{} is included alongside the other records. The load starts from defaults with
    // flagAux1EN changed, so a field that the text failed to set would show up as a difference.
    for (const GyroConfig& original : {FactoryDefaults(), DistinctBytes(), GyroConfig{}}) {
        GyroConfig loaded = FactoryDefaults();
        loaded.flagAux1EN = 1;
        ApplyConfigCsv(loaded, FormatConfigCsv(original));
        EXPECT_EQ(loaded, original);
    }
}

// One line applied to the default record: which field changes, and to what.
struct LineCase {
    const char* line;
    // Gets a copy of the defaults, and a case with an empty body expects the line to change
    // nothing.
    void (*expect)(GyroConfig&); // turns the defaults into the expected record
};

TEST(ApplyConfigCsvLine, FollowsTheKeyBracketAndNumberRules) {
    // Bytes keep the low 8 bits, so 300 becomes 44 and -1 becomes 255. A number is read after any
    // spaces and a sign, up to the first non-digit. No digits give 0. A flag stores any nonzero
    // value as 1.
    const LineCase cases[] = {
        {"WING_TYPE,-1", [](GyroConfig& c) { c.WING_TYPE = -1; }},
        {"WING_TYPE,7", [](GyroConfig& c) { c.WING_TYPE = 7; }},
        {"INSTALL_DIR,2", [](GyroConfig& c) { c.INSTALL_DIR = 2; }},
        {"INSTALL_DIR,  +3", [](GyroConfig& c) { c.INSTALL_DIR = 3; }},
        {"INSTALL_DIR,\t-4x", [](GyroConfig& c) { c.INSTALL_DIR = -4; }},
        {"stabGain[1],300", [](GyroConfig& c) { c.stabGain[1] = 44; }},
        {"stabGain[1],-1", [](GyroConfig& c) { c.stabGain[1] = 255; }},
        {"stabGain[0],60 ;x", [](GyroConfig& c) { c.stabGain[0] = 60; }},
        {"stabGain[2],250", [](GyroConfig& c) { c.stabGain[2] = 250; }},
        {"sideComp[2],148", [](GyroConfig& c) { c.sideComp[2] = 148; }},
        {"dirGain2[2],0", [](GyroConfig& c) { c.dirGain2[2] = 0; }},
        {"stabGain[5],50", [](GyroConfig&) {}},
        {"stabGain[9],50", [](GyroConfig&) {}},
        {"stabGain,50", [](GyroConfig&) {}},
        {"stabgain[0],50", [](GyroConfig&) {}},
        {"flagAux1EN,7", [](GyroConfig& c) { c.flagAux1EN = 1; }},
        {"flagAux2EN,-3", [](GyroConfig& c) { c.flagAux2EN = 1; }},
        {"flagTelvoEN,abc", [](GyroConfig& c) { c.flagTelvoEN = 0; }},
        {"simpleMode,1", [](GyroConfig& c) { c.simpleMode = 1; }},
        {"WING_TYPE,", [](GyroConfig& c) { c.WING_TYPE = 0; }},
        {"", [](GyroConfig&) {}},
        {",5", [](GyroConfig&) {}},
        {"WING_TYPE", [](GyroConfig&) {}}, // no comma: empty key
        {"WING_TYPE 5", [](GyroConfig&) {}},
        {"UNKNOWN,5", [](GyroConfig&) {}},
        {"WING_TYPE ,5", [](GyroConfig&) {}}, // keys match exactly
        // The first "[" of the line cuts the key, wherever it stands.
        {"WING_TYPE[x],3", [](GyroConfig& c) { c.WING_TYPE = 3; }},
        {"WING_TYPE,3 [x]", [](GyroConfig& c) { c.WING_TYPE = 3; }},
        {"stabGain,9[1]", [](GyroConfig& c) { c.stabGain[1] = 9; }},
        {"[stabGain,5", [](GyroConfig&) {}},
        // The index is the one character after "[": a digit, or 0 for anything else.
        {"stabGain[x],9", [](GyroConfig& c) { c.stabGain[0] = 9; }},
        {"stabGain[,9", [](GyroConfig& c) { c.stabGain[0] = 9; }},
        {"stabGain[12],9", [](GyroConfig& c) { c.stabGain[1] = 9; }},
        {"stabGain[", [](GyroConfig&) {}},
        // Past 64 bits the number saturates, then the field keeps its low bits.
        {"WING_TYPE,4294967297", [](GyroConfig& c) { c.WING_TYPE = 1; }},
        {"WING_TYPE,99999999999999999999999", [](GyroConfig& c) { c.WING_TYPE = -1; }},
        {"WING_TYPE,-99999999999999999999999", [](GyroConfig& c) { c.WING_TYPE = 0; }},
        {"WING_TYPE,-9223372036854775808", [](GyroConfig& c) { c.WING_TYPE = 0; }},
        {"WING_TYPE,9223372036854775807", [](GyroConfig& c) { c.WING_TYPE = -1; }},
        {"INSTALL_DIR,2147483648", [](GyroConfig& c) { c.INSTALL_DIR = INT32_MIN; }},
        {"levelGain[1],99999999999999999999999", [](GyroConfig& c) { c.levelGain[1] = 255; }},
        {"flagAux1EN,18446744073709551616", [](GyroConfig& c) { c.flagAux1EN = 1; }},
        {"levelGain[1],-", [](GyroConfig& c) { c.levelGain[1] = 0; }},
    };
    for (const auto& c : cases) {
        // Each line is applied alone to fresh defaults, so no case sees another's changes.
        GyroConfig got = FactoryDefaults(), want = FactoryDefaults();
        c.expect(want);
        ApplyConfigCsvLine(got, c.line);
        EXPECT_EQ(got, want) << "line: " << c.line;
    }
}

TEST(ApplyConfigCsv, LineEndsAndRepeatsAndPartialFiles) {
    GyroConfig lf = FactoryDefaults(), crlf = FactoryDefaults();
    const std::string lines[] = {"WING_TYPE,2", "stabGain[0],11", "flagAux2EN,1"};
    std::string lfText, crlfText;
    // The same three lines with LF and with CRLF ends must load alike.
    for (const auto& line : lines) {
        lfText += line + "\n";
        crlfText += line + "\r\n";
    }
    ApplyConfigCsv(lf, lfText);
    ApplyConfigCsv(crlf, crlfText);
    EXPECT_EQ(lf, crlf);
    EXPECT_EQ(lf.WING_TYPE, 2);
    EXPECT_EQ(lf.stabGain[0], 11);
    EXPECT_EQ(lf.flagAux2EN, 1);

    GyroConfig c = FactoryDefaults();
    // The last line has no line end and is still read.
    ApplyConfigCsv(c, "stabGain[0],11\r\nstabGain[0],12\r\nstabGain[0],13"); // no final line end
    EXPECT_EQ(c.stabGain[0], 13) << "the last line of a key wins";

    c = FactoryDefaults();
    // Empty text leaves the record untouched.
    ApplyConfigCsv(c, "");
    EXPECT_EQ(c, FactoryDefaults());
}

TEST(ApplyConfigCsv, BadBytesNeverCrashAndCountAsText) {
    // A NUL byte in the number ends it, and a NUL byte in the key makes the key unknown.
    std::string nul = "WING_TYPE,5";
    nul.push_back('\0');
    nul += "9\r\nINSTALL_DIR";
    nul.push_back('\0');
    nul += ",3\r\n";
    GyroConfig c = FactoryDefaults();
    ApplyConfigCsv(c, nul);
    EXPECT_EQ(c.WING_TYPE, 5) << "a NUL ends the number like any other non-digit";
    EXPECT_EQ(c.INSTALL_DIR, 0) << "a key with a NUL in it is no key";

    std::string binary;
    // 4096 bytes from a fixed formula, used only as unreadable input.
    for (int i = 0; i < 4096; ++i) {
        binary.push_back(char((i * 131 + 7) & 0xFF));
    }
    c = FactoryDefaults();
    // The "\n" puts the good line on a line of its own, whatever the last garbage byte was.
    ApplyConfigCsv(c, binary + "\nsideGain[2],77\n");
    EXPECT_EQ(c.sideGain[2], 77) << "a good line after garbage still loads";

    c = FactoryDefaults();
    // 3 << 20 nines saturate the number, and the byte keeps the low 8 bits, 255. The 2 << 20
    // brackets form a line with no key. The line after both still loads.
    ApplyConfigCsv(c, "levelComp[1]," + std::string(3 << 20, '9') + "\r\n" +
                          std::string(2 << 20, '[') + "\r\nWING_TYPE,1\r\n");
    EXPECT_EQ(c.levelComp[1], 255);
    EXPECT_EQ(c.WING_TYPE, 1);
}

TEST(SaveConfigCsv, WritesTheFileAndLoadReadsItBack) {
    TempDir dir;
    const fs::path file = dir.path() / "gyro.csv";
    const GyroConfig original = DistinctBytes();
    // The saved bytes must be exactly what FormatConfigCsv gives, with no other name left in the
    // folder.
    ASSERT_TRUE(SaveConfigCsv(original, file.string()).ok);
    EXPECT_EQ(ReadFile(file), FormatConfigCsv(original));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"gyro.csv"});

    // Loading over the defaults must bring back every DistinctBytes field, and success leaves the
    // error empty.
    GyroConfig loaded = FactoryDefaults();
    const FileResult result = LoadConfigCsv(loaded, file.string());
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(loaded, original);
}

TEST(LoadConfigCsv, AFileWithFewerLinesLoadsWhatItHas) {
    TempDir dir;
    const fs::path file = dir.path() / "part.csv";
    // A file with one line changes only that field.
    WriteFile(file, "INSTALL_DIR,2\r\n");
    GyroConfig record = DistinctBytes();
    ASSERT_TRUE(LoadConfigCsv(record, file.string()).ok);
    GyroConfig expected = DistinctBytes();
    expected.INSTALL_DIR = 2;
    EXPECT_EQ(record, expected);
    EXPECT_EQ(InstallDirName(record.INSTALL_DIR), "Right up");

    // An empty file still loads successfully and leaves the record as it was.
    WriteFile(file, "");
    record = DistinctBytes();
    ASSERT_TRUE(LoadConfigCsv(record, file.string()).ok);
    EXPECT_EQ(record, DistinctBytes()) << "an empty file changes nothing";
}

} // namespace
} // namespace telvo
