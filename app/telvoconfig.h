// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: one owner for the record, the serial port, the runner, the prompts,
// the port watcher, the simulated gyro of --simulate and the main window, which it hands
// references down to. The program lives exactly as long as the window.
#pragma once

#include "app/options.h"
#include "app/portwatcher.h"
#include "config/gyroconfig.h"
#include "pages/prompts.h"
#include "runner/exchangerunner.h"
#include "serial/serialport.h"

#include <memory>
#include <string>

namespace telvo {

class CTelvoConfigDlg;
#ifdef _WIN32
class SimulatedLine;
using WindowSimulator = SimulatedLine;
#else
class PtyServer;
using WindowSimulator = PtyServer;
#endif

// What tests replace: prompts answered by the test and a port watcher it pushes events through.
// Left empty, the real ones are made.
struct AppSeams {
    std::unique_ptr<IPrompts> prompts;
    std::unique_ptr<IPortWatcher> watcher;
};

class CTelvoConfigApp {
public:
    // Builds the window (which starts up: defaults, pages, port scan) and applies the options.
    // Throws std::runtime_error when --simulate cannot start its pseudo-terminal. On Windows the
    // simulated gyro of --simulate is inside the program, behind the in-memory link.
    explicit CTelvoConfigApp(const AppOptions& options = {}, AppSeams seams = {});
    ~CTelvoConfigApp();
    CTelvoConfigApp(const CTelvoConfigApp&) = delete;
    CTelvoConfigApp& operator=(const CTelvoConfigApp&) = delete;

    // Shows the window and runs the event loop until the window closes, or until SIGINT,
    // SIGTERM or SIGHUP (then 128 plus the signal's number is returned); the program then ends,
    // also in the middle of an exchange.
    int Run();

    CTelvoConfigDlg& Window() { return *m_window; }
    GyroConfig& Config() { return m_config; }
    ExchangeRunner& Runner() { return m_runner; }
    // The simulated gyro of --simulate, or nullptr.
    WindowSimulator* Simulator() { return m_simulator.get(); }

private:
    GyroConfig m_config;
    std::unique_ptr<WindowSimulator> m_simulator; // outlives the port that talks to it
    CSerialPort m_port;
    ExchangeRunner m_runner;
    std::unique_ptr<IPrompts> m_prompts;
    std::unique_ptr<IPortWatcher> m_watcher;
    std::unique_ptr<CTelvoConfigDlg> m_window;
};

} // namespace telvo
