// SPDX-License-Identifier: GPL-3.0-or-later
// The system's part of the CSV file: reading a file whole and replacing one atomically. One
// implementation per system, configcsv_posix.cpp and configcsv_win.cpp; configcsv.cpp builds
// Load and Save on them.
#pragma once

#include "files/configcsv.h"

#include <string>
#include <string_view>

namespace telvo {

// Reads the whole file into text, refusing anything larger than kMaxConfigFileSize. pipes says
// whether a pipe or device is read to its end or only for what it holds at once.
FileResult ReadConfigFile(const std::string& path, std::string& text, PipeReading pipes);

// How Save makes the new file before it takes the target's place.
enum class SaveTemporary {
    Unnamed, // a file with no name until it is complete, where the system has them
    Named,   // a hidden file beside the target
};

// Replaces path with bytes: the new file is flushed to the disk, then moved over the target. On
// failure the old file is untouched and no temporary file is left behind.
FileResult ReplaceConfigFile(const std::string& path, std::string_view bytes,
                             SaveTemporary temporary = SaveTemporary::Unnamed);

// Reasons the system has no words for.
inline constexpr const char* kTooLargeReason = "it is too large to be a configuration file";
inline constexpr const char* kNotAFileReason = "it is not a regular file";
inline constexpr const char* kReadOnlyReason = "it is read-only";
inline constexpr const char* kTerminalReason = "it is a terminal or a serial port, not a file";

// The failure of action ("load", "save") on path for reason, as one line.
FileResult FileFailure(const char* action, const std::string& path, const std::string& reason);

} // namespace telvo
