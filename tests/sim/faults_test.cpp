// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/devicemodel.h"
#include "sim/memorylink.h"

#include "protocol/framecodec.h"
#include "serial/serialport.h"
#include "simtestutil.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace telvo {
namespace {

using simtest::Bytes;
using simtest::CountEvents;
using simtest::TakeSent;
using simtest::WireBytes;

// Read requests for every table id, each in its own write, 50 ms apart, as the host paces them.
void RequestAll(DeviceModel& device, int rounds = 1) {
    // The clock keeps running across rounds, so with two rounds the second round's first request
    // comes 50 ms after the last one of the first round.
    SimMs now = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& row : kParameterTable) {
            device.Receive(WireBytes(BuildReadRequest(row.id)), now);
            now += 50;
        }
    }
}

// Frames the host's scanner finds in what the device sent, as (id, value) pairs.
std::vector<std::pair<uint8_t, uint8_t>> HostSees(Bytes bytes) {
    // Each frame the host scanner accepts is collected in the order it appears in the bytes.
    std::vector<std::pair<uint8_t, uint8_t>> seen;
    ScanFrames(std::span<uint8_t>(bytes),
               [&](uint8_t id, uint8_t value) { seen.emplace_back(id, value); });
    return seen;
}

TEST(Faults, DropKeepsResponsesBackAtTheGivenRate) {
    Faults always;
    // With probability 1 nothing is ever sent, and each table id produces exactly one Dropped log
    // entry.
    always.dropProbability = 1;
    DeviceModel silent(always);
    RequestAll(silent);
    EXPECT_TRUE(TakeSent(silent, 1'000'000).empty());
    EXPECT_EQ(CountEvents(silent.Log(), LogEvent::Dropped), kParameterCount);

    Faults half;
    half.dropProbability = 0.5;
    half.seed = 7;
    DeviceModel device(half);
    // Eight rounds give enough responses for the drop rate to land between a quarter and three
    // quarters for seed 7. Every response is counted once, either as Sent or as Dropped.
    RequestAll(device, 8);
    const auto dropped = CountEvents(device.Log(), LogEvent::Dropped);
    // TakeSent is called so the responses that were not dropped get logged as Sent before they are
    // counted.
    TakeSent(device, 1'000'000);
    EXPECT_EQ(CountEvents(device.Log(), LogEvent::Sent) + dropped, 8 * kParameterCount);
    EXPECT_GT(dropped, 8 * kParameterCount / 4);
    EXPECT_LT(dropped, 8 * kParameterCount * 3 / 4);
}

// A corrupted response must not pass the host scanner, yet it must still be the good frame with
// one byte changed.
TEST(Faults, CorruptDamagesOneByteSoNoReceiverTakesTheFrame) {
    Faults faults;
    faults.corruptProbability = 1;
    faults.seed = 3;
    GyroConfig config = DeviceFactoryConfig();
    // These values make some responses escaped, one in the value and one in the check byte, so
    // damage to escaped frames is covered too.
    config.dirGain[0] = 0x7E; // escaped responses get damaged too
    config.WING_TYPE = 0x92;
    DeviceModel device(faults, config);
    RequestAll(device);
    // TakeDue hands back one transmission per response, with no splitting configured.
    const auto transmissions = device.TakeDue(1'000'000);
    ASSERT_EQ(transmissions.size(), kParameterCount);
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const auto& row = kParameterTable[i];
        const Bytes& damaged = transmissions[i].bytes;
        EXPECT_TRUE(HostSees(damaged).empty()) << row.name;
        // Unescaped, it differs from the good frame in exactly one byte after the start pair.
        Bytes good = BuildResponseFrame(row.id, WireValue(config, row));
        // Both frames are unescaped before comparing, so the damage is measured on the plain
        // 10-byte frame and escape pairs do not shift the positions.
        Bytes plain = damaged;
        plain.resize(UnescapeInPlace(plain));
        good.resize(UnescapeInPlace(good));
        ASSERT_EQ(plain.size(), kFrameLength) << row.name;
        int differences = 0;
        for (std::size_t b = 0; b < kFrameLength; ++b) {
            differences += plain[b] != good[b] ? 1 : 0;
            // The first two bytes must never be the damaged ones.
            EXPECT_FALSE(b < 2 && plain[b] != good[b]) << "start pair damaged";
        }
        EXPECT_EQ(differences, 1) << row.name;
    }
}

