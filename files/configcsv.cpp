// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/configcsv.h"
#include "files/configcsv_system.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace telvo {

// The message takes the form: Cannot <action> "<path>": <reason>.
FileResult FileFailure(const char* action, const std::string& path, const std::string& reason) {
    return {false, "Cannot " + std::string(action) + " \"" + path + "\": " + reason + "."};
}

namespace {

constexpr const char* kLineEnd = "\r\n";

// These are the six characters std::isspace accepts in the C locale, tested directly so the user's
// locale cannot change what Load skips.
bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value is cut through unsigned types so only the low 32 bits remain, read back as two's
// complement. Example: 4294967296 gives 0.
int32_t LowWord(int64_t number) {
    return int32_t(uint32_t(uint64_t(number) & 0xFFFFFFFFu));
}
uint8_t LowByte(int64_t number) {
    return uint8_t(uint64_t(number) & 0xFFu);
}

// The flag count plus three times the array count must be 31, so that next stops at 33 inside the
// array. Element keys are named like "stabGain[1]".
std::array<ConfigFileKey, kConfigFileLines> MakeConfigFileKeys() {
    std::array<ConfigFileKey, kConfigFileLines> keys;
    std::size_t next = 0;
    keys[next++] = {"WING_TYPE", ConfigFileKey::Field::Integer, &GyroConfig::WING_TYPE};
    keys[next++] = {"INSTALL_DIR", ConfigFileKey::Field::Integer, &GyroConfig::INSTALL_DIR};
    for (const FlagField& flag : kFlagFields) {
        keys[next++] = {std::string(flag.key), ConfigFileKey::Field::Flag, nullptr, flag.member};
    }
    for (int element = 0; element < 3; ++element) {
        for (const ArrayField& array : kArrayFields) {
            keys[next++] = {std::string(array.key) + "[" + std::to_string(element) + "]",
                            ConfigFileKey::Field::Element,
                            nullptr,
                            nullptr,
                            &array,
                            element};
        }
    }
    return keys;
}

} // namespace

// The decimal integer at the start of text, as strtol reads it on this platform: leading white
// space and one sign are accepted, conversion stops at the first non-digit, no digits give 0.
// Numbers past the 64-bit range saturate there, so every input has one defined value; the
// fields then keep its low 32 bits (WING_TYPE, INSTALL_DIR) or low 8 bits (array elements),
// which is how "300" becomes 44 and "-1" becomes 255.
int64_t LeadingConfigNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate the magnitude as a negative number: the negative range is the larger one.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (value < (kMin + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (negative) {
        return saturated ? kMin : value;
    }
    if (saturated || value == kMin) {
        return std::numeric_limits<int64_t>::max();
    }
    return -value;
}

long long ConfigFileKey::Value(const GyroConfig& c) const {
    switch (field) {
    case Field::Integer:
        return c.*integer;
    case Field::Flag:
        return c.*flag;
    case Field::Element:
        return (c.*(array->member))[element];
    }
    return 0;
}

// A function-local static is built once on the first call, with initialization guarded by the
// language. The reference stays valid for the rest of the program.
const std::array<ConfigFileKey, kConfigFileLines>& ConfigFileKeys() {
    static const std::array<ConfigFileKey, kConfigFileLines> keys = MakeConfigFileKeys();
    return keys;
}

// Each key gives one line, for example "WING_TYPE,3" followed by CR LF. The reserve is only a
// capacity hint.
std::string FormatConfigCsv(const GyroConfig& c) {
    std::string out;
    out.reserve(640);
    for (const ConfigFileKey& key : ConfigFileKeys()) {
        out.append(key.name);
        out.push_back(',');
        out.append(std::to_string(key.Value(c)));
        out.append(kLineEnd);
    }
    return out;
}

// A line without a comma has an empty key and changes nothing. Example: "stabGain[1],80" gives the
// key "stabGain" and index 1, while "stabGain,80[2]" stores 80 into element 2. Keys compare
// exactly, and a key that matches nothing falls through and is ignored.
void ApplyConfigCsvLine(GyroConfig& c, std::string_view line) {
    const std::size_t comma = line.find(',');
    const std::string_view head =
        comma == std::string_view::npos ? std::string_view() : line.substr(0, comma);
    // The first "[" of the whole line, even one after the comma, cuts the key.
    const std::size_t bracket = line.find('[');
    // A '[' at position 0 does not count as a bracket, so such a line keeps its whole head as the
    // key.
    const bool hasBracket = bracket != std::string_view::npos && bracket >= 1;
    const std::string_view key = hasBracket ? head.substr(0, std::min(bracket, head.size())) : head;
    if (key.empty()) {
        return;
    }
    const std::string_view valueText =
        comma == std::string_view::npos ? line : line.substr(comma + 1);
    const int64_t number = LeadingConfigNumber(valueText);

    if (key == "WING_TYPE") {
        c.WING_TYPE = LowWord(number);
        return;
    }
    if (key == "INSTALL_DIR") {
        c.INSTALL_DIR = LowWord(number);
        return;
    }
    for (const auto& flag : kFlagFields) {
        if (key == flag.key) {
            c.*flag.member = FlagFromValue(number);
            return;
        }
    }
    for (const auto& array : kArrayFields) {
        if (key != array.key) {
            continue;
        }
        // An array key without any bracket, as in "stabGain,80", is ignored.
        if (!hasBracket) {
            return;
        }
        const char after = bracket + 1 < line.size() ? line[bracket + 1] : '\0';
        // Only the one character after '[' is read: "[12]" means index 1, and a non-digit means
        // index 0.
        const int index = after >= '0' && after <= '9' ? after - '0' : 0;
        // Digits 3 to 9 name no element and are ignored.
        if (index <= 2) {
            (c.*array.member)[index] = LowByte(number);
        }
        return;
    }
}

// Only LF splits lines, and one CR before it is dropped. A final LF yields no extra empty line,
// "a\n\nb" gives three lines, and empty text gives no calls.
void ForEachConfigLine(std::string_view text,
                       const std::function<void(std::string_view line, int number)>& visit) {
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        visit(line, ++number);
    }
}

// Lines are applied in order, so the last line wins for a repeated key.
void ApplyConfigCsv(GyroConfig& config, std::string_view text) {
    ForEachConfigLine(text,
                      [&config](std::string_view line, int) { ApplyConfigCsvLine(config, line); });
}

FileResult ReadConfigText(const std::string& path, std::string& text, PipeReading pipes) {
    return ReadConfigFile(path, text, pipes);
}

FileResult LoadConfigCsv(GyroConfig& config, const std::string& path) {
    std::string text;
    // Nothing is applied unless the whole read succeeded; a failure's message is returned as it
    // is.
    if (FileResult read = ReadConfigFile(path, text, PipeReading::NeverWait); !read) {
        return read;
    }
    ApplyConfigCsv(config, text);
    return {};
}

FileResult SaveConfigCsv(const GyroConfig& config, const std::string& path) {
    // The whole text is formatted before anything is written.
    return ReplaceConfigFile(path, FormatConfigCsv(config));
}

} // namespace telvo
