// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/configcheck.h"

#include "config/settingnames.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <limits>

namespace telvo {

namespace {

// Longest key or value text a message quotes; a binary file's "line" can be megabytes.
constexpr std::size_t kMaxQuoted = 60;

// The argument is cast to unsigned char because std::isspace on a negative char other than EOF is
// undefined, and bytes above 0x7F are negative where char is signed.
bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// An all-blank text trims down to empty, which is how CheckConfigCsv recognises blank lines.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The text as one printable line: other bytes as \xNN, cut short with "..." when long.
std::string Printable(std::string_view text) {
    // Each byte outside 0x20 to 0x7E becomes four characters from the two nibbles, so a tab (0x09)
    // is shown as \x09. Exactly 60 bytes print whole, and "..." is added only when a 61st byte
    // exists.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == kMaxQuoted) {
            out += "...";
            break;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(char(byte));
        } else {
            out += "\\x";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
    return out;
}

// An optional sign and at least one digit, and nothing else: the only values Load reads as
// written.
bool IsWholeNumber(std::string_view text) {
    // "+" or "-" alone is refused because nothing is left after the sign. No white space is
    // allowed, so callers must pass trimmed text; "-0" and "+007" pass.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The match is exact and case-sensitive, so " WING_TYPE" or "wing_type" is unknown. The index
// returned follows ConfigFileKeys' order and is the slot CheckConfigCsv uses in firstLine.
std::optional<std::size_t> FindKey(std::string_view name) {
    const auto& keys = ConfigFileKeys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

// Integer and Flag keys are always in use; for an element, ElementInUse decides.
bool InUse(const ConfigFileKey& key) {
    return key.field != ConfigFileKey::Field::Element ||
           ElementInUse(key.array->member, key.element);
}

// Whether number, which fits the key's field, lies outside what the pages allow; pulledInTo gets
// what the pages (or the file rule for flags) make of it, where they pull it in.
bool OutOfRange(const ConfigFileKey& key, int64_t number, std::optional<long long>& pulledInTo) {
    // Callers pass only numbers that already fit the field, so an element's number is 0 to 255 and
    // the uint8_t store below is exact. pulledInTo is written only on the paths that return true.
    switch (key.field) {
    case ConfigFileKey::Field::Integer: {
        const int count = key.integer == &GyroConfig::WING_TYPE ? kWingTypeCount : kInstallDirCount;
        // The pages keep their previous choice for any other value: nothing pulls it in.
        return number < 0 || number >= count;
    }
    case ConfigFileKey::Field::Flag:
        if (number == 0 || number == 1) {
            return false;
        }
        pulledInTo = FlagFromValue(number);
        return true;
    case ConfigFileKey::Field::Element:
        break;
    }
    if (!InUse(key)) {
        return false; // never shown, never sent
    }
    if (key.array->kind == ElementKind::Direction) {
        // The gain page shows any byte as "+" or "-" but stores nothing until clicked.
        return number != kDirectionMinus && number != kDirectionPlus;
    }
    // The byte is placed in an otherwise default record, and only this element is read back after
    // PullIntoPageRanges. A difference means the pages would show something else, and that value
    // is reported as pulledInTo.
    GyroConfig shown;
    (shown.*(key.array->member))[key.element] = uint8_t(number);
    PullIntoPageRanges(shown);
    const long long pulled = key.Value(shown);
    if (pulled == number) {
        return false;
    }
    pulledInTo = pulled;
    return true;
}

// The problem with one value text of a known key, if it has one.
std::optional<ConfigProblem> CheckValue(const ConfigFileKey& key, std::string_view valueText) {
    // The checks run in a fixed order: not a number, then does not fit, then out of range. Only
    // the first failure is reported. value and allowed are filled in first so that every kind
    // carries them.
    ConfigProblem problem;
    problem.value = Printable(valueText);
    problem.allowed = AllowedValues(key);
    if (!IsWholeNumber(valueText)) {
        problem.kind = ConfigProblemKind::NotANumber;
        return problem;
    }
    // A validated whole number reads back exactly. Past the 64-bit range it saturates, but it
    // still lies outside int32 and 0..255, so Integer and Element keys still report DoesNotFit.
    // Example: "-1" for an element fails the 0..255 test.
    const int64_t number = LeadingConfigNumber(valueText);
    const bool fits = key.field == ConfigFileKey::Field::Integer
                          ? number >= std::numeric_limits<int32_t>::min() &&
                                number <= std::numeric_limits<int32_t>::max()
                      : key.field == ConfigFileKey::Field::Element ? number >= 0 && number <= 255
                                                                   : true; // any number is a flag
    if (!fits) {
        problem.kind = ConfigProblemKind::DoesNotFit;
        return problem;
    }
    // Returning nullopt here means the value is in range and the line is clean.
    if (!OutOfRange(key, number, problem.pulledInTo)) {
        return std::nullopt;
    }
    problem.kind = ConfigProblemKind::OutOfRange;
    return problem;
}

} // namespace

bool ConfigFileCheck::HasMissingKeys() const {
    for (const ConfigProblem& problem : problems) {
        if (problem.kind == ConfigProblemKind::MissingKey) {
            return true;
        }
    }
    return false;
}

// The text matches the checks in OutOfRange: Integer keys allow 0 to count-1, an element nothing
// uses takes any byte, and directions allow just the two codes.
std::string AllowedValues(const ConfigFileKey& key) {
    switch (key.field) {
    case ConfigFileKey::Field::Integer:
        return key.integer == &GyroConfig::WING_TYPE
                   ? "0 to " + std::to_string(kWingTypeCount - 1)
                   : "0 to " + std::to_string(kInstallDirCount - 1);
    case ConfigFileKey::Field::Flag:
        return "0 or 1";
    case ConfigFileKey::Field::Element:
        break;
    }
    if (!InUse(key)) {
        return "0 to 255";
    }
    switch (key.array->kind) {
    case ElementKind::Direction:
        return std::to_string(kDirectionMinus) + " or " + std::to_string(kDirectionPlus);
    case ElementKind::Gain:
        return std::to_string(kGainMin) + " to " + std::to_string(kGainMax);
    case ElementKind::Angle:
        // The bounds are the bytes ByteFromAngle gives for kAngleMin and kAngleMax. The words in
        // brackets give the same range in degrees.
        return std::to_string(ByteFromAngle(kAngleMin)) + " to " +
               std::to_string(ByteFromAngle(kAngleMax)) + " (the angle " +
               std::to_string(kAngleMin) + " to +" + std::to_string(kAngleMax) + " plus 128)";
    }
    return {};
}

// check.config receives the whole file through the same ApplyConfigCsv that Load uses, so it
// matches what Load would produce whatever problems are found. A second pass over the lines then
// builds the list of problems.
ConfigFileCheck CheckConfigCsv(std::string_view text, const GyroConfig& base) {
    ConfigFileCheck check;
    check.config = base;
    ApplyConfigCsv(check.config, text);

    const auto& keys = ConfigFileKeys();
    // A zero entry means the key has not been seen yet. This works because line numbers start at
    // 1.
    std::array<int, kConfigFileLines> firstLine{};
    ForEachConfigLine(text, [&](std::string_view line, int number) {
        if (Trim(line).empty()) {
            return; // a blank line holds nothing that could be lost
        }
        // The key part is not trimmed, so white space before the comma makes the key unknown, just
        // as it would for ApplyConfigCsvLine.
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) {
            ConfigProblem problem;
            problem.kind = ConfigProblemKind::NoComma;
            problem.line = number;
            problem.key = Printable(Trim(line));
            check.problems.push_back(std::move(problem));
            return;
        }
        // The key must be exactly one of the 33, so that every line the check accepts is one
        // that Load reads as the same key.
        const std::string_view keyText = line.substr(0, comma);
        const std::string_view valueText = Trim(line.substr(comma + 1));
        const std::optional<std::size_t> slot = FindKey(keyText);
        if (!slot) {
            ConfigProblem problem;
            problem.kind = ConfigProblemKind::UnknownKey;
            problem.line = number;
            problem.key = Printable(keyText);
            problem.value = Printable(valueText);
            check.problems.push_back(std::move(problem));
            return;
        }
        // Repeated lines count too. Any count above zero marks the text as a configuration file.
        ++check.configLines;
        const ConfigFileKey& key = keys[*slot];
        // The first line number is kept for later repeats. The repeated value is still checked
        // below, so one line can give both a RepeatedKey and a value problem.
        if (firstLine[*slot] != 0) {
            ConfigProblem problem;
            problem.kind = ConfigProblemKind::RepeatedKey;
            problem.line = number;
            problem.key = key.name;
            problem.value = Printable(valueText);
            problem.allowed = AllowedValues(key);
            problem.firstLine = firstLine[*slot];
            check.problems.push_back(std::move(problem));
        } else {
            firstLine[*slot] = number;
        }
        if (std::optional<ConfigProblem> problem = CheckValue(key, valueText)) {
            problem->line = number;
            problem->key = key.name;
            check.problems.push_back(std::move(*problem));
        }
    });
    // Without a single configuration line the file is no configuration at all; listing the 33
    // keys as missing would only bury the lines that say so.
    for (std::size_t i = 0; i < keys.size() && check.HasConfigLine(); ++i) {
        if (firstLine[i] == 0) {
            ConfigProblem problem;
            problem.kind = ConfigProblemKind::MissingKey;
            problem.key = keys[i].name;
            problem.allowed = AllowedValues(keys[i]);
            check.problems.push_back(std::move(problem));
        }
    }
    return check;
}

// Unknown keys and comma-less lines are quoted as written instead of through SettingLabel, since
// they name no setting.
std::string DescribeConfigProblem(const ConfigProblem& p) {
    // A setting's name with its key, for a key of the 33.
    const std::string label = SettingLabel(p.key);
    const std::string keyAndValue = label + " = " + p.value;
    switch (p.kind) {
    case ConfigProblemKind::OutOfRange:
        return keyAndValue + ": out of range, allowed " + p.allowed;
    case ConfigProblemKind::DoesNotFit:
        return keyAndValue + ": does not fit its field, allowed " + p.allowed;
    case ConfigProblemKind::NotANumber:
        return label + " = \"" + p.value + "\": not a whole number, allowed " + p.allowed;
    case ConfigProblemKind::UnknownKey:
        return "\"" + p.key + "\" = " + p.value + ": unknown key";
    case ConfigProblemKind::NoComma:
        return "\"" + p.key + "\": not a key, a comma and a number";
    case ConfigProblemKind::RepeatedKey:
        return keyAndValue + ": repeated, first on line " + std::to_string(p.firstLine);
    case ConfigProblemKind::MissingKey:
        return label + ": missing, allowed " + p.allowed;
    }
    return {};
}

std::string ConfigProblemLine(const ConfigProblem& problem, std::string_view fileName) {
    std::string line(fileName);
    if (problem.line > 0) {
        line += ":" + std::to_string(problem.line);
    }
    return line + ": " + DescribeConfigProblem(problem);
}

std::string MissingKeysLine(const ConfigFileCheck& check, std::string_view fileName) {
    std::string names;
    int count = 0;
    for (const ConfigProblem& problem : check.problems) {
        if (problem.kind == ConfigProblemKind::MissingKey) {
            // count++ is zero only for the first name, so names are joined by ", " with no leading
            // separator.
            names += (count++ == 0 ? "" : ", ") + SettingLabel(problem.key);
        }
    }
    if (count == 0) {
        return {};
    }
    return std::string(fileName) + ": " + std::to_string(count) + " of the " +
           std::to_string(kConfigFileLines) + " keys missing: " + names;
}

std::string NoConfigurationLineText(std::string_view fileName) {
    return std::string(fileName) +
           " holds no configuration line (a key such as WING_TYPE, a comma and a number)";
}

// Missing keys are gathered into one final line. Example: with 5 lines and maxLines 3, three lines
// are printed followed by "and 2 more problems". With exactly maxLines lines, no count line is
// added.
std::string DescribeConfigProblems(const ConfigFileCheck& check, std::string_view fileName,
                                   std::size_t maxLines) {
    std::vector<std::string> lines;
    for (const ConfigProblem& problem : check.problems) {
        if (problem.kind != ConfigProblemKind::MissingKey) {
            lines.push_back(ConfigProblemLine(problem, fileName));
        }
    }
    if (std::string missing = MissingKeysLine(check, fileName); !missing.empty()) {
        lines.push_back(std::move(missing));
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == maxLines && lines.size() > maxLines) {
            text += std::string(fileName) + ": and " + std::to_string(lines.size() - maxLines) +
                    " more problems\n";
            break;
        }
        text += lines[i] + "\n";
    }
    return text;
}

} // namespace telvo
