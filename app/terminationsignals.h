// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP while the window runs: left to the system, each would end the
// program at once, with the port still marked exclusive, so that later opens by other users fail
// as busy. The handler only writes the signal's number into a socket pair; the event loop hears
// it through a socket notifier and reports it, so the program can end through its normal
// destructors, which close the port. Windows sends a window no such signals: there it does
// nothing.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace telvo {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Catches the signals for as long as the object lives; the handlers that were there before
    // come back with its destruction. One at a time.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    // On the event loop's thread, once for each signal received.
    void received(int signal);

private:
    void Receive();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace telvo
