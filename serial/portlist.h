// SPDX-License-Identifier: GPL-3.0-or-later
// The serial ports this system has, for the start-up scan and `telvoctl ports`. On Linux: every
// tty that sysfs ties to a real device (USB adapters, on-board UARTs), without the phantom ttyS
// ports the 8250 driver registers for UARTs that are not there. On Windows: the system's list of
// serial ports (the Ports device class with the names Device Manager shows, and the registry's
// SERIALCOMM map); where it gives none, COM1 to COM32, each probed by opening it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace telvo {

struct SerialPortInfo {
    std::string path;        // "/dev/ttyUSB0"
    std::string name;        // "ttyUSB0"
    std::string description; // "FTDI FT232R USB UART", or "Serial port" for a UART

    bool operator==(const SerialPortInfo&) const = default;
};

// The serial ports there are now, sorted by path as text. On Linux the tty entries of sysfs that
// have a device behind them; on Windows PortsFromSystemList over the system's list of serial
// ports, and where that list is empty or cannot be had, ScanComPorts with ProbePort: the COM
// ports among COM1 to COM32 that open now.
std::vector<SerialPortInfo> ListSerialPorts();

// The adapter's name for a port path ("FTDI FT232R USB UART", "Serial port" for an on-board
// UART), following links such as /dev/serial/by-id/...; empty for a port with no device behind
// it (a pseudo-terminal) or a path that does not exist. On Linux udev's name comes first, then
// the USB device's own strings in sysfs.
std::string DescribeSerialPort(const std::string& path);

// The maker and product of the adapter behind a port, as udev names them (else the USB device's
// own strings in sysfs); both empty where nothing names them (an on-board UART, a pseudo-terminal,
// a path that does not exist, and on Windows, where the description carries the name the system
// gives the device).
struct SerialAdapter {
    std::string vendor; // "FTDI"
    std::string model;  // "FT232R USB UART"
};

// The stable name of a port: the entry of /dev/serial/by-id that links to it, or empty when none
// does (and always on Windows).
SerialAdapter IdentifySerialAdapter(const std::string& path);
std::string StableSerialName(const std::string& path);

// One serial port as the Windows device list gives it: the port name from its registry key
// ("COM5") and the name Device Manager shows ("USB-SERIAL CH340 (COM5)"), empty where the
// system has none (the registry's SERIALCOMM map names ports alone).
struct SystemPortEntry {
    std::string portName;
    std::string friendlyName;
};

// The COM ports among the entries (parallel and other ports are left out), each once, sorted as
// text as ScanComPorts sorts them. The description is the friendly name without the port name
// that Windows appends to it ("USB-SERIAL CH340"), as the other systems' adapter names are, or
// "Serial port" where no entry names the port.
std::vector<SerialPortInfo> PortsFromSystemList(const std::vector<SystemPortEntry>& entries);

// The highest number the COM port scan tries.
inline constexpr int kScannedComPorts = 32;

// Gives "COM1" to "COM<kScannedComPorts>" to probe, in increasing order, and lists the names it
// accepts sorted as text, as the port box shows them (COM10 before COM2). Path and name are both
// "COMn" (CSerialPort adds the device prefix); the description is "Serial port".
std::vector<SerialPortInfo> ScanComPorts(const std::function<bool(const std::string&)>& probe);

// Whether the port is there and free for us to open, found without changing it: the probe
// never sets the line up, never takes a port that another program holds, and leaves nothing
// behind. False for a port that is missing, not ours to open, or in use.
bool ProbePort(const std::string& path);

} // namespace telvo
