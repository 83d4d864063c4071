// SPDX-License-Identifier: GPL-3.0-or-later
// Requests to stop telvoctl while it holds a port: Ctrl-C (SIGINT), SIGTERM and a closed terminal
// (SIGHUP) on POSIX systems; Ctrl-C, Ctrl-Break and a closed console window on Windows. Left to
// the system, each would end the program at once, with the port still marked exclusive and a
// write left half done without a word. Here the handler only records the request; the loop looks
// at it at every wake (LoopHost::Run), and the command stops the exchange, closes the port and
// says what it leaves behind.
#pragma once

#include <string>

namespace telvo::cli {

// Installs the handlers. Calling it again does nothing more.
void CatchTerminationRequests();

// The signal that asked telvoctl to stop, or 0 while none has. Windows' console events count as
// SIGINT.
int TerminationRequest();

// The exit code shells expect of a program stopped by the signal: 128 plus its number.
int TerminationExitCode(int signal);

// "SIGINT", "SIGTERM", "SIGHUP"; "Ctrl-C" on Windows.
std::string TerminationName(int signal);

} // namespace telvo::cli
