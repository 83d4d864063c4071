// SPDX-License-Identifier: GPL-3.0-or-later
// The only file that touches the Win32 communications calls. It opens a COM device exclusively
// (no sharing, and a named claim besides, because Wine lets two handles share a device), applies
// the line settings through GetCommState/SetCommState, sets time-outs under which a read returns
// what is queued at once and a write gives up after about a second, discards whatever was
// waiting in the driver's queues, and gives the exchanges a queue count from ClearCommError and a
// write that never throws. Failures carry GetLastError().
#include "serial/serialport_win.h"
#include "serial/serialtrace.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace telvo {

namespace {

constexpr const char* kDevicePrefix = "\\\\.\\";

// Write gives up on a frame the driver has not taken within this time (a line stopped by flow
// control, a wedged driver); per byte it allows a little more, far above 57600 bit/s.
constexpr DWORD kWriteTimeoutMs = 1000;
constexpr DWORD kWriteTimeoutPerByteMs = 1;

constexpr const char* kOpenTrace = "CSerialPort::Open, Failed to open the comms port, Error:%d\n";
constexpr const char* kPurgeTrace = "CSerialPort::Purge, Failed in call to PurgeComm, Error:%d\n";

// Traces the failed call (trace takes the code) and raises the code.
[[noreturn]] void Fail(const char* trace, DWORD error) {
    SerialTrace(trace, int(error));
    RaiseSerialError(int(error));
}

// Reads return at once with whatever is queued, even nothing; writes wait for the driver within
// the time-out above.
COMMTIMEOUTS LinkTimeouts() {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = kWriteTimeoutPerByteMs;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    return timeouts;
}

// The claim's name: one per device, whatever case the caller spelled it in. Backslashes are
// not allowed in a kernel object's name after its namespace.
std::string ClaimName(const std::string& devicePath) {
    std::string name = "Global\\telvo-serial-" + devicePath.substr(std::strlen(kDevicePrefix));
    for (std::size_t i = std::strlen("Global\\"); i < name.size(); ++i) {
        name[i] = name[i] == '\\' ? '/' : char(std::toupper(static_cast<unsigned char>(name[i])));
    }
    return name;
}

// Marks the device taken. Returns the claim, or null with ERROR_ACCESS_DENIED as the last error
// when someone else holds it. A claim that cannot be made for another reason does not stop the
// open: the system's own sharing rule still stands.
HANDLE ClaimDevice(const std::string& devicePath, bool& taken) {
    taken = false;
    HANDLE claim = ::CreateMutexA(nullptr, FALSE, ClaimName(devicePath).c_str());
    const DWORD error = ::GetLastError();
    if (claim != nullptr && error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(claim);
        taken = true;
        return nullptr;
    }
    if (claim == nullptr && error == ERROR_ACCESS_DENIED) {
        taken = true; // another user's program holds it
    }
    return claim;
}

void ApplyFlowControl(DCB& dcb, FlowControl flow) {
    const int code = static_cast<int>(flow);
    if (code < 0 || code > 5) {
        return;
    }
    dcb.fOutxCtsFlow = code == 1 || code == 2;
    dcb.fOutxDsrFlow = code == 3 || code == 4;
    dcb.fOutX = code == 5;
    dcb.fInX = code == 5;
    if (code == 1 || code == 3) {
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    }
    if (code == 2 || code == 4) {
        dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    }
    if (code == 5) {
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        dcb.XonLim = 100;
        dcb.XoffLim = 100;
    }
}

} // namespace

bool HasSystemTraceChannel() {
    return true;
}
void WriteSystemTrace(const char* line) {
    ::OutputDebugStringA(line);
}

std::string DevicePath(const std::string& name) {
    return name.rfind(kDevicePrefix, 0) == 0 ? name : kDevicePrefix + name;
}

void ConfigureDcb(DCB& dcb, uint32_t baudRate, Parity parity, uint8_t dataBits, StopBits stopBits,
                  FlowControl flow) {
    dcb.BaudRate = baudRate;
    // The codes are the DCB's own numbers: NOPARITY..SPACEPARITY, ONESTOPBIT..TWOSTOPBITS.
    if (const int code = static_cast<int>(parity); code >= 0 && code <= 4) {
        dcb.Parity = BYTE(code);
    }
    dcb.ByteSize = dataBits;
    if (const int code = static_cast<int>(stopBits); code >= 0 && code <= 2) {
        dcb.StopBits = BYTE(code);
    }
    dcb.fDsrSensitivity = FALSE;
    ApplyFlowControl(dcb, flow);
}

bool DeviceClaimed(const std::string& devicePath) {
    HANDLE claim = ::OpenMutexA(SYNCHRONIZE, FALSE, ClaimName(devicePath).c_str());
    if (claim != nullptr) {
        ::CloseHandle(claim);
        return true;
    }
    return ::GetLastError() == ERROR_ACCESS_DENIED; // another user's program holds it
}

// ---- CSerialException ----------------------------------------------------------------------

bool CSerialException::GetErrorMessage(char* buffer, std::size_t capacity) const {
    if (buffer == nullptr || capacity == 0) {
        return false;
    }
    buffer[0] = '\0';
    char* text = nullptr;
    DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(m_dwError), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return false;
    }
    // The system ends its messages with a line break, which no caller wants inside a sentence.
    while (length > 0 &&
           (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) {
        --length;
    }
    const std::size_t copied = std::min<std::size_t>(length, capacity - 1);
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    ::LocalFree(text);
    return true;
}

