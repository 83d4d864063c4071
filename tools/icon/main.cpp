// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the program's icon, the one the window draws, for installing:
//   telvo-config-icon PATH.png [SIZE]   a PNG of SIZE x SIZE pixels (128 by default)
//   telvo-config-icon PATH.svg          the scalable icon
#include "app/appicon.h"

#include <QPainter>
#include <QString>
#include <QSvgGenerator>

#include <cstdio>
#include <cstdlib>

namespace {

// Returns false if the painter cannot start on the generator or if ending the paint fails, so main
// reports the path as unwritable.
bool WriteSvg(const QString& path) {
    QSvgGenerator svg;
    svg.setFileName(path);
    // Size and view box are the same square, so one painter unit is one SVG user unit and the
    // drawing is neither scaled nor cropped.
    svg.setSize(QSize(telvo::kAppIconGrid, telvo::kAppIconGrid));
    svg.setViewBox(QRect(0, 0, telvo::kAppIconGrid, telvo::kAppIconGrid));
    svg.setTitle(QStringLiteral("Telvo Config"));
    svg.setDescription(QStringLiteral("A model aircraft seen from above inside a gyro ring"));
    QPainter painter;
    if (!painter.begin(&svg)) {
        return false;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    telvo::PaintAppIcon(painter);
    return painter.end();
}

} // namespace

int main(int argc, char** argv) {
    // Status 2 marks usage errors and 1 a failed write, so scripts can tell them apart.
    if (argc < 2 || argc > 3) {
        std::fputs("Usage: telvo-config-icon PATH.png [SIZE] | PATH.svg\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    bool written = false;
    // The suffix check ignores case, so "icon.SVG" is written as SVG while any other path, even
    // one without a suffix, becomes a PNG.
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        if (argc == 3) {
            std::fputs("telvo-config-icon: an SVG has no SIZE\n", stderr);
            return 2;
        }
        written = WriteSvg(path);
    } else {
        // atoi gives 0 for text that is not a number, so "abc" fails the range check below.
        const int size = argc == 3 ? std::atoi(argv[2]) : 128;
        if (size < 16 || size > 1024) {
            std::fputs("telvo-config-icon: SIZE must be 16 to 1024\n", stderr);
            return 2;
        }
        written = telvo::DrawAppIcon(size).save(path, "PNG");
    }
    if (!written) {
        std::fprintf(stderr, "telvo-config-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
