// The CSV file on POSIX systems: a non-blocking read of the whole file, and a save through a
// temporary file beside the target that is synced and renamed over it.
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

// A new file beside the target that nobody else uses; created with 0666 less the umask, as the
// target itself would be.
int CreateTemporary(const std::filesystem::path& target, std::string& tempPath) {
    const std::filesystem::path dir =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = (dir / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                           "-" + std::to_string(attempt)))
                       .string();
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

void SyncDirectoryOf(const std::filesystem::path& file) {
    const std::filesystem::path dir =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // the rename is durable once the folder is; a failure here loses nothing
        ::close(fd);
    }
}

} // namespace

FileResult ReadConfigFile(const std::string& path, std::string& text) {
    // Non-blocking, so a FIFO or terminal chosen by mistake cannot freeze the caller.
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

FileResult ReplaceConfigFile(const std::string& path, std::string_view bytes) {
    if (path.empty()) {
        return Failure("save", path, ENOENT);
    }
    // Saving through a symbolic link replaces the file it points to and keeps the link.
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const bool hadOld = ::stat(target.c_str(), &st) == 0;
    if (hadOld && S_ISDIR(st.st_mode)) {
        return Failure("save", path, EISDIR);
    }
    if (hadOld && !S_ISREG(st.st_mode)) {
        return FileFailure("save", path, kNotAFileReason);
    }

    std::string tempPath;
    const int fd = CreateTemporary(target, tempPath);
    if (fd < 0) {
        return Failure("save", path, errno);
    }
    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        return Failure("save", path, error);
    };
    if (hadOld) {
        // Owner and group only stick for root; the mode always does.
        [[maybe_unused]] const int chownResult = ::fchown(fd, st.st_uid, st.st_gid);
        if (::fchmod(fd, st.st_mode & 07777) != 0) {
            return abandon(errno);
        }
    }
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        return abandon(errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempPath.c_str());
        return Failure("save", path, error);
    }
    if (::rename(tempPath.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempPath.c_str());
        return Failure("save", path, error);
    }
    SyncDirectoryOf(target);
    return {};
}

} // namespace telvo
