// SPDX-License-Identifier: GPL-3.0-or-later
// The port list on Linux with the system's trees as parameters, so tests can use trees of their
// own. The functions of portlist.h call these with "/sys", "/dev", "/proc" and
// "/dev/serial/by-id".
#pragma once

#include "serial/portlist.h"

#include <string>
#include <vector>

namespace telvo {

// Lists <sysfsRoot>/class/tty entries that have a `device` link, sorted by path as text. Device
// paths are <devRoot>/<name>.
std::vector<SerialPortInfo> ListSerialPorts(const std::string& sysfsRoot,
                                            const std::string& devRoot = "/dev");

// DescribeSerialPort and IdentifySerialAdapter with the device tree read from sysfsRoot.
std::string DescribeSerialPort(const std::string& path, const std::string& sysfsRoot);
SerialAdapter IdentifySerialAdapter(const std::string& path, const std::string& sysfsRoot);

// StableSerialName among the links of byIdFolder.
std::string StableSerialName(const std::string& path, const std::string& byIdFolder);

// ProbePort with the process table read from procRoot, so tests can look past their own
// descriptors.
bool ProbePort(const std::string& path, const std::string& procRoot);

} // namespace telvo
