// SPDX-License-Identifier: GPL-3.0-or-later
// telvo-sim as a process: started from the build tree, answered over its pseudo-terminal with
// the real serial port, stopped the three ways it knows.
#include "files/configcsv.h"
#include "protocol/framecodec.h"
#include "serial/serialport.h"
#include "simtestutil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn takes the environment explicitly; passing environ gives the child the test's own.
extern char** environ;

namespace telvo {
namespace {

using simtest::Bytes;
using simtest::ReadAtLeast;
using simtest::Send;
using simtest::WaitFor;

namespace fs = std::filesystem;

// A scratch folder of this test's own.
class ScratchDir {
public:
    // The folder name joins the test name and the process id; remove_all first clears anything an
    // earlier run left under that name.
    ScratchDir() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = fs::temp_directory_path() /
                 ("telvo-sim-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    // Everything in the folder, the child's stderr file included, goes when the test ends.
    ~ScratchDir() { fs::remove_all(m_path); }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

// telvo-sim with a pipe on its standard input and output and its standard error in a file.
class SimProcess {
public:
    // Spawns TELVO_SIM_PROGRAM with args after it; the constructor returns once the child is
    // started, not once it is ready, so callers then wait on FirstLine or ReadStdout.
    SimProcess(const std::vector<std::string>& args, const fs::path& stderrFile)
        : m_stderrFile(stderrFile) {
        int in[2], out[2];
        // O_CLOEXEC keeps the test's pipe ends out of the child; dup2 in the spawn actions gives
        // the child's standard input and output fresh descriptors without that flag.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // Standard error goes to a file truncated on each spawn, so a reused path holds only the
        // latest run's output.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> all{TELVO_SIM_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        // argv points into all, which outlives the posix_spawn call; exec needs the list to end in
        // nullptr.
        std::vector<char*> argv;
        for (auto& arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int error =
            ::posix_spawn(&m_pid, TELVO_SIM_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The parent's copies of the child's ends are closed above, so closing m_stdin gives the
        // child end of file, and m_stdout reaches end of file when the child exits.
        m_stdin = in[1];
        m_stdout = out[0];
        if (error != 0) {
            m_pid = -1;
            throw std::runtime_error("posix_spawn failed");
        }
    }
    // Closing stdin first lets a running child see end of input; a child never waited for is then
    // killed and reaped so no process is left behind.
    ~SimProcess() {
        CloseStdin();
        if (m_pid > 0 && !m_exitCode) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_stdout);
    }

    // Everything the program printed on standard output, up to its end (waits up to 10 s).
    std::string ReadStdout() {
        // Each poll waits up to 10 s for more; the loop ends at end of file, on a read error or
        // when poll times out, and returns what arrived.
        std::string text;
        char buffer[256];
        pollfd pfd{m_stdout, POLLIN, 0};
        while (::poll(&pfd, 1, 10'000) > 0) {
            const ssize_t n = ::read(m_stdout, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            text.append(buffer, std::size_t(n));
        }
        return text;
    }

    // The first line of standard output, without its end (waits up to 10 s).
    std::string FirstLine() {
        std::string line;
        char c = 0;
        pollfd pfd{m_stdout, POLLIN, 0};
        // Reads one byte at a time so nothing past the newline is taken from the pipe; end of file
        // or 10 s of silence ends the line early with what was read.
        while (::poll(&pfd, 1, 10'000) > 0 && ::read(m_stdout, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    // m_stdin is set to -1 so a second call, or the destructor, does not close it again.
    void CloseStdin() {
        if (m_stdin >= 0) {
            ::close(m_stdin);
            m_stdin = -1;
        }
    }
    // Used to send SIGTERM and SIGINT, two of the ways the program stops.
    void Signal(int signal) { ::kill(m_pid, signal); }

    // The exit code, or -1 when the program did not end by itself within 10 s (it is killed).
    int Wait() {
        // The result is cached because a reaped child cannot be waited for again.
        if (m_exitCode) {
            return *m_exitCode;
        }
        int status = 0;
        // Two WaitFor rounds, each polling waitpid without blocking, make up the 10 s limit; with
        // WNOHANG waitpid returns 0 while the child still runs.
        const bool ended = WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }) ||
                           WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; });
        if (!ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_exitCode = -1;
        } else {
            // A child ended by a signal is reported as 128 plus the signal number, as shells do:
            // SIGKILL (9) gives 137.
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return *m_exitCode;
    }

    std::string Stderr() const {
        // Reads the whole file on each call, so polling it sees output written since the last
        // call.
        std::ifstream file(m_stderrFile);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    fs::path m_stderrFile;
    std::optional<int> m_exitCode;
};

// The first stdout line is the slave path; both requests are answered back to back, 20 bytes for
// two 10-byte frames.
TEST(TelvoSim, AnswersAReadRequestOnItsPortUntilStandardInputEnds) {
    ScratchDir dir;
    SimProcess sim({}, dir / "stderr");
    const std::string path = sim.FirstLine();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

    CSerialPort port;
    port.Open(path);
    Send(port, BuildOpeningFrame());
    Send(port, BuildReadRequest(0x80));
    Send(port, BuildReadRequest(0xA8));
    EXPECT_EQ(ReadAtLeast(port, 20), (Bytes{0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x80, 0, 0, 0, 0x11,
                                            0x7E, 0xBA, 0x32, 0x30, 0x0C, 0xA8, 0, 0, 0, 0xE8}));
    port.Close();

    // End of standard input is one way the program stops; it must exit 0 and write nothing on
    // stderr.
    sim.CloseStdin();
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_EQ(sim.Stderr(), "");
}

TEST(TelvoSim, StartsFromStateAndSavesWhatWasWrittenOnSigterm) {
    ScratchDir dir;
    GyroConfig state = DeviceFactoryConfig();
    // stabGain[0] is the value id 0x85 reads back below: 33 instead of the factory 50.
    state.stabGain[0] = 33;
    state.levelGain[2] = 7; // no parameter: only the file carries it through
    ASSERT_TRUE(SaveConfigCsv(state, (dir / "in.csv").string()));

    SimProcess sim({"--state", (dir / "in.csv").string(), "--save", (dir / "out.csv").string()},
                   dir / "stderr");
    CSerialPort port;
    port.Open(sim.FirstLine());
    Send(port, BuildReadRequest(0x85));
    EXPECT_EQ(ReadAtLeast(port, 10), (Bytes{0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x85, 33, 0, 0, 0xEA}));
    // Id 0x86 writes stabGain[1], as the expected saved state shows.
    Send(port, BuildWriteFrame(0x86, 77));
    Send(port, BuildReadRequest(0x86));
    EXPECT_EQ(ReadAtLeast(port, 10), (Bytes{0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x86, 77, 0, 0, 0xBD}));

    // SIGTERM must both end the program with 0 and write the --save file.
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
    GyroConfig saved;
    ASSERT_TRUE(LoadConfigCsv(saved, (dir / "out.csv").string()));
    GyroConfig expected = state;
    expected.stabGain[1] = 77;
    // The saved file must equal the loaded state plus the one write, so levelGain[2] = 7 survives
    // without any frame touching it.
    EXPECT_EQ(saved, expected);
}

TEST(TelvoSim, LinkLogAndFaultsFromTheCommandLine) {
    ScratchDir dir;
    const fs::path link = dir / "gyro";
    // 133 is 0x85, so the answer for id 0x85 is the one given a wrong echo.
    SimProcess sim({"--link", link.string(), "--log", "--silent-id", "0x80", "--wrong-echo-id",
                    "133", "--seed", "9"},
                   dir / "stderr");
    const std::string path = sim.FirstLine();
    // Reading the link back gives the same path the program printed.
    ASSERT_EQ(fs::read_symlink(link), path);

    CSerialPort port;
    port.Open(link.string());
    Send(port, BuildReadRequest(0x80)); // silent
    Send(port, BuildReadRequest(0x85)); // stored 50, answered 51
    // The log below shows this answer's value as 0x33, which is 51.
    EXPECT_EQ(ReadAtLeast(port, 10), (Bytes{0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x85, 51, 0, 0, 0xD8}));
    port.Close();

    // SIGINT is another way to stop: it also exits 0 and removes the link.
    sim.Signal(SIGINT);
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link goes with the program";
    const std::string log = sim.Stderr();
    // With --log each frame in and out is written to stderr as hex bytes with a decoded note; the
    // silent request still shows as received.
    EXPECT_NE(log.find("in     7E BA 30 30 0C 80 00 00 00 13  read request id 0x80"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("out    7E BA 32 30 0C 85 33 00 00 D8  response id 0x85 value 0x33"),
              std::string::npos)
        << log;
}

TEST(TelvoSim, HangsUpAfterTheGivenFramesAndKeepsRunning) {
    ScratchDir dir;
    SimProcess sim({"--hang-up-after", "1"}, dir / "stderr");
    CSerialPort port;
    port.Open(sim.FirstLine());
    Send(port, BuildReadRequest(0x80));
    // The hang-up shows on the client as EIO from the queue query; WaitFor polls until it appears.
    EXPECT_TRUE(WaitFor([&] {
        try {
            port.GetInputQueueCount();
            return false;
        } catch (const CSerialException& e) {
            return e.Error() == EIO;
        }
    }));
    port.Close();
    // The stderr file is re-read on each poll until the hang-up is logged.
    EXPECT_TRUE(WaitFor([&] { return sim.Stderr().find("hangup") != std::string::npos; }));
    sim.CloseStdin();
    // After hanging up the program keeps running and still ends with 0 when standard input closes.
    EXPECT_EQ(sim.Wait(), 0);
}

// Option errors exit 2 with the parser's message between "telvo-sim: " and a help hint; file
// errors exit 1 with one line that names the file.
TEST(TelvoSim, BadOptionsAndFilesGiveOneLineAndAnExitCode) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {{"--drop", "2"},
         2,
         "telvo-sim: --drop needs a probability from 0 to 1, not \"2\" (see 'telvo-sim --help')\n"},
        {{"--what"}, 2, "telvo-sim: unknown option \"--what\" (see 'telvo-sim --help')\n"},
        {{"--seed"}, 2, "telvo-sim: --seed needs a value (see 'telvo-sim --help')\n"},
        {{"--state", "/nonexistent/telvo/state.csv"}, 1, ""},
        {{"--save", "/nonexistent/telvo/state.csv"}, 1, ""},
    };
    // The cases share one stderr file; O_TRUNC on each spawn clears it between them.
    ScratchDir dir;
    for (const auto& c : cases) {
        SimProcess sim(c.args, dir / "stderr");
        // Reading stdout to its end also waits for the program to close it, since the pipe ends
        // only then.
        EXPECT_EQ(sim.ReadStdout(), "") << c.args[0];
        EXPECT_EQ(sim.Wait(), c.exitCode) << c.args[0];
        const std::string err = sim.Stderr();
        if (!c.message.empty()) {
            EXPECT_EQ(err, c.message);
        } else {
            // For file errors the exact wording is not fixed, only the prefix, the file name and a
            // single line.
            EXPECT_EQ(err.rfind("telvo-sim: ", 0), 0u) << err;
            EXPECT_NE(err.find("state.csv"), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }

    // --help prints its text on stdout and exits 0.
    SimProcess help({"--help"}, dir / "stderr");
    const std::string text = help.ReadStdout();
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_EQ(text.rfind("Usage: telvo-sim", 0), 0u) << text;
}

} // namespace
} // namespace telvo
