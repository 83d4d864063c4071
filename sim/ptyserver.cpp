// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/ptyserver.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace telvo {

namespace {

// How often the server looks for a new client while nobody holds the slave side open.
constexpr int kNoClientPollMs = 5;

[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void MakeRaw(termios& tio) {
    cfmakeraw(&tio);
    tio.c_cflag &= ~tcflag_t(HUPCL);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B57600);
    cfsetospeed(&tio, B57600);
}

bool IsOurLink(const std::string& link, const std::string& target) {
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    return n >= 0 && std::string(buffer, std::size_t(n)) == target;
}

} // namespace

PtyServer::PtyServer(PtyServerOptions options)
    : m_options(std::move(options)), m_device(m_options.faults, m_options.initial),
      m_start(std::chrono::steady_clock::now()) {
    if (m_options.log) {
        m_device.SetLogObserver(m_options.log);
    }
}

PtyServer::~PtyServer() {
    Stop();
    CloseAll();
    if (m_linkMade && IsOurLink(m_options.linkPath, m_slavePath)) {
        ::unlink(m_options.linkPath.c_str());
    }
}

void PtyServer::Open() {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ThrowErrno("pipe");
    }
    m_stopRead = pipeFds[0];
    m_stopWrite = pipeFds[1];

    termios tio{};
    MakeRaw(tio);
    int slave = -1;
    if (::openpty(&m_master, &slave, nullptr, &tio, nullptr) != 0) {
        ThrowErrno("openpty");
    }
    char name[256];
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        const int error = errno;
        ::close(slave);
        errno = error;
        ThrowErrno("ptsname");
    }
    m_slavePath = name;
    // The master is raw too, so nothing the device sends is translated on the way.
    termios masterTio{};
    if (::tcgetattr(m_master, &masterTio) == 0) {
        MakeRaw(masterTio);
        ::tcsetattr(m_master, TCSANOW, &masterTio);
    }
    ::close(slave); // the termios set on the slave stay with the tty while the master is open
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);

    if (!m_options.linkPath.empty()) {
        struct stat st {};
        if (::lstat(m_options.linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                errno = EEXIST;
                ThrowErrno(m_options.linkPath + " exists and is not a symbolic link");
            }
            ::unlink(m_options.linkPath.c_str());
        }
        if (::symlink(m_slavePath.c_str(), m_options.linkPath.c_str()) != 0) {
            ThrowErrno("symlink " + m_options.linkPath);
        }
        m_linkMade = true;
    }
}

SimMs PtyServer::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 m_start)
        .count();
}

void PtyServer::Start() {
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { Run(); });
    }
}

void PtyServer::RequestStop() {
    if (m_stopWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stopWrite, &byte, 1);
    }
}

void PtyServer::Stop() {
    RequestStop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void PtyServer::SendDue(SimMs nowMs, bool clientPresent) {
    std::vector<Transmission> due;
    {
        std::lock_guard lock(m_mutex);
        due = m_device.TakeDue(nowMs);
    }
    if (!clientPresent) {
        return; // nobody listens: what is sent now is lost, as on a cable with no host
    }
    for (const auto& transmission : due) {
        m_output.insert(m_output.end(), transmission.bytes.begin(), transmission.bytes.end());
    }
    FlushOutput();
}

// Writes what the tty takes now; returns false when bytes are still waiting.
bool PtyServer::FlushOutput() {
    while (!m_output.empty()) {
        const ssize_t n = ::write(m_master, m_output.data(), m_output.size());
        if (n > 0) {
            m_output.erase(m_output.begin(), m_output.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return false;
        }
        m_output.clear(); // the client is gone
    }
    return true;
}

// The client closed the slave side: forget what was on its way and what it never read, so the
// next client starts on a quiet line.
void PtyServer::ClientLeft() {
    m_output.clear();
    const int slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) {
        ::tcflush(slave, TCIFLUSH);
        ::close(slave);
    }
}

void PtyServer::HangUp() {
    m_output.clear();
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
    m_hungUp = true;
}

void PtyServer::CloseAll() {
    for (int* fd : {&m_master, &m_stopRead, &m_stopWrite}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void PtyServer::Run() {
    if (m_master < 0 || m_hungUp) {
        return;
    }
    bool clientPresent = false;
    for (;;) {
        SimMs now = NowMs();
        SendDue(now, clientPresent);

        std::optional<SimMs> due;
        {
            std::lock_guard lock(m_mutex);
            due = m_device.NextDueMs();
        }
        int timeout = due ? int(std::clamp<SimMs>(*due - now, 0, 60'000)) : -1;
        if (!clientPresent) {
            // The master reports a hang-up at once while no client is there: wait a little on
            // the stop pipe alone, then look again.
            timeout = timeout < 0 ? kNoClientPollMs : std::min(timeout, kNoClientPollMs);
            pollfd stop{m_stopRead, POLLIN, 0};
            if (::poll(&stop, 1, timeout) > 0) {
                return;
            }
            timeout = 0;
        }
        pollfd fds[2] = {{m_stopRead, POLLIN, 0},
                         {m_master, short(POLLIN | (m_output.empty() ? 0 : POLLOUT)), 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        const short events = fds[1].revents;
        if (events & POLLIN) {
            uint8_t buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                // What is due goes out before the device hears anything new.
                now = NowMs();
                SendDue(now, clientPresent);
                std::lock_guard lock(m_mutex);
                m_device.Receive({buffer, std::size_t(n)}, now);
            }
        }
        if (m_device.HungUp()) { // only this thread changes the device, so no lock is needed
            m_clientConnected = false;
            HangUp();
            return;
        }
        const bool present = (events & POLLHUP) == 0;
        if (clientPresent && !present) {
            ClientLeft();
        }
        clientPresent = present;
        m_clientConnected = present;
        if (!clientPresent) {
            m_output.clear();
        }
        if (clientPresent && !m_output.empty()) {
            FlushOutput();
        }
    }
}

GyroConfig PtyServer::Config() const {
    std::lock_guard lock(m_mutex);
    return m_device.Config();
}

std::vector<LogEntry> PtyServer::Log() const {
    std::lock_guard lock(m_mutex);
    return m_device.Log();
}

std::vector<CalibrationRecord> PtyServer::Calibrations() const {
    std::lock_guard lock(m_mutex);
    return m_device.Calibrations();
}

uint64_t PtyServer::FramesReceived() const {
    std::lock_guard lock(m_mutex);
    return m_device.FramesReceived();
}

} // namespace telvo
