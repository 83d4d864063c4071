// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/gyroconfig.h"
#include "protocol/framecodec.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace telvo {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the frame's bytes out of its view into a vector, so EXPECT_EQ can compare them with an
// expected list and print both on a mismatch.
Bytes ToBytes(const Frame& frame) {
    return Bytes(frame.view().begin(), frame.view().end());
}

// Pairs a frame produced by one of the builders with the exact bytes it must hold; name labels the
// case in a failure message.
struct FrameVector {
    const char* name;
    Frame built;
    Bytes expected;
};

// The worked examples of the protocol, byte for byte.
TEST(FrameBuilders, MatchEveryWorkedExample) {
    // The last case builds a calibration frame through the general BuildCommand with the write
    // type and the calibration id, and it must match the calibration 3 frame byte for byte.
    const FrameVector vectors[] = {
        {"opening", BuildOpeningFrame(), {0x7E, 0xBA, 0x21, 0x30, 0x0C, 0, 0, 0, 0, 0xA2}},
        {"closing", BuildClosingFrame(), {0x7E, 0xBA, 0x20, 0x30, 0x0C, 0, 0, 0, 0, 0xA3}},
        {"read 0x80", BuildReadRequest(0x80), {0x7E, 0xBA, 0x30, 0x30, 0x0C, 0x80, 0, 0, 0, 0x13}},
        {"read 0x9C", BuildReadRequest(0x9C), {0x7E, 0xBA, 0x30, 0x30, 0x0C, 0x9C, 0, 0, 0, 0xF6}},
        {"write 0x85=50",
         BuildWriteFrame(0x85, 50),
         {0x7E, 0xBA, 0x31, 0x00, 0x10, 0x85, 0x32, 0, 0, 0x07}},
        {"write 0x82=0x7E",
         BuildWriteFrame(0x82, 0x7E),
         {0x7E, 0xBA, 0x31, 0x00, 0x10, 0x82, 0x7D, 0x5E, 0, 0, 0xBD}},
        {"calibration 0",
         BuildCalibrationCommand(0),
         {0x7E, 0xBA, 0x31, 0x30, 0x0C, 0x9D, 0x00, 0, 0, 0xF4}},
        {"calibration 1",
         BuildCalibrationCommand(1),
         {0x7E, 0xBA, 0x31, 0x30, 0x0C, 0x9D, 0x01, 0, 0, 0xF3}},
        {"calibration 2",
         BuildCalibrationCommand(2),
         {0x7E, 0xBA, 0x31, 0x30, 0x0C, 0x9D, 0x02, 0, 0, 0xF2}},
        {"calibration 3",
         BuildCalibrationCommand(3),
         {0x7E, 0xBA, 0x31, 0x30, 0x0C, 0x9D, 0x03, 0, 0, 0xF1}},
        {"calibration 4",
         BuildCalibrationCommand(4),
         {0x7E, 0xBA, 0x31, 0x30, 0x0C, 0x9D, 0x04, 0, 0, 0xF0}},
        {"calibration 5",
         BuildCalibrationCommand(5),
         {0x7E, 0xBA, 0x31, 0x30, 0x0C, 0x9D, 0x05, 0, 0, 0xEF}},
        {"command 0x31/0x9D/3 is calibration step 3",
         BuildCommand(kWriteFrame, kCalibrationId, 3),
         {0x7E, 0xBA, 0x31, 0x30, 0x0C, 0x9D, 0x03, 0, 0, 0xF1}},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(ToBytes(v.built), v.expected) << v.name;
    }
}

