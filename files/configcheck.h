// SPDX-License-Identifier: GPL-3.0-or-later
// Checking a configuration file before its values reach the gyro. Load itself takes any text
// (unknown lines ignored, missing keys kept, numbers cut to their field); the check lists every
// line where that would put a value on the wire that the file's author did not write, so a front
// end can refuse the file or say what it changed. Both front ends use it.
#pragma once

#include "files/configcsv.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo {

enum class ConfigProblemKind {
    OutOfRange,  // a number the field holds, outside what the pages allow
    DoesNotFit,  // a number the field cannot hold: Load would keep only its low bits
    NotANumber,  // the value is not a whole decimal number: Load would read its leading digits
    UnknownKey,  // the key before the comma is none of the 33
    NoComma,     // a line that is not key, comma and value at all
    RepeatedKey, // the key was on an earlier line too: Load keeps the last one
    MissingKey,  // one of the 33 keys is on no line
};

struct ConfigProblem {
    ConfigProblemKind kind = ConfigProblemKind::UnknownKey;
    int line = 0;        // 1 for the first line; 0 for a missing key
    std::string key;     // as the line spells it (unprintable bytes escaped), or the missing key
    std::string value;   // the value text as the line gives it, white space trimmed
    std::string allowed; // what the field takes, in words ("0 to 200"); empty for unknown lines
    int firstLine = 0;   // RepeatedKey: the line that gave the key first
    // OutOfRange only: the value the pages make of it when they show it (PullIntoPageRanges),
    // or the file rule for flags (1 for any nonzero number). None when the pages keep it as it
    // is, as they do for WING_TYPE, INSTALL_DIR and the directions.
    std::optional<long long> pulledInTo;
};

struct ConfigFileCheck {
    GyroConfig config; // the base with the file applied line by line, as Load does
    // In the order of the lines, then the missing keys (none when no line is a configuration
    // line: such a file is refused as a whole).
    std::vector<ConfigProblem> problems;
    int configLines = 0; // lines whose key is one of the 33

    // A file without a single configuration line is not a configuration file at all.
    bool HasConfigLine() const { return configLines > 0; }
    bool HasMissingKeys() const;
};

// Checks text as a configuration file and loads it over base, as Load would.
ConfigFileCheck CheckConfigCsv(std::string_view text, const GyroConfig& base);

// What the field of a key takes, in words: "0 to 200", "0 or 255", "108 to 148 (...)".
std::string AllowedValues(const ConfigFileKey& key);

// Why a file is no configuration at all: "my.csv holds no configuration line (...)".
std::string NoConfigurationLineText(std::string_view fileName);

// One problem without its file and line, the setting named with its key:
// "gyro-gain.elevator (stabGain[1]) = 300: out of range, allowed 0 to 200".
std::string DescribeConfigProblem(const ConfigProblem& problem);

// One problem with its file and line: "my.csv:7: gyro-gain.elevator (stabGain[1]) = 300: ...".
std::string ConfigProblemLine(const ConfigProblem& problem, std::string_view fileName);

// The missing keys in one line: "my.csv: 2 of the 33 keys missing: wing-type (WING_TYPE),
// sideComp[2]"; empty when none is missing.
std::string MissingKeysLine(const ConfigFileCheck& check, std::string_view fileName);

// Every problem as lines for one message: one line each, the missing keys together, at most
// maxLines lines and then one that counts the rest.
std::string DescribeConfigProblems(const ConfigFileCheck& check, std::string_view fileName,
                                   std::size_t maxLines);

} // namespace telvo
