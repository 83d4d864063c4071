// What every page shares: the background colour and the full-width colon of the labels.
#pragma once

#include <QChar>
#include <QColor>
#include <QPalette>
#include <QWidget>

namespace telvo {

inline QColor PageBackground() {
    return QColor(160, 180, 220);
}
inline constexpr char16_t kFullWidthColon = u'\uFF1A'; // "AIL：", "Aileron："

// The page and every control on it draw on RGB(160,180,220); edit boxes keep their own base.
inline void ApplyPageBackground(QWidget* page) {
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, PageBackground());
    page->setPalette(palette);
    page->setAutoFillBackground(true);
}

} // namespace telvo
