// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/jsonwriter.h"

#include <cstdio>

namespace telvo::cli {
namespace {

// The length of the valid UTF-8 sequence at the start of text, or 0 when it is not one
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t Utf8Length(std::string_view text) {
    // JsonString calls this only at a byte it has, so text is never empty when byte(0) is read.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // Only the second byte's range depends on the lead byte; each later byte must lie in
    // 0x80..0xBF.
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    // Lead bytes 0xC0 and 0xC1 can only start overlong forms, so they are rejected together with
    // every other lead outside these ranges.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 the second byte must be at least 0xA0, which rules out overlong forms; after
        // 0xED it must be at most 0x9F, which rules out surrogates.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 the second byte must be at least 0x90 to rule out overlong forms; after 0xF4
        // it must be at most 0x8F to stay at or below U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut short by the end of text is invalid.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t length = Utf8Length(text.substr(i))) {
                out.append(text.substr(i, length));
                i += length;
            } else {
                out += "\\ufffd";
                ++i;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out.push_back(char(c));
            }
        }
        ++i;
    }
    return out + "\"";
}

JsonObject& JsonObject::Member(std::string_view key, std::string_view json) {
    // A comma goes before every member but the first.
    if (!m_members.empty()) {
        m_members += ", ";
    }
    // The key is escaped like any string, but json is inserted as it is, so AddRaw's caller must
    // pass valid JSON.
    m_members += JsonString(key) + ": " + std::string(json);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view text) {
    return Member(key, JsonString(text));
}

JsonObject& JsonObject::Add(std::string_view key, long long number) {
    return Member(key, std::to_string(number));
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
    return Member(key, value ? "true" : "false");
}

JsonObject& JsonObject::AddNull(std::string_view key) {
    return Member(key, "null");
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
    return Member(key, json);
}

JsonObject& JsonObject::AddOptional(std::string_view key, const std::optional<std::string>& text) {
    // An empty optional gives null; a present string is escaped like any other.
    return text ? Add(key, *text) : AddNull(key);
}

std::string JsonArrayLines(const std::vector<std::string>& values) {
    const std::size_t count = values.size();
    // No values give "[]" on one line, not brackets on separate lines.
    if (count == 0) {
        return "[]";
    }
    std::string out = "[\n";
    for (std::size_t i = 0; i < count; ++i) {
        // A comma follows every value but the last.
        out += "  " + values[i] + (i + 1 < count ? ",\n" : "\n");
    }
    return out + "]";
}

} // namespace telvo::cli
