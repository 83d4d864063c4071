// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/portlist_posix.h"
#include "serial/serialport.h"
#include "tests/support/ptypair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace telvo {
namespace {

namespace fs = std::filesystem;

// A small sysfs of our own: two USB adapters, a real and a phantom on-board UART, a console.
class FakeSysfs : public ::testing::Test {
protected:
    // Builds a tree shaped like /sys under a fresh temporary directory. Each tty gets a class/tty
    // entry whose device symlink points into devices. A USB adapter's manufacturer and product
    // files sit in the USB device directory above the interface the link names. A type file is
    // written only for the ports on the pnp and platform devices.
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array rather
        // than a pointer to a literal.
        char name[] = "/tmp/telvo-sysfs-XXXXXX";
        m_root = ::mkdtemp(name);
        const fs::path usb = m_root / "devices/pci0000:00/0000:00:14.0/usb1";
        Write(usb / "1-1/manufacturer", "FTDI");
        Write(usb / "1-1/product", "FT232R USB UART");
        // The link for ttyUSB0 points two levels below the USB device, at 1-1/1-1:1.0/ttyUSB0, so
        // the lookup has to climb past the interface directory to reach manufacturer and product.
        AddTty("ttyUSB0", usb / "1-1/1-1:1.0/ttyUSB0");
        Write(usb / "1-2/product", "Gyro Link");
        // The link for ttyACM0 points at the interface itself, and its device has a product file
        // but no manufacturer, so the expected description is the product alone.
        AddTty("ttyACM0", usb / "1-2/1-2:1.0");
        Write(usb / "1-3/manufacturer", "Prolific");
        Write(usb / "1-3/product", "Prolific USB-Serial Controller");
        // This product text already begins with the manufacturer's name, and the expected
        // description is the product text unchanged, with no maker prefixed to it.
        AddTty("ttyUSB1", usb / "1-3/1-3:1.0/ttyUSB1");

        const fs::path pnp = m_root / "devices/pnp0/00:05";
        // ttyS0 on the pnp device and ttyS10 on the platform device both have type 4 and are
        // expected as "Serial port". ttyS1 shares the platform device but has type 0 and must be
        // left out.
        AddTty("ttyS0", pnp, "4");
        AddTty("ttyS10", m_root / "devices/platform/serial8250", "4");
        AddTty("ttyS1", m_root / "devices/platform/serial8250", "0"); // no UART there
        // These entries have no device symlink, and none of them may appear in the list.
        fs::create_directories(m_root / "class/tty/console");         // no device link
        fs::create_directories(m_root / "class/tty/tty0");
    }
    // remove_all removes the symlinks themselves without following them, so only the temporary
    // tree is deleted.
    void TearDown() override { fs::remove_all(m_root); }

    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        // Each value ends in a newline, as sysfs attribute files do, so the expected descriptions
        // show that the reader strips it.
        std::ofstream(file) << text << "\n";
    }
    // No type file is written when type is empty, so the USB ttys are recognised without one.
    void AddTty(const std::string& name, const fs::path& device, const std::string& type = "") {
        fs::create_directories(device);
        const fs::path entry = m_root / "class/tty" / name;
        fs::create_directories(entry);
        // The link target is an absolute path inside m_root, so the lookup must resolve it against
        // the fake tree rather than the real /sys.
        fs::create_directory_symlink(device, entry / "device");
        if (!type.empty()) {
            Write(entry / "type", type);
        }
    }

    fs::path m_root;
};

// The list is sorted by path as plain text, so "/dev/ttyS10" falls between "/dev/ttyS0" and
// "/dev/ttyUSB0". ttyS1 with type 0 is left out, as are console and tty0, which have no device
// link. A USB description joins manufacturer and product with one space, unless the product
// already starts with the maker.
TEST_F(FakeSysfs, ListsRealPortsSortedAsTextWithoutPhantoms) {
    const std::vector<SerialPortInfo> expected = {
        {"/dev/ttyACM0", "ttyACM0", "Gyro Link"},
        {"/dev/ttyS0", "ttyS0", "Serial port"},
        {"/dev/ttyS10", "ttyS10", "Serial port"},
        {"/dev/ttyUSB0", "ttyUSB0", "FTDI FT232R USB UART"},
        {"/dev/ttyUSB1", "ttyUSB1", "Prolific USB-Serial Controller"},
    };
    EXPECT_EQ(ListSerialPorts(m_root, "/dev"), expected);
}

// The second argument only replaces the directory in front of each path. The name stays the sysfs
// entry name, and the first port is still ttyACM0.
TEST_F(FakeSysfs, DevicePathsFollowTheDeviceRoot) {
    const auto ports = ListSerialPorts(m_root, "/srv/dev");
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.front().path, "/srv/dev/ttyACM0");
}

