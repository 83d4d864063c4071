// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"

#include "cli/configtable.h"
#include "cli/frametrace.h"
#include "cli/loophost.h"
#include "cli/termination.h"
#include "files/configcheck.h"
#include "files/configcsv.h"
#include "link/portdiagnosis.h"
#include "link/portlist.h"
#include "link/serialport.h"

#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include "sim/simulatedline.h"
#else
#include "sim/ptyserver.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>
#endif

namespace telvo::cli {
namespace {

// The calibration frame leaves after one 50 ms pacer wait; this only guards against a pacer
// that never fires, so telvoctl cannot hang.
constexpr std::chrono::milliseconds kCalibrationGuard{5'000};

// A write that ends part-way names the values the gyro confirmed up to this many; more are
// counted.
constexpr std::size_t kConfirmedNamedAtMost = 8;

void Error(const Console& console, const std::string& message) {
    console.err << "telvoctl: " << message << "\n" << std::flush;
}

// Results go to standard output; a full disk or closed pipe there is a failed write too.
int Finish(const Console& console) {
    console.out.flush();
    if (!console.out) {
        console.err << "telvoctl: could not write to standard output\n" << std::flush;
        return kExitFileFailed;
    }
    return kExitDone;
}

std::string Seconds(std::chrono::milliseconds timeout) {
    const auto ms = timeout.count();
    if (ms % 1000 == 0) {
        return std::to_string(ms / 1000) + " s";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g s", double(ms) / 1000.0);
    return text;
}

std::string HexId(uint8_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", id);
    return text;
}

// The folder a new file would go into must exist and take files, and a file there must be one
// that Save replaces, so a read is not spent on a result that cannot be saved. The save itself
// still reports anything else that goes wrong.
std::optional<std::string> CheckCanSave(const std::string& path) {
    namespace fs = std::filesystem;
    if (path == kStandardStream) {
        return std::nullopt;
    }
    std::error_code error;
    if (fs::is_directory(path, error)) {
        return "cannot save to " + path + ": it is a folder";
    }
    if (const FileResult refused = CheckSaveTarget(path); !refused) {
        return refused.error;
    }
    std::string folder = fs::path(path).parent_path().string();
    if (folder.empty()) {
        folder = ".";
    }
    if (!fs::is_directory(folder, error)) {
        return "cannot save to " + path + ": the folder " + folder + " does not exist";
    }
#ifndef _WIN32
    // Windows keeps no such right on folders: only the save can tell.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return "cannot save to " + path + ": " + std::strerror(errno) + " in the folder " + folder;
    }
#endif
    return std::nullopt;
}

// Prints the table, or saves the CSV to path ("-": prints the CSV); savedLine is the one line
// that says where a file went.
int PutOut(const GyroConfig& config, const std::string& path, const std::string& savedLine,
           const Console& console) {
    if (path.empty()) {
        console.out << FormatConfigTable(config, console.degree);
    } else if (path == kStandardStream) {
        console.out << FormatConfigCsv(config);
    } else {
        if (const FileResult saved = SaveConfigCsv(config, path); !saved) {
            Error(console, saved.error);
            return kExitFileFailed;
        }
        console.out << savedLine << "\n";
    }
    return kExitDone;
}

// The name of an input in messages.
std::string InputName(const std::string& path) {
    return path == kStandardStream ? "standard input" : path;
}

// Standard input to its end, as a file is read; false when it fails or is too large.
bool ReadStandardInput(std::string& text) {
    char buffer[65536];
    for (;;) {
        std::cin.read(buffer, sizeof buffer);
        const auto got = std::size_t(std::cin.gcount());
        text.append(buffer, got);
        if (text.size() > kMaxConfigFileSize) {
            return false;
        }
        if (got < sizeof buffer) {
            return !std::cin.bad();
        }
    }
}

// A configuration file checked over the factory defaults, or the exit code that refuses it: a
// file that cannot be read, or holds no configuration line at all, is no configuration.
int ReadAndCheck(const std::string& path, std::string& text, ConfigFileCheck& check,
                 const Console& console) {
    if (path == kStandardStream) {
        if (!ReadStandardInput(text)) {
            Error(console, "cannot read standard input to its end, or it is larger than any "
                           "configuration file");
            return kExitFileFailed;
        }
    } else if (const FileResult read = ReadConfigText(path, text, PipeReading::ToTheEnd); !read) {
        Error(console, read.error);
        return kExitFileFailed;
    }
    GyroConfig defaults;
    ApplyDefaults(defaults);
    check = CheckConfigCsv(text, defaults);
    if (!check.HasConfigLine()) {
        Error(console, NoConfigurationLineText(InputName(path)));
        return kExitFileFailed;
    }
    return kExitDone;
}

// Whether the options let a write go ahead despite the problem: --clamp for a value the pages
// pull into range, --partial for a missing key.
bool Tolerated(const ConfigProblem& problem, const Invocation& invocation) {
    switch (problem.kind) {
    case ConfigProblemKind::OutOfRange:
        return invocation.clamp && problem.pulledInTo.has_value();
    case ConfigProblemKind::MissingKey:
        return invocation.partial;
    default:
        return false;
    }
}

// What the options do, or would do, about an out-of-range value.
std::string ClampNote(const ConfigProblem& problem, const Invocation& invocation) {
    if (problem.kind != ConfigProblemKind::OutOfRange) {
        return {};
    }
    if (!problem.pulledInTo) {
        return "; --clamp leaves it as it is, as the pages do";
    }
    const std::string value = std::to_string(*problem.pulledInTo);
    return invocation.clamp ? "; taken as " + value : "; --clamp takes " + value;
}

// Prints the problems (all of them, or only those the options do not tolerate), one line each
// with the missing keys together, at most kMaxProblemLines lines; returns how many it found.
int ReportProblems(const ConfigFileCheck& check, const std::string& path,
                   const Invocation& invocation, bool onlyUntolerated, const Console& console) {
    constexpr int kMaxProblemLines = 40;
    const std::string name = InputName(path);
    int count = 0;
    auto report = [&](const std::string& line) {
        if (count++ < kMaxProblemLines) {
            Error(console, line);
        }
    };
    for (const ConfigProblem& problem : check.problems) {
        if (problem.kind == ConfigProblemKind::MissingKey ||
            (onlyUntolerated && Tolerated(problem, invocation))) {
            continue;
        }
        report(ConfigProblemLine(problem, name) + ClampNote(problem, invocation));
    }
    if (check.HasMissingKeys() && !(onlyUntolerated && invocation.partial)) {
        std::string note;
        if (invocation.command == Command::Show) {
            note = "; shown as the factory defaults";
        } else {
            note = invocation.partial ? "; the gyro keeps its values for them"
                                      : "; --partial keeps the gyro's values for them";
        }
        report(MissingKeysLine(check, name) + note);
    }
    if (count > kMaxProblemLines) {
        Error(console,
              name + ": and " + std::to_string(count - kMaxProblemLines) + " more problems");
    }
    return count;
}

// What a write that ended before the gyro confirmed everything leaves behind, however it ended
// (stopped by the user, out of time, the port failed): the values confirmed, and that the others
// may or may not have reached the gyro.
std::string WriteLeftPartWay(const std::array<bool, kParameterCount>& confirmed,
                             const std::string& file) {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (confirmed[i]) {
            names.push_back(kParameterTable[i].name);
        }
    }
    const std::string total = std::to_string(kParameterCount);
    if (names.size() == kParameterCount) {
        return "All " + total + " values were confirmed.";
    }
    std::string text = std::to_string(names.size()) + " of " + total + " values confirmed";
    if (!names.empty() && names.size() <= kConfirmedNamedAtMost) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            text += (i == 0 ? ": " : ", ") + std::string(names[i]);
        }
    }
    return text + ". The gyro may now hold a mix of old and new values: write " + file + " again.";
}

