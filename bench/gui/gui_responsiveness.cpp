// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real window (offscreen unless a display is asked for) on the simulated gyro over a
// pseudo-terminal, and while each read and write runs, measures the longest gap between two
// turns of the event loop with a 1 ms timer. Prints the gaps beside the exchange times.
//   gui_responsiveness [ROUNDS]
#include "app/telvoconfig.h"
#include "app/telvoconfigdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using telvo::ExchangeKind;

// Times every event the loop hands out (not the ones sent from inside another), so a long gap
// can be traced to the event that filled it.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    struct Slowest {
        double ms = 0;
        QString what;
    };
    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0) {
            return QApplication::notify(receiver, event);
        }
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const QEvent::Type type = event->type(); // the event may be gone afterwards
        const QString receiverName = QString::fromLatin1(receiver->metaObject()->className()) +
                                     QLatin1Char(' ') + receiver->objectName();
        const bool handled = QApplication::notify(receiver, event);
        const double ms = timer.nsecsElapsed() / 1e6;
        --m_depth;
        if (ms > m_slowest.ms) {
            m_slowest = {ms, QStringLiteral("event %1 to %2").arg(int(type)).arg(receiverName)};
        }
        return handled;
    }
    Slowest TakeSlowest() { return std::exchange(m_slowest, Slowest{}); }

private:
    int m_depth = 0;
    Slowest m_slowest;
};
using telvo::ExchangeRunner;

struct Run {
    double exchangeMs = 0;
    double longestGapMs = 0;
    double longestCallbackMs = 0;
    TimingApplication::Slowest slowestEvent;
    bool completed = false;
};

// Presses the button and turns the event loop until the exchange ends, timing every turn.
Run Measure(TimingApplication& qtApp, telvo::CTelvoConfigApp& app, const char* button,
            ExchangeKind kind) {
    ExchangeRunner& runner = app.Runner();
    runner.resetCallbackStats();
    qtApp.TakeSlowest();
    Run run;
    QEventLoop loop;
    QElapsedTimer sinceLastTurn;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        run.longestGapMs = std::max(run.longestGapMs, sinceLastTurn.nsecsElapsed() / 1e6);
        sinceLastTurn.restart();
    });
    const auto ended = QObject::connect(&runner, &ExchangeRunner::exchangeFinished,
                                        [&](ExchangeKind finished, bool completed) {
                                            if (finished == kind) {
                                                run.completed = completed;
                                                loop.quit();
                                            }
                                        });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(60000);

    QElapsedTimer exchange;
    exchange.start();
    sinceLastTurn.start();
    ticker.start();
    app.Window().findChild<QAbstractButton*>(QLatin1String(button))->click();
    loop.exec();
    run.exchangeMs = exchange.nsecsElapsed() / 1e6;
    ticker.stop();
    QObject::disconnect(ended);
    run.slowestEvent = qtApp.TakeSlowest();
    run.longestCallbackMs =
        std::chrono::duration<double, std::milli>(runner.longestCallback()).count();
    return run;
}

void Print(const char* what, const std::vector<Run>& runs) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::printf("%-5s round %zu: exchange %7.1f ms, longest event-loop gap %5.1f ms, "
                    "longest tick in the core %5.2f ms, slowest event %5.1f ms (%s)%s\n",
                    what, i + 1, runs[i].exchangeMs, runs[i].longestGapMs,
                    runs[i].longestCallbackMs, runs[i].slowestEvent.ms,
                    qPrintable(runs[i].slowestEvent.what),
                    runs[i].completed ? "" : "  (did not complete)");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    TimingApplication qtApp(argc, argv);
    telvo::AppOptions options;
    options.simulate = true;
    telvo::CTelvoConfigApp app(options);
    app.Window().show();
    // The window's first paint is start-up, not part of an exchange: let it finish first.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    app.Window().findChild<QAbstractButton*>(QStringLiteral("openButton"))->click();
    if (!app.Window().IsOpen()) {
        std::fputs("gui_responsiveness: the simulated gyro's port did not open\n", stderr);
        return 1;
    }

    std::vector<Run> reads;
    std::vector<Run> writes;
    for (int i = 0; i < rounds; ++i) {
        reads.push_back(Measure(qtApp, app, "readButton", ExchangeKind::Read));
        writes.push_back(Measure(qtApp, app, "writeButton", ExchangeKind::Write));
    }
    std::printf("Window on the simulated gyro over a pseudo-terminal, %d rounds; the event loop is "
                "sampled by a 1 ms timer.\n",
                rounds);
    Print("read", reads);
    Print("write", writes);
    double worst = 0;
    bool allCompleted = true;
    for (const auto* runs : {&reads, &writes}) {
        for (const Run& run : *runs) {
            worst = std::max(worst, run.longestGapMs);
            allCompleted = allCompleted && run.completed;
        }
    }
    std::printf(
        "longest event-loop gap over all exchanges: %.1f ms (pausing with sleeps would hold the "
        "loop 1350 ms per read tick and 2650 ms per write tick)\n",
        worst);
    return allCompleted ? 0 : 1;
}
