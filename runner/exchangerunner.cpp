// SPDX-License-Identifier: GPL-3.0-or-later
#include "runner/exchangerunner.h"

#include "protocol/scheduler.h"
#include "runner/portwriter.h"

#include <QTimer>

#include <algorithm>
#include <memory>

#if defined(__unix__)
#include <time.h>
#endif

namespace telvo {

namespace {

// This is the CPU time of the calling thread. It is zero where that is unavailable or the call
// fails, which leaves longestCallbackCpu at zero.
std::chrono::nanoseconds ThreadCpuTime() {
#if defined(__unix__)
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0) {
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }
#endif
    return std::chrono::nanoseconds{0};
}

} // namespace

// Host receives the core's events and passes them on as the runner's signals. It also owns the
// scheduler, the exchanges, the writer and the one QTimer.
class ExchangeRunner::Host : public IExchangeEvents {
public:
    // Members are built in declaration order: m_origin exists before the scheduler's clock reads
    // it, and the scheduler exists before the exchanges that are handed it.
    Host(ExchangeRunner& owner, GyroConfig& config)
        : m_owner(owner), m_origin(std::chrono::steady_clock::now()),
          m_scheduler([this] { return std::chrono::steady_clock::now() - m_origin; }),
          m_exchanges(config, m_scheduler, *this) {
        // Without this, the scheduler would run events without calling into the exchanges.
        m_scheduler.Attach(m_exchanges);
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { RunDue(); });
    }

    void ExchangeStarted(ExchangeKind kind) override { emit m_owner.exchangeStarted(kind); }
    void ShowParameter(const ParameterRow& row) override {
        // The row's index comes from its address, so row must be an element of kParameterTable.
        emit m_owner.parameterArrived(int(&row - kParameterTable.data()));
    }
    void Progress(ExchangeKind, int done) override {
        emit m_owner.progress(done, int(kParameterCount));
    }
    void RoundQueued(ExchangeKind kind) override { emit m_owner.roundQueued(kind); }
    void ExchangeEnded(ExchangeKind kind, bool completed) override {
        emit m_owner.exchangeFinished(kind, completed);
        // exchangeFinished goes out before exchangeEnded for every end, completed or not.
        emit m_owner.exchangeEnded(completed);
        if (completed) {
            UpdateState(); // a stopped run: whatever stopped it sets the new state
        }
    }
    void PortFailed(const CSerialException& error) override {
        // The core has already stopped and let go of the line.
        m_owner.Disconnect();
        std::string text = error.GetErrorMessage();
        if (text.empty()) {
            // An exception with no text is reported by its code.
            text = "error " + std::to_string(error.Error());
        }
        emit m_owner.portFailed(QString::fromStdString(text));
    }

    // The state is derived from the connection and the running exchange. stateChanged goes out
    // only when the state differs from the last one.
    void UpdateState() {
        State now = State::Disconnected;
        if (m_connected) {
            switch (m_exchanges.Running()) {
            case ExchangeKind::Read:
                now = State::Reading;
                break;
            case ExchangeKind::Write:
                now = State::Writing;
                break;
            case ExchangeKind::None:
                now = State::Idle;
                break;
            }
        }
        if (now != m_state) {
            m_state = now;
            emit m_owner.stateChanged(now);
        }
    }

    // Runs what is due by now, one event after another, then sets the timer for the next.
    void RunDue() {
        // now is taken once: an event that falls due while the loop runs waits for the next wake
        // instead of running here.
        const auto now = m_scheduler.Now();
        for (;;) {
            const auto start = std::chrono::steady_clock::now();
            const auto cpuStart = ThreadCpuTime();
            if (!m_scheduler.RunNext(now)) {
                break;
            }
            UpdateState(); // part of the callback's cost, as its signals' handlers are
            const auto cpu = ThreadCpuTime() - cpuStart;
            // took is wall time, so it includes time the thread was not running; the CPU figure
            // leaves that out.
            const auto took = std::chrono::steady_clock::now() - start;
            m_longest =
                std::max(m_longest, std::chrono::duration_cast<std::chrono::nanoseconds>(took));
            m_longestCpu = std::max(m_longestCpu, cpu);
        }
        Rearm();
    }

    // The one timer follows the schedule: after every change from outside and every run.
    void Rearm() {
        const auto due = m_scheduler.NextDue();
        if (!due) {
            m_timer.stop();
            return;
        }
        // An overdue event gives a wait of zero, so the timer fires on the next pass of the event
        // loop. A wait of 1.2 ms becomes 2 ms.
        const auto wait = std::max(*due - m_scheduler.Now(), ExchangeScheduler::Time{0});
        // Rounded up: a wake before the due time would find nothing to run.
        m_timer.start(std::chrono::ceil<std::chrono::milliseconds>(wait));
    }

    ExchangeRunner& m_owner;
    const std::chrono::steady_clock::time_point m_origin;
    ExchangeScheduler m_scheduler;
    ConfigExchanges m_exchanges;
    std::unique_ptr<PortWriter> m_writer; // while connected
    QTimer m_timer;
    bool m_connected = false;
    State m_state = State::Disconnected;
    std::chrono::nanoseconds m_longest{0};
    std::chrono::nanoseconds m_longestCpu{0};
};

