// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/loophost.h"

#include <algorithm>
#include <string>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX // std::min, not the macro
#endif
#include <windows.h>
// windows.h first: the timer calls need its types.
#include <timeapi.h>
#endif

namespace telvo::cli {
namespace {

// The longest the steady clock sleeps at once, so that a request to stop, which a signal handler
// can only record, is seen within this time.
constexpr std::chrono::milliseconds kLongestSleep{20};

// Windows sleeps in steps of its timer tick, 15.6 ms unless asked for finer; the pacer's 50 ms
// waits would stretch to 62.5. The finer tick is asked for only while the loop runs.
class FineSleepScope {
public:
#ifdef _WIN32
    FineSleepScope() : m_set(::timeBeginPeriod(1) == TIMERR_NOERROR) {}
    ~FineSleepScope() {
        if (m_set) {
            ::timeEndPeriod(1);
        }
    }

private:
    bool m_set;
#endif
};

} // namespace

LoopClock LoopClock::Steady() {
    return {[] { return std::chrono::steady_clock::now(); },
            [](TimePoint until) {
                std::this_thread::sleep_until(
                    std::min(until, std::chrono::steady_clock::now() + kLongestSleep));
            }};
}

LoopHost::LoopHost(GyroConfig& config, LoopClock clock)
    : m_clock(std::move(clock)), m_origin(m_clock.now()),
      m_scheduler([this] { return m_clock.now() - m_origin; }),
      m_exchanges(config, m_scheduler, *this) {
    m_scheduler.Attach(m_exchanges);
}

LoopHost::~LoopHost() {
    m_exchanges.SetLink(nullptr);
}

void LoopHost::Connect(ISerialLink& link) {
    Disconnect();
    m_exchanges.SetLink(&link);
    m_scheduler.StartTimer(kIdleTimer);
}

void LoopHost::Disconnect() {
    m_exchanges.SetLink(nullptr); // stops a running exchange, drops queued frames
    m_scheduler.StopAll();
}

LoopEnd LoopHost::Run(TimePoint deadline, const std::function<bool()>& until) {
    [[maybe_unused]] const FineSleepScope fineSleep;
    m_endedCompleted.reset();
    m_portFailed = false;
    m_failure.clear();
    for (;;) {
        if (m_portFailed) {
            return LoopEnd::PortFailed;
        }
        if (m_endedCompleted) {
            return *m_endedCompleted ? LoopEnd::ExchangeCompleted : LoopEnd::ExchangeStopped;
        }
        if (m_interrupted && m_interrupted()) {
            return LoopEnd::Interrupted;
        }
        if (until && until()) {
            return LoopEnd::ConditionMet;
        }
        // Checked before anything due runs, so a loop that has fallen behind still stops.
        const TimePoint now = m_clock.now();
        if (now >= deadline) {
            return LoopEnd::TimedOut;
        }
        // One event at a time, so that the checks above come between any two.
        if (!m_scheduler.RunNext(now - m_origin)) {
            const auto due = m_scheduler.NextDue();
            m_clock.sleepUntil(
                due ? std::min(m_origin + std::chrono::duration_cast<TimePoint::duration>(*due),
                               deadline)
                    : deadline);
        }
    }
}

LoopEnd LoopHost::RunExchange(TimePoint deadline) {
    const LoopEnd end = Run(deadline);
    if (end != LoopEnd::TimedOut || m_exchanges.Running() == ExchangeKind::None ||
        m_exchanges.DoneCount() != int(kParameterCount)) {
        return end;
    }
    // Nothing is missing: what is left is the completion, a few 50 ms pacer waits.
    return Run(m_clock.now() + kCompletionGuard);
}

bool LoopHost::TimerRunning(int id) const {
    return m_scheduler.TimerRunning(id);
}

// telvoctl prints the result at the end, not the start or the values as they come.
void LoopHost::ExchangeStarted(ExchangeKind) {}
void LoopHost::ShowParameter(const ParameterRow&) {}

void LoopHost::Progress(ExchangeKind kind, int done) {
    if (m_progress) {
        m_progress(kind, done);
    }
}

void LoopHost::ExchangeEnded(ExchangeKind, bool completed) {
    m_endedCompleted = completed;
}

void LoopHost::PortFailed(const CSerialException& error) {
    // The core has already stopped and let go of the line.
    m_portFailed = true;
    m_failure = error.GetErrorMessage();
    if (m_failure.empty()) {
        m_failure = "error " + std::to_string(error.Error());
    }
    Disconnect();
}

} // namespace telvo::cli
