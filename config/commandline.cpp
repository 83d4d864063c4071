// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/commandline.h"

namespace telvo {

std::string VersionLine(std::string_view program) {
    // TELVO_VERSION has to be a string literal: it is joined to " " at compile time, before the
    // program name and the newline are added.
    return std::string(program) + " " TELVO_VERSION "\n";
}

std::string HelpHint(std::string_view helpCommand) {
    return " (see '" + std::string(helpCommand) + " --help')";
}

std::string UsageErrorLine(std::string_view program, std::string_view message,
                           std::string_view helpCommand) {
    // An empty helpCommand falls back to the program, giving "telvoctl: MESSAGE (see 'telvoctl
    // --help')\n".
    const std::string_view help = helpCommand.empty() ? program : helpCommand;
    return std::string(program) + ": " + std::string(message) + HelpHint(help) + "\n";
}

} // namespace telvo
