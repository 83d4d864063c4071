// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/wheelguard.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace telvo {

namespace {

class WheelGuard : public QObject {
public:
    WheelGuard(QWidget* control, QWidget* focusHolder)
        : QObject(control), m_focusHolder(focusHolder) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel || (m_focusHolder && m_focusHolder->hasFocus())) {
            return false;
        }
        // Handled here, but not accepted: the parents get the wheel, and a scroll area scrolls.
        event->ignore();
        return true;
    }

private:
    QPointer<QWidget> m_focusHolder;
};

} // namespace

void TakeWheelOnlyWithFocus(QWidget* control, QWidget* focusHolder) {
    if (control->focusPolicy() == Qt::WheelFocus) {
        control->setFocusPolicy(Qt::StrongFocus);
    }
    control->installEventFilter(new WheelGuard(control, focusHolder ? focusHolder : control));
}

} // namespace telvo
