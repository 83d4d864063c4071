// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/portlist.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace telvo {
namespace {

std::vector<std::string> Names(const std::vector<SerialPortInfo>& ports) {
    std::vector<std::string> names;
    for (const auto& port : ports) {
        names.push_back(port.name);
    }
    return names;
}

TEST(ScanComPorts, ProbesComOneToThirtyTwoInOrderAndListsThoseThatOpenAsText) {
    const std::set<std::string> present = {"COM3", "COM10", "COM32", "COM33"};
    std::vector<std::string> probed;
    const auto ports = ScanComPorts([&](const std::string& name) {
        probed.push_back(name);
        return present.count(name) > 0;
    });

    ASSERT_EQ(probed.size(), std::size_t(kScannedComPorts));
    for (int n = 1; n <= kScannedComPorts; ++n) {
        EXPECT_EQ(probed[std::size_t(n - 1)], "COM" + std::to_string(n));
    }
    // Sorted as text, as the port box shows them; COM33 is past the scan.
    EXPECT_EQ(Names(ports), (std::vector<std::string>{"COM10", "COM3", "COM32"}));
    for (const auto& port : ports) {
        EXPECT_EQ(port.path, port.name);
        EXPECT_EQ(port.description, "Serial port");
    }
}

TEST(ScanComPorts, NothingThatOpensGivesAnEmptyList) {
    EXPECT_TRUE(ScanComPorts([](const std::string&) { return false; }).empty());
}

} // namespace
} // namespace telvo
