// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/serialport_posix.h"
#include "tests/support/ptypair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace telvo {
namespace {

using testing::OpenDescriptorCount;
using testing::PtyPair;
using testing::WaitFor;

// Every value from 0 to 255 once, so any byte the line discipline alters, such as CR, LF, XON,
// XOFF or a signal character, shows up as a mismatch or a lost byte.
std::vector<uint8_t> AllByteValues() {
    std::vector<uint8_t> bytes(256);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

// Returns the code carried by the CSerialException, or 0 if the open succeeded. The defaults are
// the link settings, so a call with only a path opens the way Open(path) does.
int OpenErrorOf(CSerialPort& port, const std::string& path, Parity parity = Parity::None,
                StopBits stopBits = StopBits::One, FlowControl flow = FlowControl::None,
                uint32_t baud = kLinkBaudRate) {
    try {
        port.Open(path, baud, parity, kLinkDataBits, stopBits, flow);
    } catch (const CSerialException& e) {
        return e.Error();
    }
    return 0;
}

TEST(SerialPort, AllByteValuesPassUnchangedBothWays) {
    PtyPair pty;
    CSerialPort port;
    port.Open(pty.path());
    const auto bytes = AllByteValues();

    // All 256 bytes must go out in a single Write.
    EXPECT_EQ(port.Write(bytes.data(), bytes.size()), bytes.size());
    EXPECT_EQ(pty.Receive(bytes.size()), bytes);

    pty.Send(bytes);
    // WaitFor polls until every byte is queued; on timeout the message shows how many arrived.
    ASSERT_TRUE(WaitFor([&] { return port.GetInputQueueCount() == bytes.size(); }))
        << "queued " << port.GetInputQueueCount();
    // The buffer is 16 bytes larger than needed, so a Read that returned bytes it was not asked
    // for would show in the count.
    std::vector<uint8_t> got(bytes.size() + 16);
    // Read of exactly the queued count returns that count at once.
    ASSERT_EQ(port.Read(got.data(), bytes.size()), bytes.size());
    got.resize(bytes.size());
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(port.GetInputQueueCount(), 0u);
}

TEST(SerialPort, IdlePortHasNothingQueuedAndReadDoesNotWait) {
    PtyPair pty;
    CSerialPort port;
    port.Open(pty.path());
    EXPECT_EQ(port.GetInputQueueCount(), 0u);
    uint8_t buffer[16];
    // Read returns 0 at once on an empty queue rather than blocking, which follows from VMIN and
    // VTIME both being 0 (checked in the next test).
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);
}

// The line is read back through the master. kLinkBaudRate must give B57600 on both speeds, with 8
// data bits and no parity, two-stop-bit, RTS/CTS or hang-up bits. CLOCAL and CREAD must be set,
// all input, output and local processing must be off, and VMIN and VTIME must be 0 so reads never
// wait.
TEST(SerialPort, AppliesARawLineWithTheLinkSettings) {
    PtyPair pty;
    CSerialPort port;
    port.Open(pty.path());
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.master(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B57600));
    EXPECT_EQ(cfgetispeed(&tio), speed_t(B57600));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | BRKINT), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

