// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the simulated gyro's receiver, whole and in pieces: it must find the
// same frames however the bytes are cut, and every frame it hands on must be sound.
#include "sim/streamparser.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

std::vector<telvo::RawFrame> Frames(const uint8_t* data, std::size_t size, std::size_t piece) {
    telvo::StreamFrameParser parser;
    std::vector<telvo::RawFrame> frames;
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        parser.Feed({data + at, n}, [&](const telvo::RawFrame& frame) {
            if (frame[0] != telvo::kFrameStart0 || frame[1] != telvo::kFrameStart1 ||
                telvo::FrameChecksum(frame.data() + 2, 8) != 0xFF) {
                std::abort();
            }
            frames.push_back(frame);
        });
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the piece size; the rest is the stream.
    const std::size_t piece = std::size_t(data[0] % 16) + 1;
    const auto whole = Frames(data + 1, size - 1, size);
    if (Frames(data + 1, size - 1, piece) != whole) {
        std::abort();
    }
    return 0;
}
