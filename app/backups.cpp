// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/backups.h"

#include "files/configcsv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

namespace telvo {

namespace {

const QRegularExpression& BackupName() {
    // A second backup within the same second gets "-2", "-3", ... after the time.
    static const QRegularExpression name(
        QStringLiteral("^telvo-(\\d{8}-\\d{6})(?:-(\\d+))?\\.csv$"));
    return name;
}

// Time first, then the number of a second backup within the same second.
std::pair<QString, int> OrderOf(const QString& fileName) {
    const QRegularExpressionMatch match = BackupName().match(fileName);
    return {match.captured(1), match.hasCaptured(2) ? match.captured(2).toInt() : 1};
}

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

QString DefaultBackupFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/backups");
}

QStringList BackupFiles(const QString& folder) {
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        if (BackupName().match(name).hasMatch()) {
            names << name;
        }
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return OrderOf(a) < OrderOf(b); });
    QStringList paths;
    for (const QString& name : names) {
        paths << QDir(folder).filePath(name);
    }
    return paths;
}

BackupResult SaveBackup(const GyroConfig& values, const QString& folder, const QDateTime& when) {
    BackupResult result;
    if (!QDir().mkpath(folder)) {
        result.ok = false;
        result.error = QStringLiteral("The folder %1 cannot be created.").arg(folder);
        return result;
    }
    const QStringList existing = BackupFiles(folder);
    const QByteArray text = QByteArray::fromStdString(FormatConfigCsv(values));
    if (!existing.isEmpty()) {
        QFile newest(existing.last());
        if (newest.open(QIODevice::ReadOnly) && newest.readAll() == text) {
            result.path = existing.last();
            return result;
        }
    }
    const QString stem =
        QStringLiteral("telvo-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = QDir(folder).filePath(stem + QStringLiteral(".csv"));
    for (int n = 2; QFile::exists(path); ++n) {
        path = QDir(folder).filePath(stem + QStringLiteral("-%1.csv").arg(n));
    }
    if (const FileResult saved = SaveConfigCsv(values, LocalPath(path)); !saved) {
        result.ok = false;
        result.error = QString::fromStdString(saved.error);
        return result;
    }
    result.written = true;
    result.path = path;
    // The new one stays even if a clock set back makes its name sort first. A file that cannot
    // be removed only means one more backup is kept.
    QStringList older = BackupFiles(folder);
    older.removeAll(path);
    while (older.size() > kBackupsKept - 1) {
        QFile::remove(older.takeFirst());
    }
    return result;
}

} // namespace telvo
