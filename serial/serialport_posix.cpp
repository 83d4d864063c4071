// SPDX-License-Identifier: GPL-3.0-or-later
// The only file that touches termios. It opens a tty exclusively (flock plus TIOCEXCL, so two
// programs, or two objects in one program, never share the gyro), puts it into raw mode with the
// requested line settings, discards whatever was waiting in its queues, and gives the exchanges
// a drain that never waits and a write that never throws. Failures carry errno; trace lines go
// to stderr only when they are turned on (SetSerialTraceEnabled).
#include "serial/serialport_posix.h"
#include "serial/serialtrace.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace telvo {

namespace {

// How long Write waits in total for the driver to take bytes when its buffer is full. At 57600
// bit/s a full 4 KiB driver buffer drains in about 0.7 s; a line stopped by flow control or a
// wedged driver must not hold the caller longer than this.
constexpr int kWriteWaitBudgetMs = 1000;

struct BaudEntry {
    uint32_t rate;
    speed_t code;
};
constexpr BaudEntry kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool BaudCode(uint32_t rate, speed_t& code) {
    for (const auto& entry : kBaudRates) {
        if (entry.rate == rate) {
            code = entry.code;
            return true;
        }
    }
    return false;
}

// Raw line: no echo, no canonical editing, no signals, no CR/LF translation, no output
// processing; reads return what is queued at once (VMIN = VTIME = 0).
void MakeRaw(termios& tio) {
    tio.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC |
                             IXON | IXOFF | IXANY | INPCK | IMAXBEL);
    tio.c_oflag &= ~tcflag_t(OPOST);
    tio.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    // HUPCL off: closing the port must not drop DTR, which resets some adapters' targets.
    tio.c_cflag &= ~tcflag_t(HUPCL);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

// Parity codes 0 none, 1 odd, 2 even, 3 mark, 4 space; any other code leaves the line as it was.
void ApplyParity(termios& tio, Parity parity) {
    switch (static_cast<int>(parity)) {
    case 0:
        tio.c_cflag &= ~tcflag_t(PARENB | PARODD | CMSPAR);
        break;
    case 1:
        tio.c_cflag = (tio.c_cflag & ~tcflag_t(CMSPAR)) | PARENB | PARODD;
        break;
    case 2:
        tio.c_cflag = (tio.c_cflag & ~tcflag_t(PARODD | CMSPAR)) | PARENB;
        break;
    case 3:
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 4:
        tio.c_cflag = (tio.c_cflag & ~tcflag_t(PARODD)) | PARENB | CMSPAR;
        break;
    default:
        break;
    }
}

// 5 to 8 data bits; any other count leaves the line as it was.
void ApplyDataBits(termios& tio, uint8_t dataBits) {
    tcflag_t size = 0;
    switch (dataBits) {
    case 5:
        size = CS5;
        break;
    case 6:
        size = CS6;
        break;
    case 7:
        size = CS7;
        break;
    case 8:
        size = CS8;
        break;
    default:
        return;
    }
    tio.c_cflag = (tio.c_cflag & ~tcflag_t(CSIZE)) | size;
}

// Codes 0 one, 1 one and a half, 2 two. A UART given CSTOPB sends 1.5 stop bits with five data
// bits and two otherwise, which is what code 1 asks for wherever it is meaningful.
void ApplyStopBits(termios& tio, StopBits stopBits) {
    switch (static_cast<int>(stopBits)) {
    case 0:
        tio.c_cflag &= ~tcflag_t(CSTOPB);
        break;
    case 1:
    case 2:
        tio.c_cflag |= CSTOPB;
        break;
    default:
        break;
    }
}

// Flow-control codes 0 none, 1 and 2 CTS output flow, 3 and 4 DSR output flow, 5 XON/XOFF.
// Each code clears the kinds it does not set. Linux ties CTS flow to RTS handshaking and has no
// DSR flow control at all, so codes 3 and 4 are refused (EINVAL) rather than silently ignored.
// A code above 5 changes nothing. Returns false for a code the line cannot do.
bool ApplyFlowControl(termios& tio, FlowControl flow) {
    const int code = static_cast<int>(flow);
    if (code < 0 || code > 5) {
        return true;
    }
    if (code == 3 || code == 4) {
        return false;
    }
    tio.c_cflag &= ~tcflag_t(CRTSCTS);
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    if (code == 1 || code == 2) {
        tio.c_cflag |= CRTSCTS;
    } else if (code == 5) {
        tio.c_iflag |= IXON | IXOFF;
        tio.c_cc[VSTART] = 0x11;
        tio.c_cc[VSTOP] = 0x13;
    }
    return true;
}

[[noreturn]] void FailOpen(int fd, const char* call, int error) {
    SerialTrace("CSerialPort::Open, Failed in call to %s, Error:%d\n", call, error);
    ::close(fd);
    RaiseSerialError(error);
}

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

bool HasSystemTraceChannel() {
    return false;
}
void WriteSystemTrace(const char*) {}

int ConfigureTermios(termios& tio, uint32_t baudRate, Parity parity, uint8_t dataBits,
                     StopBits stopBits, FlowControl flow) {
    speed_t speed = 0;
    if (!BaudCode(baudRate, speed)) {
        return EINVAL;
    }
    MakeRaw(tio);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    ApplyParity(tio, parity);
    ApplyDataBits(tio, dataBits);
    ApplyStopBits(tio, stopBits);
    return ApplyFlowControl(tio, flow) ? 0 : EINVAL;
}

// ---- CSerialException ----------------------------------------------------------------------

bool CSerialException::GetErrorMessage(char* buffer, std::size_t capacity) const {
    if (buffer == nullptr || capacity == 0) {
        return false;
    }
    buffer[0] = '\0';
    // glibc names every code it knows; strerror would invent "Unknown error N" for the rest.
    if (m_dwError <= 0 || strerrorname_np(m_dwError) == nullptr) {
        return false;
    }
    char text[256];
    const char* message = strerror_r(m_dwError, text, sizeof text);
    std::snprintf(buffer, capacity, "%s", message);
    return true;
}

// ---- CSerialPort ---------------------------------------------------------------------------

struct CSerialPort::Device {
    int fd = -1; // -1 while closed
};

CSerialPort::CSerialPort() : m_device(std::make_unique<Device>()) {}

CSerialPort::~CSerialPort() {
    Close();
}

bool CSerialPort::IsPortOpen() const {
    return m_device->fd >= 0;
}

void CSerialPort::Open(const std::string& path, uint32_t baudRate, Parity parity, uint8_t dataBits,
                       StopBits stopBits, FlowControl flow) {
    Close();

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        SerialTrace("CSerialPort::Open, Failed to open the comms port, Error:%d\n", error);
        RaiseSerialError(error);
    }
    // Every failure from here on closes the descriptor (FailOpen), so the port stays closed.

