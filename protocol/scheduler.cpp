// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/scheduler.h"

namespace telvo {
namespace {

constexpr ExchangeScheduler::Time kPeriod = std::chrono::milliseconds(kTimerPeriodMs);

// StartTimer and StopTimer ignore ids outside 0 to kTimerCount-1, and such ids report as not
// running.
bool ValidTimer(int id) {
    return id >= 0 && id < kTimerCount;
}

} // namespace

ExchangeScheduler::ExchangeScheduler(std::function<Time()> now) : m_now(std::move(now)) {}

void ExchangeScheduler::StartTimer(int id) {
    if (ValidTimer(id)) {
        // The count starts from now, so starting a running timer pushes its next tick back a full
        // period.
        m_timerDue[std::size_t(id)] = m_now() + kPeriod;
    }
}

void ExchangeScheduler::StopTimer(int id) {
    if (ValidTimer(id)) {
        m_timerDue[std::size_t(id)].reset();
    }
}

void ExchangeScheduler::SchedulePacer(int delayMs) {
    m_pacerDue = m_now() + std::chrono::milliseconds(delayMs);
}

void ExchangeScheduler::CancelPacer() {
    m_pacerDue.reset();
}

void ExchangeScheduler::StopAll() {
    m_timerDue.fill(std::nullopt);
    m_pacerDue.reset();
}

std::optional<ExchangeScheduler::Time> ExchangeScheduler::NextDue() const {
    std::optional<Time> next = m_pacerDue;
    for (const auto& due : m_timerDue) {
        // Because of the strict less-than, a tie keeps the pacer's time, which is the same instant
        // either way.
        if (due && (!next || *due < *next)) {
            next = due;
        }
    }
    return next;
}

std::optional<int> ExchangeScheduler::RunNext(Time limit) {
    // The earliest due event; a tie goes to the lower timer id, the pacer after every timer.
    int next = -1;
    for (int id = 0; id < kTimerCount; ++id) {
        const auto& due = m_timerDue[std::size_t(id)];
        // The strict less-than keeps the lower id among timers due at the same time.
        if (due && *due <= limit && (next < 0 || *due < *m_timerDue[std::size_t(next)])) {
            next = id;
        }
    }
    const bool pacerFirst = m_pacerDue && *m_pacerDue <= limit &&
                            (next < 0 || *m_pacerDue < *m_timerDue[std::size_t(next)]);
    if (pacerFirst) {
        // It is cleared before the callback, so OnPacer can schedule the next fire.
        m_pacerDue.reset();
        if (m_exchanges != nullptr) {
            m_exchanges->OnPacer();
        }
        return kPacer;
    }
    if (next < 0) {
        return std::nullopt;
    }
    auto& due = m_timerDue[std::size_t(next)];
    const Time now = m_now();
    // The timer is rescheduled before OnTimer, so a StopTimer or StartTimer inside the callback
    // wins. With period P and due time T: a run at T+0.3P sets the next due time to T+P; a run at
    // T+2.5P finds T+P already passed, so the next due time is now+P.
    due = *due + kPeriod;
    if (*due <= now) {
        due = now + kPeriod; // fell behind by a whole period: the missed ticks are dropped
    }
    if (m_exchanges != nullptr) {
        m_exchanges->OnTimer(next);
    }
    return next;
}

bool ExchangeScheduler::TimerRunning(int id) const {
    return ValidTimer(id) && m_timerDue[std::size_t(id)].has_value();
}

} // namespace telvo
