// SPDX-License-Identifier: GPL-3.0-or-later
// The status line: one line of text under the pages that says what the last action did.
//
// Its colours are the callers' red, green and black, each darkened just enough to be read on the
// window's blue: pure red and green on RGB(160,180,220) are near the blue's own brightness
// (contrast 1.9:1 and 1.5:1). The line is also a status bar for screen readers: its text is its
// accessible name and text, and every change is announced to them.
#pragma once

#include "protocol/exchange.h"

#include <QColor>
#include <QLabel>
#include <QString>

#include <functional>

class QAccessibleEvent;

namespace telvo {

// Text on the window's background needs this contrast (the usual rule for normal-size text).
inline constexpr double kLegibleContrast = 4.5;

// The shade of requested that the status line shows: the same hue, darkened until it has
// kLegibleContrast against the window's background. Black and other dark colours stay as they
// are.
QColor StatusColour(const QColor& requested);
inline QColor StatusColour(Rgb requested) {
    return StatusColour(QColor(requested.r, requested.g, requested.b));
}

class CStatusLine : public QLabel {
    Q_OBJECT
public:
    explicit CStatusLine(QWidget* parent = nullptr);

    // Shows text in the legible shade of colour; the empty text clears the line.
    void Show(const QColor& colour, const QString& text);

    // Where the announcements of a changed text go: the toolkit's screen-reader bridge, which
    // passes nothing on while no screen reader listens. Tests record them here instead.
    using Announcer = std::function<void(QAccessibleEvent*)>;
    void setAnnouncer(Announcer announcer) { m_announce = std::move(announcer); }

private:
    Announcer m_announce;
};

} // namespace telvo