// "interrupted by SIGINT", for the one line that tells what the stop left behind.
std::string Interrupted(int signal) {
    return "interrupted by " + TerminationName(signal);
}

// Why the port did not open, as one line.
std::string OpenFailureText(const std::string& path, const CSerialException& error) {
    std::string text = DiagnoseOpenFailure(path, error.Error());
#ifdef _WIN32
    // Windows' own words for the code as well, so that the line can be looked up; the
    // diagnosis already quotes them for codes it has no advice for.
    const std::string system = error.GetErrorMessage();
    if (!system.empty() && text.find(system) == std::string::npos) {
        text += " (error " + std::to_string(error.Error()) + ": " + system + ")";
    }
#endif
    return text;
}

// The open line to the gyro: a real port, or the simulated gyro. On POSIX systems the simulated
// gyro serves a pseudo-terminal from a thread of this process and is opened as a port; Windows
// has no pseudo-terminals, so there the device model sits behind an in-memory link on the
// steady clock.
class Connection {
public:
    int Open(const Invocation& invocation, const Console& console) {
        const int code = OpenLine(invocation, console);
        if (code == kExitDone && invocation.trace) {
            // The port's own failures show among the frames.
            SetSerialTraceEnabled(true);
            m_trace = std::make_unique<TracingLink>(*m_link, console.err);
            m_link = m_trace.get();
        }
        return code;
    }

