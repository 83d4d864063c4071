// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/portdiagnosis_posix.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telvo {

namespace {

// For character devices, a device node and an fd's link to it compare by device number, so another
// path to the same device still matches. Other files compare by device and inode.
bool SameDevice(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) {
        return a.st_rdev == b.st_rdev;
    }
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// This is true only for a non-empty string of digits. It picks out process directories and fd
// entries and skips names such as . and ..
bool IsNumber(const char* text) {
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

// True when one of the process's open descriptors stats to the target device.
bool ProcessHolds(const std::string& processDir, const struct stat& target) {
    const std::string fdDir = processDir + "/fd";
    DIR* dir = ::opendir(fdDir.c_str());
    if (dir == nullptr) {
        return false; // gone, or not ours to look at
    }
    bool holds = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsNumber(entry->d_name)) {
            continue;
        }
        struct stat st {};
        // stat follows the fd link. An entry that cannot be stated, for example one closed
        // meanwhile, is skipped.
        if (::stat((fdDir + "/" + entry->d_name).c_str(), &st) == 0 && SameDevice(st, target)) {
            holds = true;
            break;
        }
    }
    ::closedir(dir);
    return holds;
}

// Returns the first line of the comm file, or an empty string when it cannot be read.
std::string CommandName(const std::string& processDir) {
    std::ifstream comm(processDir + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string SystemText(int error) {
    char buffer[256];
    // The GNU strerror_r returns the message, which need not be in buffer, so its return value is
    // what is used.
    return strerror_r(error, buffer, sizeof buffer);
}

} // namespace

// Returns nothing when path or procRoot cannot be opened, or when no process holds the device.
std::optional<PortHolder> FindPortHolder(const std::string& path, const std::string& procRoot) {
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        return std::nullopt;
    }
    DIR* proc = ::opendir(procRoot.c_str());
    if (proc == nullptr) {
        return std::nullopt;
    }
    // Another program is the likelier culprit than ourselves, so we count only as a last resort.
    const pid_t self = ::getpid();
    std::optional<PortHolder> ourselves;
    std::optional<PortHolder> found;
    while (const dirent* entry = ::readdir(proc)) {
        if (!IsNumber(entry->d_name)) {
            continue;
        }
        const std::string processDir = procRoot + "/" + entry->d_name;
        if (!ProcessHolds(processDir, target)) {
            continue;
        }
        PortHolder holder{pid_t(std::strtol(entry->d_name, nullptr, 10)), CommandName(processDir)};
        // The program's own process is remembered and the search goes on; the first other holder
        // ends the search.
        if (holder.pid == self) {
            ourselves = holder;
        } else {
            found = holder;
            break;
        }
    }
    ::closedir(proc);
    return found ? found : ourselves;
}

std::string DeviceGroupName(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    std::vector<char> buffer(16384);
    group entry{};
    group* result = nullptr;
    // The name is empty on a failed stat, on a group id with no entry, or when the buffer is too
    // small for the entry.
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr) {
        return {};
    }
    return result->gr_name;
}

std::string DiagnoseOpenFailure(const std::string& path, int error) {
    // This looks for the holder of a busy port under /proc; the three-argument form takes another
    // root.
    return DiagnoseOpenFailure(path, error, "/proc");
}

std::string DiagnoseOpenFailure(const std::string& path, int error, const std::string& procRoot) {
    switch (error) {
    case ENOENT:
        return path + " does not exist: the gyro's adapter is not plugged in, or the port has "
                      "another name. Plug it in and choose the port again.";
    case ENODEV:
    case ENXIO:
        return path + " has no device behind it: the adapter was unplugged. Plug it in and "
                      "choose the port again.";
    case EACCES:
    case EPERM: {
        const std::string group = DeviceGroupName(path);
        // When there is no group to name, or only root, which is not one to join, the user is told
        // to ask the administrator instead.
        if (group.empty() || group == "root") {
            return "Permission denied on " + path +
                   ": ask the administrator for read and write access to it.";
        }
        return "Permission denied on " + path + ": it belongs to the group " + group +
               ". Run: sudo usermod -aG " + group + " $USER, then log out and in again.";
    }
    case EBUSY:
    case EWOULDBLOCK: {
        // EWOULDBLOCK is treated as busy too, and the holder is looked up among running processes.
        const auto holder = FindPortHolder(path, procRoot);
        if (holder) {
            const std::string who =
                holder->pid == ::getpid() ? "this program" : "the program " + holder->name;
            return path + " is busy: " + who + " (process " + std::to_string(holder->pid) +
                   ") holds it. Close it there and try again.";
        }
        return path + " is busy: another program holds it. Close that program and try again.";
    }
    case ENOTTY:
        return path + " is not a serial port. Choose another port.";
    case EINVAL:
        // The settings appear only in the message text; they are not read from the port.
        return path + " refused the line settings (57600 baud, 8 data bits, no parity, 1 stop "
                      "bit). Choose another port.";
    default:
        // Any other code gets the system's own text.
        return path + " could not be opened: " + SystemText(error) + ".";
    }
}

} // namespace telvo
