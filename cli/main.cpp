// SPDX-License-Identifier: GPL-3.0-or-later
// telvoctl: reads, writes and calibrates the gyro from a terminal or a script.
#include "cli/cliargs.h"
#include "cli/commands.h"

#include <iostream>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#else
#include <unistd.h>
#endif

namespace {

// Progress lines are for a person watching a console, not for a pipe or a file.
bool ErrorsGoToATerminal() {
#ifdef _WIN32
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

} // namespace

int main(int argc, char** argv) {
    using namespace telvo::cli;
#ifdef _WIN32
    // Results go out byte for byte as on other systems: the CSV already ends its lines with
    // CR LF, which text mode would turn into CR CR LF.
    ::_setmode(::_fileno(stdout), _O_BINARY);
#endif
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParseResult parsed = ParseArguments(args);
    switch (parsed.kind) {
    case ParseResult::Kind::Help:
        std::cout << HelpText(parsed.helpFor) << std::flush;
        return std::cout ? kExitDone : kExitFileFailed;
    case ParseResult::Kind::UsageError:
        std::cerr << "telvoctl: " << parsed.error << "\n";
        return kExitUsage;
    case ParseResult::Kind::Run:
        break;
    }
    const Console console{std::cout, std::cerr, ErrorsGoToATerminal()};
    return RunCommand(parsed.invocation, console);
}
