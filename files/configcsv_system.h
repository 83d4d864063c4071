// The system's part of the CSV file: reading a file whole and replacing one atomically. One
// implementation per system, configcsv_posix.cpp and configcsv_win.cpp; configcsv.cpp builds
// Load and Save on them.
#pragma once

#include "files/configcsv.h"

#include <string>
#include <string_view>

namespace telvo {

// Reads the whole file into text, refusing anything larger than kMaxConfigFileSize and anything
// that is not a file (a terminal or a pipe chosen by mistake must not freeze the caller).
FileResult ReadConfigFile(const std::string& path, std::string& text);

// Replaces path with bytes: a temporary file beside it, flushed to the disk, then moved over it.
// On failure the old file is untouched and no temporary file is left behind.
FileResult ReplaceConfigFile(const std::string& path, std::string_view bytes);

// Reasons the system has no words for.
inline constexpr const char* kTooLargeReason = "it is too large to be a configuration file";
inline constexpr const char* kNotAFileReason = "it is not a regular file";

// The failure of action ("load", "save") on path for reason, as one line.
FileResult FileFailure(const char* action, const std::string& path, const std::string& reason);

} // namespace telvo
