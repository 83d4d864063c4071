// SPDX-License-Identifier: GPL-3.0-or-later
// The main of the test programs that need a QApplication (tests/support/qtmain.cpp), and how
// such a program is started again as a helper process of its own tests.
#pragma once

#include <string>

namespace telvo::testing {

// When the environment variable is set, the program runs run(value) with the QApplication made
// instead of its tests, and exits with what it returns. Call at namespace scope:
//   const bool kMode = AddProcessMode("NAME", &Run);
bool AddProcessMode(const char* variable, int (*run)(const std::string& value));

} // namespace telvo::testing