// With a 20 ms split pause, a reply to a write at 100 ms arrives in two parts, at 100 ms and at
// 120 ms.
TEST(Faults, SplitSendsEachResponseInTwoWritesWithThePauseBetween) {
    Faults faults;
    faults.splitPauseMs = 20;
    MemoryLink link(faults);
    link.SetNowMs(100);
    const Frame request = BuildReadRequest(0x85);
    link.Write(request.bytes.data(), request.length);
    const Bytes whole = BuildResponseFrame(0x85, 50);

    // Before the pause ends, only a non-empty prefix shorter than the whole response is readable.
    const std::size_t first = link.GetInputQueueCount();
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, whole.size());
    // At 119 ms the second part is still pending; it becomes readable at 120 ms.
    link.SetNowMs(119);
    EXPECT_EQ(link.GetInputQueueCount(), first);
    link.SetNowMs(120);
    ASSERT_EQ(link.GetInputQueueCount(), whole.size());
    Bytes got(whole.size());
    EXPECT_EQ(link.Read(got.data(), got.size()), whole.size());
    EXPECT_EQ(got, whole);

    // The device log holds the request, then the two sent parts with their times, and the parts
    // add up to the whole response.
    const auto& log = link.Device().Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].atMs, 100);
    EXPECT_EQ(log[2].atMs, 120);
    EXPECT_EQ(log[1].bytes.size() + log[2].bytes.size(), whole.size());
}

TEST(Faults, SplitAtAChosenByteOrRightAfterTheEscapeByte) {
    // Split points depend on where the escape byte falls. The 0x92 response ends in an escaped
    // check byte, so splitting after 7D gives a 10-byte first part. A stored 0x7D in stabGain[0]
    // puts 7D at index 6 of the 0x85 response, giving a 7-byte first part.
    GyroConfig config = DeviceFactoryConfig(); // levelComp[1] 128: answered 7E BA 32 30 0C 92
    config.stabGain[0] = 0x7D;                 // 80 00 00 7D 5E; stabGain[0] 7D 5D in the value
    const struct {
        const char* name;
        void (*set)(Faults&);
        uint8_t id;
        // A firstPart of 0 means the response must go out in a single transmission.
        std::size_t firstPart; // 0: sent whole
    } cases[] = {
        {"after the escape of a check byte", [](Faults& f) { f.splitAfterEscape = true; }, 0x92,
         10},
        {"after the escape of a value", [](Faults& f) { f.splitAfterEscape = true; }, 0x85, 7},
        {"no escape: whole", [](Faults& f) { f.splitAfterEscape = true; }, 0x80, 0},
        {"after 3 bytes", [](Faults& f) { f.splitAfterBytes = 3; }, 0x80, 3},
        {"after all 10 bytes: whole", [](Faults& f) { f.splitAfterBytes = 10; }, 0x80, 0},
    };
    // Each case uses a fresh device with a 30 ms split pause; the pause shows up as the time gap
    // between the two parts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Faults faults;
        faults.splitPauseMs = 30;
        c.set(faults);
        DeviceModel device(faults, config);
        device.Receive(WireBytes(BuildReadRequest(c.id)), 0);
        const Bytes whole = BuildResponseFrame(c.id, *device.StoredValue(c.id));
        const auto sent = device.TakeDue(1000);
        if (c.firstPart == 0) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].bytes, whole);
            continue;
        }
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].bytes, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(c.firstPart)));
        EXPECT_EQ(sent[1].bytes, Bytes(whole.begin() + std::ptrdiff_t(c.firstPart), whole.end()));
        EXPECT_EQ(sent[1].atMs - sent[0].atMs, 30);
    }
}

