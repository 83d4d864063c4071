// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/exchange.h"

#include <algorithm>
#include <span>
#include <tuple>

namespace telvo {

ConfigExchanges::ConfigExchanges(GyroConfig& config, IExchangeHost& host)
    : m_config(config), m_host(host) {}

int ConfigExchanges::DoneCount() const {
    return int(std::count(m_flags.begin(), m_flags.end(), true));
}

void ConfigExchanges::SetLink(ISerialLink* link) {
    if (link == m_link) {
        return;
    }
    Stop();
    m_link = link;
}

void ConfigExchanges::PressRead() {
    Start(ExchangeKind::Read);
}
void ConfigExchanges::PressWrite() {
    Start(ExchangeKind::Write);
}

void ConfigExchanges::Start(ExchangeKind kind) {
    if (m_link == nullptr) {
        return;
    }
    const ExchangeKind previous = m_running;
    if (previous != ExchangeKind::None) {
        // The old run ends without a message; its queued frames go with it.
        m_running = ExchangeKind::None;
        DropExchangeItems();
        m_completionQueued = false;
        m_tickDeferred = false;
        m_host.ExchangeEnded(previous, false);
        if (m_link == nullptr) {
            return;
        }
    }
    m_flags.fill(false);
    m_written.fill(std::nullopt);
    m_candidates.fill(std::nullopt);
    DropExchangeItems();
    m_completionQueued = false;
    m_tickDeferred = false;
    m_tailLength = 0;
    if (kind == ExchangeKind::Read) {
        m_host.ShowTip(kTipRed, kTipReading);
        m_host.StopTimer(kWriteTimer);
        m_host.StopTimer(kConfirmTimer);
        m_host.StartTimer(kRequestTimer);
        m_host.StartTimer(kResponseTimer);
        m_host.StopTimer(kIdleTimer);
    } else {
        m_host.ShowTip(kTipRed, kTipWriting);
        m_host.StartTimer(kWriteTimer);
        m_host.StartTimer(kConfirmTimer);
        m_host.StopTimer(kRequestTimer);
        m_host.StopTimer(kResponseTimer);
        m_host.StopTimer(kIdleTimer);
    }
    m_running = kind;
    m_host.Progress(kind, 0);
    if (m_running != kind) {
        return;
    }
    // The first round goes out at the press, not one timer period later; its first frame
    // follows the same pause like every other.
    QueueRound();
    m_host.SchedulePacer(kFramePauseMs);
    m_pacerPending = true;
}

void ConfigExchanges::SendCalibration(int step) {
    if (m_link == nullptr || step < 0 || step >= kCalibrationSteps) {
        return;
    }
    // Next slot: ahead of any exchange frame, behind calibration commands already waiting.
    auto it = std::find_if(m_queue.begin(), m_queue.end(),
                           [](const Item& item) { return item.owner != ExchangeKind::None; });
    Item item;
    item.frame = BuildCalibrationCommand(uint8_t(step));
    m_queue.insert(it, item);
    EnsurePacer();
}

ExchangeKind ConfigExchanges::AbandonRun() {
    const ExchangeKind kind = m_running;
    m_running = ExchangeKind::None;
    m_tailLength = 0;
    m_queue.clear();
    m_completionQueued = false;
    m_tickDeferred = false;
    m_host.CancelPacer();
    m_pacerPending = false;
    return kind;
}

void ConfigExchanges::Stop() {
    const ExchangeKind kind = AbandonRun();
    if (kind != ExchangeKind::None) {
        StopExchangeTimers(kind);
        m_host.ExchangeEnded(kind, false);
    }
}

void ConfigExchanges::OnTimer(int id) {
    switch (id) {
    case kWriteTimer:
        if (m_running == ExchangeKind::Write) {
            WriteTick();
        }
        break;
    case kRequestTimer:
        if (m_running == ExchangeKind::Read) {
            RequestTick();
        }
        break;
    case kConfirmTimer:
        if (m_running == ExchangeKind::Write && Drain()) {
            EnsurePacer();
        }
        break;
    case kResponseTimer:
        if (m_running == ExchangeKind::Read && Drain()) {
            EnsurePacer();
        }
        break;
    default: // the idle timer has no tick body
        break;
    }
}

void ConfigExchanges::RequestTick() {
    // Answers already waiting in the port are taken first, so nothing is asked for again whose
    // answer has arrived.
    if (Drain() && m_running == ExchangeKind::Read) {
        RoundTick();
    }
}

void ConfigExchanges::WriteTick() {
    if (Drain() && m_running == ExchangeKind::Write) {
        RoundTick();
    }
}

void ConfigExchanges::RoundTick() {
    if (m_completionQueued) {
        return;
    }
    if (HasRoundQueued()) {
        // Ticks never overlap: a round still going out is left alone, and this tick's round
        // follows it once its last answers have been drained, as a window timer that expired
        // during a blocking tick fires once right after it.
        m_tickDeferred = true;
        return;
    }
    m_tickDeferred = false;
    QueueRound();
    EnsurePacer();
}

void ConfigExchanges::OnPacer() {
    m_pacerPending = false;
    if (m_link == nullptr) {
        m_queue.clear();
        return;
    }
    if (m_running != ExchangeKind::None && !Drain()) {
        return;
    }
    if (m_tickDeferred && m_running != ExchangeKind::None && !m_completionQueued &&
        !HasRoundQueued()) {
        // The drain 50 ms after the round's last frame has run: the deferred tick's round.
        m_tickDeferred = false;
        QueueRound();
    }
    if (m_link == nullptr || m_pacerPending || m_queue.empty()) {
        // Nothing left (the idle fire after the last frame), or a callback of the drain
        // pressed a button and rescheduled the pacer itself.
        return;
    }
    const Item item = m_queue.front();
    m_queue.pop_front();
    if (item.kind == Item::Kind::Frame) {
        const std::size_t sent = m_link->Write(item.frame.bytes.data(), item.frame.length);
        ++m_framesSent;
        if (item.writes && item.owner == m_running && sent == item.frame.length) {
            m_written[std::size_t(item.row)] = *item.writes;
        }
    }
    // One more fire after the last frame lets the drain see the last answers.
    m_host.SchedulePacer(kFramePauseMs);
    m_pacerPending = true;
    if (item.closing && item.owner == m_running) {
        Finish();
    }
}

void ConfigExchanges::QueueRound() {
    EnqueueFrame(BuildOpeningFrame(), -1);
    for (std::size_t i = 0; i < kParameterTable.size(); ++i) {
        if (m_flags[i]) {
            continue;
        }
        const ParameterRow& row = kParameterTable[i];
        if (m_running == ExchangeKind::Write) {
            // The record's byte as it is now: an edit made during the exchange goes out with
            // the next round.
            const uint8_t value = WireValue(m_config, row);
            EnqueueFrame(BuildWriteFrame(row.id, value), int(i), false, value);
        }
        EnqueueFrame(BuildReadRequest(row.id), int(i));
    }
    if (m_running == ExchangeKind::Write) {
        EnqueueWait();
    }
    m_host.RoundQueued(m_running);
}

void ConfigExchanges::QueueCompletion() {
    EnqueueFrame(BuildOpeningFrame(), -1);
    if (m_running == ExchangeKind::Write) {
        EnqueueWait();
    }
    EnqueueFrame(BuildClosingFrame(), -1, true);
    m_completionQueued = true;
}

void ConfigExchanges::EnqueueFrame(const Frame& frame, int row, bool closing,
                                   std::optional<uint8_t> writes) {
    Item item;
    item.owner = m_running;
    item.row = row;
    item.closing = closing;
    item.writes = writes;
    item.frame = frame;
    m_queue.push_back(item);
}

void ConfigExchanges::EnqueueWait() {
    Item item;
    item.kind = Item::Kind::Wait;
    item.owner = m_running;
    m_queue.push_back(item);
}

bool ConfigExchanges::HasRoundQueued() const {
    return std::any_of(m_queue.begin(), m_queue.end(),
                       [this](const Item& item) { return item.owner == m_running; });
}

void ConfigExchanges::DropExchangeItems() {
    std::erase_if(m_queue, [](const Item& item) { return item.owner != ExchangeKind::None; });
}

void ConfigExchanges::PruneConfirmed() {
    // A row whose value arrived (or was confirmed) while its frames still wait in the queue is
    // not asked for, nor written, again: a late write could undo a value the record now has.
    std::erase_if(m_queue, [this](const Item& item) {
        return item.owner == m_running && item.row >= 0 && m_flags[std::size_t(item.row)];
    });
}

bool ConfigExchanges::Drain() {
    if (m_link == nullptr || m_running == ExchangeKind::None) {
        return m_link != nullptr;
    }
    const std::size_t capacity =
        m_running == ExchangeKind::Write ? kWriteBlockSize : kReadBlockSize;
    std::size_t count = 0;
    try {
        const std::size_t waiting = m_link->GetInputQueueCount();
        if (waiting == 0) {
            return true;
        }
        // The block stays its fixed size: the kept tail takes its first bytes.
        std::copy_n(m_tail.begin(), m_tailLength, m_block.begin());
        count = m_tailLength + m_link->Read(m_block.data() + m_tailLength,
                                            std::min(waiting, capacity - m_tailLength));
    } catch (const CSerialException& error) {
        Fail(error);
        return false;
    }
    // The kept tail is scanned with the next block, not now as well: every answer is delivered
    // once, so that two deliveries of one frame can never pass for two agreeing answers.
    KeepTail(count);
    const ExchangeKind kind = m_running;
    ScanFrames(std::span<uint8_t>(m_block.data(), count - m_tailLength),
               [this, kind](uint8_t id, uint8_t value) {
                   if (m_running == kind) {
                       OnResponse(id, value);
                   }
               });
    if (m_running == ExchangeKind::None || m_link == nullptr) {
        return m_link != nullptr;
    }
    PruneConfirmed();
    if (!m_completionQueued && DoneCount() == int(kParameterCount)) {
        // Completion follows at once, behind whatever of the last round is still queued.
        QueueCompletion();
    }
    return true;
}

void ConfigExchanges::KeepTail(std::size_t length) {
    // A device escapes every 0x7E after the start pair, so the last raw 0x7E of the block starts
    // its last frame. Fewer than ten whole bytes from there: the rest is still on its way. The
    // bytes are counted as the scanner unescapes them, and a raw 0x7D at the very end is no byte
    // yet: what it stands for depends on the byte that follows it in the next block.
    m_tailLength = 0;
    std::size_t start = length;
    while (start > 0 && m_block[start - 1] != kFrameStart0) {
        --start;
    }
    if (start == 0) {
        return;
    }
    --start;
    const std::size_t rawLength = length - start;
    if (rawLength > m_tail.size()) {
        return; // far longer than any frame: not the start of one
    }
    std::array<uint8_t, std::tuple_size_v<decltype(m_tail)>> scratch{};
    std::copy_n(m_block.begin() + std::ptrdiff_t(start), rawLength, scratch.begin());
    std::size_t whole = UnescapeInPlace(std::span<uint8_t>(scratch.data(), rawLength));
    if (m_block[length - 1] == kEscape) {
        --whole; // never the second byte of a pair, so it starts one
    }
    if (whole < kFrameLength) {
        m_tailLength = rawLength;
        std::copy_n(m_block.begin() + std::ptrdiff_t(start), m_tailLength, m_tail.begin());
    }
}

void ConfigExchanges::OnResponse(uint8_t id, uint8_t value) {
    const auto index = FindParameter(id);
    if (!index) {
        return; // ids outside the table, 0x9D included
    }
    if (m_running == ExchangeKind::Read) {
        OnReadAnswer(*index, value);
    } else if (m_running == ExchangeKind::Write) {
        OnWriteEcho(*index, value);
    }
}

void ConfigExchanges::OnReadAnswer(std::size_t index, uint8_t value) {
    bool& flag = m_flags[index];
    if (m_verifyReads) {
        if (flag) {
            return; // confirmed by two answers already; a later one cannot be better
        }
        std::optional<uint8_t>& candidate = m_candidates[index];
        if (candidate != value) {
            candidate = value; // the first answer, or one that differs: ask again
            return;
        }
    }
    const ParameterRow& row = kParameterTable[index];
    const bool wasSet = flag;
    flag = true;
    StoreReceivedValue(m_config, row, value);
    m_host.ShowParameter(row);
    if (!wasSet && m_running == ExchangeKind::Read) {
        m_host.Progress(ExchangeKind::Read, DoneCount());
    }
}

void ConfigExchanges::OnWriteEcho(std::size_t index, uint8_t value) {
    const ParameterRow& row = kParameterTable[index];
    bool& flag = m_flags[index];
    // Only an echo that follows the write frame of the byte the record now holds can tell that
    // the device holds it.
    const bool written = m_written[index] == WireValue(m_config, row);
    if (!flag && written && EchoConfirms(m_config, row, value)) {
        flag = true;
        m_host.Progress(ExchangeKind::Write, DoneCount());
    }
}

void ConfigExchanges::Finish() {
    const ExchangeKind kind = m_running;
    m_running = ExchangeKind::None;
    m_completionQueued = false;
    m_tickDeferred = false;
    m_host.ShowTip(kTipGreen, kind == ExchangeKind::Read ? kTipReadComplete : kTipWriteComplete);
    StopExchangeTimers(kind);
    m_host.StartTimer(kIdleTimer);
    m_host.ExchangeEnded(kind, true);
}

void ConfigExchanges::Fail(const CSerialException& error) {
    const ExchangeKind kind = AbandonRun();
    StopExchangeTimers(kind);
    // Let go of the dead line, so the failure is reported once even if the owner waits.
    m_link = nullptr;
    m_host.PortFailed(error);
    if (kind != ExchangeKind::None) {
        m_host.ExchangeEnded(kind, false);
    }
}

void ConfigExchanges::EnsurePacer() {
    if (!m_pacerPending && !m_queue.empty() && m_link != nullptr) {
        m_host.SchedulePacer(kFramePauseMs);
        m_pacerPending = true;
    }
}

void ConfigExchanges::StopExchangeTimers(ExchangeKind kind) {
    if (kind == ExchangeKind::Read) {
        m_host.StopTimer(kRequestTimer);
        m_host.StopTimer(kResponseTimer);
    } else if (kind == ExchangeKind::Write) {
        m_host.StopTimer(kWriteTimer);
        m_host.StopTimer(kConfirmTimer);
    }
}

} // namespace telvo
