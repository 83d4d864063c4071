// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cliargs.h"

#include <gtest/gtest.h>

#include <vector>

namespace telvo::cli {
namespace {

using namespace std::chrono_literals;
using Kind = ParseResult::Kind;

// Wraps ParseArguments so each case can pass a braced list of words, command first. The views
// point at string literals, which live for the whole program.
ParseResult Parse(std::vector<std::string_view> words) {
    return ParseArguments(words);
}

// One accepted command line: a name for SCOPED_TRACE, the words the parser sees, and the
// Invocation it must produce from them.
struct RunCase {
    const char* name;
    std::vector<std::string_view> words;
    // Only the fields set through Make differ from a default Invocation; every other field is
    // expected at its default.
    Invocation expected;
};

// Builds the expected Invocation from a default one with only the command set, then applies each
// setter lambda left to right through the comma fold. Make(Command::Read, Port("p"), Timeout(2s))
// sets port, then timeout, and leaves the rest untouched.
Invocation Make(Command command, auto&&... setters) {
    Invocation inv;
    inv.command = command;
    (setters(inv), ...);
    return inv;
}
// Each helper below returns a lambda that sets one field of an Invocation. Its argument is
// captured by copy, so the lambda can run after the call that made it.
auto Port(const std::string& p) {
    return [p](Invocation& i) { i.port = p; };
}
auto Simulate() {
    return [](Invocation& i) { i.simulate = true; };
}
auto Output(const std::string& p) {
    return [p](Invocation& i) { i.outputPath = p; };
}
auto Input(const std::string& p) {
    return [p](Invocation& i) { i.inputPath = p; };
}
auto Format(OutputFormat f) {
    return [f](Invocation& i) { i.format = f; };
}
// --csv is expected to give the same format as --format csv, as the "show as csv" and "read as
// csv" cases both compare against this helper.
auto Csv() {
    return Format(OutputFormat::Csv);
}
// json is a flag of its own, apart from format; only the ports case sets it.
auto Json() {
    return [](Invocation& i) { i.json = true; };
}
// Looks the names up when the lambda runs, in the order given, so the expected list keeps the
// order of the command line ("mounting" before "gyro-gain.aileron").
auto Names(const std::vector<std::string_view>& names) {
    return [names](Invocation& i) {
        for (const std::string_view name : names) {
            i.names.push_back(FindSettingByName(name));
        }
    };
}
// raw is the stored value after conversion from real units, as the set case shows: 60% stays 60,
// an offset of -5 becomes 123, direction - becomes 0, vtail-ail becomes 2 and on becomes 1.
auto Assign(std::string_view name, long long raw) {
    return [name, raw](Invocation& i) { i.assignments.push_back({FindSettingByName(name), raw}); };
}
// diff's two operands, A then B; the words "gyro", "defaults" and "-" are kept exactly as typed,
// like file names.
auto Sources(const std::string& a, const std::string& b) {
    return [a, b](Invocation& i) { i.sources = {a, b}; };
}
auto Verify() {
    return [](Invocation& i) { i.verify = true; };
}
auto Clamp() {
    return [](Invocation& i) { i.clamp = true; };
}
auto Trace() {
    return [](Invocation& i) { i.trace = true; };
}
auto Partial() {
    return [](Invocation& i) { i.partial = true; };
}
// A step number 0 to 5; step names map onto these, "forward" being 4.
auto Step(int s) {
    return [s](Invocation& i) { i.calibrationStep = s; };
}
// Timeouts are typed in seconds and kept in milliseconds: "2" gives 2s, "1.5" gives 1500ms, and
// "0.0001" rounds up to 1ms rather than down to zero.
auto Timeout(std::chrono::milliseconds t) {
    return [t](Invocation& i) { i.timeout = t; };
}

// Options may stand before or after operands, in the = form or as a separate word, and "--" ends
// options so a following "-odd.csv" is a file.
TEST(ParseArguments, AcceptsEveryCommandInItsForms) {
    // All cases run in one loop below, and SCOPED_TRACE names the one that fails.
    const RunCase cases[] = {
        {"ports", {"ports"}, Make(Command::Ports)},
        {"read from a port",
         {"read", "--port", "/dev/ttyUSB0"},
         Make(Command::Read, Port("/dev/ttyUSB0"))},
        {"read with = forms",
         {"read", "--port=/dev/ttyACM1", "--timeout=2", "--output=x.csv"},
         Make(Command::Read, Port("/dev/ttyACM1"), Timeout(2s), Output("x.csv"))},
        {"read simulated to a file",
         {"read", "-o", "out.csv", "--simulate", "--timeout", "1.5"},
         Make(Command::Read, Simulate(), Output("out.csv"), Timeout(1500ms))},
        {"read verified to a file",
         {"read", "--verify", "--port", "/dev/ttyUSB0", "-o", "v.csv"},
         Make(Command::Read, Port("/dev/ttyUSB0"), Output("v.csv"), Verify())},
        {"tiny timeout rounds up to 1 ms",
         {"read", "--simulate", "--timeout", "0.0001"},
         Make(Command::Read, Simulate(), Timeout(1ms))},
        {"write",
         {"write", "--port", "/dev/ttyUSB0", "my.csv"},
         Make(Command::Write, Port("/dev/ttyUSB0"), Input("my.csv"))},
        {"write, file first",
         {"write", "my.csv", "--simulate"},
         Make(Command::Write, Simulate(), Input("my.csv"))},
        {"write with --clamp and --partial",
         {"write", "--clamp", "--simulate", "my.csv", "--partial"},
         Make(Command::Write, Simulate(), Input("my.csv"), Clamp(), Partial())},
        {"write from standard input",
         {"write", "--simulate", "-"},
         Make(Command::Write, Simulate(), Input("-"))},
        {"defaults to a file",
         {"defaults", "-o", "d.csv"},
         Make(Command::Defaults, Output("d.csv"))},
        {"defaults to standard output",
         {"defaults", "-o", "-"},
         Make(Command::Defaults, Output("-"))},
        {"show clamped", {"show", "-", "--clamp"}, Make(Command::Show, Input("-"), Clamp())},
        {"show as csv", {"show", "--csv", "a.csv"}, Make(Command::Show, Input("a.csv"), Csv())},
        {"file name that looks like an option",
         {"show", "--", "-odd.csv"},
         Make(Command::Show, Input("-odd.csv"))},
        {"calibrate by number",
         {"calibrate", "--port", "/dev/ttyUSB0", "3"},
         Make(Command::Calibrate, Port("/dev/ttyUSB0"), Step(3))},
        {"calibrate by name",
         {"calibrate", "forward", "--simulate"},
         Make(Command::Calibrate, Simulate(), Step(4))},
        {"read traced",
         {"read", "--trace", "--simulate"},
         Make(Command::Read, Simulate(), Trace())},
        {"write traced",
         {"write", "--port", "/dev/ttyUSB0", "f.csv", "--trace"},
         Make(Command::Write, Port("/dev/ttyUSB0"), Input("f.csv"), Trace())},
        {"calibrate traced",
         {"calibrate", "--trace", "--simulate", "0"},
         Make(Command::Calibrate, Simulate(), Step(0), Trace())},
        {"read as json",
         {"read", "--simulate", "--format", "json"},
         Make(Command::Read, Simulate(), Format(OutputFormat::Json))},
        {"read as csv",
         {"read", "--format=csv", "--port", "p"},
         Make(Command::Read, Port("p"), Csv())},
        {"show as a table",
         {"show", "a.csv", "--format", "table"},
         Make(Command::Show, Input("a.csv"))},
        {"defaults as json",
         {"defaults", "--format", "json"},
         Make(Command::Defaults, Format(OutputFormat::Json))},
        {"ports as json", {"ports", "--json"}, Make(Command::Ports, Json())},
        {"get two settings in the order given",
         {"get", "--port", "p", "mounting", "gyro-gain.aileron"},
         Make(Command::Get, Port("p"), Names({"mounting", "gyro-gain.aileron"}))},
        {"get verified",
         {"get", "--simulate", "--verify", "aux1"},
         Make(Command::Get, Simulate(), Verify(), Names({"aux1"}))},
        {"set in real units",
         {"set", "--port", "p", "gyro-gain.aileron=60%", "auto-level-offset.elevator=-5",
          "direction.rudder=-", "wing-type=vtail-ail", "aux2=on"},
         Make(Command::Set, Port("p"), Assign("gyro-gain.aileron", 60),
              Assign("auto-level-offset.elevator", 123), Assign("direction.rudder", 0),
              Assign("wing-type", 2), Assign("aux2", 1))},
        {"diff two files",
         {"diff", "a.csv", "b.csv"},
         Make(Command::Diff, Sources("a.csv", "b.csv"))},
        {"diff defaults with the gyro",
         {"diff", "defaults", "gyro", "--port", "p", "--timeout", "3"},
         Make(Command::Diff, Port("p"), Timeout(3s), Sources("defaults", "gyro"))},
        {"diff a file named gyro with standard input",
         {"diff", "./gyro", "-"},
         Make(Command::Diff, Sources("./gyro", "-"))},
        {"verify",
         {"verify", "--simulate", "f.csv"},
         Make(Command::Verify, Simulate(), Input("f.csv"))},
    };
    // Each field is compared on its own, so a failure names the field that differs. Assignments
    // are checked element by element, by setting and raw value, once their counts match.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult result = Parse(c.words);
        // When the parse does not run, its error message is printed to show why the words were
        // refused.
        ASSERT_EQ(result.kind, Kind::Run) << result.error;
        const Invocation& got = result.invocation;
        EXPECT_EQ(got.command, c.expected.command);
        EXPECT_EQ(got.port, c.expected.port);
        EXPECT_EQ(got.simulate, c.expected.simulate);
        EXPECT_EQ(got.outputPath, c.expected.outputPath);
        EXPECT_EQ(got.inputPath, c.expected.inputPath);
        EXPECT_EQ(got.format, c.expected.format);
        EXPECT_EQ(got.json, c.expected.json);
        EXPECT_EQ(got.names, c.expected.names);
        // ASSERT ends the case here, so the loop below never indexes past the shorter of the two
        // lists.
        ASSERT_EQ(got.assignments.size(), c.expected.assignments.size());
        for (std::size_t i = 0; i < got.assignments.size(); ++i) {
            EXPECT_EQ(got.assignments[i].setting, c.expected.assignments[i].setting) << i;
            EXPECT_EQ(got.assignments[i].raw, c.expected.assignments[i].raw) << i;
        }
        EXPECT_EQ(got.sources, c.expected.sources);
        EXPECT_EQ(got.verify, c.expected.verify);
        EXPECT_EQ(got.clamp, c.expected.clamp);
        EXPECT_EQ(got.partial, c.expected.partial);
        EXPECT_EQ(got.trace, c.expected.trace);
        EXPECT_EQ(got.calibrationStep, c.expected.calibrationStep);
        // timeout is compared even for commands that take none, so the parser must leave the
        // default value untouched.
        EXPECT_EQ(got.timeout, c.expected.timeout);
    }
}

// --help, -h or the word help makes the result Help even after other mistakes, such as an unknown
// option or --port without a value. helpFor names the command whose help is wanted.
TEST(ParseArguments, HelpWinsWhereverItStands) {
    const struct {
        const char* name;
        std::vector<std::string_view> words;
        // Empty means the general overview rather than one command's help.
        std::optional<Command> helpFor;
    } cases[] = {
        {"overview", {"--help"}, std::nullopt},
        {"short overview", {"-h"}, std::nullopt},
        {"help word", {"help"}, std::nullopt},
        {"help for a command", {"help", "write"}, Command::Write},
        {"--help before a command", {"--help", "calibrate"}, Command::Calibrate},
        {"after the command", {"read", "--port", "x", "-h"}, Command::Read},
        {"despite other mistakes", {"read", "--bogus", "--port", "--help"}, Command::Read},
        {"on a command without options", {"ports", "--help"}, Command::Ports},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult result = Parse(c.words);
        ASSERT_EQ(result.kind, Kind::Help) << result.error;
        EXPECT_EQ(result.helpFor, c.helpFor);
    }
    // After "--" a help word is a file name.
    const ParseResult literal = Parse({"show", "--", "--help"});
    // Past "--", --help is an operand, so show runs with it as its input file.
    ASSERT_EQ(literal.kind, Kind::Run);
    EXPECT_EQ(literal.invocation.inputPath, "--help");
}

// Every refusal is a UsageError whose message contains the given phrase, points to --help, and
// fits on one line.
TEST(ParseArguments, RejectsMistakesWithOneLineThatSaysWhat) {
    const struct {
        const char* name;
        std::vector<std::string_view> words;
        // A fragment of the message, not all of it, so the wording around it can change without
        // breaking the case.
        std::string_view says;
    } cases[] = {
        {"nothing", {}, "missing command"},
        {"unknown command", {"frobnicate"}, "unknown command 'frobnicate'"},
        {"help for an unknown command", {"help", "frobnicate"}, "unknown command 'frobnicate'"},
        {"option before the command", {"--port", "x", "read"}, "the command comes first"},
        {"no port", {"read"}, "missing --port DEV"},
        {"port and simulate", {"read", "--port", "a", "--simulate"}, "not both"},
        {"port without value", {"write", "f.csv", "--port"}, "--port needs a value"},
        {"empty port", {"read", "--port", ""}, "--port needs a device path"},
        {"port twice", {"read", "--port", "a", "--port", "b"}, "--port given twice"},
        {"simulate twice", {"read", "--simulate", "--simulate"}, "--simulate given twice"},
        {"simulate with a value", {"read", "--simulate=yes"}, "--simulate takes no value"},
        {"zero timeout", {"read", "--simulate", "--timeout", "0"}, "--timeout needs"},
        {"negative timeout", {"read", "--simulate", "--timeout", "-1"}, "--timeout needs"},
        {"timeout with unit", {"read", "--simulate", "--timeout", "10s"}, "'10s'"},
        {"timeout not a number", {"read", "--simulate", "--timeout=nan"}, "--timeout needs"},
        {"timeout too long", {"read", "--simulate", "--timeout", "1e9"}, "--timeout needs"},
        {"no file to write", {"write", "--simulate"}, "missing FILE.csv"},
        {"two files", {"write", "--simulate", "a.csv", "b.csv"}, "unexpected argument 'b.csv'"},
        {"empty file name", {"show", ""}, "file name is empty"},
        {"empty output", {"defaults", "-o", ""}, "-o needs a file name"},
        {"port on show", {"show", "f.csv", "--port", "x"}, "--port does not apply"},
        {"csv on read", {"read", "--simulate", "--csv"}, "--csv does not apply"},
        {"verify on write",
         {"write", "--simulate", "--verify", "f.csv"},
         "--verify does not apply"},
        {"verify twice", {"read", "--simulate", "--verify", "--verify"}, "--verify given twice"},
        {"verify with a value", {"read", "--simulate", "--verify=2"}, "--verify takes no value"},
        {"output on write", {"write", "--simulate", "-o", "x", "f.csv"}, "-o does not apply"},
        {"timeout on defaults", {"defaults", "--timeout", "1"}, "--timeout does not apply"},
        {"clamp on read", {"read", "--simulate", "--clamp"}, "--clamp does not apply"},
        {"partial on show", {"show", "f.csv", "--partial"}, "--partial does not apply"},
        {"clamp twice", {"write", "--simulate", "f.csv", "--clamp", "--clamp"}, "given twice"},
        {"partial with a value", {"write", "--simulate", "f.csv", "--partial=1"}, "no value"},
        {"timeout on calibrate",
         {"calibrate", "--simulate", "up", "--timeout", "1"},
         "--timeout does not apply"},
        {"operand on ports", {"ports", "extra"}, "unexpected argument 'extra'"},
        {"unknown option", {"read", "--simulate", "-x"}, "unknown option '-x'"},
        {"unknown step name", {"calibrate", "--simulate", "sideways"}, "unknown step 'sideways'"},
        {"step out of range", {"calibrate", "--simulate", "6"}, "unknown step '6'"},
        {"step in other case", {"calibrate", "--simulate", "UP"}, "unknown step 'UP'"},
        {"two-digit step", {"calibrate", "--simulate", "03"}, "unknown step '03'"},
        {"no step", {"calibrate", "--simulate"}, "missing STEP"},
        {"trace on show", {"show", "f.csv", "--trace"}, "--trace does not apply"},
        {"trace on defaults", {"defaults", "--trace"}, "--trace does not apply"},
        {"trace twice", {"read", "--simulate", "--trace", "--trace"}, "--trace given twice"},
        {"trace with a value", {"read", "--simulate", "--trace=1"}, "--trace takes no value"},
        {"unknown format",
         {"read", "--simulate", "--format", "xml"},
         "table, csv or json, not 'xml'"},
        {"format and csv", {"show", "f.csv", "--csv", "--format", "json"}, "given twice"},
        {"format and -o", {"read", "--simulate", "-o", "x.csv", "--format", "csv"}, "not both"},
        {"format on write", {"write", "--simulate", "f.csv", "--format", "csv"}, "does not apply"},
        {"json on read", {"read", "--simulate", "--json"}, "--json does not apply"},
        {"get without a name", {"get", "--simulate"}, "missing NAME"},
        {"get an unknown name", {"get", "--simulate", "gyro-gain"}, "unknown setting 'gyro-gain'"},
        {"get by the file's key",
         {"get", "--simulate", "stabGain[0]"},
         "'stabGain[0]' is the file's key; the setting is gyro-gain.aileron"},
        {"get without a port", {"get", "aux1"}, "missing --port DEV"},
        {"set without a value", {"set", "--simulate", "aux1"}, "'aux1' is not NAME=VALUE"},
        {"set a gain above 200",
         {"set", "--simulate", "gyro-gain.aileron=201"},
         "gyro-gain.aileron takes 0 to 200 (percent), not '201'"},
        {"set an angle past 20",
         {"set", "--simulate", "hover-offset.rudder=21"},
         "hover-offset.rudder takes -20 to +20 (degrees), not '21'"},
        {"set an unknown wing type", {"set", "--simulate", "wing-type=biplane"}, "not 'biplane'"},
        {"set an empty value", {"set", "--simulate", "aux1="}, "aux1 takes on or off, not ''"},
        {"set a setting twice", {"set", "--simulate", "aux1=on", "aux1=off"}, "aux1 given twice"},
        {"set a bad value after a good one",
         {"set", "--simulate", "aux1=on", "direction.rudder=up"},
         "direction.rudder takes + or -"},
        {"diff with one operand", {"diff", "a.csv"}, "give two configurations"},
        {"diff with three operands",
         {"diff", "a.csv", "b.csv", "c.csv"},
         "unexpected argument 'c.csv'"},
        {"diff the gyro without a port", {"diff", "gyro", "a.csv"}, "'gyro' needs --port DEV"},
        {"diff files with a port",
         {"diff", "a.csv", "b.csv", "--port", "p"},
         "for the operand 'gyro'"},
        {"diff files with a timeout",
         {"diff", "a.csv", "defaults", "--timeout", "1"},
         "for the operand 'gyro'"},
        {"diff the gyro with itself",
         {"diff", "gyro", "gyro", "--simulate"},
         "'gyro' can be only one of A and B"},
        {"diff standard input twice", {"diff", "-", "-"}, "'-' can be only one of A and B"},
        {"verify without a file", {"verify", "--simulate"}, "missing FILE.csv"},
        {"verify without a port", {"verify", "f.csv"}, "missing --port DEV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult result = Parse(c.words);
        ASSERT_EQ(result.kind, Kind::UsageError);
        // find rather than equality: the phrase may stand anywhere in the message.
        EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
        EXPECT_NE(result.error.find("--help"), std::string::npos) << result.error;
        // No newline anywhere, so the whole message is a single line.
        EXPECT_EQ(result.error.find('\n'), std::string::npos) << result.error;
    }
}

// Steps 0 to 5 are named up, down, left, right, forward and back, in that order. Either a name or
// a single digit parses to the same step, and CalibrationStepName gives the name back.
TEST(CalibrationStep, NamesAndNumbersMeanTheSamePosition) {
    const char* names[] = {"up", "down", "left", "right", "forward", "back"};
    for (int step = 0; step < 6; ++step) {
        EXPECT_EQ(ParseCalibrationStep(names[step]), step);
        // The digit form is built from the step number, '0' + step, so step 3 is tried as "3".
        EXPECT_EQ(ParseCalibrationStep(std::string(1, char('0' + step))), step);
        EXPECT_EQ(CalibrationStepName(step), names[step]);
    }
    // A step out of range gets an empty name rather than an error.
    EXPECT_EQ(CalibrationStepName(6), "");
    // Empty and negative words parse to no step. With "6", "UP" and "03" refused above, only a
    // single digit 0 to 5 or a lowercase name is taken.
    EXPECT_EQ(ParseCalibrationStep(""), std::nullopt);
    EXPECT_EQ(ParseCalibrationStep("-1"), std::nullopt);
}

TEST(HelpText, EveryHelpNamesItsUsageAndTheExitCodes) {
    // nullopt stands for the overview. The eight commands added below share the common exit-code
    // table; diff and verify are checked apart further down.
    std::vector<std::optional<Command>> helps = {std::nullopt};
    for (Command c : {Command::Ports, Command::Read, Command::Write, Command::Defaults,
                      Command::Show, Command::Calibrate, Command::Get, Command::Set}) {
        helps.push_back(c);
    }
    for (const auto& command : helps) {
        // Each text is checked on its own, under the usage line as its trace.
        const std::string text = HelpText(command);
        const std::string usage =
            command ? "Usage: telvoctl " + std::string(CommandName(*command)) : "Usage: telvoctl";
        SCOPED_TRACE(usage);
        // rfind from position 0 can only match at the start, so this checks that the text begins
        // with the usage line.
        EXPECT_EQ(text.rfind(usage, 0), 0u);
        // Codes are matched with their two-space indent, as they appear in the exit-code list.
        for (const char* code : {"  0  done", "  1  the gyro did not answer in time",
                                 "  2  usage error", "  3  the port could not be opened",
                                 "  4  a configuration file could not be read or written",
                                 "  130  stopped by Ctrl-C"}) {
            EXPECT_NE(text.find(code), std::string::npos) << code;
        }
    }
    const std::string overview = HelpText(std::nullopt);
    for (const char* name : {"ports", "read", "write", "defaults", "show", "calibrate"}) {
        // A newline, two spaces and a trailing space tie the match to the start of a command's own
        // row, so "read" found only inside other text does not count.
        EXPECT_NE(overview.find("\n  " + std::string(name) + " "), std::string::npos) << name;
    }
    // diff and verify answer 0 or 1, so their failures are told apart from "different".
    const char* const kPortFailedCode =
        "  3  the port could not be opened, or failed, or the gyro did not answer in time";
    for (Command c : {Command::Diff, Command::Verify}) {
        const std::string text = HelpText(c);
        SCOPED_TRACE(CommandName(c));
        for (const char* code : {"  0  the same", "  1  different", "  2  usage error",
                                 kPortFailedCode, "  4  a configuration file could not be read"}) {
            EXPECT_NE(text.find(code), std::string::npos) << code;
        }
        // The common meaning of 1 must not appear here, where 1 means different.
        EXPECT_EQ(text.find("  1  the gyro did not answer"), std::string::npos);
    }
    // get and set list every setting with what it takes.
    for (Command c : {Command::Get, Command::Set}) {
        const std::string text = HelpText(c);
        // Each setting's name must start its own row, indented by two spaces and followed by a
        // space.
        for (const Setting& setting : kSettings) {
            EXPECT_NE(text.find("\n  " + std::string(setting.name) + " "), std::string::npos)
                << setting.name;
        }
    }
    // --verify belongs to the commands that read the gyro.
    EXPECT_NE(HelpText(Command::Read).find("  --verify "), std::string::npos);
    // Read's usage line shows --verify in brackets and its option list describes it; write's help
    // must not mention it at all.
    EXPECT_NE(HelpText(Command::Read).find("[--verify]"), std::string::npos);
    EXPECT_EQ(HelpText(Command::Write).find("--verify"), std::string::npos);
}

} // namespace
} // namespace telvo::cli
