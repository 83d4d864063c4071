// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simoptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace telvo {

namespace {

// Longest pause or latency accepted: ten minutes is already far past any use.
constexpr long long kMaxMs = 600'000;
// A response is at most 18 bytes on the wire (every byte after the start pair escaped).
constexpr unsigned long long kMaxSplitAfterBytes = 20;

// Rejects a leading sign because strtoull would take "-1" and wrap it round to a huge unsigned
// value. A "0x" or "0X" prefix picks base 16 only when digits follow it, so "0x85" gives 133. A
// leading zero stays decimal, so "085" gives 85. "0x" on its own parses as a 0 that stops at the
// 'x', and the end check then rejects it.
bool ParseUnsigned(const std::string& text, unsigned long long max, unsigned long long& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return false;
    }
    // Cleared first so that ERANGE from this strtoull call, and not a value left over from an
    // earlier call, decides whether the number overflowed.
    errno = 0;
    char* end = nullptr;
    const int base =
        text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 16 : 10;
    const unsigned long long value = std::strtoull(text.c_str(), &end, base);
    // The whole text must be consumed, so "12ms" or "5 " fails. The limit is checked here, so a
    // number that fits but exceeds max fails too: "700000" for a pause fails against 600000.
    if (errno != 0 || end != text.c_str() + text.size() || value > max) {
        return false;
    }
    // The output is written only on success, so a failed parse leaves the caller's number as it
    // was.
    out = value;
    return true;
}

// Accepts any form strtod reads, such as "0.5", "1e-3" or ".25". isfinite turns away "inf" and
// "nan", and the bounds are inclusive, so both "0" and "1" pass.
bool ParseProbability(const std::string& text, double& out) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 ||
        value > 1) {
        return false;
    }
    out = value;
    return true;
}

} // namespace

// Each argument is either "--name=value" or a name whose value is the next argument. A later
// option overrides an earlier one of the same kind, except the id lists, where each occurrence
// adds one id. The split check runs only after every argument, so option order does not matter.
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& options,
                     std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        // Only arguments beginning with "--" are split at '='. "-h=1" therefore stays whole and
        // ends in the unknown-option branch. "--state=" yields an empty value with hasValue set,
        // which the file-name check then rejects.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        // A flag given with "=value", such as "--log=1", is an error rather than a silently
        // ignored value.
        auto flag = [&]() {
            if (hasValue) {
                error = name + " takes no value";
                return false;
            }
            return true;
        };
        // Consumes the next argument and advances i past it, so the value is never parsed as an
        // option of its own. Whatever follows is taken as the value, so "--state --log" makes the
        // state path "--log".
        auto take = [&]() {
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    error = name + " needs a value";
                    return false;
                }
                value = args[++i];
            }
            return true;
        };
        // Builds messages such as: --drop needs a probability from 0 to 1, not "2".
        auto bad = [&](const char* wanted) {
            error = name + " needs " + wanted + ", not \"" + value + "\"";
            return false;
        };
        // Shared by every numeric branch; only the branch that parsed it reads it.
        unsigned long long number = 0;

        if (name == "--help" || name == "-h") {
            if (!flag()) {
                return false;
            }
            options.help = true;
        } else if (name == "--version" || name == "-v") {
            if (!flag()) {
                return false;
            }
            options.version = true;
        } else if (name == "--log") {
            if (!flag()) {
                return false;
            }
            options.log = true;
        } else if (name == "--state" || name == "--save" || name == "--link") {
            if (!take()) {
                return false;
            }
            // An empty name can only come from "--state=" or an empty argument, since take already
            // failed when no argument followed.
            if (value.empty()) {
                return bad("a file name");
            }
            (name == "--state"  ? options.statePath
             : name == "--save" ? options.savePath
                                : options.linkPath) = value;
        } else if (name == "--drop" || name == "--corrupt" || name == "--corrupt-value") {
            if (!take()) {
                return false;
            }
            double p = 0;
            if (!ParseProbability(value, p)) {
                return bad("a probability from 0 to 1");
            }
            (name == "--drop"      ? options.faults.dropProbability
             : name == "--corrupt" ? options.faults.corruptProbability
                                   : options.faults.valueCorruptProbability) = p;
        } else if (name == "--split-at") {
            if (!take()) {
                return false;
            }
            // "escape" is tested before the number, so it never reaches ParseUnsigned. Zero is
            // rejected by number > 0, so 1 to 20 remain.
            if (value == "escape") {
                options.faults.splitAfterEscape = true;
            } else if (ParseUnsigned(value, kMaxSplitAfterBytes, number) && number > 0) {
                options.faults.splitAfterBytes = std::size_t(number);
            } else {
                return bad("a number of bytes from 1 to 20, or escape");
            }
        } else if (name == "--split" || name == "--latency") {
            if (!take()) {
                return false;
            }
            // Zero is accepted here. A zero pause is refused later only when --split-at was also
            // given.
            if (!ParseUnsigned(value, kMaxMs, number)) {
                return bad("milliseconds from 0 to 600000");
            }
            if (name == "--split") {
                options.faults.splitPauseMs = SimMs(number);
            } else {
                options.faults.latencyMs = SimMs(number);
            }
        } else if (name == "--silent-id" || name == "--wrong-echo-id") {
            if (!take()) {
                return false;
            }
            // The limit 0xFF keeps the cast to uint8_t lossless. Either form of the same id works:
            // "0x85" and "133" both insert 133.
            if (!ParseUnsigned(value, 0xFF, number)) {
                return bad("a parameter id from 0 to 255 (0x85 or 133)");
            }
            (name == "--silent-id" ? options.faults.silentIds : options.faults.wrongEchoIds)
                .insert(uint8_t(number));
        } else if (name == "--stop-after" || name == "--hang-up-after") {
            if (!take()) {
                return false;
            }
            // --stop-after 0 is meaningful (answer nothing at all). A hang-up on the 0th frame has
            // no frame to trigger it, so that option starts at 1.
            const unsigned long long least = name == "--hang-up-after" ? 1 : 0;
            if (!ParseUnsigned(value, std::numeric_limits<uint64_t>::max(), number) ||
                number < least) {
                return bad(least == 1 ? "a number of frames from 1 up" : "a number of frames");
            }
            (name == "--stop-after" ? options.faults.stopAfterFrames
                                    : options.faults.hangUpAfterFrames) = number;
        } else if (name == "--seed") {
            if (!take()) {
                return false;
            }
            if (!ParseUnsigned(value, std::numeric_limits<uint64_t>::max(), number)) {
                return bad("a whole number");
            }
            options.faults.seed = number;
        } else {
            error = "unknown option \"" + args[i] + "\"";
            return false;
        }
    }
    // Reached only after all arguments are read. "--split-at 5 --split 10" therefore passes in
    // either order, while "--split-at 5" alone or with "--split 0" fails.
    if ((options.faults.splitAfterEscape || options.faults.splitAfterBytes) &&
        !options.faults.splitPauseMs) {
        error = "--split-at needs --split MS, the pause between the two parts";
        return false;
    }
    return true;
}

