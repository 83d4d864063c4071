// SPDX-License-Identifier: GPL-3.0-or-later
// What each telvoctl command does once its command line has been checked. The commands that
// talk to the gyro run the exchanges on telvoctl's own loop (cli/loophost.h) in the calling
// thread, and return when they are done.
#pragma once

#include "cli/cliargs.h"
#include "cli/configtable.h"

#include <iosfwd>
#include <string_view>

namespace telvo::cli {

struct Console {
    std::ostream& out; // results: the table, the CSV, the port list, one line of success
    std::ostream& err; // progress and the one line of an error
    bool progress;     // show "received N/26" on err (only when it is a terminal)
    std::string_view degree = kDegreeSign; // what the table puts after an angle
};

// Runs the command and returns its exit code (ExitCode).
int RunCommand(const Invocation& invocation, const Console& console);

} // namespace telvo::cli
