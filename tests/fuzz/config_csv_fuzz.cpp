// SPDX-License-Identifier: GPL-3.0-or-later
// Loads arbitrary bytes as a configuration file, through the file and from memory, and checks
// that whatever was loaded survives a save and load unchanged, and that the file check loads
// the same record and finds nothing wrong with what Save writes of it, beyond the ranges.
#include "files/configcheck.h"
#include "files/configcsv.h"

#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// One in-memory file for the whole run; LoadConfigCsv opens it by path like any other file.
int MemoryFile() {
    static const int fd = memfd_create("telvo-fuzz-csv", MFD_CLOEXEC);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace telvo;
    const int fd = MemoryFile();
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size)) {
        std::abort();
    }
    GyroConfig fromFile;
    ApplyDefaults(fromFile);
    const FileResult result = LoadConfigCsv(fromFile, "/proc/self/fd/" + std::to_string(fd));
    if (!result.ok) {
        std::abort();
    }

    GyroConfig fromText;
    ApplyDefaults(fromText);
    ApplyConfigCsv(fromText, std::string_view(reinterpret_cast<const char*>(data), size));
    if (!(fromText == fromFile)) {
        std::abort();
    }

    GyroConfig reloaded;
    ApplyConfigCsv(reloaded, FormatConfigCsv(fromFile));
    if (!(reloaded == fromFile)) {
        std::abort();
    }

    GyroConfig base;
    ApplyDefaults(base);
    const ConfigFileCheck check =
        CheckConfigCsv(std::string_view(reinterpret_cast<const char*>(data), size), base);
    if (!(check.config == fromText) ||
        DescribeConfigProblems(check, "f", 50).empty() != check.problems.empty()) {
        std::abort();
    }
    for (const ConfigProblem& problem : CheckConfigCsv(FormatConfigCsv(fromFile), base).problems) {
        if (problem.kind != ConfigProblemKind::OutOfRange) {
            std::abort();
        }
    }
    return 0;
}
