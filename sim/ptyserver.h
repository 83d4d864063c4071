// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated gyro on a pseudo-terminal: the device model served over the master side of an
// openpty pair, so that real programs open the slave side as they would open /dev/ttyUSB0.
// It runs in its own thread (Start/Stop), which is how telvo-sim and the --simulate options of
// the other programs use it, or in the caller's thread (Run).
//
// The server never keeps the slave side open itself: the client's flock and TIOCEXCL then
// belong to the client alone, and when the last client closes, the tty forgets its exclusive
// mark, so a client that died without closing cleanly does not lock the port for the next one.
// Between clients the master reports a hang-up; the server then looks again every few
// milliseconds and drops what the device sends to nobody.
#pragma once

#include "sim/devicemodel.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace telvo {

struct PtyServerOptions {
    Faults faults;
    GyroConfig initial = DeviceFactoryConfig();
    // A symbolic link to the port, made by Open and removed again by the destructor. An existing
    // symbolic link there is replaced; any other file there is an error.
    std::string linkPath;
    // Called for every log entry, on the serving thread.
    std::function<void(const LogEntry&)> log;
};

class PtyServer {
public:
    explicit PtyServer(PtyServerOptions options = {});
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the pseudo-terminal, both sides raw, and makes the link. Throws std::system_error.
    void Open();
    // The slave side, for the client: "/dev/pts/3".
    const std::string& SlavePath() const { return m_slavePath; }
    const std::string& LinkPath() const { return m_options.linkPath; }

    // Serves in a thread of its own until Stop, or until the device hangs up.
    void Start();
    // Asks the serving loop to end and waits for the thread, if one was started.
    void Stop();
    // Serves in the caller's thread until RequestStop (from another thread or a signal handler)
    // or a hang-up.
    void Run();
    // Async-signal-safe: wakes the serving loop and makes it return.
    void RequestStop();

    bool HungUp() const { return m_hungUp.load(); }
    // Whether a client held the slave side open when the serving loop last looked.
    bool ClientConnected() const { return m_clientConnected.load(); }

    // The device's state, safe while serving.
    GyroConfig Config() const;
    std::vector<LogEntry> Log() const;
    std::vector<CalibrationRecord> Calibrations() const;
    uint64_t FramesReceived() const;

private:
    SimMs NowMs() const;
    void SendDue(SimMs nowMs, bool clientPresent);
    bool FlushOutput();
    void ClientLeft();
    void HangUp();
    void CloseAll();

    PtyServerOptions m_options;
    mutable std::mutex m_mutex; // guards m_device
    DeviceModel m_device;
    std::chrono::steady_clock::time_point m_start;
    int m_master = -1;
    int m_stopRead = -1;
    int m_stopWrite = -1;
    std::string m_slavePath;
    bool m_linkMade = false;
    std::vector<uint8_t> m_output; // written to the master as the tty takes it
    std::atomic<bool> m_hungUp{false};
    std::atomic<bool> m_clientConnected{false};
    std::thread m_thread;
};

} // namespace telvo
