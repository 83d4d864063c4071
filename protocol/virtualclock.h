// SPDX-License-Identifier: GPL-3.0-or-later
// The exchange scheduler on a virtual clock, for tests and the benchmark: time stands still while
// the core works and moves on to the next due time when the driver steps, so a whole read or
// write runs in microseconds of real time and the same on every run. The schedule is the one the
// programs run (protocol/scheduler.h).
#pragma once

#include "protocol/scheduler.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace telvo {

class VirtualClock {
public:
    using Ms = int64_t;

    VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    ExchangeScheduler& Scheduler() { return m_scheduler; }
    const ExchangeScheduler& Scheduler() const { return m_scheduler; }

    Ms Now() const { return m_nowMs; }
    // Moves the time on to atMs without running what falls due meanwhile; never back.
    void SetNow(Ms atMs);

    // Runs every event due up to and including untilMs, then leaves the time there.
    void RunUntil(Ms untilMs);
    // Runs events while keepGoing holds (asked before each) and one is due by limitMs, then
    // leaves the time at limitMs if it ran out. True when keepGoing no longer holds.
    bool RunWhile(const std::function<bool()>& keepGoing, Ms limitMs);

    // When the last event ran, if any has.
    std::optional<Ms> LastEventMs() const { return m_lastEventMs; }
    // When the pacer is due, if it is pending.
    std::optional<Ms> PacerDueMs() const;

private:
    // Runs the next event due at or before limitMs, with the time moved on to its due time.
    // False when none is.
    bool Step(Ms limitMs);

    Ms m_nowMs = 0;
    std::optional<Ms> m_lastEventMs;
    ExchangeScheduler m_scheduler;
};

} // namespace telvo
