// SPDX-License-Identifier: GPL-3.0-or-later
// The exchanges on the scheduler's virtual clock (the schedule the programs run) against the
// in-memory simulated gyro, a record of what they raise, and an oracle for the frames the device
// expects (built here from the protocol's byte tables, not with the codec).
#pragma once

#include "protocol/exchange.h"
#include "protocol/virtualclock.h"
#include "sim/memorylink.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace telvo::test {

using Bytes = std::vector<uint8_t>;
using Ms = VirtualClock::Ms;

struct StartEvent {
    Ms atMs;
    ExchangeKind kind;
    bool operator==(const StartEvent&) const = default;
};
struct EndEvent {
    Ms atMs;
    ExchangeKind kind;
    bool completed;
};

// The virtual clock, and every event the exchanges raise, with the time it arrived.
class VirtualHost : public VirtualClock, public IExchangeEvents {
public:
    std::vector<StartEvent> starts;
    std::vector<EndEvent> ends;
    std::vector<int> shownRows;
    std::vector<std::pair<ExchangeKind, int>> progress;
    std::vector<std::pair<Ms, ExchangeKind>> rounds; // when each round was queued
    std::vector<int> portFailures;                   // errno of each
    // Hooks a test may set: run at the end of the matching event.
    std::function<void(const EndEvent&)> onEnded;
    std::function<void(int)> onPortFailed;
    std::function<void()> onStarted, onShown, onProgress, onRound;

    void ExchangeStarted(ExchangeKind kind) override {
        starts.push_back({Now(), kind});
        Call(onStarted);
    }
    void ShowParameter(const ParameterRow& row) override {
        shownRows.push_back(int(&row - kParameterTable.data()));
        Call(onShown);
    }
    void Progress(ExchangeKind kind, int done) override {
        progress.emplace_back(kind, done);
        Call(onProgress);
    }
    void RoundQueued(ExchangeKind kind) override {
        rounds.emplace_back(Now(), kind);
        Call(onRound);
    }
    void ExchangeEnded(ExchangeKind kind, bool completed) override {
        ends.push_back({Now(), kind, completed});
        if (onEnded) {
            onEnded(ends.back());
        }
    }
    void PortFailed(const CSerialException& error) override {
        portFailures.push_back(error.Error());
        if (onPortFailed) {
            onPortFailed(error.Error());
        }
    }

    // The schedule's state, as a test sets or checks it.
    void StartTimer(int id) { Scheduler().StartTimer(id); }
    bool TimerRunning(int id) const { return Scheduler().TimerRunning(id); }
    bool AnyExchangeTimerRunning() const {
        return TimerRunning(kWriteTimer) || TimerRunning(kConfirmTimer) ||
               TimerRunning(kRequestTimer) || TimerRunning(kResponseTimer);
    }
    std::optional<Ms> PacerDue() const { return PacerDueMs(); }

private:
    static void Call(const std::function<void()>& hook) {
        if (hook) {
            hook();
        }
    }
};

inline std::string Hex(const Bytes& bytes) {
    std::ostringstream out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        static const char* digits = "0123456789ABCDEF";
        out << (i ? " " : "") << digits[bytes[i] >> 4] << digits[bytes[i] & 15];
    }
    return out.str();
}

inline Bytes FromHex(const std::string& text) {
    Bytes bytes;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        bytes.push_back(uint8_t(std::stoul(token, nullptr, 16)));
    }
    return bytes;
}

