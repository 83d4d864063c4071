// SPDX-License-Identifier: GPL-3.0-or-later
// The window tests need one QApplication for the whole program; they run without a display.
// Started with TELVO_TEST_WINDOW_PORT, the program is instead the window process of the signal
// tests (signals_test.cpp). Files the window keeps for the user (its remembered choices, the
// backups before each write) go to a test folder of this process alone, removed again at the end.
#include "apptestutil.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setApplicationName(
        QStringLiteral("telvo-app-tests-%1").arg(QApplication::applicationPid()));
#ifndef _WIN32
    if (const char* port = std::getenv("TELVO_TEST_WINDOW_PORT")) {
        return telvo::testing::RunWindowUntilItEnds(port);
    }
#endif
    const int result = RUN_ALL_TESTS();
    telvo::RememberedChoices().Forget();
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    return result;
}
