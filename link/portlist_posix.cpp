#include "link/portlist.h"

#include "link/portdiagnosis.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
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

std::string Describe(const fs::path& classEntry) {
    std::error_code ec;
    fs::path dir = fs::canonical(classEntry / "device", ec);
    if (ec) {
        return {};
    }
    for (int level = 0; level <= kUsbSearchDepth && dir.has_relative_path(); ++level) {
        if (const auto product = ReadFirstLine(dir / "product")) {
            const std::string maker = ReadFirstLine(dir / "manufacturer").value_or("");
            if (maker.empty() || product->rfind(maker, 0) == 0) {
                return *product;
            }
            return product->empty() ? maker : maker + " " + *product;
        }
        dir = dir.parent_path();
    }
    // On-board UARTs name nothing a user would recognise.
    return "Serial port";
}

} // namespace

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

} // namespace telvo
