// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/frametrace.h"

#include "protocol/framecodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <sstream>
#include <vector>

namespace telvo::cli {
namespace {

// A response frame as the gyro builds it: a command frame of type 0x32.
Frame Response(uint8_t id, uint8_t value) {
    // Gives the response the same framing and check byte as a command frame.
    return BuildCommand(kResponseFrame, id, value);
}

TEST(FrameTrace, DescribesEachKindOfFrame) {
    Frame damaged = Response(0x86, 80);
    // Flipping the lowest bit of one inner byte keeps the frame's shape but breaks its check byte,
    // which DescribeFrame reports instead of decoding.
    damaged.bytes[6] ^= 0x01;
    const struct {
        Frame frame;
        std::string meaning;
    } cases[] = {
        {BuildOpeningFrame(), "opening"},
        {BuildClosingFrame(), "closing"},
        {BuildReadRequest(0x86), "read request stabGain[1] (0x86)"},
        {BuildWriteFrame(0x86, 80), "write stabGain[1] (0x86) = 80"},
        {BuildWriteFrame(0x9F, 0x7E), "write unknown id 0x9F = 126"},
        {BuildCalibrationCommand(3), "calibration step 3"},
        {Response(0x86, 80), "response stabGain[1] (0x86) = 80"},
        {damaged, "damaged frame (its check byte does not fit)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DescribeFrame(c.frame.view()), c.meaning);
    }
}

// The line side of the trace: hands out the bytes it was given in the pieces it was given.
class ChunkedLine : public ISerialLink {
public:
    // Each Read hands out the front chunk whole, so a test controls exactly where reads split the
    // byte stream.
    std::deque<std::vector<uint8_t>> chunks;
    std::vector<uint8_t> written;

    std::size_t Write(const uint8_t* buffer, std::size_t count) override {
        written.insert(written.end(), buffer, buffer + count);
        return count;
    }
    std::size_t GetInputQueueCount() override { return chunks.empty() ? 0 : chunks.front().size(); }
    std::size_t Read(uint8_t* buffer, std::size_t count) override {
        if (chunks.empty()) {
            return 0;
        }
        const std::vector<uint8_t> chunk = chunks.front();
        chunks.pop_front();
        // Read never splits a chunk, so the caller's buffer must hold all of it.
        EXPECT_LE(chunk.size(), count);
        std::copy(chunk.begin(), chunk.end(), buffer);
        return chunk.size();
    }
};

TEST(FrameTrace, JoinsAResponseCutBetweenReadsAndPassesEveryByteOn) {
    // The value 0x7E goes as 7D 5E; cut between the two, the frame still shows once, whole.
    const Frame plain = Response(0xA9, 0x7E);
    std::vector<uint8_t> wire = {kFrameStart0, kFrameStart1};
    for (std::size_t i = 2; i < plain.length; ++i) {
        uint8_t pair[2];
        // StuffByte writes one byte, or an escape pair for a byte that needs one, and returns how
        // many it wrote.
        wire.insert(wire.end(), pair, pair + StuffByte(pair, plain.bytes[i]));
    }
    // The escape must sit at index 6 so that the seven-byte chunk below ends between 7D and 5E.
    ASSERT_EQ(wire[6], kEscape);
    const Frame sent = BuildReadRequest(0x86);

    ChunkedLine line;
    line.chunks = {{0x00, 0x01}, // stray bytes first
                   {wire.begin(), wire.begin() + 7},
                   {wire.begin() + 7, wire.end()}};
    std::ostringstream out;
    TracingLink trace(line, out);
    EXPECT_EQ(trace.Write(sent.bytes.data(), sent.length), sent.length);
    EXPECT_EQ(line.written, std::vector<uint8_t>(sent.view().begin(), sent.view().end()));
    uint8_t buffer[64];
    std::vector<uint8_t> read;
    for (int i = 0; i < 3; ++i) {
        const std::size_t n = trace.Read(buffer, sizeof buffer);
        read.insert(read.end(), buffer, buffer + n);
    }
    // The trace passes on the stray bytes and every stuffed byte unchanged, not only the decoded
    // frame.
    EXPECT_EQ(read.size(), 2 + wire.size()) << "the exchanges get every byte";

    const std::string text = out.str();
    EXPECT_NE(text.find("sent      7E BA 30 30 0C 86 00 00 00 "), std::string::npos) << text;
    // Bytes that come before a frame start show as their own received line.
    EXPECT_NE(text.find("received  00 01  stray bytes\n"), std::string::npos) << text;
    // The response is unstuffed once both reads are in, so its value shows as 126 under the
    // parameter name for 0xA9.
    EXPECT_NE(text.find("  response flagAux2EN (0xA9) = 126\n"), std::string::npos) << text;
    // Exactly three lines: the sent frame, the stray bytes and one for the response, none for the
    // half frame.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}

} // namespace
} // namespace telvo::cli
