// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cliargs.h"

#include "config/commandline.h"
#include "protocol/framecodec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

namespace telvo::cli {
namespace {

// One row of the command table. CommandParser reads the takes* flags, through Accepts, to refuse
// options that do not apply to the command, and HelpText reads the same flags to list only the
// options that do. The fields after operand have default values, so a row may stop early: the
// write row ends at "FILE.csv", which leaves verify, format and json off and operands as One.
struct CommandInfo {
    Command command;
    std::string_view name;
    std::string_view synopsis; // after "telvoctl "
    std::string_view summary;  // one line for the overview
    std::string_view details;  // the command's own help, before its options
    bool takesPort;            // --port DEV or --simulate
    bool takesTimeout;         // --timeout SECONDS
    bool takesOutput;          // -o FILE
    bool takesCsv;             // --csv
    bool takesClamp;           // --clamp
    bool takesPartial;         // --partial
    std::string_view operand;  // "" when the command takes none
    bool takesVerify = false;  // --verify
    bool takesFormat = false;  // --format table|csv|json
    bool takesJson = false;    // --json
    // One means a single operand, or none when operand is "". Names is get's list of settings,
    // Assignments is set's NAME=VALUE list, and TwoSources is diff's pair A and B. CheckOperands
    // branches on this field first.
    enum class Operands { One, Names, Assignments, TwoSources } operands = Operands::One;
};

using Operands = CommandInfo::Operands;

// The row order is the order of the help overview, and FindCommand and InfoFor search the rows in
// this order. Each row fills its fields by position, so a new field must be added after operand or
// every row must change with it.
constexpr std::array<CommandInfo, 10> kCommands = {{
    {Command::Ports, "ports", "ports [--json]", "list the serial ports found",
     "Lists the serial ports found, one a line: the path, then a description where the system\n"
     "has one. With --json a JSON array instead, one object per port: \"path\", \"by_id\" (the\n"
     "stable name under /dev/serial/by-id, or null), \"vendor\" and \"model\" of the adapter\n"
     "(or null), \"description\" and \"opens\" (whether the port is there and free to open, found\n"
     "without opening a port another program holds).\n",
     false, false, false, false, false, false, "", false, false, true},
    {Command::Read, "read",
     "read (--port DEV | --simulate) [-o FILE.csv | --format FORMAT] [--verify] "
     "[--timeout SECONDS]",
     "read the gyro's configuration and print it, or save it",
     "Starts from the factory defaults, reads all 26 values from the gyro and prints the\n"
     "configuration as a table. With -o it saves the configuration as CSV instead; the file is\n"
     "written only after a complete read, and an existing file stays as it was on failure.\n"
     "With -o - the CSV goes to standard output. With --verify every value is asked for until\n"
     "two answers agree, so a damaged answer that its check byte cannot catch never counts; the\n"
     "read takes about twice as long.\n",
     true, true, true, false, false, false, "", true, true},
    {Command::Write, "write",
     "write (--port DEV | --simulate) FILE.csv [--clamp] [--partial] [--timeout SECONDS]",
     "write a saved configuration to the gyro",
     "Loads FILE.csv, writes its 26 values to the gyro and reads each one back. Succeeds only\n"
     "when the gyro has confirmed all 26. The file must hold each of the 33 keys once, with a\n"
     "value the pages allow (gains 0 to 200, offset angles 108 to 148, directions 0 or 255,\n"
     "wing type 0 to 2, mounting 0 to 3, flags 0 or 1); otherwise nothing is sent, each\n"
     "problem is named with its line, and the exit code is 4. FILE.csv - reads standard input.\n",
     true, true, false, false, true, true, "FILE.csv"},
    {Command::Defaults, "defaults", "defaults [-o FILE.csv | --format FORMAT]",
     "print the factory defaults, or save them",
     "Prints the factory defaults as a table, or with -o saves them as CSV (-o - prints the\n"
     "CSV).\n",
     false, false, true, false, false, false, "", false, true},
    {Command::Show, "show", "show FILE.csv [--format FORMAT | --csv] [--clamp]",
     "print a saved configuration",
     "Loads FILE.csv over the factory defaults and prints the configuration as a table, or with\n"
     "--csv the CSV that saving it would write, on standard output. Every problem that would\n"
     "stop 'telvoctl write' goes to standard error, one line each; a file without a single\n"
     "configuration line is refused (exit 4). FILE.csv - reads standard input.\n",
     false, false, false, true, true, false, "FILE.csv", false, true},
    {Command::Calibrate, "calibrate", "calibrate (--port DEV | --simulate) STEP",
     "send the calibration command for one position",
     "Sends the accelerometer calibration command for one position and returns once it is on\n"
     "the wire. STEP is 0 to 5 or the position: up, down, left, right, forward, back. Place the\n"
     "gyro as the position says and keep it still; wait until its yellow light flashes before\n"
     "the next position.\n",
     true, false, false, false, false, false, "STEP"},
    {Command::Get, "get", "get (--port DEV | --simulate) NAME... [--verify] [--timeout SECONDS]",
     "print single settings of the gyro by name",
     "Reads the gyro and prints each named setting as NAME=VALUE, one a line, in real units\n"
     "(percent, degrees, + or -, on or off, the wing type's or mounting's name), in the order\n"
     "given: a line that 'telvoctl set' takes back.\n",
     true, true, false, false, false, false, "NAME", true, false, false, Operands::Names},
    {Command::Set, "set", "set (--port DEV | --simulate) NAME=VALUE... [--timeout SECONDS]",
     "change single settings of the gyro by name",
     "Reads what the gyro holds (every value until two answers agree), changes only the named\n"
     "settings and writes the configuration back as 'telvoctl write' does: every value is read\n"
     "back until the gyro echoes it, and it succeeds only when all 26 are confirmed. Values are\n"
     "in real units; one that is unknown or out of range is refused (exit 2) before the port is\n"
     "opened, and nothing is written. Settings that already hold their value are not written.\n",
     true, true, false, false, false, false, "NAME=VALUE", false, false, false,
     Operands::Assignments},
    {Command::Diff, "diff", "diff A B [--port DEV | --simulate] [--verify] [--timeout SECONDS]",
     "compare two configurations: files, the defaults or the gyro",
     "Compares two configurations, each a file (- for standard input), 'defaults' (the factory\n"
     "defaults) or 'gyro' (the gyro on --port DEV; a file named gyro or defaults is ./gyro),\n"
     "and prints one line for each of the 26 settings that differs: its name, A's value and\n"
     "B's value, in real units. Prints nothing when they are the same. A file with any problem\n"
     "that 'telvoctl write' refuses is not compared: its problems are named (exit 4).\n"
     "Exit 0 when A and B are the same, 1 when they differ; the other codes below mean that no\n"
     "comparison was made (a gyro that does not answer in time gives 3, not 1).\n",
     true, true, false, false, false, false, "A B", true, false, false, Operands::TwoSources},
    {Command::Verify, "verify",
     "verify (--port DEV | --simulate) FILE.csv [--verify] [--timeout SECONDS]",
     "compare a saved configuration with the gyro",
     "The same as 'telvoctl diff FILE.csv gyro', with one last line that says whether the gyro\n"
     "holds the file. Exit 0 when the gyro holds every setting of FILE.csv, 1 when it does not;\n"
     "the other codes below mean that no comparison was made (a gyro that does not answer in\n"
     "time gives 3, not 1).\n",
     true, true, false, false, false, false, "FILE.csv", true},
}};

// How a port is named on this system.
#ifdef _WIN32
constexpr std::string_view kPortHelp =
    "  --port DEV         the gyro's serial port, such as COM5\n";
#else
// The example device follows the platform at compile time. Both variants keep the description at
// the same column as the other option lines.
constexpr std::string_view kPortHelp =
    "  --port DEV         the gyro's serial port, such as /dev/ttyUSB0\n";
#endif
constexpr std::string_view kSimulateHelp =
    "  --simulate         use a simulated gyro inside telvoctl instead of a port\n";
// The second line is indented to the description column so it reads as a continuation of --trace.
constexpr std::string_view kTraceHelp =
    "  --trace            print every frame sent and received on standard error: the\n"
    "                     milliseconds since the start, the bytes and what they mean\n";

// Printed by the general help and by every command's help except diff and verify, which use
// kCompareExitCodeHelp instead. The signal line is chosen per platform at compile time.
constexpr std::string_view kExitCodeHelp = "Exit codes:\n"
                                           "  0  done\n"
                                           "  1  the gyro did not answer in time (the values "
                                           "still missing are named)\n"
                                           "  2  usage error\n"
                                           "  3  the port could not be opened, or failed\n"
                                           "  4  a configuration file could not be read or "
                                           "written, or was refused for its problems\n"
#ifdef _WIN32
                                           "  130  stopped by Ctrl-C, Ctrl-Break or closing the "
                                           "console window\n"
#else
                                           "  130  stopped by Ctrl-C; 143 by SIGTERM, 129 by "
                                           "SIGHUP\n"
#endif
                                           "       (the port is let go of; a stopped write names "
                                           "the values the gyro\n"
                                           "       confirmed)\n";

// diff and verify answer with 0 and 1 like diff(1); every failure that leaves them without an
// answer has a code of its own, the gyro's silence included.
constexpr std::string_view kCompareExitCodeHelp =
    "Exit codes:\n"
    "  0  the same\n"
    "  1  different (one line per setting that differs)\n"
    "  2  usage error\n"
    "  3  the port could not be opened, or failed, or the gyro did not answer in time\n"
    "  4  a configuration file could not be read, or was refused for its problems\n"
#ifdef _WIN32
    "  130  stopped by Ctrl-C, Ctrl-Break or closing the console window\n";
#else
    "  130  stopped by Ctrl-C; 143 by SIGTERM, 129 by SIGHUP\n";
#endif

// A name's index is its step number, which ParseCalibrationStep and CalibrationStepName both rely
// on.
constexpr std::array<std::string_view, kCalibrationSteps> kStepNames = {"up",    "down",    "left",
                                                                        "right", "forward", "back"};

// One day. ParseTimeout enforces this bound, and the --timeout error message quotes 86400 as its
// own text, so the two must change together. The bound also keeps seconds * 1000 far inside the
// range of llround's long long.
constexpr double kMaxTimeoutSeconds = 86'400;

// The settings get and set take, each with what it takes.
std::string SettingsHelp() {
    // Each row is the setting's name, padded to 30 columns, followed by SettingChoices. Shown only
    // in the help of get and set.
    std::string text = "Settings (NAME, then what VALUE takes):\n";
    for (const Setting& setting : kSettings) {
        std::string line = "  " + std::string(setting.name);
        // resize both pads and cuts, so the choices column starts at the 31st character only for
        // names of up to 28 characters.
        line.resize(30, ' ');
        text += line + SettingChoices(setting) + "\n";
    }
    return text;
}

// An exact, case-sensitive match on the command word. nullptr lets ParseArguments word its own
// error for an unknown command.
const CommandInfo* FindCommand(std::string_view name) {
    for (const auto& info : kCommands) {
        if (info.name == name) {
            return &info;
        }
    }
    return nullptr;
}

// Gives the first row (ports) when no row has the command.
const CommandInfo& InfoFor(Command command) {
    for (const auto& info : kCommands) {
        if (info.command == command) {
            return info;
        }
    }
    return kCommands.front();
}

// Only these three lowercase words are accepted. nullopt lets the --format branch quote the
// rejected text.
std::optional<OutputFormat> ParseFormat(std::string_view text) {
    if (text == "table") {
        return OutputFormat::Table;
    }
    if (text == "csv") {
        return OutputFormat::Csv;
    }
    if (text == "json") {
        return OutputFormat::Json;
    }
    return std::nullopt;
}

// Both ParseArguments' scan for help and the check of the first word use this, so -h and --help
// act alike everywhere.
bool IsHelpWord(std::string_view word) {
    return word == "-h" || word == "--help";
}

// from_chars reads the whole text as a plain decimal or exponent number ("2.5", "1e2") without
// using the locale. It refuses a leading '+', spaces and trailing text, because stop must equal
// end. isfinite turns away the "inf" and "nan" that from_chars would accept. Example: "2.5"
// becomes 2500 ms, and "86400.5" is refused.
std::optional<std::chrono::milliseconds> ParseTimeout(std::string_view text) {
    double seconds = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, seconds);
    if (error != std::errc() || stop != end || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > kMaxTimeoutSeconds) {
        // nullopt covers every reason; the --timeout branch writes one message for all of them.
        return std::nullopt;
    }
    // At least one millisecond, so a tiny positive value still means "give up soon".
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

// Collects the options of one command; the first mistake wins.
class CommandParser {
public:
    // The result starts as Run, and Fail turns it into UsageError. Everything else in the
    // invocation stays at its defaults until an option or operand sets it.
    explicit CommandParser(const CommandInfo& info) : m_info(info) {
        m_result.kind = ParseResult::Kind::Run;
        m_result.invocation.command = info.command;
    }