// The files under m_root/dev are ordinary files. A by-id link that resolves to ttyUSB0 must get
// the same description as ttyUSB0 itself, so the port is found by the name the path finally
// resolves to.
TEST_F(FakeSysfs, DescribesAPortByItsPathAndThroughAStableLink) {
    const fs::path dev = m_root / "dev";
    Write(dev / "ttyUSB0", "");
    Write(dev / "ttyS0", "");
    fs::create_directories(dev / "serial/by-id");
    const fs::path byId = dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    // The relative target is resolved from the by-id directory, two levels up, and lands on
    // dev/ttyUSB0.
    fs::create_symlink("../../ttyUSB0", byId);
    testing::PtyPair pty;

    EXPECT_EQ(DescribeSerialPort((dev / "ttyUSB0").string(), m_root), "FTDI FT232R USB UART");
    EXPECT_EQ(DescribeSerialPort(byId.string(), m_root), "FTDI FT232R USB UART");
    EXPECT_EQ(DescribeSerialPort((dev / "ttyS0").string(), m_root), "Serial port");
    // The pseudo-terminal's name has no entry in the fake class/tty tree, so it gets no
    // description.
    EXPECT_EQ(DescribeSerialPort(pty.path(), m_root), "") << "a pseudo-terminal has no adapter";
    EXPECT_EQ(DescribeSerialPort((dev / "ttyUSB9").string(), m_root), "") << "no such port";
}

// What ports --json gives: maker and product apart, and the stable name that links to a port.
TEST_F(FakeSysfs, NamesTheAdaptersMakerAndProductAndThePortsStableName) {
    const fs::path dev = m_root / "dev";
    for (const char* tty : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0"}) {
        Write(dev / tty, "");
    }
    const fs::path byId = dev / "serial/by-id";
    fs::create_directories(byId);
    fs::create_symlink("../../ttyUSB0", byId / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    fs::create_symlink("../../ttyACM0", byId / "usb-Gyro_Link-if01");
    // ttyACM0 has two by-id links. The expected stable name is the if00 link, which sorts first by
    // name, even though the if01 link was created first.
    fs::create_symlink("../../ttyACM0", byId / "usb-Gyro_Link-if00"); // two names: the first
    testing::PtyPair pty;

    const struct {
        const char* tty;
        std::string vendor, model, stable;
    } cases[] = {
        {"ttyUSB0", "FTDI", "FT232R USB UART", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        {"ttyUSB1", "Prolific", "Prolific USB-Serial Controller", ""},
        {"ttyACM0", "", "Gyro Link", "usb-Gyro_Link-if00"},
        {"ttyS0", "", "", ""},   // an on-board UART: nothing names it
        {"ttyUSB9", "", "", ""}, // no such port
    };
    // Vendor comes from the manufacturer file and model from the product file as written, so
    // ttyUSB1's model still starts with its vendor. A port with no USB device above it gets two
    // empty strings.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tty);
        const std::string path = (dev / c.tty).string();
        const SerialAdapter adapter = IdentifySerialAdapter(path, m_root);
        EXPECT_EQ(adapter.vendor, c.vendor);
        EXPECT_EQ(adapter.model, c.model);
        // A stable name is the full path of the by-id link that resolves to the port, or "" when
        // no link does.
        EXPECT_EQ(StableSerialName(path, byId.string()),
                  c.stable.empty() ? "" : (byId / c.stable).string());
    }
    EXPECT_EQ(IdentifySerialAdapter(pty.path(), m_root).model, "");
    EXPECT_EQ(StableSerialName(pty.path(), byId.string()), "");
    // A by-id directory that does not exist gives "" rather than an error.
    EXPECT_EQ(StableSerialName((dev / "ttyUSB0").string(), (m_root / "none").string()), "")
        << "a system without /dev/serial/by-id";
}

// A sysfs root that does not exist yields an empty list, not a failure.
TEST(ListSerialPorts, MissingTreeGivesNoPorts) {
    EXPECT_TRUE(ListSerialPorts("/tmp/telvo-no-such-sysfs").empty());
}

// A process table that shows nobody: the probe's own look at the line decides.
constexpr const char* kNoProcesses = "/tmp/telvo-no-such-proc";

// Uses EXPECT rather than ASSERT, so a failed read records the failure and returns a zeroed
// termios that the later comparisons will flag.
termios LineOf(int fd) {
    termios tio{};
    EXPECT_EQ(::tcgetattr(fd, &tio), 0);
    return tio;
}

// Compares field by field, including every control character and both speeds. A probe that changed
// the line in any of these ways fails here.
void ExpectSameLine(const termios& before, const termios& after) {
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_line, after.c_line);
    EXPECT_TRUE(std::equal(before.c_cc, before.c_cc + NCCS, after.c_cc));
    EXPECT_EQ(cfgetispeed(&before), cfgetispeed(&after));
    EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after));
}

