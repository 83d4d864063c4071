// SPDX-License-Identifier: GPL-3.0-or-later
// telvoctl --trace: every frame sent to the gyro and received from it, one line each on standard
// error, with the milliseconds since the start, the bytes as they went over the wire and what
// they mean. Sits between the exchanges and the line, so it shows exactly what was sent and read.
#pragma once

#include "serial/seriallink.h"

#include <chrono>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace telvo::cli {

// What a frame means: "opening", "read request stabGain[1] (0x86)", "write stabGain[1] (0x86) =
// 80", "calibration step 3", "response stabGain[1] (0x86) = 80". bytes is one frame as it went over
// the wire (escaped).
std::string DescribeFrame(std::span<const uint8_t> bytes);

class TracingLink : public ISerialLink {
public:
    TracingLink(ISerialLink& line, std::ostream& out,
                std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now());

    std::size_t Write(const uint8_t* buffer, std::size_t count) override;
    std::size_t GetInputQueueCount() override;
    std::size_t Read(uint8_t* buffer, std::size_t count) override;

private:
    void Line(std::string_view direction, std::span<const uint8_t> bytes,
              const std::string& meaning);
    // Prints every whole frame in m_received and keeps a frame that is not complete yet.
    void PrintReceivedFrames();

    ISerialLink& m_line;
    std::ostream& m_out;
    std::chrono::steady_clock::time_point m_start;
    std::vector<uint8_t> m_received;
};

} // namespace telvo::cli