    // Makes one pass over the words after the command and stops at the first failure, because Ok()
    // is part of the loop condition. Options may come in any order and may be mixed with operands.
    // The cross checks run only after the pass, in a fixed order. CheckOperands has to come before
    // CheckConnection because diff's connection rules look at the sources that CheckOperands fills
    // in.
    ParseResult Parse(std::span<const std::string_view> words) {
        bool optionsEnded = false;
        for (std::size_t i = 0; i < words.size() && Ok(); ++i) {
            const std::string_view word = words[i];
            // A lone "-" is an operand (standard input or output), and so is every word after
            // "--". This is how a file whose name starts with '-' can be given.
            if (optionsEnded || word == "-" || !word.starts_with('-')) {
                m_operands.push_back(word);
                continue;
            }
            if (word == "--") {
                optionsEnded = true;
                continue;
            }
            // "--name=value" and "--name value" are the same.
            std::string_view name = word;
            std::optional<std::string_view> inlineValue;
            // Only long options split at the first '=', so "--port=/dev/a=b" gives the value
            // "/dev/a=b". "-o=x" is not split and is refused as an unknown option.
            if (const auto eq = word.find('='); word.starts_with("--") && eq != word.npos) {
                name = word.substr(0, eq);
                inlineValue = word.substr(eq + 1);
            }
            // An inline value wins. Otherwise the next word is consumed by advancing i, whatever
            // it looks like, so "--port --simulate" takes "--simulate" as the device. With no word
            // left, the option fails as needing a value.
            auto takeValue = [&]() -> std::optional<std::string_view> {
                if (inlineValue) {
                    return inlineValue;
                }
                if (i + 1 < words.size()) {
                    return words[++i];
                }
                Fail("option " + std::string(name) + " needs a value");
                return std::nullopt;
            };
            // Flags refuse an inline value, so "--verify=1" is a usage error and not silently read
            // as --verify.
            auto noValue = [&]() {
                if (inlineValue) {
                    Fail("option " + std::string(name) + " takes no value");
                }
            };

            Invocation& inv = m_result.invocation;
            if (name == "--port") {
                // Accepts is checked before Once, so an option the command does not take is
                // reported as not applying rather than as given twice. The continue skips taking
                // the value, and the loop then ends because Fail has already run.
                if (!Accepts(m_info.takesPort, name) || !Once(m_seenPort, name)) {
                    continue;
                }
                if (const auto value = takeValue()) {
                    if (value->empty()) {
                        Fail("--port needs a device path");
                    }
                    inv.port = std::string(*value);
                }
            } else if (name == "--simulate") {
                // --simulate and --trace both follow takesPort, so every command that can open a
                // port also takes them.
                if (Accepts(m_info.takesPort, name) && Once(m_seenSimulate, name)) {
                    noValue();
                    inv.simulate = true;
                }
            } else if (name == "--trace") {
                if (Accepts(m_info.takesPort, name) && Once(m_seenTrace, name)) {
                    noValue();
                    inv.trace = true;
                }
            } else if (name == "--timeout") {
                if (!Accepts(m_info.takesTimeout, name) || !Once(m_seenTimeout, name)) {
                    continue;
                }
                if (const auto value = takeValue()) {
                    if (const auto timeout = ParseTimeout(*value)) {
                        inv.timeout = *timeout;
                    } else {
                        // The bounds in this message mirror the checks in ParseTimeout.
                        Fail("--timeout needs a number of seconds above 0 and up to 86400, not '" +
                             std::string(*value) + "'");
                    }
                }
            } else if (name == "-o" || name == "--output") {
                // -o and --output share one seen flag and are reported as "-o", so "-o a --output
                // b" fails as given twice.
                if (!Accepts(m_info.takesOutput, name) || !Once(m_seenOutput, "-o")) {
                    continue;
                }
                if (const auto value = takeValue()) {
                    if (value->empty()) {
                        Fail("-o needs a file name");
                    }
                    inv.outputPath = std::string(*value);
                }
            } else if (name == "--csv") {
                // --csv and --format share m_seenFormat, so giving both fails as twice even when
                // they agree. --csv sets exactly what "--format csv" sets.
                if (Accepts(m_info.takesCsv, name) && Once(m_seenFormat, "--format or --csv")) {
                    noValue();
                    inv.format = OutputFormat::Csv;
                }
            } else if (name == "--format") {
                if (!Accepts(m_info.takesFormat, name) ||
                    !Once(m_seenFormat, "--format or --csv")) {
                    continue;
                }
                if (const auto value = takeValue()) {
                    if (const auto format = ParseFormat(*value)) {
                        inv.format = *format;
                    } else {
                        Fail("--format takes table, csv or json, not '" + std::string(*value) +
                             "'");
                    }
                }
            } else if (name == "--json") {
                if (Accepts(m_info.takesJson, name) && Once(m_seenJson, name)) {
                    noValue();
                    inv.json = true;
                }
            } else if (name == "--verify") {
                if (Accepts(m_info.takesVerify, name) && Once(m_seenVerify, name)) {
                    noValue();
                    inv.verify = true;
                }
            } else if (name == "--clamp") {
                if (Accepts(m_info.takesClamp, name) && Once(m_seenClamp, name)) {
                    noValue();
                    inv.clamp = true;
                }
            } else if (name == "--partial") {
                if (Accepts(m_info.takesPartial, name) && Once(m_seenPartial, name)) {
                    noValue();
                    inv.partial = true;
                }
            } else {
                // The whole word is quoted, including any "=value", so the user sees what they
                // typed.
                Fail("unknown option '" + std::string(word) + "'");
            }
        }
        // -o and --format both decide where the configuration goes. This check runs after the pass
        // because the two may come in either order.
        if (Ok() && m_seenOutput && m_seenFormat) {
            Fail("give either -o FILE.csv or --format, not both");
        }
        if (Ok()) {
            CheckOperands();
        }
        if (Ok()) {
            CheckConnection();
        }
        return m_result;
    }

private:
    // The parse is still good while the kind is Run. Every step tests this, which makes the first
    // Fail final.
    bool Ok() const { return m_result.kind == ParseResult::Kind::Run; }

