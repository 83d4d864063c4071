// SPDX-License-Identifier: GPL-3.0-or-later
// The status line: one line of text under the pages that says what the last action did.
//
// Its colours are red, green and black, each darkened just enough to be read on the
// window's blue: pure red and green on RGB(160,180,220) are near the blue's own brightness
// (contrast 1.9:1 and 1.5:1). The line is also a status bar for screen readers: its text is its
// accessible name and text, and every change is announced to them.
#pragma once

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

// The colours the window asks for: red while something runs or waits for the user, green for a
// completed exchange, black for the cleared line.
inline const QColor kTipRed{255, 0, 0};
inline const QColor kTipGreen{0, 255, 0};
inline const QColor kTipBlack{0, 0, 0};

// The texts of the exchanges: red while one runs, green once it has completed.
inline constexpr const char* kTipReading = "Tip: Reading configuration";
inline constexpr const char* kTipReadComplete = "Tip: Complete read configuration";
inline constexpr const char* kTipWriting = "Tip: Writing configuration";
inline constexpr const char* kTipWriteComplete = "Tip: Complete write configuration";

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
