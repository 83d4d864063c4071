// SPDX-License-Identifier: GPL-3.0-or-later
// What the page tests share: the prompts that record instead of showing boxes, and a working
// directory of the test's choosing for the picture lookup.
#pragma once

#include "tests/support/prompts.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace telvo::testing {

inline const QStringList& PictureNames() {
    static const QStringList names = {"BITMAP_WING_RUDELE_AIL.bmp",
                                      "BITMAP_WING_DELTA_AIL.bmp",
                                      "BITMAP_WING_VTAIL_AIL.bmp",
                                      "BITMAP_NOR_LEVEL.jpg",
                                      "BITMAP_REV_LEVEL.jpg",
                                      "BITMAP_NOR_VERTICAL.jpg",
                                      "BITMAP_REV_VERTICAL.jpg",
                                      "BITMAP_UP.jpg",
                                      "BITMAP_DOWN.jpg",
                                      "BITMAP_LEFT.jpg",
                                      "BITMAP_RIGHT.jpg",
                                      "BITMAP_FORWARD.jpg",
                                      "BITMAP_BACK.jpg"};
    return names;
}

// Makes a fresh temporary folder the working directory for the life of the object.
class WorkingDirectory {
public:
    WorkingDirectory() : m_previous(QDir::currentPath()) {
        EXPECT_TRUE(m_dir.isValid());
        QDir::setCurrent(m_dir.path());
    }
    ~WorkingDirectory() { QDir::setCurrent(m_previous); }
    QString path() const { return m_dir.path(); }
    // Copies the committed pictures in, as a user who runs the tool from the pictures' folder.
    void CopyPictures() const {
        for (const QString& name : PictureNames()) {
            const QString from = QStringLiteral(TELVO_PICTURES_SOURCE_DIR "/") + name;
            EXPECT_TRUE(QFile::copy(from, QDir(m_dir.path()).filePath(name))) << name.toStdString();
        }
    }
    void Write(const QString& name, const QByteArray& bytes) const {
        QFile file(QDir(m_dir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

template <typename T> T* Find(const QWidget& page, const QString& name) {
    T* widget = page.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << "no widget named " << name.toStdString();
    return widget;
}

} // namespace telvo::testing
