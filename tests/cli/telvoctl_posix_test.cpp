// telvoctl as a process, from the build tree, against the simulated gyro served on a
// pseudo-terminal by this test process: what it prints, what it saves and its exit codes.
#include "cli/cliargs.h"
#include "cli/configtable.h"
#include "files/configcsv.h"
#include "link/serialport.h"
#include "sim/ptyserver.h"
#include "tests/sim/simtestutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace telvo::cli {
namespace {

namespace fs = std::filesystem;
using simtest::WaitFor;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Drains the descriptors until each reports its end.
void DrainAll(std::vector<std::pair<int, std::string*>> sources) {
    while (!sources.empty()) {
        std::vector<pollfd> fds;
        for (const auto& source : sources) {
            fds.push_back({source.first, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            return;
        }
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sources[i].second->append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EINTR) { // end of pipe, or EIO from a pty master
                ::close(fds[i].fd);
                sources.erase(sources.begin() + std::ptrdiff_t(i));
            }
        }
    }
}

enum class ErrTo { Pipe, Terminal };

// Runs telvoctl with the arguments; standard output goes to stdoutPath when one is given.
Outcome RunTelvoctl(std::vector<std::string> args, ErrTo errTo = ErrTo::Pipe,
                    const char* stdoutPath = nullptr) {
    int outPipe[2], errPipe[2] = {-1, -1}, master = -1, slave = -1;
    EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    if (errTo == ErrTo::Pipe) {
        EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    } else {
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdoutPath != nullptr) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath, O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, errTo == ErrTo::Pipe ? errPipe[1] : slave,
                                     STDERR_FILENO);
    args.insert(args.begin(), TELVOCTL_PROGRAM);
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, TELVOCTL_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errTo == ErrTo::Pipe ? errPipe[1] : slave);

    Outcome outcome;
    if (spawned != 0) {
        ADD_FAILURE() << "could not start " << TELVOCTL_PROGRAM;
        ::close(outPipe[0]);
        ::close(errTo == ErrTo::Pipe ? errPipe[0] : master);
        return outcome;
    }
    DrainAll(
        {{outPipe[0], &outcome.out}, {errTo == ErrTo::Pipe ? errPipe[0] : master, &outcome.err}});
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

GyroConfig Defaults() {
    GyroConfig config;
    ApplyDefaults(config);
    return config;
}

// One line on standard error that names the program, and nothing on standard output.
void ExpectOneErrorLine(const Outcome& outcome, std::string_view says) {
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("telvoctl: ", 0), 0u) << outcome.err;
    ASSERT_FALSE(outcome.err.empty());
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_NE(outcome.err.find(says), std::string::npos) << outcome.err;
}

// A scratch folder and a simulated gyro on a pseudo-terminal, served from a thread.
class TelvoctlTest : public ::testing::Test {
protected:
    TelvoctlTest() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::temp_directory_path() /
                ("telvoctl-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    ~TelvoctlTest() override {
        if (m_server) {
            m_server->Stop();
        }
        fs::remove_all(m_dir);
    }

    PtyServer& StartGyro(const Faults& faults = {}, const GyroConfig& initial = Defaults()) {
        PtyServerOptions options;
        options.faults = faults;
        options.initial = initial;
        m_server = std::make_unique<PtyServer>(options);
        m_server->Open();
        m_server->Start();
        return *m_server;
    }
    std::string Port() const { return m_server->SlavePath(); }
    fs::path Path(const std::string& name) const { return m_dir / name; }

    std::unique_ptr<PtyServer> m_server;
    fs::path m_dir;
};

TEST_F(TelvoctlTest, ReadPrintsAndSavesTheGyrosValues) {
    GyroConfig device = Defaults();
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
    expected.levelGain[2] = Defaults().levelGain[2];

    const Outcome printed = RunTelvoctl({"read", "--port", Port()});
    EXPECT_EQ(printed.exitCode, kExitDone) << printed.err;
    EXPECT_EQ(printed.err, "") << "no progress when standard error is not a terminal";
    EXPECT_EQ(printed.out, FormatConfigTable(expected));
    EXPECT_NE(printed.out.find("Wing Type                    Wing_Vtail_Ail\n"), std::string::npos);
    EXPECT_NE(printed.out.find("Offset Angle of Auto Level   Aileron -15°"), std::string::npos);

    const fs::path saved = Path("read.csv");
    const Outcome toFile = RunTelvoctl({"read", "--port", Port(), "-o", saved.string()});
    EXPECT_EQ(toFile.exitCode, kExitDone) << toFile.err;
    EXPECT_EQ(ReadFile(saved), FormatConfigCsv(expected));
}

