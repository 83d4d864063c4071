// SPDX-License-Identifier: GPL-3.0-or-later
// The host's end of an in-memory wire to the simulated gyro, for tests on a virtual clock: no
// threads, no sleeps. What the host writes reaches the device at nowMs(); what the device sends
// becomes readable once nowMs() reaches the time it was sent. The clock is the link's own
// (SetNowMs, AdvanceMs) or one the test shares with its timers (UseClock).
#pragma once

#include "serial/seriallink.h"
#include "sim/devicemodel.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace telvo {

struct HostWrite {
    SimMs atMs = 0;
    std::vector<uint8_t> bytes;
};

class MemoryLink : public ISerialLink {
public:
    explicit MemoryLink(const Faults& faults = {},
                        const GyroConfig& initial = DeviceFactoryConfig());

    SimMs nowMs() const;
    // Own clock only; time never goes back.
    void SetNowMs(SimMs nowMs);
    void AdvanceMs(SimMs deltaMs) { SetNowMs(nowMs() + deltaMs); }
    // Reads the time from the caller's clock from now on (it must never go back either).
    void UseClock(std::function<SimMs()> clock) { m_clock = std::move(clock); }

    // Feeds the device at nowMs(). Returns count, or 0 once the device has hung up.
    std::size_t Write(const uint8_t* buffer, std::size_t count) override;
    // Bytes the device has sent by nowMs() and the host has not read yet. Throws
    // CSerialException(EIO) after a hang-up, or once FailAfter's budget is used up.
    std::size_t GetInputQueueCount() override;
    // Up to count of those bytes, oldest first; never blocks. Throws as GetInputQueueCount.
    std::size_t Read(uint8_t* buffer, std::size_t count) override;

    // The link that fails: after n more bytes have been read (counted from the start), the queue
    // count and reads throw CSerialException(EIO), as a pulled cable does.
    void FailAfter(std::size_t bytes) { m_failAfter = bytes; }
    std::size_t BytesRead() const { return m_bytesRead; }

    // Bytes that arrive at atMs from somewhere other than the device's answers: left on the line
    // by an earlier run, or held back by an adapter while the port was closed. They come between
    // the device's transmissions, in time order, and are lost once the device has hung up.
    void Inject(SimMs atMs, std::vector<uint8_t> bytes);

    // Every Write call, with its time and bytes, in order.
    const std::vector<HostWrite>& HostWrites() const { return m_hostWrites; }
    // When the next bytes become readable, if the device has anything waiting.
    std::optional<SimMs> NextReplyMs() const { return m_device.NextDueMs(); }

    DeviceModel& Device() { return m_device; }
    const DeviceModel& Device() const { return m_device; }

private:
    void Pump();
    void ThrowIfFailed() const;

    DeviceModel m_device;
    SimMs m_ownNowMs = 0;
    std::function<SimMs()> m_clock;
    std::deque<uint8_t> m_readable;
    std::vector<Transmission> m_injected; // in time order
    std::vector<HostWrite> m_hostWrites;
    std::size_t m_bytesRead = 0;
    std::optional<std::size_t> m_failAfter;
};

} // namespace telvo
