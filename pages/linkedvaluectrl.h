// SPDX-License-Identifier: GPL-3.0-or-later
// The slider, edit box and spin control that edit one gain or one offset angle. The
// slider is the master of the value: the record element and the edit box follow it, the edit box
// and the spin control move it.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QSlider;

namespace telvo {

class IPrompts;

enum class LinkedKind { Gain, Angle };

// The two kinds, as the pages use them.
int LinkedMinimum(LinkedKind kind);                      // 0 / -20
int LinkedMaximum(LinkedKind kind);                      // 200 / 20
int PositionFromByte(LinkedKind kind, uint8_t stored);   // byte / byte - 128
uint8_t ByteFromPosition(LinkedKind kind, int position); // p / p + 128
QString LinkedWarning(LinkedKind kind);                  // "Please enter the number range ..."
QString LinkedRangeText(LinkedKind kind);                // "0 to 200 %" / "-20° to +20°"
// The tip of a row: what it edits, its range and unit, and its factory default.
QString LinkedToolTip(LinkedKind kind, const QString& what, uint8_t factoryDefault);
// Step of the spin control after the arrow has been held heldMs: 1, then 30 (gain) or 5
// (angle) from 3 s on.
int SpinStep(LinkedKind kind, qint64 heldMs);
// One step of a spin control that wraps: past the maximum gives the minimum and the other way.
int WrapStep(int value, int delta, int minimum, int maximum);
// Text to integer as strtol does it in base 10: leading white space, an optional sign, digits
// up to the first other character; no digits gives 0. Saturates instead of overflowing.
long long ParseLeadingInteger(const QString& text);

// When the next step of a held arrow fires: once, delayMs after Start, unless Stop comes first or
// Start starts it again. The spin control uses a QTimer; tests give one they fire themselves.
class IRepeatTimer {
public:
    virtual ~IRepeatTimer() = default;
    virtual void Start(int delayMs, std::function<void()> fire) = 0;
    virtual void Stop() = 0;
};

// The small up-down control right of the edit box. It only reports steps; the linked value
// control does the arithmetic. Holding an arrow repeats the step, as the platform's up-down
// control does.
class CSpinControl : public QWidget {
    Q_OBJECT
public:
    explicit CSpinControl(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Tests replace the clock that measures how long an arrow is held (milliseconds).
    void setClock(std::function<qint64()> clock);
    // Tests replace the timer that repeats the step of a held arrow.
    void setRepeatTimer(std::unique_ptr<IRepeatTimer> timer);

public slots:
    void StepUp();   // one click on the up arrow
    void StepDown(); // one click on the down arrow

signals:
    // direction +1 or -1; heldMs: how long the arrow has been held when this step fires.
    void stepRequested(int direction, qint64 heldMs);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Repeat();
    void Release();
    qint64 Now() const;

    int m_pressed = 0; // +1 up arrow held, -1 down arrow held, 0 none
    qint64 m_pressStart = 0;
    std::unique_ptr<IRepeatTimer> m_repeat;
    std::function<qint64()> m_clock;
    QElapsedTimer m_elapsed;
};

class CLinkedValueCtrl : public QWidget {
    Q_OBJECT
public:
    // element is the record byte this control edits; it must outlive the control. The widgets
    // are named "<name>_slider", "<name>_edit", "<name>_spin"; the slider and the spin control
    // are given the accessible name accessibleRowName, the edit box the same plus " value".
    CLinkedValueCtrl(LinkedKind kind, uint8_t& element, IPrompts& prompts, const QString& name,
                     const QString& accessibleRowName, QWidget* parent = nullptr);

    // Shows the record element: the slider takes it (clamped to the range), and the clamped
    // byte goes back into the record and into the edit box at once (not later, when the slider
    // is next drawn).
    void Show();
    // The same for a value taken from another copy of the record.
    void Show(uint8_t stored);

    int value() const; // the slider position
    LinkedKind kind() const { return m_kind; }
    QSlider* slider() const { return m_slider; }
    QLineEdit* edit() const { return m_edit; }
    CSpinControl* spin() const { return m_spin; }
    // The clock used for arrow keys held in the edit box and for the spin control (tests).
    void setClock(std::function<qint64()> clock);
    // The same tip on the slider, the edit box and the spin control.
    void setToolTips(const QString& text);

signals:
    void edited(); // the user changed the value; the record already holds it

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnSliderMoved(int position);
    void OnTextChanged(const QString& text);
    void OnStep(int direction, qint64 heldMs);
    void OnWheel(int angleDelta);
    void SyncFromSlider();
    qint64 Now() const;

    LinkedKind m_kind;
    uint8_t& m_element;
    IPrompts& m_prompts;
    QSlider* m_slider;
    QLineEdit* m_edit;
    CSpinControl* m_spin;
    bool m_showing = false;
    bool m_rewriting = false;
    bool m_keepTypedText = false; // the slider follows typing: the box keeps what was typed
    int m_wheelRemainder = 0;     // eighths of a degree not yet turned into a step
    qint64 m_keyPressStart = 0;
    std::function<qint64()> m_clock;
    QElapsedTimer m_elapsed;
};

} // namespace telvo
