// SPDX-License-Identifier: GPL-3.0-or-later
// telvoctl as a process, from the build tree, against the simulated gyro served on a
// pseudo-terminal by this test process: what it prints, what it saves and its exit codes.
#include "cli/cliargs.h"
#include "cli/configtable.h"
#include "config/settingnames.h"
#include "files/configcheck.h"
#include "files/configcsv.h"
#include "serial/serialport.h"
#include "sim/ptyserver.h"
#include "tests/sim/simtestutil.h"
#include "tests/support/linereleased.h"
#include "tests/support/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Handed to posix_spawn below, so telvoctl inherits this process's environment, including the
// LC_ALL that the fixture and the locale test set before each run.
extern char** environ;

namespace telvo::cli {
namespace {

using telvo::testing::FactoryDefaults;

namespace fs = std::filesystem;
using simtest::WaitFor;

// What one run of telvoctl leaves behind: how it ended, and everything it wrote to standard output
// and standard error.
struct Outcome {
    // Stays -1 when the program could not be started at all. Otherwise it holds the exit status,
    // or 128 plus the signal number when a signal ended the process.
    int exitCode = -1;
    int killedBy = 0; // the signal that ended telvoctl without its own say, or 0
    std::string out;
    std::string err;
};

// Drains the descriptors until each reports its end, calling afterRead (if given) whenever
// something came in.
void DrainAll(std::vector<std::pair<int, std::string*>> sources,
              const std::function<void()>& afterRead = {}) {
    // Each pass rebuilds the pollfd list from the sources still open, so fds[i] and sources[i]
    // always name the same descriptor. The loop ends once every source has reported its end.
    while (!sources.empty()) {
        std::vector<pollfd> fds;
        for (const auto& source : sources) {
            fds.push_back({source.first, POLLIN, 0});
        }
        // A timeout of -1 waits with no limit. When poll is interrupted (EINTR), every revents is
        // still the 0 it was built with, so the pass reads nothing and the loop polls again.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            return;
        }
        // Walks from the back so that erasing sources[i] only shifts entries that were already
        // visited. The indexes of fds and sources therefore stay paired for the rest of the pass.
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) {
                continue;
            }
            // One read per ready descriptor per pass. Anything beyond 4096 bytes stays in the pipe
            // and is read on a later pass.
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sources[i].second->append(buffer, std::size_t(n));
                // Called after every chunk from either descriptor, so a watcher of standard error
                // can react to a half-written line as soon as it arrives.
                if (afterRead) {
                    afterRead();
                }
            } else if (n == 0 || errno != EINTR) { // end of pipe, or EIO from a pty master
                ::close(fds[i].fd);
                // Once a source is erased, poll no longer watches it. The loop ends when both
                // standard output and standard error have been removed this way.
                sources.erase(sources.begin() + std::ptrdiff_t(i));
            }
        }
    }
}

// Terminal gives telvoctl a pseudo-terminal as its standard error, so it behaves as it would in
// front of a user. The progress tests and the interruption test depend on this; Pipe captures
// errors as plain text.
enum class ErrTo { Pipe, Terminal };

// A signal for telvoctl once what it has written to standard error so far satisfies when.
struct Interruption {
    int signal;
    std::function<bool(const std::string&)> when;
};

