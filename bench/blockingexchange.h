// SPDX-License-Identifier: GPL-3.0-or-later
// A blocking pacer, for comparison only: the read and write
// ticks on one thread, each frame after a 50 ms sleep, driven by a timer loop that behaves as
// window timers do (a timer that expires while a tick runs is pending once, however often it
// expired). Nothing outside bench/ uses it.
#pragma once

#include "protocol/exchange.h"

#include <chrono>
#include <cstdint>

namespace telvo::bench {

struct BlockingResult {
    bool completed = false;
    std::chrono::nanoseconds pressToCompletion{0};
    uint64_t frames = 0;
    std::chrono::nanoseconds longestTick{0};
};

class BlockingExchange {
public:
    BlockingExchange(GyroConfig& config, ISerialLink& link) : m_config(config), m_link(link) {}

    // Presses Read or Write and runs the ticks until the completion text, or until limit.
    BlockingResult Run(ExchangeKind kind, std::chrono::milliseconds limit);

private:
    void Send(const Frame& frame); // sleeps 50 ms, then writes
    void PauseOnly();              // the write tick's extra 50 ms
    bool RequestTick();            // true when it completed the exchange
    bool WriteTick();
    void ResponseTick(std::size_t blockSize, bool confirm);
    bool AllSet() const;

    GyroConfig& m_config;
    ISerialLink& m_link;
    std::array<bool, kParameterCount> m_flags{};
    uint64_t m_frames = 0;
};

} // namespace telvo::bench