TEST(FrameChecksum, IsTheOnesComplementSumWithCarryFoldedBack) {
    // The sum adds the bytes and folds each carry out of the top bit back in. For example, 0xFF +
    // 0x01 = 0x100 folds to 0x00 + 1 = 0x01. Three 0xFF give 0x1FE, which folds to 0xFF, and
    // adding the third gives 0x1FE again, which folds to 0xFF. The read body sums 0x30 + 0x30 +
    // 0x0C + 0x80 = 0xEC.
    const struct {
        const char* name;
        Bytes bytes;
        uint8_t sum;
    } cases[] = {
        {"read request 0x80 body", {0x30, 0x30, 0x0C, 0x80, 0, 0, 0}, 0xEC},
        {"carry folds back in", {0xFF, 0x01}, 0x01},
        {"no carry", {0xFE, 0x01}, 0xFF},
        {"empty", {}, 0x00},
        {"many carries", {0xFF, 0xFF, 0xFF}, 0xFF},
    };
    for (const auto& c : cases) {
        // The empty case sums to 0x00, so FrameChecksum must accept a zero count with a data
        // pointer it never reads.
        EXPECT_EQ(FrameChecksum(c.bytes.data(), c.bytes.size()), c.sum) << c.name;
    }
}

TEST(StuffByte, EscapesOnlyTheStartAndEscapeBytes) {
    // Tries all 256 values. Only 0x7E and 0x7D take two bytes: the escape 0x7D, then the value
    // with bit 5 flipped (0x7E becomes 0x5E, 0x7D becomes 0x5D).
    for (int value = 0; value < 256; ++value) {
        // Both slots start at 0xAA, so any write past the first byte for an unescaped value shows
        // up in out[1].
        uint8_t out[2] = {0xAA, 0xAA};
        const std::size_t n = StuffByte(out, uint8_t(value));
        if (value == 0x7E) {
            EXPECT_EQ(n, 2u);
            EXPECT_EQ(out[0], 0x7D);
            EXPECT_EQ(out[1], 0x5E);
        } else if (value == 0x7D) {
            EXPECT_EQ(n, 2u);
            EXPECT_EQ(out[0], 0x7D);
            EXPECT_EQ(out[1], 0x5D);
        } else {
            EXPECT_EQ(n, 1u) << value;
            EXPECT_EQ(out[0], value);
            EXPECT_EQ(out[1], 0xAA) << "wrote past a single byte";
        }
    }
}

TEST(BuildWriteFrame, EscapesValueAndCheckByteToTenElevenOrTwelveBytes) {
    // Escaping adds one byte for the value and one for the check byte whenever either is 0x7E or
    // 0x7D: ten bytes with neither, eleven with one, twelve with both. The check byte is taken
    // from the raw value; id 0x82 with 0x7D gives 0xBE, and with 0x7E gives 0xBD.
    const struct {
        const char* name;
        uint8_t id, value;
        Bytes expected;
    } cases[] = {
        {"nothing to escape", 0x85, 50, {0x7E, 0xBA, 0x31, 0x00, 0x10, 0x85, 0x32, 0, 0, 0x07}},
        {"value 0x7D", 0x82, 0x7D, {0x7E, 0xBA, 0x31, 0x00, 0x10, 0x82, 0x7D, 0x5D, 0, 0, 0xBE}},
        {"check byte 0x7E (id 0x80, value 191)",
         0x80,
         191,
         {0x7E, 0xBA, 0x31, 0x00, 0x10, 0x80, 0xBF, 0, 0, 0x7D, 0x5E}},
        {"value and check byte both 0x7E",
         0xC1,
         0x7E,
         {0x7E, 0xBA, 0x31, 0x00, 0x10, 0xC1, 0x7D, 0x5E, 0, 0, 0x7D, 0x5E}},
        {"value 0x7D, check byte 0x7D",
         0xC3,
         0x7D,
         {0x7E, 0xBA, 0x31, 0x00, 0x10, 0xC3, 0x7D, 0x5D, 0, 0, 0x7D, 0x5D}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToBytes(BuildWriteFrame(c.id, c.value)), c.expected) << c.name;
    }
}

