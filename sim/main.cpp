// SPDX-License-Identifier: GPL-3.0-or-later
// telvo-sim: the simulated gyro as a program of its own. Prints the path of its pseudo-terminal
// on the first line of standard output and serves it until SIGINT, SIGTERM or the end of
// standard input.
#include "config/commandline.h"
#include "files/configcsv.h"
#include "sim/ptyserver.h"
#include "sim/simoptions.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

void InstallStopSignals() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// Waits for a stop signal or the end of standard input (whatever is typed there is ignored).
void WaitForStop() {
    bool stdinOpen = true;
    for (;;) {
        pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int ready = ::poll(fds, stdinOpen ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        if (fds[1].revents & POLLNVAL) {
            return; // no standard input at all counts as its end
        }
        if (fds[1].revents != 0) {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                return;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace telvo;
    const std::vector<std::string> args(argv + 1, argv + argc);
    SimOptions options;
    std::string error;
    if (!ParseSimOptions(args, options, error)) {
        std::fputs(UsageErrorLine("telvo-sim", error).c_str(), stderr);
        return kUsageErrorExit;
    }
    if (options.help) {
        std::fputs(SimHelpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(VersionLine("telvo-sim").c_str(), stdout);
        return 0;
    }

    PtyServerOptions serverOptions;
    serverOptions.faults = options.faults;
    serverOptions.linkPath = options.linkPath;
    if (!options.statePath.empty()) {
        if (const FileResult loaded = LoadConfigCsv(serverOptions.initial, options.statePath);
            !loaded) {
            std::fprintf(stderr, "telvo-sim: %s\n", loaded.error.c_str());
            return 1;
        }
    }
    if (!options.savePath.empty()) {
        // Found out now rather than when the values are to be saved and would be lost.
        std::string folder = options.savePath.substr(0, options.savePath.find_last_of('/') + 1);
        if (folder.empty()) {
            folder = ".";
        }
        if (::access(folder.c_str(), W_OK) != 0) {
            std::fprintf(stderr, "telvo-sim: cannot save to %s: %s\n", options.savePath.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    const bool log = options.log;
    serverOptions.log = [log](const LogEntry& entry) {
        if (log || entry.event == LogEvent::HungUp) {
            std::fprintf(stderr, "%s\n", FormatLogEntry(entry).c_str());
        }
    };

    try {
        InstallStopSignals();
        PtyServer server(std::move(serverOptions));
        server.Open();
        std::printf("%s\n", server.SlavePath().c_str());
        std::fflush(stdout);
        server.Start();
        WaitForStop();
        server.Stop();
        if (!options.savePath.empty()) {
            if (const FileResult saved = SaveConfigCsv(server.Config(), options.savePath); !saved) {
                std::fprintf(stderr, "telvo-sim: %s\n", saved.error.c_str());
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "telvo-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
