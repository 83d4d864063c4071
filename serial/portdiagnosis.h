// SPDX-License-Identifier: GPL-3.0-or-later
// Why a port did not open, told so the owner can act on it. The window shows it as the detail of
// its "port not found or occupied" message and telvoctl prints it; both get the same line.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace telvo {

#ifdef _WIN32

// One line: the cause of the failed open of the port name ("COM5") with the Windows error code
// error (GetLastError), and what to do about it.
std::string DiagnoseOpenFailure(const std::string& path, int error);

#else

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

// One line: the cause of the failed open of path with errno error, and what to do about it.
std::string DiagnoseOpenFailure(const std::string& path, int error,
                                const std::string& procRoot = "/proc");

#endif

} // namespace telvo
