// SPDX-License-Identifier: GPL-3.0-or-later
// Takes the pictures of the main window in docs/: the window on the simulated gyro after a
// completed read, as the screen shows it (run it under a display, for example xvfb-run).
//   telvo-config-screenshot PATH [TAB] [changed] [--screen]
// With "changed", two settings of the gain page are then edited, so their marks show. --screen
// takes the whole screen instead of the window alone: the pictures of the window on a small
// screen show where it lies.
#include "app/telvoconfig.h"
#include "app/telvoconfigdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    if (argc < 2) {
        std::fputs("Usage: telvo-config-screenshot PATH [TAB] [changed] [--screen]\n", stderr);
        return 2;
    }
    bool wholeScreen = false;
    bool changed = false;
    for (int i = 3; i < argc; ++i) {
        wholeScreen = wholeScreen || std::string_view(argv[i]) == "--screen";
        changed = changed || std::string_view(argv[i]) == "changed";
    }
    telvo::AppOptions options;
    options.simulate = true;
    telvo::CTelvoConfigApp app(options);
    telvo::CTelvoConfigDlg& window = app.Window();
    window.move(0, 0);
    window.show();
    if (argc > 2) {
        window.findChild<QTabWidget*>(QStringLiteral("tabs"))->setCurrentIndex(std::atoi(argv[2]));
    }
    window.findChild<QAbstractButton*>(QStringLiteral("openButton"))->click();

    QEventLoop loop;
    bool completed = false;
    QObject::connect(&app.Runner(), &telvo::ExchangeRunner::exchangeFinished,
                     [&](telvo::ExchangeKind, bool done) {
                         completed = done;
                         // Let the last values and the status line paint first.
                         QTimer::singleShot(300, &loop, &QEventLoop::quit);
                     });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    window.findChild<QAbstractButton*>(QStringLiteral("readButton"))->click();
    loop.exec();
    if (!completed) {
        std::fputs("telvo-config-screenshot: the read did not complete\n", stderr);
        return 1;
    }
    if (changed) {
        window.findChild<QSlider*>(QStringLiteral("gain_stabGain_1_slider"))->setValue(120);
        window.findChild<QAbstractButton*>(QStringLiteral("dir_dirGain_1_minus"))->click();
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const QRect frame = window.frameGeometry();
    const QPixmap shot = wholeScreen ? window.screen()->grabWindow(0)
                                     : window.screen()->grabWindow(0, frame.x(), frame.y(),
                                                                   frame.width(), frame.height());
    if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "telvo-config-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
