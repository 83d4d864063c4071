// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/blockingexchange.h"

#include <algorithm>
#include <span>
#include <thread>

namespace telvo::bench {

using Clock = std::chrono::steady_clock;

void BlockingExchange::Send(const Frame& frame) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kFramePauseMs));
    m_link.Write(frame.bytes.data(), frame.length);
    ++m_frames;
}

void BlockingExchange::PauseOnly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(kFramePauseMs));
}

bool BlockingExchange::AllSet() const {
    return std::all_of(m_flags.begin(), m_flags.end(), [](bool f) { return f; });
}

// The request tick.
bool BlockingExchange::RequestTick() {
    Send(BuildOpeningFrame());
    for (std::size_t i = 0; i < kParameterTable.size(); ++i) {
        if (!m_flags[i]) {
            Send(BuildReadRequest(kParameterTable[i].id));
        }
    }
    if (AllSet()) {
        Send(BuildClosingFrame());
        return true;
    }
    return false;
}

// The write tick.
bool BlockingExchange::WriteTick() {
    Send(BuildOpeningFrame());
    for (std::size_t i = 0; i < kParameterTable.size(); ++i) {
        if (!m_flags[i]) {
            const ParameterRow& row = kParameterTable[i];
            Send(BuildWriteFrame(row.id, WireValue(m_config, row)));
            Send(BuildReadRequest(row.id));
        }
    }
    PauseOnly();
    if (AllSet()) {
        Send(BuildClosingFrame());
        return true;
    }
    return false;
}

// The response and confirm ticks.
void BlockingExchange::ResponseTick(std::size_t blockSize, bool confirm) {
    std::array<uint8_t, kWriteBlockSize> block{};
    const std::size_t waiting = m_link.GetInputQueueCount();
    if (waiting == 0) {
        return;
    }
    const std::size_t n = m_link.Read(block.data(), std::min(waiting, blockSize));
    ScanFrames(std::span<uint8_t>(block.data(), n), [&](uint8_t id, uint8_t value) {
        const auto index = FindParameter(id);
        if (!index) {
            return;
        }
        const ParameterRow& row = kParameterTable[*index];
        if (confirm) {
            if (EchoConfirms(m_config, row, value)) {
                m_flags[*index] = true;
            }
        } else {
            m_flags[*index] = true;
            StoreReceivedValue(m_config, row, value);
        }
    });
}

BlockingResult BlockingExchange::Run(ExchangeKind kind, std::chrono::milliseconds limit) {
    m_flags.fill(false);
    m_frames = 0;
    BlockingResult result;
    const auto press = Clock::now();
    const auto period = std::chrono::milliseconds(kTimerPeriodMs);
    // Two timers started at the press: the sending tick (0 or 2) and the draining tick (1 or 3).
    // Each remembers the expiry it last consumed; it is pending when a later expiry has passed.
    std::array<Clock::time_point, 2> consumed{press, press};
    for (;;) {
        // Ties go to the draining tick: the order that favours the blocking design, since a
        // sending tick that runs first would send a round for values already waiting.
        std::size_t next = 1;
        Clock::time_point due = consumed[1] + period;
        if (consumed[0] + period < due) {
            next = 0;
            due = consumed[0] + period;
        }
        if (due - press > limit) {
            return result;
        }
        std::this_thread::sleep_until(due);
        const auto start = Clock::now();
        // The expiry this tick consumes: the latest one that has passed.
        consumed[next] = due + ((start - due) / period) * period;
        bool done = false;
        if (next == 0) {
            done = kind == ExchangeKind::Read ? RequestTick() : WriteTick();
        } else {
            ResponseTick(kind == ExchangeKind::Read ? kReadBlockSize : kWriteBlockSize,
                         kind == ExchangeKind::Write);
        }
        const auto end = Clock::now();
        result.longestTick = std::max(result.longestTick, end - start);
        if (done) {
            result.completed = true;
            result.pressToCompletion = end - press;
            result.frames = m_frames;
            return result;
        }
    }
}

} // namespace telvo::bench
