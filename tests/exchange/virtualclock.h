// SPDX-License-Identifier: GPL-3.0-or-later
// A host for the exchanges on a virtual clock: timers 0 to 4 and the pacer's one-shot run in time
// order (events due at the same moment in the order they were scheduled), every callback is
// recorded, and a whole exchange takes microseconds of real time.
#pragma once

#include "protocol/exchange.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace telvo::test {

using Ms = int64_t;

struct TipEvent {
    Ms atMs;
    Rgb colour;
    std::string text;
};
struct EndEvent {
    Ms atMs;
    ExchangeKind kind;
    bool completed;
};
struct CallEvent {
    Ms atMs;
    int timer; // 0 to 4, or -1 for the pacer
};

class VirtualHost : public IExchangeHost {
public:
    Ms now = 0;
    ConfigExchanges* exchanges = nullptr;

    // What the host was told.
    std::vector<TipEvent> tips;
    std::vector<EndEvent> ends;
    std::vector<int> shownRows;
    std::vector<std::pair<ExchangeKind, int>> progress;
    std::vector<std::pair<Ms, ExchangeKind>> rounds; // when each round was queued
    std::vector<int> portFailures;                   // errno of each
    std::vector<CallEvent> calls;
    // Hooks a test may set: run at the end of the matching callback.
    std::function<void(const EndEvent&)> onEnded;
    std::function<void(int)> onPortFailed;

    void StartTimer(int id) override {
        Timer& t = m_timers.at(std::size_t(id));
        t.running = true;
        t.dueMs = now + kTimerPeriodMs;
        t.order = ++m_order;
    }
    void StopTimer(int id) override { m_timers.at(std::size_t(id)).running = false; }
    void SchedulePacer(int delayMs) override {
        m_pacerDue = now + delayMs;
        m_pacerOrder = ++m_order;
        ++pacerSchedules;
    }
    void CancelPacer() override { m_pacerDue.reset(); }
    void ShowTip(Rgb colour, const std::string& text) override {
        tips.push_back({now, colour, text});
    }
    void ShowParameter(const ParameterRow& row) override {
        shownRows.push_back(int(&row - kParameterTable.data()));
    }
    void Progress(ExchangeKind kind, int done) override { progress.emplace_back(kind, done); }
    void RoundQueued(ExchangeKind kind) override { rounds.emplace_back(now, kind); }
    void ExchangeEnded(ExchangeKind kind, bool completed) override {
        ends.push_back({now, kind, completed});
        if (onEnded) {
            onEnded(ends.back());
        }
    }
    void PortFailed(const CSerialException& error) override {
        portFailures.push_back(error.Error());
        if (onPortFailed) {
            onPortFailed(error.Error());
        }
    }

    bool TimerRunning(int id) const { return m_timers.at(std::size_t(id)).running; }
    bool AnyExchangeTimerRunning() const {
        return TimerRunning(0) || TimerRunning(1) || TimerRunning(2) || TimerRunning(3);
    }
    std::optional<Ms> PacerDue() const { return m_pacerDue; }

    // Runs the next event, if any is due at or before limitMs. Returns false when none is.
    bool Step(Ms limitMs) {
        int which = -2;
        Ms due = 0;
        uint64_t order = 0;
        auto consider = [&](int id, Ms at, uint64_t o) {
            if (at > limitMs) {
                return;
            }
            if (which == -2 || at < due || (at == due && o < order)) {
                which = id;
                due = at;
                order = o;
            }
        };
        for (int id = 0; id < kTimerCount; ++id) {
            const Timer& t = m_timers[std::size_t(id)];
            if (t.running) {
                consider(id, t.dueMs, t.order);
            }
        }
        if (m_pacerDue) {
            consider(-1, *m_pacerDue, m_pacerOrder);
        }
        if (which == -2) {
            return false;
        }
        now = due;
        calls.push_back({now, which});
        if (which == -1) {
            m_pacerDue.reset();
            exchanges->OnPacer();
        } else {
            Timer& t = m_timers[std::size_t(which)];
            t.dueMs += kTimerPeriodMs;
            t.order = ++m_order;
            exchanges->OnTimer(which);
        }
        return true;
    }

    // Runs events up to and including untilMs, then leaves the clock there.
    void RunUntil(Ms untilMs) {
        while (Step(untilMs)) {
        }
        now = std::max(now, untilMs);
    }

    // Runs until the predicate holds (checked after each event) or limitMs passes. True when it
    // held.
    bool RunWhile(const std::function<bool()>& keepGoing, Ms limitMs) {
        while (keepGoing()) {
            if (!Step(limitMs)) {
                now = std::max(now, limitMs);
                return !keepGoing();
            }
        }
        return true;
    }

    uint64_t pacerSchedules = 0;

private:
    struct Timer {
        bool running = false;
        Ms dueMs = 0;
        uint64_t order = 0;
    };
    std::array<Timer, kTimerCount> m_timers{};
    std::optional<Ms> m_pacerDue;
    uint64_t m_pacerOrder = 0;
    uint64_t m_order = 0;
};

} // namespace telvo::test
