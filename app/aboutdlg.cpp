// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/aboutdlg.h"

#include "app/appicon.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>

namespace telvo {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("About Telvo Config"));
    // CustomizeWindowHint with only the title and close-button hints leaves the frame without
    // minimise or maximise buttons, so the close box is the only frame control.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon().pixmap(40, 40));
    icon->setAlignment(Qt::AlignTop);
    auto* version = new QLabel(QStringLiteral("Telvo Config V1.3"), this);
    auto* purpose = new QLabel(QStringLiteral("Configures the Telvo gyro stabiliser"), this);
    auto* platform = new QLabel(QStringLiteral("over a USB serial port, built with Qt 6"), this);
    // Each text line's accessible name is its own visible text, so screen readers announce the
    // same words that are shown.
    for (QLabel* line : {version, purpose, platform}) {
        line->setAccessibleName(line->text());
    }

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 16, 24, 16);
    grid->setHorizontalSpacing(18);
    // The icon spans three rows of column 0, beside all three text lines, and AlignTop keeps it
    // level with the first.
    grid->addWidget(icon, 0, 0, 3, 1);
    grid->addWidget(version, 0, 1);
    grid->addWidget(purpose, 1, 1);
    grid->addWidget(platform, 2, 1);
    // SetFixedSize pins the dialog to its layout's size hint, so the user cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

void CAboutDlg::keyPressEvent(QKeyEvent* event) {
    // Without buttons there is no default button for Return to press: close directly.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // accept() closes the dialog with the Accepted result.
        accept();
        return;
    }
    // Every other key, Escape included, takes QDialog's usual handling, which rejects on Escape.
    QDialog::keyPressEvent(event);
}

} // namespace telvo