// Written out again here: the one's-complement sum and the escaping of a write frame.
inline uint8_t OracleSum(const uint8_t* bytes, std::size_t n) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += bytes[i];
        if (sum > 0xFF) {
            sum = (sum & 0xFF) + 1;
        }
    }
    return uint8_t(sum);
}
inline Bytes OracleCommand(uint8_t type, uint8_t id, uint8_t value) {
    Bytes f{0x7E, 0xBA, type, 0x30, 0x0C, id, value, 0, 0, 0};
    f[9] = uint8_t(0xFF - OracleSum(&f[2], 7));
    return f;
}
inline Bytes OracleOpening() {
    return OracleCommand(0x21, 0, 0);
}
inline Bytes OracleClosing() {
    return OracleCommand(0x20, 0, 0);
}
inline Bytes OracleRequest(uint8_t id) {
    return OracleCommand(0x30, id, 0);
}
inline Bytes OracleCalibration(uint8_t step) {
    return OracleCommand(0x31, 0x9D, step);
}
inline Bytes OracleWrite(uint8_t id, uint8_t value) {
    Bytes plain{0x7E, 0xBA, 0x31, 0x00, 0x10, id, value, 0, 0, 0};
    const uint8_t check = uint8_t(0xFF - OracleSum(&plain[2], 7));
    Bytes f(plain.begin(), plain.begin() + 6);
    auto stuff = [&f](uint8_t b) {
        if (b == 0x7E || b == 0x7D) {
            f.push_back(0x7D);
            f.push_back(uint8_t(b ^ 0x20));
        } else {
            f.push_back(b);
        }
    };
    stuff(value);
    f.push_back(0);
    f.push_back(0);
    stuff(check);
    return f;
}
// A response as a device sends it: everything after the start pair escaped.
inline Bytes OracleResponse(uint8_t id, uint8_t value) {
    Bytes plain{0x7E, 0xBA, 0x32, 0x30, 0x0C, id, value, 0, 0, 0};
    plain[9] = uint8_t(0xFF - OracleSum(&plain[2], 7));
    Bytes f{0x7E, 0xBA};
    for (std::size_t i = 2; i < plain.size(); ++i) {
        if (plain[i] == 0x7E || plain[i] == 0x7D) {
            f.push_back(0x7D);
            f.push_back(uint8_t(plain[i] ^ 0x20));
        } else {
            f.push_back(plain[i]);
        }
    }
    return f;
}

struct WireFrame {
    Ms atMs;
    Bytes bytes;
    bool operator==(const WireFrame&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const WireFrame& f) {
    return out << f.atMs << " ms: " << Hex(f.bytes);
}

// The frames a read that receives every value in its first round puts on the wire, with their
// times, when pressed at 0 ms.
inline std::vector<WireFrame> ExpectedCleanRead() {
    std::vector<WireFrame> frames;
    Ms t = kFramePauseMs;
    frames.push_back({t, OracleOpening()});
    for (const auto& row : kParameterTable) {
        t += kFramePauseMs;
        frames.push_back({t, OracleRequest(row.id)});
    }
    frames.push_back({t += kFramePauseMs, OracleOpening()});
    frames.push_back({t += kFramePauseMs, OracleClosing()});
    return frames;
}

// The same for a write of `record` whose every echo confirms in the first round.
inline std::vector<WireFrame> ExpectedCleanWrite(const GyroConfig& record) {
    std::vector<WireFrame> frames;
    Ms t = kFramePauseMs;
    frames.push_back({t, OracleOpening()});
    for (const auto& row : kParameterTable) {
        frames.push_back({t += kFramePauseMs, OracleWrite(row.id, WireValue(record, row))});
        frames.push_back({t += kFramePauseMs, OracleRequest(row.id)});
    }
    t += kFramePauseMs; // the round's closing wait
    frames.push_back({t += kFramePauseMs, OracleOpening()});
    t += kFramePauseMs; // the completion's wait
    frames.push_back({t += kFramePauseMs, OracleClosing()});
    return frames;
}

// A line the test scripts by hand: the test queues the bytes that arrive; writes are recorded.
class ScriptedLink : public ISerialLink {
public:
    explicit ScriptedLink(const VirtualHost& host) : m_host(host) {}
    std::size_t Write(const uint8_t* buffer, std::size_t count) override {
        if (!takesWrites) {
            return 0; // as a line whose far end has hung up
        }
        writes.push_back({m_host.Now(), Bytes(buffer, buffer + count)});
        return count;
    }
    std::size_t GetInputQueueCount() override {
        if (failWith) {
            throw CSerialException(*failWith);
        }
        return input.size();
    }
    std::size_t Read(uint8_t* buffer, std::size_t count) override {
        if (failWith) {
            throw CSerialException(*failWith);
        }
        const std::size_t n = std::min(count, input.size());
        std::copy_n(input.begin(), n, buffer);
        input.erase(input.begin(), input.begin() + std::ptrdiff_t(n));
        reads.push_back(n);
        return n;
    }
    void Arrive(const Bytes& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }

