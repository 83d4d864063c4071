// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's writer thread: every frame handed to it reaches the port, in order and with the
// exchanges' spacing kept even when frames pile up; a line that stops taking bytes loses the
// frames queued behind the failed write, not the ones that come later.
#include "protocol/exchange.h"
#include "runner/portwriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

namespace telvo {
namespace {

using Clock = std::chrono::steady_clock;

// Records each write with its time. The first write can be held until the test lets it go, and
// one write can be made to come up short.
class RecordingLink : public ISerialLink {
public:
    std::size_t Write(const uint8_t* buffer, std::size_t count) override {
        if (holdFirst && writes() == 0) {
            firstStarted.set_value();
            release.get_future().wait();
        }
        std::lock_guard lock(m_mutex);
        const bool shortWrite = shortOnFirstByte && buffer[0] == *shortOnFirstByte;
        m_writes.push_back({std::vector<uint8_t>(buffer, buffer + count), Clock::now()});
        return shortWrite ? count - 1 : count;
    }
    std::size_t GetInputQueueCount() override { return 3; }
    std::size_t Read(uint8_t*, std::size_t) override { return 0; }

    struct Written {
        std::vector<uint8_t> bytes;
        Clock::time_point at;
    };
    std::vector<Written> written() {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }
    std::size_t writes() {
        std::lock_guard lock(m_mutex);
        return m_writes.size();
    }

    bool holdFirst = false;
    std::promise<void> firstStarted;
    std::promise<void> release;
    std::optional<uint8_t> shortOnFirstByte;

private:
    std::mutex m_mutex;
    std::vector<Written> m_writes;
};

void Send(PortWriter& writer, std::vector<uint8_t> frame) {
    EXPECT_EQ(frame.size(), writer.Write(frame.data(), frame.size()));
}

std::vector<uint8_t> FirstBytes(const std::vector<RecordingLink::Written>& written) {
    std::vector<uint8_t> firsts;
    for (const auto& w : written) {
        firsts.push_back(w.bytes.at(0));
    }
    return firsts;
}

TEST(PortWriter, QueuedFramesGoOutInOrderAndSpacedEvenWhenStoppedAtOnce) {
    RecordingLink link;
    {
        PortWriter writer(link);
        Send(writer, {1, 0xAA});
        Send(writer, {2, 0xBB, 0xCC});
        Send(writer, {3});
        EXPECT_EQ(3u, writer.GetInputQueueCount()); // passed through to the port
    } // stops with frames still queued: they are written first
    const auto written = link.written();
    ASSERT_EQ(3u, written.size());
    EXPECT_EQ((std::vector<uint8_t>{2, 0xBB, 0xCC}), written[1].bytes);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), FirstBytes(written));
    for (std::size_t i = 1; i < written.size(); ++i) {
        EXPECT_GE(written[i].at - written[i - 1].at, std::chrono::milliseconds(kFramePauseMs))
            << "frame " << i;
    }
}

TEST(PortWriter, AShortWriteDropsTheFramesQueuedBehindItButNotLaterOnes) {
    RecordingLink link;
    link.holdFirst = true;
    link.shortOnFirstByte = 1;
    {
        PortWriter writer(link);
        Send(writer, {1, 0xAA});
        link.firstStarted.get_future().wait();
        Send(writer, {2, 0xBB}); // queued while frame 1 is on its way
        Send(writer, {3, 0xCC});
        link.release.set_value();
        writer.Flush();
        EXPECT_EQ(1u, link.writes());
        Send(writer, {4, 0xDD}); // the line may take bytes again
    }
    EXPECT_EQ((std::vector<uint8_t>{1, 4}), FirstBytes(link.written()));
}

} // namespace
} // namespace telvo
