// SPDX-License-Identifier: GPL-3.0-or-later
#include "runner/portwriter.h"

#include "protocol/exchange.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace telvo {

namespace {

void MoveThisThreadToIdleClass() {
#if defined(__linux__)
    // Needs no privilege. On a busy machine the writer then waits for a free moment, which the
    // window can spare: a frame is a few bytes every 50 ms. If the call fails anyway the writer
    // simply runs at normal priority.
    sched_param param{};
    (void)::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param);
#endif
}

} // namespace

PortWriter::PortWriter(ISerialLink& link) : m_link(link), m_thread([this] { Run(); }) {}

PortWriter::~PortWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

std::size_t PortWriter::Write(const uint8_t* buffer, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(buffer, buffer + count);
    }
    m_wake.notify_one();
    return count;
}

std::size_t PortWriter::GetInputQueueCount() {
    return m_link.GetInputQueueCount();
}

std::size_t PortWriter::Read(uint8_t* buffer, std::size_t count) {
    return m_link.Read(buffer, count);
}

void PortWriter::Flush() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

void PortWriter::Run() {
    MoveThisThreadToIdleClass();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            return; // stopping, with everything written
        }
        if (m_lastWrite) {
            // Only a writer kept waiting finds the previous frame this recent.
            const auto due = *m_lastWrite + std::chrono::milliseconds(kFramePauseMs);
            lock.unlock();
            std::this_thread::sleep_until(due);
            lock.lock();
        }
        const std::vector<uint8_t> frame = std::move(m_queue.front());
        m_queue.pop_front();
        m_writing = true;
        lock.unlock();
        m_lastWrite = Clock::now();
        const std::size_t written = m_link.Write(frame.data(), frame.size());
        lock.lock();
        m_writing = false;
        if (written < frame.size()) {
            m_queue.clear();
        }
        if (m_queue.empty()) {
            m_idle.notify_all();
        }
    }
}

} // namespace telvo