    // Opens the port, or starts the simulated gyro and opens its port.
    int OpenLine(const Invocation& invocation, const Console& console) {
        // From here on an interrupted command closes the port and says what it left behind.
        CatchTerminationRequests();
        std::string path = invocation.port;
        if (invocation.simulate) {
            m_name = "the simulated gyro";
#ifdef _WIN32
            m_simulator = std::make_unique<SimulatedLine>();
            m_link = m_simulator.get();
            return kExitDone;
#else
            try {
                // A named options object: GCC's optimiser sees the default argument's
                // moved-from set as uninitialised.
                PtyServerOptions factoryDevice;
                m_simulator = std::make_unique<PtyServer>(std::move(factoryDevice));
                m_simulator->Open();
                m_simulator->Start();
            } catch (const std::exception& e) {
                Error(console, std::string("could not start the simulated gyro: ") + e.what());
                return kExitPortFailed;
            }
            path = m_simulator->SlavePath();
#endif
        } else {
            m_name = path;
        }
        try {
            m_port.Open(path);
        } catch (const CSerialException& e) {
            Error(console, OpenFailureText(path, e));
            return kExitPortFailed;
        }
        m_link = &m_port;
        return kExitDone;
    }

    ~Connection() {
        Close();
#ifndef _WIN32
        if (m_simulator) {
            m_simulator->Stop();
        }
#endif
    }

    // Lets go of the port: clears its exclusive mark and unlocks it.
    void Close() {
        m_port.Close();
    }

    ISerialLink& Link() {
        return *m_link;
    }
    const std::string& Name() const {
        return m_name;
    }

private:
#ifdef _WIN32
    std::unique_ptr<SimulatedLine> m_simulator;
#else
    std::unique_ptr<PtyServer> m_simulator;
#endif
    CSerialPort m_port;
    std::unique_ptr<TracingLink> m_trace;
    ISerialLink* m_link = nullptr;
    std::string m_name;
};

