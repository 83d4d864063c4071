// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration as a person reads it: names instead of numbers, grouped like the window's
// pages, only the elements the gyro uses.
#pragma once

#include "config/gyroconfig.h"
#include "config/settingnames.h"

#include <string>
#include <string_view>

namespace telvo::cli {

using telvo::kDegreeSign;
inline constexpr std::string_view kDegreeWord = "deg";

// The degree sign where the output's character set is UTF-8 (codeset as nl_langinfo(CODESET)
// names it), else "deg": a terminal in another character set would show the sign's two bytes
// as two wrong characters.
std::string_view DegreeSignFor(std::string_view codeset);

// One line per group, each ended by "\n"; offset angles end with degree.
std::string FormatConfigTable(const GyroConfig& config, std::string_view degree = kDegreeSign);

// The 26 settings as JSON for scripts, in the order of the table: {"settings": [{"name":
// "gyro-gain.aileron", "key": "stabGain[0]", "value": 50, "unit": "percent", "raw": 50}, ...]}.
// A gain's or an angle's value is its number (percent, degrees); the others' their text ("+",
// "on", "Level"); unit is null for those. raw is what the record holds (the byte on the wire, the
// whole number for the wing type and the mounting).
std::string FormatConfigJson(const GyroConfig& config);

} // namespace telvo::cli
