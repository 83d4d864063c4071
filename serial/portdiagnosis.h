// SPDX-License-Identifier: GPL-3.0-or-later
// Why a port did not open, told so the owner can act on it. The window shows it as the detail of
// its "port not found or occupied" message and telvoctl prints it; both get the same line.
#pragma once

#include <string>

namespace telvo {

// One line: the cause of the failed open of path with the system's error code error (errno on
// Linux, GetLastError on Windows for a port name such as "COM5"), and what to do about it.
std::string DiagnoseOpenFailure(const std::string& path, int error);

} // namespace telvo
