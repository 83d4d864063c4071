// SPDX-License-Identifier: GPL-3.0-or-later
// Arrival and removal of serial ports while the window runs. The window listens to the two
// signals; where the events come from depends on the machine: libudev's monitor where a udev
// daemon runs, a rescan every second where none does (containers), a test's own pushes in tests.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace telvo {

class IPortWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The serial ports the system has now, unprobed: what the start-up scan tries to open.
    virtual QStringList SystemPorts() = 0;

signals:
    void arrived(const QString& name);
    void removed(const QString& name);
};

// Compares the system's list of serial ports every second and reports the difference. The
// first list taken is the baseline: ports present then are never reported as arriving.
class RescanPortWatcher : public IPortWatcher {
    Q_OBJECT
public:
    explicit RescanPortWatcher(QObject* parent = nullptr);
    QStringList SystemPorts() override;

private:
    void Rescan();
    QStringList m_known;
};

// The system's watcher: on Windows the device-change notification; elsewhere libudev's monitor
// on subsystem tty where a udev daemon runs (and the program was built with libudev), otherwise
// RescanPortWatcher.
std::unique_ptr<IPortWatcher> MakeSystemPortWatcher();

} // namespace telvo
