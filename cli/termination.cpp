// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/termination.h"

#include <csignal>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace telvo::cli {
namespace {

// Written by the handler, read by the loop: the only state the two share.
volatile std::sig_atomic_t g_request = 0;

#ifdef _WIN32

// The system ends the process as soon as the handler of a closing console returns; until then
// the loop has time to notice, close the port and end the program itself.
constexpr DWORD kCloseGraceMs = 3000;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        g_request = SIGINT;
        return TRUE;
    case CTRL_CLOSE_EVENT:
        g_request = SIGINT;
        ::Sleep(kCloseGraceMs);
        return TRUE;
    default:
        return FALSE;
    }
}

#else

void OnSignal(int signal) {
    if (g_request == 0) {
        g_request = signal;
    }
}

#endif

} // namespace

void CatchTerminationRequests() {
    static const bool installed = [] {
#ifdef _WIN32
        ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // Blocking writes of the results and messages carry on; the loop's sleeps are short.
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            ::sigaction(signal, &action, nullptr);
        }
#endif
        return true;
    }();
    static_cast<void>(installed);
}

int TerminationRequest() {
    return g_request;
}

int TerminationExitCode(int signal) {
    return 128 + signal;
}

std::string TerminationName(int signal) {
#ifdef _WIN32
    static_cast<void>(signal);
    return "Ctrl-C";
#else
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
#endif
}

} // namespace telvo::cli
