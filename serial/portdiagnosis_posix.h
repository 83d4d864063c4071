// SPDX-License-Identifier: GPL-3.0-or-later
// The diagnosis on Linux: who holds a port and which group owns it, with the process table as a
// parameter so tests can use one of their own.
#pragma once

#include "serial/portdiagnosis.h"

#include <optional>
#include <string>

#include <sys/types.h>

namespace telvo {

// A process that has the device open.
struct PortHolder {
    pid_t pid = 0;
    std::string name; // the command name from /proc/<pid>/comm
};

// Scans <procRoot>/*/fd for a descriptor on the same device as path. Processes whose descriptors
// we may not look at are skipped, so nothing may be found even when someone holds the port.
std::optional<PortHolder> FindPortHolder(const std::string& path,
                                         const std::string& procRoot = "/proc");

// The group that owns the device node, by name ("dialout"), or "" when it cannot be told.
std::string DeviceGroupName(const std::string& path);

// DiagnoseOpenFailure with the process table read from procRoot.
std::string DiagnoseOpenFailure(const std::string& path, int error, const std::string& procRoot);

} // namespace telvo
