// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/virtualclock.h"

#include <algorithm>

namespace telvo {
namespace {

using std::chrono::milliseconds;

VirtualClock::Ms ToMs(ExchangeScheduler::Time time) {
    return std::chrono::duration_cast<milliseconds>(time).count();
}

} // namespace

// The scheduler reads the virtual time, which moves only when SetNow or a step moves it.
VirtualClock::VirtualClock() : m_scheduler([this] { return milliseconds(m_nowMs); }) {}

void VirtualClock::SetNow(Ms atMs) {
    // An earlier atMs is ignored, which keeps time monotonic.
    m_nowMs = std::max(m_nowMs, atMs);
}

bool VirtualClock::Step(Ms limitMs) {
    const auto due = m_scheduler.NextDue();
    // The limit is inclusive: an event due exactly at limitMs runs.
    if (!due || *due > milliseconds(limitMs)) {
        return false;
    }
    // Every delay is whole milliseconds from a whole millisecond, so the due time is one too.
    SetNow(ToMs(*due));
    m_lastEventMs = m_nowMs;
    return m_scheduler.RunNext(milliseconds(m_nowMs)).has_value();
}

void VirtualClock::RunUntil(Ms untilMs) {
    while (Step(untilMs)) {
    }
    // The time is left at untilMs even when the last event fell earlier.
    SetNow(untilMs);
}

bool VirtualClock::RunWhile(const std::function<bool()>& keepGoing, Ms limitMs) {
    while (keepGoing()) {
        if (!Step(limitMs)) {
            SetNow(limitMs);
            // keepGoing is asked once more after the time reaches limitMs, so a condition that
            // depends on time can still end the run as done.
            return !keepGoing();
        }
    }
    return true;
}

std::optional<VirtualClock::Ms> VirtualClock::PacerDueMs() const {
    const auto due = m_scheduler.PacerDue();
    return due ? std::optional<Ms>(ToMs(*due)) : std::nullopt;
}

} // namespace telvo
