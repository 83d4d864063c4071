// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/statusline.h"

#include "pages/pagestyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>

#include <cmath>
#include <mutex>

namespace telvo {

namespace {

// Relative luminance of an sRGB colour, as the contrast rule defines it.
double Luminance(const QColor& colour) {
    // Maps a 0–255 channel to linear light: below the 0.04045 threshold the curve is a straight
    // line, above it a 2.4 power, so 0 gives 0.0 and 255 gives 1.0.
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white has luminance 1.0 and black 0.0.
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
           0.0722 * linear(colour.blue());
}

// The lighter colour always goes on top, so the argument order does not matter and the ratio runs
// from 1 (equal colours) to 21 (white on black: 1.05 / 0.05).
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a screen reader finds: a status bar whose name, value and text are the line's text.
class StatusLineAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit StatusLineAccessible(CStatusLine* line)
        : QAccessibleWidget(line, QAccessible::StatusBar) {}

    // Name and Value both give the shown text, so a screen reader speaks the message itself rather
    // than a fixed caption.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name || kind == QAccessible::Value) {
            return Shown();
        }
        return QAccessibleWidget::text(kind);
    }
    // Handing out the text interface lets screen readers ask for characters, ranges and their
    // positions.
    void* interface_cast(QAccessible::InterfaceType kind) override {
        if (kind == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(kind);
    }

    // Read-only text without a caret or a selection.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return Shown().mid(start, end - start); }
    int characterCount() const override { return int(Shown().size()); }
    // Places the character on a single line from the left of the contents rectangle, centred
    // vertically, and returns it in screen coordinates; an offset outside the text gives an empty
    // rectangle.
    QRect characterRect(int offset) const override {
        const QString shown = Shown();
        if (offset < 0 || offset >= shown.size()) {
            return {};
        }
        const QFontMetrics metrics(Label()->font());
        const QRect area = Label()->contentsRect();
        const int left = area.left() + metrics.horizontalAdvance(shown.left(offset));
        const int top = area.top() + (area.height() - metrics.height()) / 2;
        const QRect local(left, top, metrics.horizontalAdvance(shown.at(offset)), metrics.height());
        return local.translated(Label()->mapToGlobal(QPoint(0, 0)));
    }
    // Tests each character's rectangle in turn and returns -1 when the point hits none.
    int offsetAtPoint(const QPoint& point) const override {
        for (int offset = 0; offset < characterCount(); ++offset) {
            if (characterRect(offset).contains(point)) {
                return offset;
            }
        }
        return -1;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    QLabel* Label() const { return static_cast<QLabel*>(widget()); }
    QString Shown() const { return Label()->text(); }
};

// Returns nullptr for every other class, so the toolkit falls back to its other factories.
QAccessibleInterface* StatusLineFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(CStatusLine::staticMetaObject.className()) && object &&
        object->isWidgetType()) {
        return new StatusLineAccessible(static_cast<CStatusLine*>(object));
    }
    return nullptr;
}

} // namespace

// Black has brightest 0: the loop never runs, so there is no division by zero and black is
// returned unchanged.
QColor StatusColour(const QColor& requested) {
    const QColor background = PageBackground();
    const int brightest = std::max({requested.red(), requested.green(), requested.blue()});
    // Every channel scaled by the same factor keeps the hue; the first legible shade is the
    // brightest one.
    for (int level = brightest; level > 0; --level) {
        // At level == brightest the shade equals the request; for red (255,0,0) each later level
        // lowers only the red channel, e.g. level 128 gives (128,0,0).
        const auto scaled = [&](int channel) {
            return int(std::lround(double(channel) * level / brightest));
        };
        const QColor shade(scaled(requested.red()), scaled(requested.green()),
                           scaled(requested.blue()));
        // Levels are tried from brightest down, so the first shade that passes is the lightest
        // legible one.
        if (Contrast(shade, background) >= kLegibleContrast) {
            return shade;
        }
    }
    // Reached only when no level, down to 1, reaches kLegibleContrast.
    return QColor(0, 0, 0);
}

CStatusLine::CStatusLine(QWidget* parent) : QLabel(parent) {
    // Every status line shares one factory: call_once keeps a second line from installing it
    // again.
    static std::once_flag factoryInstalled;
    std::call_once(factoryInstalled, [] { QAccessible::installFactory(StatusLineFactory); });
    // The name is the text itself; what the line is for goes in the description.
    setAccessibleDescription(QStringLiteral("Status"));
}

// The colour is applied before the comparison, so a new colour with unchanged text still shows but
// is not announced.
void CStatusLine::Show(const QColor& colour, const QString& shown) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, StatusColour(colour));
    setPalette(palette);
    const QString before = text();
    setText(shown);
    if (before == shown) {
        return;
    }
    // Announced as a changed text and a changed name: screen readers follow either.
    const Announcer announce = m_announce ? m_announce : [](QAccessibleEvent* event) {
        QAccessible::updateAccessibility(event);
    };
    // Position 0 with the old and new text reports the whole text as replaced.
    QAccessibleTextUpdateEvent update(this, 0, before, shown);
    announce(&update);
    QAccessibleEvent renamed(this, QAccessible::NameChanged);
    announce(&renamed);
}

} // namespace telvo
