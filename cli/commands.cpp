#include "cli/commands.h"

#include "cli/configtable.h"
#include "cli/loophost.h"
#include "cli/termination.h"
#include "files/configcsv.h"
#include "link/portdiagnosis.h"
#include "link/portlist.h"
#include "link/serialport.h"

#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include "sim/memorylink.h"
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

// The folder a new file would go into must exist and take files, so a read is not spent on
// a result that cannot be saved. The save itself still reports anything else that goes wrong.
std::optional<std::string> CheckCanSave(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(path, error)) {
        return "cannot save to " + path + ": it is a folder";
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

int SaveOrReport(const GyroConfig& config, const std::string& path, const Console& console) {
    if (const FileResult saved = SaveConfigCsv(config, path); !saved) {
        Error(console, saved.error);
        return kExitFileFailed;
    }
    return kExitDone;
}

// Loads a file over the factory defaults, as the window's Load does after Default.
int LoadOverDefaults(const std::string& path, GyroConfig& config, const Console& console) {
    ApplyDefaults(config);
    if (const FileResult loaded = LoadConfigCsv(config, path); !loaded) {
        Error(console, loaded.error);
        return kExitFileFailed;
    }
    return kExitDone;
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
        // From here on an interrupted command closes the port and says what it left behind.
        CatchTerminationRequests();
        std::string path = invocation.port;
        if (invocation.simulate) {
            m_name = "the simulated gyro";
#ifdef _WIN32
            m_simulator = std::make_unique<MemoryLink>();
            m_simulator->UseClock([start = std::chrono::steady_clock::now()] {
                return SimMs(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
            });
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
    std::unique_ptr<MemoryLink> m_simulator;
#else
    std::unique_ptr<PtyServer> m_simulator;
#endif
    CSerialPort m_port;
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
    // The port is let go of before anything is said: a message to a terminal that has gone
    // must not keep it.
    connection.Close();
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
    if (!invocation.outputPath.empty()) {
        if (const int code = SaveOrReport(config, invocation.outputPath, console)) {
            return code;
        }
        console.out << "Saved the factory defaults to " << invocation.outputPath << ".\n";
    } else {
        console.out << FormatConfigTable(config);
    }
    return Finish(console);
}

int Show(const Invocation& invocation, const Console& console) {
    GyroConfig config;
    if (const int code = LoadOverDefaults(invocation.inputPath, config, console)) {
        return code;
    }
    console.out << (invocation.csv ? FormatConfigCsv(config) : FormatConfigTable(config));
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
    if (invocation.outputPath.empty()) {
        console.out << FormatConfigTable(config);
    } else {
        if (const int code = SaveOrReport(config, invocation.outputPath, console)) {
            return code;
        }
        console.out << "Saved the configuration of " << connection.Name() << " to "
                    << invocation.outputPath << ".\n";
    }
    return Finish(console);
}

int Write(const Invocation& invocation, const Console& console) {
    GyroConfig config;
    if (const int code = LoadOverDefaults(invocation.inputPath, config, console)) {
        return code;
    }
    Connection connection;
    if (const int code = connection.Open(invocation, console)) {
        return code;
    }
    if (const int code =
            RunExchange(ExchangeKind::Write, config, connection, invocation, console)) {
        return code;
    }
    console.out << "Wrote " << invocation.inputPath << " to " << connection.Name() << ": all "
                << kParameterCount << " values confirmed.\n";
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
