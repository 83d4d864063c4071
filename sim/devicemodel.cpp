// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/devicemodel.h"

#include <algorithm>
#include <cstdio>

namespace telvo {

namespace {

// The fixed bytes at indices 3 and 4. A command frame (opening, closing, read request,
// calibration) and every response carry the first pair; a write frame carries the second.
constexpr uint8_t kCommandFixed3 = 0x30;
constexpr uint8_t kCommandFixed4 = 0x0C;
constexpr uint8_t kWriteFixed3 = 0x00;
constexpr uint8_t kWriteFixed4 = 0x10;

RawFrame MakeResponse(uint8_t id, uint8_t value) {
    RawFrame frame{kFrameStart0,
                   kFrameStart1,
                   kResponseFrame,
                   kCommandFixed3,
                   kCommandFixed4,
                   id,
                   value,
                   0,
                   0,
                   0};
    // The check byte at index 9 is chosen so that the checksum over bytes 2 to 9 comes to 0xFF,
    // which is the test used at 1146 and 1159.
    frame[9] = uint8_t(0xFF - FrameChecksum(&frame[2], 7));
    return frame;
}

// The start pair goes out as it is; every later 0x7E or 0x7D becomes its escape pair.
std::vector<uint8_t> EscapeFrame(const RawFrame& frame) {
    std::vector<uint8_t> wire{frame[0], frame[1]};
    for (std::size_t i = 2; i < frame.size(); ++i) {
        if (frame[i] == kFrameStart0 || frame[i] == kEscape) {
            wire.push_back(kEscape);
            // The escaped byte is XORed with 0x20, so a 0x7D value goes out as 0x7D 0x5D and the
            // frame grows by one byte.
            wire.push_back(uint8_t(frame[i] ^ 0x20));
        } else {
            wire.push_back(frame[i]);
        }
    }
    return wire;
}

// Writes keep the byte as given: a flag written as 5 is answered as 5.
void StoreWrittenValue(GyroConfig& config, const ParameterRow& row, uint8_t value) {
    if (row.kind == ParamKind::Flag) {
        config.*row.flag = value;
    } else {
        StoreReceivedValue(config, row, value);
    }
}

} // namespace

std::string_view FrameKindName(FrameKind kind) {
    switch (kind) {
    case FrameKind::Opening:
        return "opening frame";
    case FrameKind::Closing:
        return "closing frame";
    case FrameKind::ReadRequest:
        return "read request";
    case FrameKind::Write:
        return "write frame";
    case FrameKind::Calibration:
        return "calibration command";
    case FrameKind::Response:
        return "response";
    case FrameKind::Unknown:
        break;
    }
    // Also reached for any value outside the enumerators, so an unnamed kind never prints garbage.
    return "unknown frame";
}

std::string_view LogEventName(LogEvent event) {
    switch (event) {
    case LogEvent::Received:
        return "in";
    case LogEvent::Rejected:
        return "bad";
    case LogEvent::Sent:
        return "out";
    case LogEvent::Dropped:
        return "drop";
    case LogEvent::HungUp:
        return "hangup";
    }
    return "?";
}

std::string FormatLogEntry(const LogEntry& entry) {
    char head[48];
    // The time is right-aligned in ten columns and the event name left-aligned in six, so columns
    // line up across entries, e.g. "        42 ms in     7E ...".
    std::snprintf(head, sizeof head, "%10lld ms %-6s", static_cast<long long>(entry.atMs),
                  std::string(LogEventName(entry.event)).c_str());
    std::string line = head;
    for (const uint8_t byte : entry.bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", byte);
        line += hex;
    }
    // A hang-up entry carries no frame, so it gets no kind, id or value text.
    if (entry.event != LogEvent::HungUp) {
        char what[64];
        std::snprintf(what, sizeof what, "  %s id 0x%02X value 0x%02X",
                      std::string(FrameKindName(entry.kind)).c_str(), entry.id, entry.value);
        line += what;
    }
    if (!entry.note.empty()) {
        line += " (" + entry.note + ")";
    }
    return line;
}

GyroConfig DeviceFactoryConfig() {
    GyroConfig config;
    ApplyDefaults(config);
    return config;
}

std::vector<uint8_t> BuildResponseFrame(uint8_t id, uint8_t value) {
    return EscapeFrame(MakeResponse(id, value));
}

FrameKind ClassifyFrame(const RawFrame& frame) {
    const bool command = frame[3] == kCommandFixed3 && frame[4] == kCommandFixed4;
    switch (frame[2]) {
    case kClosingFrame:
        return command ? FrameKind::Closing : FrameKind::Unknown;
    case kOpeningFrame:
        return command ? FrameKind::Opening : FrameKind::Unknown;
    case kReadRequest:
        return command ? FrameKind::ReadRequest : FrameKind::Unknown;
    case kWriteFrame:
        if (frame[3] == kWriteFixed3 && frame[4] == kWriteFixed4) {
            return FrameKind::Write;
        }
        // A write-type frame without the write fixed bytes counts as calibration only when it has
        // the command fixed bytes and the calibration id; anything else is unknown.
        return command && frame[5] == kCalibrationId ? FrameKind::Calibration : FrameKind::Unknown;
    case kResponseFrame:
        // Responses are classified by type alone; their fixed bytes are not checked.
        return FrameKind::Response;
    default:
        return FrameKind::Unknown;
    }
}

DeviceModel::DeviceModel(const Faults& faults, const GyroConfig& initial)
    : m_faults(faults), m_config(initial), m_random(faults.seed) {}

std::optional<uint8_t> DeviceModel::StoredValue(uint8_t id) const {
    const auto index = FindParameter(id);
    if (!index) {
        return std::nullopt;
    }
    // Null for ids outside the parameter table, so a read request for such an id gets no answer.
    return WireValue(m_config, kParameterTable[*index]);
}

void DeviceModel::Receive(std::span<const uint8_t> bytes, SimMs nowMs) {
    // Once hung up, later bytes are neither parsed nor logged.
    if (HungUp()) {
        return;
    }
    m_parser.Feed(
        bytes,
        [&](const RawFrame& frame) {
            // Checked again per frame: a hang-up caused by one frame stops the later frames of the
            // same batch.
            if (!HungUp()) {
                HandleFrame(frame, nowMs);
            }
        },
        [&](const RawFrame& frame) {
            // Frames failing the check are logged but not counted, so they do not advance the
            // hang-up or stop counts.
            AddLog({nowMs, LogEvent::Rejected, ClassifyFrame(frame), frame[5], frame[6],
                    std::vector<uint8_t>(frame.begin(), frame.end()), "bad check byte"});
        });
}

void DeviceModel::HandleFrame(const RawFrame& frame, SimMs nowMs) {
    ++m_framesReceived;
    const FrameKind kind = ClassifyFrame(frame);
    const uint8_t id = frame[5];
    const uint8_t value = frame[6];
    AddLog({nowMs,
            LogEvent::Received,
            kind,
            id,
            value,
            std::vector<uint8_t>(frame.begin(), frame.end()),
            {}});

    switch (kind) {
    case FrameKind::Write:
        if (const auto index = FindParameter(id)) {
            // Writes to ids outside the parameter table are logged as received and otherwise
            // ignored.
            StoreWrittenValue(m_config, kParameterTable[*index], value);
        }
        break;
    case FrameKind::Calibration:
        // Calibration steps at or above kCalibrationSteps are not recorded.
        if (value < kCalibrationSteps) {
            m_calibrations.push_back({value, nowMs});
        }
        break;
    default:
        break;
    }

    // The count includes this frame: with hangUpAfterFrames 3 the third frame hangs up and is not
    // answered. Clearing the outbox means answers already scheduled but not yet due never go out.
    if (m_faults.hangUpAfterFrames && m_framesReceived >= *m_faults.hangUpAfterFrames) {
        m_outbox.clear();
        m_hangUpMs = nowMs;
        AddLog({nowMs,
                LogEvent::HungUp,
                kind,
                id,
                value,
                {},
                "after " + std::to_string(m_framesReceived) + " frames"});
        return;
    }
    // Uses > rather than >=: with stopAfterFrames 3, frames 1 to 3 are answered and later ones are
    // still logged and stored but unanswered.
    if (m_faults.stopAfterFrames && m_framesReceived > *m_faults.stopAfterFrames) {
        return;
    }
    if (kind != FrameKind::ReadRequest || m_faults.silentIds.count(id) != 0) {
        return;
    }
    if (const auto stored = StoredValue(id)) {
        const bool wrong = m_faults.wrongEchoIds.count(id) != 0;
        // The wrong echo wraps, so a stored 0xFF is echoed as 0x00.
        Answer(id, wrong ? uint8_t(*stored + 1) : *stored, nowMs);
    }
}

void DeviceModel::Answer(uint8_t id, uint8_t value, SimMs nowMs) {
    RawFrame frame = MakeResponse(id, value);
    const SimMs sendMs = nowMs + m_faults.latencyMs;
    // Drop is drawn before the corruption faults, so a dropped answer consumes only one random
    // draw; the log still shows the escaped bytes that would have gone out.
    if (Chance(m_faults.dropProbability)) {
        AddLog({nowMs, LogEvent::Dropped, FrameKind::Response, id, value, EscapeFrame(frame),
                "drop fault"});
        return;
    }
    std::string note;
    if (Chance(m_faults.valueCorruptProbability)) {
        // Any other value; byte 7 (which no receiver examines) takes up the difference in the
        // one's-complement sum, as two damaged bytes can.
        frame[6] = uint8_t(value + 1 + Below(255));
        for (unsigned byte7 = 0; byte7 < 256; ++byte7) {
            frame[7] = uint8_t(byte7);
            // Stops at the first byte 7 that restores a passing sum, so the value fault alone
            // never makes the frame fail its check.
            if (FrameChecksum(&frame[2], 8) == 0xFF) {
                break;
            }
        }
        note = "value fault: " + std::to_string(frame[6]);
    }
    if (Chance(m_faults.corruptProbability)) {
        // Damage the unescaped frame, then escape it, so that every receiver unescapes it to the
        // same ten bytes and finds the check byte wrong. 0x7E and 0x7D are never put in, and a
        // change between 0x00 and 0xFF (the same in a one's-complement sum) is never kept.
        const std::size_t position = 2 + std::size_t(Below(kFrameLength - 2));
        do {
            frame[position] = uint8_t(Below(256));
        } while (frame[position] == kFrameStart0 || frame[position] == kEscape ||
                 FrameChecksum(&frame[2], 8) == 0xFF);
        note =
            (note.empty() ? "" : note + ", ") + "corrupt fault: byte " + std::to_string(position);
    }
    std::vector<uint8_t> wire = EscapeFrame(frame);
    // A zero cut means no split fault applies, so the whole frame goes out at once.
    if (const std::size_t cut = SplitPoint(wire); cut > 0) {
        std::vector<uint8_t> rest(wire.begin() + std::ptrdiff_t(cut), wire.end());
        wire.resize(cut);
        const std::string prefix = note.empty() ? "" : note + ", ";
        Schedule(sendMs, id, value, std::move(wire), prefix + "split fault: part 1 of 2");
        // SplitPoint returns a nonzero cut only when splitPauseMs is set, so the dereference is
        // reached only with a value.
        Schedule(sendMs + *m_faults.splitPauseMs, id, value, std::move(rest),
                 prefix + "split fault: part 2 of 2");
        return;
    }
    Schedule(sendMs, id, value, std::move(wire), note);
}

void DeviceModel::Schedule(SimMs atMs, uint8_t id, uint8_t value, std::vector<uint8_t> bytes,
                           std::string note) {
    // The line keeps the order of the writes: nothing overtakes what is already waiting.
    atMs = std::max(atMs, m_lastScheduledMs);
    // Keeps the outbox sorted by time: if part 2 of a split is due at 50 ms, a later answer asked
    // for at 20 ms also waits until 50 ms. TakeDue relies on this order.
    m_lastScheduledMs = atMs;
    m_outbox.push_back({{atMs, std::move(bytes)}, id, value, std::move(note)});
}

std::vector<Transmission> DeviceModel::TakeDue(SimMs nowMs) {
    std::vector<Transmission> due;
    // Because the outbox is sorted, the first entry not yet due ends the scan.
    while (!m_outbox.empty() && m_outbox.front().transmission.atMs <= nowMs) {
        Pending pending = std::move(m_outbox.front());
        m_outbox.pop_front();
        // Logged at the scheduled time, not at nowMs, so the log shows when the bytes were meant
        // to leave.
        AddLog({pending.transmission.atMs, LogEvent::Sent, FrameKind::Response, pending.id,
                pending.value, pending.transmission.bytes, std::move(pending.note)});
        due.push_back(std::move(pending.transmission));
    }
    return due;
}

std::optional<SimMs> DeviceModel::NextDueMs() const {
    if (m_outbox.empty()) {
        return std::nullopt;
    }
    return m_outbox.front().transmission.atMs;
}

bool DeviceModel::Chance(double probability) {
    // A probability of zero or less draws nothing, so a fault that is off does not shift the
    // random sequence seen by the others.
    if (probability <= 0) {
        return false;
    }
    // 53 random bits as a double in [0, 1): the same on every standard library.
    const double draw = double(m_random() >> 11) * 0x1.0p-53;
    return draw < probability;
}

std::size_t DeviceModel::SplitPoint(const std::vector<uint8_t>& wire) {
    if (!m_faults.splitPauseMs) {
        return 0;
    }
    if (m_faults.splitAfterEscape) {
        // Searching starts after the start pair; the cut falls just after the first escape byte,
        // so part 1 ends on the escape and part 2 begins with the escaped byte. A frame without an
        // escape is not split.
        const auto escape = std::find(wire.begin() + 2, wire.end(), kEscape);
        return escape == wire.end() ? 0 : std::size_t(escape - wire.begin()) + 1;
    }
    if (m_faults.splitAfterBytes) {
        // A fixed cut at or past the end of the wire means no split.
        return *m_faults.splitAfterBytes < wire.size() ? *m_faults.splitAfterBytes : 0;
    }
    // Otherwise a random cut from 1 to size-1, so both parts are non-empty.
    return 1 + std::size_t(Below(wire.size() - 1));
}

uint64_t DeviceModel::Below(uint64_t bound) {
    return m_random() % bound;
}

void DeviceModel::AddLog(LogEntry entry) {
    m_log.push_back(std::move(entry));
    if (m_observer) {
        // The observer sees the entry as stored in the log, after it has been appended.
        m_observer(m_log.back());
    }
}

} // namespace telvo