// Value corruption rewrites the check byte to match the new value, so the host scanner accepts
// every answer even though each value differs from the stored one.
TEST(Faults, CorruptValueChangesTheValueSoThatTheCheckByteStillFits) {
    Faults faults;
    faults.valueCorruptProbability = 1;
    faults.seed = 5;
    GyroConfig config = DeviceFactoryConfig();
    // Stored values of 0x00 and 0xFF are included in the responses being corrupted.
    config.dirGain[0] = 0x00;
    config.dirGain[1] = 0xFF;
    DeviceModel device(faults, config);
    RequestAll(device);
    std::vector<std::pair<uint8_t, uint8_t>> seen;
    for (const auto& t : device.TakeDue(1'000'000)) {
        const auto frames = HostSees(t.bytes);
        seen.insert(seen.end(), frames.begin(), frames.end());
    }
    ASSERT_EQ(seen.size(), kParameterCount) << "every damaged answer passes the host's scanner";
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const auto& row = kParameterTable[i];
        EXPECT_EQ(seen[i].first, row.id);
        EXPECT_NE(seen[i].second, WireValue(config, row)) << row.name;
    }
    // The device itself still holds its values, and the log says what was done.
    EXPECT_EQ(device.Config(), config);
    std::size_t noted = 0;
    for (const auto& entry : device.Log()) {
        // The rfind call with position 0 tests that the note starts with the prefix. Exactly one
        // such note is expected per response.
        noted += entry.note.rfind("value fault: ", 0) == 0;
    }
    EXPECT_EQ(noted, kParameterCount);
}

// Requests written at 0 ms and 50 ms are answered at 300 ms and 350 ms. At 299 ms nothing is
// readable, at 300 ms one frame is, and at 350 ms both are, in request order.
TEST(Faults, LatencyHoldsTheAnswerBackAndKeepsTheOrder) {
    Faults faults;
    faults.latencyMs = 300;
    MemoryLink link(faults);
    for (uint8_t id : {0x80, 0x85}) {
        const Frame request = BuildReadRequest(id);
        link.Write(request.bytes.data(), request.length);
        link.AdvanceMs(50);
    }
    link.SetNowMs(299);
    EXPECT_EQ(link.GetInputQueueCount(), 0u);
    link.SetNowMs(300);
    EXPECT_EQ(link.GetInputQueueCount(), kFrameLength);
    link.SetNowMs(350);
    Bytes got(2 * kFrameLength);
    ASSERT_EQ(link.Read(got.data(), got.size()), got.size());
    EXPECT_EQ(HostSees(got), (std::vector<std::pair<uint8_t, uint8_t>>{{0x80, 0}, {0x85, 50}}));
}

TEST(Faults, SilentIdsAreNeverAnswered) {
    Faults faults;
    // Two rounds over the table, with two ids never answered, leaves 2 × (count − 2) answers, none
    // of them for the silent ids.
    faults.silentIds = {0x85, 0x9C};
    DeviceModel device(faults);
    RequestAll(device, 2);
    const auto seen = HostSees(TakeSent(device, 1'000'000));
    EXPECT_EQ(seen.size(), 2 * (kParameterCount - 2));
    for (const auto& [id, value] : seen) {
        EXPECT_TRUE(id != 0x85 && id != 0x9C) << int(id);
    }
}

// A write to id 0x86 stores 120, but reading 0x86 returns 121. For 0x87, which is not in
// wrongEchoIds, the read returns 120 as written.
TEST(Faults, WrongEchoIdsNeverConfirmAWrite) {
    Faults faults;
    faults.wrongEchoIds = {0x86};
    DeviceModel device(faults);
    device.Receive(WireBytes(BuildWriteFrame(0x86, 120)), 0);
    device.Receive(WireBytes(BuildReadRequest(0x86)), 0);
    device.Receive(WireBytes(BuildWriteFrame(0x87, 120)), 0);
    device.Receive(WireBytes(BuildReadRequest(0x87)), 0);
    EXPECT_EQ(device.Config().stabGain[1], 120);
    EXPECT_EQ(HostSees(TakeSent(device, 0)),
              (std::vector<std::pair<uint8_t, uint8_t>>{{0x86, 121}, {0x87, 120}}));
}

