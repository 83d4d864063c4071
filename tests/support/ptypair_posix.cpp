// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ptypair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace telvo::testing {

PtyPair::PtyPair() {
    int slave = -1;
    char name[256] = {};
    // openpty writes the slave's path into name; a failure throws, so a constructed pair always
    // holds an open master.
    if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    m_path = name;
    // The code under test opens the slave by its path; ours would only share the line.
    ::close(slave);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair() {
    HangUp();
}

void PtyPair::HangUp() {
    if (m_master >= 0) {
        ::close(m_master);
        // Reset so that the destructor, after an explicit HangUp, closes nothing a second time.
        m_master = -1;
    }
}

void PtyPair::Send(const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        // An interrupted write is tried again: n is -1 then and adds nothing to done.
        if (n < 0 && errno != EINTR) {
            ADD_FAILURE() << "write to the pseudo-terminal master failed: " << errno;
            return;
        }
        // A short write moves on by what went through: with 10 of 20 bytes written, the next call
        // starts at offset 10.
        done += n > 0 ? std::size_t(n) : 0;
    }
}

std::vector<uint8_t> PtyPair::Receive(std::size_t count) {
    std::vector<uint8_t> got;
    WaitFor([&] {
        pollfd pfd{m_master, POLLIN, 0};
        // Each probe waits at most 10 ms. After 5 s the result may hold fewer than count bytes, or
        // more, since one read takes up to 512.
        if (::poll(&pfd, 1, 10) > 0 && (pfd.revents & POLLIN)) {
            uint8_t buffer[512];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
            }
        }
        return got.size() >= count;
    });
    return got;
}

int OpenDescriptorCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

} // namespace telvo::testing
