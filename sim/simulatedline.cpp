// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simulatedline.h"

#include <chrono>

namespace telvo {

// The link runs with no faults. Its clock counts milliseconds from construction: the lambda
// captures the start time once and measures every call against it.
SimulatedLine::SimulatedLine(const GyroConfig& initial) : m_link(Faults{}, initial) {
    m_link.UseClock([start = std::chrono::steady_clock::now()] {
        return SimMs(std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count());
    });
}

// Every member takes the same mutex, so a write from one thread and a read from another never
// touch the link at the same time.
std::size_t SimulatedLine::Write(const uint8_t* buffer, std::size_t count) {
    const std::lock_guard lock(m_mutex);
    return m_link.Write(buffer, count);
}

std::size_t SimulatedLine::GetInputQueueCount() {
    const std::lock_guard lock(m_mutex);
    return m_link.GetInputQueueCount();
}

std::size_t SimulatedLine::Read(uint8_t* buffer, std::size_t count) {
    const std::lock_guard lock(m_mutex);
    return m_link.Read(buffer, count);
}

// Returns a copy made under the lock, so the caller never holds a reference into the link.
GyroConfig SimulatedLine::Config() const {
    const std::lock_guard lock(m_mutex);
    return m_link.Device().Config();
}

} // namespace telvo