// A pseudo-terminal forces CS8 and drops PARENB, so the code tables are checked on the flags.
TEST(ConfigureTermios, LineSettingCodesFollowTheirTables) {
    // Each case checks only the bits its own setting controls, through a mask and the value wanted
    // under it. OnePointFive sets CSTOPB, as termios has nothing between one and two stop bits.
    // Both CTS handshakes give CRTSCTS.
    const struct {
        const char* name;
        Parity parity;
        uint8_t dataBits;
        StopBits stopBits;
        FlowControl flow;
        tcflag_t cflagMask, cflagWant, iflagMask, iflagWant;
    } cases[] = {
        {"no parity", Parity::None, 8, StopBits::One, FlowControl::None, PARENB | PARODD | CMSPAR,
         0, INPCK, 0},
        {"odd parity", Parity::Odd, 8, StopBits::One, FlowControl::None, PARENB | PARODD | CMSPAR,
         PARENB | PARODD, 0, 0},
        {"even parity", Parity::Even, 8, StopBits::One, FlowControl::None, PARENB | PARODD | CMSPAR,
         PARENB, 0, 0},
        {"mark parity", Parity::Mark, 8, StopBits::One, FlowControl::None, PARENB | PARODD | CMSPAR,
         PARENB | PARODD | CMSPAR, 0, 0},
        {"space parity", Parity::Space, 8, StopBits::One, FlowControl::None,
         PARENB | PARODD | CMSPAR, PARENB | CMSPAR, 0, 0},
        {"seven data bits", Parity::None, 7, StopBits::One, FlowControl::None, CSIZE, CS7, 0, 0},
        {"five data bits", Parity::None, 5, StopBits::One, FlowControl::None, CSIZE, CS5, 0, 0},
        {"one stop bit", Parity::None, 8, StopBits::One, FlowControl::None, CSTOPB, 0, 0, 0},
        {"one and a half stop bits", Parity::None, 8, StopBits::OnePointFive, FlowControl::None,
         CSTOPB, CSTOPB, 0, 0},
        {"two stop bits", Parity::None, 8, StopBits::Two, FlowControl::None, CSTOPB, CSTOPB, 0, 0},
        {"no flow control", Parity::None, 8, StopBits::One, FlowControl::None, CRTSCTS, 0,
         IXON | IXOFF | IXANY, 0},
        {"CTS flow, RTS handshake", Parity::None, 8, StopBits::One, FlowControl::CtsRtsHandshake,
         CRTSCTS, CRTSCTS, IXON | IXOFF, 0},
        {"CTS flow, DTR handshake", Parity::None, 8, StopBits::One, FlowControl::CtsDtrHandshake,
         CRTSCTS, CRTSCTS, IXON | IXOFF, 0},
        {"XON/XOFF", Parity::None, 8, StopBits::One, FlowControl::XonXoff, CRTSCTS, 0, IXON | IXOFF,
         IXON | IXOFF},
    };
    for (const auto& c : cases) {
        // Start from a line with every one of these flags set, so clearing is tested too.
        termios tio{};
        // Every flag a code can clear starts set, CS6 and HUPCL included, so a code that only sets
        // bits would fail.
        tio.c_cflag = PARENB | PARODD | CMSPAR | CS6 | CSTOPB | CRTSCTS | HUPCL;
        tio.c_iflag = IXON | IXOFF | IXANY | INPCK | ICRNL;
        tio.c_lflag = ICANON | ECHO | ISIG;
        tio.c_oflag = OPOST;
        // 0 is the success result for every code in the tables.
        ASSERT_EQ(ConfigureTermios(tio, kLinkBaudRate, c.parity, c.dataBits, c.stopBits, c.flow), 0)
            << c.name;
        EXPECT_EQ(tio.c_cflag & c.cflagMask, c.cflagWant) << c.name;
        EXPECT_EQ(tio.c_iflag & c.iflagMask, c.iflagWant) << c.name;
        // HUPCL is always cleared and CLOCAL and CREAD always set, whatever parity, size, stop
        // bits or flow are asked for.
        EXPECT_EQ(tio.c_cflag & (HUPCL | CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD)) << c.name;
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.name;
        EXPECT_EQ(tio.c_iflag & ICRNL, 0u) << c.name;
        EXPECT_EQ(tio.c_oflag & OPOST, 0u) << c.name;
        EXPECT_EQ(cfgetospeed(&tio), speed_t(B57600)) << c.name;
        if (c.flow == FlowControl::XonXoff) {
            // 0x11 and 0x13 are the standard XON and XOFF control characters.
            EXPECT_EQ(tio.c_cc[VSTART], 0x11);
            EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
        }
    }
}

