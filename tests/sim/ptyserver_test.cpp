// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/ptyserver.h"

#include "protocol/framecodec.h"
#include "serial/serialport.h"
#include "simtestutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace telvo {
namespace {

using simtest::Bytes;
using simtest::CountEvents;
using simtest::ReadAtLeast;
using simtest::Send;
using simtest::WaitFor;

// Fixture that owns one PtyServer at a time, so each test picks its own options and the server
// goes away with the fixture, or earlier through server.reset().
class PtyServerTest : public ::testing::Test {
protected:
    // Open comes before Start so SlavePath is ready for the client as soon as this returns; the
    // default options give a server with no faults.
    void StartServer(PtyServerOptions options = {}) {
        server = std::make_unique<PtyServer>(std::move(options));
        server->Open();
        server->Start();
    }
    std::unique_ptr<PtyServer> server;
};

// Six frames go in here (opening, read, write, read, calibration and closing), which is the count
// FramesReceived must reach below.
TEST_F(PtyServerTest, AnswersReadsTakesWritesAndCalibrationOverTheSerialPort) {
    StartServer();
    CSerialPort port;
    port.Open(server->SlavePath());

    Send(port, BuildOpeningFrame());
    Send(port, BuildReadRequest(0x85));
    EXPECT_EQ(ReadAtLeast(port, 10), (Bytes{0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x85, 50, 0, 0, 0xD9}));

    // A value that travels escaped both ways.
    Send(port, BuildWriteFrame(0x82, 0x7E));
    Send(port, BuildReadRequest(0x82));
    // The answer is 11 bytes instead of the usual 10 because the written value 0x7E comes back
    // escaped as two bytes.
    EXPECT_EQ(ReadAtLeast(port, 11),
              (Bytes{0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x82, 0x7D, 0x5E, 0, 0, 0x90}));
    // Shows that the write to id 0x82 landed in the first dirGain entry of the server's
    // configuration.
    EXPECT_EQ(server->Config().dirGain[0], 0x7E);

    Send(port, BuildCalibrationCommand(4));
    Send(port, BuildClosingFrame());
    // The calibration and closing frames get no answer to read, so the test polls the server's
    // frame counter instead.
    ASSERT_TRUE(WaitFor([&] { return server->FramesReceived() == 6; }));
    ASSERT_EQ(server->Calibrations().size(), 1u);
    EXPECT_EQ(server->Calibrations()[0].step, 4);
}

TEST_F(PtyServerTest, PortIsExclusiveAndTheNextClientStartsOnAQuietLine) {
    StartServer();
    CSerialPort first;
    first.Open(server->SlavePath());
    CSerialPort second;
    try {
        // Opening a port another client holds must throw CSerialException carrying EBUSY.
        second.Open(server->SlavePath());
        ADD_FAILURE() << "a second open of the port must be refused";
    } catch (const CSerialException& e) {
        EXPECT_EQ(e.Error(), EBUSY);
    }

    // The first client asks and leaves without reading the answer.
    Send(first, BuildReadRequest(0x80));
    // Waiting for the Sent event makes sure the answer was already put on the line before the
    // first client leaves, so the empty queue checked later is meaningful.
    ASSERT_TRUE(WaitFor([&] { return CountEvents(server->Log(), LogEvent::Sent) == 1; }));
    ASSERT_TRUE(WaitFor([&] { return server->ClientConnected(); }));
    first.Close();
    // The second client opens only after the server reports no client, so its queue is judged on a
    // fresh connection.
    ASSERT_TRUE(WaitFor([&] { return !server->ClientConnected(); }));

    second.Open(server->SlavePath());
    EXPECT_EQ(second.GetInputQueueCount(), 0u) << "the answer nobody read is gone";
    Send(second, BuildReadRequest(0x9C));
    EXPECT_EQ(ReadAtLeast(second, 10), (Bytes{0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x9C, 1, 0, 0, 0xF3}));
}

// With a 20 ms split pause one response is logged as two Sent events, and the client still reads
// the 10 bytes whole.
TEST_F(PtyServerTest, SplitResponsesGoOutInTwoWritesAndArriveWhole) {
    PtyServerOptions options;
    options.faults.splitPauseMs = 20;
    StartServer(options);
    CSerialPort port;
    port.Open(server->SlavePath());
    Send(port, BuildReadRequest(0x85));
    EXPECT_EQ(ReadAtLeast(port, 10), (Bytes{0x7E, 0xBA, 0x32, 0x30, 0x0C, 0x85, 50, 0, 0, 0xD9}));
    std::vector<SimMs> sentAt;
    for (const auto& entry : server->Log()) {
        if (entry.event == LogEvent::Sent) {
            sentAt.push_back(entry.atMs);
        }
    }
    ASSERT_EQ(sentAt.size(), 2u);
    // The two writes are expected exactly splitPauseMs apart on the log's SimMs clock.
    EXPECT_EQ(sentAt[1] - sentAt[0], 20);
}

TEST_F(PtyServerTest, HangUpClosesThePortUnderTheClient) {
    PtyServerOptions options;
    // With hangUpAfterFrames at 2 the first request is answered and the second one ends the
    // connection.
    options.faults.hangUpAfterFrames = 2;
    StartServer(options);
    CSerialPort port;
    port.Open(server->SlavePath());
    Send(port, BuildReadRequest(0x80));
    EXPECT_EQ(ReadAtLeast(port, 10).size(), 10u);
    Send(port, BuildReadRequest(0x81));
    ASSERT_TRUE(WaitFor([&] { return server->HungUp(); }));
    // After the hang-up the client's queue query throws EIO instead of giving a count.
    try {
        port.GetInputQueueCount();
        ADD_FAILURE() << "the queue count of a hung-up port must throw";
    } catch (const CSerialException& e) {
        EXPECT_EQ(e.Error(), EIO);
    }
    const Frame request = BuildReadRequest(0x82);
    // A write on the hung-up port is expected to move 0 bytes, and the counter staying at 2 shows
    // the third request never reached the server.
    EXPECT_EQ(port.Write(request.bytes.data(), request.length), 0u);
    EXPECT_EQ(server->FramesReceived(), 2u);
}

// The link lives in a temp folder named with the process id, so runs in parallel do not share it.
TEST_F(PtyServerTest, LinkPointsAtThePortAndGoesAwayWithTheServer) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("telvo-sim-link-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto link = dir / "gyro";
    {
        PtyServerOptions options;
        options.linkPath = link.string();
        StartServer(options);
        EXPECT_EQ(std::filesystem::read_symlink(link), server->SlavePath());
        CSerialPort port;
        port.Open(link.string());
        Send(port, BuildReadRequest(0x80));
        EXPECT_EQ(ReadAtLeast(port, 10).size(), 10u);
        port.Close();
        // Destroying the server is what removes the link; the port is closed before that.
        server.reset();
    }
    // symlink_status checks the link itself; exists on the path alone would follow the link to its
    // target.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));

    // Anything but a symbolic link in the way is left alone.
    std::ofstream(link) << "keep me";
    PtyServerOptions options;
    options.linkPath = link.string();
    PtyServer blocked(options);
    EXPECT_THROW(blocked.Open(), std::system_error);
    std::ifstream kept(link);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
    std::filesystem::remove_all(dir);
}

TEST_F(PtyServerTest, RunInTheCallersThreadReturnsOnRequestStop) {
    // A server that is opened but never started, so its loop runs on the test thread.
    PtyServer inline_server;
    inline_server.Open();
    inline_server.RequestStop();
    inline_server.Run(); // returns at once: the stop was asked for before
    // A stop before any client was served leaves the hung-up flag unset.
    EXPECT_FALSE(inline_server.HungUp());
}

} // namespace
} // namespace telvo
