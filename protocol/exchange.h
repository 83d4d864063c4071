// SPDX-License-Identifier: GPL-3.0-or-later
// The read and write exchanges and the calibration command, as tick functions. The core owns no
// timer and never sleeps: it asks its clock (protocol/scheduler.h) to start and stop timers 0 to 4
// and the frame pacer's one-shot delay, and is called back when they run out. What it has to
// report (an exchange started, a value arrived, an exchange ended) goes to an events sink once
// each step has done its work; the sink decides what to show.
//
// The frame pacer is a queue of built frames and 50 ms waits. Every frame goes on the wire
// kFramePauseMs after the previous one, as the gyro expects, but
// the pause is the clock's one-shot timer, so no call here ever blocks. Each pacer fire drains the
// port first (as the response or confirm tick would), so an exchange completes as soon as the
// drain that finds its last value has run, and then sends at most one frame.
//
// Where this departs from a blocking 50 ms pause before each frame, and why:
// - the first round is queued at the press, not one timer period later;
// - a request or write tick that comes while the last round still goes out does not queue
//   another; its round follows the drain 50 ms after the last frame (ticks never overlap);
// - a row whose answer arrives while its frames still wait in the queue is not asked for, nor
//   written, again;
// - a response cut in two by the end of a drained block is completed by the next block (the
//   pacer drains every 50 ms, ten times as often as a 500 ms tick, so it would cut far more),
//   wherever the cut falls, also between an escape byte and the byte it escapes; the cut part is
//   scanned once, with the rest;
// - a write row counts as confirmed only by an echo drained after this run's write frame for it,
//   carrying the record's current byte, has gone out whole: an echo left on the line by an
//   earlier run (or for a byte since edited) cannot confirm a value the device never received;
// - a port that fails while draining stops everything and is reported once.
//
// One addition, off unless the owner turns it on (telvoctl read --verify): with read
// verification a value counts only when two answers for its row agree. The first answer is held
// back as a candidate and the row is asked for again; an answer that differs replaces the
// candidate and needs a second answer of its own. Only a confirmed value reaches the record. The
// one-byte check byte passes some damaged answers (two bytes changed so that the sum still holds,
// or a 0x00 turned into 0xFF), and this keeps such an answer out of the record.
#pragma once

#include "config/gyroconfig.h"
#include "protocol/framecodec.h"
#include "serial/serialport.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace telvo {

// Timer ids of the main window; every period is 500 ms.
enum TimerId : int {
    kWriteTimer = 0,
    kConfirmTimer = 1,
    kRequestTimer = 2,
    kResponseTimer = 3,
    kIdleTimer = 4,
};
inline constexpr int kTimerCount = 5;
inline constexpr int kTimerPeriodMs = 500;
inline constexpr int kFramePauseMs = 50;
inline constexpr std::size_t kReadBlockSize = 1024;
inline constexpr std::size_t kWriteBlockSize = 2048;

enum class ExchangeKind { None, Read, Write };

// The clock the exchanges ask for their timers (protocol/scheduler.h serves it for every program).
class IExchangeClock {
public:
    virtual ~IExchangeClock() = default;
    virtual void StartTimer(int id) = 0; // period kTimerPeriodMs; restarts a running timer
    virtual void StopTimer(int id) = 0;
    // One-shot: call ConfigExchanges::OnPacer after delayMs. A new call replaces a pending one.
    virtual void SchedulePacer(int delayMs) = 0;
    virtual void CancelPacer() = 0;
};

// What the exchanges tell whoever shows them. Each call comes once the call into
// ConfigExchanges that caused it has done its work, never from inside it, so a handler sees the
// state that step left and may call back into ConfigExchanges (press Read from ExchangeEnded,
// disconnect from PortFailed); it must not destroy it.
class IExchangeEvents {
public:
    virtual ~IExchangeEvents() = default;
    // A read or write has started (also when the same button is pressed again): its timers run
    // and its first round is queued. Completion is ExchangeEnded with completed set.
    virtual void ExchangeStarted(ExchangeKind kind) = 0;
    // A value arrived for this row and is in the record: refresh what shows it.
    virtual void ShowParameter(const ParameterRow& row) = 0;
    // Values received (read) or confirmed (write) so far, out of kParameterCount.
    virtual void Progress(ExchangeKind kind, int done) = 0;
    // A round (the requests of a read, the writes and requests of a write, for every value not
    // yet received or confirmed) has just been queued. For counting rounds without progress.
    virtual void RoundQueued(ExchangeKind /*kind*/) {}
    // The exchange completed (its closing frame is on the wire) or was stopped: by the other
    // button, by pressing the same button again (the old run ends, a new one starts), by Stop or
    // SetLink, or by a failing port (after PortFailed).
    virtual void ExchangeEnded(ExchangeKind kind, bool completed) = 0;
    // The line failed while draining (cable pulled). The exchange has stopped, the queue is
    // empty and the core has let go of the link; the owner disconnects and tells the user once.
    virtual void PortFailed(const CSerialException& error) = 0;
};

