// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON telvoctl prints for scripts: objects whose keys come out in the order they are added,
// strings escaped so that any bytes (a port's description included) give valid JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::cli {

// text as a JSON string with its quotes: '"' and '\' escaped, control characters as \n, \t or
// \u00XX, valid UTF-8 as it is, and each byte that is not part of valid UTF-8 as U+FFFD.
std::string JsonString(std::string_view text);

// Builds one JSON object, members in the order added: {"a": 1, "b": "x"}.
class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view text);
    JsonObject& Add(std::string_view key, const char* text) {
        return Add(key, std::string_view(text));
    }
    JsonObject& Add(std::string_view key, long long number);
    JsonObject& Add(std::string_view key, int number) { return Add(key, (long long)number); }
    JsonObject& Add(std::string_view key, bool value);
    JsonObject& AddNull(std::string_view key);
    // A value that is already JSON (an object or array).
    JsonObject& AddRaw(std::string_view key, std::string_view json);
    // A string, or null when there is none.
    JsonObject& AddOptional(std::string_view key, const std::optional<std::string>& text);

    std::string Text() const { return "{" + m_members + "}"; }

private:
    JsonObject& Member(std::string_view key, std::string_view json);
    std::string m_members;
};

// A JSON array of values that are already JSON, one a line, indented: "[\n  {...},\n  {...}\n]".
std::string JsonArrayLines(const std::vector<std::string>& values);

} // namespace telvo::cli
