// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a program that has ended let go of a serial line: the line opens, carries no exclusive
// mark (TIOCEXCL, which root would pass unnoticed, so it is asked for) and no lock. A program
// killed while it held a pseudo-terminal leaves the mark behind.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace telvo::testing {

inline void ExpectLineReleased(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    int exclusive = -1;
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the exclusive mark was left on " << path;
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "a lock was left on " << path;
    ::close(fd);
}

} // namespace telvo::testing