// How another program might use a line: 9600 baud, cooked, hanging up on close.
void MakeCookedAt9600(int fd) {
    // Sets the flags and speed that the raw link settings clear, so a probe that applied its own
    // settings would change something ExpectSameLine compares.
    termios tio = LineOf(fd);
    tio.c_lflag |= ICANON | ECHO | ISIG;
    tio.c_iflag |= ICRNL;
    tio.c_oflag |= OPOST | ONLCR;
    tio.c_cflag |= HUPCL;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
}

int OpenPlain(const std::string& path) {
    // O_NOCTTY stops the pseudo-terminal from becoming this process's controlling terminal.
    // O_NONBLOCK keeps the open from waiting on the line.
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// In every case a descriptor of this process holds the line. With the real process table the probe
// must find that descriptor and report the port as busy. With kNoProcesses only the line itself
// decides: a plain open looks free, while a flock or TIOCEXCL looks busy. Either way, the line's
// settings, its exclusive flag and the holder's lock must survive the probe.
TEST(ProbePort, LeavesALineAnotherDescriptorHoldsAsItWas) {
    enum class Hold { Open, Flock, Exclusive };
    const struct {
        const char* name;
        Hold hold;
        bool freeToTheLine; // what the line itself says, with no holder seen in /proc
    } cases[] = {
        {"open without a lock", Hold::Open, true},
        {"locked with flock", Hold::Flock, false},
        // Root passes TIOCEXCL, so as root this is the probe asking TIOCGEXCL, not EBUSY.
        {"marked exclusive", Hold::Exclusive, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PtyPair pty;
        const int holder = OpenPlain(pty.path());
        ASSERT_GE(holder, 0);
        MakeCookedAt9600(holder);
        if (c.hold == Hold::Flock) {
            ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        } else if (c.hold == Hold::Exclusive) {
            ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
        }
        // The snapshot is read through the master, which needs no further open of the line.
        const termios before = LineOf(pty.master());

        // The default process table is searched and contains this test's own holder.
        EXPECT_FALSE(ProbePort(pty.path())) << "this process holds it: in use";
        EXPECT_EQ(ProbePort(pty.path(), kNoProcesses), c.freeToTheLine);

        ExpectSameLine(before, LineOf(pty.master()));
        int exclusive = -1;
        // Only the Exclusive case may report the flag as set, so the probe neither set TIOCEXCL on
        // a free line nor cleared it on a held one.
        ASSERT_EQ(::ioctl(holder, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, c.hold == Hold::Exclusive ? 1 : 0);
        if (c.hold == Hold::Flock) {
            const int other = OpenPlain(pty.path());
            ASSERT_GE(other, 0);
            // The holder's lock must still refuse a new exclusive flock, so the probe did not
            // release it.
            EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the holder's lock stands";
            ::close(other);
        }
        ::close(holder);
    }
}

// The setter closes before the probe, so nothing holds the line and the probe must report it free.
// Afterwards the line still has its cooked 9600 settings, is not marked exclusive, and accepts a
// flock, so the probe left no lock or mark behind.
TEST(ProbePort, LeavesAFreeLineAsItWasAndFree) {
    testing::PtyPair pty;
    const int setter = OpenPlain(pty.path());
    ASSERT_GE(setter, 0);
    MakeCookedAt9600(setter);
    ::close(setter);
    const termios before = LineOf(pty.master());

    EXPECT_TRUE(ProbePort(pty.path()));

    ExpectSameLine(before, LineOf(pty.master()));
    const int after = OpenPlain(pty.path());
    ASSERT_GE(after, 0);
    int exclusive = -1;
    ASSERT_EQ(::ioctl(after, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(::flock(after, LOCK_EX | LOCK_NB), 0);
    ::close(after);
}

// The probe must close what it opened, so CSerialPort can open the line right after it. While
// CSerialPort holds the line the probe reports false, and a path that does not exist also gives
// false.
TEST(ProbePort, OpensAndClosesAgain) {
    testing::PtyPair pty;
    EXPECT_TRUE(ProbePort(pty.path()));
    CSerialPort port;
    EXPECT_NO_THROW(port.Open(pty.path())) << "the probe released the port";
    EXPECT_FALSE(ProbePort(pty.path())) << "a held port does not probe";
    EXPECT_FALSE(ProbePort("/dev/telvo-no-such-port"));
}

} // namespace
} // namespace telvo