// The opening frame counts as the first frame, so the reads of 0x80 and 0x81 are the second and
// third and are still answered. Every later frame is received and a write is still stored, but
// nothing is answered.
TEST(Faults, StopAfterAnswersNothingPastTheNthFrameButStillStores) {
    Faults faults;
    faults.stopAfterFrames = 3;
    DeviceModel device(faults);
    device.Receive(WireBytes(BuildOpeningFrame()), 0);
    device.Receive(WireBytes(BuildReadRequest(0x80)), 0);
    device.Receive(WireBytes(BuildReadRequest(0x81)), 0); // the third frame: still answered
    device.Receive(WireBytes(BuildReadRequest(0x82)), 0);
    device.Receive(WireBytes(BuildWriteFrame(0x85, 9)), 0);
    device.Receive(WireBytes(BuildReadRequest(0x85)), 0);
    EXPECT_EQ(HostSees(TakeSent(device, 1000)),
              (std::vector<std::pair<uint8_t, uint8_t>>{{0x80, 0}, {0x81, 0}}));
    EXPECT_EQ(device.Config().stabGain[0], 9);
    EXPECT_EQ(device.FramesReceived(), 6u);
}

// Hang-up is set for the third frame: the first read, then a write, then a read. The write is
// still stored, and the device is marked hung up once the third frame arrives.
TEST(Faults, HangUpMakesTheLinkFailAfterTheNthFrame) {
    Faults faults;
    faults.hangUpAfterFrames = 3;
    faults.latencyMs = 10;
    MemoryLink link(faults);
    const Frame first = BuildReadRequest(0x80);
    link.Write(first.bytes.data(), first.length);
    link.AdvanceMs(10);
    EXPECT_EQ(link.GetInputQueueCount(), kFrameLength);

    const Frame write = BuildWriteFrame(0x85, 77);
    const Frame third = BuildReadRequest(0x85);
    EXPECT_EQ(link.Write(write.bytes.data(), write.length), write.length);
    EXPECT_EQ(link.Write(third.bytes.data(), third.length), third.length);
    EXPECT_TRUE(link.Device().HungUp());
    EXPECT_EQ(link.Device().Config().stabGain[0], 77);
    link.AdvanceMs(100);
    // After the hang-up, a write accepts 0 bytes. The queue count and Read both throw, with EIO
    // reported as the error code.
    EXPECT_EQ(link.Write(third.bytes.data(), third.length), 0u);
    uint8_t buffer[16];
    try {
        link.GetInputQueueCount();
        ADD_FAILURE() << "the queue count of a hung-up line must throw";
    } catch (const CSerialException& e) {
        EXPECT_EQ(e.Error(), EIO);
    }
    EXPECT_THROW(link.Read(buffer, sizeof buffer), CSerialException);
    EXPECT_EQ(CountEvents(link.Device().Log(), LogEvent::HungUp), 1u);
    // The frame written after the hang-up is not counted, so the total stays at 3.
    EXPECT_EQ(link.Device().FramesReceived(), 3u);
}

// Drop, corrupt and split faults all draw from the seeded generator. Seed 42 must reproduce its
// own output exactly, and seed 43 is expected to give a different run.
TEST(Faults, TheSameSeedGivesTheSameRun) {
    Faults faults;
    faults.seed = 42;
    faults.dropProbability = 0.3;
    faults.corruptProbability = 0.3;
    faults.splitPauseMs = 5;
    auto run = [&](const Faults& f) {
        DeviceModel device(f);
        RequestAll(device, 4);
        std::vector<Bytes> out;
        for (auto& t : device.TakeDue(1'000'000)) {
            out.push_back(std::move(t.bytes));
        }
        return out;
    };
    const auto a = run(faults);
    EXPECT_EQ(a, run(faults));
    faults.seed = 43;
    EXPECT_NE(a, run(faults));
}

