// SPDX-License-Identifier: GPL-3.0-or-later
// What listing ports is the same on every system: reading the Windows device list and the COM
// port scan that stands in for it.
#include "serial/portlist.h"

#include <algorithm>
#include <cctype>

namespace telvo {

namespace {

constexpr const char* kGenericDescription = "Serial port";

bool SortsBefore(const SerialPortInfo& a, const SerialPortInfo& b) {
    return a.name < b.name;
}

bool IsComName(const std::string& name) {
    return name.size() > 3 && name.compare(0, 3, "COM") == 0 &&
           std::all_of(name.begin() + 3, name.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

// "USB-SERIAL CH340 (COM5)" -> "USB-SERIAL CH340"; the window and telvoctl add the port name.
std::string WithoutPortName(std::string friendly, const std::string& portName) {
    const std::string suffix = " (" + portName + ")";
    if (friendly.size() > suffix.size() &&
        friendly.compare(friendly.size() - suffix.size(), suffix.size(), suffix) == 0) {
        friendly.resize(friendly.size() - suffix.size());
    }
    return friendly;
}

} // namespace

std::vector<SerialPortInfo> PortsFromSystemList(const std::vector<SystemPortEntry>& entries) {
    std::vector<SerialPortInfo> ports;
    for (const SystemPortEntry& entry : entries) {
        if (!IsComName(entry.portName)) {
            continue;
        }
        std::string description = WithoutPortName(entry.friendlyName, entry.portName);
        if (description.empty()) {
            description = kGenericDescription;
        }
        const auto same = std::find_if(ports.begin(), ports.end(), [&](const SerialPortInfo& p) {
            return p.name == entry.portName;
        });
        if (same == ports.end()) {
            ports.push_back({entry.portName, entry.portName, description});
        } else if (same->description == kGenericDescription) {
            same->description = description; // a name from the device list beats none
        }
    }
    std::sort(ports.begin(), ports.end(), SortsBefore);
    return ports;
}

std::vector<SerialPortInfo> ScanComPorts(const std::function<bool(const std::string&)>& probe) {
    std::vector<SerialPortInfo> ports;
    for (int number = 1; number <= kScannedComPorts; ++number) {
        const std::string name = "COM" + std::to_string(number);
        if (probe(name)) {
            ports.push_back({name, name, kGenericDescription});
        }
    }
    std::sort(ports.begin(), ports.end(), SortsBefore);
    return ports;
}

} // namespace telvo
