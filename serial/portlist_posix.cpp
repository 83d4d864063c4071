// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/portlist_posix.h"

#include "serial/portdiagnosis_posix.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#ifdef TELVO_HAVE_LIBUDEV
#include <libudev.h>
#endif
#include <sys/ioctl.h>
#include <unistd.h>

namespace telvo {

namespace fs = std::filesystem;

namespace {

// How far up from a tty's device to look for the USB device that names the adapter: the tty of a
// USB serial converter sits two levels below it (port, interface), an ACM tty one level.
constexpr int kUsbSearchDepth = 4;

std::optional<std::string> ReadFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

// The 8250 driver registers ttyS ports for UARTs that may not exist; their `type` is 0
// (PORT_UNKNOWN). Without the sysfs attribute the driver is asked directly.
bool IsPhantom(const fs::path& classEntry, const std::string& name, const std::string& devPath) {
    if (const auto type = ReadFirstLine(classEntry / "type")) {
        return *type == "0";
    }
    if (name.rfind("ttyS", 0) != 0) {
        return false;
    }
    const int fd = ::open(devPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    serial_struct info{};
    const bool unknown = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN;
    ::close(fd);
    return unknown;
}

// "FTDI FT232R USB UART" from maker "FTDI" and product "FT232R USB UART"; a product that already
// starts with its maker's name is not given it twice.
std::string AdapterName(const SerialAdapter& adapter) {
    const std::string& maker = adapter.vendor;
    const std::string& product = adapter.model;
    if (product.empty()) {
        return maker;
    }
    if (maker.empty() || product.rfind(maker, 0) == 0) {
        return product;
    }
    return maker + " " + product;
}

#ifdef TELVO_HAVE_LIBUDEV
// udev escapes blanks and other bytes in its *_ENC properties as "\x20".
std::string DecodeUdevText(const char* encoded) {
    std::string text;
    for (const char* c = encoded; *c != '\0'; ++c) {
        unsigned value = 0;
        if (c[0] == '\\' && c[1] == 'x' && std::sscanf(c + 2, "%2x", &value) == 1) {
            text.push_back(char(value));
            c += 3;
        } else {
            text.push_back(*c);
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// The adapter as udev knows it (its hardware database first, then what the device reports);
// nothing where udev keeps no record of the device, as in a container.
std::optional<SerialAdapter> UdevAdapter(const fs::path& classEntry) {
    std::error_code ec;
    const fs::path syspath = fs::canonical(classEntry, ec);
    if (ec) {
        return std::nullopt;
    }
    udev* context = udev_new();
    if (context == nullptr) {
        return std::nullopt;
    }
    udev_device* device = udev_device_new_from_syspath(context, syspath.c_str());
    std::optional<SerialAdapter> adapter;
    if (device != nullptr) {
        auto property = [device](const char* fromDatabase, const char* encoded) {
            if (const char* value = udev_device_get_property_value(device, fromDatabase)) {
                return std::string(value);
            }
            const char* value = udev_device_get_property_value(device, encoded);
            return value != nullptr ? DecodeUdevText(value) : std::string();
        };
        SerialAdapter found;
        found.model = property("ID_MODEL_FROM_DATABASE", "ID_MODEL_ENC");
        if (!found.model.empty()) {
            found.vendor = property("ID_VENDOR_FROM_DATABASE", "ID_VENDOR_ENC");
            adapter = found;
        }
        udev_device_unref(device);
    }
    udev_unref(context);
    return adapter;
}
#endif

// The adapter behind a tty's class entry; nothing for a tty without a USB device (an on-board
// UART).
std::optional<SerialAdapter> Adapter(const fs::path& classEntry) {
#ifdef TELVO_HAVE_LIBUDEV
    if (auto adapter = UdevAdapter(classEntry)) {
        return adapter;
    }
#endif
    // Without udev's record, the USB device's own strings in sysfs.
    std::error_code ec;
    fs::path dir = fs::canonical(classEntry / "device", ec);
    if (ec) {
        return std::nullopt;
    }
    for (int level = 0; level <= kUsbSearchDepth && dir.has_relative_path(); ++level) {
        if (const auto product = ReadFirstLine(dir / "product")) {
            return SerialAdapter{ReadFirstLine(dir / "manufacturer").value_or(""), *product};
        }
        dir = dir.parent_path();
    }
    return std::nullopt;
}

std::string Describe(const fs::path& classEntry) {
    if (const auto adapter = Adapter(classEntry)) {
        return AdapterName(*adapter);
    }
    // On-board UARTs name nothing a user would recognise.
    return "Serial port";
}

// The class entry of the tty a port path stands for (following links such as
// /dev/serial/by-id/...), or nothing for a path with no device behind it.
std::optional<fs::path> ClassEntry(const std::string& path, const std::string& sysfsRoot) {
    std::error_code ec;
    const fs::path device = fs::canonical(path, ec);
    if (ec) {
        return std::nullopt;
    }
    const fs::path classEntry = fs::path(sysfsRoot) / "class" / "tty" / device.filename();
    if (!fs::exists(classEntry / "device", ec)) {
        return std::nullopt;
    }
    return classEntry;
}

} // namespace

std::vector<SerialPortInfo> ListSerialPorts() {
    return ListSerialPorts("/sys", "/dev");
}

std::vector<SerialPortInfo> ListSerialPorts(const std::string& sysfsRoot,
                                            const std::string& devRoot) {
    std::vector<SerialPortInfo> ports;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(sysfsRoot) / "class" / "tty", ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::path classEntry = it->path();
        // Virtual terminals, the console and pseudo-terminals have no device behind them.
        if (!fs::exists(classEntry / "device", ec)) {
            continue;
        }
        const std::string name = classEntry.filename().string();
        const std::string path = devRoot + "/" + name;
        if (IsPhantom(classEntry, name, path)) {
            continue;
        }
        ports.push_back({path, name, Describe(classEntry)});
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.path < b.path; });
    return ports;
}

bool ProbePort(const std::string& path) {
    return ProbePort(path, "/proc");
}

bool ProbePort(const std::string& path, const std::string& procRoot) {
    // A port that a process we can see has open is in use: it is not opened at all, so neither
    // its settings nor its modem lines can change under its holder.
    if (FindPortHolder(path, procRoot)) {
        return false;
    }
    // Only asks: no line setup, and an exclusive holder we cannot see turns the open away
    // (EBUSY) before the driver is reached.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool free = ::isatty(fd) == 1;
    // Root passes TIOCEXCL, so the mark is asked for as well.
    int exclusive = 0;
    if (free && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        free = false;
    }
    if (free) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::flock(fd, LOCK_UN);
        } else {
            free = false;
        }
    }
    // Anyone else who has the line open keeps it open, so this close hangs nothing up. On a line
    // nobody holds, HUPCL lowers again only the modem lines this open raised.
    ::close(fd);
    return free;
}

std::string DescribeSerialPort(const std::string& path) {
    return DescribeSerialPort(path, "/sys");
}

std::string DescribeSerialPort(const std::string& path, const std::string& sysfsRoot) {
    const auto classEntry = ClassEntry(path, sysfsRoot);
    return classEntry ? Describe(*classEntry) : std::string();
}

SerialAdapter IdentifySerialAdapter(const std::string& path) {
    return IdentifySerialAdapter(path, "/sys");
}

SerialAdapter IdentifySerialAdapter(const std::string& path, const std::string& sysfsRoot) {
    const auto classEntry = ClassEntry(path, sysfsRoot);
    const auto adapter = classEntry ? Adapter(*classEntry) : std::nullopt;
    return adapter.value_or(SerialAdapter{});
}

std::string StableSerialName(const std::string& path) {
    return StableSerialName(path, "/dev/serial/by-id");
}

std::string StableSerialName(const std::string& path, const std::string& byIdFolder) {
    std::error_code ec;
    const fs::path device = fs::canonical(path, ec);
    if (ec) {
        return {};
    }
    std::vector<std::string> names;
    for (fs::directory_iterator it(byIdFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        if (fs::canonical(it->path(), linkError) == device && !linkError) {
            names.push_back(it->path().string());
        }
    }
    // An adapter with two names (one per interface) gives the same one every time.
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
}

} // namespace telvo
