// SPDX-License-Identifier: GPL-3.0-or-later
// What the three programs say alike on their command lines: the version, and a wrong command line
// as one line on standard error that points to the help, with exit code 2.
#pragma once

#include <string>
#include <string_view>

namespace telvo {

inline constexpr int kUsageErrorExit = 2;

// "PROGRAM VERSION\n", for --version.
std::string VersionLine(std::string_view program);

// " (see 'HELPCOMMAND --help')": where a wrong command line is told to look.
std::string HelpHint(std::string_view helpCommand);

// "PROGRAM: MESSAGE (see 'HELPCOMMAND --help')\n"; helpCommand is the program unless a part of it
// has a help of its own ("telvoctl read").
std::string UsageErrorLine(std::string_view program, std::string_view message,
                           std::string_view helpCommand = {});

} // namespace telvo
