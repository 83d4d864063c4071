// SPDX-License-Identifier: GPL-3.0-or-later
// Saving and loading on POSIX systems: permissions, links, a full disk, a failed rename, the
// system's reasons in the messages.
#include "csvtestutil.h"
#include "files/configcsv.h"
#include "files/configcsv_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    ASSERT_TRUE(SaveConfigCsv(FactoryDefaults(), file).ok);
    EXPECT_EQ(ReadFile(file), FormatConfigCsv(FactoryDefaults()));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"gyro.csv"});
}

TEST(SaveConfigCsv, NewFileGetsTheUsualPermissions) {
    TempDir dir;
    const fs::path file = dir.path() / "new.csv";
    const mode_t mask = ::umask(022);
    const FileResult result = SaveConfigCsv(FactoryDefaults(), file);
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
    ASSERT_TRUE(SaveConfigCsv(FactoryDefaults(), link).ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), FormatConfigCsv(FactoryDefaults()));
}

TEST(SaveConfigCsv, FailuresNameTheFileAndTheReasonAndLeaveNoTemporaryFile) {
    TempDir dir;
    const fs::path missingFolder = dir.path() / "no-such-folder" / "gyro.csv";
    FileResult result = SaveConfigCsv(FactoryDefaults(), missingFolder);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(missingFolder.string()));
    EXPECT_THAT(result.error, HasSubstr(std::strerror(ENOENT)));

    const fs::path folder = dir.path() / "a-folder";
    fs::create_directory(folder);
    WriteFile(folder / "inside", "kept");
    result = SaveConfigCsv(FactoryDefaults(), folder);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(folder.string()));
    EXPECT_THAT(result.error, HasSubstr(std::strerror(EISDIR)));
    EXPECT_EQ(ReadFile(folder / "inside"), "kept");

    EXPECT_FALSE(SaveConfigCsv(FactoryDefaults(), "").ok);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"a-folder"});
    EXPECT_THAT(SaveConfigCsv(FactoryDefaults(), "/dev/null").error,
                HasSubstr("not a regular file"));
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
    const FileResult result = SaveConfigCsv(FactoryDefaults(), file);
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
    const FileResult result = SaveConfigCsv(FactoryDefaults(), file);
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
    const FileResult result = SaveConfigCsv(FactoryDefaults(), file);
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
        GyroConfig record = DistinctBytes();
        const FileResult result = LoadConfigCsv(record, c.path);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_THAT(result.error, HasSubstr(c.path.string())) << c.name;
        EXPECT_THAT(result.error, HasSubstr(c.reason)) << c.name;
        EXPECT_EQ(record, DistinctBytes()) << c.name;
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
    GyroConfig record = DistinctBytes();
    const FileResult result = LoadConfigCsv(record, file);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(std::strerror(EACCES)));
    EXPECT_EQ(record, DistinctBytes());
}

// ---- both ways of making the new file ---------------------------------------------------------

// The way of making the new file with its name, which the test listing shows.
struct SaveRoute {
    SaveTemporary temporary;
    const char* name;
};

void PrintTo(const SaveRoute& route, std::ostream* out) {
    *out << route.name;
}

const SaveRoute kSaveRoutes[] = {{SaveTemporary::Unnamed, "Unnamed"},
                                 {SaveTemporary::Named, "Named"}};

