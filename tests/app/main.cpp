// The window tests need one QApplication for the whole program; they run without a display.
// Started with TELVO_TEST_WINDOW_PORT, the program is instead the window process of the signal
// tests (signals_test.cpp).
#include "apptestutil.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // What the window remembers between runs goes to a scratch folder, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    if (const char* port = std::getenv("TELVO_TEST_WINDOW_PORT")) {
        return telvo::testing::RunWindowUntilItEnds(port);
    }
    return RUN_ALL_TESTS();
}
