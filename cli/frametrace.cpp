// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/frametrace.h"

#include "config/gyroconfig.h"
#include "protocol/framecodec.h"

#include <algorithm>
#include <cstdio>

namespace telvo::cli {
namespace {

// DescribeFrame XORs the byte after each kEscape with this to get back the byte it stands for.
constexpr uint8_t kEscapeFlip = 0x20;

// Upper-case two-digit hex with single spaces between bytes and none before the first: {0x0A,
// 0xFF} gives "0A FF".
std::string Hex(std::span<const uint8_t> bytes) {
    std::string text;
    char pair[4];
    for (const uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, text.empty() ? "%02X" : " %02X", byte);
        text += pair;
    }
    return text;
}

std::string IdText(uint8_t id) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", id);
    // A known id shows its name from kParameterTable followed by the hex in parentheses; any other
    // shows "unknown id" and the hex.
    if (const auto index = FindParameter(id)) {
        return std::string(kParameterTable[*index].name) + " (" + hex + ")";
    }
    return std::string("unknown id ") + hex;
}

// The number of wire bytes that hold the first kFrameLength bytes of the frame starting at
// bytes[0], or 0 when they have not all arrived yet. A frame cut short by the start of the next
// one ends there.
std::size_t WireLength(std::span<const uint8_t> bytes) {
    // Counts frame bytes after unescaping, so an escape pair counts as one.
    std::size_t unescaped = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Only a start byte past position 0 ends the frame early; its index is returned so that
        // the cut frame is printed, and DescribeFrame then calls it incomplete.
        if (i > 0 && bytes[i] == kFrameStart0) {
            return i;
        }
        if (bytes[i] == kEscape) {
            // An escape as the last byte received still waits for its partner, so 0 keeps the
            // bytes for the next Read.
            if (++i == bytes.size()) {
                return 0;
            }
        }
        if (++unescaped == kFrameLength) {
            return i + 1;
        }
    }
    return 0;
}

} // namespace

std::string DescribeFrame(std::span<const uint8_t> wire) {
    std::vector<uint8_t> f;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        // Each kEscape that has a byte after it is dropped, and the byte after it is XORed with
        // kEscapeFlip.
        f.push_back(wire[i] == kEscape && i + 1 < wire.size() ? wire[++i] ^ kEscapeFlip : wire[i]);
    }
    // Any length other than kFrameLength is reported as incomplete, including a frame cut short by
    // the next start byte.
    if (f.size() != kFrameLength || f[0] != kFrameStart0 || f[1] != kFrameStart1) {
        return "incomplete frame";
    }
    // The check covers the 8 bytes after the two start bytes.
    if (FrameChecksum(f.data() + 2, 8) != 0xFF) {
        return "damaged frame (its check byte does not fit)";
    }
    const uint8_t id = f[5];
    const uint8_t value = f[6];
    switch (f[2]) {
    case kOpeningFrame:
        return "opening";
    case kClosingFrame:
        return "closing";
    case kReadRequest:
        return "read request " + IdText(id);
    case kWriteFrame:
        // A write to kCalibrationId is shown as a calibration step, with its value as the step
        // number.
        if (id == kCalibrationId) {
            return "calibration step " + std::to_string(value);
        }
        return "write " + IdText(id) + " = " + std::to_string(value);
    case kResponseFrame:
        return "response " + IdText(id) + " = " + std::to_string(value);
    default:
        return "frame of unknown type " + std::to_string(f[2]);
    }
}

TracingLink::TracingLink(ISerialLink& line, std::ostream& out,
                         std::chrono::steady_clock::time_point start)
    : m_line(line), m_out(out), m_start(start) {}

// Forwards to the line first and traces only the bytes it accepted; a short write is reported by
// its counts instead of being decoded.
std::size_t TracingLink::Write(const uint8_t* buffer, std::size_t count) {
    const std::size_t written = m_line.Write(buffer, count);
    const std::span<const uint8_t> sent(buffer, written);
    if (written == count) {
        Line("sent", sent, DescribeFrame(sent));
    } else {
        Line("sent", sent,
             "part of a frame: the line took " + std::to_string(written) + " of " +
                 std::to_string(count) + " bytes");
    }
    return written;
}

std::size_t TracingLink::GetInputQueueCount() {
    return m_line.GetInputQueueCount();
}

std::size_t TracingLink::Read(uint8_t* buffer, std::size_t count) {
    const std::size_t got = m_line.Read(buffer, count);
    // Bytes are kept until they make whole frames, because one frame can arrive over several
    // Reads.
    m_received.insert(m_received.end(), buffer, buffer + got);
    PrintReceivedFrames();
    return got;
}

void TracingLink::PrintReceivedFrames() {
    for (;;) {
        // An unescaped 0x7E only ever starts a frame; whatever comes before one is stray.
        const auto start = std::find(m_received.begin() + (m_received.empty() ? 0 : 1),
                                     m_received.end(), kFrameStart0);
        // Everything before the first start byte is printed as one stray line and dropped. The
        // loop then runs again with a start byte at the front.
        if (!m_received.empty() && m_received.front() != kFrameStart0) {
            Line("received", {m_received.data(), std::size_t(start - m_received.begin())},
                 "stray bytes");
            m_received.erase(m_received.begin(), start);
            continue;
        }
        const std::size_t length = WireLength(m_received);
        if (length == 0) {
            // A frame still arriving stays in m_received for the next Read.
            return;
        }
        const std::span<const uint8_t> frame(m_received.data(), length);
        Line("received", frame, DescribeFrame(frame));
        m_received.erase(m_received.begin(), m_received.begin() + length);
    }
}

void TracingLink::Line(std::string_view direction, std::span<const uint8_t> bytes,
                       const std::string& meaning) {
    // Time since m_start, which defaults to when the link was constructed.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - m_start)
                        .count();
    char time[32];
    std::snprintf(time, sizeof time, "%7lld ms  ", static_cast<long long>(ms));
    std::string line = time + std::string(direction);
    // Pads the direction to 10 columns so the hex lines up: "sent" is followed by 6 spaces,
    // "received" by 2.
    line.resize(line.size() + 10 - direction.size(), ' ');
    // Flushing each line makes the trace appear as the frames pass, not when the stream is next
    // flushed.
    m_out << line << Hex(bytes) << "  " << meaning << "\n" << std::flush;
}

} // namespace telvo::cli