class SaveRoutes : public ::testing::TestWithParam<SaveRoute> {};

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, SaveRoutes, ::testing::ValuesIn(kSaveRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

// Where each save ends up, by what stands at the path before it: only the expected names are
// left in the folder, and a symbolic link stays a link.
TEST_P(SaveRoutes, CreatesReplacesAndFollowsLinksLeavingNothingElse) {
    const std::string bytes = FormatConfigCsv(DistinctBytes());
    const struct {
        const char* name;
        void (*prepare)(const fs::path& dir);
        const char* saveTo;
        const char* written; // where the bytes must be afterwards
        std::vector<std::string> names;
    } cases[] = {
        {"a new file", [](const fs::path&) {}, "gyro.csv", "gyro.csv", {"gyro.csv"}},
        {"an old file",
         [](const fs::path& d) { WriteFile(d / "gyro.csv", std::string(900, 'x')); },
         "gyro.csv",
         "gyro.csv",
         {"gyro.csv"}},
        {"a link to an old file",
         [](const fs::path& d) {
             WriteFile(d / "real.csv", "old");
             fs::create_symlink("real.csv", d / "link.csv");
         },
         "link.csv",
         "real.csv",
         {"link.csv", "real.csv"}},
        {"a link to a file not made yet",
         [](const fs::path& d) { fs::create_symlink("real.csv", d / "link.csv"); },
         "link.csv",
         "real.csv",
         {"link.csv", "real.csv"}},
        {"a chain of links into a folder",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             fs::create_symlink("sub/second.csv", d / "first.csv");
             fs::create_symlink("real.csv", d / "sub" / "second.csv");
         },
         "first.csv",
         "sub/real.csv",
         {"first.csv", "sub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.prepare(dir.path());
        const FileResult result =
            ReplaceConfigFile((dir.path() / c.saveTo).string(), bytes, GetParam().temporary);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(ReadFile(dir.path() / c.written), bytes);
        EXPECT_EQ(dir.Names(), c.names);
        if (std::string(c.saveTo) != c.written) {
            EXPECT_TRUE(fs::is_symlink(dir.path() / c.saveTo));
        }
    }
}

// A file with every write bit clear is the owner's "keep this": refused even for root, before
// anything is written.
TEST_P(SaveRoutes, AReadOnlyFileIsRefusedAndKept) {
    TempDir dir;
    const fs::path file = dir.path() / "kept.csv";
    WriteFile(file, "WING_TYPE,1\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    fs::create_symlink("kept.csv", dir.path() / "link.csv");
    for (const fs::path& path : {file, dir.path() / "link.csv"}) {
        const FileResult result = ReplaceConfigFile(path.string(), "new", GetParam().temporary);
        EXPECT_FALSE(result.ok) << path;
        EXPECT_THAT(result.error, HasSubstr(path.string()));
        EXPECT_THAT(result.error, HasSubstr("read-only"));
        EXPECT_EQ(CheckSaveTarget(path.string()).error, result.error);
    }
    EXPECT_EQ(ReadFile(file), "WING_TYPE,1\r\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"kept.csv", "link.csv"}));
    EXPECT_TRUE(CheckSaveTarget((dir.path() / "new.csv").string()).ok);
    EXPECT_THAT(CheckSaveTarget(dir.path().string()).error, HasSubstr(std::strerror(EISDIR)));
}

TEST(SaveConfigCsv, ALoopOfLinksIsRefused) {
    TempDir dir;
    fs::create_symlink("b.csv", dir.path() / "a.csv");
    fs::create_symlink("a.csv", dir.path() / "b.csv");
    const FileResult result = SaveConfigCsv(FactoryDefaults(), (dir.path() / "a.csv").string());
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(std::strerror(ELOOP)));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.csv", "b.csv"}));
}

bool FolderTakesUnnamedFiles(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// A save killed part-way through leaves nothing behind: a child process saves with a file size
// limit and the default action of SIGXFSZ, which kills it in the middle of writing.
TEST(SaveConfigCsv, ASaveKilledPartWayLeavesNoTemporaryFile) {
    TempDir dir;
    if (!FolderTakesUnnamedFiles(dir.path())) {
        GTEST_SKIP() << "this file system makes no unnamed files";
    }
    const fs::path old = dir.path() / "old.csv";
    WriteFile(old, "INSTALL_DIR,3\r\n");
    for (const fs::path& target : {old, dir.path() / "new.csv"}) {
        SCOPED_TRACE(target.filename().string());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit small{100, 100};
            std::signal(SIGXFSZ, SIG_DFL);
            ::setrlimit(RLIMIT_FSIZE, &small);
            SaveConfigCsv(FactoryDefaults(), target.string());
            ::_exit(0); // only when the save was not killed
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not killed";
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.csv"});
        EXPECT_EQ(ReadFile(old), "INSTALL_DIR,3\r\n");
    }
}

// ---- pipes and devices -----------------------------------------------------------------------

// A FIFO with a writer that sends the text in two parts with a pause between them, so a reader
// that does not wait finds nothing more half-way. The writer is there before the reader opens:
// a FIFO without one is at its end at once.
class SlowFifo {
public:
    SlowFifo(const fs::path& path, std::string first, std::string second) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // Holding a reader lets the writer open without waiting; the bytes wait in the FIFO for
        // the reader under test.
        m_holder = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        m_writer = std::thread([fd, first = std::move(first), second = std::move(second)] {
            [[maybe_unused]] ssize_t put = ::write(fd, first.data(), first.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            put = ::write(fd, second.data(), second.size());
            ::close(fd);
        });
    }
    ~SlowFifo() {
        m_writer.join();
        ::close(m_holder);
    }

private:
    int m_holder = -1;
    std::thread m_writer;
};

TEST(ReadConfigText, ReadsAPipeToItsEndAndNeverWaitsForAWriterThatIsNotThere) {
    TempDir dir;
    const std::string text = FormatConfigCsv(DistinctBytes());
    const fs::path slow = dir.path() / "slow.fifo";
    {
        SlowFifo fifo(slow, text.substr(0, 100), text.substr(100));
        std::string got;
        const FileResult result = ReadConfigText(slow.string(), got, PipeReading::ToTheEnd);
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(got, text);
    }
    // No writer: the end at once, both ways.
    const fs::path lonely = dir.path() / "lonely.fifo";
    ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
    for (const PipeReading pipes : {PipeReading::ToTheEnd, PipeReading::NeverWait}) {
        std::string got = "stale";
        EXPECT_TRUE(ReadConfigText(lonely.string(), got, pipes).ok);
        EXPECT_EQ(got, "");
    }
    std::string got = "stale";
    EXPECT_TRUE(ReadConfigText("/dev/null", got, PipeReading::ToTheEnd).ok);
    EXPECT_EQ(got, "");
}

// A terminal (a serial port too) ends only when someone types the end: telvoctl refuses it
// instead of waiting.
TEST(ReadConfigText, RefusesATerminalInsteadOfWaitingOnIt) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64];
    ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
    std::string got;
    const FileResult result = ReadConfigText(name, got, PipeReading::ToTheEnd);
    ::close(slave);
    ::close(master);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(name));
    EXPECT_THAT(result.error, HasSubstr("terminal"));
}

} // namespace
} // namespace telvo
