// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port to the gyro: exclusive open with fixed line settings, non-blocking drain of
// what has arrived, writes that never throw. Errors carry the system's error code: errno on
// POSIX systems, GetLastError() on Windows. One class, one implementation file per system
// (serialport_posix.cpp over termios, serialport_win.cpp over the Win32 communications calls);
// what differs between them stays in those files, behind this header.
#pragma once

#include "serial/seriallink.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace telvo {

class CSerialException : public std::exception {
public:
    explicit CSerialException(int error) : m_dwError(error) {}
    int Error() const { return m_dwError; }
    // The system's text for the code, truncated to fit capacity - 1 characters. An unknown
    // code gives an empty buffer and false.
    bool GetErrorMessage(char* buffer, std::size_t capacity) const;
    std::string GetErrorMessage() const;
    const char* what() const noexcept override;

private:
    int m_dwError;
    mutable std::string m_what;
};

enum class Parity { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class StopBits { One = 0, OnePointFive = 1, Two = 2 };
enum class FlowControl {
    None = 0,
    CtsRtsHandshake = 1,
    CtsDtrHandshake = 2,
    DsrRtsHandshake = 3,
    DsrDtrHandshake = 4,
    XonXoff = 5
};

// The link settings every open in the system uses: 57600 8N1, no flow control.
inline constexpr uint32_t kLinkBaudRate = 57600;
inline constexpr uint8_t kLinkDataBits = 8;

class CSerialPort : public ISerialLink {
public:
    CSerialPort();
    ~CSerialPort() override;
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Closes any open port first; on failure the port is left closed and CSerialException
    // carries the system's code. Exclusive: a port held by anyone else fails with EBUSY
    // (Windows: ERROR_ACCESS_DENIED). Once the line is set up, both queues are purged, so
    // nothing received or queued before the open is ever read or sent. On Windows a name
    // without the "\\.\" device prefix ("COM5") gets it.
    void Open(const std::string& path, uint32_t baudRate = kLinkBaudRate,
              Parity parity = Parity::None, uint8_t dataBits = kLinkDataBits,
              StopBits stopBits = StopBits::One, FlowControl flow = FlowControl::None);
    bool IsPortOpen() const;
    void Close();
    const std::string& Path() const { return m_path; }

    void PurgeInput();
    void PurgeOutput();

    std::size_t Write(const uint8_t* buffer, std::size_t count) override;
    std::size_t GetInputQueueCount() override;
    std::size_t Read(uint8_t* buffer, std::size_t count) override;

private:
    // The open device as this system knows it: a descriptor on POSIX systems
    // (serialport_posix.cpp), the COM device's handle and its claim on Windows
    // (serialport_win.cpp).
    struct Device;
    std::unique_ptr<Device> m_device;
    std::string m_path;
};

// Developer trace lines ("CSerialPort::Read, Failed in call to read, Error:5"), written to
// stderr only once telvoctl --trace or a test turns them on. On
// Windows every line also goes to the debugger (OutputDebugStringA).
void SetSerialTraceEnabled(bool enabled);
bool SerialTraceEnabled();

} // namespace telvo
