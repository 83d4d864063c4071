// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP to the window's process while it reads from the gyro: the program
// ends by itself, with the code shells expect, and leaves the port free for the next program.
// The window runs in a process of its own: this test program started again with
// TELVO_TEST_WINDOW_PORT set (see appprogram.cpp), so the real application object and event loop
// get the signal.
#include "apptestutil.h"

#include "sim/ptyserver.h"
#include "tests/support/linereleased.h"
#include "tests/support/waitfor.h"

#include <QTimer>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace telvo::testing {

int RunWindowUntilItEnds(const std::string& port) {
    AppOptions options;
    options.port = port;
    CTelvoConfigApp app(options, AppSeams{std::make_unique<RecordingPrompts>(),
                                          std::make_unique<FakePortWatcher>(QStringList{})});
    auto* open = app.Window().findChild<QAbstractButton*>(QStringLiteral("openButton"));
    auto* read = app.Window().findChild<QAbstractButton*>(QStringLiteral("readButton"));
    if (open == nullptr || read == nullptr) {
        return 90;
    }
    open->click();
    read->click();
    if (app.Runner().state() != ExchangeRunner::State::Reading) {
        return 91;
    }
    // Said from inside the event loop, once Run catches the signals.
    QTimer::singleShot(0, [] {
        std::fputs("reading\n", stdout);
        std::fflush(stdout);
    });
    return app.Run();
}

namespace {

// The window process on the port; its standard output comes through outFd.
pid_t StartWindowProcess(const std::string& port, int& outFd) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> variables = {"TELVO_TEST_WINDOW_PORT=" + port};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        variables.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    outFd = out[0];
    return pid;
}

TEST(WindowProcess, ASignalEndsItWithItsCodeAndLeavesThePortFree) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        PtyServer gyro;
        gyro.Open();
        gyro.Start();
        int outFd = -1;
        const pid_t pid = StartWindowProcess(gyro.SlavePath(), outFd);
        ASSERT_GT(pid, 0);

        std::string said;
        const bool reading = WaitFor([&] {
            pollfd pfd{outFd, POLLIN, 0};
            char buffer[64];
            if (::poll(&pfd, 1, 10) > 0) {
                const ssize_t n = ::read(outFd, buffer, sizeof buffer);
                if (n <= 0) {
                    return true; // the process ended early: said tells
                }
                said.append(buffer, std::size_t(n));
            }
            return said.find("reading\n") != std::string::npos;
        });
        ::close(outFd);
        EXPECT_TRUE(reading && said == "reading\n") << "the window did not start reading";
        ::kill(pid, signal);

        int status = 0;
        const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ended) << "the window did not end";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        ExpectLineReleased(gyro.SlavePath());
        gyro.Stop();
    }
}

} // namespace
} // namespace telvo::testing
