// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/options.h"

#include <gtest/gtest.h>

namespace telvo {
namespace {

// One row of the table-driven parser test: the arguments to parse, whether toolkit options may
// still be among them, and everything expected back from ParseCommandLine.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    // True when the toolkit has not yet taken its own options out of args, so words such as
    // "-platform offscreen" must be let through rather than reported as unknown.
    bool toolkitOptionsLeft;
    CommandLine::Action action;
    int exitCode;
    bool simulate;
    std::string port;
    // Text that must appear somewhere in the parser's output; an empty string always matches,
    // because std::string::find("") returns 0 rather than npos.
    std::string outputHas;
};

// GoogleTest calls this to print a parameter in failure messages, so a failing case shows its name
// instead of a raw dump of the struct.
void PrintTo(const OptionCase& c, std::ostream* out) {
    *out << c.name;
}

class CommandLineTest : public ::testing::TestWithParam<OptionCase> {};

// Each case checks the action, the exit code, both parsed options and the output text; cases that
// only parse successfully leave output unchecked through an empty outputHas.
TEST_P(CommandLineTest, ParsesAsDocumented) {
    const OptionCase& c = GetParam();
    const CommandLine line = ParseCommandLine(c.args, c.toolkitOptionsLeft);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.exitCode, c.exitCode);
    EXPECT_EQ(line.options.simulate, c.simulate);
    EXPECT_EQ(line.options.port, c.port);
    EXPECT_NE(line.output.find(c.outputHas), std::string::npos) << line.output;
}

using A = CommandLine::Action;
// The expected exit codes are 0 for Run, help and version, and 2 for every mistake; help given
// after an unknown word still exits with 0 and prints the usage text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        OptionCase{"NoArguments", {}, false, A::Run, 0, false, "", ""},
        OptionCase{"Simulate", {"--simulate"}, false, A::Run, 0, true, "", ""},
        OptionCase{"PortWithSpace",
                   {"--port", "/dev/rfcomm0"},
                   false,
                   A::Run,
                   0,
                   false,
                   "/dev/rfcomm0",
                   ""},
        OptionCase{
            "PortWithEquals", {"--port=/dev/pts/7"}, false, A::Run, 0, false, "/dev/pts/7", ""},
        OptionCase{"Both",
                   {"--simulate", "--port", "/dev/ttyUSB1"},
                   false,
                   A::Run,
                   0,
                   true,
                   "/dev/ttyUSB1",
                   ""},
        OptionCase{"HelpWinsOverAMistake",
                   {"--bogus", "--help"},
                   true,
                   A::Exit,
                   0,
                   false,
                   "",
                   "--simulate"},
        OptionCase{"ShortHelp", {"-h"}, true, A::Exit, 0, false, "", "Usage: telvo-config"},
        OptionCase{"Version", {"--version"}, true, A::Exit, 0, false, "", "telvo-config 1.6.0"},
        OptionCase{"PortWithoutPath", {"--port"}, true, A::Exit, 2, false, "", "--port needs"},
        OptionCase{"EmptyPort", {"--port="}, false, A::Exit, 2, false, "", "--port needs"},
        OptionCase{"UnknownLongOption",
                   {"--simulated"},
                   true,
                   A::Exit,
                   2,
                   false,
                   "",
                   "unknown argument '--simulated'"},
        // Before the toolkit has run, its own options (-platform offscreen) are left alone...
        OptionCase{"ToolkitOptionsLeftAlone",
                   {"-platform", "offscreen", "--simulate"},
                   true,
                   A::Run,
                   0,
                   true,
                   "",
                   ""},
        // ...afterwards anything that is not ours is a mistake.
        OptionCase{"StrayWordAfterToolkit",
                   {"COM3"},
                   false,
                   A::Exit,
                   2,
                   false,
                   "",
                   "unknown argument 'COM3'"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

} // namespace
} // namespace telvo
