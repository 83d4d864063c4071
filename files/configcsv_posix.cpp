// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV file on POSIX systems: a read of the whole file that never waits on a pipe unless
// asked to, and a save that writes and syncs the new file before it takes the target's name. The
// new file has no name while it is written (O_TMPFILE), so a save killed part-way leaves nothing
// behind; a file system without unnamed files gets a hidden temporary file beside the target.
#include "files/configcsv_system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telvo {

namespace {

std::string SystemText(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

FileResult Failure(const char* action, const std::string& path, int error) {
    return FileFailure(action, path, SystemText(error));
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(std::size_t(put));
    }
    return true;
}

std::filesystem::path FolderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// A hidden name beside the target: ".<name>.tmp-<process>-<attempt>".
std::string TemporaryName(const std::filesystem::path& target, int attempt) {
    return (FolderOf(target) / ("." + target.filename().string() + ".tmp-" +
                                std::to_string(::getpid()) + "-" + std::to_string(attempt)))
        .string();
}

// A new file beside the target that nobody else uses; created with 0666 less the umask, as the
// target itself would be.
int CreateTemporary(const std::filesystem::path& target, std::string& tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = TemporaryName(target, attempt);
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

void SyncDirectoryOf(const std::filesystem::path& file) {
    const int fd = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // the rename is durable once the folder is; a failure here loses nothing
        ::close(fd);
    }
}

// The name a save writes: path itself, or where its chain of symbolic links ends, whether that
// file exists or not (a link to a file not yet created makes the file, as editors do).
bool FollowLinks(const std::string& path, std::string& target, int& error) {
    constexpr int kMaxLinks = 40; // as the system's own limit for a path
    target = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return true;
        }
        if (hops == kMaxLinks) {
            error = ELOOP;
            return false;
        }
        std::string link(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0) {
            error = errno;
            return false;
        }
        link.resize(std::size_t(length));
        const std::filesystem::path next(link);
        target = next.is_absolute() ? link : (FolderOf(target) / next).string();
    }
}

// What is at the target now.
struct SaveTarget {
    std::string path; // where the links lead
    bool exists = false;
    struct stat st {};
};

// Gives the new file the old one's owner and mode, writes it and syncs it; 0 or the error.
int WriteAndSync(int fd, std::string_view bytes, const SaveTarget& target) {
    if (target.exists) {
        // Owner and group only stick for root; the mode always does.
        [[maybe_unused]] const int chownResult = ::fchown(fd, target.st.st_uid, target.st.st_gid);
        if (::fchmod(fd, target.st.st_mode & 07777) != 0) {
            return errno;
        }
    }
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        return errno;
    }
    return 0;
}

