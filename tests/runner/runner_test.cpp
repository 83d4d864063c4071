// SPDX-License-Identifier: GPL-3.0-or-later
// The real runner, with Qt timers, over CSerialPort against the simulated gyro on a
// pseudo-terminal: read, write a changed record, read it back; and a device that hangs up. The
// safety timeouts only keep a broken run from hanging; nothing here measures time.
#include "runner/exchangerunner.h"
#include "serial/serialport.h"
#include "sim/ptyserver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace telvo {
namespace {

// Bounds every wait, so a broken run fails instead of hanging; a passing run quits each loop
// earlier through a signal.
constexpr int kSafetyTimeoutMs = 60'000;

// Creates one QCoreApplication for the whole test binary unless one already exists. The arguments
// are static because QCoreApplication keeps a reference to argc and to argv for its lifetime.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "runner_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

// Everything the runner said, in order.
struct Recorder {
    // Each signal appends to its own list, so a test can check the order and number of reports
    // afterwards.
    explicit Recorder(ExchangeRunner& runner) {
        QObject::connect(&runner, &ExchangeRunner::exchangeStarted,
                         [this](ExchangeKind kind) { starts.push_back(kind); });
        QObject::connect(&runner, &ExchangeRunner::stateChanged,
                         [this](ExchangeRunner::State s) { states.push_back(s); });
        QObject::connect(&runner, &ExchangeRunner::exchangeFinished,
                         [this](ExchangeKind kind, bool completed) {
                             ends.push_back({kind, completed});
                         });
        QObject::connect(&runner, &ExchangeRunner::parameterArrived,
                         [this](int row) { rows.push_back(row); });
        QObject::connect(&runner, &ExchangeRunner::portFailed,
                         [this](const QString& message) { failures.push_back(message); });
    }
    std::vector<ExchangeKind> starts;
    std::vector<ExchangeRunner::State> states;
    std::vector<std::pair<ExchangeKind, bool>> ends;
    std::vector<int> rows;
    std::vector<QString> failures;
};

// Runs the event loop until the next exchange ends or the port fails, or the safety timeout.
bool WaitForEnd(ExchangeRunner& runner) {
    QEventLoop loop;
    bool ended = false;
    // Both connections use the loop as context and set ended before quitting, so a false return
    // can only come from the safety timer.
    auto a = QObject::connect(&runner, &ExchangeRunner::exchangeEnded, &loop, [&] {
        ended = true;
        loop.quit();
    });
    auto b = QObject::connect(&runner, &ExchangeRunner::portFailed, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QTimer::singleShot(kSafetyTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Drops both connections, so a later exchange's end cannot reach this call's finished locals.
    QObject::disconnect(a);
    QObject::disconnect(b);
    return ended;
}

// Starts the simulated device from factory values with several fields changed, so a read visibly
// moves the record. stabGain[0] = 0x7E makes one response travel escaped.
GyroConfig DeviceStart() {
    GyroConfig d = DeviceFactoryConfig();
    d.WING_TYPE = 1;
    d.INSTALL_DIR = 2;
    d.dirGain[2] = 0;
    d.stabGain[0] = 0x7E; // escaped on the way back
    d.levelComp[0] = 140;
    d.flagAux2EN = 1;
    d.flagTelvoEN = 0;
    return d;
}

void ExpectRecordHoldsDevice(const GyroConfig& record, const GyroConfig& device) {
    // For each row, storing the device's wire value into a copy of the record must leave the copy
    // equal to the record. That holds only if the record already carries the device's value in
    // every field the row stores.
    for (const auto& row : kParameterTable) {
        GyroConfig expected = record;
        StoreReceivedValue(expected, row, WireValue(device, row));
        EXPECT_EQ(expected, record) << row.name;
    }
}

class RunnerOnPty : public ::testing::Test {
protected:
    // App() runs before the server or the port touch Qt. The faults are copied into the options
    // here, so a derived fixture must set them before calling this SetUp.
    void SetUp() override {
        App();
        PtyServerOptions options;
        options.initial = DeviceStart();
        options.faults = faults;
        // The server lives in an optional because it can only be built once its options are known
        // in SetUp.
        server.emplace(options);
        server->Open();
        server->Start();
        // The port opens the pseudo-terminal's slave side only after the server is running.
        port.Open(server->SlavePath());
    }
    void TearDown() override {
        // The port is closed before the server stops.
        port.Close();
        server->Stop();
    }

    Faults faults;
    std::optional<PtyServer> server;
    CSerialPort port;
};

TEST_F(RunnerOnPty, ReadThenWriteAChangedRecordThenReadItBack) {
    GyroConfig record = DeviceFactoryConfig();
    record.sideComp[1] = 77; // reserved: no exchange touches it
    ExchangeRunner runner(record);
    Recorder said(runner);
    EXPECT_EQ(runner.state(), ExchangeRunner::State::Disconnected);
    runner.Connect(port);
    EXPECT_EQ(runner.state(), ExchangeRunner::State::Idle);
    // Connecting moves the runner from Disconnected to Idle with the idle timer running.
    EXPECT_TRUE(runner.isTimerRunning(kIdleTimer));

    // Read.
    runner.Read();
    // exchangeStarted is emitted inside Read() itself, before any event loop has run.
    EXPECT_EQ(said.starts, std::vector{ExchangeKind::Read}) << "said at the press";
    EXPECT_EQ(runner.state(), ExchangeRunner::State::Reading);
    EXPECT_TRUE(runner.isTimerRunning(kRequestTimer));
    EXPECT_TRUE(runner.isTimerRunning(kResponseTimer));
    EXPECT_FALSE(runner.isTimerRunning(kIdleTimer));
    ASSERT_TRUE(WaitForEnd(runner));
    ASSERT_EQ(said.ends.size(), 1u);
    EXPECT_EQ(said.ends[0], std::make_pair(ExchangeKind::Read, true));
    EXPECT_EQ(runner.state(), ExchangeRunner::State::Idle);
    EXPECT_TRUE(runner.isTimerRunning(kIdleTimer));
    EXPECT_FALSE(runner.isTimerRunning(kRequestTimer));
    ExpectRecordHoldsDevice(record, server->Config());
    EXPECT_EQ(record.stabGain[0], 0x7E);
    EXPECT_EQ(record.sideComp[1], 77);
    EXPECT_EQ(said.starts.size(), 1u);
    // At least one parameterArrived per parameter is expected; a row may be reported more than
    // once.
    EXPECT_GE(said.rows.size(), kParameterCount);

    // Write a changed record.
    record.WING_TYPE = 2;
    record.INSTALL_DIR = 3;
    record.stabGain[0] = 0x7D;
    record.dirGain2[1] = 0;
    record.sideComp[2] = 148;
    record.flagAux1EN = 1;
    record.flagTelvoEN = 1;
    // A copy of what is written, used to check the device and also the record, which the write
    // must leave unchanged.
    const GyroConfig written = record;
    runner.Write();
    EXPECT_EQ(said.starts, (std::vector{ExchangeKind::Read, ExchangeKind::Write}));
    EXPECT_EQ(runner.state(), ExchangeRunner::State::Writing);
    EXPECT_TRUE(runner.isTimerRunning(kWriteTimer));
    EXPECT_TRUE(runner.isTimerRunning(kConfirmTimer));
    ASSERT_TRUE(WaitForEnd(runner));
    EXPECT_EQ(said.ends.back(), std::make_pair(ExchangeKind::Write, true));
    EXPECT_EQ(said.starts.size(), 2u);
    const GyroConfig device = server->Config();
    for (const auto& row : kParameterTable) {
        EXPECT_EQ(WireValue(device, row), WireValue(written, row)) << row.name;
    }
    EXPECT_EQ(record, written);

    // Read it back into a record that starts from the defaults.
    record = DeviceFactoryConfig();
    runner.Read();
    ASSERT_TRUE(WaitForEnd(runner));
    EXPECT_EQ(said.ends.back(), std::make_pair(ExchangeKind::Read, true));
    for (const auto& row : kParameterTable) {
        EXPECT_EQ(WireValue(record, row), WireValue(written, row)) << row.name;
    }
    // The frames the device heard, at least each exchange's count when nothing is lost (the
    // closing frame may still be on its way to the server's thread).
    QEventLoop loop;
    QTimer poll;
    // The frame count belongs to the server's thread, so a 5 ms poll checks it rather than waiting
    // on a runner signal.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (server->FramesReceived() >= 29u + 55u + 29u) {
            loop.quit();
        }
    });
    poll.start(5);
    QTimer::singleShot(kSafetyTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_GE(server->FramesReceived(), 29u + 55u + 29u);
    EXPECT_TRUE(said.failures.empty());

    runner.Disconnect();
    EXPECT_EQ(runner.state(), ExchangeRunner::State::Disconnected);
    // After Disconnect, no timer of any id may still be running.
    for (int id = 0; id < kTimerCount; ++id) {
        EXPECT_FALSE(runner.isTimerRunning(id));
    }
    EXPECT_EQ(said.states.back(), ExchangeRunner::State::Disconnected);
}

TEST_F(RunnerOnPty, CalibrationGoesThroughThePacer) {
    GyroConfig record = DeviceFactoryConfig();
    ExchangeRunner runner(record);
    runner.Connect(port);
    // Two calibration steps are queued back to back. The server must receive both in the order
    // asked, and the runner ends Idle.
    runner.Calibrate(2);
    runner.Calibrate(5);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (server->Calibrations().size() >= 2) {
            loop.quit();
        }
    });
    poll.start(5);
    QTimer::singleShot(kSafetyTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    const auto calibrations = server->Calibrations();
    ASSERT_EQ(calibrations.size(), 2u);
    EXPECT_EQ(calibrations[0].step, 2);
    EXPECT_EQ(calibrations[1].step, 5);
    EXPECT_EQ(runner.state(), ExchangeRunner::State::Idle);
}