// Out-of-range codes still return 0, and the parity, size, stop and flow bits stay exactly as they
// were. For example, with 9 data bits the line keeps CS7.
TEST(ConfigureTermios, CodesOutsideTheTablesLeaveTheLineAsItWas) {
    termios tio{};
    tio.c_cflag = PARENB | CS7 | CSTOPB | CRTSCTS;
    tio.c_iflag = 0;
    ASSERT_EQ(ConfigureTermios(tio, kLinkBaudRate, Parity(9), 9, StopBits(7), FlowControl(6)), 0);
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR | CSIZE | CSTOPB | CRTSCTS),
              tcflag_t(PARENB | CS7 | CSTOPB | CRTSCTS));
}

// Unlike the pseudo-terminal's parity and size, the stop-bit and CRTSCTS flags survive tcsetattr,
// so these settings can be checked through a real Open.
TEST(SerialPort, StopBitsAndFlowControlReachTheLine) {
    PtyPair pty;
    CSerialPort port;
    ASSERT_EQ(
        OpenErrorOf(port, pty.path(), Parity::None, StopBits::Two, FlowControl::CtsRtsHandshake),
        0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.master(), &tio), 0);
    EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), tcflag_t(CSTOPB | CRTSCTS));
    // Reopening with the link settings puts the line back to 8N1 without flow control.
    port.Open(pty.path());
    ASSERT_EQ(::tcgetattr(pty.master(), &tio), 0);
    EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), 0u);
}

// Neither DSR flow nor a baud rate of 12345 can be set, and each is expected to fail with EINVAL
// and leave the port closed. Opening a fresh port afterwards must succeed, which proves the
// refused opens released the line.
TEST(SerialPort, SettingsTheLineCannotTakeFailAndLeaveThePortClosed) {
    const struct {
        const char* name;
        FlowControl flow;
        uint32_t baud;
    } cases[] = {
        {"DSR flow with RTS", FlowControl::DsrRtsHandshake, kLinkBaudRate},
        {"DSR flow with DTR", FlowControl::DsrDtrHandshake, kLinkBaudRate},
        {"baud rate no UART has", FlowControl::None, 12345},
    };
    PtyPair pty;
    for (const auto& c : cases) {
        CSerialPort port;
        EXPECT_EQ(OpenErrorOf(port, pty.path(), Parity::None, StopBits::One, c.flow, c.baud),
                  EINVAL)
            << c.name;
        EXPECT_FALSE(port.IsPortOpen()) << c.name;
    }
    CSerialPort after;
    EXPECT_EQ(OpenErrorOf(after, pty.path()), 0) << "a refused open must not keep the port held";
}

TEST(SerialPort, SecondOpenOfAHeldPortIsRefused) {
    PtyPair pty;
    CSerialPort first;
    first.Open(pty.path());
    CSerialPort second;
    // While first holds the line, the second open must fail with EBUSY and leave second closed.
    EXPECT_EQ(OpenErrorOf(second, pty.path()), EBUSY);
    EXPECT_FALSE(second.IsPortOpen());
    // The holder is undisturbed.
    const std::vector<uint8_t> frame = {0x7E, 0xBA, 0x21};
    EXPECT_EQ(first.Write(frame.data(), frame.size()), frame.size());
    EXPECT_EQ(pty.Receive(frame.size()), frame);
    first.Close();
    // The same object that was refused can open the line once the holder has closed.
    EXPECT_EQ(OpenErrorOf(second, pty.path()), 0) << "closing releases the port";
}

// TIOCEXCL is what turns other programs away. Root passes it, so where this test can open the
// line beside the port it asks the line for the flag itself.
TEST(SerialPort, MarksTheLineExclusiveWhileOpen) {
    PtyPair pty;
    // Returns 1 when the open itself is refused with EBUSY, which happens when not running as
    // root. Otherwise it returns the TIOCGEXCL flag read through the new descriptor, or a negative
    // errno for any other failure.
    auto exclusive = [&]() -> int {
        const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return errno == EBUSY ? 1 : -errno;
        }
        int flag = -1;
        EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &flag), 0);
        ::close(fd);
        return flag;
    };
    CSerialPort port;
    port.Open(pty.path());
    EXPECT_EQ(exclusive(), 1);
    port.Close();
    EXPECT_EQ(exclusive(), 0);
    // A refused open leaves no mark behind either.
    CSerialPort refused;
    // This open fails on the settings, after the line has been opened, and must still clear any
    // exclusive mark it set.
    EXPECT_EQ(
        OpenErrorOf(refused, pty.path(), Parity::None, StopBits::One, FlowControl::DsrRtsHandshake),
        EINVAL);
    EXPECT_EQ(exclusive(), 0);
}

