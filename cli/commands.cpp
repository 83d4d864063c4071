#include "cli/commands.h"

#include "cli/configtable.h"
#include "files/configcsv.h"
#include "link/portdiagnosis.h"
#include "link/portlist.h"
#include "link/serialport.h"
#include "runner/exchangerunner.h"
#include "sim/ptyserver.h"

#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace telvo::cli {
namespace {

// The calibration frame leaves after one 50 ms pacer wait; this only guards against a pacer
// that never fires, so telvoctl cannot hang.
constexpr std::chrono::milliseconds kCalibrationGuard{5'000};
constexpr std::chrono::milliseconds kCalibrationPoll{5};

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
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return "cannot save to " + path + ": it is a folder";
    }
    const auto slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return "cannot save to " + path + ": the folder " + folder + " does not exist";
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return "cannot save to " + path + ": " + std::strerror(errno) + " in the folder " + folder;
    }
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

// The open line to the gyro: a real port, or the simulated gyro's pseudo-terminal served from a
// thread of this process.
class Connection {
public:
    int Open(const Invocation& invocation, const Console& console) {
        std::string path = invocation.port;
        if (invocation.simulate) {
            try {
                m_simulator = std::make_unique<PtyServer>();
                m_simulator->Open();
                m_simulator->Start();
            } catch (const std::exception& e) {
                Error(console, std::string("could not start the simulated gyro: ") + e.what());
                return kExitPortFailed;
            }
            path = m_simulator->SlavePath();
            m_name = "the simulated gyro";
        } else {
            m_name = path;
        }
        try {
            m_port.Open(path);
        } catch (const CSerialException& e) {
            Error(console, DiagnoseOpenFailure(path, e.Error()));
            return kExitPortFailed;
        }
        return kExitDone;
    }

    ~Connection() {
        m_port.Close();
        if (m_simulator) {
            m_simulator->Stop();
        }
    }

    CSerialPort& Port() { return m_port; }
    const std::string& Name() const { return m_name; }

private:
    std::unique_ptr<PtyServer> m_simulator;
    CSerialPort m_port;
    std::string m_name;
};

// Runs one read or write exchange on the runner until it completes, the port fails or the time
// is up. Progress shows on a terminal only.
int RunExchange(ExchangeKind kind, GyroConfig& config, Connection& connection,
                const Invocation& invocation, const Console& console) {
    ExchangeRunner runner(config);
    QEventLoop loop;
    int result = -1;
    bool progressShown = false;
    std::string failure;
    const char* doneWord = kind == ExchangeKind::Read ? "received" : "confirmed";

    auto endProgressLine = [&] {
        if (progressShown) {
            console.err << "\n" << std::flush;
            progressShown = false;
        }
    };
    QObject::connect(&runner, &ExchangeRunner::progress, [&](int done, int total) {
        if (console.progress) {
            console.err << "\r" << doneWord << " " << done << "/" << total << std::flush;
            progressShown = true;
        }
    });
    QObject::connect(&runner, &ExchangeRunner::exchangeEnded, [&](bool completed) {
        if (result < 0) {
            result = completed ? kExitDone : kExitPortFailed;
        }
        loop.quit();
    });
    QObject::connect(&runner, &ExchangeRunner::portFailed, [&](const QString& message) {
        result = kExitPortFailed;
        failure = connection.Name() + " failed: " + message.toStdString();
        loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        if (result < 0) {
            result = kExitNoAnswer;
        }
        loop.quit();
    });

    runner.Connect(connection.Port());
    if (kind == ExchangeKind::Read) {
        runner.Read();
    } else {
        runner.Write();
    }
    deadline.start(invocation.timeout);
    loop.exec();

    // What is still missing, taken before Disconnect clears anything.
    const auto flags = runner.exchanges().Flags();
    runner.Disconnect();
    endProgressLine();

    if (result == kExitNoAnswer) {
        std::string missing;
        int count = 0;
        for (std::size_t i = 0; i < kParameterCount; ++i) {
            if (!flags[i]) {
                missing += (count++ == 0 ? "" : ", ") + std::string(kParameterTable[i].name) +
                           " (" + HexId(kParameterTable[i].id) + ")";
            }
        }
        Error(console, connection.Name() + " did not " +
                           (kind == ExchangeKind::Read ? "answer" : "confirm") + " within " +
                           Seconds(invocation.timeout) + "; " + std::to_string(count) + " of " +
                           std::to_string(kParameterCount) + " values missing: " + missing);
    } else if (result == kExitPortFailed) {
        Error(console, failure.empty() ? connection.Name() + " stopped answering" : failure);
    }
    return result;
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
    ExchangeRunner runner(unused);
    runner.Connect(connection.Port());
    const uint64_t sentBefore = runner.exchanges().FramesSent();
    runner.Calibrate(invocation.calibrationStep);

    // The frame goes out through the pacer; the program ends only once it has been written.
    QEventLoop loop;
    bool sent = false;
    bool failed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (runner.exchanges().FramesSent() > sentBefore) {
            sent = true;
            loop.quit();
        }
    });
    QObject::connect(&runner, &ExchangeRunner::portFailed, [&](const QString& message) {
        failed = true;
        Error(console, connection.Name() + " failed: " + message.toStdString());
        loop.quit();
    });
    QTimer::singleShot(kCalibrationGuard, &loop, &QEventLoop::quit);
    poll.start(kCalibrationPoll);
    loop.exec();
    runner.Disconnect();

    if (failed) {
        return kExitPortFailed;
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
