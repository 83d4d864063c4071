// SPDX-License-Identifier: GPL-3.0-or-later
// telvoctl's driver of the exchange scheduler (protocol/scheduler.h, the schedule the window and
// the tests run too): Run calls the due ticks and pacer fires back on the steady clock, one at a
// time, in the calling thread, which sleeps until the next is due. A command-line program has no
// window that a sleep could freeze, and without Qt telvoctl builds wherever the core does (Windows
// too). The window keeps the Qt runner.
#pragma once

#include "protocol/scheduler.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace telvo::cli {

// Where the loop reads the time and how it waits for it: the steady clock and a real sleep, or
// a virtual clock in tests, whose sleep just moves the time on. A sleep may end early; the loop
// then looks again.
struct LoopClock {
    using TimePoint = std::chrono::steady_clock::time_point;
    std::function<TimePoint()> now;
    std::function<void(TimePoint)> sleepUntil;

    static LoopClock Steady();
};

// Why Run returned.
enum class LoopEnd {
    ExchangeCompleted, // the read or write completed; its closing frame is on the wire
    ExchangeStopped,   // the exchange ended without completing
    PortFailed,        // the line failed; FailureText says how
    ConditionMet,      // Run's condition held
    TimedOut,          // the deadline came first
    Interrupted,       // the interrupt check held: the user asked the program to stop
};

class LoopHost final : public IExchangeEvents {
public:
    using TimePoint = LoopClock::TimePoint;

    explicit LoopHost(GyroConfig& config, LoopClock clock = LoopClock::Steady());
    ~LoopHost() override;
    LoopHost(const LoopHost&) = delete;
    LoopHost& operator=(const LoopHost&) = delete;

    ConfigExchanges& Exchanges() { return m_exchanges; }

    // The link is the caller's and must outlive the connection. Starts the idle timer, as an
    // open port does in the window.
    void Connect(ISerialLink& link);
    // Stops any exchange, every timer and the pacer.
    void Disconnect();

    // Called with the values received (read) or confirmed (write) so far.
    void SetProgressHandler(std::function<void(ExchangeKind, int)> handler) {
        m_progress = std::move(handler);
    }

    // Asked at every wake of Run, before anything due is called; true ends Run with
    // Interrupted.
    void SetInterruptCheck(std::function<bool()> check) { m_interrupted = std::move(check); }

    // Calls due ticks and pacer fires, earliest first, until an exchange ends, the port fails,
    // the interrupt check holds, `until` (if given) holds, or the deadline is reached; sleeps
    // while nothing is due.
    LoopEnd Run(TimePoint deadline, const std::function<bool()>& until = {});

    // Runs the read or write that has been started, as Run does, except that a deadline that
    // comes once every value is in (received or confirmed) no longer fails it: the completion
    // still puts its closing frame on the wire, within kCompletionGuard, and the run ends with
    // ExchangeCompleted. A value still missing at the deadline ends it with TimedOut.
    LoopEnd RunExchange(TimePoint deadline);
    static constexpr std::chrono::milliseconds kCompletionGuard{5'000};

    TimePoint Now() const { return m_clock.now(); }
    bool TimerRunning(int id) const;
    // The system's text for the failure that ended Run with PortFailed.
    const std::string& FailureText() const { return m_failure; }

    // IExchangeEvents
    void ExchangeStarted(ExchangeKind kind) override;
    void ShowParameter(const ParameterRow& row) override;
    void Progress(ExchangeKind kind, int done) override;
    void ExchangeEnded(ExchangeKind kind, bool completed) override;
    void PortFailed(const CSerialException& error) override;

private:
    LoopClock m_clock;
    const TimePoint m_origin; // the scheduler's time zero
    ExchangeScheduler m_scheduler;
    ConfigExchanges m_exchanges;
    std::function<void(ExchangeKind, int)> m_progress;
    std::function<bool()> m_interrupted;
    std::optional<bool> m_endedCompleted; // set when an exchange ends during Run
    bool m_portFailed = false;
    std::string m_failure;
};

} // namespace telvo::cli
