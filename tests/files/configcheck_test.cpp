// SPDX-License-Identifier: GPL-3.0-or-later
// The check of a configuration file: which lines are problems, of what kind, what --clamp would
// make of a value, and that the loaded record is always the one Load gives.
#include "csvtestutil.h"
#include "files/configcheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace telvo {
namespace {

using ::testing::HasSubstr;
using namespace telvo::testing;

// The text with the line of key replaced by line (empty: the line left out).
std::string Replaced(std::string text, const std::string& key, const std::string& line) {
    // Appending the comma makes the match end where the key ends, so a key cannot match the start
    // of a longer key.
    const std::size_t at = text.find(key + ",");
    EXPECT_NE(at, std::string::npos) << key;
    // The end is just past the "\r\n" that closes the key's line, which relies on the CRLF line
    // ends that FormatConfigCsv writes.
    const std::size_t end = text.find("\r\n", at) + 2;
    // An empty replacement drops the whole line with its line end. Any other replacement gets its
    // own "\r\n", so the lines after it stay separate.
    text.replace(at, end - at, line.empty() ? "" : line + "\r\n");
    return text;
}

// The saved defaults with the line of key replaced.
std::string DefaultsWith(const std::string& key, const std::string& line) {
    return Replaced(FormatConfigCsv(FactoryDefaults()), key, line);
}

// A problem in a few words, for comparing lists: "18 OutOfRange stabGain[1]=250 ->200".
std::string Brief(const ConfigProblem& p) {
    // The names are picked by int(p.kind), so their order has to follow the enumerators of
    // ConfigProblemKind.
    static const char* kKinds[] = {"OutOfRange", "DoesNotFit",  "NotANumber", "UnknownKey",
                                   "NoComma",    "RepeatedKey", "MissingKey"};
    std::string text = std::to_string(p.line) + " " + kKinds[int(p.kind)] + " " + p.key;
    // An empty value adds no "=". So "flagTelvoEN," briefs as "34 RepeatedKey flagTelvoEN", and a
    // missing key as "0 MissingKey stabGain[0]".
    if (!p.value.empty()) {
        text += "=" + p.value;
    }
    // Only some out-of-range problems carry the clamp's result. In the cases below, DoesNotFit,
    // direction and WING_TYPE problems show none.
    if (p.pulledInTo) {
        text += " ->" + std::to_string(*p.pulledInTo);
    }
    return text;
}

// The briefs keep the order of check.problems, so comparing the vectors checks the order too.
std::vector<std::string> Briefs(const ConfigFileCheck& check) {
    std::vector<std::string> briefs;
    for (const ConfigProblem& problem : check.problems) {
        briefs.push_back(Brief(problem));
    }
    return briefs;
}

TEST(CheckConfigCsv, NamesEveryProblemWithItsLineAndWhatTheClampMakesOfIt) {
    std::string binary;
    // Builds 600 bytes from a fixed formula. The case only expects some problem, because the exact
    // list for these bytes is not spelled out.
    for (int i = 0; i < 600; ++i) {
        binary.push_back(char((i * 151 + 3) & 0xFF));
    }
    // Each case gives the text, whether HasConfigLine must hold, and the expected briefs in order.
    // On one line, a repeat comes before the value's own problem. Missing keys come last, as in
    // the "unknown keys" case, where renaming stabgain[0] leaves stabGain[0] missing.
    const struct {
        const char* name;
        std::string text;
        bool configLine;
        std::vector<std::string> problems;
    } cases[] = {
        {"a saved file", FormatConfigCsv(FactoryDefaults()), true, {}},
        {"LF line ends, spaces around the number and a blank line",
         "\n" + DefaultsWith("stabGain[1]", "stabGain[1], +90 \t"),
         true,
         {}},
        {"empty", "", false, {}},
        {"a password file",
         "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n",
         false,
         {"1 NoComma root:x:0:0:root:/root:/bin/bash",
          "2 NoComma daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin"}},
        {"gain above 200: the page shows 200",
         DefaultsWith("stabGain[1]", "stabGain[1],250"),
         true,
         {"18 OutOfRange stabGain[1]=250 ->200"}},
        {"gain that does not fit its byte (would load as 44)",
         DefaultsWith("stabGain[1]", "stabGain[1],300"),
         true,
         {"18 DoesNotFit stabGain[1]=300"}},
        {"negative gain (would load as 255)",
         DefaultsWith("sideGain[2]", "sideGain[2],-1"),
         true,
         {"30 DoesNotFit sideGain[2]=-1"}},
        {"angle byte 0: the page shows -20",
         DefaultsWith("levelComp[0]", "levelComp[0],0"),
         true,
         {"13 OutOfRange levelComp[0]=0 ->108"}},
        {"angle in degrees instead of the byte",
         DefaultsWith("sideComp[2]", "sideComp[2],-5"),
         true,
         {"33 DoesNotFit sideComp[2]=-5"}},
        {"angle byte 149",
         DefaultsWith("verticalComp[1]", "verticalComp[1],149"),
         true,
         {"23 OutOfRange verticalComp[1]=149 ->148"}},
        {"reserved elements take any byte",
         DefaultsWith("levelGain[2]", "levelGain[2],250"),
         true,
         {}},
        {"but not a number past a byte",
         DefaultsWith("dirGain2[2]", "dirGain2[2],256"),
         true,
         {"26 DoesNotFit dirGain2[2]=256"}},
        {"direction other than 0 or 255: the page never changes it",
         DefaultsWith("dirGain[0]", "dirGain[0],100"),
         true,
         {"7 OutOfRange dirGain[0]=100"}},
        {"wing type 3: the page keeps its choice",
         DefaultsWith("WING_TYPE", "WING_TYPE,3"),
         true,
         {"1 OutOfRange WING_TYPE=3"}},
        {"mounting -1",
         DefaultsWith("INSTALL_DIR", "INSTALL_DIR,-1"),
         true,
         {"2 OutOfRange INSTALL_DIR=-1"}},
        {"wing type past 32 bits (would load as 1)",
         DefaultsWith("WING_TYPE", "WING_TYPE,4294967297"),
         true,
         {"1 DoesNotFit WING_TYPE=4294967297"}},
        {"flag 7: stored as 1 all the same",
         DefaultsWith("flagAux1EN", "flagAux1EN,7"),
         true,
         {"4 OutOfRange flagAux1EN=7 ->1"}},
        {"values that are not whole numbers",
         DefaultsWith("stabGain[0]", "stabGain[0],60 ;x") + "flagTelvoEN,\r\n",
         true,
         {"9 NotANumber stabGain[0]=60 ;x", "34 RepeatedKey flagTelvoEN",
          "34 NotANumber flagTelvoEN"}},
        {"unknown keys: other letter case, a space, an index past 2, no index",
         DefaultsWith("stabGain[0]", "stabgain[0],50") + "sideComp[0] ,128\r\nstabGain[5],1\r\n"
                                                         "stabGain,1\r\n",
         true,
         {"9 UnknownKey stabgain[0]=50", "34 UnknownKey sideComp[0] =128",
          "35 UnknownKey stabGain[5]=1", "36 UnknownKey stabGain=1", "0 MissingKey stabGain[0]"}},
        {"a key given twice",
         FormatConfigCsv(FactoryDefaults()) + "stabGain[0],60\r\n",
         true,
         {"34 RepeatedKey stabGain[0]=60"}},
        {"missing keys, reserved ones included", "INSTALL_DIR,2\r\n", true,
         [] {
             std::vector<std::string> missing;
             for (const ConfigFileKey& key : ConfigFileKeys()) {
                 if (key.name != "INSTALL_DIR") {
                     missing.push_back("0 MissingKey " + key.name);
                 }
             }
             return missing;
         }()},
        {"binary bytes", binary, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The base is DistinctBytes, so any field the text does not set stays visibly different
        // from the factory defaults.
        const ConfigFileCheck check = CheckConfigCsv(c.text, DistinctBytes());
        EXPECT_EQ(check.HasConfigLine(), c.configLine);
        // The bytes built above have no listed problems, so for them only a non-empty list is
        // checked.
        if (c.name != std::string("binary bytes")) {
            EXPECT_EQ(Briefs(check), c.problems);
        } else {
            EXPECT_FALSE(check.problems.empty());
        }
        // Loads the same text over the same base with ApplyConfigCsv. Equal records show that the
        // check never builds its record differently from Load, even for garbage, repeats and
        // missing keys.
        GyroConfig loaded = DistinctBytes();
        ApplyConfigCsv(loaded, c.text);
        EXPECT_EQ(check.config, loaded) << "the record is the one Load gives, over the base";
    }
}

// A file Save writes from a record the pages could hold has no problem, and loads back to that
// record whatever the base.
TEST(CheckConfigCsv, AFileSavedFromValuesInRangeIsClean) {
    // Puts every page value at an edge of its range: gains 0 or 200, angle bytes 108 or 148 (the
    // angle -20 or +20 plus 128), direction 0. Element 1 takes the low end and the others the high
    // end.
    GyroConfig extremes = FactoryDefaults();
    extremes.WING_TYPE = 2;
    extremes.INSTALL_DIR = 3;
    // Each array field is reached through its pointer to member, and all three elements are set,
    // including those the check treats as reserved.
    for (const ArrayField& field : kArrayFields) {
        for (int e = 0; e < 3; ++e) {
            const uint8_t value = field.kind == ElementKind::Direction ? 0
                                  : field.kind == ElementKind::Gain    ? (e == 1 ? 0 : 200)
                                                                       : (e == 1 ? 108 : 148);
            (extremes.*field.member)[e] = value;
        }
    }
    extremes.flagTelvoEN = 0;
    extremes.flagAux1EN = extremes.flagAux2EN = extremes.simpleMode = 1;
    // Both the plain defaults and the extremes must save to a file with no problems.
    for (const GyroConfig& record : {FactoryDefaults(), extremes}) {
        const ConfigFileCheck check = CheckConfigCsv(FormatConfigCsv(record), DistinctBytes());
        // On failure, the message shows up to 10 of the problems found.
        EXPECT_TRUE(check.problems.empty()) << DescribeConfigProblems(check, "f", 10);
        // Each of the 33 saved lines counts as a configuration line.
        EXPECT_EQ(check.configLines, 33);
        // The file loads exactly over the DistinctBytes base, so no field is left over from the
        // base.
        EXPECT_EQ(check.config, record);
    }
}

// What the clamp says a value becomes is what PullIntoPageRanges (the pages) makes of the
// loaded record.
TEST(CheckConfigCsv, PulledInValuesAreWhatThePagesMakeOfTheRecord) {
    // Starts from the full defaults, so each appended line repeats a key and is also out of range.
    // Because the last line of a key wins, the record holds these values.
    std::string text = FormatConfigCsv(FactoryDefaults());
    // For example, stabGain[0] 201 becomes 200, levelComp[1] 107 becomes 108, sideComp[0] 149
    // becomes 148, and verticalComp[2] 0 becomes 108. simpleMode -3 is already stored as 1.
    for (const char* line : {"stabGain[0],201", "levelGain[1],255", "levelComp[1],107",
                             "sideComp[0],149", "verticalComp[2],0", "simpleMode,-3"}) {
        text += std::string(line) + "\r\n";
    }
    const ConfigFileCheck check = CheckConfigCsv(text, FactoryDefaults());
    // The clamp is applied to a copy, so check.config itself stays as loaded.
    GyroConfig pulled = check.config;
    PullIntoPageRanges(pulled);
    int pulledIn = 0;
    for (const ConfigProblem& problem : check.problems) {
        // RepeatedKey problems carry no clamp result, so they are skipped.
        if (problem.kind != ConfigProblemKind::OutOfRange) {
            continue;
        }
        ASSERT_TRUE(problem.pulledInTo) << problem.key;
        // Finds the key by name to read its field from the clamped record through key.Value.
        for (const ConfigFileKey& key : ConfigFileKeys()) {
            if (key.name == problem.key) {
                EXPECT_EQ(key.Value(pulled), *problem.pulledInTo) << problem.key;
                ++pulledIn;
            }
        }
    }
    // Six matches show that each appended line was reported out of range once and matched one key.
    EXPECT_EQ(pulledIn, 6);
}

TEST(DescribeConfigProblems, OneLineEachWithFileLineKeyValueAndRange) {
    const std::string text =
        Replaced(DefaultsWith("sideComp[2]", ""), "stabGain[1]", "stabGain[1],300") +
        "levelComp[0],160\r\nWING_TYPE,7\r\nwho,5\r\nstabGain[2],1x\r\n" +
        std::string("bad\x01\xff") + std::string(100, 'z') + "\r\n";
    const ConfigFileCheck check = CheckConfigCsv(text, FactoryDefaults());
    // A limit of 10 equals the 10 problems found, so every one is listed.
    const std::string described = DescribeConfigProblems(check, "my.csv", 10);
    // Known keys show a name with the raw key in parentheses, and unknown ones show the key
    // quoted. A value that is not a number is quoted. The unreadable line shows its bytes as \x
    // escapes, then 55 of the z's and "...". The missing keys come last, under one count of the
    // 33.
    const std::vector<std::string> expected = {
        std::string("my.csv:18: gyro-gain.elevator (stabGain[1]) = 300: ") +
            "does not fit its field, allowed 0 to 200",
        "my.csv:33: auto-level-offset.aileron (levelComp[0]) = 160: repeated, first on line 13",
        std::string("my.csv:33: auto-level-offset.aileron (levelComp[0]) = 160: ") +
            "out of range, allowed 108 to 148 (the angle -20 to +20 plus 128)",
        "my.csv:34: wing-type (WING_TYPE) = 7: repeated, first on line 1",
        "my.csv:34: wing-type (WING_TYPE) = 7: out of range, allowed 0 to 2",
        "my.csv:35: \"who\" = 5: unknown key",
        "my.csv:36: gyro-gain.rudder (stabGain[2]) = 1x: repeated, first on line 27",
        "my.csv:36: gyro-gain.rudder (stabGain[2]) = \"1x\": not a whole number, allowed 0 to 200",
        "my.csv:37: \"bad\\x01\\xFF" + std::string(55, 'z') +
            "...\": not a key, a comma and a "
            "number",
        "my.csv: 1 of the 33 keys missing: knife-edge-offset.rudder (sideComp[2])",
    };
    // Each described problem ends in "\n", the last one too.
    std::string want;
    for (const std::string& line : expected) {
        want += line + "\n";
    }
    EXPECT_EQ(described, want);

    // A reserved element is no setting: its key alone.
    const ConfigFileCheck reserved =
        CheckConfigCsv(DefaultsWith("sideComp[1]", "sideComp[1],256"), FactoryDefaults());
    EXPECT_EQ(DescribeConfigProblems(reserved, "r.csv", 10),
              "r.csv:24: sideComp[1] = 256: does not fit its field, allowed 0 to 255\n");

    // With a limit of 3, the 10 problems become 3 lines plus one "and 7 more" line, so 4 line ends
    // in all.
    const std::string cut = DescribeConfigProblems(check, "my.csv", 3);
    EXPECT_THAT(cut, HasSubstr("my.csv: and 7 more problems\n"));
    EXPECT_EQ(std::count(cut.begin(), cut.end(), '\n'), 4);
}

} // namespace
} // namespace telvo
