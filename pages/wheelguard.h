// SPDX-License-Identifier: GPL-3.0-or-later
// The mouse wheel changes a value control only while the user is working in it. Scrolling a
// page with the wheel passes over many sliders and boxes; without this, each one under the
// pointer would take the wheel and change a setting that the next Write sends to the gyro.
#pragma once

class QWidget;

namespace telvo {

// From now on control takes wheel events only while focusHolder (the control itself when
// null) has the keyboard focus; otherwise the wheel goes on to what holds the control, such as
// the scrolling page. A control that would take the focus by the wheel takes it only by click
// or Tab. Install it after the control's own event filters, so that it sees the wheel first.
void TakeWheelOnlyWithFocus(QWidget* control, QWidget* focusHolder = nullptr);

} // namespace telvo
