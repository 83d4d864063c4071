// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/devicestate.h"

#include <algorithm>

namespace telvo {

void DeviceState::Learn(std::size_t row, uint8_t value) {
    // Rows at or past kParameterCount are ignored without any error.
    if (row < kParameterCount) {
        m_values[row] = value;
    }
}

bool DeviceState::Known() const {
    // Known() is true only once every row has been learnt; one missing row keeps it false.
    return std::all_of(m_values.begin(), m_values.end(),
                       [](const std::optional<uint8_t>& value) { return value.has_value(); });
}

std::optional<uint8_t> DeviceState::Value(std::size_t row) const {
    // The result is empty both for a row not yet learnt and for a row out of range.
    return row < kParameterCount ? m_values[row] : std::nullopt;
}

bool DeviceState::Differs(const GyroConfig& record, std::size_t row) const {
    const std::optional<uint8_t> value = Value(row);
    // A row not yet learnt never counts as differing; a learnt one is compared by EchoConfirms,
    // the same test a write's echo passes.
    return value && !EchoConfirms(record, kParameterTable[row], *value);
}

int DeviceState::DiffCount(const GyroConfig& record) const {
    int count = 0;
    for (std::size_t row = 0; row < kParameterCount; ++row) {
        count += Differs(record, row) ? 1 : 0;
    }
    return count;
}

GyroConfig DeviceState::Over(GyroConfig record) const {
    for (std::size_t row = 0; row < kParameterCount; ++row) {
        // Only learnt rows are stored into the copy, through StoreReceivedValue; rows still
        // unknown keep the record's own values.
        if (m_values[row]) {
            StoreReceivedValue(record, kParameterTable[row], *m_values[row]);
        }
    }
    return record;
}

} // namespace telvo