// A raw string literal, so the layout and quotes below are printed exactly as written.
std::string SimHelpText() {
    return R"(Usage: telvo-sim [OPTION]...
A simulated Telvo gyro on a pseudo-terminal. Prints the path of its port on the first line of
standard output, then answers read requests, takes write frames and calibration commands there
until it gets SIGINT or SIGTERM or its standard input ends.

  --state FILE.csv     start from the values in this configuration file (default: the factory
                       defaults, with AUX1, AUX2 and Convenient Mode off)
  --save FILE.csv      write the device's values to this file on exit
  --link PATH          make PATH a symbolic link to the port, for a name that does not change
  --log                print every frame received and sent on standard error, with the time in
                       milliseconds since start

Faults (all off by default; every random choice comes from --seed, so a run repeats):
  --drop P             leave out each response with probability P (0 to 1)
  --corrupt P          damage one byte of each response with probability P, so its check byte
                       no longer fits
  --corrupt-value P    change the value of each response with probability P, and a byte that is
                       not examined with it, so that the check byte still fits
  --split MS           send each response in two writes, MS milliseconds apart, cut at a
                       random point
  --split-at N         cut it after N bytes instead (a response of N bytes or fewer goes whole)
  --split-at escape    cut it right after its first escape byte 0x7D, so that the byte it
                       escapes comes later (a response without one goes whole)
  --latency MS         send each response MS milliseconds after its request arrived
  --silent-id ID       never answer read requests for this id (0x85 or 133); repeatable
  --wrong-echo-id ID   answer this id with the stored value plus one, as if writes never took;
                       repeatable
  --stop-after N       answer nothing after the first N frames (writes are still stored)
  --hang-up-after N    hang up (close the port) when the Nth frame arrives
  --seed N             seed of the random choices (default 1)

  -h, --help           show this help and exit
  -v, --version        show the version and exit

Exit status: 0 when stopped, 1 when the port or a file could not be used, 2 for a bad option.
)";
}

} // namespace telvo
