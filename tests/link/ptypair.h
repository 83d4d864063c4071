// A pseudo-terminal for the serial port tests: the test plays the gyro on the master side, the
// code under test opens the slave by its path as it would open /dev/ttyUSB0.
#pragma once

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

// Calls probe() until it returns true or 5 s passed; returns the last answer. For waiting on the
// kernel to move bytes across the pseudo-terminal, not for measuring anything.
template <typename Probe> bool WaitFor(Probe probe);

} // namespace telvo::testing

#include <chrono>
#include <thread>

template <typename Probe> bool telvo::testing::WaitFor(Probe probe) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!probe()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return probe();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
