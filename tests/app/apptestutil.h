// SPDX-License-Identifier: GPL-3.0-or-later
// What the window tests share: prompts answered by the test, a port watcher the test pushes
// events through, and a fixture that starts the real application object with both.
#pragma once

#include "app/portwatcher.h"
#include "app/telvoconfig.h"
#include "app/telvoconfigdlg.h"
#include "tests/support/prompts.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace telvo::testing {

class FakePortWatcher : public IPortWatcher {
public:
    explicit FakePortWatcher(QStringList ports) : m_ports(std::move(ports)) {}
    QStringList SystemPorts() override { return m_ports; }
    void Arrive(const QString& name) { emit arrived(name); }
    void Remove(const QString& name) { emit removed(name); }

private:
    QStringList m_ports;
};

class WindowTest : public ::testing::Test {
protected:
    // Each window starts with nothing remembered from an earlier one.
    WindowTest() { RememberedChoices().Forget(); }

    // Starts the application with these ports on the system (each is probed for real) and
    // shows its window.
    void Start(const QStringList& systemPorts, const AppOptions& options = {}) {
        auto prompts = std::make_unique<RecordingPrompts>();
        auto watcher = std::make_unique<FakePortWatcher>(systemPorts);
        m_prompts = prompts.get();
        m_watcher = watcher.get();
        m_app = std::make_unique<CTelvoConfigApp>(options,
                                                  AppSeams{std::move(prompts), std::move(watcher)});
        Window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    }
    void TearDown() override { m_app.reset(); }

    CTelvoConfigDlg& Window() { return m_app->Window(); }
    GyroConfig& Config() { return m_app->Config(); }
    ExchangeRunner& Runner() { return m_app->Runner(); }
    RecordingPrompts& Prompts() { return *m_prompts; }
    FakePortWatcher& Watcher() { return *m_watcher; }

    template <typename T> T* Find(const char* objectName) {
        T* widget = Window().findChild<T*>(QLatin1String(objectName));
        EXPECT_NE(widget, nullptr) << "no " << objectName << " in the window";
        return widget;
    }
    // A click as the user makes it: nothing happens on a disabled button.
    void Click(const char* objectName) {
        QTest::mouseClick(Find<QAbstractButton>(objectName), Qt::LeftButton);
    }

    std::unique_ptr<CTelvoConfigApp> m_app;
    RecordingPrompts* m_prompts = nullptr;
    FakePortWatcher* m_watcher = nullptr;
};

// The window process of the signal tests: opens the port, starts a read, says "reading" on
// standard output once the signals are caught, and returns what CTelvoConfigApp::Run returns.
int RunWindowUntilItEnds(const std::string& port);

} // namespace telvo::testing