// Open on a port that is already open closes the old line first. The failed open then leaves the
// port closed, and the old line is free for another object.
TEST(SerialPort, OpenOfAMissingPathFailsWithItsErrnoAndLeavesThePortClosed) {
    PtyPair pty;
    CSerialPort port;
    port.Open(pty.path());
    ASSERT_TRUE(port.IsPortOpen());
    EXPECT_EQ(OpenErrorOf(port, "/dev/telvo-no-such-port"), ENOENT);
    EXPECT_FALSE(port.IsPortOpen()) << "Open closes the old port first";
    CSerialPort other;
    EXPECT_EQ(OpenErrorOf(other, pty.path()), 0) << "the old port was released";
}

TEST(SerialPort, OpenOfSomethingThatIsNotATerminalFails) {
    char name[] = "/tmp/telvo-not-a-tty-XXXXXX";
    // mkstemp creates a regular file that can be opened but is no terminal, so the open must fail
    // with ENOTTY.
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    CSerialPort port;
    EXPECT_EQ(OpenErrorOf(port, name), ENOTTY);
    EXPECT_FALSE(port.IsPortOpen());
    ::unlink(name);
}

TEST(SerialPort, OpeningAnotherPortClosesTheFirst) {
    PtyPair a, b;
    CSerialPort port;
    port.Open(a.path());
    // Opening b closes a, so Path reports b and another object can then open a.
    port.Open(b.path());
    EXPECT_EQ(port.Path(), b.path());
    CSerialPort other;
    EXPECT_EQ(OpenErrorOf(other, a.path()), 0);
}

TEST(SerialPort, WriteAfterTheFarEndHungUpReturnsZeroWithoutThrowing) {
    PtyPair pty;
    CSerialPort port;
    port.Open(pty.path());
    // After the far end hangs up, Write must return 0 without throwing, every time it is called.
    pty.HangUp();
    const std::vector<uint8_t> frame = {0x7E, 0xBA, 0x21, 0x30, 0x0C, 0, 0, 0, 0, 0xA2};
    std::size_t written = 99;
    EXPECT_NO_THROW(written = port.Write(frame.data(), frame.size()));
    EXPECT_EQ(written, 0u);
    EXPECT_NO_THROW(written = port.Write(frame.data(), frame.size())) << "and again";
    EXPECT_EQ(written, 0u);
    // The drain is where a dead line is noticed.
    try {
        // GetInputQueueCount is expected to throw with EIO on the hung-up line.
        port.GetInputQueueCount();
        ADD_FAILURE() << "the queue count of a hung-up line did not throw";
    } catch (const CSerialException& e) {
        EXPECT_EQ(e.Error(), EIO);
    }
    port.Close();
    EXPECT_FALSE(port.IsPortOpen());
}

TEST(SerialPort, WriteOnAClosedPortReturnsZero) {
    CSerialPort port;
    const uint8_t byte = 0x7E;
    EXPECT_EQ(port.Write(&byte, 1), 0u);
}

// Five bytes are queued, and PurgeInput must empty the queue. PurgeOutput on a pseudo-terminal
// must not throw.
TEST(SerialPort, PurgeInputDiscardsWhatArrived) {
    PtyPair pty;
    CSerialPort port;
    port.Open(pty.path());
    pty.Send({1, 2, 3, 4, 5});
    ASSERT_TRUE(WaitFor([&] { return port.GetInputQueueCount() == 5; }));
    port.PurgeInput();
    EXPECT_EQ(port.GetInputQueueCount(), 0u);
    EXPECT_NO_THROW(port.PurgeOutput());
}

