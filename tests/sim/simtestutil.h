// Small helpers shared by the simulator's tests.
#pragma once

#include "link/framecodec.h"
#include "sim/devicemodel.h"

#include <cstdint>
#include <initializer_list>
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

} // namespace telvo::simtest