    // flock catches a second open from this very process (and root, whom TIOCEXCL lets
    // through); TIOCEXCL turns away everyone else's open() while we hold the port.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        FailOpen(fd, "flock", error == EWOULDBLOCK ? EBUSY : error);
    }

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        FailOpen(fd, "tcgetattr", errno);
    }
    if (const int error = ConfigureTermios(tio, baudRate, parity, dataBits, stopBits, flow)) {
        FailOpen(fd, "tcsetattr", error);
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        FailOpen(fd, "tcsetattr", errno);
    }
    // Whatever waits in the queues is not ours: an answer left over from an interrupted earlier
    // run would be taken for the gyro's, and frames an earlier run never got out would still
    // reach it.
    if (::tcflush(fd, TCIOFLUSH) != 0) {
        FailOpen(fd, "tcflush", errno);
    }
    // Last, so that no failure above can leave the line marked exclusive with nobody holding it.
    if (::ioctl(fd, TIOCEXCL) != 0) {
        FailOpen(fd, "ioctl TIOCEXCL", errno);
    }

    m_device->fd = fd;
    m_path = path;
}

void CSerialPort::Close() {
    if (m_device->fd < 0) {
        return;
    }
    // Release the exclusive mark so the next owner (or our own next open) is let in; the flock
    // goes with the descriptor.
    ::ioctl(m_device->fd, TIOCNXCL);
    if (::close(m_device->fd) != 0) {
        SerialTrace("CSerialPort::Close, Failed to close up the comms port, Error:%d\n", errno);
    }
    m_device->fd = -1;
    m_path.clear();
}

void CSerialPort::PurgeInput() {
    if (::tcflush(m_device->fd, TCIFLUSH) != 0) {
        const int error = errno;
        SerialTrace("CSerialPort::Purge, Failed in call to tcflush, Error:%d\n", error);
        RaiseSerialError(error);
    }
}

void CSerialPort::PurgeOutput() {
    if (::tcflush(m_device->fd, TCOFLUSH) != 0) {
        const int error = errno;
        SerialTrace("CSerialPort::Purge, Failed in call to tcflush, Error:%d\n", error);
        RaiseSerialError(error);
    }
}

std::size_t CSerialPort::GetInputQueueCount() {
    int queued = 0;
    if (::ioctl(m_device->fd, FIONREAD, &queued) != 0) {
        const int error = errno;
        SerialTrace("CSerialPort::GetStatus, Failed in call to ioctl FIONREAD, Error:%d\n", error);
        RaiseSerialError(error);
    }
    return queued > 0 ? std::size_t(queued) : 0;
}

std::size_t CSerialPort::Read(uint8_t* buffer, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    for (;;) {
        const ssize_t got = ::read(m_device->fd, buffer, count);
        if (got >= 0) {
            return std::size_t(got);
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            return 0; // nothing queued: the caller asked for more than had arrived
        }
        SerialTrace("CSerialPort::Read, Failed in call to read, Error:%d\n", error);
        RaiseSerialError(error);
    }
}

std::size_t CSerialPort::Write(const uint8_t* buffer, std::size_t count) {
    if (m_device->fd < 0) {
        return 0;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteWaitBudgetMs);
    std::size_t written = 0;
    while (written < count) {
        const ssize_t put = ::write(m_device->fd, buffer + written, count - written);
        if (put > 0) {
            written += std::size_t(put);
            continue;
        }
        const int error = put == 0 ? EAGAIN : errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // The driver's buffer is full: wait for it to take bytes, within the budget.
            pollfd pfd{m_device->fd, POLLOUT, 0};
            const int left = RemainingMs(deadline);
            const int ready = left > 0 ? ::poll(&pfd, 1, left) : 0;
            if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) {
                continue;
            }
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            SerialTrace("CSerialPort::Write, Failed in call to write, Error:%d\n",
                        ready == 0 ? ETIMEDOUT : EIO);
            break;
        }
        // EIO after a hang-up, ENXIO for a vanished device: report what got out, never throw.
        SerialTrace("CSerialPort::Write, Failed in call to write, Error:%d\n", error);
        break;
    }
    return written;
}

} // namespace telvo