// Bytes that waited on the line before the open, from an earlier run or an adapter that kept
// what came while nobody read it, must never be taken for an answer to this run's frames.
TEST(SerialPort, OpenDiscardsWhatWaitedOnTheLineBeforeIt) {
    PtyPair pty;
    // Another descriptor keeps the line open, so what the far end sends now stays queued.
    const int keeper = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(keeper, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(keeper, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(keeper, TCSANOW, &raw), 0);
    const std::vector<uint8_t> stale = {0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x86, 0x78, 0, 0, 0x8F};
    pty.Send(stale);
    auto queued = [&](int fd) {
        int count = -1;
        return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
    };
    // Waits until every stale byte is queued, so the discard is tested on bytes that were really
    // there before the open.
    ASSERT_TRUE(WaitFor([&] { return queued(keeper) == int(stale.size()); }));

    CSerialPort port;
    port.Open(pty.path());
    // Open must discard the stale bytes, so both the count and the Read show nothing.
    EXPECT_EQ(port.GetInputQueueCount(), 0u);
    uint8_t buffer[32];
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);

    // What comes after the open is all there.
    const std::vector<uint8_t> fresh = {0x7E, 0xBA, 0x32};
    // Bytes sent after the open must all arrive, so the discard happens only during the open.
    pty.Send(fresh);
    ASSERT_TRUE(WaitFor([&] { return port.GetInputQueueCount() == fresh.size(); }));
    ASSERT_EQ(port.Read(buffer, sizeof buffer), fresh.size());
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + fresh.size()), fresh);
    ::close(keeper);
}

// Each round opens the port and makes two refused opens. The refusal with DSR flow is expected to
// be EBUSY, not EINVAL, so the busy line is reported before the settings are checked. The round
// also closes the port twice, makes a refused-settings open, and opens a missing path. After 50
// rounds the descriptor count must be unchanged, so every one of these paths closes what it
// opened.
TEST(SerialPort, LeaksNoDescriptorOverOpenCloseCycles) {
    PtyPair pty;
    const int before = OpenDescriptorCount();
    for (int i = 0; i < 50; ++i) {
        CSerialPort port;
        port.Open(pty.path());
        CSerialPort refused;
        EXPECT_EQ(OpenErrorOf(refused, pty.path()), EBUSY);
        EXPECT_EQ(OpenErrorOf(refused, pty.path(), Parity::None, StopBits::One,
                              FlowControl::DsrDtrHandshake),
                  EBUSY);
        port.Close();
        // A second Close on a closed port must do nothing.
        port.Close(); // a second close does nothing
        EXPECT_EQ(OpenErrorOf(port, pty.path(), Parity::None, StopBits::One,
                              FlowControl::DsrDtrHandshake),
                  EINVAL);
        EXPECT_EQ(OpenErrorOf(port, "/dev/telvo-no-such-port"), ENOENT);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST(SerialException, GivesTheSystemTextOrNothing) {
    // For known codes, GetErrorMessage returns the strerror text.
    EXPECT_EQ(CSerialException(ENOENT).GetErrorMessage(), std::strerror(ENOENT));
    EXPECT_EQ(CSerialException(EBUSY).GetErrorMessage(), std::strerror(EBUSY));

    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // An 8-byte buffer receives the first 7 characters plus a terminating NUL, and the call
    // returns true.
    EXPECT_TRUE(CSerialException(ENOENT).GetErrorMessage(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), std::string(std::strerror(ENOENT)).substr(0, 7));

    // 0, -1 and 9999 have no system text here: the buffer call returns false and leaves an empty
    // string, and the string form is "", but what() must still give some text.
    for (int unknown : {0, -1, 9999}) {
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_FALSE(CSerialException(unknown).GetErrorMessage(buffer, sizeof buffer)) << unknown;
        EXPECT_EQ(buffer[0], '\0') << unknown;
        EXPECT_EQ(CSerialException(unknown).GetErrorMessage(), "") << unknown;
        EXPECT_NE(std::string(CSerialException(unknown).what()), "") << unknown;
    }
    // For a known code, what() is exactly the strerror text.
    EXPECT_STREQ(CSerialException(EACCES).what(), std::strerror(EACCES));
}

} // namespace
} // namespace telvo