ExchangeRunner::ExchangeRunner(GyroConfig& config, QObject* parent)
    : QObject(parent), m_host(new Host(*this, config)) {
    // These enum types are registered so they can travel through queued signal connections.
    qRegisterMetaType<telvo::ExchangeKind>();
    qRegisterMetaType<telvo::ExchangeRunner::State>();
}

ExchangeRunner::~ExchangeRunner() {
    // No signals reach the window while the runner is destroyed. The link is taken from the
    // exchanges before the writer goes, so they never hold a destroyed writer.
    blockSignals(true);
    m_host->m_exchanges.SetLink(nullptr);
    m_host->m_writer.reset();
    delete m_host;
}

void ExchangeRunner::Connect(ISerialLink& link) {
    if (m_host->m_connected) {
        // The old writer finishes its frames before the new one starts on the link.
        Disconnect();
    }
    m_host->m_writer = std::make_unique<PortWriter>(link);
    m_host->m_exchanges.SetLink(m_host->m_writer.get());
    m_host->m_connected = true;
    // The idle timer starts with the connection, and Rearm then sets the QTimer for it.
    m_host->m_scheduler.StartTimer(kIdleTimer);
    m_host->UpdateState();
    m_host->Rearm();
}

void ExchangeRunner::Disconnect() {
    if (!m_host->m_connected) {
        return;
    }
    // The flag is cleared first, so UpdateState below reports Disconnected and a second call
    // returns at once.
    m_host->m_connected = false;
    m_host->m_exchanges.SetLink(nullptr); // stops a running exchange, drops queued frames
    m_host->m_writer.reset();             // writes what it was handed, then lets go
    // With nothing scheduled, Rearm stops the QTimer.
    m_host->m_scheduler.StopAll();
    m_host->Rearm();
    m_host->UpdateState();
}

void ExchangeRunner::Read() {
    if (!m_host->m_connected) {
        return;
    }
    // A press can start or stop timers and the pacer, so the state and the QTimer are brought up
    // to date after it.
    m_host->m_exchanges.PressRead();
    m_host->UpdateState();
    m_host->Rearm();
}

void ExchangeRunner::Write() {
    if (!m_host->m_connected) {
        return;
    }
    m_host->m_exchanges.PressWrite();
    m_host->UpdateState();
    m_host->Rearm();
}

void ExchangeRunner::Calibrate(int step) {
    if (!m_host->m_connected) {
        return;
    }
    // Rearm lets the QTimer follow any change the call made to the schedule.
    m_host->m_exchanges.SendCalibration(step);
    m_host->Rearm();
}

ExchangeRunner::State ExchangeRunner::state() const {
    return m_host->m_state;
}

bool ExchangeRunner::isTimerRunning(int id) const {
    return m_host->m_scheduler.TimerRunning(id);
}

const ConfigExchanges& ExchangeRunner::exchanges() const {
    return m_host->m_exchanges;
}

std::chrono::nanoseconds ExchangeRunner::longestCallback() const {
    return m_host->m_longest;
}
std::chrono::nanoseconds ExchangeRunner::longestCallbackCpu() const {
    return m_host->m_longestCpu;
}
void ExchangeRunner::resetCallbackStats() {
    m_host->m_longest = std::chrono::nanoseconds{0};
    m_host->m_longestCpu = std::chrono::nanoseconds{0};
}

} // namespace telvo
