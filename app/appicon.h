// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon: a model aircraft seen from above inside a gyro ring, on the window's blue.
// Drawn by code at every size asked for, so it stays sharp; telvo-config-icon (tools/icon/main.cpp)
// writes the installed PNGs and the scalable SVG from the same drawing.
#pragma once

#include <QIcon>
#include <QImage>

class QPainter;

namespace telvo {

// The drawing works on a grid of this many units square, whatever the size.
constexpr int kAppIconGrid = 64;

// Paints the icon on the grid, from (0, 0) to (kAppIconGrid, kAppIconGrid).
void PaintAppIcon(QPainter& painter);
QImage DrawAppIcon(int size);
QIcon AppIcon();

} // namespace telvo
