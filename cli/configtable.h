// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration as a person reads it: names instead of numbers, grouped like the window's
// pages, only the elements the gyro uses.
#pragma once

#include "config/gyroconfig.h"

#include <string>

namespace telvo::cli {

// One line per group, each ended by "\n".
std::string FormatConfigTable(const GyroConfig& config);

} // namespace telvo::cli
