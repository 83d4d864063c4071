// SPDX-License-Identifier: GPL-3.0-or-later
// What the gyro holds, as far as the window knows: each of the 26 values that travel, learnt from
// the read that received it or from the echo that confirmed its write. Nothing is known before
// the first of these; the seven reserved elements never travel and are never compared.
#pragma once

#include "config/gyroconfig.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace telvo {

class DeviceState {
public:
    // The gyro holds this byte for the row (the byte that went on the wire).
    void Learn(std::size_t row, uint8_t value);
    // Every one of the 26 values is known.
    bool Known() const;
    std::optional<uint8_t> Value(std::size_t row) const;

    // The row's value is known and the record would send something else (WING_TYPE and
    // INSTALL_DIR compared as whole fields, as a write's echo is).
    bool Differs(const GyroConfig& record, std::size_t row) const;
    // How many rows differ.
    int DiffCount(const GyroConfig& record) const;
    // The record with every known value of the gyro put in its place; the reserved elements are
    // the record's own.
    GyroConfig Over(GyroConfig record) const;

private:
    std::array<std::optional<uint8_t>, kParameterCount> m_values{};
};

} // namespace telvo
