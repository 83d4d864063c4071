// telvoctl: reads, writes and calibrates the gyro from a terminal or a script.
#include "cli/cliargs.h"
#include "cli/commands.h"

#include <QCoreApplication>

#include <iostream>
#include <string_view>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv) {
    using namespace telvo::cli;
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
    // The runner's timers need an event loop; Qt sees no arguments of ours.
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    const Console console{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
    return RunCommand(parsed.invocation, console);
}
