// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/portdiagnosis.h"
#include "serial/serialport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

namespace telvo {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each case pairs a Windows open error with a phrase the diagnosis must contain. The "anything
// else" case takes its phrase from the first 20 characters of the system's own text for that code,
// so it holds in any system language. The last code has no system text, and the expected fallback
// is the code in decimal: 0x2000ABCD is 536914893.
TEST(DiagnoseOpenFailure, NamesTheCauseOfEachWindowsCode) {
    const struct {
        const char* name;
        DWORD error;
        std::string says;
    } cases[] = {
        {"no such port", ERROR_FILE_NOT_FOUND, "does not exist"},
        {"no such path", ERROR_PATH_NOT_FOUND, "does not exist"},
        {"held by another program", ERROR_ACCESS_DENIED, "in use by another program"},
        {"shared the wrong way", ERROR_SHARING_VIOLATION, "in use by another program"},
        {"adapter pulled", ERROR_DEVICE_NOT_CONNECTED, "the adapter was unplugged"},
        {"device failing", ERROR_GEN_FAILURE, "the adapter was unplugged"},
        {"device gone", ERROR_NOT_READY, "the adapter was unplugged"},
        {"not a serial device", ERROR_INVALID_FUNCTION, "is not a serial port"},
        {"settings refused", ERROR_INVALID_PARAMETER, "refused the line settings"},
        {"anything else: the system's words", ERROR_NOT_ENOUGH_MEMORY,
         CSerialException(ERROR_NOT_ENOUGH_MEMORY).GetErrorMessage().substr(0, 20)},
        {"a code the system has no words for", 0x2000ABCD, "error 536914893"},
    };
    for (const auto& c : cases) {
        const std::string text = DiagnoseOpenFailure("COM7", int(c.error));
        EXPECT_THAT(text, StartsWith("COM7 ")) << c.name;
        EXPECT_THAT(text, HasSubstr(c.says)) << c.name;
        // The diagnosis must be one line ending in exactly one period, so a system text that
        // already ends in a period or a line break must leave neither ".." nor a break behind.
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << c.name << ": one line";
        EXPECT_EQ(text.back(), '.') << c.name;
        EXPECT_EQ(text.find(".."), std::string::npos) << c.name;
    }
}

} // namespace
} // namespace telvo
