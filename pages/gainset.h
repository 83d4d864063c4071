// SPDX-License-Identifier: GPL-3.0-or-later
// The gain setting page: five compensation directions and nine gains.
#pragma once

#include "config/gyroconfig.h"
#include "pages/linkedvaluectrl.h"
#include "pages/pagestyle.h"

#include <QList>
#include <QWidget>

class QRadioButton;

namespace telvo {

class IPrompts;

class CGainSet : public QWidget {
    Q_OBJECT
public:
    CGainSet(GyroConfig& config, IPrompts& prompts, QWidget* parent = nullptr);

    // Shows every direction ("+" for a byte above 128) and every gain; the gains are clamped
    // to 0..200 and the record follows at once. Never writes a direction byte.
    void ShowGains(const GyroConfig& config);

    const QList<CLinkedValueCtrl*>& gains() const { return m_gains; } // in page order

signals:
    void edited();

protected:
    void keyPressEvent(QKeyEvent* event) override; // Enter and Escape do nothing here

private:
    struct DirectionRow {
        RecordElement element;
        QRadioButton* plus;
        QRadioButton* minus;
    };

    GyroConfig& m_config;
    QList<DirectionRow> m_directions; // dirGain 0, 1, 2, dirGain2 0, 1
    QList<CLinkedValueCtrl*> m_gains;
    QList<RecordElement> m_gainElements;
};

} // namespace telvo
