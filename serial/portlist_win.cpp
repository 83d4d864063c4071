// SPDX-License-Identifier: GPL-3.0-or-later
// On Windows the ports come from the system's own list: the present devices of the Ports class
// (each with the PortName value of its registry key and the friendly name Device Manager shows)
// and the registry's SERIALCOMM map, which every serial driver fills in, including the virtual
// ones that have no device in the Ports class. Where both are empty or cannot be read, COM1 to
// COM32 are probed by opening them, leaving out ports that another program holds.
#include "serial/portlist.h"

#include "serial/serialport_win.h"

#include <setupapi.h>

#include <optional>

namespace telvo {

namespace {

// The Ports device class (serial and parallel ports): {4D36E978-E325-11CE-BFC1-08002BE10318}.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

std::string Utf8(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string result(std::size_t(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.resize(std::size_t(size - 1)); // without the terminating zero
    return result;
}

// A string value of an open key, or empty; the value need not end in a zero.
std::string StringValue(HKEY key, const wchar_t* name) {
    wchar_t buffer[256] = {};
    DWORD type = 0;
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    return Utf8(buffer);
}

// The present devices of the Ports class; nothing when the class cannot be read.
std::vector<SystemPortEntry> PortsClassDevices() {
    std::vector<SystemPortEntry> entries;
    const HDEVINFO devices = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) {
        return entries;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
        const HKEY key =
            ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) {
            continue;
        }
        SystemPortEntry entry;
        entry.portName = StringValue(key, L"PortName");
        ::RegCloseKey(key);
        wchar_t friendly[256] = {};
        if (::SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                                reinterpret_cast<BYTE*>(friendly),
                                                sizeof(friendly) - sizeof(wchar_t), nullptr) ||
            ::SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_DEVICEDESC, nullptr,
                                                reinterpret_cast<BYTE*>(friendly),
                                                sizeof(friendly) - sizeof(wchar_t), nullptr)) {
            entry.friendlyName = Utf8(friendly);
        }
        entries.push_back(std::move(entry));
    }
    ::SetupDiDestroyDeviceInfoList(devices);
    return entries;
}

// The ports of HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM: each value's data is a port name.
std::vector<SystemPortEntry> SerialCommMap() {
    std::vector<SystemPortEntry> entries;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS) {
        return entries;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256] = {};
        DWORD nameSize = 255;
        wchar_t data[256] = {};
        DWORD dataSize = sizeof(data) - sizeof(wchar_t);
        DWORD type = 0;
        const LONG result = ::RegEnumValueW(key, i, name, &nameSize, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result == ERROR_SUCCESS && type == REG_SZ) {
            entries.push_back({Utf8(data), {}});
        }
    }
    ::RegCloseKey(key);
    return entries;
}

std::vector<SerialPortInfo> SystemPorts() {
    std::vector<SystemPortEntry> entries = PortsClassDevices();
    for (SystemPortEntry& entry : SerialCommMap()) {
        entries.push_back(std::move(entry));
    }
    return PortsFromSystemList(entries);
}

} // namespace

std::vector<SerialPortInfo> ListSerialPorts() {
    std::vector<SerialPortInfo> ports = SystemPorts();
    if (ports.empty()) {
        return ScanComPorts(ProbePort);
    }
    return ports;
}

bool ProbePort(const std::string& path) {
    const std::string device = DevicePath(path);
    // Wine lets two handles share a device, so a port claimed by a CSerialPort is held even when
    // the open below would pass.
    if (DeviceClaimed(device)) {
        return false;
    }
    // Only asks: the open is exclusive, so a port another program holds fails here untouched,
    // and the line settings are never read or set.
    HANDLE comm = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (comm == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(comm);
    return true;
}

std::string DescribeSerialPort(const std::string& path) {
    // The name Device Manager shows, without the port name ("Serial port" where the device has
    // none); empty for a port that is no device of the Ports class (the window then shows the
    // port name alone).
    std::string name = path;
    const std::string prefix = "\\\\.\\";
    if (name.compare(0, prefix.size(), prefix) == 0) {
        name.erase(0, prefix.size());
    }
    for (const SerialPortInfo& port : PortsFromSystemList(PortsClassDevices())) {
        if (port.name == name) {
            return port.description;
        }
    }
    return {};
}

SerialAdapter IdentifySerialAdapter(const std::string&) {
    return {};
}

std::string StableSerialName(const std::string&) {
    return {};
}

} // namespace telvo
