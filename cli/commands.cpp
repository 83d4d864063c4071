// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"

#include "cli/configtable.h"
#include "cli/frametrace.h"
#include "cli/jsonwriter.h"
#include "cli/loophost.h"
#include "cli/termination.h"
#include "config/settingnames.h"
#include "files/configcheck.h"
#include "files/configcsv.h"
#include "serial/portdiagnosis.h"
#include "serial/portlist.h"
#include "serial/serialport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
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

// The configuration on standard output in the format asked for.
std::string Formatted(const GyroConfig& config, OutputFormat format, const Console& console) {
    switch (format) {
    case OutputFormat::Csv:
        return FormatConfigCsv(config);
    case OutputFormat::Json:
        return FormatConfigJson(config);
    case OutputFormat::Table:
        break;
    }
    return FormatConfigTable(config, console.degree);
}

// Prints the configuration in the format asked for, or saves the CSV to the -o path ("-": prints
// the CSV); savedLine is the one line that says where a file went.
int PutOut(const GyroConfig& config, const Invocation& invocation, const std::string& savedLine,
           const Console& console) {
    const std::string& path = invocation.outputPath;
    if (path.empty()) {
        console.out << Formatted(config, invocation.format, console);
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
    if (problem.kind != ConfigProblemKind::OutOfRange || invocation.command == Command::Diff) {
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
        } else if (invocation.command != Command::Diff) {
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

// What to do about a write that did not finish: the same job again.
std::string RetryAdvice(const Invocation& invocation) {
    if (invocation.command == Command::Set) {
        return "run the same telvoctl set again.";
    }
    return "write " + invocation.inputPath + " again.";
}

// What a write that ended before the gyro confirmed everything leaves behind, however it ended
// (stopped by the user, out of time, the port failed): the values confirmed, and that the others
// may or may not have reached the gyro.
std::string WriteLeftPartWay(const std::array<bool, kParameterCount>& confirmed,
                             const std::string& advice) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (confirmed[i]) {
            names.push_back(SettingLabel(kParameterTable[i].name)); // "aux1 (flagAux1EN)"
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
    return text + ". The gyro may now hold a mix of old and new values: " + advice;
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
        writing ? ". " + WriteLeftPartWay(flags, RetryAdvice(invocation)) : std::string();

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
                const ParameterRow& row = kParameterTable[i];
                const Setting* setting = FindSettingByKey(row.name);
                missing += (count++ == 0 ? "" : ", ") +
                           (setting != nullptr ? std::string(setting->name) + " (" : "(") +
                           std::string(row.name) + ", " + HexId(row.id) + ")";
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

// A text for JSON, or null when there is none.
std::optional<std::string> Present(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

int Ports(const Invocation& invocation, const Console& console) {
    const auto ports = ListSerialPorts();
    if (invocation.json) {
        std::vector<std::string> objects;
        for (const SerialPortInfo& port : ports) {
            const SerialAdapter adapter = IdentifySerialAdapter(port.path);
            JsonObject object;
            object.Add("path", port.path)
                .AddOptional("by_id", Present(StableSerialName(port.path)))
                .AddOptional("vendor", Present(adapter.vendor))
                .AddOptional("model", Present(adapter.model))
                .AddOptional("description", Present(port.description))
                .Add("opens", ProbePort(port.path));
            objects.push_back(object.Text());
        }
        console.out << JsonArrayLines(objects) << "\n";
        return Finish(console);
    }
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
            PutOut(config, invocation,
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
    console.out << Formatted(config, invocation.format, console);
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
    if (const int code = PutOut(config, invocation,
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

// The gyro's configuration, read over the factory defaults.
int ReadGyro(GyroConfig& config, Connection& connection, const Invocation& invocation,
             const Console& console) {
    if (const int code = connection.Open(invocation, console)) {
        return code;
    }
    ApplyDefaults(config);
    return RunExchange(ExchangeKind::Read, config, connection, invocation, console);
}

int Get(const Invocation& invocation, const Console& console) {
    Connection connection;
    GyroConfig held;
    if (const int code = ReadGyro(held, connection, invocation, console)) {
        return code;
    }
    for (const Setting* setting : invocation.names) {
        console.out << setting->name << "="
                    << FormatSettingValue(*setting, SettingRaw(held, *setting), console.degree)
                    << "\n";
    }
    return Finish(console);
}

// Changes the named settings of what the gyro holds and writes that back through the verified
// write. The read before it takes a value only when two answers agree: whatever it reads is
// written back, so an answer damaged unseen must not reach the gyro as a setting.
int Set(const Invocation& invocation, const Console& console) {
    Invocation reading = invocation;
    reading.verify = true;
    Connection connection;
    GyroConfig held;
    if (const int code = ReadGyro(held, connection, reading, console)) {
        return code;
    }
    GyroConfig wanted = held;
    std::string changed;
    for (const SettingAssignment& assignment : invocation.assignments) {
        const Setting& setting = *assignment.setting;
        if (SettingRaw(held, setting) == assignment.raw) {
            continue;
        }
        StoreSetting(wanted, setting, assignment.raw);
        changed += (changed.empty() ? "" : ", ") + std::string(setting.name) + " to " +
                   FormatSettingValue(setting, assignment.raw, console.degree);
    }
    if (changed.empty()) {
        connection.Close();
        console.out << connection.Name() << " already holds "
                    << (invocation.assignments.size() == 1 ? "that value" : "those values")
                    << ": nothing written.\n";
        return Finish(console);
    }
    if (const int code =
            RunExchange(ExchangeKind::Write, wanted, connection, invocation, console)) {
        return code;
    }
    console.out << "Set " << changed << " on " << connection.Name() << ": all " << kParameterCount
                << " values confirmed.\n";
    return Finish(console);
}

// One side of a comparison: a file checked as write checks it (any problem refuses it), the
// factory defaults, or the gyro.
struct CompareSource {
    std::string operand;
    std::string name; // in messages and the summary line
    GyroConfig config;
};

int LoadFileSource(CompareSource& source, const Console& console) {
    std::string text;
    ConfigFileCheck check;
    if (const int code = ReadAndCheck(source.operand, text, check, console)) {
        return code;
    }
    Invocation strict; // neither --clamp nor --partial: every problem counts
    strict.command = Command::Diff;
    if (const int problems = ReportProblems(check, source.operand, strict, true, console)) {
        Error(console, "nothing compared: " + source.name + " has " + std::to_string(problems) +
                           " problem" + (problems == 1 ? "" : "s"));
        return kExitFileFailed;
    }
    source.config = check.config;
    return kExitDone;
}

// One line per setting that differs: "gyro-gain.aileron  50% -> 60%". Two direction bytes that
// both show as "-" but differ are told apart by their bytes.
std::vector<std::string> Differences(const GyroConfig& a, const GyroConfig& b,
                                     const Console& console) {
    std::size_t width = 0;
    for (const Setting& setting : kSettings) {
        width = std::max(width, setting.name.size());
    }
    std::vector<std::string> lines;
    for (const Setting& setting : kSettings) {
        const long long rawA = SettingRaw(a, setting);
        const long long rawB = SettingRaw(b, setting);
        if (rawA == rawB) {
            continue;
        }
        std::string textA = FormatSettingValue(setting, rawA, console.degree);
        std::string textB = FormatSettingValue(setting, rawB, console.degree);
        if (textA == textB) {
            textA += " (" + std::to_string(rawA) + ")";
            textB += " (" + std::to_string(rawB) + ")";
        }
        std::string line(setting.name);
        line.resize(width + 2, ' ');
        lines.push_back(line + textA + " -> " + textB);
    }
    return lines;
}

// diff A B and verify FILE (A = FILE, B = the gyro): 0 when the same, 1 when not.
int Compare(const Invocation& invocation, const Console& console) {
    std::array<CompareSource, 2> sources;
    if (invocation.command == Command::Verify) {
        sources[0].operand = invocation.inputPath;
        sources[1].operand = std::string(kGyroOperand);
    } else {
        sources[0].operand = invocation.sources[0];
        sources[1].operand = invocation.sources[1];
    }
    // Files first: a refused file costs no exchange with the gyro.
    for (CompareSource& source : sources) {
        source.name = InputName(source.operand);
        if (source.operand == kDefaultsOperand) {
            source.name = "the factory defaults";
            ApplyDefaults(source.config);
        } else if (source.operand != kGyroOperand) {
            if (const int code = LoadFileSource(source, console)) {
                return code;
            }
        }
    }
    Connection connection;
    for (CompareSource& source : sources) {
        if (source.operand != kGyroOperand) {
            continue;
        }
        // 1 answers the comparison here: a gyro that does not answer is a failed port.
        if (const int code = ReadGyro(source.config, connection, invocation, console)) {
            return code == kExitNoAnswer ? kExitPortFailed : code;
        }
        connection.Close();
        source.name = connection.Name();
    }
    const std::vector<std::string> lines =
        Differences(sources[0].config, sources[1].config, console);
    for (const std::string& line : lines) {
        console.out << line << "\n";
    }
    if (invocation.command == Command::Verify) {
        if (lines.empty()) {
            console.out << sources[1].name << " holds " << sources[0].name << ": all "
                        << kParameterCount << " settings the same.\n";
        } else {
            console.out << sources[1].name << " differs from " << sources[0].name << " in "
                        << lines.size() << " of " << kParameterCount << " settings.\n";
        }
    }
    if (const int code = Finish(console)) {
        return code;
    }
    return lines.empty() ? kExitDone : kExitDiffers;
}

} // namespace

int RunCommand(const Invocation& invocation, const Console& console) {
    switch (invocation.command) {
    case Command::Ports:
        return Ports(invocation, console);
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
    case Command::Get:
        return Get(invocation, console);
    case Command::Set:
        return Set(invocation, console);
    case Command::Diff:
    case Command::Verify:
        return Compare(invocation, console);
    }
    return kExitUsage;
}

} // namespace telvo::cli
