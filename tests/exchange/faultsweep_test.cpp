// SPDX-License-Identifier: GPL-3.0-or-later
// A seeded sweep of the read and the write against a simulated gyro with faults on the line:
// dropped, damaged, split and late answers, stale echoes, a silent id, a wrong echo, a failing
// port. Each seed draws its faults and values; the invariants are the protocol's promises, not
// the code's steps.
// TELVO_EXCHANGE_SEEDS=N runs N seeds (default 300); TELVO_EXCHANGE_FIRST_SEED moves the start.
#include "tests/exchange/rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

namespace telvo::test {
namespace {

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    return std::strtoull(text, nullptr, 10);
}

// A response frame left on the line by an earlier run, arriving this long after Write is pressed.
struct StaleFrame {
    Ms afterPressMs;
    uint8_t id;
    uint8_t value;
};

struct Scenario {
    Faults faults;
    GyroConfig device;
    GyroConfig record; // before the read
    GyroConfig toWrite;
    std::optional<uint8_t> silent;
    std::optional<uint8_t> wrongEcho;
    std::optional<std::size_t> failAfterBytes;
    std::vector<StaleFrame> stale; // during the write
    std::string description;
};

Scenario Draw(uint64_t seed) {
    std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + 1);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    auto below = [&](uint64_t n) { return random() % n; };
    Scenario s;
    s.faults.seed = seed;
    s.faults.dropProbability = below(4) == 0 ? 0 : uniform(0, 0.3);
    s.faults.corruptProbability = below(4) == 0 ? 0 : uniform(0, 0.15);
    if (below(3) == 0) {
        s.faults.splitPauseMs = SimMs(1 + below(40));
    }
    switch (below(3)) {
    case 0:
        s.faults.latencyMs = 0;
        break;
    case 1:
        s.faults.latencyMs = SimMs(below(120));
        break;
    default:
        s.faults.latencyMs = SimMs(100 + below(600));
        break;
    }
    const uint8_t anyId = kParameterTable[below(kParameterCount)].id;
    switch (below(8)) {
    case 0:
        s.silent = anyId;
        s.faults.silentIds = {anyId};
        break;
    case 1:
        s.wrongEcho = anyId;
        s.faults.wrongEchoIds = {anyId};
        break;
    case 2:
        s.failAfterBytes = std::size_t(below(600));
        break;
    default:
        break;
    }

    // The device's bytes and the record's, drawn over every value a byte can hold.
    s.device = DeviceFactoryConfig();
    s.record = DeviceFactoryConfig();
    s.toWrite = DeviceFactoryConfig();
    for (const auto& row : kParameterTable) {
        switch (row.kind) {
        case ParamKind::Integer:
            s.device.*row.integer = int32_t(below(256));
            s.record.*row.integer = int32_t(below(256));
            s.toWrite.*row.integer = int32_t(below(256));
            break;
        case ParamKind::ArrayElement:
            (s.device.*row.array)[row.element] = uint8_t(below(256));
            (s.record.*row.array)[row.element] = uint8_t(below(256));
            (s.toWrite.*row.array)[row.element] = uint8_t(below(256));
            break;
        case ParamKind::Flag:
            s.device.*row.flag = uint8_t(below(4) == 0 ? below(256) : below(2));
            s.record.*row.flag = uint8_t(below(2));
            s.toWrite.*row.flag = uint8_t(below(2));
            break;
        }
    }
    if (s.wrongEcho) {
        // A lying device answers its old value plus one, also to requests still in flight from
        // before Write was pressed. Echo confirmation cannot tell such an answer, once it comes
        // after the write frame, from a true one, so the sweep never lets the lie equal the value
        // written.
        const ParameterRow& row = kParameterTable[*FindParameter(*s.wrongEcho)];
        const uint8_t lie = uint8_t(WireValue(s.device, row) + 1);
        if (WireValue(s.toWrite, row) == lie) {
            StoreReceivedValue(s.toWrite, row, uint8_t(lie + 1));
            if (row.kind == ParamKind::Flag) {
                s.toWrite.*row.flag = uint8_t(lie == 0 ? 1 : 0);
            }
        }
    }
    SetReserved(s.device, uint8_t(below(256)));
    SetReserved(s.record, uint8_t(below(256)));
    if (below(3) != 0) {
        const std::size_t count = 1 + below(12);
        for (std::size_t k = 0; k < count; ++k) {
            const ParameterRow& row = kParameterTable[below(kParameterCount)];
            // Mostly the echo of the value about to be written (an earlier write of the same file,
            // interrupted), else the device's own value. The rows of a silent or lying device get
            // none: one that comes after the write frame rightly confirms what the device stores.
            const uint8_t value =
                below(3) != 0 ? WireValue(s.toWrite, row) : WireValue(s.device, row);
            const Ms afterPressMs = below(3) == 0 ? 0 : Ms(below(3000));
            if (row.id != s.silent && row.id != s.wrongEcho) {
                s.stale.push_back({afterPressMs, row.id, value});
            }
        }
    }

