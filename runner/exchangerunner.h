// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the exchanges with Qt timers and keeps the connection state for the window; QtCore only.
// It passes on what the core reports; what the status line says about it is the window's.
//
// Timers 0 to 4 and the frame pacer run on the exchange scheduler (protocol/scheduler.h), the
// schedule telvoctl and the tests run too, on the steady clock; one precise single-shot QTimer is
// set to its next due time. Every callback into the core runs on the thread that owns the runner,
// one at a time, and returns at once: nothing here sleeps or waits for the device, and frames reach
// the port through a PortWriter, so not even the kernel's write runs on this thread.
#pragma once

#include "protocol/exchange.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>

namespace telvo {

class ExchangeRunner : public QObject {
    Q_OBJECT
public:
    enum class State { Disconnected, Idle, Reading, Writing };
    Q_ENUM(State)

    ExchangeRunner(GyroConfig& config, QObject* parent = nullptr);
    ~ExchangeRunner() override;

    // The link is owned by the caller and must outlive the connection.
    void Connect(ISerialLink& link); // Disconnected -> Idle, starts timer 4
    // Any state -> Disconnected, stops timers 0 to 4. Frames already handed on are written
    // first; when it returns the runner no longer touches the link, which may then close.
    void Disconnect();

    // Each is ignored while disconnected.
    void Read();
    void Write();
    void Calibrate(int step);

    State state() const;
    bool isConnected() const { return state() != State::Disconnected; }
    bool isTimerRunning(int id) const;
    const ConfigExchanges& exchanges() const;

    // For the benchmark: the longest time one timer tick or pacer fire took inside the core,
    // since construction or the last reset.
    std::chrono::nanoseconds longestCallback() const;
    // The same in the thread's own CPU time, where the system gives it (else zero): what the
    // callback cost, without the time the thread waited for a core.
    std::chrono::nanoseconds longestCallbackCpu() const;
    void resetCallbackStats();

signals:
    // A read or write started (also again, by a second press of its button).
    void exchangeStarted(telvo::ExchangeKind kind);
    void parameterArrived(int row); // index into kParameterTable
    void progress(int done, int total);
    // A new round asks for (read) or writes (write) every value still missing.
    void roundQueued(telvo::ExchangeKind kind);
    void stateChanged(telvo::ExchangeRunner::State state);
    // Also for a run that was stopped (by the other button, a second press of the same button,
    // Disconnect or a failing port); `completed` tells them apart.
    void exchangeEnded(bool completed);
    // Same, with the kind of exchange that ended.
    void exchangeFinished(telvo::ExchangeKind kind, bool completed);
    void portFailed(const QString& message); // the runner is already disconnected

private:
    class Host;
    Host* m_host;
};

} // namespace telvo

Q_DECLARE_METATYPE(telvo::ExchangeKind)
