// SPDX-License-Identifier: GPL-3.0-or-later
// The one schedule of the exchanges' timers: timers 0 to 4 (period kTimerPeriodMs) and the frame
// pacer's one-shot delay, as due times on a clock the driver supplies. Every program runs the
// exchanges through it, so all of them run the same schedule: telvoctl waits for the due times
// on the steady clock, the window sets one QTimer to the next due time, tests and the benchmark
// move a virtual clock on (protocol/virtualclock.h). No Qt, no sleeping, no threads.
//
// The rules, the same for every driver:
// - Ties: of events due at the same time the timers run first, by id, and the pacer last.
// - Missed ticks: a timer that runs late runs once; its next tick is due one period after the
//   due time it ran for, or one period after the moment it ran if that has passed too. The
//   ticks missed meanwhile are dropped, never run back to back.
#pragma once

#include "protocol/exchange.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace telvo {

class ExchangeScheduler final : public IExchangeClock {
public:
    // Time on the driver's clock, counted from an origin the driver chooses.
    using Time = std::chrono::nanoseconds;

    explicit ExchangeScheduler(std::function<Time()> now);
    ExchangeScheduler(const ExchangeScheduler&) = delete;
    ExchangeScheduler& operator=(const ExchangeScheduler&) = delete;

    // Whose ticks and pacer fires the schedule runs. The exchanges must outlive their use here.
    void Attach(ConfigExchanges& exchanges) { m_exchanges = &exchanges; }

    // IExchangeClock
    void StartTimer(int id) override; // restarts a running timer
    void StopTimer(int id) override;
    void SchedulePacer(int delayMs) override; // replaces a pending one
    void CancelPacer() override;

    // Every timer and the pacer off.
    void StopAll();

    // When the next event is due, if any is scheduled.
    std::optional<Time> NextDue() const;
    // What RunNext returns for the pacer; a timer is its id.
    static constexpr int kPacer = kTimerCount;
    // Runs the first event due at or before `limit` (by the rules above) and returns which it
    // was, or nothing when none is due. The event runs at the clock's time, which the driver
    // has moved to its due time at least.
    std::optional<int> RunNext(Time limit);

    Time Now() const { return m_now(); }
    bool TimerRunning(int id) const;
    std::optional<Time> PacerDue() const { return m_pacerDue; }

private:
    std::function<Time()> m_now;
    ConfigExchanges* m_exchanges = nullptr;
    std::array<std::optional<Time>, kTimerCount> m_timerDue;
    std::optional<Time> m_pacerDue;
};

} // namespace telvo
