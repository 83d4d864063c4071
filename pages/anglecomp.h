// SPDX-License-Identifier: GPL-3.0-or-later
// The offset angle page: six offset angles, -20 to +20 degrees, in three groups.
#pragma once

#include "config/gyroconfig.h"
#include "pages/linkedvaluectrl.h"
#include "pages/pagestyle.h"

#include <QList>
#include <QWidget>

namespace telvo {

class IPrompts;

class CAngleComp : public QWidget {
    Q_OBJECT
public:
    CAngleComp(GyroConfig& config, IPrompts& prompts, QWidget* parent = nullptr);

    // Sets each slider to its byte minus 128, clamped to -20..20; the record follows at once.
    void ShowOffsets(const GyroConfig& config);

    const QList<CLinkedValueCtrl*>& angles() const { return m_angles; } // in page order

signals:
    void edited();

protected:
    void keyPressEvent(QKeyEvent* event) override; // Enter and Escape do nothing here

private:
    QList<CLinkedValueCtrl*> m_angles;
    QList<RecordElement> m_angleElements;
};

} // namespace telvo
