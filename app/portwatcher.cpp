// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/portwatcher.h"

#include "serial/portlist.h"

#include <QFileInfo>
#include <QTimer>

#include <utility>

#ifdef TELVO_HAVE_LIBUDEV
#include <QSocketNotifier>
#include <libudev.h>
#endif

#ifdef _WIN32
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
// clang-format off
#include <windows.h>
#include <dbt.h>
// clang-format on
#endif

namespace telvo {

namespace {

// Every watcher's SystemPorts and the rescans go through this conversion of ListSerialPorts' paths
// into QStrings.
QStringList ListSystemPorts() {
    QStringList names;
    for (const SerialPortInfo& port : ListSerialPorts()) {
        names << QString::fromStdString(port.path);
    }
    return names;
}

// The polling period of RescanPortWatcher, in milliseconds.
constexpr int kRescanPeriodMs = 1000;

#ifdef TELVO_HAVE_LIBUDEV

// Kernel uevents for subsystem tty, as the udev daemon passes them on once the device node
// exists and its permissions are set.
class UdevPortWatcher : public IPortWatcher {
public:
    UdevPortWatcher() {
        // Each failure returns early with m_notifier still null, so Listening() is false and
        // MakeSystemPortWatcher falls back to rescanning.
        m_udev = udev_new();
        if (m_udev == nullptr) {
            return;
        }
        // The "udev" source delivers events after the daemon has handled them, which is why a
        // daemon must run for any to arrive.
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (m_monitor == nullptr ||
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) < 0 ||
            udev_monitor_enable_receiving(m_monitor) < 0) {
            return;
        }
        // The notifier fires when the monitor's socket has data to read; it is parented to this
        // watcher.
        m_notifier =
            new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &UdevPortWatcher::Receive);
    }
    ~UdevPortWatcher() override {
        // The notifier is deleted before the monitor is released, so it never watches a released
        // socket.
        delete m_notifier;
        if (m_monitor != nullptr) {
            udev_monitor_unref(m_monitor);
        }
        if (m_udev != nullptr) {
            udev_unref(m_udev);
        }
    }
    bool Listening() const { return m_notifier != nullptr; }
    QStringList SystemPorts() override { return ListSystemPorts(); }

private:
    void Receive() {
        // Drains every pending device in one activation, until receive returns null.
        while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
            const char* action = udev_device_get_action(device);
            const char* node = udev_device_get_devnode(device);
            // Events without an action or a device node are skipped, and actions other than add
            // and remove are ignored.
            if (action != nullptr && node != nullptr) {
                const QString name = QString::fromLocal8Bit(node);
                if (qstrcmp(action, "add") == 0) {
                    emit arrived(name);
                } else if (qstrcmp(action, "remove") == 0) {
                    emit removed(name);
                }
            }
            // Every received device is unreferenced, whether or not it was reported.
            udev_device_unref(device);
        }
    }

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};

#endif

#ifdef _WIN32

// The system tells every top-level window about ports that arrive and leave (WM_DEVICECHANGE
// with a port header naming the port, such as COM5); no registration is needed for ports.
class DeviceChangePortWatcher : public IPortWatcher, public QAbstractNativeEventFilter {
public:
    // The filter is installed on the whole application, so it sees messages sent to any of its
    // top-level windows.
    DeviceChangePortWatcher() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~DeviceChangePortWatcher() override {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    QStringList SystemPorts() override { return ListSystemPorts(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
        // Only Windows MSG structures are examined; every other event passes on untouched.
        if (eventType != "windows_generic_MSG") {
            return false;
        }
        const MSG* msg = static_cast<const MSG*>(message);
        // Only arrivals and completed removals that carry a header are handled; an lParam of 0 has
        // no header to read.
        if (msg->message != WM_DEVICECHANGE || msg->lParam == 0 ||
            (msg->wParam != DBT_DEVICEARRIVAL && msg->wParam != DBT_DEVICEREMOVECOMPLETE)) {
            return false;
        }
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(msg->lParam);
        // Broadcasts for other device types, such as volumes or interfaces, are left for Qt.
        if (header->dbch_devicetype != DBT_DEVTYP_PORT) {
            return false;
        }
        // Qt's windows are Unicode windows, so the port name arrives as wide characters.
        const auto* port = reinterpret_cast<const DEV_BROADCAST_PORT_W*>(header);
        const QString name = QString::fromWCharArray(port->dbcp_name);
        if (msg->wParam == DBT_DEVICEARRIVAL) {
            emit arrived(name);
        } else {
            emit removed(name);
        }
        // Setting TRUE and returning true marks the message as handled, so Qt does not process it
        // further.
        if (result != nullptr) {
            *result = TRUE;
        }
        return true;
    }
};

#endif

} // namespace

RescanPortWatcher::RescanPortWatcher(QObject* parent) : IPortWatcher(parent) {
    // The ports present at construction are the baseline and are never reported as arriving.
    m_known = ListSystemPorts();
    // The timer is parented to the watcher, so it stops and is deleted with it.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &RescanPortWatcher::Rescan);
    timer->start(kRescanPeriodMs);
}

QStringList RescanPortWatcher::SystemPorts() {
    return ListSystemPorts();
}

void RescanPortWatcher::Rescan() {
    const QStringList now = ListSystemPorts();
    // exchange stores the new list and hands back the previous one in a single step.
    const QStringList before = std::exchange(m_known, now);
    // Removals are reported before arrivals: with {A, B} before and {B, C} now, A is removed, then
    // C arrives.
    for (const QString& name : before) {
        if (!now.contains(name)) {
            emit removed(name);
        }
    }
    for (const QString& name : now) {
        if (!before.contains(name)) {
            emit arrived(name);
        }
    }
}

std::unique_ptr<IPortWatcher> MakeSystemPortWatcher() {
#ifdef _WIN32
    // On Windows the device-change watcher is always the one returned.
    return std::make_unique<DeviceChangePortWatcher>();
#endif
#ifdef TELVO_HAVE_LIBUDEV
    // Without the daemon, kernel events reach no "udev" netlink listener: poll instead.
    if (QFileInfo::exists(QStringLiteral("/run/udev/control"))) {
        auto watcher = std::make_unique<UdevPortWatcher>();
        // A monitor that could not be set up is dropped in favour of rescanning.
        if (watcher->Listening()) {
            return watcher;
        }
    }
#endif
    // The fallback when there is no daemon, libudev is not built in, or the monitor failed.
    return std::make_unique<RescanPortWatcher>();
}

} // namespace telvo
