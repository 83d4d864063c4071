// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/jsonwriter.h"

#include <gtest/gtest.h>

namespace telvo::cli {
namespace {

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsValidUtf8) {
    const struct {
        const char* name;
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "ttyUSB0", "\"ttyUSB0\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line ends and tab", "a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {"other control bytes", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"a zero byte", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"degree sign and minus", "\u00B0\u2212", "\"\u00B0\u2212\""},
        {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"a lone continuation byte", "a\x80z", "\"a\\ufffdz\""},
        {"a cut sequence at the end", "a\xE2\x88", "\"a\\ufffd\\ufffd\""},
        {"an overlong form", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
        {"a surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"Latin-1 from a device string", "Caf\xE9", "\"Caf\\ufffd\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonString(c.text), c.json);
    }
}

TEST(JsonObject, KeepsTheOrderOfItsMembers) {
    JsonObject object;
    // Members come out in the order added; AddOptional writes null for nullopt and AddRaw inserts
    // its text unquoted.
    object.Add("z", "last?").Add("a", 5).Add("m", true).AddNull("n").AddOptional("o", "x");
    object.AddOptional("p", std::nullopt).AddRaw("q", "[1]");
    EXPECT_EQ(object.Text(),
              "{\"z\": \"last?\", \"a\": 5, \"m\": true, \"n\": null, \"o\": \"x\", \"p\": null, "
              "\"q\": [1]}");
    // An empty array stays on one line; otherwise each element gets its own line, indented two
    // spaces, with commas between.
    EXPECT_EQ(JsonArrayLines({}), "[]");
    EXPECT_EQ(JsonArrayLines({"1", "{}"}), "[\n  1,\n  {}\n]");
}

} // namespace
} // namespace telvo::cli
