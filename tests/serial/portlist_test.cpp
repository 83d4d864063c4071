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

TEST(PortsFromSystemList, ComPortsOnceWithTheNamesDeviceManagerShowsSortedAsText) {
    const std::vector<SystemPortEntry> entries = {
        {"COM5", "USB-SERIAL CH340 (COM5)"},
        {"LPT1", "Printer Port (LPT1)"}, // a parallel port of the same class
        {"COM33", "Silicon Labs CP210x USB to UART Bridge (COM33)"}, // past the old scan
        {"COM1", ""},                                                // from SERIALCOMM: no name
        {"COM5", ""},                                    // the same port again, from SERIALCOMM
        {"COM7", "Standard Serial over Bluetooth link"}, // a name without the port in it
        {"", "Communications Port"},                     // no PortName value
        {"COMX", "Not a port name"},
    };
    const std::vector<SerialPortInfo> expected = {
        {"COM1", "COM1", "Serial port"},
        {"COM33", "COM33", "Silicon Labs CP210x USB to UART Bridge"},
        {"COM5", "COM5", "USB-SERIAL CH340"},
        {"COM7", "COM7", "Standard Serial over Bluetooth link"},
    };
    EXPECT_EQ(PortsFromSystemList(entries), expected);
}

TEST(PortsFromSystemList, ANameFromTheDeviceListWinsWhicheverComesFirst) {
    const auto ports =
        PortsFromSystemList({{"COM3", ""}, {"COM3", "Prolific USB-to-Serial (COM3)"}});
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].description, "Prolific USB-to-Serial");
    EXPECT_TRUE(PortsFromSystemList({}).empty());
}

} // namespace
} // namespace telvo
