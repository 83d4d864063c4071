// SPDX-License-Identifier: GPL-3.0-or-later
// telvo-config: the configuration tool's window. The command line is read before the toolkit
// starts, so --help and --version work without a display.
#include "app/options.h"
#include "app/telvoconfig.h"

#include <QApplication>

#include <cstdio>
#include <exception>

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

int Finish(const telvo::CommandLine& line) {
    std::fputs(line.output.c_str(), line.exitCode == 0 ? stdout : stderr);
    return line.exitCode;
}

} // namespace

int main(int argc, char** argv) {
    const telvo::CommandLine early = telvo::ParseCommandLine(Arguments(argc, argv), true);
    if (early.action == telvo::CommandLine::Action::Exit) {
        return Finish(early);
    }
    QApplication app(argc, argv);
    // Names the folder of the backups taken before each write (~/.local/share/telvo-config) and
    // of what the window remembers (~/.config/Telvo/telvo-config.conf).
    QApplication::setApplicationName(QStringLiteral("telvo-config"));
    // Names the desktop file, so that under Wayland the window gets its icon and its entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(TELVO_APP_ID));
    // What is left once the toolkit has taken its own options must all be ours.
    const telvo::CommandLine line = telvo::ParseCommandLine(Arguments(argc, argv), false);
    if (line.action == telvo::CommandLine::Action::Exit) {
        return Finish(line);
    }
    try {
        telvo::CTelvoConfigApp telvoConfig(line.options);
        return telvoConfig.Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "telvo-config: %s\n", error.what());
        return 1;
    }
}
