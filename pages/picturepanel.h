// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures a page holds: decoded once when the page is made, one of them drawn at
// natural size at a fixed point of the page, chosen by the page's selection. A missing or broken
// file leaves that picture empty and the page working.
#pragma once

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

class QPainter;

namespace telvo {

class CPicturePanel {
public:
    // One entry per choice, in the order of the page's table.
    struct Entry {
        QString fileName; // "BITMAP_NOR_LEVEL.jpg", without a folder
        QPoint at;        // top-left corner on the page, in pixels
    };
    // Looks every file up (FindPicture) and decodes it now.
    explicit CPicturePanel(const QList<Entry>& entries);

    int count() const { return int(m_entries.size()); }
    bool isEmpty(int index) const;    // true for a missing/broken picture or an index outside
    QPixmap picture(int index) const; // null for an empty picture
    QRect rect(int index) const;      // where the picture is drawn; empty for an empty picture
    QRect extent() const;             // union of the rectangles of all pictures
    // Draws picture index at its point, unscaled; an index outside or an empty picture draws
    // nothing.
    void Draw(QPainter& painter, int index) const;

    // Where a picture file is found: the working directory first, then the installed pictures
    // folder. Empty when neither holds it.
    static QString FindPicture(const QString& fileName);
    // <folder of the program>/../share/telvo-config/pictures; on Windows <folder>/pictures
    static QString InstalledPicturesFolder();

private:
    struct Loaded {
        Entry entry;
        QPixmap pixmap;
    };
    QList<Loaded> m_entries;
};

} // namespace telvo
