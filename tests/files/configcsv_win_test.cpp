// SPDX-License-Identifier: GPL-3.0-or-later
// Saving and loading on Windows: the temporary file and the move over the old file, and the
// system's reasons in the messages.
#include "csvtestutil.h"
#include "files/configcsv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

namespace telvo {
namespace {

using ::testing::HasSubstr;
using namespace telvo::testing;

// The system's text for a code, as the messages quote it: without the line break and full stop.
std::string SystemText(DWORD error) {
    char text[512] = {};
    DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                         MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    while (length > 0 && std::string_view("\r\n .").find(text[length - 1]) != std::string::npos) {
        --length;
    }
    return std::string(text, length);
}

// Holds a file open the way another program might: reading, without letting it be deleted or
// replaced.
class HeldFile {
public:
    explicit HeldFile(const fs::path& path)
        : m_handle(::CreateFileA(path.string().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr)) {}
    ~HeldFile() {
        if (m_handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(m_handle);
        }
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

TEST(SaveConfigCsvOnWindows, ReplacesALongerOldFileAndLeavesNothingBeside) {
    TempDir dir;
    const fs::path file = dir.path() / "gyro.csv";
    WriteFile(file, std::string(5000, 'x'));
    ASSERT_TRUE(SaveConfigCsv(DistinctBytes(), file.string()).ok);
    EXPECT_EQ(ReadFile(file), FormatConfigCsv(DistinctBytes()));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"gyro.csv"});
}

TEST(SaveConfigCsvOnWindows, FailuresNameTheFileAndTheReasonAndLeaveNoTemporaryFile) {
    TempDir dir;
    const fs::path folder = dir.path() / "a-folder";
    fs::create_directory(folder);
    WriteFile(folder / "inside", "kept");
    const struct {
        const char* name;
        std::string path;
        std::string reason;
    } cases[] = {
        {"missing folder", (dir.path() / "no-such-folder" / "gyro.csv").string(),
         SystemText(ERROR_PATH_NOT_FOUND)},
        {"a folder", folder.string(), "it is a folder"},
        {"a device", "NUL", "it is not a regular file"},
        {"no name", "", SystemText(ERROR_PATH_NOT_FOUND)},
    };
    for (const auto& c : cases) {
        const FileResult result = SaveConfigCsv(FactoryDefaults(), c.path);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_THAT(result.error, HasSubstr("\"" + c.path + "\"")) << c.name;
        EXPECT_THAT(result.error, HasSubstr(c.reason)) << c.name;
    }
    EXPECT_EQ(ReadFile(folder / "inside"), "kept");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"a-folder"});
}

// Another program has the old file open and does not let it be replaced: the move fails after
// the new content was written and flushed beside it.
TEST(SaveConfigCsvOnWindows, AMoveThatFailsLeavesTheOldFileByteForByte) {
    TempDir dir;
    const fs::path file = dir.path() / "gyro.csv";
    const std::string old = "WING_TYPE,1\r\nsomething the owner wants kept\r\n";
    WriteFile(file, old);
    FileResult result;
    {
        HeldFile held(file);
        ASSERT_TRUE(held.held());
        result = SaveConfigCsv(FactoryDefaults(), file.string());
    }
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(file.string()));
    EXPECT_EQ(ReadFile(file), old);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"gyro.csv"});
    EXPECT_TRUE(SaveConfigCsv(FactoryDefaults(), file.string()).ok)
        << "released, the save goes through";
}

// The read-only attribute is the owner's "keep this file": refused before anything is written.
TEST(SaveConfigCsvOnWindows, AReadOnlyFileIsRefusedAndKept) {
    TempDir dir;
    const fs::path file = dir.path() / "kept.csv";
    WriteFile(file, "INSTALL_DIR,3\r\n");
    ASSERT_TRUE(::SetFileAttributesA(file.string().c_str(), FILE_ATTRIBUTE_READONLY));
    const FileResult result = SaveConfigCsv(FactoryDefaults(), file.string());
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(file.string()));
    EXPECT_THAT(result.error, HasSubstr("read-only"));
    EXPECT_EQ(CheckSaveTarget(file.string()).error, result.error);
    EXPECT_EQ(ReadFile(file), "INSTALL_DIR,3\r\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"kept.csv"});
    ::SetFileAttributesA(file.string().c_str(), FILE_ATTRIBUTE_NORMAL); // so TempDir can go
}

TEST(SaveConfigCsvOnWindows, ThroughASymbolicLinkReplacesItsTarget) {
    TempDir dir;
    const fs::path real = dir.path() / "real.csv";
    const fs::path link = dir.path() / "link.csv";
    WriteFile(real, "old");
    // Without the privilege the call fails; Wine answers success and makes nothing.
    if (!::CreateSymbolicLinkA(link.string().c_str(), real.string().c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        !fs::is_symlink(link)) {
        GTEST_SKIP() << "this system made no symbolic link (error " << ::GetLastError() << ")";
    }
    ASSERT_TRUE(SaveConfigCsv(FactoryDefaults(), link.string()).ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), FormatConfigCsv(FactoryDefaults()));
}

TEST(LoadConfigCsvOnWindows, AFileThatCannotBeReadChangesNothing) {
    TempDir dir;
    const fs::path huge = dir.path() / "huge.csv";
    WriteFile(huge, "WING_TYPE,2\r\n");
    fs::resize_file(huge, kMaxConfigFileSize + 1);
    const fs::path folder = dir.path() / "folder.csv";
    fs::create_directory(folder);
    const fs::path held = dir.path() / "held.csv";
    WriteFile(held, "WING_TYPE,2\r\n");
    // Opened for writing with no sharing at all: nobody else may even read it.
    const HANDLE exclusive =
        ::CreateFileA(held.string().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);

    const struct {
        const char* name;
        std::string path;
        std::string reason;
    } cases[] = {
        {"missing file", (dir.path() / "missing.csv").string(), SystemText(ERROR_FILE_NOT_FOUND)},
        {"a folder", folder.string(), "it is a folder"},
        {"larger than any configuration", huge.string(), "too large"},
        {"a device that would wait for input", "NUL", "it is not a regular file"},
        {"held by another program", held.string(), SystemText(ERROR_SHARING_VIOLATION)},
    };
    for (const auto& c : cases) {
        GyroConfig record = DistinctBytes();
        const FileResult result = LoadConfigCsv(record, c.path);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_THAT(result.error, HasSubstr("\"" + c.path + "\"")) << c.name;
        EXPECT_THAT(result.error, HasSubstr(c.reason)) << c.name;
        EXPECT_EQ(record, DistinctBytes()) << c.name;
    }
    ::CloseHandle(exclusive);
}

} // namespace
} // namespace telvo