// Runs telvoctl with the arguments; standard output goes to stdoutPath when one is given.
// Standard input is /dev/null, or a pipe that receives inputParts one after another with a pause
// between them, as a slow writer sends them.
Outcome RunTelvoctl(std::vector<std::string> args, ErrTo errTo = ErrTo::Pipe,
                    const char* stdoutPath = nullptr,
                    const std::optional<Interruption>& interruption = std::nullopt,
                    const std::vector<std::string>& inputParts = {}) {
    // errPipe and inPipe start at -1 and are opened only on their own branch. master and slave are
    // used only when standard error goes to a terminal.
    int outPipe[2], errPipe[2] = {-1, -1}, inPipe[2] = {-1, -1}, master = -1, slave = -1;
    // Every descriptor the test opens is close-on-exec. Only the copies that posix_spawn
    // duplicates onto 0, 1 and 2 reach telvoctl. A stray write end left in the child would keep
    // the pipe open, and DrainAll would never see its end.
    EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    if (!inputParts.empty()) {
        EXPECT_EQ(::pipe2(inPipe, O_CLOEXEC), 0);
        std::signal(SIGPIPE, SIG_IGN); // a telvoctl that stops reading must not end the test
    }
    if (errTo == ErrTo::Pipe) {
        EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    } else {
        // The terminal gets the system's default settings, unlike the raw line in
        // LineWithStaleBytes. Both ends are marked close-on-exec for the same reason as the pipes.
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no input given, standard input is /dev/null. A command that reads standard input then
    // meets end of file at once instead of waiting on the test's own input.
    if (inputParts.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    }
    if (stdoutPath != nullptr) {
        // Opened without O_CREAT or O_TRUNC, so the path must already exist. The failed-write test
        // passes /dev/full here.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath, O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, errTo == ErrTo::Pipe ? errPipe[1] : slave,
                                     STDERR_FILENO);
    // The program path goes first, as argv[0]. The vector is taken by value, so the caller's
    // arguments are left untouched.
    args.insert(args.begin(), TELVOCTL_PROGRAM);
    std::vector<char*> argv;
    for (auto& arg : args) {
        // data() yields the non-const char* that argv needs. It points into args, which lives
        // until the function returns and so outlasts the spawn.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno. Only 0 means telvoctl started
    // and pid is valid.
    const int spawned =
        ::posix_spawn(&pid, TELVOCTL_PROGRAM, &actions, nullptr, argv.data(), environ);
    // Next, the parent closes its copies of the write ends. Without this, reads on the pipes would
    // never reach end of file, and the pty master would never report the EIO that DrainAll treats
    // as the end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errTo == ErrTo::Pipe ? errPipe[1] : slave);
    // All input is sent, and the write end closed, before any output is drained. Closing inPipe[1]
    // is what gives telvoctl end of file on standard input.
    if (!inputParts.empty()) {
        ::close(inPipe[0]);
        // Nothing is sent when the spawn failed; the pipe is still closed below.
        for (std::size_t i = 0; i < inputParts.size() && spawned == 0; ++i) {
            if (i > 0) {
                // One 100 ms pause between consecutive parts: two parts give one pause, so
                // telvoctl sees the input arrive in separate reads, as from a slow writer.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // Short or failed writes are ignored. Because SIGPIPE is ignored, a write to a reader
            // that has gone returns an error instead of ending the test.
            [[maybe_unused]] const ssize_t put =
                ::write(inPipe[1], inputParts[i].data(), inputParts[i].size());
        }
        ::close(inPipe[1]);
    }

    Outcome outcome;
    // After a failed spawn the read ends are closed and the Outcome goes back with exitCode -1 and
    // empty text, without waiting for any child.
    if (spawned != 0) {
        ADD_FAILURE() << "could not start " << TELVOCTL_PROGRAM;
        ::close(outPipe[0]);
        ::close(errTo == ErrTo::Pipe ? errPipe[0] : master);
        return outcome;
    }
    // Keeps the signal to one delivery, even though afterRead goes on running for every later
    // chunk.
    bool signalled = false;
    // Standard output and standard error are drained together, so telvoctl never stalls on a full
    // pipe while the test waits on the other one.
    DrainAll(
        {{outPipe[0], &outcome.out}, {errTo == ErrTo::Pipe ? errPipe[0] : master, &outcome.err}},
        [&] {
            if (interruption && !signalled && interruption->when(outcome.err)) {
                ::kill(pid, interruption->signal);
                signalled = true;
            }
        });
    // An interruption whose condition never matched fails the test: the run then says nothing
    // about how telvoctl handles the signal.
    EXPECT_TRUE(!interruption || signalled) << "telvoctl ended before it was interrupted";
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This mirrors the shell's convention. A telvoctl killed by SIGTERM (15) gives 143, just as
    // one that catches SIGTERM and exits with 143 on its own does.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Keeps those two cases apart. It is 0 when telvoctl exited by itself, even with a code above
    // 128.
    outcome.killedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

std::string ReadFile(const fs::path& path) {
    // Binary mode keeps every \r\n as written, so files can be compared byte for byte with what
    // FormatConfigCsv produces.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    // Binary mode writes the text exactly as given, line endings included. Any earlier content of
    // the file is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// A gyro whose every value in use differs from the defaults and lies in range.
GyroConfig Held() {
    GyroConfig held = FactoryDefaults();
    held.WING_TYPE = 2;
    held.INSTALL_DIR = 1;
    // A direction value. The defaults hold 255 there, so 0 is the other value a direction may
    // take.
    held.dirGain[1] = 0;
    held.stabGain[0] = 33;
    held.levelGain[1] = 44;
    held.vertialGain[2] = 55;
    held.sideGain[0] = 66;
    held.levelComp[1] = 110;
    held.verticalComp[2] = 140;
    held.sideComp[0] = 120;
    held.flagTelvoEN = 0;
    held.flagAux1EN = 1;
    held.simpleMode = 1;
    return held;
}

// The file Save writes of the defaults, with the line of key replaced by line (empty: left out).
std::string DefaultsFileWith(const std::string& key = {}, const std::string& line = {}) {
    // The key must be one the defaults file holds: the replacement is worked out from where it is
    // found.
    std::string text = FormatConfigCsv(FactoryDefaults());
    if (!key.empty()) {
        // Searching for the key followed by its comma matches the whole key at the start of its
        // value, not just a prefix of a longer key.
        const std::size_t at = text.find(key + ",");
        // end lies just past the line's \r\n, so the line ending is replaced along with the line.
        const std::size_t end = text.find("\r\n", at) + 2;
        // For example, ("WING_TYPE", "WING_TYPE,1") turns "WING_TYPE,0\r\n" into
        // "WING_TYPE,1\r\n". An empty line removes the key's line entirely, leaving a file with
        // one key missing.
        text.replace(at, end - at, line.empty() ? "" : line + "\r\n");
    }
    return text;
}

// True when the gyro holds expected in every value that travels on the wire.
::testing::AssertionResult HoldsOnTheWire(const GyroConfig& gyro, const GyroConfig& expected) {
    std::string differences;
    // Only the rows of kParameterTable, through WireValue, are compared. Elements that never
    // travel can differ without failing.
    for (const ParameterRow& row : kParameterTable) {
        if (WireValue(gyro, row) != WireValue(expected, row)) {
            differences += " " + std::string(row.name) + "=" +
                           std::to_string(WireValue(gyro, row)) + " (not " +
                           std::to_string(WireValue(expected, row)) + ")";
        }
    }
    if (differences.empty()) {
        return ::testing::AssertionSuccess();
    }
    // A failure lists every differing row as name=held (not expected), so a single run shows
    // everything that went wrong.
    return ::testing::AssertionFailure() << "the gyro holds" << differences;
}

// One line on standard error that names the program, and nothing on standard output.
void ExpectOneErrorLine(const Outcome& outcome, std::string_view says) {
    EXPECT_EQ(outcome.out, "");
    // An rfind at position 0 is a starts-with test: the text must open with the program's name.
    EXPECT_EQ(outcome.err.rfind("telvoctl: ", 0), 0u) << outcome.err;
    // Checked before the next line, because size() - 1 on an empty string would wrap around to the
    // largest size_t.
    ASSERT_FALSE(outcome.err.empty());
    // The first newline is the last character: exactly one line, and it ends in a newline.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_NE(outcome.err.find(says), std::string::npos) << outcome.err;
}

// The last line telvoctl wrote to a terminal, without its line ending.
std::string LastLine(std::string text) {
    // Strips the trailing line ending first. Through a pseudo-terminal, each "\n" arrives as
    // "\r\n", and a progress line may have been rewritten after a bare '\r'.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    // Keeps what follows the last CR or LF. For "received 3\rdone\r\n" that is "done". With no CR
    // or LF at all, npos + 1 wraps to 0 and the whole text comes back.
    return text.substr(text.find_last_of("\r\n") + 1);
}

// A line with bytes already waiting when telvoctl opens it, and nobody answering after that:
// a descriptor of the test keeps the line open, as an earlier run or a buffering adapter would.
class LineWithStaleBytes {
public:
    // Raw mode lets the bytes through unchanged: no echo, and no translation of carriage returns
    // or line feeds.
    explicit LineWithStaleBytes(const std::vector<uint8_t>& bytes) {
        char name[256] = {};
        termios raw{};
        ::cfmakeraw(&raw);
        // name receives the path of the terminal's slave side, which becomes the port given to
        // telvoctl. m_keeper is the test's own descriptor on that side; it keeps the line open.
        EXPECT_EQ(::openpty(&m_master, &m_keeper, name, &raw, nullptr), 0);
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_keeper, F_SETFD, FD_CLOEXEC);
        m_path = name;
        // Bytes written to the master are queued for whoever reads the slave side, and that is
        // where telvoctl will find them when it opens the port.
        EXPECT_EQ(::write(m_master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        // Waits until every byte can be read on the slave side, so the line already holds all of
        // them before telvoctl starts.
        EXPECT_TRUE(WaitFor([&] {
            int queued = 0;
            return ::ioctl(m_keeper, FIONREAD, &queued) == 0 && queued == int(bytes.size());
        }));
    }
    // Closing both ends after telvoctl has finished ends the line. Each case in the loop below
    // gets its own line this way.
    ~LineWithStaleBytes() {
        ::close(m_keeper);
        ::close(m_master);
    }
    const std::string& Path() const { return m_path; }

private:
    // The master end of the line; it writes the stale bytes and is never read.
    int m_master = -1;
    int m_keeper = -1;
    std::string m_path;
};

// A scratch folder and a simulated gyro on a pseudo-terminal, served from a thread.
class TelvoctlTest : public ::testing::Test {
protected:
    TelvoctlTest() {
        // The tables below are compared with the degree sign, which telvoctl writes only in a
        // UTF-8 locale.
        ::setenv("LC_ALL", "C.UTF-8", 1);
        // Each test, and each process, gets its own scratch folder under the system's temporary
        // directory, so parallel runs do not share files.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::temp_directory_path() /
                ("telvoctl-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
        // Clears any folder a killed earlier run with the same name and process id left behind.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    ~TelvoctlTest() override {
        // The simulated gyro is stopped before the folder is removed. Tests that never call
        // StartGyro have no server to stop.
        if (m_server) {
            m_server->Stop();
        }
        fs::remove_all(m_dir);
    }

    // Replacing m_server destroys the previous server. The loops below call Stop on it before they
    // start the next gyro.
    PtyServer& StartGyro(const Faults& faults = {}, const GyroConfig& initial = FactoryDefaults()) {
        PtyServerOptions options;
        options.faults = faults;
        options.initial = initial;
        m_server = std::make_unique<PtyServer>(options);
        // Open, then Start, as this fixture always calls them. SlavePath is used only after both.
        m_server->Open();
        m_server->Start();
        return *m_server;
    }
    // Valid only once StartGyro has run, because it dereferences m_server.
    std::string Port() const { return m_server->SlavePath(); }
    fs::path Path(const std::string& name) const { return m_dir / name; }

    std::unique_ptr<PtyServer> m_server;
    fs::path m_dir;
};

TEST_F(TelvoctlTest, ReadPrintsAndSavesTheGyrosValues) {
    GyroConfig device = FactoryDefaults();
    device.WING_TYPE = 2;
    device.INSTALL_DIR = 3;
    device.dirGain2[1] = 0;
    device.stabGain[1] = 120;
    device.sideGain[2] = 7;
    device.levelComp[0] = 113;
    device.flagAux2EN = 1;
    device.flagTelvoEN = 0;
    device.levelGain[2] = 9; // reserved: never travels, so the read keeps the default
    StartGyro({}, device);

    GyroConfig expected = device;
    // expected is the device with the reserved element put back to its default. That is what a
    // read can report for an element it never receives.
    expected.levelGain[2] = FactoryDefaults().levelGain[2];

    const Outcome printed = RunTelvoctl({"read", "--port", Port()});
    EXPECT_EQ(printed.exitCode, kExitDone) << printed.err;
    EXPECT_EQ(printed.err, "") << "no progress when standard error is not a terminal";
    EXPECT_EQ(printed.out, FormatConfigTable(expected));
    // WING_TYPE 2 is printed by its name, padded to the table's value column.
    EXPECT_NE(printed.out.find("Wing Type                    Wing_Vtail_Ail\n"), std::string::npos);
    // levelComp[0] is 113, which prints as 113 - 128 = -15 degrees. The degree sign appears
    // because the fixture runs in a UTF-8 locale.
    EXPECT_NE(printed.out.find("Offset Angle of Auto Level   Aileron -15°"), std::string::npos);

    const fs::path saved = Path("read.csv");
    const Outcome toFile = RunTelvoctl({"read", "--port", Port(), "-o", saved.string()});
    EXPECT_EQ(toFile.exitCode, kExitDone) << toFile.err;
    // With -o, nothing is asked of standard output here. The file must hold exactly what Save
    // writes of the same values.
    EXPECT_EQ(ReadFile(saved), FormatConfigCsv(expected));
}

TEST_F(TelvoctlTest, WriteThenReadRoundTripsAChangedFile) {
    PtyServer& gyro = StartGyro();
    const fs::path changed = Path("changed.csv");
    // Eight of the 33 keys. Written with --partial, the rest keep the gyro's values, which are the
    // defaults here.
    WriteFile(changed, "WING_TYPE,1\r\nINSTALL_DIR,2\r\ndirGain[0],0\r\nstabGain[2],150\r\n"
                       "sideComp[2],140\r\nflagAux1EN,1\r\nsimpleMode,1\r\nflagTelvoEN,0\r\n");

    const Outcome written = RunTelvoctl({"write", "--port", Port(), changed.string(), "--partial"});
    EXPECT_EQ(written.exitCode, kExitDone) << written.err;
    // 33 keys minus the 8 in the file gives 25 missing. The count is reported on standard error
    // and the write still succeeds.
    EXPECT_NE(written.err.find("25 of the 33 keys missing"), std::string::npos) << written.err;

    GyroConfig expected = FactoryDefaults();
    // Applying the file over the defaults models what a partial write onto a gyro at its defaults
    // should leave behind.
    ApplyConfigCsv(expected, ReadFile(changed));
    EXPECT_EQ(gyro.Config(), expected) << "the gyro holds the file over the defaults";

    const fs::path readBack = Path("readback.csv");
    const Outcome read = RunTelvoctl({"read", "--port", Port(), "-o", readBack.string()});
    EXPECT_EQ(read.exitCode, kExitDone) << read.err;
    const Outcome shown = RunTelvoctl({"show", changed.string(), "--csv"});
    EXPECT_EQ(shown.exitCode, kExitDone) << shown.err;
    // The CSV that read saves from the gyro must match what show prints for the file written
    // earlier, so read and show agree on every value.
    EXPECT_EQ(ReadFile(readBack), shown.out);
    EXPECT_NE(shown.out.find("stabGain[2],150\r\n"), std::string::npos);
}

TEST_F(TelvoctlTest, AGyroThatDoesNotAnswerEndsWithExit1AndTheMissingValues) {
    const struct {
        const char* name;
        std::vector<std::string> command; // the port and the timeout are added
        // Capture-less lambdas, so each converts to a plain function pointer that switches on one
        // fault.
        void (*fault)(Faults&);
        const char* timeout; // long enough for everything but the faulty values
        std::string missing; // the end of the message
    } cases[] = {
        {"silent gyro, read",
         {"read", "-o", "out.csv"},
         [](Faults& f) { f.stopAfterFrames = 0; },
         "1",
         "26 of 26 values missing: wing-type (WING_TYPE, 0x80), mounting (INSTALL_DIR, 0x81), "
         "direction.aileron (dirGain[0], 0x82)"},
        {"one silent id, read",
         {"read", "-o", "out.csv"},
         [](Faults& f) { f.silentIds = {0x86}; },
         "5",
         "1 of 26 values missing: gyro-gain.elevator (stabGain[1], 0x86)\n"},
        {"a write that never takes",
         {"write", "defaults.csv"},
         [](Faults& f) { f.wrongEchoIds = {0x9C}; },
         "5",
         "did not confirm within 5 s; 1 of 26 values missing: telvo-enable (flagTelvoEN, 0x9C). 25 "
         "of 26 values "
         "confirmed. The gyro may now hold a mix of old and new values: write " +
             Path("defaults.csv").string() + " again.\n"},
    };
    // Every case gets a freshly started gyro with only its own fault, and the gyro is stopped at
    // the end of the iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Faults faults;
        c.fault(faults);
        StartGyro(faults);
        const std::string before = "an earlier file that must survive\r\n";
        // out.csv is written before every case, so the check after the run proves that a failure
        // left it alone, whether or not the case's command names it.
        WriteFile(Path("out.csv"), before);
        WriteFile(Path("defaults.csv"), DefaultsFileWith());
        std::vector<std::string> args = c.command;
        // Relative .csv names in the table become paths inside the scratch folder.
        for (auto& arg : args) {
            if (arg.ends_with(".csv")) {
                arg = Path(arg).string();
            }
        }
        // The timeout is given in seconds: "5" shows up in the message as "within 5 s".
        args.insert(args.end(), {"--port", Port(), "--timeout", c.timeout});

        const Outcome outcome = RunTelvoctl(args);
        // Each case, read or write, must end with the no-answer code, not a port or file error.
        EXPECT_EQ(outcome.exitCode, kExitNoAnswer);
        ExpectOneErrorLine(outcome, c.missing);
        EXPECT_EQ(ReadFile(Path("out.csv")), before);
        m_server->Stop();
    }
}

TEST_F(TelvoctlTest, AGyroThatHangsUpMidExchangeIsAPortFailure) {
    const std::string before = "an earlier file that must survive\r\n";
    const std::string file = Path("defaults.csv").string();
    WriteFile(file, FormatConfigCsv(FactoryDefaults()));
    const struct {
        const char* name;
        std::vector<std::string> command; // the port is added
        std::string says;                 // after "<port> failed: <the system's text>"
    } cases[] = {
        {"read", {"read", "-o", Path("out.csv").string()}, ""},
        {"write",
         {"write", file},
         ". The gyro may now hold a mix of old and new values: write " + file + " again.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Faults faults;
        // The gyro hangs up after five frames. telvoctl must report this as a port failure, not as
        // a missing answer.
        faults.hangUpAfterFrames = 5;
        StartGyro(faults);
        WriteFile(Path("out.csv"), before);
        std::vector<std::string> args = c.command;
        args.insert(args.end(), {"--port", Port()});

        const Outcome outcome = RunTelvoctl(args);
        EXPECT_EQ(outcome.exitCode, kExitPortFailed);
        // Port() is the path telvoctl was given, so the message starts by naming that path.
        ExpectOneErrorLine(outcome, Port() + " failed: ");
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
        EXPECT_EQ(ReadFile(Path("out.csv")), before);
        m_server->Stop();
    }
}

TEST_F(TelvoctlTest, AnswersLeftWaitingOnTheLineAreNotTakenForTheGyros) {
    // Every value of the file, as the gyro would answer it when read or echo it when written.
    GyroConfig changed = FactoryDefaults();
    changed.WING_TYPE = 2;
    changed.stabGain[1] = 120;
    changed.flagTelvoEN = 0;
    std::vector<uint8_t> answers;
    // One response frame per row, holding the changed values. These bytes would pass as the gyro's
    // own answers to a read, or as its echoes to a write.
    for (const auto& row : kParameterTable) {
        const auto frame = BuildResponseFrame(row.id, WireValue(changed, row));
        answers.insert(answers.end(), frame.begin(), frame.end());
    }
    const std::string file = Path("changed.csv").string();
    WriteFile(file, FormatConfigCsv(changed));
    const std::string before = "an earlier file that must survive\r\n";
    const struct {
        const char* name;
        std::vector<std::string> command; // the port and the timeout are added
        const char* says;
    } cases[] = {
        {"read", {"read", "-o", Path("out.csv").string()}, "did not answer within 1 s; 26 of 26"},
        {"write", {"write", file}, "did not confirm within 1 s; 26 of 26"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("out.csv"), before);
        // A fresh line for each case, with all the answers queued in it. No gyro is started, so
        // nothing on it ever replies after telvoctl opens it.
        const LineWithStaleBytes line(answers);
        std::vector<std::string> args = c.command;
        // A 1 s timeout keeps the failure quick. The expected "26 of 26" shows that not one of the
        // stale frames was taken as an answer.
        args.insert(args.end(), {"--port", line.Path(), "--timeout", "1"});

        const Outcome outcome = RunTelvoctl(args);
        EXPECT_EQ(outcome.exitCode, kExitNoAnswer);
        ExpectOneErrorLine(outcome, c.says);
        EXPECT_EQ(ReadFile(Path("out.csv")), before);
    }
}

// Stopped in the middle of a write, telvoctl lets go of the port and says which values the gyro
// confirmed; every value it names is on the gyro.
TEST_F(TelvoctlTest, AStoppedWriteReleasesThePortAndSaysWhatItLeft) {
    // The gyro starts with every value other than the file's, so a value on it that equals the
    // file's was written by this run.
    const GyroConfig file = FactoryDefaults();
    GyroConfig other = file;
    // Moves every value that travels away from the file's. A direction at kDirectionPlus becomes
    // kDirectionMinus, 0 and 1 swap, and anything larger grows by 5: a gain of 50 becomes 55, an
    // offset of 128 becomes 133.
    for (const auto& row : kParameterTable) {
        const uint8_t value = WireValue(file, row);
        StoreReceivedValue(other, row,
                           value == kDirectionPlus ? kDirectionMinus
                           : value <= 1            ? uint8_t(1 - value)
                                                   : uint8_t(value + 5));
    }
    const std::string path = Path("file.csv").string();
    WriteFile(path, FormatConfigCsv(file));
    // Matches progress such as "confirmed 3/26" but not "confirmed 0/26". The signal therefore
    // comes only after at least one value has been confirmed.
    const std::regex someConfirmed("confirmed [1-9]");

    // Each signal gets a fresh gyro holding the other values, so every run starts with nothing of
    // the file on the gyro.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string name = signal == SIGINT    ? "SIGINT"
                                 : signal == SIGTERM ? "SIGTERM"
                                                     : "SIGHUP";
        SCOPED_TRACE(name);
        PtyServer& gyro = StartGyro({}, other);

        // Standard error must be a terminal: the progress that the interruption waits for appears
        // only there.
        const Outcome outcome =
            RunTelvoctl({"write", "--port", Port(), path}, ErrTo::Terminal, nullptr,
                        Interruption{signal, [&](const std::string& err) {
                                         return std::regex_search(err, someConfirmed);
                                     }});
        // killedBy 0 means telvoctl caught the signal and chose its own exit code, which must then
        // be 128 plus the signal, as a shell would report it.
        EXPECT_EQ(outcome.killedBy, 0) << "telvoctl did not end by itself";
        EXPECT_EQ(outcome.exitCode, 128 + signal);
        testing::ExpectLineReleased(Port());
        // After ExpectLineReleased, a new serial port must be able to open the same line. This
        // shows telvoctl let go of it when it stopped.
        CSerialPort again;
        EXPECT_NO_THROW(again.Open(Port()));
        again.Close();

        // Only the last line is the message; the progress lines written to the terminal come
        // before it.
        const std::string message = LastLine(outcome.err);
        const std::string start =
            "telvoctl: interrupted by " + name + " during the write to " + Port() + ". ";
        EXPECT_EQ(message.rfind(start, 0), 0u) << message;
        EXPECT_TRUE(message.ends_with(
            ". The gyro may now hold a mix of old and new values: write " + path + " again."))
            << message;

        // "N of 26 values confirmed", then the names when there are few.
        std::smatch counted;
        // Group 1 is the count of confirmed values. Group 3, the optional list of names, is
        // present only when the message names them.
        ASSERT_TRUE(std::regex_search(message, counted,
                                      std::regex("([0-9]+) of 26 values confirmed(: (.*))?\\. "
                                                 "The gyro may now")))
            << message;
        const int confirmed = std::stoi(counted[1]);
        // At least one, since the signal waited for a confirmation, and fewer than all 26, since
        // the write was interrupted.
        EXPECT_GE(confirmed, 1);
        EXPECT_LT(confirmed, 26);
        const GyroConfig held = gyro.Config();
        int written = 0;
        for (const auto& row : kParameterTable) {
            // A comparison adds 0 or 1. Because the gyro started with every value different from
            // the file's, each match was put there by this run.
            written += WireValue(held, row) == WireValue(file, row);
        }
        // The gyro may hold values it received but had not yet confirmed when the signal came, so
        // only "at least" can be checked.
        EXPECT_GE(written, confirmed) << "more values confirmed than the gyro holds";
        if (counted[3].matched) {
            std::stringstream names(counted[3].str());
            int named = 0;
            // "direction.aileron (dirGain[0])": the setting's name, its key in brackets.
            for (std::string label; std::getline(names >> std::ws, label, ',');) {
                ++named;
                const std::size_t open = label.find(" (");
                ASSERT_NE(open, std::string::npos) << label;
                // For "direction.aileron (dirGain[0])", open is 17 and the size is 30. The key
                // starts at 19 and runs 30 - 17 - 3 = 10 characters, "dirGain[0]", dropping the
                // closing bracket.
                const std::string row = label.substr(open + 2, label.size() - open - 3);
                // The label must be exactly what SettingLabel builds for that key, so each name in
                // the message can be traced back to a row of the table.
                EXPECT_EQ(SettingLabel(row), label);
                const auto index = std::find_if(kParameterTable.begin(), kParameterTable.end(),
                                                [&](const auto& r) { return r.name == row; });
                ASSERT_NE(index, kParameterTable.end()) << row;
                EXPECT_EQ(WireValue(held, *index), WireValue(file, *index))
                    << row << " is named confirmed but the gyro does not hold it";
            }
            EXPECT_EQ(named, confirmed);
        }
        m_server->Stop();
    }
}

TEST_F(TelvoctlTest, BadInputGetsItsExitCodeAndOneLine) {
    StartGyro();
    // Another process holds the port: this one, through the real serial port.
    CSerialPort holder;
    // The test holds the gyro's port open itself, so the cases that name Port() find it taken by
    // another process.
    holder.Open(Port());
    WriteFile(Path("existing.csv"), DefaultsFileWith("WING_TYPE", "WING_TYPE,1"));

    // Several cases use /dev/ttyTELVO9, a port that does not exist. An error about the file,
    // rather than the port, shows that the file was checked first.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    } cases[] = {
        {"unknown step",
         {"calibrate", "--simulate", "sideways"},
         kExitUsage,
         "unknown step 'sideways'"},
        {"unknown command", {"flash"}, kExitUsage, "unknown command 'flash'"},
        {"missing file to show",
         {"show", Path("none.csv").string()},
         kExitFileFailed,
         Path("none.csv").string()},
        // The file is checked before the port is touched.
        {"missing file to write",
         {"write", "--port", "/dev/ttyTELVO9", Path("none.csv").string()},
         kExitFileFailed,
         Path("none.csv").string()},
        {"output in a missing folder",
         {"read", "--port", "/dev/ttyTELVO9", "-o", Path("no/such/out.csv").string()},
         kExitFileFailed,
         "does not exist"},
        {"defaults into a missing folder",
         {"defaults", "-o", Path("no/out.csv").string()},
         kExitFileFailed,
         Path("no/out.csv").string()},
        {"port that does not exist",
         {"read", "--port", "/dev/ttyTELVO9"},
         kExitPortFailed,
         "/dev/ttyTELVO9 does not exist"},
        {"port held by another process",
         {"read", "--port", Port()},
         kExitPortFailed,
         Port() + " is busy"},
        {"calibrating on a held port",
         {"calibrate", "--port", Port(), "up"},
         kExitPortFailed,
         "is busy"},
        {"writing to a held port",
         {"write", "--port", Port(), Path("existing.csv").string()},
         kExitPortFailed,
         "is busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = RunTelvoctl(c.args);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        ExpectOneErrorLine(outcome, c.says);
    }
    // No run reached the gyro. The holder never sent anything, and every telvoctl run failed
    // before talking to the port.
    EXPECT_EQ(m_server->FramesReceived(), 0u) << "nothing reached the held port";
}

TEST_F(TelvoctlTest, ShowCsvOfTheDefaultsIsTheSavedFileByteForByte) {
    // The file a save of the factory defaults writes, line for line.
    const std::string expected = "WING_TYPE,0\r\n"
                                 "INSTALL_DIR,0\r\n"
                                 "flagTelvoEN,1\r\n"
                                 "flagAux1EN,0\r\n"
                                 "flagAux2EN,0\r\n"
                                 "simpleMode,0\r\n"
                                 "dirGain[0],255\r\n"
                                 "dirGain2[0],255\r\n"
                                 "stabGain[0],50\r\n"
                                 "levelGain[0],50\r\n"
                                 "vertialGain[0],100\r\n"
                                 "sideGain[0],50\r\n"
                                 "levelComp[0],128\r\n"
                                 "verticalComp[0],128\r\n"
                                 "sideComp[0],128\r\n"
                                 "dirGain[1],255\r\n"
                                 "dirGain2[1],255\r\n"
                                 "stabGain[1],80\r\n"
                                 "levelGain[1],80\r\n"
                                 "vertialGain[1],100\r\n"
                                 "sideGain[1],100\r\n"
                                 "levelComp[1],128\r\n"
                                 "verticalComp[1],128\r\n"
                                 "sideComp[1],128\r\n"
                                 "dirGain[2],255\r\n"
                                 "dirGain2[2],255\r\n"
                                 "stabGain[2],100\r\n"
                                 "levelGain[2],100\r\n"
                                 "vertialGain[2],100\r\n"
                                 "sideGain[2],100\r\n"
                                 "levelComp[2],128\r\n"
                                 "verticalComp[2],128\r\n"
                                 "sideComp[2],128\r\n";

    const fs::path saved = Path("defaults.csv");
    const Outcome save = RunTelvoctl({"defaults", "-o", saved.string()});
    EXPECT_EQ(save.exitCode, kExitDone) << save.err;
    // Save's file is fixed byte for byte: the order of the keys, CRLF endings, and no header.
    EXPECT_EQ(ReadFile(saved), expected);

    const Outcome shown = RunTelvoctl({"show", "--csv", saved.string()});
    EXPECT_EQ(shown.exitCode, kExitDone) << shown.err;
    // A file written by Save must pass show's checks with no problem reported.
    EXPECT_EQ(shown.err, "") << "a saved file has no problem";
    EXPECT_EQ(shown.out, expected);
}

// Counts the read requests for one id that the gyro received, adding 1 for each log entry that
// matches.
std::size_t RequestsFor(const PtyServer& gyro, uint8_t id) {
    std::size_t n = 0;
    for (const auto& entry : gyro.Log()) {
        n += entry.event == LogEvent::Received && entry.kind == FrameKind::ReadRequest &&
             entry.id == id;
    }
    return n;
}

TEST_F(TelvoctlTest, AGyroThatPausesAfterAnEscapeByteCostsTheReadNoRound) {
    Faults faults;
    faults.splitPauseMs = 120; // longer than a pacer wait, so a drain always falls in the pause
    faults.splitAfterEscape = true;
    PtyServer& gyro = StartGyro(faults); // levelComp[1] 128: its check byte goes as 7D 5E

    const Outcome outcome = RunTelvoctl({"read", "--port", Port()});
    EXPECT_EQ(outcome.exitCode, kExitDone) << outcome.err;
    EXPECT_EQ(outcome.out, FormatConfigTable(FactoryDefaults()));
    // 0x92 is levelComp[1], the value whose check byte is split by the pause. A second request
    // would mean the pause cost a round.
    EXPECT_EQ(RequestsFor(gyro, 0x92), 1u) << "levelComp[1] was asked for again";
}

TEST_F(TelvoctlTest, ReadVerifyGivesTheGyrosValuesWhereItsAnswersAreDamagedUnseen) {
    Faults faults;
    // A fixed seed with a 10% chance of damaging each value, so each run damages the same answers.
    faults.seed = 4;
    faults.valueCorruptProbability = 0.1;
    GyroConfig device = FactoryDefaults();
    device.WING_TYPE = 1;
    device.dirGain[1] = 0; // a direction: 0x00 and 0xFF are the same to the check byte
    device.stabGain[2] = 150;
    device.levelComp[0] = 140;
    device.flagAux1EN = 1;
    PtyServer& gyro = StartGyro(faults, device);

    const fs::path saved = Path("verified.csv");
    // A busy machine must not turn a slow verified read into a failure.
    const Outcome toFile = RunTelvoctl(
        {"read", "--port", Port(), "--verify", "-o", saved.string(), "--timeout", "60"});
    EXPECT_EQ(toFile.exitCode, kExitDone) << toFile.err;
    // Despite damaged answers that pass the check byte unnoticed, --verify must save exactly the
    // device's values.
    EXPECT_EQ(ReadFile(saved), FormatConfigCsv(device));

    const Outcome printed = RunTelvoctl({"read", "--verify", "--port", Port(), "--timeout", "60"});
    EXPECT_EQ(printed.exitCode, kExitDone) << printed.err;
    EXPECT_EQ(printed.out, FormatConfigTable(device));

    std::size_t damaged = 0;
    for (const auto& entry : gyro.Log()) {
        // Entries whose note starts with "value fault" are the answers the simulated line damaged.
        damaged += entry.note.rfind("value fault", 0) == 0;
    }
    EXPECT_GT(damaged, 0u) << "the line damaged no answer: the test proves nothing";
    // 0x80 is WING_TYPE. Two reads, each asking at least twice, give at least 4 requests.
    EXPECT_GE(RequestsFor(gyro, 0x80), 4u) << "every value is asked for at least twice a read";
}

TEST_F(TelvoctlTest, CalibrateSendsTheStepBeforeItExits) {
    PtyServer& gyro = StartGyro();
    const Outcome byName = RunTelvoctl({"calibrate", "--port", Port(), "forward"});
    EXPECT_EQ(byName.exitCode, kExitDone) << byName.err;
    // "forward" is step 4; the second command gives its step by number, 0.
    EXPECT_NE(byName.out.find("step 4 (forward)"), std::string::npos) << byName.out;
    const Outcome byNumber = RunTelvoctl({"calibrate", "--port", Port(), "0"});
    EXPECT_EQ(byNumber.exitCode, kExitDone) << byNumber.err;

    // The frames are in the line once telvoctl has gone; the gyro takes them in its own time.
    EXPECT_TRUE(WaitFor([&] { return gyro.Calibrations().size() >= 2; }));
    const auto calibrations = gyro.Calibrations();
    // Exactly the two calibrations, in the order they were given.
    ASSERT_EQ(calibrations.size(), 2u);
    EXPECT_EQ(calibrations[0].step, 4);
    EXPECT_EQ(calibrations[1].step, 0);
    // A calibration sends its one frame and reads nothing back.
    EXPECT_EQ(gyro.FramesReceived(), 2u) << "nothing but the two commands";
}

TEST_F(TelvoctlTest, ShowsProgressOnlyOnATerminal) {
    StartGyro();
    // With standard error on a terminal, progress is shown, and the final count reads 26/26.
    const Outcome read = RunTelvoctl({"read", "--port", Port()}, ErrTo::Terminal);
    EXPECT_EQ(read.exitCode, kExitDone);
    EXPECT_NE(read.err.find("received 26/26"), std::string::npos) << read.err;

    WriteFile(Path("defaults.csv"), DefaultsFileWith());
    const Outcome write =
        RunTelvoctl({"write", "--port", Port(), Path("defaults.csv").string()}, ErrTo::Terminal);
    EXPECT_EQ(write.exitCode, kExitDone);
    // A write reports its progress as "confirmed" rather than "received".
    EXPECT_NE(write.err.find("confirmed 26/26"), std::string::npos) << write.err;
}

TEST_F(TelvoctlTest, RunsOnItsOwnSimulatedGyro) {
    // --simulate needs no port. The simulated gyro answers with the factory defaults.
    const Outcome read = RunTelvoctl({"read", "--simulate"});
    EXPECT_EQ(read.exitCode, kExitDone) << read.err;
    EXPECT_EQ(read.out, FormatConfigTable(FactoryDefaults()));

    const Outcome help = RunTelvoctl({"read", "--help"});
    EXPECT_EQ(help.exitCode, kExitDone);
    // Help goes to standard output and exits with the success code.
    EXPECT_EQ(help.out, HelpText(Command::Read));
}

TEST_F(TelvoctlTest, AFailedWriteToStandardOutputIsAFileError) {
    // Every write to /dev/full fails because the device is full. Saving the defaults to standard
    // output must then end as a file error.
    const Outcome outcome = RunTelvoctl({"defaults"}, ErrTo::Pipe, "/dev/full");
    EXPECT_EQ(outcome.exitCode, kExitFileFailed);
    ExpectOneErrorLine(outcome, "standard output");
}

// ---- what reaches the gyro from a file ---------------------------------------------------------

// Lines on standard error, each starting with the program's name.
std::vector<std::string> ErrorLines(const Outcome& outcome) {
    // Splits on '\n', dropping the newlines. Every line must still start with the program's name.
    std::vector<std::string> lines;
    std::istringstream in(outcome.err);
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(line.rfind("telvoctl: ", 0), 0u) << line;
        lines.push_back(line);
    }
    return lines;
}

// Files that are no configuration, or hold a problem the options do not cover: exit 4, every
// problem named, and the gyro never hears a frame.
TEST_F(TelvoctlTest, WriteRefusesAProblemFileAndSendsNothing) {
    PtyServer& gyro = StartGyro({}, Held());
    std::string binary;
    // 3000 bytes computed from their index, most of which are not printable text, so the file
    // holds no line of a configuration.
    for (int i = 0; i < 3000; ++i) {
        binary.push_back(char((i * 97 + 11) & 0xFF));
    }
    WriteFile(Path("binary.bin"), binary);
    // A FIFO that no process ever writes to, checked below through the same path as an ordinary
    // file.
    ASSERT_EQ(::mkfifo(Path("nobody-writes.fifo").c_str(), 0600), 0);

    const struct {
        const char* name;
        std::string file; // the file's text, or a path when it starts with "/"
        std::vector<std::string> options;
        std::vector<std::string> says; // one line each, in this order
    } cases[] = {
        {"/dev/null", "/dev/null", {}, {"/dev/null holds no configuration line"}},
        {"an empty file", "", {}, {"empty.csv holds no configuration line"}},
        {"the password file", "/etc/passwd", {}, {"/etc/passwd holds no configuration line"}},
        {"a binary file", Path("binary.bin").string(), {}, {"binary.bin holds no configuration"}},
        {"a FIFO nobody writes to",
         Path("nobody-writes.fifo").string(),
         {},
         {"nobody-writes.fifo holds no configuration line"}},
        {"a gain above 200",
         DefaultsFileWith("stabGain[1]", "stabGain[1],250"),
         {},
         {"file.csv:18: gyro-gain.elevator (stabGain[1]) = 250: out of range, allowed 0 to 200; "
          "--clamp takes 200",
          "nothing written: " + Path("file.csv").string() + " has 1 problem"}},
        {"a gain that does not fit its byte, even with --clamp",
         DefaultsFileWith("stabGain[1]", "stabGain[1],300"),
         {"--clamp"},
         {"file.csv:18: gyro-gain.elevator (stabGain[1]) = 300: does not fit its field, allowed 0 "
          "to 200",
          "has 1 problem"}},
        {"a wing type the pages do not pull in, even with --clamp",
         DefaultsFileWith("WING_TYPE", "WING_TYPE,3"),
         {"--clamp"},
         {"file.csv:1: wing-type (WING_TYPE) = 3: out of range, allowed 0 to 2; --clamp leaves it "
          "as it is",
          "has 1 problem"}},
        {"a direction other than 0 or 255, even with --clamp",
         DefaultsFileWith("dirGain[2]", "dirGain[2],128"),
         {"--clamp", "--partial"},
         {"file.csv:25: direction.rudder (dirGain[2]) = 128: out of range, allowed 0 or 255",
          "has 1 problem"}},
        {"a missing key",
         DefaultsFileWith("sideComp[0]", ""),
         {"--clamp"},
         {"file.csv: 1 of the 33 keys missing: knife-edge-offset.aileron (sideComp[0]); --partial "
          "keeps the gyro's values",
          "has 1 problem"}},
        {"an unknown key, a repeat and a word, even with --partial and --clamp",
         DefaultsFileWith("flagAux2EN", "flagAux2En,1") + "INSTALL_DIR,1\r\nsideGain[2],full\r\n",
         {"--partial", "--clamp"},
         {"file.csv:5: \"flagAux2En\" = 1: unknown key",
          "file.csv:34: mounting (INSTALL_DIR) = 1: repeated, first on line 2",
          "file.csv:35: knife-edge-gain.rudder (sideGain[2]) = full: repeated, first on line 30",
          std::string("file.csv:35: knife-edge-gain.rudder (sideGain[2]) = \"full\": ") +
              "not a whole number, allowed 0 to 200",
          "has 4 problems"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = c.file;
        // Absolute paths are used as they are. Anything else is text written into the scratch
        // folder, and the empty text gets its own name, empty.csv.
        if (!file.starts_with("/")) {
            const bool empty = file.empty();
            WriteFile(Path(empty ? "empty.csv" : "file.csv"), file);
            file = Path(empty ? "empty.csv" : "file.csv").string();
        }
        std::vector<std::string> args = {"write", "--port", Port(), file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome outcome = RunTelvoctl(args);
        EXPECT_EQ(outcome.exitCode, kExitFileFailed);
        EXPECT_EQ(outcome.out, "");
        const std::vector<std::string> lines = ErrorLines(outcome);
        // Checked before indexing, so a missing line stops the case instead of reading out of
        // bounds.
        ASSERT_EQ(lines.size(), c.says.size()) << outcome.err;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].find(c.says[i]), std::string::npos) << lines[i];
        }
    }
    // Checked once after all the cases: none of the refused files sent a frame, and the gyro still
    // holds its starting values.
    EXPECT_EQ(gyro.FramesReceived(), 0u) << "not a frame reached the gyro";
    EXPECT_EQ(gyro.Config(), Held());
}

// --clamp puts on the wire what the window's pages make of the same file: gains and angles
// pulled into range, flags as 1, reserved elements never sent.
TEST_F(TelvoctlTest, WriteWithClampSendsWhatThePagesShow) {
    PtyServer& gyro = StartGyro({}, Held());
    // stabGain[0] goes above 200 first. The loop then puts five more values out of their ranges.
    std::string text = DefaultsFileWith("stabGain[0]", "stabGain[0],201");
    for (const auto& [key, line] :
         {std::pair<const char*, const char*>{"levelComp[1]", "levelComp[1],0"},
          {"sideComp[2]", "sideComp[2],255"},
          {"vertialGain[1]", "vertialGain[1],250"},
          {"flagAux2EN", "flagAux2EN,7"},
          {"levelGain[2]", "levelGain[2],250"}}) {
        const std::size_t at = text.find(std::string(key) + ",");
        // Unlike DefaultsFileWith, this replaces only up to the \r\n, so each line keeps its
        // ending.
        text.replace(at, text.find("\r\n", at) - at, line);
    }
    WriteFile(Path("wide.csv"), text);

    const Outcome outcome =
        RunTelvoctl({"write", "--port", Port(), Path("wide.csv").string(), "--clamp"});
    EXPECT_EQ(outcome.exitCode, kExitDone) << outcome.err;
    EXPECT_NE(outcome.out.find("all 26 values confirmed"), std::string::npos);
    const std::vector<std::string> notes = ErrorLines(outcome);
    ASSERT_EQ(notes.size(), 5u) << outcome.err;
    EXPECT_NE(notes[0].find("aux2 (flagAux2EN) = 7: out of range, allowed 0 or 1; taken as 1"),
              std::string::npos);
    EXPECT_NE(
        notes[1].find(
            "gyro-gain.aileron (stabGain[0]) = 201: out of range, allowed 0 to 200; taken as 200"),
        std::string::npos);
    EXPECT_NE(notes[3].find("auto-level-offset.elevator (levelComp[1]) = 0: out of range"),
              std::string::npos);
    // The offset range is 20 degrees either side of 128, so 0 is pulled up to 128 - 20 = 108.
    EXPECT_NE(notes[3].find("taken as 108"), std::string::npos);

    GyroConfig expected = FactoryDefaults();
    ApplyConfigCsv(expected, text);
    // PullIntoPageRanges is how the test models --clamp, so the gyro can be compared with it.
    PullIntoPageRanges(expected);
    EXPECT_EQ(expected.stabGain[0], 200);
    EXPECT_EQ(expected.levelComp[1], 108);
    // 255 is pulled down to 128 + 20 = 148.
    EXPECT_EQ(expected.sideComp[2], 148);
    EXPECT_EQ(expected.vertialGain[1], 200);
    EXPECT_EQ(expected.flagAux2EN, 1);
    EXPECT_TRUE(HoldsOnTheWire(gyro.Config(), expected));
    EXPECT_EQ(gyro.Config().levelGain[2], Held().levelGain[2]) << "reserved: never sent";

    // show --clamp prints the same values.
    const Outcome shown = RunTelvoctl({"show", "--clamp", "--csv", Path("wide.csv").string()});
    EXPECT_EQ(shown.exitCode, kExitDone) << shown.err;
    EXPECT_EQ(shown.out, FormatConfigCsv(expected));
}

// --partial reads the gyro first and writes the file's values over what it holds.
TEST_F(TelvoctlTest, PartialWriteMergesOntoTheGyrosValues) {
    PtyServer& gyro = StartGyro({}, Held());
    // Only two keys, neither in a form the pages would change.
    WriteFile(Path("two.csv"), "INSTALL_DIR,3\r\nstabGain[2],150\r\n");

    const Outcome outcome =
        RunTelvoctl({"write", "--port", Port(), "--partial", Path("two.csv").string()});
    EXPECT_EQ(outcome.exitCode, kExitDone) << outcome.err;
    EXPECT_EQ(outcome.out, "Wrote " + Path("two.csv").string() + " over the values of " + Port() +
                               ": all 26 values confirmed.\n");
    const std::vector<std::string> notes = ErrorLines(outcome);
    ASSERT_EQ(notes.size(), 1u) << outcome.err;
    // 33 keys minus the 2 given leaves 31 missing, named in the order of the file Save writes.
    EXPECT_NE(notes[0].find(
                  "31 of the 33 keys missing: wing-type (WING_TYPE), telvo-enable (flagTelvoEN)"),
              std::string::npos);
    EXPECT_NE(notes[0].find("; the gyro keeps its values for them"), std::string::npos);

    // The gyro's own values, with just the file's two placed over them.
    GyroConfig expected = Held();
    expected.INSTALL_DIR = 3;
    expected.stabGain[2] = 150;
    EXPECT_TRUE(HoldsOnTheWire(gyro.Config(), expected));
}

// "-" reads standard input and "-o -" writes standard output; a pipe is read to its end however
// slowly its writer sends, through "-" or through /dev/stdin.
TEST_F(TelvoctlTest, StandardInputAndOutputStandForFiles) {
    PtyServer& gyro = StartGyro({}, Held());
    GyroConfig changed = Held();
    changed.WING_TYPE = 1;
    changed.sideGain[2] = 180;
    const std::string text = FormatConfigCsv(changed);
    // Split at byte 200, so the text arrives in two writes 100 ms apart and telvoctl must read on
    // past the first.
    const std::vector<std::string> slowly = {text.substr(0, 200), text.substr(200)};

    // Standard input is reached either as "-" or by opening /dev/stdin, and both must give the
    // whole file.
    for (const char* name : {"-", "/dev/stdin"}) {
        SCOPED_TRACE(name);
        const Outcome shown =
            RunTelvoctl({"show", name}, ErrTo::Pipe, nullptr, std::nullopt, slowly);
        EXPECT_EQ(shown.exitCode, kExitDone) << shown.err;
        EXPECT_EQ(shown.err, "");
        EXPECT_EQ(shown.out, FormatConfigTable(changed));
    }

    const Outcome written =
        RunTelvoctl({"write", "--port", Port(), "-"}, ErrTo::Pipe, nullptr, std::nullopt, slowly);
    EXPECT_EQ(written.exitCode, kExitDone) << written.err;
    // With "-", the message says "standard input" where a path would otherwise stand.
    EXPECT_EQ(written.out.rfind("Wrote standard input to ", 0), 0u) << written.out;
    EXPECT_TRUE(HoldsOnTheWire(gyro.Config(), changed));

    // "-o -" sends the CSV to standard output.
    const Outcome read = RunTelvoctl({"read", "--port", Port(), "-o", "-"});
    EXPECT_EQ(read.exitCode, kExitDone) << read.err;
    GyroConfig readBack = changed;
    ApplyDefaults(readBack); // the reserved elements are never read: they stay at the defaults
    ApplyConfigCsv(readBack, read.out);
    // Standard output must hold the CSV and nothing else, the same bytes Save would write.
    EXPECT_EQ(read.out, FormatConfigCsv(readBack)) << "the CSV alone, no other line";
    EXPECT_TRUE(HoldsOnTheWire(readBack, changed));

    const Outcome defaults = RunTelvoctl({"defaults", "-o", "-"});
    EXPECT_EQ(defaults.exitCode, kExitDone) << defaults.err;
    EXPECT_EQ(defaults.out, FormatConfigCsv(FactoryDefaults()));
}

// show lists the same problems on standard error and still shows the file as Load reads it.
TEST_F(TelvoctlTest, ShowNamesTheProblemsAndStillShowsTheTable) {
    const std::string text = DefaultsFileWith("WING_TYPE", "WING_TYPE,5") + "stabGain[1],300\r\n";
    WriteFile(Path("odd.csv"), text);
    const Outcome shown = RunTelvoctl({"show", Path("odd.csv").string()});
    // show reports problems without failing. It exits with the success code and prints the file as
    // it was loaded.
    EXPECT_EQ(shown.exitCode, kExitDone) << shown.err;
    GyroConfig loaded = FactoryDefaults();
    ApplyConfigCsv(loaded, text);
    EXPECT_EQ(shown.out, FormatConfigTable(loaded));
    EXPECT_EQ(ErrorLines(shown),
              (std::vector<std::string>{
                  "telvoctl: " + Path("odd.csv").string() +
                      ":1: wing-type (WING_TYPE) = 5: out of range, allowed 0 to 2; --clamp leaves "
                      "it as it "
                      "is, as the pages do",
                  "telvoctl: " + Path("odd.csv").string() +
                      ":34: gyro-gain.elevator (stabGain[1]) = 300: repeated, first on line 18",
                  "telvoctl: " + Path("odd.csv").string() +
                      ":34: gyro-gain.elevator (stabGain[1]) = 300: does not fit its field, "
                      "allowed 0 to 200",
              }));

    const Outcome nothing = RunTelvoctl({"show", "/dev/null"});
    // A file without a single configuration line is an error for show too.
    EXPECT_EQ(nothing.exitCode, kExitFileFailed);
    ExpectOneErrorLine(nothing, "/dev/null holds no configuration line");
}

// Save refuses a read-only file before the gyro is read, and makes the file a dangling link
// points to.
TEST_F(TelvoctlTest, SavingRefusesAReadOnlyFileAndFollowsALinkToANewFile) {
    PtyServer& gyro = StartGyro();
    const std::string kept = "INSTALL_DIR,3\r\n";
    WriteFile(Path("kept.csv"), kept);
    // Read-only for everyone, so the refusal has to come before any read of the gyro.
    ASSERT_EQ(::chmod(Path("kept.csv").c_str(), 0444), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"read", "--port", Port(), "-o", Path("kept.csv").string()},
          std::vector<std::string>{"defaults", "-o", Path("kept.csv").string()}}) {
        SCOPED_TRACE(args[0]);
        const Outcome outcome = RunTelvoctl(args);
        EXPECT_EQ(outcome.exitCode, kExitFileFailed);
        ExpectOneErrorLine(outcome, "it is read-only");
        // The file keeps its content after both refusals.
        EXPECT_EQ(ReadFile(Path("kept.csv")), kept);
    }
    EXPECT_EQ(gyro.FramesReceived(), 0u) << "no read spent on a file that cannot be saved";

    // The link's target is relative, so it resolves to made.csv in the scratch folder, a file that
    // does not exist yet.
    fs::create_symlink("made.csv", Path("link.csv"));
    const Outcome linked = RunTelvoctl({"defaults", "-o", Path("link.csv").string()});
    EXPECT_EQ(linked.exitCode, kExitDone) << linked.err;
    // Saving through the link leaves the link in place and creates the file it points to.
    EXPECT_TRUE(fs::is_symlink(Path("link.csv")));
    EXPECT_EQ(ReadFile(Path("made.csv")), FormatConfigCsv(FactoryDefaults()));
}

TEST_F(TelvoctlTest, WritesTheDegreeSignOnlyWhereTheLocaleCanShowIt) {
    struct Case {
        const char* locale;
        std::string line;
    };
    const Case cases[] = {
        {"C.UTF-8", "Offset Angle of Hover        Elevator 0\u00B0  Rudder 0\u00B0\n"},
        {"C", "Offset Angle of Hover        Elevator 0deg  Rudder 0deg\n"},
        {"POSIX", "Offset Angle of Hover        Elevator 0deg  Rudder 0deg\n"},
    };
    for (const Case& c : cases) {
        ::setenv("LC_ALL", c.locale, 1);
        const Outcome outcome = RunTelvoctl({"defaults"});
        EXPECT_EQ(outcome.exitCode, kExitDone) << c.locale;
        EXPECT_NE(outcome.out.find(c.line), std::string::npos) << c.locale << "\n" << outcome.out;
    }
}

// The trace line of a frame, without its time and bytes ("  read request ..." at its end).
bool HasTraceLine(const std::string& err, std::string_view direction, const std::string& meaning) {
    std::size_t at = 0;
    while (at < err.size()) {
        // When the last line has no newline, find returns npos, and min turns that into the end of
        // the text.
        const std::size_t end = std::min(err.find('\n', at), err.size());
        const std::string_view line(err.data() + at, end - at);
        // A trace line carries " ms  " after its time, then the direction, and ends with two
        // spaces before the meaning, which is how the frame's bytes are skipped.
        if (line.find(" ms  " + std::string(direction) + " ") != line.npos &&
            line.ends_with("  " + meaning)) {
            return true;
        }
        // Moves past the newline. After the last line, at goes beyond the size and the loop ends.
        at = end + 1;
    }
    return false;
}

std::string IdMeaning(const ParameterRow& row) {
    char hex[8];
    // Two upper-case hex digits after 0x. stabGain[1], with id 0x86, gives "stabGain[1] (0x86)".
    std::snprintf(hex, sizeof hex, "0x%02X", row.id);
    return std::string(row.name) + " (" + hex + ")";
}

TEST_F(TelvoctlTest, TraceShowsEveryFrameSentAndReceivedWithItsMeaning) {
    PtyServer& gyro = StartGyro();
    GyroConfig changed = FactoryDefaults();
    changed.stabGain[1] = 77;
    changed.sideComp[2] = 126; // its value byte goes escaped as 7D 5E
    const fs::path file = Path("changed.csv");
    WriteFile(file, FormatConfigCsv(changed));

    const Outcome written = RunTelvoctl({"write", "--port", Port(), file.string(), "--trace"});
    EXPECT_EQ(written.exitCode, kExitDone) << written.err;
    // The gyro started at the defaults and received every value of the file, so the whole record
    // must match, reserved elements included.
    EXPECT_EQ(gyro.Config(), changed);
    const Outcome read = RunTelvoctl({"read", "--trace", "--port", Port()});
    EXPECT_EQ(read.exitCode, kExitDone) << read.err;
    EXPECT_EQ(read.out, FormatConfigTable(changed)) << "the trace leaves the results alone";

    for (const ParameterRow& row : kParameterTable) {
        const std::string id = IdMeaning(row);
        const std::string value = std::to_string(WireValue(changed, row));
        EXPECT_TRUE(HasTraceLine(written.err, "sent", "write " + id + " = " + value))
            << row.name << "\n"
            << written.err;
        EXPECT_TRUE(HasTraceLine(written.err, "received", "response " + id + " = " + value))
            << row.name;
        // A read request carries no value, so its meaning ends at the id.
        EXPECT_TRUE(HasTraceLine(read.err, "sent", "read request " + id)) << row.name;
        EXPECT_TRUE(HasTraceLine(read.err, "received", "response " + id + " = " + value))
            << row.name << "\n"
            << read.err;
    }
    for (const Outcome* outcome : {&written, &read}) {
        EXPECT_TRUE(HasTraceLine(outcome->err, "sent", "opening")) << outcome->err;
        EXPECT_TRUE(HasTraceLine(outcome->err, "sent", "closing")) << outcome->err;
        // A clean line must give no trace line about damaged or incomplete frames.
        EXPECT_EQ(outcome->err.find("damaged"), std::string::npos) << outcome->err;
        EXPECT_EQ(outcome->err.find("incomplete"), std::string::npos) << outcome->err;
    }

    const Outcome calibrated = RunTelvoctl({"calibrate", "--port", Port(), "--trace", "right"});
    EXPECT_EQ(calibrated.exitCode, kExitDone) << calibrated.err;
    // "right" is sent as step 3.
    EXPECT_TRUE(HasTraceLine(calibrated.err, "sent", "calibration step 3")) << calibrated.err;
    const Outcome quiet = RunTelvoctl({"read", "--port", Port()});
    // " ms  " appears only in trace lines, so its absence shows that nothing was traced.
    EXPECT_EQ(quiet.err.find(" ms  "), std::string::npos) << "no trace without --trace";
}

} // namespace
} // namespace telvo::cli

namespace telvo::cli {
namespace {

// The JSON read prints, taken back into a record by each setting's key and raw value; every
// line's value and unit must be those of its setting and raw value.
GyroConfig FromJson(const std::string& json) {
    GyroConfig config = FactoryDefaults();
    // Groups: 1 is the name, 2 the key, 3 the value (a quoted string or a whole number), 4 the
    // unit (null or a quoted word), and 5 the raw byte.
    const std::regex line(
        "\\{\"name\": \"([^\"]+)\", \"key\": \"([^\"]+)\", \"value\": "
        "(\"[^\"]*\"|-?[0-9]+), \"unit\": (null|\"[a-z]+\"), \"raw\": (-?[0-9]+)\\}");
    int settings = 0;
    for (std::sregex_iterator it(json.begin(), json.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        const Setting* setting = FindSettingByName(m[1].str());
        EXPECT_NE(setting, nullptr) << m[1];
        if (setting == nullptr) {
            continue;
        }
        EXPECT_EQ(m[2].str(), setting->key);
        // The nth line found must be the nth entry of kSettings, so the JSON keeps the table's
        // order.
        EXPECT_EQ(&kSettings[std::size_t(settings)], setting) << "the order of the table";
        const long long raw = std::stoll(m[5].str());
        const auto number = SettingNumber(*setting, raw);
        // A setting with a number prints it bare; any other setting prints its formatted text in
        // quotes.
        EXPECT_EQ(m[3].str(), number ? std::to_string(*number)
                                     : "\"" + FormatSettingValue(*setting, raw) + "\"");
        const std::string_view unit = SettingUnit(*setting);
        EXPECT_EQ(m[4].str(), unit.empty() ? "null" : "\"" + std::string(unit) + "\"");
        StoreSetting(config, *setting, raw);
        ++settings;
    }
    // Exactly 26 settings must have matched; a line in any other shape would be skipped and leave
    // the count short.
    EXPECT_EQ(settings, 26) << json;
    return config;
}

TEST_F(TelvoctlTest, ReadInEveryFormatGivesTheGyrosValuesBack) {
    StartGyro({}, Held());
    const Outcome json = RunTelvoctl({"read", "--port", Port(), "--format", "json"});
    ASSERT_EQ(json.exitCode, kExitDone) << json.err;
    EXPECT_TRUE(json.out.starts_with("{\"settings\": [\n  {\"name\": \"wing-type\", \"key\": "
                                     "\"WING_TYPE\", \"value\": \"Wing_Vtail_Ail\", \"unit\": "
                                     "null, \"raw\": 2},\n"))
        << json.out;
    // levelComp[1] is 110 in Held, which shows as 110 - 128 = -18 degrees.
    EXPECT_NE(json.out.find("{\"name\": \"auto-level-offset.elevator\", \"key\": \"levelComp[1]\", "
                            "\"value\": -18, \"unit\": \"degree\", \"raw\": 110}"),
              std::string::npos);
    EXPECT_TRUE(json.out.ends_with("}\n]}\n"));
    EXPECT_TRUE(HoldsOnTheWire(FromJson(json.out), Held()));

    const Outcome csv = RunTelvoctl({"read", "--port", Port(), "--format=csv"});
    ASSERT_EQ(csv.exitCode, kExitDone) << csv.err;
    // The CSV read prints, checked against the defaults, must report no problem and hold Held's
    // values.
    const ConfigFileCheck check = CheckConfigCsv(csv.out, FactoryDefaults());
    EXPECT_TRUE(check.problems.empty()) << "the file Save writes";
    EXPECT_TRUE(HoldsOnTheWire(check.config, Held()));

    const Outcome table = RunTelvoctl({"read", "--port", Port(), "--format", "table"});
    EXPECT_EQ(table.out, FormatConfigTable(FromJson(json.out)));

    // show and defaults print the same formats, without a gyro.
    WriteFile(Path("held.csv"), csv.out);
    // show of the CSV read saved must print the same JSON, byte for byte, that read printed.
    EXPECT_EQ(RunTelvoctl({"show", Path("held.csv").string(), "--format", "json"}).out, json.out);
    EXPECT_EQ(RunTelvoctl({"defaults", "--format", "csv"}).out, FormatConfigCsv(FactoryDefaults()));
}

// Whatever ports this machine has: one object a line, its keys always in the same order.
TEST_F(TelvoctlTest, PortsAsJsonGiveEveryPortsKeysInOrder) {
    const Outcome listed = RunTelvoctl({"ports", "--json"});
    ASSERT_EQ(listed.exitCode, kExitDone) << listed.err;
    // Either null or a JSON string in which a backslash always escapes the character after it.
    const std::string text = "(null|\"([^\"\\\\]|\\\\.)*\")";
    const std::regex port("  \\{\"path\": \"/dev/[^\"]+\", \"by_id\": " + text +
                          ", \"vendor\": " + text + ", \"model\": " + text +
                          ", \"description\": " + text + ", \"opens\": (true|false)\\},?");
    std::istringstream lines(listed.out);
    std::string line;
    std::getline(lines, line);
    // An empty list is printed on one line; otherwise "[" and "]" stand alone on their own lines.
    if (line == "[]") {
        return; // a machine without serial ports
    }
    EXPECT_EQ(line, "[");
    int ports = 0;
    while (std::getline(lines, line) && line != "]") {
        EXPECT_TRUE(std::regex_match(line, port)) << line;
        ++ports;
    }
    EXPECT_EQ(line, "]");
    // Every line but the opening and closing brackets is a port, so the number of ports is the
    // newline count minus 2.
    EXPECT_EQ(ports, int(std::count(listed.out.begin(), listed.out.end(), '\n')) - 2);
}

TEST_F(TelvoctlTest, GetPrintsTheNamedSettingsInRealUnits) {
    StartGyro({}, Held());
    const Outcome got =
        RunTelvoctl({"get", "--port", Port(), "mounting", "auto-level-offset.elevator",
                     "gyro-gain.aileron", "direction.elevator", "telvo-enable", "wing-type"});
    EXPECT_EQ(got.exitCode, kExitDone) << got.err;
    // INSTALL_DIR 1 shows as the name the program prints, levelComp[1] 110 as -18°, stabGain[0] 33
    // as 33%, dirGain[1] 0 as -, and flagTelvoEN 0 as off.
    EXPECT_EQ(got.out, "mounting=Buttom\n"
                       "auto-level-offset.elevator=-18°\n"
                       "gyro-gain.aileron=33%\n"
                       "direction.elevator=-\n"
                       "telvo-enable=off\n"
                       "wing-type=Wing_Vtail_Ail\n");
}

// Every setting at once, in the words a user types, each ending as the byte it means and the
// reserved elements untouched; then a second set changes one setting and nothing else.
TEST_F(TelvoctlTest, SetPutsExactlyTheNamedValuesOnTheGyro) {
    GyroConfig start = FactoryDefaults();
    start.levelGain[2] = 7; // reserved: set must neither send nor change it
    PtyServer& gyro = StartGyro({}, start);
    // Directions are written as "-", "minus", "+" and the Unicode minus. Offsets carry a sign, a
    // degree sign or "deg", or nothing at all.
    const Outcome all = RunTelvoctl({"set",
                                     "--port",
                                     Port(),
                                     "wing-type=Wing_Flying",
                                     "mounting=left up",
                                     "direction.aileron=-",
                                     "direction.aileron2=minus",
                                     "direction.elevator=+",
                                     "direction.elevator2=-",
                                     "direction.rudder=\u2212",
                                     "gyro-gain.aileron=0",
                                     "gyro-gain.elevator=200%",
                                     "gyro-gain.rudder=1",
                                     "auto-level-gain.aileron=99",
                                     "auto-level-gain.elevator=101%",
                                     "hover-gain.elevator=128",
                                     "hover-gain.rudder=127",
                                     "knife-edge-gain.aileron=2",
                                     "knife-edge-gain.rudder=199",
                                     "auto-level-offset.aileron=-20",
                                     "auto-level-offset.elevator=+20°",
                                     "hover-offset.elevator=-1deg",
                                     "hover-offset.rudder=1",
                                     "knife-edge-offset.aileron=\u221219",
                                     "knife-edge-offset.rudder=0",
                                     "telvo-enable=off",
                                     "aux1=on",
                                     "aux2=1",
                                     "convenient-mode=on"});
    EXPECT_EQ(all.exitCode, kExitDone) << all.err;
    // The summary names each setting with its full value, so "Wing_Flying" appears as the name the
    // table gives WING_TYPE 1.
    EXPECT_TRUE(all.out.starts_with("Set wing-type to Wing_Delta_Ail  /  Wing_Flying, mounting to "
                                    "Left up, direction.aileron to -,"))
        << all.out;
    EXPECT_TRUE(all.out.ends_with(" on " + Port() + ": all 26 values confirmed.\n")) << all.out;

    GyroConfig expected = start;
    expected.WING_TYPE = 1;
    expected.INSTALL_DIR = 3;
    expected.dirGain[0] = 0;
    expected.dirGain2[0] = 0;
    expected.dirGain2[1] = 0;
    expected.dirGain[2] = 0;
    const uint8_t stab[] = {0, 200, 1}, level[] = {99, 101}, hover[] = {128, 127},
                  side[] = {2, 199};
    std::copy(std::begin(stab), std::end(stab), expected.stabGain);
    expected.levelGain[0] = level[0];
    expected.levelGain[1] = level[1];
    expected.vertialGain[1] = hover[0];
    expected.vertialGain[2] = hover[1];
    expected.sideGain[0] = side[0];
    expected.sideGain[2] = side[1];
    // Each offset is 128 plus the angle: -20 gives 108, +20 gives 148, -1 gives 127, 1 gives 129,
    // −19 gives 109 and 0 gives 128.
    expected.levelComp[0] = 108;
    expected.levelComp[1] = 148;
    expected.verticalComp[1] = 127;
    expected.verticalComp[2] = 129;
    expected.sideComp[0] = 109;
    expected.sideComp[2] = 128;
    expected.flagTelvoEN = 0;
    expected.flagAux1EN = 1;
    expected.flagAux2EN = 1;
    expected.simpleMode = 1;
    EXPECT_EQ(gyro.Config(), expected);

    const Outcome one = RunTelvoctl({"set", "--port", Port(), "hover-offset.rudder=-7"});
    EXPECT_EQ(one.exitCode, kExitDone) << one.err;
    EXPECT_EQ(one.out,
              "Set hover-offset.rudder to -7° on " + Port() + ": all 26 values confirmed.\n");
    // -7 degrees is stored as 128 - 7 = 121.
    expected.verticalComp[2] = 121;
    EXPECT_EQ(gyro.Config(), expected);

    const Outcome same = RunTelvoctl({"set", "--port", Port(), "hover-offset.rudder=-7°"});
    EXPECT_EQ(same.exitCode, kExitDone) << same.err;
    // The same value again, written with a degree sign, is recognised as already there, and no
    // write follows.
    EXPECT_EQ(same.out, Port() + " already holds that value: nothing written.\n");
    EXPECT_EQ(gyro.Config(), expected);
}

TEST_F(TelvoctlTest, SetRefusesABadValueAndWritesNothing) {
    PtyServer& gyro = StartGyro({}, Held());
    const struct {
        const char* name;
        std::vector<std::string> assignments;
        std::string says;
    } cases[] = {
        {"a gain above 200",
         {"aux1=off", "gyro-gain.rudder=250"},
         "gyro-gain.rudder takes 0 to 200 (percent), not '250'"},
        {"an angle past 20", {"knife-edge-offset.rudder=-21"}, "not '-21'"},
        {"the file's byte for an angle", {"hover-offset.elevator=128"}, "not '128'"},
        {"a direction as a byte", {"direction.rudder=255"}, "takes + or -, not '255'"},
        {"an unknown mounting", {"mounting=upside down"}, "not 'upside down'"},
        {"an unknown name", {"gyro-gain.aileron=50", "gain.rudder=50"}, "unknown setting"},
        {"a setting twice", {"aux2=on", "aux2=off"}, "aux2 given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"set", "--port", Port()};
        args.insert(args.end(), c.assignments.begin(), c.assignments.end());
        const Outcome outcome = RunTelvoctl(args);
        EXPECT_EQ(outcome.exitCode, kExitUsage);
        ExpectOneErrorLine(outcome, c.says);
    }
    // Checked after every case: not one refused set reached the gyro.
    EXPECT_EQ(gyro.FramesReceived(), 0u) << "not a frame reached the gyro";
    EXPECT_EQ(gyro.Config(), Held());
}

TEST_F(TelvoctlTest, ASetThatIsNotConfirmedSaysWhatItLeft) {
    Faults faults;
    faults.wrongEchoIds = {0x9C}; // telvo-enable is never confirmed
    StartGyro(faults);
    // Setting one value still writes all 26, which is why the missing confirmation names a
    // different setting.
    const Outcome outcome =
        RunTelvoctl({"set", "--port", Port(), "--timeout", "5", "gyro-gain.rudder=120"});
    EXPECT_EQ(outcome.exitCode, kExitNoAnswer);
    // The advice for a set repeats the command itself, since there is no file to write again.
    ExpectOneErrorLine(outcome, "1 of 26 values missing: telvo-enable (flagTelvoEN, 0x9C). 25 of "
                                "26 values confirmed. The gyro may now hold a mix of old and new "
                                "values: run the same telvoctl set again.\n");
}

TEST_F(TelvoctlTest, DiffAndVerifyNameEachDifferenceAndAnswerWithTheirExitCode) {
    GyroConfig changed = FactoryDefaults();
    changed.stabGain[0] = 60;
    changed.dirGain[2] = 0;
    // 123 shows as 123 - 128 = -5 degrees.
    changed.levelComp[1] = 123;
    WriteFile(Path("defaults.csv"), FormatConfigCsv(FactoryDefaults()));
    WriteFile(Path("changed.csv"), FormatConfigCsv(changed));
    // A direction byte that shows as "-" like 0: told apart by its byte. Not a file (write would
    // refuse it), but a gyro may hold it.
    GyroConfig odd = changed;
    odd.dirGain[2] = 100;
    StartGyro({}, odd);
    const std::string a = Path("defaults.csv").string(), b = Path("changed.csv").string();
    // Differences are listed in the table's order, each as first -> second, with the names padded
    // to one column.
    const std::string differences = "direction.rudder            + -> -\n"
                                    "gyro-gain.aileron           50% -> 60%\n"
                                    "auto-level-offset.elevator  0° -> -5°\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string out;
    } cases[] = {
        {"two files that differ", {"diff", a, b}, 1, differences},
        {"a file and the defaults", {"diff", "defaults", a}, 0, ""},
        {"the same file twice", {"diff", b, b}, 0, ""},
        {"the gyro and a file",
         {"diff", "--port", Port(), "gyro", b},
         1,
         "direction.rudder            - (100) -> - (0)\n"},
        {"verify, different",
         {"verify", "--port", Port(), a},
         1,
         differences + Port() + " differs from " + a + " in 3 of 26 settings.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = RunTelvoctl(c.args);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, "");
    }
    // Stops the odd gyro before starting one that holds the changed file.
    m_server->Stop();

    // verify against a gyro that holds the file.
    StartGyro({}, changed);
    const Outcome same = RunTelvoctl({"verify", "--port", Port(), b});
    EXPECT_EQ(same.exitCode, kExitDone) << same.err;
    // A match exits with the success code and says so on standard output.
    EXPECT_EQ(same.out, Port() + " holds " + b + ": all 26 settings the same.\n");
}

TEST_F(TelvoctlTest, DiffRefusesWhatItCannotCompareWithCodesOtherThan0And1) {
    Faults silent;
    // A gyro that answers nothing: any comparison that needs it must fail as a port failure.
    silent.stopAfterFrames = 0;
    PtyServer& gyro = StartGyro(silent);
    WriteFile(Path("wide.csv"), DefaultsFileWith("stabGain[1]", "stabGain[1],250"));
    WriteFile(Path("short.csv"), DefaultsFileWith("sideComp[0]", ""));
    const std::string wide = Path("wide.csv").string(), shorter = Path("short.csv").string();
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> says; // one error line each
    } cases[] = {
        {"an out-of-range value",
         {"diff", wide, "defaults"},
         kExitFileFailed,
         {wide + ":18: gyro-gain.elevator (stabGain[1]) = 250: out of range, allowed 0 to 200",
          "nothing compared: " + wide + " has 1 problem"}},
        {"a missing key, before the gyro is asked",
         {"verify", "--port", Port(), shorter},
         kExitFileFailed,
         {shorter + ": 1 of the 33 keys missing: knife-edge-offset.aileron (sideComp[0])",
          "nothing compared: " + shorter + " has 1 problem"}},
        {"a file that is not there",
         {"diff", "defaults", Path("none.csv").string()},
         kExitFileFailed,
         {"none.csv"}},
        {"a gyro that does not answer",
         {"diff", "defaults", "gyro", "--port", Port(), "--timeout", "1"},
         kExitPortFailed,
         {"did not answer within 1 s"}},
        {"a damaged file and no such port, the file first",
         {"verify", "--port", Path("nothing").string(), shorter},
         kExitFileFailed,
         {"keys missing", "nothing compared"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = RunTelvoctl(c.args);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        const std::vector<std::string> lines = ErrorLines(outcome);
        ASSERT_EQ(lines.size(), c.says.size()) << outcome.err;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].find(c.says[i]), std::string::npos) << lines[i];
        }
    }
    // A port path that does not exist is a port failure, not a difference.
    EXPECT_EQ(
        RunTelvoctl({"diff", "defaults", "gyro", "--port", Path("nothing").string()}).exitCode,
        kExitPortFailed);
    // Nothing here writes: the silent gyro still holds its starting defaults.
    EXPECT_EQ(gyro.Config(), FactoryDefaults()) << "a comparison never writes";
}

} // namespace
} // namespace telvo::cli
