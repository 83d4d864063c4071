// SPDX-License-Identifier: GPL-3.0-or-later
// Which answers count: an echo only once its value has been written in this run, a response cut
// anywhere by the end of a drained block exactly once, and with read verification a value only
// when two answers agree.
#include "tests/exchange/rig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telvo::test {
namespace {

std::size_t IndexOf(uint8_t id) {
    return *FindParameter(id);
}

// Every row holds another byte than the device's.
GyroConfig RecordUnlike(const GyroConfig& device) {
    GyroConfig record = device;
    for (const auto& row : kParameterTable) {
        const uint8_t held = WireValue(device, row);
        if (row.kind == ParamKind::Flag) {
            record.*row.flag = held == 0 ? 1 : 0;
        } else {
            StoreReceivedValue(record, row, uint8_t(held + 1));
        }
    }
    return record;
}

std::size_t WriteFramesFor(const std::vector<WireFrame>& wire, uint8_t id) {
    std::size_t n = 0;
    for (const auto& f : wire) {
        n += f.bytes.size() >= 10 && f.bytes[2] == 0x31 && f.bytes[3] == 0x00 && f.bytes[5] == id;
    }
    return n;
}

::testing::AssertionResult DeviceHoldsTheRecord(const SimRig& rig) {
    for (const auto& row : kParameterTable) {
        const uint8_t held = *rig.link.Device().StoredValue(row.id);
        if (held != WireValue(rig.record, row)) {
            return ::testing::AssertionFailure()
                   << row.name << ": the device holds " << int(held) << ", the record "
                   << int(WireValue(rig.record, row));
        }
    }
    return ::testing::AssertionSuccess();
}

// --- Echoes that come before their write frame ---

TEST(StaleEchoes, EchoesOfTheRecordBeforeTheirWriteFrameConfirmNothing) {
    SimRig rig; // the device holds the factory values, the record other ones everywhere
    rig.record = RecordUnlike(rig.link.Device().Config());
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const ParameterRow& row = kParameterTable[i];
        const Bytes echo = OracleResponse(row.id, WireValue(rig.record, row));
        rig.link.Inject(0, echo); // waiting in the port when Write is pressed
        // And again 25 ms before the row's write frame of the first round goes out.
        rig.link.Inject(Ms(75 + 100 * i), echo);
    }
    rig.exchanges.PressWrite();
    ASSERT_TRUE(rig.RunUntilEnded(20'000));

    EXPECT_TRUE(rig.host.ends.back().completed);
    EXPECT_TRUE(DeviceHoldsTheRecord(rig));
    for (const auto& row : kParameterTable) {
        EXPECT_EQ(WriteFramesFor(rig.Wire(), row.id), 1u) << row.name;
    }
    EXPECT_EQ(rig.exchanges.FramesSent(), 55u) << "the stale echoes cost no round either";
}

TEST(StaleEchoes, OnlyAnEchoOfTheByteLastWrittenConfirms) {
    ScriptedRig rig;
    auto& [host, record, line, exchanges] = rig;
    ApplyDefaults(record); // WING_TYPE 0
    exchanges.PressWrite();
    host.RunUntil(100);
    ASSERT_EQ(line.writes.back(), (WireFrame{100, OracleWrite(0x80, 0)}));

    record.WING_TYPE = 2; // edited after 0 went out
    line.Arrive(OracleResponse(0x80, 2));
    line.Arrive(OracleResponse(0x80, 0));
    host.RunUntil(150);
    EXPECT_FALSE(exchanges.Flags()[0]) << "2 was never written, 0 is no longer the record's";

    // The next round writes 2; its echo confirms.
    host.RunWhile([&line = line] { return line.writes.back().bytes != OracleWrite(0x80, 2); },
                  10'000);
    line.Arrive(OracleResponse(0x80, 2));
    host.RunUntil(host.Now() + 50);
    EXPECT_TRUE(exchanges.Flags()[0]);
}

TEST(StaleEchoes, AWriteFrameTheLineDidNotTakeIsNotWritten) {
    ScriptedRig rig;
    auto& [host, record, line, exchanges] = rig;
    ApplyDefaults(record);
    line.takesWrites = false;
    exchanges.PressWrite();
    host.RunUntil(2700); // the whole first round went to a line that took none of it
    for (const auto& row : kParameterTable) {
        line.Arrive(OracleResponse(row.id, WireValue(record, row)));
    }
    host.RunUntil(2750);
    ASSERT_EQ(exchanges.DoneCount(), 0);

    line.takesWrites = true;
    host.RunWhile(
        [&line = line] { return line.writes.empty() || line.writes.back().bytes[2] != 0x31; },
        10'000);
    ASSERT_FALSE(line.writes.empty());
    const uint8_t id = line.writes.back().bytes[5]; // the first write frame the line took
    line.Arrive(OracleResponse(id, WireValue(record, kParameterTable[IndexOf(id)])));
    host.RunUntil(host.Now() + 50);
    EXPECT_EQ(exchanges.DoneCount(), 1);
    EXPECT_TRUE(exchanges.Flags()[IndexOf(id)]);
}

// --- Responses cut by the end of a drained block ---

struct CutCase {
    const char* name;
    uint8_t id;
    uint8_t value;
    const char* wire; // as the device sends it
};
const CutCase kCutCases[] = {
    {"no escape", 0x85, 50, "7E BA 32 30 0C 85 32 00 00 D9"},
    {"escaped value 0x7E", 0x83, 0x7E, "7E BA 32 30 0C 83 7D 5E 00 00 8F"},
    {"escaped value 0x7D", 0x86, 0x7D, "7E BA 32 30 0C 86 7D 5D 00 00 8D"},
    // levelComp[1] at its default 128.
    {"escaped check byte 0x7E", 0x92, 0x80, "7E BA 32 30 0C 92 80 00 00 7D 5E"},
    {"escaped check byte 0x7D", 0x92, 0x81, "7E BA 32 30 0C 92 81 00 00 7D 5D"},
    {"escaped value and check byte", 0x95, 0x7D, "7E BA 32 30 0C 95 7D 5D 00 00 7D 5E"},
};

TEST(CutResponses, ACutAnywhereGivesTheAnswerOnceWhenTheRestArrives) {
    for (const auto& c : kCutCases) {
        const Bytes wire = OracleResponse(c.id, c.value);
        ASSERT_EQ(Hex(wire), c.wire);
        const std::size_t row = IndexOf(c.id);
        for (std::size_t cut = 1; cut < wire.size(); ++cut) {
            for (const bool verify : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", cut after byte " + std::to_string(cut) +
                             (verify ? ", verified" : ""));
                ScriptedRig rig;
                auto& [host, record, line, exchanges] = rig;
                exchanges.SetVerifyReads(verify);
                exchanges.PressRead();
                line.Arrive(Bytes(wire.begin(), wire.begin() + std::ptrdiff_t(cut)));
                host.RunUntil(50); // the first pacer fire drains the first part
                EXPECT_TRUE(host.shownRows.empty());
                line.Arrive(Bytes(wire.begin() + std::ptrdiff_t(cut), wire.end()));
                host.RunUntil(100);
                if (verify) {
                    // One answer, even cut in two, is one answer: a second one must agree.
                    EXPECT_FALSE(exchanges.Flags()[row]);
                    EXPECT_TRUE(host.shownRows.empty());
                    line.Arrive(wire);
                    host.RunUntil(150);
                }
                EXPECT_TRUE(exchanges.Flags()[row]);
                EXPECT_EQ(host.shownRows, (std::vector<int>{int(row)}));
                EXPECT_TRUE(RecordHoldsAnswer(record, kParameterTable[row], c.value));
            }
        }
    }
}

TEST(CutResponses, AGyroThatPausesAfterAnEscapeByteCostsNoRound) {
    for (const SimMs pause : {20, 60, 120, 300}) {
        SCOPED_TRACE("pause " + std::to_string(pause) + " ms");
        Faults faults;
        faults.splitPauseMs = pause;
        faults.splitAfterEscape = true;
        SimRig rig(faults); // levelComp[1] 128: its check byte goes out as 7D 5E
        rig.exchanges.PressRead();
        ASSERT_TRUE(rig.RunUntilEnded(10'000));

        EXPECT_EQ(rig.Wire(), ExpectedCleanRead());
        for (const auto& row : kParameterTable) {
            EXPECT_TRUE(RecordHoldsAnswer(rig.record, row, *rig.link.Device().StoredValue(row.id)));
        }
        std::size_t splits = 0;
        for (const auto& entry : rig.link.Device().Log()) {
            splits += entry.note == "split fault: part 1 of 2";
        }
        EXPECT_EQ(splits, 1u);
    }
}

// --- Read verification ---

TEST(VerifiedRead, AValueReachesTheRecordOnlyWhenTwoAnswersAgree) {
    ScriptedRig rig;
    auto& [host, record, line, exchanges] = rig;
    ApplyDefaults(record);
    exchanges.SetVerifyReads(true);
    exchanges.PressRead();
    const auto answer = [&line = line, &host = host](uint8_t value) {
        line.Arrive(OracleResponse(0x80, value));
        host.RunUntil(host.Now() + 50);
    };
    answer(1);
    answer(2); // disagrees: 2 is the new candidate
    EXPECT_FALSE(exchanges.Flags()[0]);
    EXPECT_EQ(record.WING_TYPE, 0);
    EXPECT_TRUE(host.shownRows.empty());
    EXPECT_EQ(host.progress.back(), std::make_pair(ExchangeKind::Read, 0));
    answer(2);
    EXPECT_TRUE(exchanges.Flags()[0]);
    EXPECT_EQ(record.WING_TYPE, 2);
    EXPECT_EQ(host.shownRows, (std::vector<int>{0}));
    EXPECT_EQ(host.progress.back(), std::make_pair(ExchangeKind::Read, 1));
    answer(3); // a confirmed value stays
    answer(3);
    EXPECT_EQ(record.WING_TYPE, 2);
    EXPECT_EQ(host.shownRows.size(), 1u);
    // The window's read, without verification, still takes every answer as it comes.
    exchanges.SetVerifyReads(false);
    exchanges.PressRead();
    answer(1);
    EXPECT_EQ(record.WING_TYPE, 1);
}

// A device whose values include those a one-byte check byte confuses most easily.
GyroConfig DeviceWithEdgeValues() {
    GyroConfig device = DeviceFactoryConfig();
    device.WING_TYPE = 2;
    device.dirGain[0] = 0x00;
    device.dirGain[1] = 0xFF;
    device.dirGain[2] = 0x00;
    device.dirGain2[0] = 0xFF;
    device.stabGain[0] = 0x7E;
    device.stabGain[1] = 0x7D;
    device.levelComp[0] = 148;
    device.flagAux1EN = 1;
    device.flagTelvoEN = 0;
    return device;
}

TEST(VerifiedRead, OnALineThatDamagesValuesUnseenGivesTheDevicesExactValues) {
    const GyroConfig device = DeviceWithEdgeValues();
    int wrongWithoutVerification = 0;
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Faults faults;
        faults.seed = seed;
        faults.valueCorruptProbability = 0.2;
        for (const bool verify : {false, true}) {
            SimRig rig(faults, device);
            rig.record = DeviceFactoryConfig();
            SetReserved(rig.record, 0x3C);
            rig.exchanges.SetVerifyReads(verify);
            rig.exchanges.PressRead();
            ASSERT_TRUE(rig.RunUntilEnded(60'000));
            ASSERT_TRUE(rig.host.ends.back().completed);
            bool exact = true;
            for (const auto& row : kParameterTable) {
                const auto holds = RecordHoldsAnswer(rig.record, row, WireValue(device, row));
                exact = exact && holds;
                if (verify) {
                    EXPECT_TRUE(holds);
                }
            }
            EXPECT_EQ(ReservedOf(rig.record).dirGain2_2, 0x3C);
            wrongWithoutVerification += !verify && !exact;
        }
    }
    // The damage is real: without verification some of these reads stored a wrong value.
    EXPECT_GT(wrongWithoutVerification, 5);
}

} // namespace
} // namespace telvo::test