    std::ostringstream d;
    d << "seed " << seed << ": drop " << s.faults.dropProbability << ", corrupt "
      << s.faults.corruptProbability << ", split "
      << (s.faults.splitPauseMs ? std::to_string(*s.faults.splitPauseMs) + " ms" : "no")
      << ", latency " << s.faults.latencyMs << " ms";
    if (s.silent) {
        d << ", silent id 0x" << std::hex << int(*s.silent) << std::dec;
    }
    if (s.wrongEcho) {
        d << ", wrong echo id 0x" << std::hex << int(*s.wrongEcho) << std::dec;
    }
    if (s.failAfterBytes) {
        d << ", port fails after " << *s.failAfterBytes << " bytes";
    }
    if (!s.stale.empty()) {
        d << ", " << s.stale.size() << " stale echoes";
    }
    s.description = d.str();
    return s;
}

constexpr Ms kRunLimitMs = 120'000;    // of virtual time, for one exchange
constexpr Ms kSettledAfterMs = 60'000; // by then only a stuck id is still asked for

// Frames sent after `fromMs` are opening frames, or frames (write or request) for `id` only.
::testing::AssertionResult OnlyAsksFor(const std::vector<WireFrame>& frames, uint8_t id) {
    std::size_t forId = 0;
    for (const auto& f : frames) {
        if (f.bytes == OracleOpening()) {
            continue;
        }
        if (f.bytes.size() < 7 || f.bytes[5] != id || (f.bytes[2] != 0x30 && f.bytes[2] != 0x31)) {
            return ::testing::AssertionFailure() << "unexpected frame " << f;
        }
        ++forId;
    }
    if (forId == 0) {
        return ::testing::AssertionFailure() << "nothing was asked for any more";
    }
    return ::testing::AssertionSuccess();
}

// The read's invariants at the moment it completes.
void CheckCompletedRead(SimRig& rig, const Scenario& s, const Reserved& reserved) {
    EXPECT_EQ(rig.exchanges.DoneCount(), int(kParameterCount));
    for (const auto& row : kParameterTable) {
        uint8_t answer = *rig.link.Device().StoredValue(row.id);
        if (s.wrongEcho == row.id) {
            answer = uint8_t(answer + 1); // what the device said is what a read can know
        }
        EXPECT_TRUE(RecordHoldsAnswer(rig.record, row, answer));
    }
    EXPECT_EQ(ReservedOf(rig.record), reserved);
    std::set<int> shown(rig.host.shownRows.begin(), rig.host.shownRows.end());
    EXPECT_EQ(shown.size(), kParameterCount);
}

void CheckCompletedWrite(SimRig& rig) {
    EXPECT_EQ(rig.exchanges.DoneCount(), int(kParameterCount));
    for (const auto& row : kParameterTable) {
        EXPECT_EQ(*rig.link.Device().StoredValue(row.id), WireValue(rig.record, row)) << row.name;
    }
}

