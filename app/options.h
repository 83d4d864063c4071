// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of telvo-config. Everything here is an addition for Linux users: started
// without options, the window behaves as it always has.
#pragma once

#include <string>
#include <vector>

namespace telvo {

struct AppOptions {
    bool simulate = false; // start the simulated gyro inside the process and choose its port
    std::string port;      // a port the scan cannot see (rfcomm, network bridge, pty), chosen
};

struct CommandLine {
    enum class Action { Run, Exit };
    Action action = Action::Run;
    int exitCode = 0;
    std::string output; // what to print before exiting: to stdout when exitCode is 0
    AppOptions options;
};

// Parses the arguments after the program name. Before the toolkit has taken its own options
// (-platform, -style, ...), pass toolkitOptionsLeft: single-dash options and bare words are
// then skipped; afterwards every argument must be ours.
CommandLine ParseCommandLine(const std::vector<std::string>& args, bool toolkitOptionsLeft);

std::string UsageText();
std::string VersionText();

} // namespace telvo