// Every frame other than a write frame goes out unescaped, which is only sound while none of
// their bytes after the start pair is a start or escape byte.
TEST(FrameBuilders, UnescapedFramesNeverCarryStartOrEscapeBytes) {
    // Gathers every frame that is sent unescaped: opening, closing, a read request for each
    // parameter row and a command for each calibration step.
    std::vector<std::pair<std::string, Frame>> frames = {{"opening", BuildOpeningFrame()},
                                                         {"closing", BuildClosingFrame()}};
    for (const auto& row : kParameterTable) {
        frames.emplace_back(std::string("read ") + std::string(row.name), BuildReadRequest(row.id));
    }
    for (int step = 0; step < kCalibrationSteps; ++step) {
        frames.emplace_back("calibration " + std::to_string(step),
                            BuildCalibrationCommand(uint8_t(step)));
    }
    for (const auto& [name, frame] : frames) {
        // An unescaped frame holds exactly kFrameLength bytes, so a different length would mean
        // some byte had been escaped.
        ASSERT_EQ(frame.length, kFrameLength) << name;
        // Starts at index 2, past the start pair, whose first byte is the start byte by design.
        for (std::size_t i = 2; i < kFrameLength; ++i) {
            EXPECT_NE(frame.bytes[i], kFrameStart0) << name << " byte " << i;
            EXPECT_NE(frame.bytes[i], kEscape) << name << " byte " << i;
        }
    }
}

