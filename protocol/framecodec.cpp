// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/framecodec.h"

namespace telvo {

uint8_t FrameChecksum(const uint8_t* bytes, std::size_t count) {
    // The carry out of bit 7 is added back after each byte: 0xF0 + 0x20 = 0x110 folds to 0x11.
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += bytes[i];
        sum = (sum + (sum >> 8)) & 0xFF;
    }
    return uint8_t(sum);
}

std::size_t StuffByte(uint8_t* destination, uint8_t byte) {
    // 0xBA, the second start byte, is not escaped, and destination needs room for two bytes.
    if (byte == kFrameStart0 || byte == kEscape) {
        destination[0] = kEscape;
        destination[1] = uint8_t(byte ^ 0x20);
        return 2;
    }
    destination[0] = byte;
    return 1;
}

namespace {

Frame BuildUnescaped(uint8_t type, uint8_t fixed3, uint8_t fixed4, uint8_t id, uint8_t value) {
    Frame f;
    f.bytes[0] = kFrameStart0;
    f.bytes[1] = kFrameStart1;
    f.bytes[2] = type;
    f.bytes[3] = fixed3;
    f.bytes[4] = fixed4;
    f.bytes[5] = id;
    f.bytes[6] = value;
    // Bytes 7 and 8 stay zero. Storing 0xFF minus the sum makes bytes 2 to 9 sum to 0xFF: for
    // example 30 30 0C 01 00 00 00 sums to 0x6D, so the check is 0x92.
    f.bytes[9] = uint8_t(0xFF - FrameChecksum(&f.bytes[2], 7));
    f.length = kFrameLength;
    return f;
}

} // namespace

Frame BuildCommand(uint8_t type, uint8_t id, uint8_t value) {
    return BuildUnescaped(type, 0x30, 0x0C, id, value);
}

Frame BuildReadRequest(uint8_t id) {
    return BuildCommand(kReadRequest, id, 0);
}
Frame BuildOpeningFrame() {
    return BuildCommand(kOpeningFrame, 0, 0);
}
Frame BuildClosingFrame() {
    return BuildCommand(kClosingFrame, 0, 0);
}
Frame BuildCalibrationCommand(uint8_t step) {
    return BuildCommand(kWriteFrame, kCalibrationId, step);
}

Frame BuildWriteFrame(uint8_t id, uint8_t value) {
    // The check byte is taken over the unescaped value, and only the value and the check are
    // stuffed. Value 0x7E gives 7D 5E at bytes 6 and 7, zeros at 8 and 9, and the check at 10, for
    // a length of 11.
    const Frame plain = BuildUnescaped(kWriteFrame, 0x00, 0x10, id, value);
    const uint8_t check = plain.bytes[9];
    Frame f;
    std::copy(plain.bytes.begin(), plain.bytes.begin() + 6, f.bytes.begin());
    std::size_t length = 8;
    const std::size_t n = StuffByte(&f.bytes[6], value);
    length += n;
    f.bytes[6 + n] = 0;
    f.bytes[7 + n] = 0;
    length += StuffByte(&f.bytes[8 + n], check);
    f.length = length;
    return f;
}

std::size_t UnescapeInPlace(std::span<uint8_t> block) {
    std::size_t m = 0;
    for (uint8_t byte : block) {
        // An escape pair collapses onto the 0x7D already written, so m never passes the read
        // position. A 0x7D cut off by the end of the block stays as it is.
        if (m > 0 && block[m - 1] == kEscape && (byte == 0x5E || byte == 0x5D)) {
            block[m - 1] = byte == 0x5E ? kFrameStart0 : kEscape;
            continue;
        }
        block[m++] = byte;
    }
    return m;
}

} // namespace telvo