TEST(MemoryLink, RepliesBecomeReadableAtTheirTimeAndHostWritesAreKept) {
    Faults faults;
    faults.latencyMs = 40;
    MemoryLink link(faults);
    SimMs clock = 1000;
    // The link reads time from the supplied function, so moving clock controls when replies become
    // readable.
    link.UseClock([&] { return clock; });
    const Frame opening = BuildOpeningFrame();
    const Frame request = BuildReadRequest(0x9C);
    link.Write(opening.bytes.data(), opening.length);
    clock += 50;
    link.Write(request.bytes.data(), request.length);
    ASSERT_EQ(link.HostWrites().size(), 2u);
    EXPECT_EQ(link.HostWrites()[0].atMs, 1000);
    EXPECT_EQ(link.HostWrites()[1].atMs, 1050);
    EXPECT_EQ(link.HostWrites()[1].bytes, WireBytes(request));
    // The reply to the read request written at 1050 ms becomes readable at 1050 + 40 = 1090 ms.
    // The opening frame gets no reply.
    EXPECT_EQ(link.NextReplyMs(), 1090);

    clock = 1089;
    EXPECT_EQ(link.GetInputQueueCount(), 0u);
    clock = 1090;
    uint8_t part[4];
    // A partial read removes only the bytes taken; the rest of the frame stays queued for the next
    // read.
    EXPECT_EQ(link.Read(part, sizeof part), 4u);
    EXPECT_EQ(link.GetInputQueueCount(), kFrameLength - 4);
    Bytes rest(32);
    EXPECT_EQ(link.Read(rest.data(), rest.size()), kFrameLength - 4);
    EXPECT_EQ(link.Read(rest.data(), rest.size()), 0u);
}

// Injected bytes are released in time order, not in the order they were injected. Stale at 0 ms,
// 0x01 at 30 ms and the reply at 50 ms are all readable at 69 ms, while the second stale copy
// waits until 70 ms.
TEST(MemoryLink, InjectedBytesArriveAtTheirTimeBetweenTheDevicesAnswers) {
    MemoryLink link;
    const Bytes stale = BuildResponseFrame(0x85, 9);
    link.Inject(0, stale);
    link.Inject(70, stale);
    link.Inject(30, {0x01});
    const Frame request = BuildReadRequest(0x80);
    link.SetNowMs(50);
    link.Write(request.bytes.data(), request.length); // answered at 50
    link.SetNowMs(69);
    Bytes got(64);
    got.resize(link.Read(got.data(), got.size()));
    EXPECT_EQ(got, simtest::Concat({stale, {0x01}, BuildResponseFrame(0x80, 0)}));
    EXPECT_EQ(link.GetInputQueueCount(), 0u);
    link.SetNowMs(70);
    EXPECT_EQ(link.GetInputQueueCount(), stale.size());
}

// FailAfter(6) lets 6 more bytes be read, then the queue count and Read throw. FailAfter(0) makes
// the very first query throw.
TEST(MemoryLink, FailAfterThrowsOnceTheBudgetIsRead) {
    MemoryLink link;
    const Frame request = BuildReadRequest(0x80);
    link.Write(request.bytes.data(), request.length);
    link.FailAfter(6);
    uint8_t buffer[16];
    EXPECT_EQ(link.Read(buffer, sizeof buffer), 6u);
    EXPECT_THROW(link.GetInputQueueCount(), CSerialException);
    EXPECT_THROW(link.Read(buffer, sizeof buffer), CSerialException);

    MemoryLink dead;
    dead.FailAfter(0);
    EXPECT_THROW(dead.GetInputQueueCount(), CSerialException);
}

} // namespace
} // namespace telvo