    // Later failures are dropped, so the message always names the first mistake. Example: "read:
    // option --csv does not apply to this command", followed by the hint for "telvoctl read".
    void Fail(const std::string& message) {
        if (!Ok()) {
            return;
        }
        m_result.kind = ParseResult::Kind::UsageError;
        m_result.error = std::string(m_info.name) + ": " + message +
                         HelpHint("telvoctl " + std::string(m_info.name));
    }

    // Returns the flag, so a caller can fail and skip the option in one test.
    bool Accepts(bool accepted, std::string_view option) {
        if (!accepted) {
            Fail("option " + std::string(option) + " does not apply to this command");
        }
        return accepted;
    }

    // Marks the option as seen on its first use. A second use fails with the name given here,
    // which lets options that share a flag report a shared name.
    bool Once(bool& seen, std::string_view option) {
        if (seen) {
            Fail("option " + std::string(option) + " given twice");
            return false;
        }
        seen = true;
        return true;
    }

    // Commands without a port take neither option and skip this check. The others need exactly one
    // of --port and --simulate. Diff needs a connection only when it reads the gyro: "diff a.csv
    // defaults --simulate" and "diff a.csv gyro" with no connection both fail.
    void CheckConnection() {
        if (!m_info.takesPort) {
            return;
        }
        if (m_seenPort && m_seenSimulate) {
            Fail("give either --port DEV or --simulate, not both");
            return;
        }
        const bool connected = m_seenPort || m_seenSimulate;
        if (m_info.command != Command::Diff) {
            if (!connected) {
                Fail("missing --port DEV (or --simulate)");
            }
            return;
        }
        // diff talks to the gyro only for an operand "gyro".
        const auto& sources = m_result.invocation.sources;
        // sources were filled by CheckOperands, which has already succeeded here. The match is
        // exact, and the help asks for "./gyro" for a file with that name.
        const bool gyro = sources[0] == kGyroOperand || sources[1] == kGyroOperand;
        if (gyro && !connected) {
            Fail("'gyro' needs --port DEV (or --simulate)");
        } else if (!gyro && connected) {
            Fail("--port and --simulate are for the operand 'gyro', which is not given");
        } else if (!gyro && (m_seenVerify || m_seenTimeout || m_seenTrace)) {
            Fail("--verify, --timeout and --trace are for the operand 'gyro', which is not given");
        }
    }