// Writes a frame's worth of bytes through the device's escaping, as the device sends them.
Bytes Response(uint8_t id, uint8_t value, uint8_t b3 = 0x30, uint8_t b4 = 0x0C, uint8_t b7 = 0,
               uint8_t b8 = 0, uint8_t type = kResponseFrame) {
    // The body in the order the device sends it: type, two header bytes, id, value and two
    // trailing bytes.
    const uint8_t body[7] = {type, b3, b4, id, value, b7, b8};
    // The check byte is 0xFF minus the folded sum, the same rule the builders follow; the read of
    // 0x80 gives 0xFF - 0xEC = 0x13.
    const uint8_t check = uint8_t(0xFF - FrameChecksum(body, 7));
    Bytes out = {kFrameStart0, kFrameStart1};
    // Every body byte and the check byte go through StuffByte, while the start pair is added raw.
    for (uint8_t b : body) {
        uint8_t stuffed[2];
        out.insert(out.end(), stuffed, stuffed + StuffByte(stuffed, b));
    }
    uint8_t stuffed[2];
    out.insert(out.end(), stuffed, stuffed + StuffByte(stuffed, check));
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

using Delivered = std::vector<std::pair<uint8_t, uint8_t>>;

// Takes the block by value because ScanFrames is handed a writable span and may rewrite it; the
// delivered pairs are kept in arrival order.
Delivered Scan(Bytes block) {
    Delivered got;
    ScanFrames(std::span<uint8_t>(block),
               [&](uint8_t id, uint8_t value) { got.emplace_back(id, value); });
    return got;
}

Bytes WithCheckByte(Bytes frame, uint8_t check) {
    // Index 9 holds the check byte only when no earlier byte was escaped, as in a response whose
    // id and value need no escaping.
    frame[9] = check;
    return frame;
}

TEST(ScanFrames, DeliversExactlyTheValidResponses) {
    const Bytes good = Response(0x85, 60);
    // Each case lists the id/value pairs a whole block must yield. A wrong check byte, any frame
    // type other than a response, or fewer than ten bytes yield nothing. A new start pair abandons
    // a partial frame.
    const struct {
        const char* name;
        Bytes block;
        Delivered expected;
    } cases[] = {
        {"one response", good, {{0x85, 60}}},
        {"two back to back, in order",
         Concat({Response(0x80, 2), Response(0x9C, 1)}),
         {{0x80, 2}, {0x9C, 1}}},
        {"three stray bytes first", Concat({{0x01, 0x55, 0xBA}, good}), {{0x85, 60}}},
        {"stray bytes between and after",
         Concat({good, {0x00, 0x7E}, Response(0x86, 80), {0xBA, 0x12}}),
         {{0x85, 60}, {0x86, 80}}},
        {"value 0x7E arrives escaped", Response(0x85, 0x7E), {{0x85, 0x7E}}},
        {"value 0x7D arrives escaped", Response(0x85, 0x7D), {{0x85, 0x7D}}},
        {"wrong check byte", WithCheckByte(good, uint8_t(good[9] + 1)), {}},
        {"read request type", Response(0x85, 60, 0x30, 0x0C, 0, 0, kReadRequest), {}},
        {"write frame type", Response(0x85, 60, 0x30, 0x0C, 0, 0, kWriteFrame), {}},
        {"closing frame type", Response(0x85, 60, 0x30, 0x0C, 0, 0, kClosingFrame), {}},
        {"opening frame type", Response(0x85, 60, 0x30, 0x0C, 0, 0, kOpeningFrame), {}},
        {"bytes 3, 4, 7, 8 are not examined",
         Response(0x85, 60, 0xAB, 0xCD, 0xEF, 0x7E),
         {{0x85, 60}}},
        {"empty block", {}, {}},
        {"nine bytes of a frame", Bytes(good.begin(), good.begin() + 9), {}},
        {"frame cut short by the next start pair",
         Concat({Bytes(good.begin(), good.begin() + 6), Response(0x87, 100)}),
         {{0x87, 100}}},
        // The scan starts as if a start pair stood before the block, so ten bytes whose last
        // eight are a valid response count even without 7E BA in front.
        {"no start pair at the block's start",
         Concat({{0x00, 0x00}, Bytes(good.begin() + 2, good.end())}),
         {{0x85, 60}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scan(c.block), c.expected) << c.name;
    }
}

TEST(ScanFrames, KeepsNothingBetweenBlocks) {
    const Bytes frame = Response(0x88, 50);
    // Every cut, from one byte up to all but the last, splits the response across two blocks, and
    // neither half may deliver it because the scan keeps no partial frame between calls.
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
        const Delivered first = Scan(Bytes(frame.begin(), frame.begin() + long(cut)));
        const Delivered second = Scan(Bytes(frame.begin() + long(cut), frame.end()));
        EXPECT_TRUE(first.empty()) << "cut at " << cut;
        EXPECT_TRUE(second.empty()) << "cut at " << cut;
    }
    // An escape pair split by the block boundary is lost with its frame.
    const Bytes escaped = Response(0x88, 0x7E);
    // The cut falls right after the escape byte at index 6, which leaves its partner 0x5E at the
    // head of the second block.
    const std::size_t pair = 7; // 7E BA 32 30 0C 88 | 7D | 5E ...
    ASSERT_EQ(escaped[6], kEscape);
    EXPECT_TRUE(Scan(Bytes(escaped.begin(), escaped.begin() + long(pair))).empty());
    EXPECT_TRUE(Scan(Bytes(escaped.begin() + long(pair), escaped.end())).empty());
}

TEST(UnescapeInPlace, ComparesWithTheLastByteKept) {
    const struct {
        const char* name;
        Bytes in, out;
    } cases[] = {
        {"start byte", {0x7D, 0x5E}, {0x7E}},
        {"escape byte", {0x7D, 0x5D}, {0x7D}},
        {"an unescaped 0x7D escapes the next 0x5D as well", {0x7D, 0x5D, 0x5D}, {0x7D}},
        {"escaped start byte does not pair with 0x5E", {0x7D, 0x5E, 0x5E}, {0x7E, 0x5E}},
        {"first byte has nothing before it", {0x5E, 0x7D}, {0x5E, 0x7D}},
        {"other bytes untouched", {0x7D, 0x00, 0x5E}, {0x7D, 0x00, 0x5E}},
    };
    for (const auto& c : cases) {
        Bytes block = c.in;
        // UnescapeInPlace rewrites the block and returns how many leading bytes are kept. The
        // escape test looks at the last byte kept, not the last byte read. In 7D 5D 5D, the first
        // pair becomes 7D, so the next 5D is taken as escaped too. In 7D 5E 5E, the kept 7E leaves
        // the second 5E alone.
        const std::size_t m = UnescapeInPlace(std::span<uint8_t>(block));
        EXPECT_EQ(Bytes(block.begin(), block.begin() + long(m)), c.out) << c.name;
    }
}

} // namespace
} // namespace telvo
