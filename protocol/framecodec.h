// SPDX-License-Identifier: GPL-3.0-or-later
// Frames on the serial line: ten bytes that start with 0x7E 0xBA and end with a check byte.
// Building a frame and putting it on the wire are separate: the exchanges hand built frames to
// the pacer, which spaces them 50 ms apart.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace telvo {

inline constexpr uint8_t kFrameStart0 = 0x7E;
inline constexpr uint8_t kFrameStart1 = 0xBA;
inline constexpr uint8_t kEscape = 0x7D;
inline constexpr std::size_t kFrameLength = 10;
inline constexpr std::size_t kMaxFrameLength = 12; // a write frame with two escaped bytes

enum FrameType : uint8_t {
    kClosingFrame = 0x20,
    kOpeningFrame = 0x21,
    kReadRequest = 0x30,
    kWriteFrame = 0x31, // also the calibration command
    kResponseFrame = 0x32,
};

inline constexpr uint8_t kCalibrationId = 0x9D;
inline constexpr int kCalibrationSteps = 6;

// A built frame, escaped where the protocol escapes, ready for the wire.
struct Frame {
    std::array<uint8_t, kMaxFrameLength> bytes{};
    std::size_t length = 0;

    std::span<const uint8_t> view() const { return {bytes.data(), length}; }
    bool operator==(const Frame& other) const {
        return length == other.length &&
               std::equal(bytes.begin(), bytes.begin() + length, other.bytes.begin());
    }
};

// The 8-bit one's-complement sum of the bytes (the carry folded back in after each add).
uint8_t FrameChecksum(const uint8_t* bytes, std::size_t count);

// Writes the byte, or its escape pair (0x7E -> 7D 5E, 0x7D -> 7D 5D); returns 1 or 2.
std::size_t StuffByte(uint8_t* destination, uint8_t byte);

// A ten-byte frame with 0x30 0x0C in bytes 3 and 4, never escaped.
Frame BuildCommand(uint8_t type, uint8_t id, uint8_t value);
Frame BuildReadRequest(uint8_t id);
Frame BuildOpeningFrame();
Frame BuildClosingFrame();
Frame BuildCalibrationCommand(uint8_t step);
// A write frame (0x00 0x10 in bytes 3 and 4): 10 to 12 bytes, its value and check byte escaped.
Frame BuildWriteFrame(uint8_t id, uint8_t value);

// Unescapes the block in place and calls handler(id, value) for each valid response frame in
// it, in block order. Keeps nothing between calls: a frame cut by the end of a block is lost.
template <typename Handler> void ScanFrames(std::span<uint8_t> block, Handler&& handler);

// Implementation detail of ScanFrames: unescapes in place and returns the new length.
std::size_t UnescapeInPlace(std::span<uint8_t> block);

template <typename Handler> void ScanFrames(std::span<uint8_t> block, Handler&& handler) {
    const std::size_t m = UnescapeInPlace(block);
    const uint8_t* out = block.data();
    // As if a start pair stood at positions 0 and 1, so a block that begins mid-frame can
    // still yield a candidate ending at position 9.
    std::size_t s = 1;
    for (std::size_t i = 1; i < m; ++i) {
        if (out[i] == kFrameStart1 && out[i - 1] == kFrameStart0) {
            s = i;
        }
        if (i - s == 8) {
            const uint8_t* candidate = out + (s - 1);
            if (FrameChecksum(candidate + 2, 8) == 0xFF && candidate[2] == kResponseFrame) {
                handler(candidate[5], candidate[6]);
            }
        }
    }
}

} // namespace telvo