    // get: NAME...
    void CheckNames() {
        // get keeps the order given and may name a setting more than once. It stops at the first
        // unknown name, for which NamedSetting has already failed.
        for (const std::string_view word : m_operands) {
            const Setting* setting = NamedSetting(word);
            if (setting == nullptr) {
                return;
            }
            m_result.invocation.names.push_back(setting);
        }
    }

    // set: NAME=VALUE..., each setting once, every value in range.
    void CheckAssignments() {
        // The word is split at its first '=', so a value may itself contain '='. Duplicates are
        // found by pointer. That works because NamedSetting accepts only names and refuses keys,
        // which leaves one pointer per setting. Every range check happens here, before any port is
        // opened.
        auto& assignments = m_result.invocation.assignments;
        for (const std::string_view word : m_operands) {
            const std::size_t eq = word.find('=');
            if (eq == std::string_view::npos) {
                Fail("'" + std::string(word) + "' is not NAME=VALUE");
                return;
            }
            const Setting* setting = NamedSetting(word.substr(0, eq));
            if (setting == nullptr) {
                return;
            }
            for (const SettingAssignment& earlier : assignments) {
                if (earlier.setting == setting) {
                    Fail(std::string(setting->name) + " given twice");
                    return;
                }
            }
            const ParsedSetting parsed = ParseSettingValue(*setting, word.substr(eq + 1));
            if (!parsed.raw) {
                Fail(parsed.error);
                return;
            }
            // Only the raw value from ParseSettingValue is kept; the text is no longer needed
            // after this.
            assignments.push_back({setting, *parsed.raw});
        }
    }

