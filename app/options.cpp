// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/options.h"

#include "config/commandline.h"

namespace telvo {

namespace {

// Builds an Exit result; main prints output to stdout when exitCode is 0 and to stderr otherwise.
CommandLine Finish(int exitCode, std::string output) {
    CommandLine result;
    result.action = CommandLine::Action::Exit;
    result.exitCode = exitCode;
    result.output = std::move(output);
    return result;
}

CommandLine Misuse(const std::string& what) {
    // Usage mistakes all exit with kUsageErrorExit, carrying the line UsageErrorLine forms for
    // telvo-config.
    return Finish(kUsageErrorExit, UsageErrorLine("telvo-config", what));
}

} // namespace

std::string UsageText() {
    return "Usage: telvo-config [--simulate] [--port PATH]\n"
           "Configures the Telvo gyro stabiliser over a serial port.\n"
           "\n"
           "  --simulate    start a simulated gyro inside the program and choose its port\n"
           "  --port PATH   add PATH to the port list and choose it (rfcomm ports, network\n"
           "                serial bridges, pseudo-terminals)\n"
           "  -h, --help    show this text and exit\n"
           "  -v, --version show the version and exit\n";
}

std::string VersionText() {
    return VersionLine("telvo-config");
}

CommandLine ParseCommandLine(const std::vector<std::string>& args, bool toolkitOptionsLeft) {
    // Help and version win wherever they stand, so they work even beside a mistake.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            return Finish(0, UsageText());
        }
        if (arg == "--version" || arg == "-v") {
            return Finish(0, VersionText());
        }
    }
    CommandLine result;
    // The second pass reads the options; when --port is given more than once, the last path wins.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--simulate") {
            result.options.simulate = true;
        } else if (arg == "--port") {
            // "--port" as the last argument, or followed by an empty string, is a usage error.
            if (i + 1 == args.size() || args[i + 1].empty()) {
                return Misuse("--port needs the path of a serial port");
            }
            // ++i consumes the next argument as the path whatever it is, so "--port --simulate"
            // takes "--simulate" as the port.
            result.options.port = args[++i];
        } else if (arg.rfind("--port=", 0) == 0) {
            result.options.port = arg.substr(7);
            if (result.options.port.empty()) {
                return Misuse("--port needs the path of a serial port");
            }
        } else if (arg.rfind("--", 0) == 0 || !toolkitOptionsLeft) {
            return Misuse("unknown argument '" + arg + "'");
        }
    }
    // With no options the result stays Action::Run with default AppOptions.
    return result;
}

} // namespace telvo