void CheckEverythingStopped(SimRig& rig) {
    EXPECT_EQ(rig.host.portFailures.size(), 1u);
    EXPECT_EQ(rig.exchanges.Running(), ExchangeKind::None);
    EXPECT_EQ(rig.exchanges.QueuedItems(), 0u);
    EXPECT_FALSE(rig.host.PacerDue());
    EXPECT_FALSE(rig.host.AnyExchangeTimerRunning());
    EXPECT_FALSE(rig.host.TimerRunning(kIdleTimer));
}

struct Tally {
    int readsCompleted = 0, writesCompleted = 0, stuckReads = 0, stuckWrites = 0, portFailures = 0;
    std::size_t staleFrames = 0;
};

// At every moment of the write: a row is confirmed only while the device holds its byte.
bool NothingConfirmedThatTheDeviceLacks(SimRig& rig) {
    if (rig.exchanges.Running() != ExchangeKind::Write) {
        return true;
    }
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const ParameterRow& row = kParameterTable[i];
        const uint8_t held = *rig.link.Device().StoredValue(row.id);
        if (rig.exchanges.Flags()[i] && held != WireValue(rig.record, row)) {
            ADD_FAILURE() << row.name << " confirmed at " << rig.host.Now()
                          << " ms while the device holds " << int(held) << ", not "
                          << int(WireValue(rig.record, row));
            return false;
        }
    }
    return true;
}

