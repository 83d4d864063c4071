// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/streamparser.h"

namespace telvo {

void StreamFrameParser::Reset() {
    m_state = State::Hunting;
    m_escapePending = false;
    m_length = 0;
    m_pendingWire = 0;
}

// The wire bytes of the cut frame count as discarded before the state is forgotten. For example,
// 7E 7F 01 followed by a new 7E adds 3.
void StreamFrameParser::DropPartial() {
    m_discarded += m_pendingWire;
    Reset();
}

void StreamFrameParser::Feed(std::span<const uint8_t> bytes, const FrameHandler& onFrame,
                             const RejectHandler& onReject) {
    for (const uint8_t byte : bytes) {
        // Tested before the state switch, so a 0x7E also cuts a frame with an escape pending and
        // restarts with one pending wire byte.
        if (byte == kFrameStart0) {
            // A raw 0x7E only ever starts a frame: whatever was being collected was cut.
            DropPartial();
            m_state = State::SawStart0;
            m_pendingWire = 1;
            continue;
        }
        switch (m_state) {
        case State::Hunting:
            ++m_discarded;
            break;
        case State::SawStart0:
            if (byte == kFrameStart1) {
                m_state = State::InFrame;
                m_frame[0] = kFrameStart0;
                m_frame[1] = kFrameStart1;
                m_length = 2;
                m_pendingWire = 2;
            } else {
                ++m_pendingWire;
                DropPartial();
            }
            break;
        case State::InFrame:
            ++m_pendingWire;
            if (m_escapePending) {
                m_escapePending = false;
                // 7D 5E decodes to 0x7E and 7D 5D to 0x7D. Any other byte after 7D cuts the frame.
                if (byte == 0x5E) {
                    Accept(kFrameStart0, onFrame, onReject);
                } else if (byte == 0x5D) {
                    Accept(kEscape, onFrame, onReject);
                } else {
                    DropPartial(); // an escape byte followed by anything else is a broken frame
                }
            } else if (byte == kEscape) {
                m_escapePending = true;
            } else {
                Accept(byte, onFrame, onReject);
            }
            break;
        }
    }
}

void StreamFrameParser::Accept(uint8_t byte, const FrameHandler& onFrame,
                               const RejectHandler& onReject) {
    // Bytes arrive here already unescaped, so the frame completes after ten unescaped bytes
    // however many wire bytes they took.
    m_frame[m_length++] = byte;
    if (m_length < kFrameLength) {
        return;
    }
    // The check covers the eight bytes after the start pair. Reset runs before the handler,
    // without adding the wire bytes to the discarded count, so a good frame counts as neither
    // discarded nor pending while the handler runs.
    if (FrameChecksum(&m_frame[2], 8) == 0xFF) {
        Reset();
        if (onFrame) {
            onFrame(m_frame);
        }
        return;
    }
    // A bad candidate counts as one rejected frame and as its wire bytes discarded. DropPartial
    // leaves m_frame untouched, so onReject still sees the ten bytes.
    ++m_rejected;
    DropPartial();
    if (onReject) {
        onReject(m_frame);
    }
}

} // namespace telvo
