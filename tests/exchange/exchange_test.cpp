// SPDX-License-Identifier: GPL-3.0-or-later
// The read and write exchanges and the calibration command on a virtual clock
// (with the window's timers 0 to 4), and the frame pacer that replaces a blocking pause.
#include "tests/exchange/rig.h"
#include "tests/support/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace telvo::test {
namespace {

// A device whose values differ from the defaults everywhere, so a read visibly changes the record,
// with the bytes the wire treats apart: values that travel escaped, a flag byte other than 0 or 1,
// and reserved elements of its own.
GyroConfig DistinctDevice() {
    GyroConfig d = testing::NonDefaultRecord();
    d.WING_TYPE = 2;
    d.dirGain[1] = 0x7E; // answered as 7D 5E
    d.stabGain[2] = 0x7D;
    d.flagTelvoEN = 5; // a flag byte other than 0 or 1: the read stores 1
    d.flagAux1EN = 1;
    d.flagAux2EN = 0;
    d.simpleMode = 200;
    SetReserved(d, 0x44);
    return d;
}

GyroConfig RecordWithReserved(uint8_t reserved) {
    GyroConfig r;
    ApplyDefaults(r);
    SetReserved(r, reserved);
    return r;
}

int IndexOf(uint8_t id) {
    return int(*FindParameter(id));
}

// --- Read ---

TEST(ReadExchange, CleanDeviceGivesTheExactFrameSequenceFiftyMsApart) {
    SimRig rig({}, DistinctDevice());
    rig.record = RecordWithReserved(0xEE);
    rig.exchanges.PressRead();
    ASSERT_TRUE(rig.RunUntilEnded(10'000));

    const auto expected = ExpectedCleanRead();
    ASSERT_EQ(expected.size(), 29u);
    EXPECT_EQ(rig.Wire(), expected);
    EXPECT_EQ(rig.exchanges.FramesSent(), 29u);
    // The protocol's worked examples, literally.
    EXPECT_EQ(Hex(expected.front().bytes), "7E BA 21 30 0C 00 00 00 00 A2");
    EXPECT_EQ(Hex(expected[1].bytes), "7E BA 30 30 0C 80 00 00 00 13");
    EXPECT_EQ(Hex(expected[26].bytes), "7E BA 30 30 0C 9C 00 00 00 F6");
    EXPECT_EQ(Hex(expected.back().bytes), "7E BA 20 30 0C 00 00 00 00 A3");
}

TEST(ReadExchange, CompletesRightAfterTheClosingFrame) {
    SimRig rig({}, DistinctDevice());
    rig.exchanges.PressRead();
    ASSERT_TRUE(rig.RunUntilEnded(10'000));

    EXPECT_EQ(rig.host.starts, (std::vector<StartEvent>{{0, ExchangeKind::Read}}));
    ASSERT_EQ(rig.host.ends.size(), 1u);
    EXPECT_EQ(rig.host.ends[0].atMs, 1450); // the closing frame's own moment
    EXPECT_EQ(rig.host.ends[0].kind, ExchangeKind::Read);
    EXPECT_TRUE(rig.host.ends[0].completed);
    EXPECT_FALSE(rig.host.AnyExchangeTimerRunning());
    EXPECT_TRUE(rig.host.TimerRunning(kIdleTimer));
    EXPECT_EQ(rig.exchanges.Running(), ExchangeKind::None);
    EXPECT_EQ(rig.exchanges.DoneCount(), 26);
    EXPECT_EQ(rig.host.progress.back(), std::make_pair(ExchangeKind::Read, 26));
}

TEST(ReadExchange, StoresEveryValueByThePartsRulesAndKeepsReservedElements) {
    const GyroConfig device = DistinctDevice();
    SimRig rig({}, device);
    rig.record = RecordWithReserved(0xEE);
    const Reserved reserved = ReservedOf(rig.record);
    rig.exchanges.PressRead();
    ASSERT_TRUE(rig.RunUntilEnded(10'000));

    for (const auto& row : kParameterTable) {
        EXPECT_TRUE(RecordHoldsAnswer(rig.record, row, *rig.link.Device().StoredValue(row.id)));
    }
    EXPECT_EQ(rig.record.WING_TYPE, 2);     // zero-extended, and the wing type page told
    EXPECT_EQ(rig.record.flagTelvoEN, 1);   // 5 on the wire stores 1
    EXPECT_EQ(rig.record.simpleMode, 1);    // 200 stores 1
    EXPECT_EQ(rig.record.dirGain[1], 0x7E); // arrived as 7D 5E
    EXPECT_EQ(rig.record.stabGain[2], 0x7D);
    EXPECT_EQ(ReservedOf(rig.record), reserved);
    EXPECT_EQ(rig.record.dirGain2[2], 0xEE);
    // Each row shown once, from the wing type to the Telvo enable flag.
    std::vector<int> shown = rig.host.shownRows;
    std::sort(shown.begin(), shown.end());
    std::vector<int> all(kParameterCount);
    for (int i = 0; i < int(kParameterCount); ++i) {
        all[std::size_t(i)] = i;
    }
    EXPECT_EQ(shown, all);
    EXPECT_EQ(kParameterTable[std::size_t(rig.host.shownRows.front())].integer,
              &GyroConfig::WING_TYPE);
    EXPECT_EQ(kParameterTable[std::size_t(rig.host.shownRows.back())].flag,
              &GyroConfig::flagTelvoEN);
}

TEST(ReadExchange, PressSetsTimersAndTipAndQueuesTheFirstRoundAtOnce) {
    SimRig rig;
    rig.host.StartTimer(kIdleTimer); // connected, idle
    rig.host.StartTimer(kWriteTimer);
    rig.exchanges.PressRead();
    EXPECT_FALSE(rig.host.TimerRunning(kWriteTimer));
    EXPECT_FALSE(rig.host.TimerRunning(kConfirmTimer));
    EXPECT_TRUE(rig.host.TimerRunning(kRequestTimer));
    EXPECT_TRUE(rig.host.TimerRunning(kResponseTimer));
    EXPECT_FALSE(rig.host.TimerRunning(kIdleTimer));
    EXPECT_EQ(rig.exchanges.Running(), ExchangeKind::Read);
    EXPECT_EQ(rig.exchanges.QueuedItems(), 27u); // opening frame and 26 requests
    ASSERT_TRUE(rig.host.PacerDue());
    EXPECT_EQ(*rig.host.PacerDue(), 50);
    EXPECT_TRUE(rig.link.HostWrites().empty()); // nothing is sent inside the press
}

TEST(ReadExchange, ResponsesForIdsOutsideTheTableChangeNothing) {
    ScriptedRig rig(RecordWithReserved(0xEE));
    auto& [host, record, line, exchanges] = rig;
    exchanges.PressRead();
    const GyroConfig before = record;
    for (uint8_t id : {0x8A, 0x9D, 0xA0, 0x7F, 0xAB, 0x8B, 0x8F, 0x93, 0x94, 0x98, 0xA7}) {
        line.Arrive(OracleResponse(id, 0x55));
    }
    host.RunUntil(600); // pacer fires and a response tick drain them
    EXPECT_EQ(record, before);
    EXPECT_EQ(exchanges.DoneCount(), 0);
    EXPECT_TRUE(host.shownRows.empty());
    EXPECT_TRUE(line.input.empty());
}

TEST(ReadExchange, OneValueOnTheWireIsStoredAndShown) {
    ScriptedRig rig(RecordWithReserved(0xEE));
    auto& [host, record, line, exchanges] = rig;
    exchanges.PressRead();
    line.Arrive(OracleResponse(0x80, 2));
    line.Arrive(OracleResponse(0x9C, 5));
    host.RunUntil(50);
    EXPECT_EQ(record.WING_TYPE, 2);
    EXPECT_EQ(record.flagTelvoEN, 1);
    EXPECT_EQ(host.shownRows, (std::vector<int>{0, IndexOf(0x9C)}));
    EXPECT_TRUE(exchanges.Flags()[0]);
    EXPECT_TRUE(exchanges.Flags()[std::size_t(IndexOf(0x9C))]);
    EXPECT_EQ(exchanges.DoneCount(), 2);
    // A value that arrives again is stored and shown again.
    line.Arrive(OracleResponse(0x80, 1));
    host.RunUntil(100);
    EXPECT_EQ(record.WING_TYPE, 1);
    EXPECT_EQ(host.shownRows.size(), 3u);
    EXPECT_EQ(exchanges.DoneCount(), 2);
}

TEST(ReadExchange, ARowAnsweredBeforeItsTurnIsNotAskedForAgain) {
    ScriptedRig rig;
    auto& [host, record, line, exchanges] = rig;
    exchanges.PressRead();
    line.Arrive(OracleResponse(0x9C, 1)); // waiting in the port before its request went out
    host.RunUntil(1300);                  // the whole first round, one request short
    for (const auto& w : line.writes) {
        EXPECT_NE(w.bytes, OracleRequest(0x9C));
    }
    EXPECT_EQ(line.writes.size(), 26u); // opening frame and 25 requests
}

TEST(ReadExchange, MoreThan1024WaitingBytesAreDrainedABlockAtATime) {
    ScriptedRig rig;
    auto& [host, record, line, exchanges] = rig;
    exchanges.PressRead();
    for (int i = 0; i < 120; ++i) { // 1200 bytes
        line.Arrive(OracleResponse(0x85, uint8_t(i)));
    }
    host.RunUntil(50);
    ASSERT_EQ(line.reads.size(), 1u);
    EXPECT_EQ(line.reads[0], kReadBlockSize);
    host.RunUntil(100);
    ASSERT_EQ(line.reads.size(), 2u);
    EXPECT_EQ(line.reads[1], 1200 - kReadBlockSize);
    // The frame cut by the block's end is completed by the next block: all 120 are stored.
    EXPECT_EQ(record.stabGain[0], 119);
    EXPECT_EQ(host.shownRows.size(), 120u);
}

TEST(ReadExchange, ASilentIdKeepsTheExchangeRunningAskingOnlyForThatId) {
    Faults faults;
    faults.silentIds = {0x87};
    SimRig rig(faults);
    rig.exchanges.PressRead();
    rig.host.RunUntil(10'000);
    EXPECT_EQ(rig.exchanges.Running(), ExchangeKind::Read);
    EXPECT_EQ(rig.exchanges.DoneCount(), 25);
    EXPECT_EQ(rig.host.starts, (std::vector<StartEvent>{{0, ExchangeKind::Read}}));
    EXPECT_TRUE(rig.host.ends.empty());
    // After the first round: the round of the ticks at 500 and 1000, which came while the first
    // one went out, follows the drain 50 ms after its last frame; then one round per request
    // tick, each the opening frame and that one request.
    const auto later = rig.WireAfter(1350);
    std::vector<Ms> expectedStarts = {1400, 1500};
    for (Ms tick = 2000; tick <= 9500; tick += 500) {
        expectedStarts.push_back(tick + 50);
    }
    ASSERT_EQ(later.size(), 2 * expectedStarts.size());
    for (std::size_t i = 0; i < later.size(); i += 2) {
        const Ms start = expectedStarts[i / 2];
        EXPECT_EQ(later[i], (WireFrame{start, OracleOpening()}));
        EXPECT_EQ(later[i + 1], (WireFrame{start + 50, OracleRequest(0x87)}));
    }
}

TEST(ReadExchange, WithLatencyEveryFrameStillKeepsThePauseAndTheReadCompletes) {
    Faults faults;
    faults.latencyMs = 180;
    SimRig rig(faults, DistinctDevice());
    rig.exchanges.PressRead();
    ASSERT_TRUE(rig.RunUntilEnded(20'000));
    EXPECT_TRUE(rig.host.ends.back().completed);
    EXPECT_TRUE(PacedAtLeast50Ms(rig.Wire()));
    for (const auto& row : kParameterTable) {
        EXPECT_TRUE(RecordHoldsAnswer(rig.record, row, *rig.link.Device().StoredValue(row.id)));
    }
}

// --- Write ---

GyroConfig RecordToWrite() {
    GyroConfig r;
    ApplyDefaults(r);
    r.WING_TYPE = 191; // its check byte needs escaping: an eleven-byte frame
    r.INSTALL_DIR = 3;
    r.dirGain[0] = 0x7E; // escaped value
    r.dirGain[2] = 0;
    r.stabGain[0] = 0x7D;
    r.levelComp[1] = 148;
    r.flagAux1EN = 1;
    r.simpleMode = 1;
    r.flagTelvoEN = 0;
    return r;
}

TEST(WriteExchange, CleanDeviceGivesTheExactFrameSequenceFiftyMsApart) {
    SimRig rig;
    rig.record = RecordToWrite();
    rig.exchanges.PressWrite();
    ASSERT_TRUE(rig.RunUntilEnded(10'000));

    const auto expected = ExpectedCleanWrite(rig.record);
    ASSERT_EQ(expected.size(), 55u);
    EXPECT_EQ(rig.Wire(), expected);
    EXPECT_EQ(rig.exchanges.FramesSent(), 55u);
    // Escaped frames, as the protocol gives them.
    EXPECT_EQ(Hex(expected[1].bytes), "7E BA 31 00 10 80 BF 00 00 7D 5E");
    EXPECT_EQ(Hex(OracleWrite(0x85, 50)), "7E BA 31 00 10 85 32 00 00 07");
    EXPECT_EQ(Hex(OracleWrite(0x82, 0x7E)), "7E BA 31 00 10 82 7D 5E 00 00 BD");
    EXPECT_EQ(expected[5].bytes, OracleWrite(0x82, 0x7E));
    EXPECT_EQ(expected[5].bytes.size(), 11u);
}

TEST(WriteExchange, CompletesAndTheDeviceHoldsTheRecord) {
    SimRig rig;
    rig.record = RecordToWrite();
    SetReserved(rig.record, 0x33);
    const GyroConfig before = rig.record;
    rig.exchanges.PressWrite();
    ASSERT_TRUE(rig.RunUntilEnded(10'000));

    EXPECT_EQ(rig.host.starts, (std::vector<StartEvent>{{0, ExchangeKind::Write}}));
    ASSERT_EQ(rig.host.ends.size(), 1u);
    EXPECT_EQ(rig.host.ends[0].atMs, 2850);
    EXPECT_EQ(rig.host.ends[0].kind, ExchangeKind::Write);
    EXPECT_TRUE(rig.host.ends[0].completed);
    EXPECT_FALSE(rig.host.AnyExchangeTimerRunning());
    EXPECT_TRUE(rig.host.TimerRunning(kIdleTimer));
    for (const auto& row : kParameterTable) {
        EXPECT_EQ(*rig.link.Device().StoredValue(row.id), WireValue(rig.record, row)) << row.name;
    }
    EXPECT_EQ(rig.record, before); // the write changes nothing in the record
    EXPECT_TRUE(rig.host.shownRows.empty());
    EXPECT_EQ(rig.host.progress.back(), std::make_pair(ExchangeKind::Write, 26));
}

TEST(WriteExchange, PressSetsTimers) {
    SimRig rig;
    rig.host.StartTimer(kIdleTimer);
    rig.host.StartTimer(kRequestTimer);
    rig.exchanges.PressWrite();
    EXPECT_TRUE(rig.host.TimerRunning(kWriteTimer));
    EXPECT_TRUE(rig.host.TimerRunning(kConfirmTimer));
    EXPECT_FALSE(rig.host.TimerRunning(kRequestTimer));
    EXPECT_FALSE(rig.host.TimerRunning(kResponseTimer));
    EXPECT_FALSE(rig.host.TimerRunning(kIdleTimer));
    EXPECT_EQ(rig.exchanges.QueuedItems(), 54u); // opening, 26 pairs, the wait
}

TEST(WriteExchange, EchoesConfirmOnlyTheRecordsValue) {
    ScriptedRig rig;
    auto& [host, record, line, exchanges] = rig;
    ApplyDefaults(record);
    record.dirGain2[1] = 77;
    record.flagTelvoEN = 1;
    record.INSTALL_DIR = 3;
    exchanges.PressWrite();
    host.RunUntil(2700); // the first round's write frames are out, and nothing answered yet
    line.Arrive(OracleResponse(0x9B, 77)); // dirGain2[1]: confirmed
    line.Arrive(OracleResponse(0x9C, 5));  // flagTelvoEN holds 1: not confirmed
    line.Arrive(OracleResponse(0x81, 3));  // INSTALL_DIR holds 3: confirmed
    line.Arrive(OracleResponse(0x80, 9));  // WING_TYPE holds 0: not confirmed
    line.Arrive(OracleResponse(0x9D, 0));  // the calibration id: nothing
    EXPECT_EQ(exchanges.DoneCount(), 0);
    host.RunUntil(2750);
    const auto& flags = exchanges.Flags();
    EXPECT_TRUE(flags[std::size_t(IndexOf(0x9B))]);
    EXPECT_FALSE(flags[std::size_t(IndexOf(0x9C))]);
    EXPECT_TRUE(flags[std::size_t(IndexOf(0x81))]);
    EXPECT_FALSE(flags[0]);
    EXPECT_EQ(exchanges.DoneCount(), 2);
    EXPECT_EQ(record.WING_TYPE, 0); // nothing is stored by a write
}

TEST(WriteExchange, MoreThan2048WaitingBytesAreDrainedABlockAtATime) {
    ScriptedRig rig;
    auto& [host, record, line, exchanges] = rig;
    exchanges.PressWrite();
    for (int i = 0; i < 250; ++i) { // 2500 bytes
        line.Arrive(OracleResponse(0x85, 1));
    }
    host.RunUntil(100);
    ASSERT_EQ(line.reads.size(), 2u);
    EXPECT_EQ(line.reads[0], kWriteBlockSize);
    EXPECT_EQ(line.reads[1], 2500 - kWriteBlockSize);
}

TEST(WriteExchange, AWholeFieldThatNoByteCanConfirmKeepsWritingThatRowAlone) {
    SimRig rig;
    ApplyDefaults(rig.record);
    rig.record.INSTALL_DIR = 0x103; // the wire carries 0x03; the echo 3 never equals 0x103
    rig.exchanges.PressWrite();
    rig.host.RunUntil(8000);
    EXPECT_EQ(rig.exchanges.Running(), ExchangeKind::Write);
    EXPECT_EQ(rig.exchanges.DoneCount(), 25);
    EXPECT_FALSE(rig.exchanges.Flags()[1]);
    EXPECT_EQ(rig.host.starts.size(), 1u);
    EXPECT_TRUE(rig.host.ends.empty());
    const auto later = rig.WireAfter(2700);
    ASSERT_FALSE(later.empty());
    ASSERT_EQ(later.size() % 3, 0u);
    for (std::size_t i = 0; i < later.size(); i += 3) {
        EXPECT_EQ(later[i].bytes, OracleOpening());
        EXPECT_EQ(later[i + 1].bytes, OracleWrite(0x81, 0x03));
        EXPECT_EQ(later[i + 2].bytes, OracleRequest(0x81));
        EXPECT_EQ(later[i + 1].atMs - later[i].atMs, 50);
        EXPECT_EQ(later[i + 2].atMs - later[i + 1].atMs, 50);
    }
}

TEST(WriteExchange, AWrongEchoIdKeepsTheExchangeRunningWritingOnlyThatId) {
    Faults faults;
    faults.wrongEchoIds = {0x85};
    SimRig rig(faults);
    rig.record = RecordToWrite();
    rig.exchanges.PressWrite();
    rig.host.RunUntil(10'000);
    EXPECT_EQ(rig.exchanges.Running(), ExchangeKind::Write);
    EXPECT_EQ(rig.exchanges.DoneCount(), 25);
    EXPECT_TRUE(rig.host.ends.empty());
    const auto later = rig.WireAfter(2700);
    // The deferred round right after the first (its wait ended at 2700), then one round per
    // write tick from 3000 on: opening frame, the write, its read request, and the wait.
    std::vector<Ms> expectedStarts = {2750};
    for (Ms tick = 3000; tick <= 9500; tick += 500) {
        expectedStarts.push_back(tick + 50);
    }
    ASSERT_EQ(later.size(), 3 * expectedStarts.size());
    for (std::size_t i = 0; i < later.size(); i += 3) {
        const Ms start = expectedStarts[i / 3];
        EXPECT_EQ(later[i], (WireFrame{start, OracleOpening()}));
        EXPECT_EQ(later[i + 1], (WireFrame{start + 50, OracleWrite(0x85, 0x7D)}));
        EXPECT_EQ(later[i + 2], (WireFrame{start + 100, OracleRequest(0x85)}));
    }
}

TEST(WriteExchange, TheValueWrittenIsTheRecordsByteWhenTheRoundIsBuilt) {
    SimRig rig;
    ApplyDefaults(rig.record);
    rig.record.stabGain[0] = 10;
    rig.exchanges.PressWrite();
    rig.host.RunUntil(60);
    rig.record.stabGain[0] = 20; // edited on a page while the first round goes out
    ASSERT_TRUE(rig.RunUntilEnded(20'000));
    EXPECT_TRUE(rig.host.ends.back().completed);
    std::vector<uint8_t> written;
    for (const auto& w : rig.Wire()) {
        if (w.bytes.size() >= 7 && w.bytes[2] == 0x31 && w.bytes[5] == 0x85) {
            written.push_back(w.bytes[6]);
        }
    }
    EXPECT_EQ(written, (std::vector<uint8_t>{10, 20}));
    EXPECT_EQ(rig.link.Device().Config().stabGain[0], 20);
}

TEST(WriteExchange, AConfirmedRowIsNotWrittenAgainWithinTheExchange) {
    SimRig rig;
    ApplyDefaults(rig.record);
    rig.record.INSTALL_DIR = 0x103; // keeps the exchange going
    rig.exchanges.PressWrite();
    rig.host.RunUntil(2800);
    rig.record.stabGain[1] = 33; // already confirmed with 80
    rig.host.RunUntil(6000);
    EXPECT_EQ(rig.link.Device().Config().stabGain[1], 80);
}

TEST(WriteExchange, TheDefaultsRestoredDuringAWriteGoOutForTheUnconfirmedRows) {
    Faults faults;
    faults.silentIds = {0x86}; // stabGain[1] stays unconfirmed
    SimRig rig(faults);
    rig.record = RecordToWrite();
    rig.record.stabGain[1] = 1;
    rig.exchanges.PressWrite();
    rig.host.RunUntil(2800);
    ApplyDefaults(rig.record); // the Default button
    rig.host.RunUntil(3600);
    EXPECT_EQ(rig.link.Device().Config().stabGain[1], 80);
    EXPECT_EQ(rig.link.Device().Config().dirGain[0], 0x7E); // confirmed rows stay as written
}

// --- Both exchanges (the window's states and timers) ---

TEST(Exchanges, WriteStopsARunningReadWhoseQueuedFramesNeverGoOut) {
    SimRig rig;
    rig.record = RecordToWrite();
    rig.exchanges.PressRead();
    rig.host.RunUntil(300);
    rig.exchanges.PressWrite();
    ASSERT_EQ(rig.host.ends.size(), 1u);
    EXPECT_EQ(rig.host.ends[0].kind, ExchangeKind::Read);
    EXPECT_FALSE(rig.host.ends[0].completed);
    EXPECT_FALSE(rig.host.TimerRunning(kRequestTimer));
    EXPECT_FALSE(rig.host.TimerRunning(kResponseTimer));
    EXPECT_EQ(rig.exchanges.DoneCount(), 0);
    ASSERT_TRUE(rig.RunUntilEnded(10'000));
    const auto after = rig.WireAfter(300);
    const auto expected = ExpectedCleanWrite(rig.record);
    ASSERT_EQ(after.size(), expected.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i], (WireFrame{expected[i].atMs + 300, expected[i].bytes}));
    }
    EXPECT_TRUE(rig.host.ends.back().completed);
}

TEST(Exchanges, ReadStopsARunningWrite) {
    SimRig rig({}, DistinctDevice());
    rig.record = RecordToWrite();
    rig.exchanges.PressWrite();
    rig.host.RunUntil(1000);
    rig.exchanges.PressRead();
    EXPECT_EQ(rig.host.ends.back().kind, ExchangeKind::Write);
    EXPECT_FALSE(rig.host.ends.back().completed);
    EXPECT_FALSE(rig.host.TimerRunning(kWriteTimer));
    EXPECT_FALSE(rig.host.TimerRunning(kConfirmTimer));
    ASSERT_TRUE(rig.RunUntilEnded(10'000));
    const auto after = rig.WireAfter(1000);
    const auto expected = ExpectedCleanRead();
    ASSERT_EQ(after.size(), expected.size());
    EXPECT_EQ(after.front(), (WireFrame{1050, OracleOpening()}));
    ASSERT_FALSE(rig.host.ends.empty());
    EXPECT_EQ(rig.host.ends.back().kind, ExchangeKind::Read);
    EXPECT_TRUE(rig.host.ends.back().completed);
}

TEST(Exchanges, PressingReadAgainRestartsWithEveryFlagClear) {
    SimRig rig({}, DistinctDevice());
    rig.exchanges.PressRead();
    rig.host.RunUntil(725); // requests for rows 0 to 12 went out; 0 to 11 are in
    EXPECT_EQ(rig.exchanges.DoneCount(), 12);
    rig.exchanges.PressRead();
    EXPECT_EQ(rig.exchanges.DoneCount(), 0);
    EXPECT_EQ(rig.exchanges.QueuedItems(), 27u); // a whole new round, the old one dropped
    ASSERT_TRUE(rig.RunUntilEnded(10'000));
    // The answer for row 12 was already waiting in the port: the first drain of the new run
    // stores it, and its request is not sent again.
    const auto after = rig.WireAfter(725);
    EXPECT_EQ(after.size(), 28u);
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const WireFrame& f) {
                                return f.bytes == OracleRequest(kParameterTable[12].id);
                            }),
              0);
    EXPECT_EQ(after.front().atMs, 775);
    ASSERT_EQ(rig.host.ends.size(), 2u);
    EXPECT_FALSE(rig.host.ends[0].completed);
    EXPECT_TRUE(rig.host.ends[1].completed);
    EXPECT_EQ(rig.host.starts,
              (std::vector<StartEvent>{{0, ExchangeKind::Read}, {725, ExchangeKind::Read}}));
}

TEST(Exchanges, PressingWriteAgainWritesEverythingAgain) {
    SimRig rig;
    rig.record = RecordToWrite();
    rig.exchanges.PressWrite();
    rig.host.RunUntil(2000);
    rig.exchanges.PressWrite();
    EXPECT_EQ(rig.exchanges.DoneCount(), 0);
    ASSERT_TRUE(rig.RunUntilEnded(10'000));
    EXPECT_EQ(rig.WireAfter(2000).size(), 55u);
}

TEST(Exchanges, NeitherTimesOut) {
    Faults faults;
    faults.stopAfterFrames = 0; // a device that never answers
    SimRig rig(faults);
    rig.exchanges.PressRead();
    rig.host.RunUntil(120'000);
    EXPECT_EQ(rig.exchanges.Running(), ExchangeKind::Read);
    EXPECT_TRUE(rig.host.ends.empty());
    EXPECT_EQ(rig.host.starts.size(), 1u);
    // Each round asks for all 26 again; the ticks that came while it went out give the next
    // round as soon as it is done, so the line carries a frame every 50 ms and never more.
    const auto frames = rig.Wire();
    ASSERT_EQ(frames.size(), 120'000u / 50);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].atMs, Ms(50 * (i + 1)));
        const std::size_t inRound = i % 27;
        EXPECT_EQ(frames[i].bytes,
                  inRound == 0 ? OracleOpening() : OracleRequest(kParameterTable[inRound - 1].id));
    }
}

TEST(Exchanges, EachRoundIsReportedOnceWithItsKindAndTheCompletionIsNot) {
    for (const ExchangeKind kind : {ExchangeKind::Read, ExchangeKind::Write}) {
        SimRig rig;
        ApplyDefaults(rig.record);
        kind == ExchangeKind::Read ? rig.exchanges.PressRead() : rig.exchanges.PressWrite();
        ASSERT_TRUE(rig.RunUntilEnded(10'000));
        const std::vector<std::pair<Ms, ExchangeKind>> once = {{0, kind}};
        EXPECT_EQ(rig.host.rounds, once);
    }
    // A silent id: a round for every opening frame of a round on the wire (the queue is empty
    // at 9900 ms, between two ticks).
    Faults faults;
    faults.silentIds = {0x87};
    SimRig rig(faults);
    rig.exchanges.PressRead();
    rig.host.RunUntil(9'900);
    ASSERT_EQ(rig.exchanges.QueuedItems(), 0u);
    const auto frames = rig.Wire();
    const auto openings = std::count_if(frames.begin(), frames.end(), [](const WireFrame& frame) {
        return frame.bytes == OracleOpening();
    });
    EXPECT_GT(openings, 10);
    EXPECT_EQ(std::ptrdiff_t(rig.host.rounds.size()), openings);
    for (const auto& [atMs, kind] : rig.host.rounds) {
        EXPECT_EQ(kind, ExchangeKind::Read) << atMs;
    }
}

TEST(Exchanges, TheIdleTimerAndTicksOfAStoppedExchangeDoNothing) {
    SimRig rig;
    rig.exchanges.OnTimer(kIdleTimer);
    for (int id = 0; id < kTimerCount; ++id) {
        rig.exchanges.OnTimer(id);
    }
    rig.exchanges.OnPacer();
    EXPECT_TRUE(rig.link.HostWrites().empty());
    EXPECT_TRUE(rig.host.starts.empty());
    EXPECT_EQ(rig.exchanges.Running(), ExchangeKind::None);
}

TEST(Exchanges, NothingHappensWithoutALink) {
    VirtualHost host;
    GyroConfig record;
    ConfigExchanges exchanges(record, host.Scheduler(), host);
    host.Scheduler().Attach(exchanges);
    exchanges.PressRead();
    exchanges.PressWrite();
    exchanges.SendCalibration(2);
    EXPECT_EQ(exchanges.Running(), ExchangeKind::None);
    EXPECT_FALSE(host.PacerDue());
    EXPECT_TRUE(host.starts.empty());
    EXPECT_EQ(exchanges.QueuedItems(), 0u);
}

TEST(Exchanges, StopDropsTheQueueWithoutCompletion) {
    SimRig rig;
    rig.exchanges.PressWrite();
    rig.host.RunUntil(500);
    const std::size_t sent = rig.link.HostWrites().size();
    rig.exchanges.Stop();
    EXPECT_EQ(rig.exchanges.Running(), ExchangeKind::None);
    EXPECT_EQ(rig.exchanges.QueuedItems(), 0u);
    EXPECT_FALSE(rig.host.PacerDue());
    EXPECT_FALSE(rig.host.AnyExchangeTimerRunning());
    ASSERT_EQ(rig.host.ends.size(), 1u);
    EXPECT_FALSE(rig.host.ends[0].completed);
    rig.host.RunUntil(5000);
    EXPECT_EQ(rig.link.HostWrites().size(), sent);
    EXPECT_EQ(rig.host.starts.size(), 1u);
    EXPECT_EQ(rig.host.ends.size(), 1u); // no completion follows
}

TEST(Exchanges, SetLinkToNullStopsAsTheClosingPortDoes) {
    SimRig rig;
    rig.exchanges.PressRead();
    rig.host.RunUntil(200);
    rig.exchanges.SetLink(nullptr);
    EXPECT_EQ(rig.exchanges.Running(), ExchangeKind::None);
    EXPECT_FALSE(rig.host.AnyExchangeTimerRunning());
    EXPECT_EQ(rig.exchanges.Link(), nullptr);
    rig.exchanges.PressRead();
    EXPECT_EQ(rig.exchanges.Running(), ExchangeKind::None);
}

TEST(Exchanges, AnOwnerMayStartTheWriteFromTheReadsCompletion) {
    SimRig rig({}, DistinctDevice());
    rig.host.onEnded = [&](const EndEvent& e) {
        if (e.kind == ExchangeKind::Read && e.completed) {
            rig.record.stabGain[0] = 42;
            rig.exchanges.PressWrite();
        }
    };
    rig.exchanges.PressRead();
    rig.host.RunWhile([&] { return rig.host.ends.size() < 2; }, 20'000);
    ASSERT_EQ(rig.host.ends.size(), 2u);
    EXPECT_TRUE(rig.host.ends[1].completed);
    EXPECT_EQ(rig.host.ends[1].kind, ExchangeKind::Write);
    EXPECT_EQ(rig.host.ends[1].atMs, 1450 + 2850);
    EXPECT_EQ(rig.link.Device().Config().stabGain[0], 42);
    EXPECT_TRUE(PacedAtLeast50Ms(rig.Wire()));
    EXPECT_EQ(rig.Wire().size(), 29u + 55u);
}

// Every event comes once the step that raised it has done its work, so an owner may disconnect
// from any of them, also from the middle of a drain full of answers: the run ends once, and
// nothing more goes out.
TEST(Exchanges, AnOwnerMayDisconnectFromAnyEvent) {
    struct Case {
        const char* name;
        std::function<void()> VirtualHost::*hook;
        ExchangeKind kind;
    };
    for (const Case& c : {Case{"start", &VirtualHost::onStarted, ExchangeKind::Read},
                          Case{"round", &VirtualHost::onRound, ExchangeKind::Write},
                          Case{"value shown", &VirtualHost::onShown, ExchangeKind::Read},
                          Case{"read progress", &VirtualHost::onProgress, ExchangeKind::Read},
                          Case{"write progress", &VirtualHost::onProgress, ExchangeKind::Write}}) {
        SCOPED_TRACE(c.name);
        SimRig rig({}, DistinctDevice());
        rig.record = RecordToWrite();
        std::optional<Ms> disconnectedAt;
        rig.host.*c.hook = [&] {
            // Progress 0 comes with the press; wait for a value, so a drain is cut short.
            const bool pressing =
                c.hook == &VirtualHost::onProgress && rig.exchanges.DoneCount() == 0;
            if (!disconnectedAt && !pressing) {
                disconnectedAt = rig.host.Now();
                rig.exchanges.SetLink(nullptr);
            }
        };
        c.kind == ExchangeKind::Read ? rig.exchanges.PressRead() : rig.exchanges.PressWrite();
        rig.host.RunUntil(10'000);
        ASSERT_TRUE(disconnectedAt);
        EXPECT_EQ(rig.exchanges.Running(), ExchangeKind::None);
        ASSERT_EQ(rig.host.ends.size(), 1u);
        EXPECT_EQ(rig.host.ends[0].kind, c.kind);
        EXPECT_FALSE(rig.host.ends[0].completed);
        EXPECT_TRUE(rig.WireAfter(*disconnectedAt).empty());
        EXPECT_EQ(rig.exchanges.QueuedItems(), 0u);
        EXPECT_FALSE(rig.host.PacerDue());
        EXPECT_FALSE(rig.host.AnyExchangeTimerRunning());
    }
}

// --- Calibration command ---

TEST(Calibration, WhenIdleTheCommandGoesOutAfterThePause) {
    SimRig rig;
    rig.host.SetNow(1000);
    rig.exchanges.SendCalibration(3);
    rig.host.RunUntil(5000);
    ASSERT_EQ(rig.Wire().size(), 1u);
    EXPECT_EQ(rig.Wire()[0], (WireFrame{1050, FromHex("7E BA 31 30 0C 9D 03 00 00 F1")}));
    ASSERT_EQ(rig.link.Device().Calibrations().size(), 1u);
    EXPECT_EQ(rig.link.Device().Calibrations()[0].step, 3);
    EXPECT_TRUE(rig.host.starts.empty());
}

TEST(Calibration, TwiceAtTheSameStepSendsTheSameFrameTwiceInOrder) {
    SimRig rig;
    rig.exchanges.SendCalibration(0);
    rig.exchanges.SendCalibration(0);
    rig.exchanges.SendCalibration(5);
    rig.exchanges.SendCalibration(6);  // no such step
    rig.exchanges.SendCalibration(-1); // nor this
    rig.host.RunUntil(1000);
    const auto wire = rig.Wire();
    ASSERT_EQ(wire.size(), 3u);
    EXPECT_EQ(wire[0], (WireFrame{50, FromHex("7E BA 31 30 0C 9D 00 00 00 F4")}));
    EXPECT_EQ(wire[1], (WireFrame{100, FromHex("7E BA 31 30 0C 9D 00 00 00 F4")}));
    EXPECT_EQ(wire[2], (WireFrame{150, FromHex("7E BA 31 30 0C 9D 05 00 00 EF")}));
}

TEST(Calibration, DuringAReadTheCommandTakesTheNextSlotBetweenItsFrames) {
    SimRig rig;
    rig.exchanges.PressRead();
    rig.host.RunUntil(225); // frames went out at 50 .. 200; the next slot is 250
    rig.exchanges.SendCalibration(4);
    ASSERT_TRUE(rig.RunUntilEnded(10'000));
    const auto wire = rig.Wire();
    ASSERT_EQ(wire.size(), 30u);
    EXPECT_EQ(wire[4], (WireFrame{250, OracleCalibration(4)}));
    auto withoutIt = wire;
    withoutIt.erase(withoutIt.begin() + 4);
    const auto expected = ExpectedCleanRead();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Ms shift = i < 4 ? 0 : 50;
        EXPECT_EQ(withoutIt[i], (WireFrame{expected[i].atMs + shift, expected[i].bytes}));
    }
    EXPECT_TRUE(rig.host.ends.back().completed);
    ASSERT_EQ(rig.link.Device().Calibrations().size(), 1u);
    EXPECT_EQ(rig.link.Device().Calibrations()[0].atMs, 250);
}

TEST(Calibration, DuringAWriteItGoesOutBeforeTheRoundsWait) {
    SimRig rig;
    rig.record = RecordToWrite();
    rig.exchanges.PressWrite();
    rig.host.RunUntil(2660); // the last read request went out at 2650; the wait is next
    rig.exchanges.SendCalibration(1);
    ASSERT_TRUE(rig.RunUntilEnded(10'000));
    const auto wire = rig.Wire();
    ASSERT_EQ(wire.size(), 56u);
    EXPECT_EQ(wire[53], (WireFrame{2700, OracleCalibration(1)}));
    EXPECT_EQ(wire[54], (WireFrame{2800, OracleOpening()})); // after the round's wait
    EXPECT_TRUE(PacedAtLeast50Ms(wire));
    EXPECT_TRUE(rig.host.ends.back().completed);
}

TEST(Calibration, AResponseForTheCalibrationIdChangesNoFlagOrField) {
    ScriptedRig rig(RecordWithReserved(9));
    auto& [host, record, line, exchanges] = rig;
    for (auto press : {&ConfigExchanges::PressRead, &ConfigExchanges::PressWrite}) {
        (exchanges.*press)();
        const GyroConfig before = record;
        line.Arrive(OracleResponse(kCalibrationId, 3));
        host.RunUntil(host.Now() + 600);
        EXPECT_EQ(record, before);
        EXPECT_EQ(exchanges.DoneCount(), 0);
    }
}

// --- A failing port (one report instead of an error box on every tick) ---

TEST(PortFailure, IsReportedOnceAndStopsEverything) {
    SimRig rig;
    rig.link.FailAfter(100);
    rig.exchanges.PressRead();
    rig.exchanges.SendCalibration(2);
    rig.host.RunUntil(30'000);
    ASSERT_EQ(rig.host.portFailures.size(), 1u);
    EXPECT_EQ(rig.host.portFailures[0], EIO);
    ASSERT_EQ(rig.host.ends.size(), 1u);
    EXPECT_FALSE(rig.host.ends[0].completed);
    EXPECT_EQ(rig.exchanges.Running(), ExchangeKind::None);
    EXPECT_EQ(rig.exchanges.QueuedItems(), 0u);
    EXPECT_FALSE(rig.host.PacerDue());
    for (int id = 0; id < kTimerCount; ++id) {
        EXPECT_FALSE(rig.host.TimerRunning(id)) << "timer " << id;
    }
    EXPECT_EQ(rig.exchanges.Link(), nullptr);
    const Ms failedAt = *rig.host.LastEventMs();
    EXPECT_TRUE(rig.WireAfter(failedAt).empty());
    EXPECT_LT(failedAt, 1000);
    // Pressing again without a new link does nothing.
    rig.exchanges.PressRead();
    EXPECT_EQ(rig.host.portFailures.size(), 1u);
}

TEST(PortFailure, AHungUpDeviceDuringAWriteIsReportedOnce) {
    Faults faults;
    faults.hangUpAfterFrames = 12;
    SimRig rig(faults);
    int disconnects = 0;
    rig.host.onPortFailed = [&](int) {
        ++disconnects;
        rig.exchanges.SetLink(nullptr); // the owner disconnects from inside the callback
    };
    rig.exchanges.PressWrite();
    rig.host.RunUntil(20'000);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(rig.host.ends.size(), 1u);
    EXPECT_EQ(rig.link.HostWrites().size(), 12u);
    EXPECT_FALSE(rig.host.AnyExchangeTimerRunning());
}

TEST(PortFailure, AtATickIsReportedOnceToo) {
    ScriptedRig rig;
    auto& [host, record, line, exchanges] = rig;
    exchanges.PressRead();
    host.RunUntil(480);
    line.failWith = ENXIO;
    host.RunUntil(5000);
    ASSERT_EQ(host.portFailures, (std::vector<int>{ENXIO}));
    EXPECT_LE(line.writes.back().atMs, 480);
}

} // namespace
} // namespace telvo::test
