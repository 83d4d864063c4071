// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting in tests for another thread, process or the kernel to move bytes.
#pragma once

#include <chrono>
#include <thread>

namespace telvo::testing {

// Calls probe() until it returns true or 5 s passed; returns the last answer. For waiting, never
// for measuring time.
template <typename Probe> bool WaitFor(Probe probe) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!probe()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return probe();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace telvo::testing
