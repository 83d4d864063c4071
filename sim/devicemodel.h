// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated gyro at the far end of the serial line: it holds the 26 parameter values,
// answers read requests, stores write frames, records calibration steps, and can misbehave in
// the ways a real line or device does (lost, damaged, split or late answers, silent ids, writes
// that never take, a device that goes quiet or hangs up). It depends on the frame codec's
// constants and the configuration record only, builds its own response frames and parses with
// its own receiver, so it never shares a mistake with the host.
//
// The model owns no clock and no thread: every call is given the time, and what the device sends
// comes back as timed transmissions. The in-memory link drives it from a virtual clock, the
// pseudo-terminal server from the steady clock.
#pragma once

#include "config/gyroconfig.h"
#include "sim/streamparser.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace telvo {

// Milliseconds on whatever clock drives the model (virtual in tests, steady in the server).
using SimMs = int64_t;

// Every fault is off by default. All random choices come from one std::mt19937_64 seeded with
// `seed`, so the same frames with the same faults give the same run.
struct Faults {
    uint64_t seed = 1;
    double dropProbability = 0;        // a response is not sent at all
    double corruptProbability = 0;     // one byte after the start pair of a response is damaged so
                                       // that its check byte no longer fits
    std::optional<SimMs> splitPauseMs; // each response goes out in two writes, this far apart,
                                       // cut at a random point unless one of these says where:
    std::optional<std::size_t> splitAfterBytes; // after this many bytes (a response no longer
                                                // than that goes out whole)
    bool splitAfterEscape = false;      // right after its first escape byte 0x7D, so the byte it
                                        // escapes arrives later (a response without one goes whole)
    double valueCorruptProbability = 0; // a response carries another value, and its byte 7 is
                                        // changed with it so that the check byte still fits:
                                        // damage a one-byte check cannot see
    SimMs latencyMs = 0;                // responses leave this long after the request arrived
    std::set<uint8_t> silentIds;        // read requests for these ids are never answered
    std::set<uint8_t> wrongEchoIds;     // answered with the stored value plus one (a write that
                                        // never takes, as the host sees it)
    std::optional<uint64_t> stopAfterFrames;   // frames after the first N get no answer (they
                                               // are still logged, writes still stored)
    std::optional<uint64_t> hangUpAfterFrames; // the device hangs up as the Nth frame arrives:
                                               // that frame is taken but not answered, answers
                                               // still waiting are lost, nothing more is heard
};

enum class FrameKind { Opening, Closing, ReadRequest, Write, Calibration, Response, Unknown };
std::string_view FrameKindName(FrameKind kind);

enum class LogEvent {
    Received, // a frame with a good check byte arrived
    Rejected, // ten bytes after a start pair whose check byte was wrong
    Sent,     // bytes went on the wire (a split response gives two entries)
    Dropped,  // a response the drop fault kept back
    HungUp,   // the device hung up
};
std::string_view LogEventName(LogEvent event);

struct LogEntry {
    SimMs atMs = 0;
    LogEvent event = LogEvent::Received;
    FrameKind kind = FrameKind::Unknown;
    uint8_t id = 0;
    uint8_t value = 0;
    std::vector<uint8_t> bytes; // unescaped frame for Received/Rejected, wire bytes otherwise
    std::string note;           // the fault applied, if any
};
// One line: time, direction, hex bytes, what the frame is. No line end.
std::string FormatLogEntry(const LogEntry& entry);

struct Transmission {
    SimMs atMs = 0;
    std::vector<uint8_t> bytes;
};

struct CalibrationRecord {
    int step = 0;
    SimMs atMs = 0;
};

// The values the device starts with: ApplyDefaults on a zero record (the three wing-page flags 0).
GyroConfig DeviceFactoryConfig();

// The response frame for (id, value) as the device puts it on the wire: 7E BA 32 30 0C id value
// 00 00 check, with every byte after the start pair that is 0x7E or 0x7D escaped.
std::vector<uint8_t> BuildResponseFrame(uint8_t id, uint8_t value);

// What a frame is, from its type and fixed bytes (Unknown for anything the host never sends).
FrameKind ClassifyFrame(const RawFrame& frame);

class DeviceModel {
public:
    explicit DeviceModel(const Faults& faults = {},
                         const GyroConfig& initial = DeviceFactoryConfig());

    // Bytes that arrived at nowMs, in any chunking. Answers are queued for TakeDue. Calls must
    // come with times that never go back. After a hang-up nothing more is received.
    void Receive(std::span<const uint8_t> bytes, SimMs nowMs);

    // The transmissions due by nowMs, oldest first; each is logged as sent at its own time.
    std::vector<Transmission> TakeDue(SimMs nowMs);
    // When the next transmission is due, if any is waiting.
    std::optional<SimMs> NextDueMs() const;

    bool HungUp() const { return m_hangUpMs.has_value(); }
    std::optional<SimMs> HangUpMs() const { return m_hangUpMs; }

    // The stored values. Config() holds the bytes as written (a flag written as 5 reads 5);
    // elements without a parameter keep their initial values.
    const GyroConfig& Config() const { return m_config; }
    void SetConfig(const GyroConfig& config) { m_config = config; }
    // The byte the device answers for a table id, or nothing for other ids.
    std::optional<uint8_t> StoredValue(uint8_t id) const;

    const std::vector<CalibrationRecord>& Calibrations() const { return m_calibrations; }
    const std::vector<LogEntry>& Log() const { return m_log; }
    // Called for every entry as it is added (the server prints them with --log).
    void SetLogObserver(std::function<void(const LogEntry&)> observer) {
        m_observer = std::move(observer);
    }

    uint64_t FramesReceived() const { return m_framesReceived; }
    std::size_t DiscardedBytes() const { return m_parser.DiscardedBytes(); }
    std::size_t RejectedFrames() const { return m_parser.RejectedFrames(); }
    const Faults& GetFaults() const { return m_faults; }

private:
    void HandleFrame(const RawFrame& frame, SimMs nowMs);
    void Answer(uint8_t id, uint8_t value, SimMs nowMs);
    void Schedule(SimMs atMs, uint8_t id, uint8_t value, std::vector<uint8_t> bytes,
                  std::string note);
    // Where a split response is cut: the bytes of its first part, or 0 to send it whole.
    std::size_t SplitPoint(const std::vector<uint8_t>& wire);
    bool Chance(double probability);
    uint64_t Below(uint64_t bound);
    void AddLog(LogEntry entry);

    Faults m_faults;
    GyroConfig m_config;
    StreamFrameParser m_parser;
    std::mt19937_64 m_random;
    struct Pending {
        Transmission transmission;
        uint8_t id;
        uint8_t value;
        std::string note;
    };
    std::deque<Pending> m_outbox;
    SimMs m_lastScheduledMs = 0;
    uint64_t m_framesReceived = 0;
    std::optional<SimMs> m_hangUpMs;
    std::vector<CalibrationRecord> m_calibrations;
    std::vector<LogEntry> m_log;
    std::function<void(const LogEntry&)> m_observer;
};

} // namespace telvo
