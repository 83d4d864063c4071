// SPDX-License-Identifier: GPL-3.0-or-later
// Puts frames on the port from a thread of its own, so that the thread running the exchanges
// never enters the kernel's write: on a pseudo-terminal a ten-byte write hands the bytes to the
// kernel's buffer worker, which can take the writer's core for milliseconds, and a
// flow-controlled line can hold a write for up to a second. Reads and queue counts stay on the
// caller's thread.
//
// Where the system allows it the writer runs in the idle scheduling class, so that waking it
// never takes the core from the window. Frames still keep their spacing on the wire: a frame goes
// out no sooner than kFramePauseMs after the one before it, even when a busy machine has kept the
// writer waiting and several are queued.
#pragma once

#include "serial/seriallink.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace telvo {

class PortWriter : public ISerialLink {
public:
    // The link must outlive the writer. Its Write is called on the writer's thread only, its
    // GetInputQueueCount and Read on the caller's.
    explicit PortWriter(ISerialLink& link);
    // Writes what is still queued (unless a write has failed), then ends the thread: afterwards
    // the link is free to close.
    ~PortWriter() override;
    PortWriter(const PortWriter&) = delete;
    PortWriter& operator=(const PortWriter&) = delete;

    // Queues a copy of the bytes and returns count at once. After a write that did not take all
    // of its bytes the frames queued behind it are dropped: the line is not taking bytes.
    std::size_t Write(const uint8_t* buffer, std::size_t count) override;
    std::size_t GetInputQueueCount() override;
    std::size_t Read(uint8_t* buffer, std::size_t count) override;

    // Blocks until every frame handed over so far has been written or dropped.
    void Flush();

private:
    using Clock = std::chrono::steady_clock;
    void Run();

    ISerialLink& m_link;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::vector<uint8_t>> m_queue;
    bool m_writing = false; // a frame has left the queue but not yet the writer
    bool m_stopping = false;
    std::optional<Clock::time_point> m_lastWrite; // writer thread only
    std::thread m_thread;                         // last: started once everything above is ready
};

} // namespace telvo
