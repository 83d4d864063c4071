// SPDX-License-Identifier: GPL-3.0-or-later
// What the CSV file tests share: whole-file reads and writes, a temporary folder.
#pragma once

#include "config/gyroconfig.h"
#include "tests/support/records.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace telvo::testing {

namespace fs = std::filesystem;

// Opens in binary mode so CRLF line ends come back byte for byte. A file that cannot be opened
// yields an empty string, so a missing file and an empty file read the same.
inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode, truncating any old content; a failed open or write is not reported.
inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A new, empty folder in the system's temporary folder, removed with everything in it.
class TempDir {
public:
    // Tries up to 100 random names. create_directory returns false when the name already exists,
    // so a clash just draws again; only after 100 clashes does construction throw.
    TempDir() {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate =
                fs::temp_directory_path() / ("telvo-csv-" + std::to_string(random()));
            if (fs::create_directory(candidate)) {
                m_path = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot make a temporary folder");
    }
    // Gives the owner full rights on the folder itself, then removes everything in it. Both errors
    // go into ec, so the destructor never throws.
    ~TempDir() {
        std::error_code ec;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return m_path; }
    // Lists only the top level, sorted, so tests can compare against a fixed vector whatever order
    // the directory yields.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_path)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path m_path;
};

} // namespace telvo::testing
