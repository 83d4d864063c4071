// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/memorylink.h"

#include "serial/serialport.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace telvo {

MemoryLink::MemoryLink(const Faults& faults, const GyroConfig& initial)
    : m_device(faults, initial) {}

SimMs MemoryLink::nowMs() const {
    // The shared clock, once set by UseClock, replaces the link's own time for every later call.
    return m_clock ? m_clock() : m_ownNowMs;
}

void MemoryLink::SetNowMs(SimMs nowMs) {
    // Taking the maximum keeps the own clock from going back: at 50, SetNowMs(40) leaves it at 50.
    m_ownNowMs = std::max(m_ownNowMs, nowMs);
}

void MemoryLink::Pump() {
    if (m_device.HungUp()) {
        // Injected bytes still waiting are never moved here either, so they are lost with the
        // hang-up.
        m_readable.clear(); // a hung-up line delivers nothing more
        return;
    }
    std::vector<Transmission> due = m_device.TakeDue(nowMs());
    // A linear search for the first later entry works because Inject keeps m_injected in time
    // order.
    const auto injectedDue =
        std::find_if(m_injected.begin(), m_injected.end(),
                     [this](const Transmission& t) { return t.atMs > nowMs(); });
    due.insert(due.end(), std::make_move_iterator(m_injected.begin()),
               std::make_move_iterator(injectedDue));
    m_injected.erase(m_injected.begin(), injectedDue);
    // The stable sort keeps the device's transmissions ahead of injected bytes with the same time,
    // since they were appended first.
    std::stable_sort(due.begin(), due.end(),
                     [](const Transmission& a, const Transmission& b) { return a.atMs < b.atMs; });
    for (auto& transmission : due) {
        m_readable.insert(m_readable.end(), transmission.bytes.begin(), transmission.bytes.end());
    }
}

void MemoryLink::Inject(SimMs atMs, std::vector<uint8_t> bytes) {
    // upper_bound places a new entry after any with the same time, so equal-time injections keep
    // their call order.
    const auto at = std::upper_bound(m_injected.begin(), m_injected.end(), atMs,
                                     [](SimMs ms, const Transmission& t) { return ms < t.atMs; });
    m_injected.insert(at, {atMs, std::move(bytes)});
}

std::size_t MemoryLink::Write(const uint8_t* buffer, std::size_t count) {
    Pump(); // what was due goes out before the device hears anything new
    if (m_device.HungUp()) {
        return 0;
    }
    m_hostWrites.push_back({nowMs(), std::vector<uint8_t>(buffer, buffer + count)});
    m_device.Receive({buffer, count}, nowMs());
    return count;
}

void MemoryLink::ThrowIfFailed() const {
    if (m_device.HungUp() || (m_failAfter && m_bytesRead >= *m_failAfter)) {
        throw CSerialException(EIO);
    }
}

std::size_t MemoryLink::GetInputQueueCount() {
    Pump();
    ThrowIfFailed();
    return m_readable.size();
}

std::size_t MemoryLink::Read(uint8_t* buffer, std::size_t count) {
    Pump();
    ThrowIfFailed();
    std::size_t n = std::min(count, m_readable.size());
    if (m_failAfter) {
        // ThrowIfFailed has just ensured m_bytesRead is below the budget, so this cannot
        // underflow: with a budget of 10 and 7 read, asking for 8 returns 3 and the next call
        // throws.
        n = std::min(n, *m_failAfter - m_bytesRead);
    }
    std::copy_n(m_readable.begin(), n, buffer);
    m_readable.erase(m_readable.begin(), m_readable.begin() + std::ptrdiff_t(n));
    m_bytesRead += n;
    return n;
}

} // namespace telvo
