// The serial ports this system has, for the start-up scan and `telvoctl ports`: every tty that
// sysfs ties to a real device (USB adapters, on-board UARTs), without the phantom ttyS ports the
// 8250 driver registers for UARTs that are not there.
#pragma once

#include <string>
#include <vector>

namespace telvo {

struct SerialPortInfo {
    std::string path;        // "/dev/ttyUSB0"
    std::string name;        // "ttyUSB0"
    std::string description; // "FTDI FT232R USB UART", or "Serial port" for a UART

    bool operator==(const SerialPortInfo&) const = default;
};

// Lists <sysfsRoot>/class/tty entries that have a `device` link, sorted by path as text. Device
// paths are <devRoot>/<name>. The roots are parameters so tests can use a tree of their own.
std::vector<SerialPortInfo> ListSerialPorts(const std::string& sysfsRoot = "/sys",
                                            const std::string& devRoot = "/dev");

// Opens the port with the link settings and closes it again: true when it opened.
bool ProbePort(const std::string& path);

} // namespace telvo
