// Saving and loading on POSIX systems: permissions, links, a full disk, a failed rename, the
// system's reasons in the messages.
#include "csvtestutil.h"
#include "files/configcsv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telvo {
namespace {

using ::testing::HasSubstr;
using namespace telvo::testing;

TEST(SaveConfigCsv, ReplacesAnOldFileAndKeepsItsPermissions) {
    TempDir dir;
    const fs::path file = dir.path() / "gyro.csv";
    WriteFile(file, std::string(5000, 'x')); // longer than what replaces it
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(SaveConfigCsv(Defaults(), file).ok);
    EXPECT_EQ(ReadFile(file), FormatConfigCsv(Defaults()));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"gyro.csv"});
}

TEST(SaveConfigCsv, NewFileGetsTheUsualPermissions) {
    TempDir dir;
    const fs::path file = dir.path() / "new.csv";
    const mode_t mask = ::umask(022);
    const FileResult result = SaveConfigCsv(Defaults(), file);
    ::umask(mask);
    ASSERT_TRUE(result.ok) << result.error;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(SaveConfigCsv, ThroughASymbolicLinkReplacesItsTarget) {
    TempDir dir;
    const fs::path real = dir.path() / "real.csv";
    const fs::path link = dir.path() / "link.csv";
    WriteFile(real, "old");
    fs::create_symlink(real, link);
    ASSERT_TRUE(SaveConfigCsv(Defaults(), link).ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), FormatConfigCsv(Defaults()));
}

TEST(SaveConfigCsv, FailuresNameTheFileAndTheReasonAndLeaveNoTemporaryFile) {
    TempDir dir;
    const fs::path missingFolder = dir.path() / "no-such-folder" / "gyro.csv";
    FileResult result = SaveConfigCsv(Defaults(), missingFolder);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(missingFolder.string()));
    EXPECT_THAT(result.error, HasSubstr(std::strerror(ENOENT)));

    const fs::path folder = dir.path() / "a-folder";
    fs::create_directory(folder);
    WriteFile(folder / "inside", "kept");
    result = SaveConfigCsv(Defaults(), folder);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(folder.string()));
    EXPECT_THAT(result.error, HasSubstr(std::strerror(EISDIR)));
    EXPECT_EQ(ReadFile(folder / "inside"), "kept");

    EXPECT_FALSE(SaveConfigCsv(Defaults(), "").ok);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"a-folder"});
    EXPECT_THAT(SaveConfigCsv(Defaults(), "/dev/null").error, HasSubstr("not a regular file"));
}

// The disk fills up part-way: the file size limit stops the write after a few bytes, as a full
// disk would, for root as for anyone.
TEST(SaveConfigCsv, AWriteThatFailsPartWayLeavesTheOldFileByteForByte) {
    TempDir dir;
    const fs::path file = dir.path() / "gyro.csv";
    const std::string old = "WING_TYPE,1\r\nsomething the owner wants kept\r\n";
    WriteFile(file, old);

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{100, limit.rlim_max};
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const FileResult result = SaveConfigCsv(Defaults(), file);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(std::strerror(EFBIG)));
    EXPECT_EQ(ReadFile(file), old);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"gyro.csv"});
}

// An immutable file cannot be replaced even by root: the rename fails after the new content was
// written and synced beside it.
TEST(SaveConfigCsv, ARenameThatFailsLeavesTheOldFileByteForByte) {
    TempDir dir;
    const fs::path file = dir.path() / "gyro.csv";
    const std::string old = "INSTALL_DIR,3\r\n";
    WriteFile(file, old);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        ::close(fd);
        GTEST_SKIP() << "this file system keeps no inode flags";
    }
    const int immutable = flags | FS_IMMUTABLE_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &immutable) != 0) {
        ::close(fd);
        GTEST_SKIP() << "marking a file immutable needs CAP_LINUX_IMMUTABLE";
    }
    const FileResult result = SaveConfigCsv(Defaults(), file);
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);

    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(file.string()));
    EXPECT_THAT(result.error, HasSubstr(std::strerror(EPERM)));
    EXPECT_EQ(ReadFile(file), old);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"gyro.csv"});
}

TEST(SaveConfigCsv, AReadOnlyFolderLeavesTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    TempDir dir;
    const fs::path file = dir.path() / "gyro.csv";
    WriteFile(file, "old");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    const FileResult result = SaveConfigCsv(Defaults(), file);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(std::strerror(EACCES)));
    EXPECT_EQ(ReadFile(file), "old");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"gyro.csv"});
}

TEST(LoadConfigCsv, AFileThatCannotBeReadChangesNothing) {
    TempDir dir;
    const fs::path huge = dir.path() / "huge.csv";
    WriteFile(huge, "WING_TYPE,2\r\n");
    fs::resize_file(huge, kMaxConfigFileSize + 1); // sparse: costs no disk
    const fs::path folder = dir.path() / "folder.csv";
    fs::create_directory(folder);

    const struct {
        const char* name;
        fs::path path;
        std::string reason;
    } cases[] = {
        {"missing file", dir.path() / "missing.csv", std::strerror(ENOENT)},
        {"a folder: opens, then fails while reading", folder, std::strerror(EISDIR)},
        {"larger than any configuration", huge, "too large"},
    };
    for (const auto& c : cases) {
        GyroConfig record = Distinct();
        const FileResult result = LoadConfigCsv(record, c.path);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_THAT(result.error, HasSubstr(c.path.string())) << c.name;
        EXPECT_THAT(result.error, HasSubstr(c.reason)) << c.name;
        EXPECT_EQ(record, Distinct()) << c.name;
    }
}

TEST(LoadConfigCsv, AnUnreadableFileChangesNothing) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    TempDir dir;
    const fs::path file = dir.path() / "secret.csv";
    WriteFile(file, "WING_TYPE,2\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    GyroConfig record = Distinct();
    const FileResult result = LoadConfigCsv(record, file);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(std::strerror(EACCES)));
    EXPECT_EQ(record, Distinct());
}

} // namespace
} // namespace telvo