    std::vector<WireFrame> writes;
    std::deque<uint8_t> input;
    std::vector<std::size_t> reads;
    std::optional<int> failWith;
    bool takesWrites = true;

private:
    const VirtualHost& m_host;
};

// The exchanges on a virtual clock over a scripted line: the test puts the device's bytes on it.
struct ScriptedRig {
    explicit ScriptedRig(const GyroConfig& start = {}) : record(start) {
        host.Scheduler().Attach(exchanges);
        exchanges.SetLink(&line);
    }
    ScriptedRig(const ScriptedRig&) = delete;

    VirtualHost host;
    GyroConfig record;
    ScriptedLink line{host};
    ConfigExchanges exchanges{record, host.Scheduler(), host};
};

// The record, the host on its virtual clock, the simulated gyro on an in-memory line, and the
// exchanges between them.
struct SimRig {
    explicit SimRig(const Faults& faults = {}, const GyroConfig& device = DeviceFactoryConfig())
        : link(faults, device), exchanges(record, host.Scheduler(), host) {
        host.Scheduler().Attach(exchanges);
        link.UseClock([this] { return host.Now(); });
        exchanges.SetLink(&link);
    }
    SimRig(const SimRig&) = delete;

    std::vector<WireFrame> Wire() const {
        std::vector<WireFrame> frames;
        for (const auto& w : link.HostWrites()) {
            frames.push_back({w.atMs, w.bytes});
        }
        return frames;
    }
    std::vector<WireFrame> WireAfter(Ms fromMs) const {
        std::vector<WireFrame> frames;
        for (const auto& w : link.HostWrites()) {
            if (w.atMs > fromMs) {
                frames.push_back({w.atMs, w.bytes});
            }
        }
        return frames;
    }
    bool RunUntilEnded(Ms limitMs) {
        return host.RunWhile([this] { return exchanges.Running() != ExchangeKind::None; }, limitMs);
    }

    GyroConfig record;
    VirtualHost host;
    MemoryLink link;
    ConfigExchanges exchanges;
};

// Every frame is at least the pacing pause after the one before it.
inline ::testing::AssertionResult PacedAtLeast50Ms(const std::vector<WireFrame>& frames) {
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].atMs - frames[i - 1].atMs < kFramePauseMs) {
            return ::testing::AssertionFailure()
                   << "frame " << i << " at " << frames[i].atMs << " ms follows the one at "
                   << frames[i - 1].atMs << " ms";
        }
    }
    return ::testing::AssertionSuccess();
}

// The byte the record holds for a row in the form a device answer is stored.
inline ::testing::AssertionResult RecordHoldsAnswer(const GyroConfig& record,
                                                    const ParameterRow& row, uint8_t answer) {
    GyroConfig expected = record;
    StoreReceivedValue(expected, row, answer);
    if (expected == record) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << row.name << ": the record holds " << int(WireValue(record, row))
           << ", the device answered " << int(answer);
}

// The seven elements no parameter travels for.
struct Reserved {
    uint8_t dirGain2_2, levelGain_2, vertialGain_0, sideGain_1, levelComp_2, verticalComp_0,
        sideComp_1;
    bool operator==(const Reserved&) const = default;
};
inline Reserved ReservedOf(const GyroConfig& c) {
    return {c.dirGain2[2],  c.levelGain[2],    c.vertialGain[0], c.sideGain[1],
            c.levelComp[2], c.verticalComp[0], c.sideComp[1]};
}
inline void SetReserved(GyroConfig& c, uint8_t value) {
    c.dirGain2[2] = c.levelGain[2] = c.vertialGain[0] = c.sideGain[1] = c.levelComp[2] =
        c.verticalComp[0] = c.sideComp[1] = value;
}

} // namespace telvo::test