// ---- CSerialPort ---------------------------------------------------------------------------

struct CSerialPort::Device {
    HANDLE comm = INVALID_HANDLE_VALUE; // the open COM device
    // A named mutex that marks the port taken by this object, so that a second open fails even
    // where the system lets two handles share a device (Wine does); null while closed.
    HANDLE claim = nullptr;
};

CSerialPort::CSerialPort() : m_device(std::make_unique<Device>()) {}

CSerialPort::~CSerialPort() {
    Close();
}

bool CSerialPort::IsPortOpen() const {
    return m_device->comm != INVALID_HANDLE_VALUE;
}

void CSerialPort::Open(const std::string& path, uint32_t baudRate, Parity parity, uint8_t dataBits,
                       StopBits stopBits, FlowControl flow) {
    Close();

    const std::string device = DevicePath(path);
    HANDLE comm = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (comm == INVALID_HANDLE_VALUE) {
        Fail(kOpenTrace, ::GetLastError());
    }
    m_device->comm = comm;
    m_path = path;
    // Every failure from here on closes the port before it raises, so it stays closed. The
    // code is taken before the close can change it.
    auto closeAndFail = [this](const char* trace, DWORD error) {
        Close();
        Fail(trace, error);
    };

    bool taken = false;
    m_device->claim = ClaimDevice(device, taken);
    if (taken) {
        closeAndFail(kOpenTrace, ERROR_ACCESS_DENIED);
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(comm, &dcb)) {
        closeAndFail("CSerialPort::GetState, Failed in call to GetCommState, Error:%d\n",
                     ::GetLastError());
    }
    ConfigureDcb(dcb, baudRate, parity, dataBits, stopBits, flow);
    if (!::SetCommState(comm, &dcb)) {
        closeAndFail("CSerialPort::SetState, Failed in call to SetCommState, Error:%d\n",
                     ::GetLastError());
    }
    COMMTIMEOUTS timeouts = LinkTimeouts();
    if (!::SetCommTimeouts(comm, &timeouts)) {
        closeAndFail("CSerialPort::SetTimeouts, Failed in call to SetCommTimeouts, Error:%d\n",
                     ::GetLastError());
    }
    // Whatever waits in the driver's queues is not ours: an answer left over from an earlier
    // run would be taken for the gyro's, and frames an earlier run never got out would still
    // reach it.
    if (!::PurgeComm(comm, PURGE_RXCLEAR | PURGE_TXCLEAR)) {
        closeAndFail(kPurgeTrace, ::GetLastError());
    }
}

void CSerialPort::Close() {
    if (!IsPortOpen()) {
        return;
    }
    if (!::CloseHandle(m_device->comm)) {
        SerialTrace("CSerialPort::Close, Failed to close up the comms port, Error:%d\n",
                    int(::GetLastError()));
    }
    m_device->comm = INVALID_HANDLE_VALUE;
    if (m_device->claim != nullptr) {
        ::CloseHandle(m_device->claim);
        m_device->claim = nullptr;
    }
    m_path.clear();
}

void CSerialPort::PurgeInput() {
    if (!::PurgeComm(m_device->comm, PURGE_RXCLEAR)) {
        Fail(kPurgeTrace, ::GetLastError());
    }
}

void CSerialPort::PurgeOutput() {
    if (!::PurgeComm(m_device->comm, PURGE_TXCLEAR)) {
        Fail(kPurgeTrace, ::GetLastError());
    }
}

// The status query also resets a pending line error, which would otherwise stop reception.
std::size_t CSerialPort::GetInputQueueCount() {
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(m_device->comm, &errors, &status)) {
        Fail("CSerialPort::GetStatus, Failed in call to ClearCommError, Error:%d\n",
             ::GetLastError());
    }
    return status.cbInQue;
}

std::size_t CSerialPort::Read(uint8_t* buffer, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    DWORD got = 0;
    const DWORD wanted = DWORD(std::min<std::size_t>(count, MAXDWORD));
    if (!::ReadFile(m_device->comm, buffer, wanted, &got, nullptr)) {
        Fail("CSerialPort::Read, Failed in call to ReadFile, Error:%d\n", ::GetLastError());
    }
    return got;
}

std::size_t CSerialPort::Write(const uint8_t* buffer, std::size_t count) {
    if (!IsPortOpen()) {
        return 0;
    }
    std::size_t written = 0;
    while (written < count) {
        const DWORD chunk = DWORD(std::min<std::size_t>(count - written, MAXDWORD));
        DWORD put = 0;
        const BOOL ok = ::WriteFile(m_device->comm, buffer + written, chunk, &put, nullptr);
        written += put;
        if (ok && put == chunk) {
            continue;
        }
        // A write that ran out of time succeeds with fewer bytes; count it as the failure it is.
        const DWORD error = ok ? DWORD(ERROR_TIMEOUT) : ::GetLastError();
        SerialTrace("CSerialPort::Write, Failed in call to WriteFile, Error:%d\n", int(error));
        // Reset the device's error state so that later transfers can proceed.
        DWORD errors = 0;
        if (!::ClearCommError(m_device->comm, &errors, nullptr)) {
            SerialTrace("CSerialPort::ClearError, Failed in call to ClearCommError, Error:%d\n",
                        int(::GetLastError()));
        }
        break;
    }
    return written;
}

} // namespace telvo
