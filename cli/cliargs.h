// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of telvoctl: what each command takes, the help texts and the exit codes.
// Plain C++ so the whole grammar can be checked without an event loop or a port.
#pragma once

#include "config/settingnames.h"

#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::cli {

// Documented in every help text; scripts depend on them.
enum ExitCode : int {
    kExitDone = 0,
    kExitNoAnswer = 1,   // the device did not answer everything within --timeout
    kExitUsage = 2,      // the command line is wrong
    kExitPortFailed = 3, // the port could not be opened, or failed while in use
    kExitFileFailed = 4, // a configuration file could not be read or written
    kExitDiffers = 1,    // diff, verify: the two configurations differ
};

enum class Command { Ports, Read, Write, Defaults, Show, Calibrate, Get, Set, Diff, Verify };

// How read, show and defaults print a configuration (--format).
enum class OutputFormat { Table, Csv, Json };

// One NAME=VALUE of set, already checked: the setting and the raw value it stores.
struct SettingAssignment {
    const Setting* setting = nullptr;
    long long raw = 0;
};

// What diff compares: the word that stands for the gyro and the one for the factory defaults;
// anything else is a file ("./gyro" for a file of that name).
inline constexpr std::string_view kGyroOperand = "gyro";
inline constexpr std::string_view kDefaultsOperand = "defaults";

inline constexpr std::chrono::milliseconds kDefaultTimeout{10'000};

// Everything a command needs, already checked: a command that reaches the runner has exactly the
// operands and options it takes.
struct Invocation {
    Command command = Command::Ports;
    std::string port;       // --port DEV (read, write, calibrate; empty with --simulate)
    bool simulate = false;  // --simulate instead of --port
    std::string outputPath; // -o FILE (read, defaults; empty: print the table; "-": the CSV on
                            // standard output)
    std::string inputPath;  // FILE (write, show; "-": standard input)
    OutputFormat format = OutputFormat::Table; // --format (read, show, defaults); --csv (show)
    bool json = false;                         // --json (ports)
    bool verify = false;  // --verify (read): a value counts when two answers agree
    bool clamp = false;   // --clamp (write, show): gains and angles pulled in as the pages do
    bool partial = false; // --partial (write): keys missing from the file keep the gyro's values
    bool trace = false;   // --trace (read, write, calibrate): every frame on standard error
    int calibrationStep = 0;
    std::vector<const Setting*> names;          // get: the settings, in the order given
    std::vector<SettingAssignment> assignments; // set: each setting once, in the order given
    std::array<std::string, 2> sources;         // diff: A and B (a file, "gyro" or "defaults")
    std::chrono::milliseconds timeout = kDefaultTimeout;
};

struct ParseResult {
    enum class Kind { Run, Help, Version, UsageError } kind = Kind::UsageError;
    Invocation invocation;          // Kind::Run
    std::optional<Command> helpFor; // Kind::Help: the command, or none for the overview
    std::string error;              // Kind::UsageError: one line, without the program name
};

// The file name that stands for standard input (FILE) or standard output (-o).
inline constexpr std::string_view kStandardStream = "-";

// args are the words after the program name.
ParseResult ParseArguments(std::span<const std::string_view> args);

// The overview with no command, else the command's own help. Both list the exit codes; get and
// set list the settings.
std::string HelpText(std::optional<Command> command);

std::string_view CommandName(Command command);

// "0" to "5", or the position's name ("up", "down", "left", "right", "forward", "back").
std::optional<int> ParseCalibrationStep(std::string_view text);
std::string_view CalibrationStepName(int step);

} // namespace telvo::cli
