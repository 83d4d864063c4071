// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/devicemodel.h"

#include "protocol/framecodec.h"
#include "simtestutil.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace telvo {
namespace {

using simtest::Bytes;
using simtest::Concat;
using simtest::TakeSent;
using simtest::WireBytes;

// Feeds the stream in pieces of the given sizes (the last size repeats); 0 means one block.
void FeedInPieces(DeviceModel& device, const Bytes& stream, std::size_t pieceSize,
                  SimMs nowMs = 0) {
    // A piece size of 0 hands the whole stream to Receive in one call.
    if (pieceSize == 0) {
        device.Receive(stream, nowMs);
        return;
    }
    // Otherwise the stream is cut into consecutive pieces of at most pieceSize bytes. For example,
    // 10 bytes with pieceSize 3 arrive as pieces of 3, 3, 3 and 1, all stamped with the same
    // nowMs.
    for (std::size_t i = 0; i < stream.size(); i += pieceSize) {
        const std::size_t n = std::min(pieceSize, stream.size() - i);
        device.Receive(std::span<const uint8_t>(stream).subspan(i, n), nowMs);
    }
}

// A default-built device holds ApplyDefaults values except three flags, which must read 0. Every
// table row's stored byte must equal WireValue of that config, so Config and StoredValue agree.
TEST(DeviceModel, StartsFromFactoryDefaultsWithWingPageFlagsClear) {
    const DeviceModel device;
    GyroConfig expected;
    ApplyDefaults(expected);
    expected.flagAux1EN = expected.flagAux2EN = expected.simpleMode = 0;
    EXPECT_EQ(device.Config(), expected);
    for (const auto& row : kParameterTable) {
        EXPECT_EQ(device.StoredValue(row.id), WireValue(expected, row)) << row.name;
    }
}

// One read-request case: the parameter id, the byte stored for it before the request, and the full
// escaped response expected on the wire.
struct ResponseCase {
    const char* name;
    uint8_t id;
    uint8_t stored;
    Bytes expected; // written out by hand
};
// A failure names the case, not its bytes.
void PrintTo(const ResponseCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadRequestAnswer : public ::testing::TestWithParam<ResponseCase> {};

// Each case is tried whole, byte by byte and in 3-byte pieces. The response must be identical
// every time, so frame assembly must not depend on where Receive calls split the request.
TEST_P(ReadRequestAnswer, IsTheResponseFrameByteForByteInAnyChunking) {
    const ResponseCase& c = GetParam();
    GyroConfig config = DeviceFactoryConfig();
    // The dereference assumes the case id is in the table. Every id used below is.
    StoreReceivedValue(config, kParameterTable[*FindParameter(c.id)], c.stored);
    for (std::size_t piece : {0, 1, 3}) {
        // A fresh device per chunking keeps answers to earlier runs out of TakeSent.
        DeviceModel device({}, config);
        FeedInPieces(device, WireBytes(BuildReadRequest(c.id)), piece);
        // TakeSent at time 0 works because a device built without faults has its answer due
        // immediately.
        EXPECT_EQ(TakeSent(device, 0), c.expected) << "pieces of " << piece;
    }
}

// The last four cases cover escaping. A stored 0x7E or 0x7D goes out as 7D 5E or 7D 5D. Stored
// values 0x92 and 0x93 for id 0x80 make the check byte itself need the same escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRequestAnswer,
    ::testing::Values(
        ResponseCase{"WingType", 0x80, 0, {0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x80, 0, 0, 0, 0x11}},
        ResponseCase{"StabGain", 0x85, 50, {0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x85, 0x32, 0, 0, 0xD9}},
        ResponseCase{"TelvoEnable", 0x9C, 1, {0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x9C, 1, 0, 0, 0xF3}},
        ResponseCase{"ValueEscaped7E",
                     0x82,
                     0x7E,
                     {0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x82, 0x7D, 0x5E, 0, 0, 0x90}},
        ResponseCase{"ValueEscaped7D",
                     0x82,
                     0x7D,
                     {0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x82, 0x7D, 0x5D, 0, 0, 0x91}},
        ResponseCase{"CheckEscaped7E",
                     0x80,
                     0x92,
                     {0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x80, 0x92, 0, 0, 0x7D, 0x5E}},
        ResponseCase{"CheckEscaped7D",
                     0x80,
                     0x93,
                     {0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x80, 0x93, 0, 0, 0x7D, 0x5D}}),
    [](const auto& info) { return std::string(info.param.name); });

// The responses are also checked by decoding rather than by comparing bytes. ScanFrames must
// report exactly one frame per request, with the request's id and the stored value after escaping
// is undone.
TEST(DeviceModel, ResponsesPassTheHostScannerWithTheStoredValue) {
    // Every table id, every value that needs escaping somewhere, through the host's own scanner.
    for (const auto& row : kParameterTable) {
        // 0x7D and 0x7E need escaping as values. 0x92 and 0x93 give an escaped check byte at least
        // for id 0x80, as the cases above show. 0x00 and 0xFF are the range ends.
        for (int value : {0x00, 0x7D, 0x7E, 0x92, 0x93, 0xFF}) {
            GyroConfig config = DeviceFactoryConfig();
            StoreReceivedValue(config, row, uint8_t(value));
            DeviceModel device({}, config);
            device.Receive(WireBytes(BuildReadRequest(row.id)), 0);
            Bytes sent = TakeSent(device, 0);
            int delivered = 0;
            ScanFrames(std::span<uint8_t>(sent), [&](uint8_t id, uint8_t got) {
                ++delivered;
                EXPECT_EQ(id, row.id);
                EXPECT_EQ(got, WireValue(config, row)) << row.name;
            });
            EXPECT_EQ(delivered, 1) << row.name << " value " << value;
        }
    }
}

// A read for an id outside the table is still counted as a received frame, but nothing is sent
// even when the clock is read at 1000 ms.
TEST(DeviceModel, IdsOutsideTheTableGetNoAnswer) {
    for (uint8_t id : {0x00, 0x7F, 0x8A, 0x8B, 0x8F, 0x93, 0x98, 0x9D, 0xA0, 0xA7, 0xAB, 0xFF}) {
        DeviceModel device;
        device.Receive(WireBytes(BuildReadRequest(id)), 0);
        EXPECT_TRUE(TakeSent(device, 1000).empty()) << int(id);
        EXPECT_EQ(device.FramesReceived(), 1u) << int(id);
    }
}

// Writes to ids outside the parameter table, including the calibration id, must leave the config
// untouched and record no calibration.
TEST(DeviceModel, WriteFramesStoreTableIdsAsGivenAndIgnoreOthers) {
    DeviceModel device;
    const GyroConfig before = device.Config();
    device.Receive(WireBytes(BuildWriteFrame(0x8A, 9)), 0); // no parameter
    device.Receive(WireBytes(BuildWriteFrame(0x9D, 2)), 0); // the calibration id
    EXPECT_EQ(device.Config(), before);
    EXPECT_TRUE(device.Calibrations().empty());

    // Later writes override earlier ones: id 0x80 is written 2 and then 191, and only 191 remains.
    device.Receive(WireBytes(BuildWriteFrame(0x80, 2)), 0);
    // The flag's byte 5 is stored as given, not reduced to 0 or 1, and a later read sends 5 back.
    device.Receive(WireBytes(BuildWriteFrame(0x9C, 5)), 0);    // a flag keeps the byte given
    device.Receive(WireBytes(BuildWriteFrame(0x82, 0x7E)), 0); // escaped value
    device.Receive(WireBytes(BuildWriteFrame(0x80, 191)), 0);  // escaped check byte
    EXPECT_EQ(device.Config().WING_TYPE, 191);
    EXPECT_EQ(device.Config().flagTelvoEN, 5);
    EXPECT_EQ(device.Config().dirGain[0], 0x7E);
    EXPECT_EQ(device.StoredValue(0x9C), 5);
    EXPECT_TRUE(TakeSent(device, 0).empty()) << "writes are not answered";

    // Reading the flag back proves the stored 5 is what goes on the wire.
    device.Receive(WireBytes(BuildReadRequest(0x9C)), 0);
    EXPECT_EQ(TakeSent(device, 0), (Bytes{0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x9C, 5, 0, 0, 0xEF}));
}

// Each step in range is recorded with the time of its frame: step n arrives at 100 × n ms. Step 6
// is ignored, so exactly six entries remain.
TEST(DeviceModel, CalibrationCommandsRecordStepAndTime) {
    DeviceModel device;
    for (int step = 0; step < kCalibrationSteps; ++step) {
        device.Receive(WireBytes(BuildCalibrationCommand(uint8_t(step))), 100 * step);
    }
    device.Receive(WireBytes(BuildCalibrationCommand(6)), 900); // no such position
    ASSERT_EQ(device.Calibrations().size(), 6u);
    for (int step = 0; step < kCalibrationSteps; ++step) {
        EXPECT_EQ(device.Calibrations()[step].step, step);
        EXPECT_EQ(device.Calibrations()[step].atMs, 100 * step);
    }
    // Calibration commands must not change the config and must not be answered.
    EXPECT_EQ(device.Config(), DeviceFactoryConfig());
    EXPECT_TRUE(TakeSent(device, 1000).empty());
}

// One frame of every kind, with garbage (start bytes included) between them.
Bytes MixedStream() {
    // Stray start bytes (0x7E, 0x7E 0x7E and a lone 7D 5E pair) sit between whole frames. The
    // trailing three bytes start a frame that never ends, so it must produce neither an answer nor
    // a rejection.
    return Concat({
        {0x00, 0x7E, 0x11, 0xBA},
        WireBytes(BuildOpeningFrame()),
        {0x7D, 0x5E, 0xBA},
        WireBytes(BuildWriteFrame(0x85, 0x7E)),
        WireBytes(BuildReadRequest(0x85)),
        {0x7E, 0x7E},
        WireBytes(BuildCalibrationCommand(3)),
        {0xFF},
        WireBytes(BuildReadRequest(0x80)),
        WireBytes(BuildReadRequest(0xA0)),
        WireBytes(BuildClosingFrame()),
        {0x7E, 0xBA, 0x30}, // cut off by the end of the stream
    });
}

TEST(DeviceModel, EveryFrameKindInAnyChunkingGivesTheSameAnswersAndLog) {
    // Only two reads are answered. The 0x85 read returns the 0x7E stored by the write just before
    // it, escaped as 7D 5E, and the 0x80 read returns its stored 0. The read for 0xA0 is outside
    // the table and gets nothing.
    const Bytes expectedAnswers = {0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x85, 0x7D, 0x5E, 0, 0,   0x8D,
                                   0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x80, 0,    0,    0, 0x11};
    const std::vector<FrameKind> expectedKinds = {FrameKind::Opening,     FrameKind::Write,
                                                  FrameKind::ReadRequest, FrameKind::Calibration,
                                                  FrameKind::ReadRequest, FrameKind::ReadRequest,
                                                  FrameKind::Closing};
    // Pieces of 2, 7 and 11 bytes split frames and escape pairs at many different offsets within
    // the same stream.
    for (std::size_t piece : {0, 1, 2, 7, 11}) {
        DeviceModel device;
        FeedInPieces(device, MixedStream(), piece);
        EXPECT_EQ(TakeSent(device, 0), expectedAnswers) << "pieces of " << piece;
        std::vector<FrameKind> kinds;
        for (const auto& entry : device.Log()) {
            if (entry.event == LogEvent::Received) {
                kinds.push_back(entry.kind);
            }
        }
        EXPECT_EQ(kinds, expectedKinds) << "pieces of " << piece;
        EXPECT_EQ(device.Config().stabGain[0], 0x7E);
        ASSERT_EQ(device.Calibrations().size(), 1u);
        EXPECT_EQ(device.Calibrations()[0].step, 3);
        // Garbage and the cut-off tail are not counted as rejected frames; only a frame that is
        // complete but wrong counts.
        EXPECT_EQ(device.RejectedFrames(), 0u);
    }
}

// A damaged prefix, and the number of frames the device must count as rejected because of it.
struct DamagedCase {
    const char* name;
    Bytes stream;
    std::size_t rejected;
};
void PrintTo(const DamagedCase& c, std::ostream* out) {
    *out << c.name;
}

class DamagedInput : public ::testing::TestWithParam<DamagedCase> {};

// Each stream ends with a good read request for 0x80, which must be answered exactly once.
TEST_P(DamagedInput, IsDroppedWithoutLosingTheNextFrame) {
    const DamagedCase& c = GetParam();
    // The good read request is appended after the damage, so every case also checks that the
    // parser resynchronises in time to answer it.
    const Bytes stream = Concat({c.stream, WireBytes(BuildReadRequest(0x80))});
    for (std::size_t piece : {0, 1, 4}) {
        DeviceModel device;
        FeedInPieces(device, stream, piece);
        EXPECT_EQ(TakeSent(device, 0), (Bytes{0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x80, 0, 0, 0, 0x11}))
            << "pieces of " << piece;
        // Only the appended request counts as received, whatever the damage before it.
        EXPECT_EQ(device.FramesReceived(), 1u);
        EXPECT_EQ(device.RejectedFrames(), c.rejected);
        EXPECT_EQ(device.Config(), DeviceFactoryConfig());
    }
}

// The byte is replaced before WireBytes escapes the frame, so the damage looks like a sender's
// mistake and not like broken escaping.
Bytes WithByte(Frame frame, std::size_t index, uint8_t value) {
    frame.bytes[index] = value;
    return WireBytes(frame);
}

// Only the two wrong-check-byte cases count a rejection. Cut frames, broken escapes, bare start
// bytes and the partial response are dropped without being counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedInput,
    ::testing::Values(
        DamagedCase{"Garbage", {0x01, 0xBA, 0x7D, 0x5E, 0x00, 0xFF}, 0},
        DamagedCase{"WrongCheckByte", WithByte(BuildReadRequest(0x85), 9, 0x00), 1},
        DamagedCase{"WrongCheckByteOnWrite", WithByte(BuildWriteFrame(0x85, 7), 9, 0x01), 1},
        DamagedCase{"CutFrame",
                    {0x7E, 0xBA, 0x31, 0x00, 0x10, 0x85, 0x07}, // a write cut after its value
                    0},
        DamagedCase{"CutInsideEscape", {0x7E, 0xBA, 0x31, 0x00, 0x10, 0x82, 0x7D}, 0},
        DamagedCase{"BrokenEscape",
                    {0x7E, 0xBA, 0x31, 0x00, 0x10, 0x82, 0x7D, 0x00, 0x00, 0x00, 0x10, 0x11},
                    0},
        DamagedCase{"StartWithoutSecondByte", {0x7E, 0x7E, 0x00, 0x7E}, 0},
        DamagedCase{"ResponseFromAnotherDevice",
                    {0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x80, 0x05}, // cut, then a whole request
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// The same write is delivered split at every possible point. Each two-call pair must still give
// one whole frame, so the count equals the number of cuts, which is the wire size minus one.
TEST(DeviceModel, KeepsAPartialFrameBetweenCalls) {
    DeviceModel device;
    const Bytes request = WireBytes(BuildWriteFrame(0x82, 0x7E)); // 7D 5E in the middle
    for (std::size_t cut = 1; cut < request.size(); ++cut) {
        device.Receive(std::span<const uint8_t>(request).first(cut), SimMs(cut));
        device.Receive(std::span<const uint8_t>(request).subspan(cut), SimMs(cut));
    }
    EXPECT_EQ(device.FramesReceived(), request.size() - 1);
    // No byte may be thrown away while a partial frame waits between calls, even when the cut
    // falls between 7D and 5E.
    EXPECT_EQ(device.DiscardedBytes(), 0u);
    EXPECT_EQ(device.Config().dirGain[0], 0x7E);
}

// Opening and closing frames are logged with their time and raw bytes, but they change nothing and
// get no answer.
TEST(DeviceModel, OpeningAndClosingFramesAreOnlyLogged) {
    DeviceModel device;
    device.Receive(WireBytes(BuildOpeningFrame()), 5);
    device.Receive(WireBytes(BuildClosingFrame()), 7);
    EXPECT_TRUE(TakeSent(device, 100).empty());
    EXPECT_EQ(device.Config(), DeviceFactoryConfig());
    ASSERT_EQ(device.Log().size(), 2u);
    EXPECT_EQ(device.Log()[0].kind, FrameKind::Opening);
    EXPECT_EQ(device.Log()[0].atMs, 5);
    EXPECT_EQ(device.Log()[0].bytes, WireBytes(BuildOpeningFrame()));
    EXPECT_EQ(device.Log()[1].kind, FrameKind::Closing);
    EXPECT_EQ(device.Log()[1].atMs, 7);
}

// With 30 ms latency, the request received at 10 ms has its answer due at 40 ms. TakeSent at 40
// releases it and logs it as Sent at that time.
TEST(DeviceModel, LogsEveryFrameReceivedAndSentWithItsTime) {
    Faults faults;
    faults.latencyMs = 30;
    DeviceModel device(faults);
    device.Receive(WireBytes(BuildReadRequest(0x85)), 10);
    TakeSent(device, 40);
    ASSERT_EQ(device.Log().size(), 2u);
    EXPECT_EQ(device.Log()[0].event, LogEvent::Received);
    EXPECT_EQ(device.Log()[0].atMs, 10);
    EXPECT_EQ(device.Log()[1].event, LogEvent::Sent);
    EXPECT_EQ(device.Log()[1].atMs, 40);
    EXPECT_EQ(device.Log()[1].bytes, BuildResponseFrame(0x85, 50));
    // The formatted entry shows a right-aligned time, the direction, the wire bytes in hex, and a
    // decoded description.
    EXPECT_EQ(FormatLogEntry(device.Log()[0]),
              "        10 ms in     7E BA 30 30 0C 85 00 00 00 0E  read request id 0x85 value "
              "0x00");
    EXPECT_EQ(FormatLogEntry(device.Log()[1]),
              "        40 ms out    7E BA 32 30 0C 85 32 00 00 D9  response id 0x85 value 0x32");
}

} // namespace
} // namespace telvo
