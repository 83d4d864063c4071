// SPDX-License-Identifier: GPL-3.0-or-later
// The three operations the exchanges need from a serial line. The real one is CSerialPort;
// tests use the simulator's in-memory link.
#pragma once

#include <cstddef>
#include <cstdint>

namespace telvo {

class ISerialLink {
public:
    virtual ~ISerialLink() = default;
    // Never throws; returns the bytes written, 0 after a failure.
    virtual std::size_t Write(const uint8_t* buffer, std::size_t count) = 0;
    // Bytes waiting to be read. Throws CSerialException when the line has failed.
    virtual std::size_t GetInputQueueCount() = 0;
    // Reads up to count bytes that are already waiting, without blocking. Throws
    // CSerialException when the line has failed.
    virtual std::size_t Read(uint8_t* buffer, std::size_t count) = 0;
};

} // namespace telvo