// The target of a save, or why Save refuses it before writing anything.
FileResult LookAtSaveTarget(const std::string& path, SaveTarget& target) {
    if (path.empty()) {
        return Failure("save", path, ENOENT);
    }
    int error = 0;
    if (!FollowLinks(path, target.path, error)) {
        return Failure("save", path, error);
    }
    target.exists = ::stat(target.path.c_str(), &target.st) == 0;
    if (!target.exists) {
        return {};
    }
    if (S_ISDIR(target.st.st_mode)) {
        return Failure("save", path, EISDIR);
    }
    if (!S_ISREG(target.st.st_mode)) {
        return FileFailure("save", path, kNotAFileReason);
    }
    // Every write bit clear is the owner's "keep this file", which root would otherwise ignore.
    if ((target.st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return FileFailure("save", path, kReadOnlyReason);
    }
    return {};
}

enum class Placed { Done, Failed, Unsupported };

// Gives the complete unnamed file behind fdPath the target's name. A new target is linked
// straight to its name; an old one is replaced by linking a fresh hidden name beside it and
// renaming that over it, so the hidden name exists only between the two calls. Unsupported when
// the file cannot be named at all (no /proc): nothing is visible then.
Placed NameUnnamedFile(const std::string& fdPath, const SaveTarget& target, int& error) {
    auto link = [&fdPath](const std::string& name) {
        return ::linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    // linkat never replaces a name: a target that appeared meanwhile is replaced as an old one.
    if (!target.exists && link(target.path)) {
        return Placed::Done;
    }
    if (!target.exists && errno != EEXIST) {
        return Placed::Unsupported;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tempPath = TemporaryName(target.path, attempt);
        if (!link(tempPath)) {
            if (errno == EEXIST) {
                continue;
            }
            return Placed::Unsupported;
        }
        if (::rename(tempPath.c_str(), target.path.c_str()) != 0) {
            error = errno;
            ::unlink(tempPath.c_str());
            return Placed::Failed;
        }
        return Placed::Done;
    }
    error = EEXIST;
    return Placed::Failed;
}

// The save through an unnamed file (O_TMPFILE). Unsupported when the system cannot make or name
// one (an old kernel, a file system without them, no /proc), before anything is visible.
Placed SaveThroughUnnamedFile(const std::string& path, const SaveTarget& target,
                              std::string_view bytes, FileResult& result) {
    const int fd = ::open(FolderOf(target.path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            return Placed::Unsupported;
        }
        result = Failure("save", path, errno);
        return Placed::Failed;
    }
    int error = WriteAndSync(fd, bytes, target);
    const Placed placed =
        error != 0 ? Placed::Failed
                   : NameUnnamedFile("/proc/self/fd/" + std::to_string(fd), target, error);
    ::close(fd); // the data is on the disk already: fsync reported any write error
    if (placed == Placed::Failed) {
        result = Failure("save", path, error);
    }
    return placed;
}

FileResult SaveThroughNamedFile(const std::string& path, const SaveTarget& target,
                                std::string_view bytes) {
    std::string tempPath;
    const int fd = CreateTemporary(target.path, tempPath);
    if (fd < 0) {
        return Failure("save", path, errno);
    }
    auto abandon = [&](int error) {
        ::unlink(tempPath.c_str());
        return Failure("save", path, error);
    };
    if (const int error = WriteAndSync(fd, bytes, target)) {
        ::close(fd);
        return abandon(error);
    }
    if (::close(fd) != 0) {
        return abandon(errno);
    }
    if (::rename(tempPath.c_str(), target.path.c_str()) != 0) {
        return abandon(errno);
    }
    return {};
}

} // namespace

FileResult ReadConfigFile(const std::string& path, std::string& text, PipeReading pipes) {
    // Non-blocking, so opening a FIFO never waits for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return Failure("load", path, errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return Failure("load", path, error);
    }
    if (S_ISREG(st.st_mode) && std::size_t(st.st_size) > kMaxConfigFileSize) {
        ::close(fd);
        return FileFailure("load", path, kTooLargeReason);
    }
    if (pipes == PipeReading::ToTheEnd && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A terminal or serial port ends only when someone types the end: refused. Anything
        // else (a pipe, a FIFO, /dev/null) is read until its writer closes it; a FIFO with no
        // writer is at its end at once.
        if (::isatty(fd) == 1) {
            ::close(fd);
            return FileFailure("load", path, kTerminalReason);
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            const int error = errno;
            ::close(fd);
            return Failure("load", path, error);
        }
    }
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            ::close(fd);
            return Failure("load", path, error);
        }
        if (text.size() + std::size_t(got) > kMaxConfigFileSize) {
            ::close(fd);
            return FileFailure("load", path, kTooLargeReason);
        }
        text.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return {};
}

FileResult CheckSaveTarget(const std::string& path) {
    SaveTarget target;
    return LookAtSaveTarget(path, target);
}

FileResult ReplaceConfigFile(const std::string& path, std::string_view bytes,
                             SaveTemporary temporary) {
    SaveTarget target;
    if (FileResult refused = LookAtSaveTarget(path, target); !refused) {
        return refused;
    }
    if (temporary == SaveTemporary::Unnamed) {
        FileResult result;
        const Placed placed = SaveThroughUnnamedFile(path, target, bytes, result);
        if (placed == Placed::Failed) {
            return result;
        }
        if (placed == Placed::Done) {
            SyncDirectoryOf(target.path);
            return {};
        }
    }
    if (FileResult result = SaveThroughNamedFile(path, target, bytes); !result) {
        return result;
    }
    SyncDirectoryOf(target.path);
    return {};
}

} // namespace telvo
