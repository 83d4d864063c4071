// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV file on Windows: a read of the whole file that takes nothing but a file on a disk, and
// a save through a temporary file beside the target that is flushed to the disk and then moved
// over it in one step (MoveFileExA with MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH);
// a file with the read-only attribute is refused.
// Paths are the system's ANSI paths, as the file dialogs and the command line give them.
#include "files/configcsv_system.h"

#include <algorithm>

#include <windows.h>

namespace telvo {

namespace {

constexpr const char* kFolderReason = "it is a folder";

// The system's message for a code, without its line break.
std::string SystemText(DWORD error) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text),
        0, nullptr);
    std::string message = length != 0 && text != nullptr ? std::string(text, length) : "";
    ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "system error " + std::to_string(error) : message;
}

FileResult Failure(const char* action, const std::string& path, DWORD error) {
    return FileFailure(action, path, SystemText(error));
}

// Closes the handle when it goes out of scope.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Closes now; false when the system reports that the close failed.
    bool Close() {
        const bool closed = !valid() || ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE m_handle;
};

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD put = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &put, nullptr)) {
            return false;
        }
        if (put == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes.remove_prefix(put);
    }
    return true;
}

// What is at path now; a symbolic link is followed to its target.
struct ExistingFile {
    bool exists = false;
    bool isFolder = false;
    bool isDiskFile = false;
    bool isReadOnly = false;
    std::string finalPath; // where a symbolic link leads; empty for anything else
};

ExistingFile LookAt(const std::string& path) {
    ExistingFile found;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    // Without access rights the open only asks for the file's attributes, so it works on files
    // another program has open, and follows a link to its target.
    FileHandle file(::CreateFileA(path.c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        return found;
    }
    found.exists = true;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool haveInfo = ::GetFileInformationByHandle(file.get(), &info) != 0;
    found.isFolder = haveInfo && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    found.isReadOnly = haveInfo && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    found.isDiskFile = ::GetFileType(file.get()) == FILE_TYPE_DISK;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        char buffer[MAX_PATH * 4];
        const DWORD length = ::GetFinalPathNameByHandleA(file.get(), buffer, sizeof buffer,
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length > 0 && length < sizeof buffer) {
            found.finalPath.assign(buffer, length);
        }
    }
    return found;
}

// A new file beside target that nobody else uses: ".<name>.tmp-<process>-<n>".
HANDLE CreateTemporary(const std::string& target, std::string& tempPath) {
    const std::size_t cut = target.find_last_of("\\/:");
    const std::string folder = cut == std::string::npos ? "" : target.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + "." + name + ".tmp-" + std::to_string(::GetCurrentProcessId()) + "-" +
                   std::to_string(attempt);
        HANDLE file = ::CreateFileA(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

// Why Save refuses what is at path before writing anything, if it does.
FileResult RefuseSaveTarget(const std::string& path, const ExistingFile& existing) {
    if (path.empty()) {
        return Failure("save", path, ERROR_PATH_NOT_FOUND);
    }
    if (existing.isFolder) {
        return FileFailure("save", path, kFolderReason);
    }
    if (existing.exists && !existing.isDiskFile) {
        return FileFailure("save", path, kNotAFileReason);
    }
    // The read-only attribute is the owner's "keep this file"; replacing it would ignore that.
    if (existing.exists && existing.isReadOnly) {
        return FileFailure("save", path, kReadOnlyReason);
    }
    return {};
}

} // namespace

// Windows has no pipes among its files that a read could wait on by mistake: whatever pipes
// says, only a file on a disk is read.
FileResult ReadConfigFile(const std::string& path, std::string& text, PipeReading) {
    const ExistingFile existing = LookAt(path);
    if (existing.isFolder) {
        return FileFailure("load", path, kFolderReason);
    }
    FileHandle file(::CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
        return Failure("load", path, ::GetLastError());
    }
    // A serial port or a console would wait for input that may never come.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return FileFailure("load", path, kNotAFileReason);
    }
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.get(), &size) && uint64_t(size.QuadPart) > kMaxConfigFileSize) {
        return FileFailure("load", path, kTooLargeReason);
    }
    text.clear();
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
            return Failure("load", path, ::GetLastError());
        }
        if (got == 0) {
            break;
        }
        if (text.size() + got > kMaxConfigFileSize) {
            return FileFailure("load", path, kTooLargeReason);
        }
        text.append(buffer, got);
    }
    return {};
}

FileResult CheckSaveTarget(const std::string& path) {
    return RefuseSaveTarget(path, path.empty() ? ExistingFile{} : LookAt(path));
}

// Windows has no unnamed files: the new file is always a hidden one beside the target.
FileResult ReplaceConfigFile(const std::string& path, std::string_view bytes, SaveTemporary) {
    const ExistingFile existing = path.empty() ? ExistingFile{} : LookAt(path);
    if (FileResult refused = RefuseSaveTarget(path, existing); !refused) {
        return refused;
    }
    // Saving through a symbolic link replaces the file it points to and keeps the link.
    const std::string target = existing.finalPath.empty() ? path : existing.finalPath;

    std::string tempPath;
    FileHandle temp(CreateTemporary(target, tempPath));
    if (!temp.valid()) {
        return Failure("save", path, ::GetLastError());
    }
    auto abandon = [&](DWORD error) {
        temp.Close();
        ::DeleteFileA(tempPath.c_str());
        return Failure("save", path, error);
    };
    if (!WriteAll(temp.get(), bytes) || !::FlushFileBuffers(temp.get())) {
        return abandon(::GetLastError());
    }
    if (!temp.Close()) {
        return abandon(::GetLastError());
    }
    if (!::MoveFileExA(tempPath.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return abandon(::GetLastError());
    }
    return {};
}

} // namespace telvo
