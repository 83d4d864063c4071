// SPDX-License-Identifier: GPL-3.0-or-later
// The mounting page: four mountings as radio buttons in their place order (Level,
// Buttom, Right up, Left up) and a picture of the chosen one.
#pragma once

#include "pages/picturepanel.h"

#include <QWidget>

class QButtonGroup;
class QRadioButton;

namespace telvo {

struct GyroConfig;
class IPrompts;

class CInstallDir : public QWidget {
    Q_OBJECT
public:
    CInstallDir(GyroConfig& config, IPrompts& prompts, QWidget* parent = nullptr);

    // An INSTALL_DIR outside 0..3 (negative ones included) keeps the selection as it was.
    void ShowInstallDir(const GyroConfig& config);

    int selection() const { return m_selection; } // the value stored, 0..3
    const CPicturePanel& pictures() const { return m_pictures; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void edited();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void SetSelection(int selection);

    GyroConfig& m_config;
    int m_selection = 0;
    CPicturePanel m_pictures;
    QButtonGroup* m_group;
    QRadioButton* m_buttons[4]; // indexed by the value stored, not by place
};

} // namespace telvo