class HangingUpDevice : public RunnerOnPty {
protected:
    // The faults are set before the base SetUp, which copies them into the server options. With a
    // hang-up after eight frames, the read below cannot finish.
    void SetUp() override {
        faults.hangUpAfterFrames = 8;
        RunnerOnPty::SetUp();
    }
};

TEST_F(HangingUpDevice, StopsTheExchangeAndReportsOnceDisconnected) {
    GyroConfig record = DeviceFactoryConfig();
    ExchangeRunner runner(record);
    Recorder said(runner);
    runner.Connect(port);
    runner.Read();
    ASSERT_TRUE(WaitForEnd(runner));
    // Let a few more periods pass: nothing else may be reported.
    QEventLoop loop;
    // Waiting three timer periods gives any late timer the chance to report a second failure or
    // another exchange end.
    QTimer::singleShot(3 * kTimerPeriodMs, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(said.failures.size(), 1u);
    EXPECT_FALSE(said.failures[0].isEmpty());
    EXPECT_EQ(runner.state(), ExchangeRunner::State::Disconnected);
    for (int id = 0; id < kTimerCount; ++id) {
        EXPECT_FALSE(runner.isTimerRunning(id));
    }
    ASSERT_EQ(said.ends.size(), 1u);
    // The interrupted read is reported once, as not completed, and afterwards no exchange is
    // running.
    EXPECT_EQ(said.ends[0], std::make_pair(ExchangeKind::Read, false));
    EXPECT_EQ(said.states.back(), ExchangeRunner::State::Disconnected);
    EXPECT_EQ(runner.exchanges().Running(), ExchangeKind::None);
}

} // namespace
} // namespace telvo