    // The setting of a name, or a usage error that says what names there are.
    const Setting* NamedSetting(std::string_view name) {
        // The lookup by key only serves a clearer message: a file key given in place of a name is
        // refused, and the message says which name to use.
        if (const Setting* setting = FindSettingByName(name)) {
            return setting;
        }
        if (const Setting* setting = FindSettingByKey(name)) {
            Fail("'" + std::string(name) + "' is the file's key; the setting is " +
                 std::string(setting->name));
        } else {
            Fail("unknown setting '" + std::string(name) + "' (" + std::string(m_info.name) +
                 " --help lists them)");
        }
        return nullptr;
    }

    // Branches on the command's operand kind. TwoSources needs exactly two operands, both
    // non-empty. The sources are copied into strings, so the invocation does not point into the
    // caller's words.
    void CheckOperands() {
        if (m_info.operands == Operands::TwoSources) {
            if (m_operands.size() != 2) {
                // With too many operands, the message names the third one.
                Fail(m_operands.size() < 2
                         ? "give two configurations to compare: A B"
                         : "unexpected argument '" + std::string(m_operands[2]) + "'");
                return;
            }
            auto& sources = m_result.invocation.sources;
            for (std::size_t i = 0; i < 2; ++i) {
                if (m_operands[i].empty()) {
                    Fail("the file name is empty");
                    return;
                }
                sources[i] = std::string(m_operands[i]);
            }
            // Only the gyro operand and the standard stream may not appear twice, since each can
            // be read only once. The same file may be compared with itself.
            if (sources[0] == sources[1] &&
                (sources[0] == kGyroOperand || sources[0] == kStandardStream)) {
                Fail("'" + sources[0] + "' can be only one of A and B");
            }
            return;
        }
        // get and set need at least one operand. Each of them is checked further in its own
        // function.
        if (m_info.operands != Operands::One && m_operands.empty()) {
            Fail("missing " + std::string(m_info.operand));
            return;
        }
        if (m_info.operands == Operands::Names) {
            CheckNames();
            return;
        }
        if (m_info.operands == Operands::Assignments) {
            CheckAssignments();
            return;
        }
        // ports, read and defaults have an empty operand in the table, so they refuse any operand
        // at all.
        if (m_info.operand.empty()) {
            if (!m_operands.empty()) {
                Fail("unexpected argument '" + std::string(m_operands.front()) + "'");
            }
            return;
        }
        if (m_operands.empty()) {
            Fail("missing " + std::string(m_info.operand));
            return;
        }
        if (m_operands.size() > 1) {
            Fail("unexpected argument '" + std::string(m_operands[1]) + "'");
            return;
        }
        const std::string_view operand = m_operands.front();
        Invocation& inv = m_result.invocation;
        // For calibrate the operand is a step. For write, show and verify it is the input file,
        // copied into inputPath, and an empty string is refused.
        if (m_info.command == Command::Calibrate) {
            if (const auto step = ParseCalibrationStep(operand)) {
                inv.calibrationStep = *step;
            } else {
                Fail("unknown step '" + std::string(operand) +
                     "': give 0 to 5 or up, down, left, right, forward, back");
            }
        } else if (operand.empty()) {
            Fail("the file name is empty");
        } else {
            inv.inputPath = std::string(operand);
        }
    }

