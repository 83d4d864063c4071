// SPDX-License-Identifier: GPL-3.0-or-later
// The About box: the icon, "Telvo Config V1.3" and two lines about the program. It has no
// buttons; its close box, Escape and Return close it.
#pragma once

#include <QDialog>

namespace telvo {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace telvo
