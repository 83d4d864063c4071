// SPDX-License-Identifier: GPL-3.0-or-later
// What this test program does around its tests. Started with TELVO_TEST_WINDOW_PORT, it is instead
// the window process of the signal tests (signals_test.cpp, POSIX only). At the end it forgets the
// choices the last window remembered, so no test leaves them to the next run.
#include "apptestutil.h"

#include "tests/support/qtmain.h"

namespace telvo::testing {
namespace {

class ForgetRememberedChoices : public ::testing::Environment {
public:
    void TearDown() override { RememberedChoices().Forget(); }
};

#ifndef _WIN32
[[maybe_unused]] const bool kWindowProcess =
    AddProcessMode("TELVO_TEST_WINDOW_PORT", &RunWindowUntilItEnds);
#endif
[[maybe_unused]] ::testing::Environment* const kForget =
    ::testing::AddGlobalTestEnvironment(new ForgetRememberedChoices);

} // namespace
} // namespace telvo::testing
