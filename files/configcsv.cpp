#include "files/configcsv.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telvo {

namespace {

constexpr const char* kLineEnd = "\r\n";

std::string SystemText(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

FileResult Failure(const char* action, const std::string& path, const std::string& reason) {
    return {false, "Cannot " + std::string(action) + " \"" + path + "\": " + reason + "."};
}

FileResult Failure(const char* action, const std::string& path, int error) {
    return Failure(action, path, SystemText(error));
}

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The decimal integer at the start of text, as strtol reads it on this platform: leading white
// space and one sign are accepted, conversion stops at the first non-digit, no digits give 0.
// Numbers past the 64-bit range saturate there, so every input has one defined value; the
// fields then keep its low 32 bits (WING_TYPE, INSTALL_DIR) or low 8 bits (array elements),
// which is how "300" becomes 44 and "-1" becomes 255.
int64_t LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate the magnitude as a negative number: the negative range is the larger one.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (value < (kMin + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (negative) {
        return saturated ? kMin : value;
    }
    if (saturated || value == kMin) {
        return std::numeric_limits<int64_t>::max();
    }
    return -value;
}

int32_t LowWord(int64_t number) {
    return int32_t(uint32_t(uint64_t(number) & 0xFFFFFFFFu));
}
uint8_t LowByte(int64_t number) {
    return uint8_t(uint64_t(number) & 0xFFu);
}

// Reads the whole file, refusing anything larger than a configuration could be.
FileResult ReadWholeFile(const std::string& path, std::string& text) {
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
        return Failure("load", path, "it is too large to be a configuration file");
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
            return Failure("load", path, "it is too large to be a configuration file");
        }
        text.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return {};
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

std::string FormatConfigCsv(const GyroConfig& c) {
    std::string out;
    out.reserve(640);
    auto line = [&out](std::string_view key, long long value) {
        out.append(key);
        out.push_back(',');
        out.append(std::to_string(value));
        out.append(kLineEnd);
    };
    line("WING_TYPE", c.WING_TYPE);
    line("INSTALL_DIR", c.INSTALL_DIR);
    for (const auto& flag : kFlagFields) {
        line(flag.key, c.*flag.member);
    }
    for (int element = 0; element < 3; ++element) {
        for (const auto& array : kArrayFields) {
            line(std::string(array.key) + "[" + std::to_string(element) + "]",
                 (c.*array.member)[element]);
        }
    }
    return out;
}

void ApplyConfigCsvLine(GyroConfig& c, std::string_view line) {
    const std::size_t comma = line.find(',');
    const std::string_view head =
        comma == std::string_view::npos ? std::string_view() : line.substr(0, comma);
    // The first "[" of the whole line, even one after the comma, cuts the key.
    const std::size_t bracket = line.find('[');
    const bool hasBracket = bracket != std::string_view::npos && bracket >= 1;
    const std::string_view key = hasBracket ? head.substr(0, std::min(bracket, head.size())) : head;
    if (key.empty()) {
        return;
    }
    const std::string_view valueText =
        comma == std::string_view::npos ? line : line.substr(comma + 1);
    const int64_t number = LeadingNumber(valueText);

    if (key == "WING_TYPE") {
        c.WING_TYPE = LowWord(number);
        return;
    }
    if (key == "INSTALL_DIR") {
        c.INSTALL_DIR = LowWord(number);
        return;
    }
    for (const auto& flag : kFlagFields) {
        if (key == flag.key) {
            c.*flag.member = FlagFromValue(number);
            return;
        }
    }
    for (const auto& array : kArrayFields) {
        if (key != array.key) {
            continue;
        }
        if (!hasBracket) {
            return;
        }
        const char after = bracket + 1 < line.size() ? line[bracket + 1] : '\0';
        const int index = after >= '0' && after <= '9' ? after - '0' : 0;
        if (index <= 2) {
            (c.*array.member)[index] = LowByte(number);
        }
        return;
    }
}

void ApplyConfigCsv(GyroConfig& config, std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        ApplyConfigCsvLine(config, line);
    }
}

FileResult LoadConfigCsv(GyroConfig& config, const std::string& path) {
    std::string text;
    if (FileResult read = ReadWholeFile(path, text); !read) {
        return read;
    }
    ApplyConfigCsv(config, text);
    return {};
}

FileResult SaveConfigCsv(const GyroConfig& config, const std::string& path) {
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
        return Failure("save", path, "it is not a regular file");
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
    if (!WriteAll(fd, FormatConfigCsv(config)) || ::fsync(fd) != 0) {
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
