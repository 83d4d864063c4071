// SPDX-License-Identifier: GPL-3.0-or-later
// The wing type page: the airframe type, the AUX1/AUX2/Convenient Mode options and a
// picture of the chosen airframe. Every click is stored into the record at once.
#pragma once

#include "pages/picturepanel.h"

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QRadioButton;

namespace telvo {

struct GyroConfig;
class IPrompts;

class CWingType : public QWidget {
    Q_OBJECT
public:
    // Shows the record's wing type at once (the check boxes start cleared, as the flags do).
    CWingType(GyroConfig& config, IPrompts& prompts, QWidget* parent = nullptr);

    // A WING_TYPE outside 0..2 keeps the selection (and picture) as it was.
    void ShowWingType(const GyroConfig& config);
    void ShowAux1(const GyroConfig& config);
    void ShowAux2(const GyroConfig& config);
    void ShowConvenientMode(const GyroConfig& config);

    int selection() const { return m_selection; } // the picture drawn: 0, 1 or 2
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
    QButtonGroup* m_wingGroup;
    QRadioButton* m_wingButtons[3];
    QCheckBox* m_aux1;
    QCheckBox* m_aux2;
    QCheckBox* m_convenientMode;
};

} // namespace telvo
