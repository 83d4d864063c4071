// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of telvoctl: what each command takes, the help texts and the exit codes.
// Plain C++ so the whole grammar can be checked without an event loop or a port.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace telvo::cli {

// Documented in every help text; scripts depend on them.
enum ExitCode : int {
    kExitDone = 0,
    kExitNoAnswer = 1,   // the device did not answer everything within --timeout
    kExitUsage = 2,      // the command line is wrong
    kExitPortFailed = 3, // the port could not be opened, or failed while in use
    kExitFileFailed = 4, // a configuration file could not be read or written
};

enum class Command { Ports, Read, Write, Defaults, Show, Calibrate };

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
    bool csv = false;       // --csv (show)
    bool verify = false;    // --verify (read): a value counts when two answers agree
    bool clamp = false;     // --clamp (write, show): gains and angles pulled in as the pages do
    bool partial = false;   // --partial (write): keys missing from the file keep the gyro's values
    bool trace = false;     // --trace (read, write, calibrate): every frame on standard error
    int calibrationStep = 0;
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

// The overview with no command, else the command's own help. Both list the exit codes.
std::string HelpText(std::optional<Command> command);

std::string_view CommandName(Command command);

// "0" to "5", or the position's name ("up", "down", "left", "right", "forward", "back").
std::optional<int> ParseCalibrationStep(std::string_view text);
std::string_view CalibrationStepName(int step);

} // namespace telvo::cli
