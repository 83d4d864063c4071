// The configuration as a small CSV file: 33 lines of key, comma and decimal number, each ended by
// CR LF. Save replaces the file atomically; Load changes the record only once the whole file has
// been read, and then line by line, so a file with fewer or unknown lines still loads.
#pragma once

#include "config/gyroconfig.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace telvo {

struct FileResult {
    bool ok = true;
    std::string error; // one line naming the file and the system's reason; empty when ok

    explicit operator bool() const { return ok; }
};

// Files larger than this are not configuration files; Load refuses them instead of filling
// memory. A saved configuration is well under a kilobyte.
inline constexpr std::size_t kMaxConfigFileSize = std::size_t(64) << 20;

// Writes the record to path: a temporary file beside it, flushed and synced, then renamed over
// it, with the old file's permissions. On failure the old file is untouched and no temporary
// file is left behind.
FileResult SaveConfigCsv(const GyroConfig& config, const std::string& path);

// Reads the whole file, then stores every line it recognises into the record. A file that cannot
// be opened or read to its end changes nothing.
FileResult LoadConfigCsv(GyroConfig& config, const std::string& path);

// The 33 lines Save writes.
std::string FormatConfigCsv(const GyroConfig& config);

// Applies file text line by line (line ends LF or CR LF), as Load does once the file is read.
void ApplyConfigCsv(GyroConfig& config, std::string_view text);

// Applies one line without its line end.
void ApplyConfigCsvLine(GyroConfig& config, std::string_view line);

} // namespace telvo
