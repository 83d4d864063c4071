// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated gyro as a line that a program talks to in real time, with no pseudo-terminal:
// the in-memory link on the steady clock. Writes may come from one thread while another reads
// (the window's port writer), so every call holds the link's lock. On Windows, which has no
// pseudo-terminals, the window's and telvoctl's --simulate talk to it.
#pragma once

#include "sim/memorylink.h"

#include <mutex>

namespace telvo {

class SimulatedLine : public ISerialLink {
public:
    explicit SimulatedLine(const GyroConfig& initial = DeviceFactoryConfig());

    std::size_t Write(const uint8_t* buffer, std::size_t count) override;
    std::size_t GetInputQueueCount() override;
    std::size_t Read(uint8_t* buffer, std::size_t count) override;

    // What the simulated gyro holds now.
    GyroConfig Config() const;

private:
    mutable std::mutex m_mutex;
    MemoryLink m_link;
};

} // namespace telvo
