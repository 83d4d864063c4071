// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/portdiagnosis_posix.h"
#include "serial/serialport.h"
#include "tests/support/ptypair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn takes the environment explicitly, and POSIX leaves environ for the program to
// declare itself.
extern char** environ;

namespace telvo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::PtyPair;
using testing::WaitFor;

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array.
        char name[] = "/tmp/telvo-diag-XXXXXX";
        m_path = ::mkdtemp(name);
    }
    // Removes the directory together with everything the test made inside it.
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

TEST(DiagnoseOpenFailure, MissingDeviceSaysToPlugItIn) {
    // ENOENT, ENODEV and ENXIO all read as a missing device: the text names the path, asks to plug
    // it in and stays on one line.
    for (int error : {ENOENT, ENODEV, ENXIO}) {
        const std::string text = DiagnoseOpenFailure("/dev/ttyUSB7", error);
        EXPECT_THAT(text, HasSubstr("/dev/ttyUSB7")) << error;
        EXPECT_THAT(text, HasSubstr("Plug it in")) << error;
        EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    }
}

TEST(DiagnoseOpenFailure, PermissionNamesTheGroupToJoin) {
    TempDir dir;
    const fs::path device = dir.path() / "ttyUSB0";
    std::ofstream(device).put('x');
    // Root may hand the node to dialout, as udev does; anyone else gets their own group.
    const group* dialout = ::getgrnam("dialout");
    // Only root can give the node to dialout; for anyone else the file stays in their own group.
    // The expected text follows the group reported: root sends the user to the administrator, and
    // any other group gets the usermod command for that group.
    if (::geteuid() == 0 && dialout != nullptr) {
        ASSERT_EQ(::chown(device.c_str(), 0, dialout->gr_gid), 0);
    }
    const std::string group = DeviceGroupName(device);
    ASSERT_FALSE(group.empty());
    const std::string text = DiagnoseOpenFailure(device, EACCES);
    if (group == "root") {
        EXPECT_THAT(text, HasSubstr("ask the administrator"));
    } else {
        EXPECT_THAT(text, HasSubstr("the group " + group));
        EXPECT_THAT(text, HasSubstr("sudo usermod -aG " + group + " $USER"));
        EXPECT_THAT(text, HasSubstr("log out and in again"));
    }
    EXPECT_THAT(text, HasSubstr(device.string()));
}

TEST(DiagnoseOpenFailure, PermissionOnARootOwnedDeviceSendsToTheAdministrator) {
    // Skipped unless running as root, since only root can change the file's group to group 0.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to the root group";
    }
    TempDir dir;
    const fs::path device = dir.path() / "ttyS4";
    std::ofstream(device).put('x');
    ASSERT_EQ(::chown(device.c_str(), 0, 0), 0);
    EXPECT_THAT(DiagnoseOpenFailure(device, EACCES), HasSubstr("ask the administrator"));
}

// Another program holds the port: a real process with the line open as its standard input.
TEST(DiagnoseOpenFailure, BusyNamesTheProgramThatHoldsThePort) {
    PtyPair pty;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the pseudo-terminal as the child's standard input; O_NOCTTY keeps it from becoming the
    // child's controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 0, pty.path().c_str(), O_RDWR | O_NOCTTY, 0);
    char sleepName[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleepName, seconds, nullptr};
    pid_t child = 0;
    // sleep 60 keeps the line open well past the checks; the child is killed and reaped right
    // after the diagnosis.
    ASSERT_EQ(::posix_spawn(&child, "/bin/sleep", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    std::optional<PortHolder> holder;
    // The child opens the line before it runs sleep; wait for its name to settle as well.
    WaitFor([&] {
        holder = FindPortHolder(pty.path());
        return holder && holder->name == "sleep";
    });
    // The diagnosis is taken while the child still holds the line. The assertions come after the
    // kill and the reap, so a failed assertion cannot leave the child running.
    const std::string text = DiagnoseOpenFailure(pty.path(), EBUSY);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, child);
    EXPECT_EQ(holder->name, "sleep");
    EXPECT_THAT(text, HasSubstr("is busy"));
    EXPECT_THAT(text, HasSubstr("the program sleep (process " + std::to_string(child) + ")"));
}

TEST(DiagnoseOpenFailure, BusyWithinThisProgramSaysSo) {
    PtyPair pty;
    CSerialPort first, second;
    first.Open(pty.path());
    int error = 0;
    try {
        // A second open of a line this process already holds throws a CSerialException carrying
        // EBUSY.
        second.Open(pty.path());
    } catch (const CSerialException& e) {
        error = e.Error();
    }
    ASSERT_EQ(error, EBUSY);
    EXPECT_THAT(DiagnoseOpenFailure(pty.path(), error), HasSubstr("this program"));
}

TEST(DiagnoseOpenFailure, BusyWithNobodyToBeFoundStillSaysBusy) {
    PtyPair pty;
    // When FindPortHolder finds no holder, the text still reports the port as busy, without naming
    // a program.
    EXPECT_FALSE(FindPortHolder(pty.path()).has_value());
    EXPECT_THAT(DiagnoseOpenFailure(pty.path(), EBUSY), HasSubstr("another program holds it"));
}

// The process table as a tree of our own: a descriptor link and a command name.
TEST(FindPortHolder, ReadsTheProcessTable) {
    PtyPair pty;
    TempDir proc;
    // Builds a fake process table. Process 4242 holds the pty on descriptor 5, process 77 holds
    // only /dev/null, and a non-numeric directory sits among them. The comm file ends with a
    // newline that the reported name leaves out.
    fs::create_directories(proc.path() / "4242" / "fd");
    fs::create_directories(proc.path() / "self-is-not-a-pid" / "fd");
    fs::create_directories(proc.path() / "77" / "fd");
    fs::create_symlink("/dev/null", proc.path() / "77" / "fd" / "0");
    fs::create_symlink(pty.path(), proc.path() / "4242" / "fd" / "5");
    std::ofstream(proc.path() / "4242" / "comm") << "minicom\n";

    const auto holder = FindPortHolder(pty.path(), proc.path());
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, 4242);
    EXPECT_EQ(holder->name, "minicom");
    EXPECT_THAT(DiagnoseOpenFailure(pty.path(), EBUSY, proc.path()),
                HasSubstr("the program minicom (process 4242)"));
    // A path that no descriptor links to yields no holder.
    EXPECT_FALSE(FindPortHolder("/dev/telvo-no-such-port", proc.path()).has_value());
}

TEST(DiagnoseOpenFailure, OtherCausesGiveTheSystemsText) {
    // A cause without wording of its own gives the path and the system's strerror text; ENOTTY and
    // EINVAL get their own messages.
    const std::string text = DiagnoseOpenFailure("/dev/ttyACM0", EIO);
    EXPECT_THAT(text, HasSubstr("/dev/ttyACM0"));
    EXPECT_THAT(text, HasSubstr(std::strerror(EIO)));
    EXPECT_THAT(DiagnoseOpenFailure("/tmp/x", ENOTTY), HasSubstr("not a serial port"));
    EXPECT_THAT(DiagnoseOpenFailure("/dev/ttyS0", EINVAL), HasSubstr("refused the line"));
}

} // namespace
} // namespace telvo
