// SPDX-License-Identifier: GPL-3.0-or-later
// On Windows the ports are found the way the window's start-up scan finds them: by opening COM1
// to COM32, so that a port another program holds is left out, as one that is not there.
#include "serial/portlist.h"

#include "serial/serialport_win.h"

namespace telvo {

std::vector<SerialPortInfo> ListSerialPorts() {
    return ScanComPorts(ProbePort);
}

bool ProbePort(const std::string& path) {
    const std::string device = DevicePath(path);
    // Wine lets two handles share a device, so a port claimed by a CSerialPort is held even when
    // the open below would pass.
    if (DeviceClaimed(device)) {
        return false;
    }
    // Only asks: the open is exclusive, so a port another program holds fails here untouched,
    // and the line settings are never read or set.
    HANDLE comm = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (comm == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(comm);
    return true;
}

std::string DescribeSerialPort(const std::string&) {
    // The COM scan learns no adapter names: the port box shows the COM name alone.
    return {};
}

SerialAdapter IdentifySerialAdapter(const std::string&) {
    return {};
}

std::string StableSerialName(const std::string&) {
    return {};
}

} // namespace telvo
