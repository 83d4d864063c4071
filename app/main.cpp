// SPDX-License-Identifier: GPL-3.0-or-later
// telvo-config: the configuration tool's window. The command line is read before the toolkit
// starts, so --help and --version work without a display.
#include "app/options.h"
#include "app/telvoconfig.h"

#include <QApplication>

#include <cstdio>
#include <exception>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// A stream the program was given: a console, a file or a pipe.
bool Usable(DWORD stream) {
    const HANDLE handle = ::GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// On Windows the window is a GUI program, so no console opens with it; what it has to say on
// the command line (help, version, usage errors) goes to the console it was started from.
// Streams redirected to a file or a pipe stay as they are.
void AnswerInTheStartingConsole() {
    const bool out = Usable(STD_OUTPUT_HANDLE);
    const bool err = Usable(STD_ERROR_HANDLE);
    if ((out && err) || !::AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    if (!out) {
        std::freopen("CONOUT$", "w", stdout);
    }
    if (!err) {
        std::freopen("CONOUT$", "w", stderr);
    }
}
#endif

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

int Finish(const telvo::CommandLine& line) {
#ifdef _WIN32
    AnswerInTheStartingConsole();
#endif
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
#ifdef _WIN32
        AnswerInTheStartingConsole();
#endif
        std::fprintf(stderr, "telvo-config: %s\n", error.what());
        return 1;
    }
}
