// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration as a small CSV file: 33 lines of key, comma and decimal number, each ended by
// CR LF. Save replaces the file atomically; Load changes the record only once the whole file has
// been read, and then line by line, so a file with fewer or unknown lines still loads.
#pragma once

#include "config/gyroconfig.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// One of the lines Save writes: its key and the record field it holds.
struct ConfigFileKey {
    enum class Field { Integer, Flag, Element };
    std::string name; // "WING_TYPE", "flagAux1EN", "stabGain[1]"
    Field field = Field::Integer;
    int32_t GyroConfig::*integer = nullptr; // Field::Integer
    uint8_t GyroConfig::*flag = nullptr;    // Field::Flag
    const ArrayField* array = nullptr;      // Field::Element
    int element = 0;                        // Field::Element

    long long Value(const GyroConfig& config) const;
};

inline constexpr std::size_t kConfigFileLines = 33;

// The keys in the order Save writes them: WING_TYPE, INSTALL_DIR, the four flags, then the nine
// arrays interleaved by element (all element 0 first).
const std::array<ConfigFileKey, kConfigFileLines>& ConfigFileKeys();

// Writes the record to path: an unnamed file in the target's folder where the system has them
// (otherwise a hidden temporary file beside it), flushed and synced, then put in place of the
// target, with the old file's permissions. A read-only file is refused. Saving through a
// symbolic link writes the file it points to, creating it if it does not exist yet. On failure
// the old file is untouched and no temporary file is left behind.
FileResult SaveConfigCsv(const GyroConfig& config, const std::string& path);

// What Save refuses before it writes anything: a folder, something that is not a file, a
// read-only file.
FileResult CheckSaveTarget(const std::string& path);

// Reads the whole file, then stores every line it recognises into the record. A file that cannot
// be opened or read to its end changes nothing. A pipe or device gives only what it holds at
// once, so the window never waits on one.
FileResult LoadConfigCsv(GyroConfig& config, const std::string& path);

// How a read treats a pipe or a device.
enum class PipeReading {
    NeverWait, // takes what is there at once (the window)
    ToTheEnd,  // reads until the writer closes it (telvoctl); a terminal is refused
};

// Reads the whole file into text.
FileResult ReadConfigText(const std::string& path, std::string& text, PipeReading pipes);

// The 33 lines Save writes.
std::string FormatConfigCsv(const GyroConfig& config);

// The number Load reads from a value text: leading white space and one sign, then the digits up
// to the first other character; no digits give 0; past the 64-bit range it saturates.
int64_t LeadingConfigNumber(std::string_view text);

// Calls back with each line of the text and its number (1 for the first), without its line end
// (LF or CR LF), as Load reads them.
void ForEachConfigLine(std::string_view text,
                       const std::function<void(std::string_view line, int number)>& visit);

// Applies file text line by line (line ends LF or CR LF), as Load does once the file is read.
void ApplyConfigCsv(GyroConfig& config, std::string_view text);

// Applies one line without its line end.
void ApplyConfigCsvLine(GyroConfig& config, std::string_view line);

} // namespace telvo
