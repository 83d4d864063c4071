// SPDX-License-Identifier: GPL-3.0-or-later
// telvoctl: reads, writes and calibrates the gyro from a terminal or a script.
#include "cli/cliargs.h"
#include "cli/commands.h"
#include "config/commandline.h"

#include <iostream>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#else
#include <clocale>

#include <langinfo.h>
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

// What the table puts after an angle: the degree sign where the output can show it.
std::string_view DegreeSign() {
#ifdef _WIN32
    // A console shows UTF-8 once told to; one that keeps another code page shows "deg" rather
    // than the sign's two bytes as two other characters. Files and pipes get UTF-8 as on other
    // systems.
    DWORD mode = 0;
    if (::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0) {
        ::SetConsoleOutputCP(CP_UTF8);
        if (::GetConsoleOutputCP() != CP_UTF8) {
            return telvo::cli::kDegreeWord;
        }
    }
    return telvo::cli::kDegreeSign;
#else
    // Only the character set is taken from the environment: numbers stay as the C locale
    // writes and reads them.
    std::setlocale(LC_CTYPE, "");
    return telvo::cli::DegreeSignFor(::nl_langinfo(CODESET));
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
    case ParseResult::Kind::Version:
        std::cout << telvo::VersionLine("telvoctl") << std::flush;
        return std::cout ? kExitDone : kExitFileFailed;
    case ParseResult::Kind::UsageError:
        std::cerr << "telvoctl: " << parsed.error << "\n";
        return kExitUsage;
    case ParseResult::Kind::Run:
        break;
    }
    const Console console{std::cout, std::cerr, ErrorsGoToATerminal(), DegreeSign()};
    return RunCommand(parsed.invocation, console);
}
