// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of telvo-sim: which faults to inject, where the state comes from and goes to.
#pragma once

#include "sim/devicemodel.h"

#include <string>
#include <vector>

namespace telvo {

struct SimOptions {
    Faults faults;
    std::string statePath; // --state: initial values from this CSV file
    std::string savePath;  // --save: the values on exit to this CSV file
    std::string linkPath;  // --link: a symbolic link to the port
    bool log = false;      // --log: the frame log on standard error
    bool help = false;     // --help
    bool version = false;  // --version
};

// Parses the arguments after the program name. On a bad option returns false and puts a
// one-line message (without the program name) in error.
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error);

// What --help prints.
std::string SimHelpText();

} // namespace telvo
