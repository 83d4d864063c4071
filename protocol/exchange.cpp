// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/exchange.h"

#include <algorithm>
#include <span>
#include <tuple>

namespace telvo {

// Every public entry that can change state runs as a step: the events it raises are delivered
// when the outermost step ends, in the order raised. A handler that calls back in starts a
// nested step, whose events join the same delivery behind those already waiting.
class ConfigExchanges::Step {
public:
    explicit Step(ConfigExchanges& core) : m_core(core) { ++m_core.m_depth; }
    ~Step() {
        if (m_core.m_depth == 1) {
            for (std::size_t i = 0; i < m_core.m_pending.size(); ++i) {
                const auto event = std::move(m_core.m_pending[i]);
                event(m_core.m_events);
            }
            m_core.m_pending.clear();
        }
        --m_core.m_depth;
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    ConfigExchanges& m_core;
};

ConfigExchanges::ConfigExchanges(GyroConfig& config, IExchangeClock& clock, IExchangeEvents& events)
    : m_config(config), m_clock(clock), m_events(events) {}

int ConfigExchanges::DoneCount() const {
    return int(std::count(m_flags.begin(), m_flags.end(), true));
}

void ConfigExchanges::Raise(std::function<void(IExchangeEvents&)> event) {
    m_pending.push_back(std::move(event));
}

void ConfigExchanges::SetLink(ISerialLink* link) {
    const Step step(*this);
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
    const Step step(*this);
    if (m_link == nullptr) {
        return;
    }
    if (const ExchangeKind previous = m_run.kind; previous != ExchangeKind::None) {
        // The old run ends without a message; its queued frames go with it.
        Raise([previous](IExchangeEvents& events) { events.ExchangeEnded(previous, false); });
    }
    m_run = Run{};
    m_run.kind = kind;
    m_flags.fill(false);
    const bool read = kind == ExchangeKind::Read;
    Raise([kind](IExchangeEvents& events) { events.ExchangeStarted(kind); });
    for (const int id : {kWriteTimer, kConfirmTimer, kRequestTimer, kResponseTimer, kIdleTimer}) {
        const bool ownTimer = read ? id == kRequestTimer || id == kResponseTimer
                                   : id == kWriteTimer || id == kConfirmTimer;
        ownTimer ? m_clock.StartTimer(id) : m_clock.StopTimer(id);
    }
    Raise([kind](IExchangeEvents& events) { events.Progress(kind, 0); });
    // The first round goes out at the press, not one timer period later; its first frame
    // follows the same pause like every other.
    QueueRound();
    SchedulePacer();
}

void ConfigExchanges::SendCalibration(int step) {
    if (m_link == nullptr || step < 0 || step >= kCalibrationSteps) {
        return;
    }
    // Next slot: ahead of any exchange frame, behind calibration commands already waiting.
    m_calibrations.push_back(BuildCalibrationCommand(uint8_t(step)));
    EnsurePacer();
}

ExchangeKind ConfigExchanges::AbandonRun() {
    const ExchangeKind kind = m_run.kind;
    StopExchangeTimers(kind);
    m_run = Run{};
    m_calibrations.clear();
    m_clock.CancelPacer();
    m_pacerPending = false;
    return kind;
}

void ConfigExchanges::Stop() {
    const Step step(*this);
    if (const ExchangeKind kind = AbandonRun(); kind != ExchangeKind::None) {
        Raise([kind](IExchangeEvents& events) { events.ExchangeEnded(kind, false); });
    }
}

void ConfigExchanges::OnTimer(int id) {
    const Step step(*this);
    switch (id) {
    case kWriteTimer:
    case kRequestTimer:
        // Answers already waiting in the port are taken first, so nothing is asked for again
        // whose answer has arrived.
        if (m_run.kind == (id == kWriteTimer ? ExchangeKind::Write : ExchangeKind::Read) &&
            Drain()) {
            RoundTick();
        }
        break;
    case kConfirmTimer:
    case kResponseTimer:
        if (m_run.kind == (id == kConfirmTimer ? ExchangeKind::Write : ExchangeKind::Read) &&
            Drain()) {
            EnsurePacer();
        }
        break;
    default: // the idle timer has no tick body
        break;
    }
}

void ConfigExchanges::RoundTick() {
    if (m_run.completionQueued) {
        return;
    }
    if (!m_run.queue.empty()) {
        // Ticks never overlap: a round still going out is left alone, and this tick's round
        // follows it once its last answers have been drained, as a window timer that expired
        // during a blocking tick fires once right after it.
        m_run.tickDeferred = true;
        return;
    }
    m_run.tickDeferred = false;
    QueueRound();
    EnsurePacer();
}

void ConfigExchanges::OnPacer() {
    const Step step(*this);
    m_pacerPending = false;
    if (m_run.kind != ExchangeKind::None && !Drain()) {
        return;
    }
    if (m_run.tickDeferred && !m_run.completionQueued && m_run.queue.empty()) {
        // The drain 50 ms after the round's last frame has run: the deferred tick's round.
        m_run.tickDeferred = false;
        QueueRound();
    }
    bool closing = false;
    if (!m_calibrations.empty()) {
        const Frame frame = m_calibrations.front();
        m_calibrations.pop_front();
        Send(frame);
    } else if (!m_run.queue.empty()) {
        const Item item = m_run.queue.front();
        m_run.queue.pop_front();
        if (item.kind == Item::Kind::Frame) {
            const std::size_t sent = Send(item.frame);
            if (item.writes && sent == item.frame.length) {
                m_run.written[std::size_t(item.row)] = *item.writes;
            }
        }
        closing = item.closing;
    } else {
        return; // nothing left: the idle fire after the last frame
    }
    // One more fire after the last frame lets the drain see the last answers.
    SchedulePacer();
    if (closing) {
        Finish();
    }
}

std::size_t ConfigExchanges::Send(const Frame& frame) {
    ++m_framesSent;
    return m_link->Write(frame.bytes.data(), frame.length);
}

void ConfigExchanges::QueueRound() {
    const ExchangeKind kind = m_run.kind;
    EnqueueFrame(BuildOpeningFrame(), -1);
    for (std::size_t i = 0; i < kParameterTable.size(); ++i) {
        if (m_flags[i]) {
            continue;
        }
        const ParameterRow& row = kParameterTable[i];
        if (kind == ExchangeKind::Write) {
            // The record's byte as it is now: an edit made during the exchange goes out with
            // the next round.
            const uint8_t value = WireValue(m_config, row);
            EnqueueFrame(BuildWriteFrame(row.id, value), int(i), false, value);
        }
        EnqueueFrame(BuildReadRequest(row.id), int(i));
    }
    if (kind == ExchangeKind::Write) {
        EnqueueWait();
    }
    Raise([kind](IExchangeEvents& events) { events.RoundQueued(kind); });
}

void ConfigExchanges::QueueCompletion() {
    EnqueueFrame(BuildOpeningFrame(), -1);
    if (m_run.kind == ExchangeKind::Write) {
        EnqueueWait();
    }
    EnqueueFrame(BuildClosingFrame(), -1, true);
    m_run.completionQueued = true;
}

void ConfigExchanges::EnqueueFrame(const Frame& frame, int row, bool closing,
                                   std::optional<uint8_t> writes) {
    m_run.queue.push_back(Item{.kind = Item::Kind::Frame,
                               .row = row,
                               .closing = closing,
                               .writes = writes,
                               .frame = frame});
}

void ConfigExchanges::EnqueueWait() {
    Item wait;
    wait.kind = Item::Kind::Wait;
    m_run.queue.push_back(wait);
}

void ConfigExchanges::PruneConfirmed() {
    // A row whose value arrived (or was confirmed) while its frames still wait in the queue is
    // not asked for, nor written, again: a late write could undo a value the record now has.
    std::erase_if(m_run.queue, [this](const Item& item) {
        return item.row >= 0 && m_flags[std::size_t(item.row)];
    });
}

bool ConfigExchanges::Drain() {
    // Only while an exchange runs, which it does only with a link.
    const std::size_t capacity =
        m_run.kind == ExchangeKind::Write ? kWriteBlockSize : kReadBlockSize;
    std::size_t count = 0;
    try {
        const std::size_t waiting = m_link->GetInputQueueCount();
        if (waiting == 0) {
            return true;
        }
        // The block stays its fixed size: the kept tail takes its first bytes.
        std::copy_n(m_run.tail.begin(), m_run.tailLength, m_block.begin());
        count = m_run.tailLength + m_link->Read(m_block.data() + m_run.tailLength,
                                                std::min(waiting, capacity - m_run.tailLength));
    } catch (const CSerialException& error) {
        Fail(error);
        return false;
    }
    // The kept tail is scanned with the next block, not now as well: every answer is delivered
    // once, so that two deliveries of one frame can never pass for two agreeing answers.
    KeepTail(count);
    ScanFrames(std::span<uint8_t>(m_block.data(), count - m_run.tailLength),
               [this](uint8_t id, uint8_t value) { OnResponse(id, value); });
    PruneConfirmed();
    if (!m_run.completionQueued && DoneCount() == int(kParameterCount)) {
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
    m_run.tailLength = 0;
    std::size_t start = length;
    while (start > 0 && m_block[start - 1] != kFrameStart0) {
        --start;
    }
    if (start == 0) {
        return;
    }
    --start;
    const std::size_t rawLength = length - start;
    if (rawLength > m_run.tail.size()) {
        return; // far longer than any frame: not the start of one
    }
    std::array<uint8_t, std::tuple_size_v<decltype(Run::tail)>> scratch{};
    std::copy_n(m_block.begin() + std::ptrdiff_t(start), rawLength, scratch.begin());
    std::size_t whole = UnescapeInPlace(std::span<uint8_t>(scratch.data(), rawLength));
    if (m_block[length - 1] == kEscape) {
        --whole; // never the second byte of a pair, so it starts one
    }
    if (whole < kFrameLength) {
        m_run.tailLength = rawLength;
        std::copy_n(m_block.begin() + std::ptrdiff_t(start), m_run.tailLength, m_run.tail.begin());
    }
}

void ConfigExchanges::OnResponse(uint8_t id, uint8_t value) {
    const auto index = FindParameter(id);
    if (!index) {
        return; // ids outside the table, 0x9D included
    }
    if (m_run.kind == ExchangeKind::Read) {
        OnReadAnswer(*index, value);
    } else {
        OnWriteEcho(*index, value);
    }
}

void ConfigExchanges::OnReadAnswer(std::size_t index, uint8_t value) {
    bool& flag = m_flags[index];
    if (m_verifyReads) {
        if (flag) {
            return; // confirmed by two answers already; a later one cannot be better
        }
        std::optional<uint8_t>& candidate = m_run.candidates[index];
        if (candidate != value) {
            candidate = value; // the first answer, or one that differs: ask again
            return;
        }
    }
    const ParameterRow* row = &kParameterTable[index];
    const bool wasSet = flag;
    flag = true;
    StoreReceivedValue(m_config, *row, value);
    Raise([row](IExchangeEvents& events) { events.ShowParameter(*row); });
    if (!wasSet) {
        Raise([done = DoneCount()](IExchangeEvents& events) {
            events.Progress(ExchangeKind::Read, done);
        });
    }
}

void ConfigExchanges::OnWriteEcho(std::size_t index, uint8_t value) {
    const ParameterRow& row = kParameterTable[index];
    bool& flag = m_flags[index];
    // Only an echo that follows the write frame of the byte the record now holds can tell that
    // the device holds it.
    const bool written = m_run.written[index] == WireValue(m_config, row);
    if (!flag && written && EchoConfirms(m_config, row, value)) {
        flag = true;
        Raise([done = DoneCount()](IExchangeEvents& events) {
            events.Progress(ExchangeKind::Write, done);
        });
    }
}

void ConfigExchanges::Finish() {
    const ExchangeKind kind = m_run.kind;
    m_run = Run{};
    StopExchangeTimers(kind);
    m_clock.StartTimer(kIdleTimer);
    Raise([kind](IExchangeEvents& events) { events.ExchangeEnded(kind, true); });
}

void ConfigExchanges::Fail(const CSerialException& error) {
    const ExchangeKind kind = AbandonRun();
    // Let go of the dead line, so the failure is reported once even if the owner waits.
    m_link = nullptr;
    Raise([error, kind](IExchangeEvents& events) {
        events.PortFailed(error);
        if (kind != ExchangeKind::None) {
            events.ExchangeEnded(kind, false);
        }
    });
}

void ConfigExchanges::EnsurePacer() {
    if (!m_pacerPending && QueuedItems() > 0 && m_link != nullptr) {
        SchedulePacer();
    }
}

void ConfigExchanges::SchedulePacer() {
    m_clock.SchedulePacer(kFramePauseMs);
    m_pacerPending = true;
}

void ConfigExchanges::StopExchangeTimers(ExchangeKind kind) {
    if (kind == ExchangeKind::Read) {
        m_clock.StopTimer(kRequestTimer);
        m_clock.StopTimer(kResponseTimer);
    } else if (kind == ExchangeKind::Write) {
        m_clock.StopTimer(kWriteTimer);
        m_clock.StopTimer(kConfirmTimer);
    }
}

} // namespace telvo
