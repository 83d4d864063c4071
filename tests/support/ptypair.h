// SPDX-License-Identifier: GPL-3.0-or-later
// A pseudo-terminal for the serial port tests: the test plays the gyro on the master side, the
// code under test opens the slave by its path as it would open /dev/ttyUSB0.
#pragma once

#include "tests/support/waitfor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace telvo::testing {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& path() const { return m_path; }
    int master() const { return m_master; }
    // The far end hangs up: closes the master side.
    void HangUp();

    // Writes all bytes from the device's side.
    void Send(const std::vector<uint8_t>& bytes);
    // Reads from the device's side until count bytes arrived or 5 s passed.
    std::vector<uint8_t> Receive(std::size_t count);

private:
    int m_master = -1;
    std::string m_path;
};

// Open descriptors of this process, from /proc/self/fd.
int OpenDescriptorCount();

} // namespace telvo::testing
