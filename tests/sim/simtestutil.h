// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by the simulator's tests.
#pragma once

#include "protocol/framecodec.h"
#include "serial/serialport.h"
#include "sim/devicemodel.h"
#include "tests/support/waitfor.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <thread>
#include <vector>

namespace telvo::simtest {

using Bytes = std::vector<uint8_t>;

inline Bytes WireBytes(const Frame& frame) {
    return Bytes(frame.bytes.begin(), frame.bytes.begin() + std::ptrdiff_t(frame.length));
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Everything the device has sent by nowMs, as one byte string.
inline Bytes TakeSent(DeviceModel& device, SimMs nowMs) {
    Bytes all;
    for (const auto& transmission : device.TakeDue(nowMs)) {
        all.insert(all.end(), transmission.bytes.begin(), transmission.bytes.end());
    }
    return all;
}

inline std::size_t CountEvents(const std::vector<LogEntry>& log, LogEvent event) {
    std::size_t n = 0;
    for (const auto& entry : log) {
        n += entry.event == event ? 1 : 0;
    }
    return n;
}

using testing::WaitFor;

// Drains the port until at least count bytes arrived or 5 s passed.
inline Bytes ReadAtLeast(ISerialLink& port, std::size_t count) {
    Bytes got;
    WaitFor([&] {
        uint8_t buffer[256];
        const std::size_t n = port.Read(buffer, sizeof buffer);
        got.insert(got.end(), buffer, buffer + n);
        return got.size() >= count;
    });
    return got;
}

inline void Send(ISerialLink& port, const Frame& frame) {
    port.Write(frame.bytes.data(), frame.length);
}

} // namespace telvo::simtest
