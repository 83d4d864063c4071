// SPDX-License-Identifier: GPL-3.0-or-later
// The accelerometer calibration page: six resting positions in a ring, a picture of
// the current one, and a Calibration button that asks for the command of the current step.
#pragma once

#include "pages/picturepanel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace telvo {

class CAccCal : public QWidget {
    Q_OBJECT
public:
    explicit CAccCal(QWidget* parent = nullptr);

    int step() const { return m_step; } // 0..5
    // The window enables it only while a port is open; it starts disabled.
    QPushButton* calibrationButton() const { return m_calibrate; }
    QString prompt() const; // the red prompt shown, or empty
    // Writes the four readings as "%.3f"; the page shows 0.000 from its start.
    void ShowReadings(float x, float y, float z, float mod);
    const CPicturePanel& pictures() const { return m_pictures; }
    QPoint pictureOrigin() const; // where the current step's picture is drawn
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Calibration was pressed: the window sends the command for this step through the runner.
    void calibrationRequested(int step);

public slots:
    void Previous();
    void Next();
    void Calibrate();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void SetStep(int step);
    int BottomRowHeight() const;

    int m_step = 0;
    CPicturePanel m_pictures;
    QLineEdit* m_readings[4];
    QLabel* m_prompt;
    QPushButton* m_previous;
    QPushButton* m_calibrate;
    QPushButton* m_next;
};

} // namespace telvo
