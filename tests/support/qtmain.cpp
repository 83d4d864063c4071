// SPDX-License-Identifier: GPL-3.0-or-later
// The widgets need one QApplication for the whole program, made before the first test; it runs
// offscreen unless told otherwise. Files the program keeps for the user (remembered choices,
// backups) go to a test folder of this process alone, removed again at the end.
#include "tests/support/qtmain.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace telvo::testing {
namespace {

using ProcessMode = std::pair<const char*, int (*)(const std::string&)>;

// Filled by the test programs' static initialisers, before main.
std::vector<ProcessMode>& ProcessModes() {
    static std::vector<ProcessMode> modes;
    return modes;
}

} // namespace

bool AddProcessMode(const char* variable, int (*run)(const std::string& value)) {
    ProcessModes().emplace_back(variable, run);
    return true;
}

} // namespace telvo::testing

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setApplicationName(
        QStringLiteral("telvo-tests-%1").arg(QApplication::applicationPid()));
    for (const auto& [variable, run] : telvo::testing::ProcessModes()) {
        if (const char* value = std::getenv(variable)) {
            return run(value);
        }
    }
    const int result = RUN_ALL_TESTS();
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    return result;
}
