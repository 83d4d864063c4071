// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/rememberedchoices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace telvo {

namespace {

const QString kLastPortKey = QStringLiteral("ports/last");
const QString kLastFolderKey = QStringLiteral("files/lastFolder");

// ~/.config/Telvo/telvo-config.conf for the program, which is named telvo-config; a program
// of another name (a test) keeps a file of its own.
QSettings UserSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Telvo"),
                     QCoreApplication::applicationName());
}

} // namespace

void RememberedChoices::Forget() {
    UserSettings().clear();
}

QString RememberedChoices::LastPort() const {
    return UserSettings().value(kLastPortKey).toString();
}

void RememberedChoices::SetLastPort(const QString& path) {
    UserSettings().setValue(kLastPortKey, path);
}

QString RememberedChoices::StartFolder() const {
    QString folder = UserSettings().value(kLastFolderKey).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        return folder;
    }
    return QDir::currentPath();
}

void RememberedChoices::RememberFolderOf(const QString& filePath) {
    UserSettings().setValue(kLastFolderKey, QFileInfo(filePath).absolutePath());
}

} // namespace telvo
