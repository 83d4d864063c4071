// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration as a person reads it: names instead of numbers, grouped like the window's
// pages, only the elements the gyro uses.
#pragma once

#include "config/gyroconfig.h"

#include <string>
#include <string_view>

namespace telvo::cli {

inline constexpr std::string_view kDegreeSign = "\u00B0";
inline constexpr std::string_view kDegreeWord = "deg";

// The degree sign where the output's character set is UTF-8 (codeset as nl_langinfo(CODESET)
// names it), else "deg": a terminal in another character set would show the sign's two bytes
// as two wrong characters.
std::string_view DegreeSignFor(std::string_view codeset);

// One line per group, each ended by "\n"; offset angles end with degree.
std::string FormatConfigTable(const GyroConfig& config, std::string_view degree = kDegreeSign);

} // namespace telvo::cli
