// SPDX-License-Identifier: GPL-3.0-or-later
// What listing ports is the same on every system: the COM port scan that Windows lists its
// ports with.
#include "serial/portlist.h"

#include <algorithm>

namespace telvo {

std::vector<SerialPortInfo> ScanComPorts(const std::function<bool(const std::string&)>& probe) {
    std::vector<SerialPortInfo> ports;
    for (int number = 1; number <= kScannedComPorts; ++number) {
        const std::string name = "COM" + std::to_string(number);
        if (probe(name)) {
            ports.push_back({name, name, "Serial port"});
        }
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.name < b.name; });
    return ports;
}

} // namespace telvo