void RunScenario(uint64_t seed, Tally& tally) {
    const Scenario s = Draw(seed);
    SCOPED_TRACE(s.description);
    SimRig rig(s.faults, s.device);
    rig.record = s.record;
    if (s.failAfterBytes) {
        rig.link.FailAfter(*s.failAfterBytes);
    }
    const Reserved reserved = ReservedOf(rig.record);
    bool stuckSeen = false;
    rig.host.onEnded = [&](const EndEvent& e) {
        if (!e.completed) {
            return;
        }
        // Nothing completes while a value is missing or unconfirmed.
        EXPECT_FALSE(s.silent) << "completed with a silent id";
        if (e.kind == ExchangeKind::Read) {
            CheckCompletedRead(rig, s, reserved);
        } else {
            EXPECT_FALSE(s.wrongEcho) << "a write completed with a wrong echo";
            CheckCompletedWrite(rig);
        }
    };

    // Read.
    rig.exchanges.PressRead();
    rig.RunUntilEnded(rig.host.Now() + kRunLimitMs);
    EXPECT_TRUE(PacedAtLeast50Ms(rig.Wire()));
    if (s.failAfterBytes) {
        if (!rig.host.portFailures.empty()) {
            CheckEverythingStopped(rig);
            const Ms failedAt = *rig.host.LastEventMs();
            EXPECT_TRUE(rig.WireAfter(failedAt).empty());
            rig.host.RunUntil(rig.host.Now() + 10'000);
            EXPECT_EQ(rig.host.portFailures.size(), 1u);
            EXPECT_TRUE(rig.WireAfter(failedAt).empty());
            ++tally.portFailures;
            return;
        }
        // Fewer bytes arrived than the budget: the read completed normally.
    }
    if (s.silent) {
        EXPECT_EQ(rig.exchanges.Running(), ExchangeKind::Read);
        ASSERT_EQ(rig.host.starts.size(), 1u);
        EXPECT_EQ(rig.host.starts[0].kind, ExchangeKind::Read);
        EXPECT_TRUE(rig.host.ends.empty());
        EXPECT_TRUE(
            OnlyAsksFor(rig.WireAfter(rig.host.Now() - kRunLimitMs + kSettledAfterMs), *s.silent));
        stuckSeen = true;
        ++tally.stuckReads;
    } else {
        ASSERT_EQ(rig.exchanges.Running(), ExchangeKind::None) << "the read never completed";
        ASSERT_FALSE(rig.host.ends.empty());
        EXPECT_TRUE(rig.host.ends.back().completed);
        EXPECT_EQ(rig.host.ends.back().kind, ExchangeKind::Read);
        EXPECT_EQ(rig.host.starts.size(), 1u);
        EXPECT_TRUE(rig.host.TimerRunning(kIdleTimer));
        ++tally.readsCompleted;
    }

    // Write a new record (Write stops a read that is stuck on a silent id).
    const Ms writeStart = rig.host.Now();
    rig.record = s.toWrite;
    SetReserved(rig.record, 0x5A);
    for (const StaleFrame& f : s.stale) {
        rig.link.Inject(writeStart + f.afterPressMs, OracleResponse(f.id, f.value));
    }
    tally.staleFrames += s.stale.size();
    rig.exchanges.PressWrite();
    rig.host.RunWhile(
        [&] {
            return NothingConfirmedThatTheDeviceLacks(rig) &&
                   rig.exchanges.Running() != ExchangeKind::None;
        },
        writeStart + kRunLimitMs);
    ASSERT_FALSE(::testing::Test::HasFailure());
    EXPECT_TRUE(PacedAtLeast50Ms(rig.Wire()));
    if (s.failAfterBytes && !rig.host.portFailures.empty()) {
        CheckEverythingStopped(rig);
        ++tally.portFailures;
        return;
    }
    const std::optional<uint8_t> stuck = s.silent ? s.silent : s.wrongEcho;
    if (stuck) {
        EXPECT_EQ(rig.exchanges.Running(), ExchangeKind::Write);
        EXPECT_EQ(rig.exchanges.DoneCount(), int(kParameterCount) - 1);
        EXPECT_TRUE(OnlyAsksFor(rig.WireAfter(writeStart + kSettledAfterMs), *stuck));
        stuckSeen = true;
        ++tally.stuckWrites;
    } else {
        ASSERT_EQ(rig.exchanges.Running(), ExchangeKind::None) << "the write never completed";
        EXPECT_TRUE(rig.host.ends.back().completed);
        EXPECT_EQ(rig.host.ends.back().kind, ExchangeKind::Write);
        ASSERT_EQ(rig.host.starts.size(), 2u);
        EXPECT_EQ(rig.host.starts[1], (StartEvent{writeStart, ExchangeKind::Write}));
        ++tally.writesCompleted;
    }
    EXPECT_EQ(stuckSeen, stuck.has_value());
    EXPECT_TRUE(rig.host.portFailures.empty());
}

TEST(FaultSweep, InvariantsHoldForEverySeed) {
    const uint64_t first = EnvNumber("TELVO_EXCHANGE_FIRST_SEED", 1);
    const uint64_t count = EnvNumber("TELVO_EXCHANGE_SEEDS", 300);
    Tally tally;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        RunScenario(seed, tally);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) {
            ADD_FAILURE() << "stopped at the first failing seed: " << seed
                          << " (rerun with TELVO_EXCHANGE_FIRST_SEED=" << seed
                          << " TELVO_EXCHANGE_SEEDS=1)";
            return;
        }
    }
    std::cout << count << " seeds: " << tally.readsCompleted << " reads and "
              << tally.writesCompleted << " writes completed, " << tally.stuckReads << " reads and "
              << tally.stuckWrites << " writes kept asking for a stuck id, " << tally.portFailures
              << " port failures reported once, " << tally.staleFrames
              << " stale echoes confirmed nothing the device lacked\n";
    // The sweep must have exercised every ending, or it proves little.
    if (count >= 100) {
        EXPECT_GT(tally.readsCompleted, 0);
        EXPECT_GT(tally.writesCompleted, 0);
        EXPECT_GT(tally.stuckReads, 0);
        EXPECT_GT(tally.stuckWrites, tally.stuckReads);
        EXPECT_GT(tally.portFailures, 0);
        EXPECT_GT(tally.staleFrames, 0u);
    }
}

} // namespace
} // namespace telvo::test