// Runs one read or write exchange until it completes, the port fails or the time is up.
// Progress shows on a terminal only.
int RunExchange(ExchangeKind kind, GyroConfig& config, Connection& connection,
                const Invocation& invocation, const Console& console) {
    LoopHost host(config);
    bool progressShown = false;
    const char* doneWord = kind == ExchangeKind::Read ? "received" : "confirmed";
    host.SetProgressHandler([&](ExchangeKind, int done) {
        if (console.progress) {
            console.err << "\r" << doneWord << " " << done << "/" << kParameterCount << std::flush;
            progressShown = true;
        }
    });

    host.SetInterruptCheck([] { return TerminationRequest() != 0; });
    host.Connect(connection.Link());
    host.Exchanges().SetVerifyReads(invocation.verify);
    if (kind == ExchangeKind::Read) {
        host.Exchanges().PressRead();
    } else {
        host.Exchanges().PressWrite();
    }
    // Time that runs out after the last value is in still lets the completion go out.
    const LoopEnd end = host.RunExchange(host.Now() + invocation.timeout);

    // What is still missing, taken before Disconnect clears anything.
    const auto flags = host.Exchanges().Flags();
    host.Disconnect();
    if (end != LoopEnd::ExchangeCompleted) {
        // The port is let go of before anything is said: a message to a terminal that has gone
        // must not keep it. A completed read may still be followed by a write (--partial).
        connection.Close();
    }
    if (progressShown) {
        console.err << "\n" << std::flush;
    }
    if (end == LoopEnd::ExchangeCompleted) {
        return kExitDone;
    }
    const bool writing = kind == ExchangeKind::Write;
    // A write that did not complete may have reached the gyro in part, whatever stopped it.
    const std::string leftBehind =
        writing ? ". " + WriteLeftPartWay(flags, invocation.inputPath) : std::string();

    switch (end) {
    case LoopEnd::ExchangeCompleted:
        return kExitDone;
    case LoopEnd::Interrupted: {
        const int signal = TerminationRequest();
        Error(console, Interrupted(signal) + " during the " +
                           (writing ? "write to " : "read from ") + connection.Name() + leftBehind);
        return TerminationExitCode(signal);
    }
    case LoopEnd::TimedOut: {
        std::string missing;
        int count = 0;
        for (std::size_t i = 0; i < kParameterCount; ++i) {
            if (!flags[i]) {
                missing += (count++ == 0 ? "" : ", ") + std::string(kParameterTable[i].name) +
                           " (" + HexId(kParameterTable[i].id) + ")";
            }
        }
        if (count == 0) {
            Error(console, "the closing frame could not be sent to " + connection.Name());
            return kExitPortFailed;
        }
        Error(console, connection.Name() + " did not " +
                           (kind == ExchangeKind::Read ? "answer" : "confirm") + " within " +
                           Seconds(invocation.timeout) + "; " + std::to_string(count) + " of " +
                           std::to_string(kParameterCount) + " values missing: " + missing +
                           leftBehind);
        return kExitNoAnswer;
    }
    case LoopEnd::PortFailed:
        Error(console, connection.Name() + " failed: " + host.FailureText() + leftBehind);
        return kExitPortFailed;
    case LoopEnd::ExchangeStopped:
    case LoopEnd::ConditionMet:
        break;
    }
    Error(console, connection.Name() + " stopped answering" + leftBehind);
    return kExitPortFailed;
}

int Ports(const Console& console) {
    const auto ports = ListSerialPorts();
    for (const SerialPortInfo& port : ports) {
        console.out << port.path;
        if (!port.description.empty()) {
            console.out << "  " << port.description;
        }
        console.out << "\n";
    }
    if (ports.empty() && console.progress) {
        console.err << "No serial ports found.\n";
    }
    return Finish(console);
}

int Defaults(const Invocation& invocation, const Console& console) {
    GyroConfig config;
    ApplyDefaults(config);
    if (const int code =
            PutOut(config, invocation.outputPath,
                   "Saved the factory defaults to " + invocation.outputPath + ".", console)) {
        return code;
    }
    return Finish(console);
}

// The file as the window's Load shows it, every problem on standard error.
int Show(const Invocation& invocation, const Console& console) {
    std::string text;
    ConfigFileCheck check;
    if (const int code = ReadAndCheck(invocation.inputPath, text, check, console)) {
        return code;
    }
    ReportProblems(check, invocation.inputPath, invocation, false, console);
    GyroConfig config = check.config;
    if (invocation.clamp) {
        PullIntoPageRanges(config);
    }
    console.out << (invocation.csv ? FormatConfigCsv(config)
                                   : FormatConfigTable(config, console.degree));
    return Finish(console);
}

int Read(const Invocation& invocation, const Console& console) {
    if (!invocation.outputPath.empty()) {
        if (const auto problem = CheckCanSave(invocation.outputPath)) {
            Error(console, *problem);
            return kExitFileFailed;
        }
    }
    Connection connection;
    if (const int code = connection.Open(invocation, console)) {
        return code;
    }
    GyroConfig config;
    ApplyDefaults(config);
    if (const int code = RunExchange(ExchangeKind::Read, config, connection, invocation, console)) {
        return code;
    }
    if (const int code = PutOut(config, invocation.outputPath,
                                "Saved the configuration of " + connection.Name() + " to " +
                                    invocation.outputPath + ".",
                                console)) {
        return code;
    }
    return Finish(console);
}

