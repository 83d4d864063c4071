// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/serialport.h"

#include <gtest/gtest.h>

#include <string>

namespace telvo {
namespace {

#ifdef _WIN32
constexpr const char* kMissingPort = "TELVO-NO-SUCH-PORT";
#else
constexpr const char* kMissingPort = "/dev/telvo-no-such-port";
#endif

class SerialTrace : public ::testing::Test {
protected:
    // SetUp saves the process-wide trace setting and TearDown restores it, so a test that switches
    // tracing on or off leaves the next test with the setting it started with.
    void SetUp() override { m_was = SerialTraceEnabled(); }
    void TearDown() override { SetSerialTraceEnabled(m_was); }

    // Opens the missing port and returns the code it failed with.
    static int FailedOpen(CSerialPort& port) {
        // Returns the error code carried by the CSerialException. If the port opens after all, the
        // test is marked failed and 0 is returned, so callers still get a number to compare.
        try {
            port.Open(kMissingPort);
        } catch (const CSerialException& e) {
            return e.Error();
        }
        ADD_FAILURE() << "opened " << kMissingPort;
        return 0;
    }

private:
    bool m_was = false;
};

TEST_F(SerialTrace, FailuresTraceOnlyWhenAskedTo) {
    CSerialPort port;
    SetSerialTraceEnabled(false);
    ::testing::internal::CaptureStderr();
    FailedOpen(port);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    SetSerialTraceEnabled(true);
    ::testing::internal::CaptureStderr();
    // The code is captured first so that the expected trace text can be built from the same number
    // the exception carried.
    const std::string code = std::to_string(FailedOpen(port));
    // Close on a port that never opened must write nothing, or the exact stderr comparison below
    // fails.
    port.Close(); // closed already: nothing to trace
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "CSerialPort::Open, Failed to open the comms port, Error:" + code +
                  "\n"
                  "Warning: throwing CSerialException for error " +
                  code + "\n");
    // Holds on both platforms, because the missing-port name gives code 2 under POSIX errno and
    // under Windows error codes.
    EXPECT_EQ(code, "2") << "no such file, in errno and in Windows codes alike";
}

} // namespace
} // namespace telvo