    // Refers to a row of kCommands, which outlives the parser. m_operands holds views into the
    // caller's words; these are used only during Parse and are copied or resolved before the
    // result is returned.
    const CommandInfo& m_info;
    ParseResult m_result;
    std::vector<std::string_view> m_operands;
    // Each seen flag drives Once's "given twice" error and the cross checks after the loop; only
    // the matching options set them.
    bool m_seenPort = false;
    bool m_seenSimulate = false;
    bool m_seenTimeout = false;
    bool m_seenOutput = false;
    bool m_seenFormat = false;
    bool m_seenJson = false;
    bool m_seenVerify = false;
    bool m_seenClamp = false;
    bool m_seenPartial = false;
    bool m_seenTrace = false;
};

// Only the kind and the command are set, and the invocation stays at its defaults. A missing
// command asks for the overview.
ParseResult Help(std::optional<Command> command) {
    ParseResult result;
    result.kind = ParseResult::Kind::Help;
    result.helpFor = command;
    return result;
}

// Used for mistakes made before a command is known. Its hint points to "telvoctl" itself, while
// Fail's hint names the command.
ParseResult UsageError(std::string message) {
    ParseResult result;
    result.kind = ParseResult::Kind::UsageError;
    result.error = std::move(message) + HelpHint("telvoctl");
    return result;
}

} // namespace

// args starts at the command word. --version or -v counts only on its own: "--version x" goes on
// to the command lookup and fails with "the command comes first". For "help", only the word after
// it is looked at, so "help read extra" still gives read's help.
ParseResult ParseArguments(std::span<const std::string_view> args) {
    if (args.empty()) {
        return UsageError("missing command");
    }
    std::string_view first = args.front();
    if ((first == "--version" || first == "-v") && args.size() == 1) {
        ParseResult result;
        result.kind = ParseResult::Kind::Version;
        return result;
    }
    // "telvoctl --help [COMMAND]" and "telvoctl help [COMMAND]" both explain.
    if (IsHelpWord(first) || first == "help") {
        if (args.size() == 1) {
            return Help(std::nullopt);
        }
        if (const CommandInfo* info = FindCommand(args[1])) {
            return Help(info->command);
        }
        return UsageError("unknown command '" + std::string(args[1]) + "'");
    }
    const CommandInfo* info = FindCommand(first);
    if (info == nullptr) {
        if (first.starts_with('-')) {
            return UsageError("the command comes first, not '" + std::string(first) + "'");
        }
        return UsageError("unknown command '" + std::string(first) + "'");
    }
    const auto rest = args.subspan(1);
    // Help wins over any other mistake on the line, up to a "--".
    for (const std::string_view word : rest) {
        if (word == "--") {
            break;
        }
        if (IsHelpWord(word)) {
            return Help(info->command);
        }
    }
    // The parser is a temporary made for this call, and its result is returned by value.
    return CommandParser(*info).Parse(rest);
}

// Without a command, writes the overview: the commands in table order, all common options and the
// general exit codes. With a command, writes its synopsis and details, only the options its flags
// allow, the settings list for get and set, and the exit codes that fit the command.
std::string HelpText(std::optional<Command> command) {
    std::string text;
    if (!command) {
        text += "Usage: telvoctl COMMAND [OPTIONS]\n\n"
                "Reads, writes and calibrates a Telvo gyro stabiliser over its serial port.\n\n"
                "Commands:\n";
        for (const auto& info : kCommands) {
            std::string line = "  " + std::string(info.name);
            // Pads to 13 columns. "calibrate" (9 characters) plus the two-space indent fits, so
            // the summaries line up.
            line.resize(13, ' ');
            text += line + std::string(info.summary) + "\n";
        }
        text += "\nOptions:\n";
        text += kPortHelp;
        text += kSimulateHelp;
        text += kTraceHelp;
        text += "  --timeout SECONDS  give up a read or write after SECONDS (default 10)\n"
                "  -h, --help         this help; 'telvoctl COMMAND --help' for one command\n"
                "  -v, --version      the version of telvoctl\n\n";
        text += kExitCodeHelp;
        return text;
    }
    const CommandInfo& info = InfoFor(*command);
    text += "Usage: telvoctl " + std::string(info.synopsis) + "\n\n" + std::string(info.details);
    text += "\nOptions:\n";
    if (info.takesPort) {
        text += kPortHelp;
        text += kSimulateHelp;
        text += kTraceHelp;
    }
    if (info.takesTimeout) {
        text += "  --timeout SECONDS  give up after SECONDS (default 10)\n";
    }
    if (info.takesOutput) {
        text += "  -o FILE.csv        save as CSV instead of printing (- for standard output)\n";
    }
    if (info.takesFormat) {
        text += "  --format FORMAT    print as table (the default), csv (the file Save writes) or\n"
                "                     json (each setting's name, key, value, unit and raw value)\n";
    }
    if (info.takesCsv) {
        text += "  --csv              the same as --format csv\n";
    }
    if (info.takesJson) {
        text += "  --json             print the list as JSON\n";
    }
    if (info.takesVerify) {
        text += "  --verify           count a value only when two answers from the gyro agree\n";
    }
    if (info.takesClamp) {
        text += "  --clamp            pull gains and offset angles outside their range into it,\n"
                "                     as the window's pages do when they show them\n";
    }
    if (info.takesPartial) {
        text += "  --partial          take a file without some keys: read the gyro first, and\n"
                "                     write the file's values over what it holds\n";
    }
    text += "  -h, --help         this help\n\n";
    if (info.operands == Operands::Names || info.operands == Operands::Assignments) {
        text += SettingsHelp() + "\n";
    }
    // diff and verify answer 0 or 1 as a comparison, so they get their own exit-code list.
    const bool compares = info.command == Command::Diff || info.command == Command::Verify;
    text += compares ? kCompareExitCodeHelp : kExitCodeHelp;
    return text;
}

// Goes through InfoFor, so a command with no row gets the first row's name.
std::string_view CommandName(Command command) {
    return InfoFor(command).name;
}

// Takes a single digit below kCalibrationSteps, or an exact lowercase name. "05", "Up" and a digit
// at or above kCalibrationSteps all give nullopt.
std::optional<int> ParseCalibrationStep(std::string_view text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] < char('0' + kCalibrationSteps)) {
        return text[0] - '0';
    }
    for (int step = 0; step < kCalibrationSteps; ++step) {
        if (text == kStepNames[step]) {
            return step;
        }
    }
    return std::nullopt;
}

// Out of range gives an empty view, not an error.
std::string_view CalibrationStepName(int step) {
    if (step < 0 || step >= kCalibrationSteps) {
        return {};
    }
    return kStepNames[step];
}

} // namespace telvo::cli
