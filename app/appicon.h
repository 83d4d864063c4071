// The program's icon: a model aircraft seen from above inside a gyro ring, on the window's blue.
// Drawn by code at every size asked for, so it stays sharp; tools/ writes the installed PNG
// from the same drawing.
#pragma once

#include <QIcon>
#include <QImage>

namespace telvo {

QImage DrawAppIcon(int size);
QIcon AppIcon();

} // namespace telvo
