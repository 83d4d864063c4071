// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/picturepanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

namespace telvo {

QString CPicturePanel::InstalledPicturesFolder() {
#ifdef _WIN32
    // Windows programs keep their files beside them: <folder>\telvo-config.exe, <folder>\pictures.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pictures");
#else
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/telvo-config/pictures"));
#endif
}

QString CPicturePanel::FindPicture(const QString& fileName) {
    // The working directory first, where the pictures have always been looked for, then the
    // installed folder, so a tool started from a desktop menu still shows its pictures.
    const QString folders[] = {QDir::currentPath(), InstalledPicturesFolder()};
    for (const QString& folder : folders) {
        const QFileInfo file(QDir(folder), fileName);
        if (file.isFile()) {
            return file.absoluteFilePath();
        }
    }
    return {};
}

CPicturePanel::CPicturePanel(const QList<Entry>& entries) {
    for (const Entry& entry : entries) {
        QPixmap pixmap;
        const QString path = FindPicture(entry.fileName);
        if (!path.isEmpty()) {
            QImageReader reader(path);
            reader.setDecideFormatFromContent(true);
            reader.setAutoTransform(false);
            const QImage image = reader.read(); // null when unreadable or not an image
            if (!image.isNull()) {
                pixmap = QPixmap::fromImage(image);
            }
        }
        m_entries.append(Loaded{entry, pixmap});
    }
}

bool CPicturePanel::isEmpty(int index) const {
    return index < 0 || index >= count() || m_entries[index].pixmap.isNull();
}

QPixmap CPicturePanel::picture(int index) const {
    return index < 0 || index >= count() ? QPixmap() : m_entries[index].pixmap;
}

QRect CPicturePanel::rect(int index) const {
    if (isEmpty(index)) {
        return {};
    }
    const Loaded& loaded = m_entries[index];
    return QRect(loaded.entry.at, loaded.pixmap.size());
}

QRect CPicturePanel::extent() const {
    QRect all;
    for (int i = 0; i < count(); ++i) {
        all |= rect(i);
    }
    return all;
}

void CPicturePanel::Draw(QPainter& painter, int index) const {
    if (isEmpty(index)) {
        return;
    }
    // Natural size at the fixed point; the page's own clipping is the only cut.
    painter.drawPixmap(m_entries[index].entry.at, m_entries[index].pixmap);
}

} // namespace telvo
