// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows serial port. The code tables and the failures run anywhere; the tests on a real
// port run when TELVO_TEST_PORT names a COM port with the gyro, or telvo-sim, behind it (under
// Wine: a dosdevices/comN link to telvo-sim's pseudo-terminal, see scripts/windows-check.sh).
#include "protocol/framecodec.h"
#include "serial/portlist.h"
#include "serial/serialport_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace telvo {
namespace {

// The system's own text for a code, line break included, or "" when it has none.
std::string SystemMessage(DWORD error) {
    // FormatMessageA returns the number of characters written, not counting the terminator, or 0
    // when the system has no text, so that length gives an exact string or "".
    char text[1024] = {};
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                         MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    return std::string(text, length);
}

// Same shape as the POSIX helper, but the data bits vary instead of parity, so a refused byte size
// can be tried.
int OpenErrorOf(CSerialPort& port, const std::string& path, uint8_t dataBits = kLinkDataBits,
                StopBits stopBits = StopBits::One, FlowControl flow = FlowControl::None) {
    try {
        port.Open(path, kLinkBaudRate, Parity::None, dataBits, stopBits, flow);
    } catch (const CSerialException& e) {
        return e.Error();
    }
    return 0;
}

// A name chosen so that no such device exists.
constexpr const char* kMissingPort = "TELVO-NO-SUCH-PORT";

TEST(DevicePath, AddsTheDevicePrefixWhereItIsMissing) {
    const struct {
        std::string name, expected;
    } cases[] = {
        {"COM5", "\\\\.\\COM5"},
        {"COM10", "\\\\.\\COM10"},
        {"\\\\.\\COM3", "\\\\.\\COM3"},
        {"\\\\.\\GLOBALROOT\\Device\\Serial0", "\\\\.\\GLOBALROOT\\Device\\Serial0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DevicePath(c.name), c.expected) << c.name;
    }
}

// A DCB as a device might report it: every flag the codes touch set the other way.
DCB BusyDcb() {
    // Every field that some code writes is set the other way. fBinary, and the XON characters and
    // limits, hold values that must stay unchanged when no code touches them.
    DCB dcb{};
    // DCBlength carries the size of the structure, as the Windows comm API expects of a DCB.
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 9600;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fDsrSensitivity = TRUE;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutxDsrFlow = TRUE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fBinary = TRUE;
    dcb.XonChar = 1;
    dcb.XoffChar = 2;
    dcb.XonLim = 7;
    dcb.XoffLim = 8;
    return dcb;
}

// For each case: the parity and stop-bit fields, the CTS, DSR and XON/XOFF flags, and the RTS and
// DTR modes. DSR sensitivity is always expected cleared. The XON/XOFF characters and their limits
// of 100 are expected only in the XON/XOFF case; otherwise BusyDcb's 1 and 7 must survive.
TEST(ConfigureDcb, LineSettingCodesFollowTheirTables) {
    const struct {
        const char* name;
        Parity parity;
        StopBits stopBits;
        FlowControl flow;
        BYTE parityField, stopBitsField;
        bool cts, dsr, xonXoff;
        DWORD rts, dtr;
    } cases[] = {
        {"link settings", Parity::None, StopBits::One, FlowControl::None, NOPARITY, ONESTOPBIT,
         false, false, false, RTS_CONTROL_ENABLE, DTR_CONTROL_ENABLE},
        {"odd parity", Parity::Odd, StopBits::One, FlowControl::None, ODDPARITY, ONESTOPBIT, false,
         false, false, RTS_CONTROL_ENABLE, DTR_CONTROL_ENABLE},
        {"mark parity", Parity::Mark, StopBits::One, FlowControl::None, MARKPARITY, ONESTOPBIT,
         false, false, false, RTS_CONTROL_ENABLE, DTR_CONTROL_ENABLE},
        {"space parity, 1.5 stop bits", Parity::Space, StopBits::OnePointFive, FlowControl::None,
         SPACEPARITY, ONE5STOPBITS, false, false, false, RTS_CONTROL_ENABLE, DTR_CONTROL_ENABLE},
        {"CTS flow, RTS handshake", Parity::None, StopBits::One, FlowControl::CtsRtsHandshake,
         NOPARITY, ONESTOPBIT, true, false, false, RTS_CONTROL_HANDSHAKE, DTR_CONTROL_ENABLE},
        {"CTS flow, DTR handshake", Parity::None, StopBits::One, FlowControl::CtsDtrHandshake,
         NOPARITY, ONESTOPBIT, true, false, false, RTS_CONTROL_ENABLE, DTR_CONTROL_HANDSHAKE},
        {"DSR flow, RTS handshake", Parity::None, StopBits::One, FlowControl::DsrRtsHandshake,
         NOPARITY, ONESTOPBIT, false, true, false, RTS_CONTROL_HANDSHAKE, DTR_CONTROL_ENABLE},
        {"DSR flow, DTR handshake", Parity::None, StopBits::Two, FlowControl::DsrDtrHandshake,
         NOPARITY, TWOSTOPBITS, false, true, false, RTS_CONTROL_ENABLE, DTR_CONTROL_HANDSHAKE},
        {"XON/XOFF", Parity::None, StopBits::One, FlowControl::XonXoff, NOPARITY, ONESTOPBIT, false,
         false, true, RTS_CONTROL_ENABLE, DTR_CONTROL_ENABLE},
    };
    for (const auto& c : cases) {
        DCB dcb = BusyDcb();
        ConfigureDcb(dcb, kLinkBaudRate, c.parity, kLinkDataBits, c.stopBits, c.flow);
        EXPECT_EQ(dcb.BaudRate, kLinkBaudRate) << c.name;
        EXPECT_EQ(dcb.ByteSize, kLinkDataBits) << c.name;
        EXPECT_EQ(dcb.Parity, c.parityField) << c.name;
        EXPECT_EQ(dcb.StopBits, c.stopBitsField) << c.name;
        EXPECT_FALSE(dcb.fDsrSensitivity) << c.name;
        EXPECT_EQ(bool(dcb.fOutxCtsFlow), c.cts) << c.name;
        EXPECT_EQ(bool(dcb.fOutxDsrFlow), c.dsr) << c.name;
        EXPECT_EQ(bool(dcb.fOutX), c.xonXoff) << c.name;
        EXPECT_EQ(bool(dcb.fInX), c.xonXoff) << c.name;
        EXPECT_EQ(dcb.fRtsControl, c.rts) << c.name;
        EXPECT_EQ(dcb.fDtrControl, c.dtr) << c.name;
        // fBinary is set in BusyDcb and must stay set.
        EXPECT_TRUE(dcb.fBinary) << c.name << ": what no code names stays";
        if (c.xonXoff) {
            EXPECT_EQ(dcb.XonChar, 0x11);
            EXPECT_EQ(dcb.XoffChar, 0x13);
            EXPECT_EQ(dcb.XonLim, 100);
            EXPECT_EQ(dcb.XoffLim, 100);
        } else {
            EXPECT_EQ(dcb.XonChar, 1) << c.name;
            EXPECT_EQ(dcb.XonLim, 7) << c.name;
        }
    }
}

// Out-of-range codes leave parity, stop bits, the flow flags and RTS as BusyDcb set them, but DSR
// sensitivity is cleared anyway.
TEST(ConfigureDcb, CodesOutsideTheTablesLeaveTheLineAsItWas) {
    DCB dcb = BusyDcb();
    ConfigureDcb(dcb, kLinkBaudRate, Parity(9), kLinkDataBits, StopBits(7), FlowControl(6));
    EXPECT_EQ(dcb.Parity, EVENPARITY);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    EXPECT_TRUE(dcb.fOutxCtsFlow && dcb.fOutxDsrFlow && dcb.fOutX && dcb.fInX);
    EXPECT_EQ(dcb.fRtsControl, DWORD(RTS_CONTROL_ENABLE));
    EXPECT_FALSE(dcb.fDsrSensitivity) << "DSR sensitivity is cleared whatever the codes";
}

TEST(SerialException, GivesTheSystemTextOrNothing) {
    for (DWORD known : {DWORD(ERROR_FILE_NOT_FOUND), DWORD(ERROR_ACCESS_DENIED)}) {
        std::string expected = SystemMessage(known);
        ASSERT_NE(expected, "") << known;
        // Strips the trailing CR, LF and spaces from the system text. If the text held nothing
        // else, find_last_not_of gives npos, and npos + 1 wraps to 0, erasing the whole string.
        expected.erase(expected.find_last_not_of("\r\n ") + 1);
        EXPECT_EQ(CSerialException(int(known)).GetErrorMessage(), expected) << known;
        EXPECT_STREQ(CSerialException(int(known)).what(), expected.c_str()) << known;

        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        // The 8-byte buffer receives 7 characters plus the terminator, and the call reports true.
        EXPECT_TRUE(CSerialException(int(known)).GetErrorMessage(buffer, sizeof buffer));
        EXPECT_EQ(std::string(buffer), expected.substr(0, 7)) << "cut to fit, terminated";
    }
    // Codes with the customer bit set are never the system's.
    for (int unknown : {0x2000ABCD, -1}) {
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        // With no system text, the buffer call returns false and writes a lone NUL,
        // GetErrorMessage gives "", and what() still gives some text.
        EXPECT_FALSE(CSerialException(unknown).GetErrorMessage(buffer, sizeof buffer)) << unknown;
        EXPECT_EQ(buffer[0], '\0') << unknown;
        EXPECT_EQ(CSerialException(unknown).GetErrorMessage(), "") << unknown;
        EXPECT_NE(std::string(CSerialException(unknown).what()), "") << unknown;
    }
}

TEST(SerialPort, OpenOfAMissingPortFailsWithTheSystemsCodeAndLeavesThePortClosed) {
    CSerialPort port;
    try {
        // A name that does not exist must throw with ERROR_FILE_NOT_FOUND, and GetErrorMessage
        // must match the system text trimmed the same way as above.
        port.Open(kMissingPort);
        ADD_FAILURE() << "opened " << kMissingPort;
    } catch (const CSerialException& e) {
        EXPECT_EQ(e.Error(), int(ERROR_FILE_NOT_FOUND));
        std::string expected = SystemMessage(ERROR_FILE_NOT_FOUND);
        expected.erase(expected.find_last_not_of("\r\n ") + 1);
        EXPECT_EQ(e.GetErrorMessage(), expected);
    }
    EXPECT_FALSE(port.IsPortOpen());
}

// The null device opens but has no line settings to read.
TEST(SerialPort, OpenOfADeviceThatIsNoSerialPortFailsAndLeavesItClosed) {
    // Each round opens NUL twice on the same object. If the first failed open kept NUL held, the
    // second would fail with ERROR_ACCESS_DENIED. The outer loop repeats this with a fresh object.
    for (int attempt = 0; attempt < 2; ++attempt) {
        CSerialPort port;
        EXPECT_NE(OpenErrorOf(port, "NUL"), 0) << attempt;
        EXPECT_NE(OpenErrorOf(port, "NUL"), int(ERROR_ACCESS_DENIED))
            << "the failed open kept the device claimed";
        EXPECT_FALSE(port.IsPortOpen());
    }
}

TEST(SerialPort, AClosedPortWritesNothingAndClosesQuietly) {
    CSerialPort port;
    const uint8_t byte = 0x7E;
    // Write on a closed port returns 0, and Close on a port that was never opened must not throw.
    EXPECT_EQ(port.Write(&byte, 1), 0u);
    port.Close();
    EXPECT_FALSE(port.IsPortOpen());
}

// ---- On a real port ------------------------------------------------------------------------

class RealPort : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp skips the test body, so every RealPort test is skipped when the variable
    // is unset or empty.
    void SetUp() override {
        const char* name = std::getenv("TELVO_TEST_PORT");
        if (name == nullptr || *name == '\0') {
            GTEST_SKIP() << "TELVO_TEST_PORT names no COM port with a gyro behind it";
        }
        m_name = name;
    }

    // The line settings the device holds now, read through a handle of our own.
    DCB DeviceState() const {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        // The share mode of 0 opens the port exclusively, so the test must close its CSerialPort
        // before calling this, as every caller does.
        const HANDLE comm = ::CreateFileA(DevicePath(m_name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                          0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(comm, INVALID_HANDLE_VALUE) << ::GetLastError();
        EXPECT_TRUE(::GetCommState(comm, &dcb)) << ::GetLastError();
        ::CloseHandle(comm);
        return dcb;
    }

    // Sends the frame and gives the device the pause it gets between frames.
    static void Send(CSerialPort& port, const Frame& frame) {
        // A failed ASSERT here returns only from Send. The 60 ms pause follows every frame.
        ASSERT_EQ(port.Write(frame.bytes.data(), frame.length), frame.length);
        ::Sleep(60);
    }

    // Drains the port until a response frame for id arrives or 5 s passed; its value, or -1.
    static int ResponseValue(CSerialPort& port, uint8_t id) {
        std::vector<uint8_t> received;
        // At most 500 rounds of 10 ms, about 5 s. Each round reads exactly what is queued, appends
        // it, and rescans everything received so far, so a frame split across reads is still
        // found.
        for (int round = 0; round < 500; ++round) {
            if (const std::size_t queued = port.GetInputQueueCount(); queued > 0) {
                std::vector<uint8_t> block(queued);
                // A read of exactly what is queued returns all of it at once.
                EXPECT_EQ(port.Read(block.data(), block.size()), queued);
                received.insert(received.end(), block.begin(), block.end());
                int value = -1;
                // ScanFrames is given a copy, so received keeps every byte for the next round
                // whatever ScanFrames does to its argument. value keeps the last match for id.
                std::vector<uint8_t> scanned = received;
                ScanFrames(scanned, [&](uint8_t got, uint8_t v) {
                    if (got == id) {
                        value = v;
                    }
                });
                if (value >= 0) {
                    return value;
                }
            }
            ::Sleep(10);
        }
        return -1;
    }

    std::string m_name;
};

TEST_F(RealPort, OpensWithTheLinkSettingsAndPutsThemBack) {
    CSerialPort port;
    // The settings must still be on the device after Close, which is checked through a handle of
    // the test's own.
    ASSERT_EQ(OpenErrorOf(port, m_name, kLinkDataBits, StopBits::Two, FlowControl::CtsRtsHandshake),
              0);
    port.Close();
    DCB dcb = DeviceState();
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    EXPECT_TRUE(dcb.fOutxCtsFlow);

    // Reopening with the defaults must put back the link settings: link baud rate and data bits,
    // no parity, one stop bit, no flow control and no DSR sensitivity.
    port.Open(m_name);
    EXPECT_EQ(port.Path(), m_name);
    port.Close();
    dcb = DeviceState();
    EXPECT_EQ(dcb.BaudRate, kLinkBaudRate);
    EXPECT_EQ(dcb.ByteSize, kLinkDataBits);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_FALSE(dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fOutX || dcb.fInX);
    EXPECT_FALSE(dcb.fDsrSensitivity);
}

TEST_F(RealPort, TheGyroAnswersWhatWasWrittenToIt) {
    CSerialPort port;
    port.Open(m_name);
    // Both purges run before the first request, so no earlier bytes can be taken for an answer.
    port.PurgeInput();
    port.PurgeOutput();
    EXPECT_EQ(port.GetInputQueueCount(), 0u);
    uint8_t nothing[16];
    EXPECT_EQ(port.Read(nothing, sizeof nothing), 0u) << "a read of an empty queue returns";

    constexpr uint8_t kWingTypeId = 0x80;
    // Each round opens, writes the value, asks for it and closes. Writing 2 and then 1 means the
    // second answer cannot be left over from the first.
    for (uint8_t value : {uint8_t(2), uint8_t(1)}) {
        Send(port, BuildOpeningFrame());
        Send(port, BuildWriteFrame(kWingTypeId, value));
        Send(port, BuildReadRequest(kWingTypeId));
        EXPECT_EQ(ResponseValue(port, kWingTypeId), value);
        Send(port, BuildClosingFrame());
    }
}

TEST_F(RealPort, ASecondOpenIsRefusedUntilTheFirstCloses) {
    CSerialPort first;
    first.Open(m_name);
    CSerialPort second;
    // Windows allows only one open of a comm port at a time, so the second open is expected to
    // fail with ERROR_ACCESS_DENIED.
    EXPECT_EQ(OpenErrorOf(second, m_name), int(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(second.IsPortOpen());
    const Frame request = BuildReadRequest(0x80);
    EXPECT_EQ(first.Write(request.bytes.data(), request.length), request.length)
        << "the holder is undisturbed";
    first.Close();
    EXPECT_EQ(OpenErrorOf(second, m_name), 0) << "closing releases the port";
}

TEST_F(RealPort, SettingsThePortRefusesLeaveItClosedAndFree) {
    CSerialPort port;
    // Three data bits are asked for, which the device must refuse, and the port must then be
    // closed and free for another object.
    EXPECT_NE(OpenErrorOf(port, m_name, /*dataBits=*/3), 0);
    EXPECT_FALSE(port.IsPortOpen());
    CSerialPort after;
    EXPECT_EQ(OpenErrorOf(after, m_name), 0) << "a refused open must not keep the port held";
}

TEST_F(RealPort, PurgeInputDiscardsWhatArrived) {
    CSerialPort port;
    port.Open(m_name);
    port.PurgeInput();
    // The read request gives the gyro something to answer. The loop waits up to about 5 s for
    // bytes before the purge is tested.
    Send(port, BuildReadRequest(0x80));
    for (int round = 0; round < 500 && port.GetInputQueueCount() == 0; ++round) {
        ::Sleep(10);
    }
    ASSERT_GT(port.GetInputQueueCount(), 0u);
    port.PurgeInput();
    EXPECT_EQ(port.GetInputQueueCount(), 0u);
}

TEST_F(RealPort, TheScanListsThePortAndLeavesItFree) {
    // The list must include the test port, and the port must open right afterwards, so listing it
    // did not leave it held.
    const auto ports = ListSerialPorts();
    EXPECT_TRUE(std::any_of(ports.begin(), ports.end(),
                            [&](const SerialPortInfo& p) { return p.name == m_name; }))
        << m_name << " is not listed";
    CSerialPort port;
    EXPECT_EQ(OpenErrorOf(port, m_name), 0) << "probing closed the port again";
}

} // namespace
} // namespace telvo
