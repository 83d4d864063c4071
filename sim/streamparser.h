// SPDX-License-Identifier: GPL-3.0-or-later
// The device's receiver: turns the bytes arriving on its serial line, in whatever pieces they
// come, into whole unescaped frames. Unlike the host's block scanner it keeps a partial frame
// (and a pending escape byte) from one call to the next, and it resynchronises on every raw 0x7E,
// which in a well-formed stream only ever begins a frame.
#pragma once

#include "protocol/framecodec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace telvo {

// Ten unescaped bytes whose check byte was right.
using RawFrame = std::array<uint8_t, kFrameLength>;

class StreamFrameParser {
public:
    // Called once for every frame with a good check byte, in stream order.
    using FrameHandler = std::function<void(const RawFrame&)>;
    // Called for every ten-byte candidate whose check byte was wrong.
    using RejectHandler = std::function<void(const RawFrame&)>;

    void Feed(std::span<const uint8_t> bytes, const FrameHandler& onFrame,
              const RejectHandler& onReject = {});
    void Reset();

    // Bytes that belonged to no frame: garbage, cut frames and rejected candidates.
    std::size_t DiscardedBytes() const { return m_discarded; }
    std::size_t RejectedFrames() const { return m_rejected; }
    // Wire bytes of the partial frame held for the next call (0 when hunting for a start).
    std::size_t PendingBytes() const { return m_pendingWire; }

private:
    enum class State { Hunting, SawStart0, InFrame };
    void Accept(uint8_t byte, const FrameHandler& onFrame, const RejectHandler& onReject);
    void DropPartial();

    State m_state = State::Hunting;
    bool m_escapePending = false;
    RawFrame m_frame{};
    std::size_t m_length = 0;      // unescaped bytes collected, the start pair included
    std::size_t m_pendingWire = 0; // wire bytes those took
    std::size_t m_discarded = 0;
    std::size_t m_rejected = 0;
};

} // namespace telvo