class ConfigExchanges {
public:
    ConfigExchanges(GyroConfig& config, IExchangeClock& clock, IExchangeEvents& events);

    // The open line, or nullptr while disconnected (which also stops everything).
    void SetLink(ISerialLink* link);
    ISerialLink* Link() const { return m_link; }

    // Ignored while there is no link.
    void PressRead();
    void PressWrite();
    void SendCalibration(int step); // queued through the pacer, between exchange frames
    void Stop();                    // the port closes: drop queued frames, no completion

    void OnTimer(int id); // dispatch of timers 0 to 4
    void OnPacer();       // the pacer's one-shot delay has run out

    // Read verification (see the top of this file); off by default. Takes effect with the next
    // answer; the candidates start empty with every Read.
    void SetVerifyReads(bool on) { m_verifyReads = on; }

    ExchangeKind Running() const { return m_run.kind; }
    // Of the running exchange, or of the last one once it has ended.
    const std::array<bool, kParameterCount>& Flags() const { return m_flags; }
    int DoneCount() const;

    // For tests and telvoctl: what the pacer still holds (frames and waits), and the frames
    // sent since construction.
    std::size_t QueuedItems() const { return m_calibrations.size() + m_run.queue.size(); }
    uint64_t FramesSent() const { return m_framesSent; }

private:
    struct Item {
        enum class Kind : uint8_t { Frame, Wait };
        Kind kind = Kind::Frame;
        int row = -1;                  // the table row it asks for, or -1
        bool closing = false;          // the last frame of a completion
        std::optional<uint8_t> writes; // a write frame: the value byte it carries
        Frame frame;
    };

    // Everything of one read or write but its flags, so that dropping a run is one assignment.
    struct Run {
        ExchangeKind kind = ExchangeKind::None;
        std::deque<Item> queue; // its frames and waits, behind any calibration command
        // Write: the value byte of the last write frame of this run that went out whole, per row.
        std::array<std::optional<uint8_t>, kParameterCount> written{};
        // Read with verification: the answer each unconfirmed row waits to see again.
        std::array<std::optional<uint8_t>, kParameterCount> candidates{};
        bool completionQueued = false;
        bool tickDeferred = false; // a tick came while the last round was still going out
        // The start of a response cut by the end of the last drained block, put before the next
        // block: the pacer drains every 50 ms, ten times as often as the response tick, and
        // would otherwise cut many more answers in two.
        std::array<uint8_t, 2 * kMaxFrameLength> tail{};
        std::size_t tailLength = 0;
    };

    // Wraps each public entry: events raised inside go out when the outermost entry returns.
    class Step;

    void Start(ExchangeKind kind);
    void QueueRound();
    void QueueCompletion();
    void EnqueueFrame(const Frame& frame, int row, bool closing = false,
                      std::optional<uint8_t> writes = std::nullopt);
    void EnqueueWait();
    std::size_t Send(const Frame& frame); // what the link took
    void PruneConfirmed();
    void RoundTick();
    bool Drain(); // false when the port failed (the core has already stopped)
    void KeepTail(std::size_t length);
    void OnResponse(uint8_t id, uint8_t value);
    void OnReadAnswer(std::size_t index, uint8_t value);
    void OnWriteEcho(std::size_t index, uint8_t value);
    void Finish();
    void Fail(const CSerialException& error);
    // Drops the running exchange, its timers, every queued frame and the pacer; returns what
    // was running.
    ExchangeKind AbandonRun();
    void EnsurePacer();
    void SchedulePacer();
    void StopExchangeTimers(ExchangeKind kind);
    // Holds an event until the step that raised it has finished.
    void Raise(std::function<void(IExchangeEvents&)> event);

    GyroConfig& m_config;
    IExchangeClock& m_clock;
    IExchangeEvents& m_events;
    ISerialLink* m_link = nullptr;
    Run m_run;
    std::array<bool, kParameterCount> m_flags{};
    std::deque<Frame> m_calibrations; // go out ahead of the run's frames
    bool m_verifyReads = false;
    bool m_pacerPending = false;
    uint64_t m_framesSent = 0;
    std::array<uint8_t, kWriteBlockSize> m_block{};
    std::vector<std::function<void(IExchangeEvents&)>> m_pending; // raised, not yet delivered
    int m_depth = 0; // entries into the public interface now running
};

} // namespace telvo
