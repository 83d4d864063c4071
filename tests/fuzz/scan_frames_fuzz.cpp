// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary blocks, as drained from the serial line, to the frame scanner.
#include "protocol/framecodec.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace telvo;
    std::vector<uint8_t> block(data, data + size);
    std::size_t delivered = 0;
    ScanFrames(std::span<uint8_t>(block), [&](uint8_t id, uint8_t value) {
        ++delivered;
        // A delivered frame is a response whose check sum holds; rebuild it and scan it alone.
        const uint8_t body[7] = {kResponseFrame, 0x30, 0x0C, id, value, 0, 0};
        std::vector<uint8_t> frame = {kFrameStart0, kFrameStart1};
        for (uint8_t b : body) {
            uint8_t stuffed[2];
            frame.insert(frame.end(), stuffed, stuffed + StuffByte(stuffed, b));
        }
        uint8_t stuffed[2];
        const uint8_t check = uint8_t(0xFF - FrameChecksum(body, 7));
        frame.insert(frame.end(), stuffed, stuffed + StuffByte(stuffed, check));
        int again = 0;
        ScanFrames(std::span<uint8_t>(frame), [&](uint8_t id2, uint8_t value2) {
            again += id2 == id && value2 == value ? 1 : 100;
        });
        if (again != 1) {
            std::abort();
        }
    });
    // Frames may share at most one byte (a check byte followed by a start pair's second byte
    // cannot start one), so each needs nine bytes of its own, the first one ten.
    if (delivered > (size + 8) / 9) {
        std::abort();
    }
    return 0;
}