TEST_F(TelvoctlTest, WriteThenReadRoundTripsAChangedFile) {
    PtyServer& gyro = StartGyro();
    const fs::path changed = Path("changed.csv");
    WriteFile(changed, "WING_TYPE,1\r\nINSTALL_DIR,2\r\ndirGain[0],0\r\nstabGain[2],150\r\n"
                       "sideComp[2],140\r\nflagAux1EN,1\r\nsimpleMode,1\r\nflagTelvoEN,0\r\n");

    const Outcome written = RunTelvoctl({"write", "--port", Port(), changed.string()});
    EXPECT_EQ(written.exitCode, kExitDone) << written.err;
    EXPECT_EQ(written.err, "");

    GyroConfig expected = Defaults();
    ApplyConfigCsv(expected, ReadFile(changed));
    EXPECT_EQ(gyro.Config(), expected) << "the gyro holds the file over the defaults";

    const fs::path readBack = Path("readback.csv");
    const Outcome read = RunTelvoctl({"read", "--port", Port(), "-o", readBack.string()});
    EXPECT_EQ(read.exitCode, kExitDone) << read.err;
    const Outcome shown = RunTelvoctl({"show", changed.string(), "--csv"});
    EXPECT_EQ(shown.exitCode, kExitDone) << shown.err;
    EXPECT_EQ(ReadFile(readBack), shown.out);
    EXPECT_NE(shown.out.find("stabGain[2],150\r\n"), std::string::npos);
}

TEST_F(TelvoctlTest, AGyroThatDoesNotAnswerEndsWithExit1AndTheMissingValues) {
    const struct {
        const char* name;
        std::vector<std::string> command; // the port and the timeout are added
        void (*fault)(Faults&);
        const char* timeout; // long enough for everything but the faulty values
        std::string missing; // the end of the message
    } cases[] = {
        {"silent gyro, read",
         {"read", "-o", "out.csv"},
         [](Faults& f) { f.stopAfterFrames = 0; },
         "1",
         "26 of 26 values missing: WING_TYPE (0x80), INSTALL_DIR (0x81), dirGain[0] (0x82)"},
        {"one silent id, read",
         {"read", "-o", "out.csv"},
         [](Faults& f) { f.silentIds = {0x86}; },
         "5",
         "1 of 26 values missing: stabGain[1] (0x86)\n"},
        {"a write that never takes",
         {"write", "defaults.csv"},
         [](Faults& f) { f.wrongEchoIds = {0x9C}; },
         "5",
         "did not confirm within 5 s; 1 of 26 values missing: flagTelvoEN (0x9C)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Faults faults;
        c.fault(faults);
        StartGyro(faults);
        const std::string before = "an earlier file that must survive\r\n";
        WriteFile(Path("out.csv"), before);
        WriteFile(Path("defaults.csv"), "");
        std::vector<std::string> args = c.command;
        for (auto& arg : args) {
            if (arg.ends_with(".csv")) {
                arg = Path(arg).string();
            }
        }
        args.insert(args.end(), {"--port", Port(), "--timeout", c.timeout});

        const Outcome outcome = RunTelvoctl(args);
        EXPECT_EQ(outcome.exitCode, kExitNoAnswer);
        ExpectOneErrorLine(outcome, c.missing);
        EXPECT_EQ(ReadFile(Path("out.csv")), before);
        m_server->Stop();
    }
}

TEST_F(TelvoctlTest, AGyroThatHangsUpMidReadIsAPortFailure) {
    Faults faults;
    faults.hangUpAfterFrames = 5;
    StartGyro(faults);
    const std::string before = "an earlier file that must survive\r\n";
    WriteFile(Path("out.csv"), before);

    const Outcome outcome = RunTelvoctl({"read", "--port", Port(), "-o", Path("out.csv").string()});
    EXPECT_EQ(outcome.exitCode, kExitPortFailed);
    ExpectOneErrorLine(outcome, Port() + " failed: ");
    EXPECT_EQ(ReadFile(Path("out.csv")), before);
}

TEST_F(TelvoctlTest, BadInputGetsItsExitCodeAndOneLine) {
    StartGyro();
    // Another process holds the port: this one, through the real serial port.
    CSerialPort holder;
    holder.Open(Port());
    WriteFile(Path("existing.csv"), "WING_TYPE,1\r\n");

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
    EXPECT_EQ(ReadFile(saved), expected);

    // An empty file loads as nothing over the defaults.
    WriteFile(Path("empty.csv"), "");
    for (const fs::path& file : {saved, Path("empty.csv")}) {
        const Outcome shown = RunTelvoctl({"show", "--csv", file.string()});
        EXPECT_EQ(shown.exitCode, kExitDone) << shown.err;
        EXPECT_EQ(shown.out, expected) << file;
    }
}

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
    EXPECT_EQ(outcome.out, FormatConfigTable(Defaults()));
    EXPECT_EQ(RequestsFor(gyro, 0x92), 1u) << "levelComp[1] was asked for again";
}

