// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/telvoconfig.h"

#include "app/portwatcher.h"
#include "app/telvoconfigdlg.h"
#include "app/terminationsignals.h"
#include "pages/prompts.h"
#ifdef _WIN32
#include "sim/simulatedline.h"
#else
#include "sim/ptyserver.h"
#endif

#include <QApplication>
#include <QFile>

namespace telvo {

CTelvoConfigApp::CTelvoConfigApp(const AppOptions& options, AppSeams seams)
    : m_runner(m_config), m_prompts(std::move(seams.prompts)), m_watcher(std::move(seams.watcher)) {
    if (!m_prompts) {
        m_prompts = std::make_unique<WidgetPrompts>();
    }
    if (!m_watcher) {
        m_watcher = MakeSystemPortWatcher();
    }
    if (options.simulate) {
#ifdef _WIN32
        m_simulator = std::make_unique<SimulatedLine>();
#else
        // The simulated gyro serves its pseudo-terminal from a thread of its own.
        PtyServerOptions factoryDevice;
        m_simulator = std::make_unique<PtyServer>(std::move(factoryDevice));
        m_simulator->Open();
        m_simulator->Start();
#endif
    }
    m_window =
        std::make_unique<CTelvoConfigDlg>(m_config, m_port, m_runner, *m_prompts, *m_watcher);
    if (m_simulator) {
#ifdef _WIN32
        m_window->AddSimulatedGyro(*m_simulator);
#else
        m_window->AddPortAndChoose(QFile::decodeName(m_simulator->SlavePath().c_str()));
#endif
    }
    if (!options.port.empty()) {
        m_window->AddPortAndChoose(QFile::decodeName(options.port.c_str()));
    }
}

CTelvoConfigApp::~CTelvoConfigApp() {
    // The window goes first: it holds references to everything else.
    m_window.reset();
    m_runner.Disconnect();
    m_port.Close();
#ifndef _WIN32
    if (m_simulator) {
        m_simulator->Stop();
    }
#endif
}

int CTelvoConfigApp::Run() {
    QObject::connect(m_window.get(), &QDialog::finished, qApp, [] { QCoreApplication::exit(0); });
    // A signal ends the program as closing the window does, without a question: an exchange
    // running is abandoned, and the destructors close the port. The exit code is the one shells
    // expect of a program stopped by the signal.
    const TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, qApp, [this](int signal) {
        m_window->hide();
        QCoreApplication::exit(128 + signal);
    });
    m_window->show();
    return QApplication::exec();
}

} // namespace telvo
