// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/appicon.h"

#include <QPainter>
#include <QPainterPath>

namespace telvo {

void PaintAppIcon(QPainter& p) {
    // The gradient runs down the full 64-unit grid: light blue at the top, darker blue at the
    // bottom.
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(190, 206, 236));
    tile.setColorAt(1, QColor(112, 136, 190));
    p.setPen(QPen(QColor(58, 78, 128), 1.5));
    p.setBrush(tile);
    // The tile is inset 2 units on each side (2 to 62), so the 1.5-unit frame pen stays inside the
    // grid.
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // The gyro ring, open at the top and bottom like a gimbal.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 210), 3.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(9, 9, 46, 46);
    // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock. This arc
    // runs from 110° to 250° (the left side), the next from -70° to 70° (the right side), leaving
    // 40° gaps at the top (70°–110°) and the bottom (250°–290°).
    p.drawArc(ring, 110 * 16, 140 * 16);
    p.drawArc(ring, -70 * 16, 140 * 16);

    // Aircraft from above: fuselage, wing and tailplane.
    QPainterPath plane;
    // The outline is mirrored about x = 32: each right-hand point (x, y) has a left-hand twin (64
    // − x, y), such as 52 and 12, or 35 and 29.
    plane.moveTo(32, 12);
    plane.cubicTo(34.5, 14, 35, 18, 35, 24);
    plane.lineTo(52, 31);
    plane.lineTo(52, 35);
    plane.lineTo(35, 33);
    plane.lineTo(34, 44);
    plane.lineTo(41, 48);
    plane.lineTo(41, 51);
    plane.lineTo(32, 49.5);
    plane.lineTo(23, 51);
    plane.lineTo(23, 48);
    plane.lineTo(30, 44);
    plane.lineTo(29, 33);
    plane.lineTo(12, 35);
    plane.lineTo(12, 31);
    plane.lineTo(29, 24);
    plane.cubicTo(29, 18, 29.5, 14, 32, 12);
    plane.closeSubpath();
    p.setPen(QPen(QColor(40, 56, 100), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(255, 255, 255));
    p.drawPath(plane);

    // The stabiliser's red mark on the fuselage.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 40, 40));
    p.drawEllipse(QPointF(32, 29), 2.6, 2.6);
}

QImage DrawAppIcon(int size) {
    // Filling with transparent first keeps the corners outside the rounded tile clear.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling maps the 64-unit grid onto the image; at size 16 the factor is 0.25, so the tile's
    // 2-to-62 span lands on pixels 0.5 to 15.5.
    p.scale(double(size) / kAppIconGrid, double(size) / kAppIconGrid);
    PaintAppIcon(p);
    return image;
}

QIcon AppIcon() {
    QIcon icon;
    // Seven rasters of the same drawing; QIcon chooses among them for the size asked for, such as
    // the about box's 40 by 40.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
    }
    return icon;
}

} // namespace telvo