TEST_F(TelvoctlTest, ReadVerifyGivesTheGyrosValuesWhereItsAnswersAreDamagedUnseen) {
    Faults faults;
    faults.seed = 4;
    faults.valueCorruptProbability = 0.1;
    GyroConfig device = Defaults();
    device.WING_TYPE = 1;
    device.dirGain[1] = 0; // a direction: 0x00 and 0xFF are the same to the check byte
    device.stabGain[2] = 150;
    device.levelComp[0] = 140;
    device.flagAux1EN = 1;
    PtyServer& gyro = StartGyro(faults, device);

    const fs::path saved = Path("verified.csv");
    const Outcome toFile =
        RunTelvoctl({"read", "--port", Port(), "--verify", "-o", saved.string()});
    EXPECT_EQ(toFile.exitCode, kExitDone) << toFile.err;
    EXPECT_EQ(ReadFile(saved), FormatConfigCsv(device));

    const Outcome printed = RunTelvoctl({"read", "--verify", "--port", Port()});
    EXPECT_EQ(printed.exitCode, kExitDone) << printed.err;
    EXPECT_EQ(printed.out, FormatConfigTable(device));

    std::size_t damaged = 0;
    for (const auto& entry : gyro.Log()) {
        damaged += entry.note.rfind("value fault", 0) == 0;
    }
    EXPECT_GT(damaged, 0u) << "the line damaged no answer: the test proves nothing";
    EXPECT_GE(RequestsFor(gyro, 0x80), 4u) << "every value is asked for at least twice a read";
}

TEST_F(TelvoctlTest, CalibrateSendsTheStepBeforeItExits) {
    PtyServer& gyro = StartGyro();
    const Outcome byName = RunTelvoctl({"calibrate", "--port", Port(), "forward"});
    EXPECT_EQ(byName.exitCode, kExitDone) << byName.err;
    EXPECT_NE(byName.out.find("step 4 (forward)"), std::string::npos) << byName.out;
    const Outcome byNumber = RunTelvoctl({"calibrate", "--port", Port(), "0"});
    EXPECT_EQ(byNumber.exitCode, kExitDone) << byNumber.err;

    // The frames are in the line once telvoctl has gone; the gyro takes them in its own time.
    EXPECT_TRUE(WaitFor([&] { return gyro.Calibrations().size() >= 2; }));
    const auto calibrations = gyro.Calibrations();
    ASSERT_EQ(calibrations.size(), 2u);
    EXPECT_EQ(calibrations[0].step, 4);
    EXPECT_EQ(calibrations[1].step, 0);
    EXPECT_EQ(gyro.FramesReceived(), 2u) << "nothing but the two commands";
}

TEST_F(TelvoctlTest, ShowsProgressOnlyOnATerminal) {
    StartGyro();
    const Outcome read = RunTelvoctl({"read", "--port", Port()}, ErrTo::Terminal);
    EXPECT_EQ(read.exitCode, kExitDone);
    EXPECT_NE(read.err.find("received 26/26"), std::string::npos) << read.err;

    WriteFile(Path("empty.csv"), "");
    const Outcome write =
        RunTelvoctl({"write", "--port", Port(), Path("empty.csv").string()}, ErrTo::Terminal);
    EXPECT_EQ(write.exitCode, kExitDone);
    EXPECT_NE(write.err.find("confirmed 26/26"), std::string::npos) << write.err;
}

TEST_F(TelvoctlTest, RunsOnItsOwnSimulatedGyro) {
    const Outcome read = RunTelvoctl({"read", "--simulate"});
    EXPECT_EQ(read.exitCode, kExitDone) << read.err;
    EXPECT_EQ(read.out, FormatConfigTable(Defaults()));

    const Outcome help = RunTelvoctl({"read", "--help"});
    EXPECT_EQ(help.exitCode, kExitDone);
    EXPECT_EQ(help.out, HelpText(Command::Read));
}

TEST_F(TelvoctlTest, AFailedWriteToStandardOutputIsAFileError) {
    const Outcome outcome = RunTelvoctl({"defaults"}, ErrTo::Pipe, "/dev/full");
    EXPECT_EQ(outcome.exitCode, kExitFileFailed);
    ExpectOneErrorLine(outcome, "standard output");
}

} // namespace
} // namespace telvo::cli
