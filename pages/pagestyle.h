// SPDX-License-Identifier: GPL-3.0-or-later
// What every page shares: the background colour and the full-width colon of the labels.
#pragma once

#include "config/gyroconfig.h"

#include <QChar>
#include <QColor>
#include <QKeyEvent>
#include <QPalette>
#include <QString>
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

// The tip of a setting's controls: what it is and the values it takes, then when it reaches the
// gyro.
inline QString SettingTip(const QString& whatAndValues) {
    return whatAndValues + QStringLiteral(". Sent to the gyro by Write.");
}

// The factory defaults, for the tips that name them.
inline const GyroConfig& FactoryDefaults() {
    static const GyroConfig defaults = [] {
        GyroConfig config{};
        ApplyDefaults(config);
        return config;
    }();
    return defaults;
}

// One element of one of the record's arrays, as a page row edits it.
struct RecordElement {
    ConfigArray member;
    int index;

    uint8_t& In(GyroConfig& config) const { return (config.*member)[index]; }
    uint8_t In(const GyroConfig& config) const { return (config.*member)[index]; }
};

// Pages with value controls swallow Enter and Escape: neither closes the page, nor (Escape)
// the window. Returns true when the key was one of them.
inline bool SwallowEnterAndEscape(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return true;
    default:
        return false;
    }
}

} // namespace telvo