// Sends the file only when every value in it is one the owner wrote and the pages allow: any
// other problem refuses the file before the port is opened.
int Write(const Invocation& invocation, const Console& console) {
    std::string text;
    ConfigFileCheck check;
    if (const int code = ReadAndCheck(invocation.inputPath, text, check, console)) {
        return code;
    }
    const std::string name = InputName(invocation.inputPath);
    if (const int refused =
            ReportProblems(check, invocation.inputPath, invocation, true, console)) {
        Error(console, "nothing written: " + name + " has " + std::to_string(refused) + " problem" +
                           (refused == 1 ? "" : "s"));
        return kExitFileFailed;
    }
    // What --clamp takes and --partial keeps, said once before the port is touched.
    ReportProblems(check, invocation.inputPath, invocation, false, console);

    Connection connection;
    if (const int code = connection.Open(invocation, console)) {
        return code;
    }
    GyroConfig config = check.config;
    const bool merge = invocation.partial && check.HasMissingKeys();
    if (merge) {
        GyroConfig held;
        ApplyDefaults(held);
        if (const int code =
                RunExchange(ExchangeKind::Read, held, connection, invocation, console)) {
            return code;
        }
        ApplyConfigCsv(held, text);
        config = held;
    }
    if (invocation.clamp) {
        PullIntoPageRanges(config);
    }
    if (const int code =
            RunExchange(ExchangeKind::Write, config, connection, invocation, console)) {
        return code;
    }
    console.out << "Wrote " << name << (merge ? " over the values of " : " to ")
                << connection.Name() << ": all " << kParameterCount << " values confirmed.\n";
    return Finish(console);
}

int Calibrate(const Invocation& invocation, const Console& console) {
    Connection connection;
    if (const int code = connection.Open(invocation, console)) {
        return code;
    }
    GyroConfig unused;
    LoopHost host(unused);
    host.SetInterruptCheck([] { return TerminationRequest() != 0; });
    host.Connect(connection.Link());
    const uint64_t sentBefore = host.Exchanges().FramesSent();
    host.Exchanges().SendCalibration(invocation.calibrationStep);

    // The frame goes out through the pacer; the program ends only once it has been written.
    const LoopEnd end = host.Run(host.Now() + kCalibrationGuard,
                                 [&] { return host.Exchanges().FramesSent() > sentBefore; });
    // A stop that came once the frame was out stopped nothing.
    const bool sent = host.Exchanges().FramesSent() > sentBefore;
    host.Disconnect();
    connection.Close();

    if (end == LoopEnd::PortFailed) {
        Error(console, connection.Name() + " failed: " + host.FailureText());
        return kExitPortFailed;
    }
    if (end == LoopEnd::Interrupted && !sent) {
        const int signal = TerminationRequest();
        Error(console, Interrupted(signal) + " before the calibration command was sent to " +
                           connection.Name() + ".");
        return TerminationExitCode(signal);
    }
    if (!sent) {
        Error(console, "the calibration command could not be sent to " + connection.Name());
        return kExitPortFailed;
    }
    const int step = invocation.calibrationStep;
    console.out << "Calibrating step " << step << " (" << CalibrationStepName(step)
                << "): after the yellow light of Telvo flashes, go on with the next step.\n";
    return Finish(console);
}

} // namespace

int RunCommand(const Invocation& invocation, const Console& console) {
    switch (invocation.command) {
    case Command::Ports:
        return Ports(console);
    case Command::Read:
        return Read(invocation, console);
    case Command::Write:
        return Write(invocation, console);
    case Command::Defaults:
        return Defaults(invocation, console);
    case Command::Show:
        return Show(invocation, console);
    case Command::Calibrate:
        return Calibrate(invocation, console);
    }
    return kExitUsage;
}

} // namespace telvo::cli
