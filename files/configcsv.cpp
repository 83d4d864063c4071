#include "files/configcsv.h"
#include "files/configcsv_system.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace telvo {

FileResult FileFailure(const char* action, const std::string& path, const std::string& reason) {
    return {false, "Cannot " + std::string(action) + " \"" + path + "\": " + reason + "."};
}

namespace {

constexpr const char* kLineEnd = "\r\n";

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The decimal integer at the start of text, as strtol reads it on this platform: leading white
// space and one sign are accepted, conversion stops at the first non-digit, no digits give 0.
// Numbers past the 64-bit range saturate there, so every input has one defined value; the
// fields then keep its low 32 bits (WING_TYPE, INSTALL_DIR) or low 8 bits (array elements),
// which is how "300" becomes 44 and "-1" becomes 255.
int64_t LeadingNumber(std::string_view text) {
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

int32_t LowWord(int64_t number) {
    return int32_t(uint32_t(uint64_t(number) & 0xFFFFFFFFu));
}
uint8_t LowByte(int64_t number) {
    return uint8_t(uint64_t(number) & 0xFFu);
}

} // namespace

std::string FormatConfigCsv(const GyroConfig& c) {
    std::string out;
    out.reserve(640);
    auto line = [&out](std::string_view key, long long value) {
        out.append(key);
        out.push_back(',');
        out.append(std::to_string(value));
        out.append(kLineEnd);
    };
    line("WING_TYPE", c.WING_TYPE);
    line("INSTALL_DIR", c.INSTALL_DIR);
    for (const auto& flag : kFlagFields) {
        line(flag.key, c.*flag.member);
    }
    for (int element = 0; element < 3; ++element) {
        for (const auto& array : kArrayFields) {
            line(std::string(array.key) + "[" + std::to_string(element) + "]",
                 (c.*array.member)[element]);
        }
    }
    return out;
}

void ApplyConfigCsvLine(GyroConfig& c, std::string_view line) {
    const std::size_t comma = line.find(',');
    const std::string_view head =
        comma == std::string_view::npos ? std::string_view() : line.substr(0, comma);
    // The first "[" of the whole line, even one after the comma, cuts the key.
    const std::size_t bracket = line.find('[');
    const bool hasBracket = bracket != std::string_view::npos && bracket >= 1;
    const std::string_view key = hasBracket ? head.substr(0, std::min(bracket, head.size())) : head;
    if (key.empty()) {
        return;
    }
    const std::string_view valueText =
        comma == std::string_view::npos ? line : line.substr(comma + 1);
    const int64_t number = LeadingNumber(valueText);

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
        if (!hasBracket) {
            return;
        }
        const char after = bracket + 1 < line.size() ? line[bracket + 1] : '\0';
        const int index = after >= '0' && after <= '9' ? after - '0' : 0;
        if (index <= 2) {
            (c.*array.member)[index] = LowByte(number);
        }
        return;
    }
}

void ApplyConfigCsv(GyroConfig& config, std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        ApplyConfigCsvLine(config, line);
    }
}

FileResult LoadConfigCsv(GyroConfig& config, const std::string& path) {
    std::string text;
    if (FileResult read = ReadConfigFile(path, text); !read) {
        return read;
    }
    ApplyConfigCsv(config, text);
    return {};
}

FileResult SaveConfigCsv(const GyroConfig& config, const std::string& path) {
    return ReplaceConfigFile(path, FormatConfigCsv(config));
}

} // namespace telvo
