// SPDX-License-Identifier: GPL-3.0-or-later
// Copies of the gyro's settings taken before each write, as configuration files that Load reads
// back: <folder>/telvo-YYYYMMDD-HHMMSS.csv (local time), the newest kBackupsKept kept. A copy
// identical to the newest one is not made again.
#pragma once

#include "config/gyroconfig.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace telvo {

inline constexpr int kBackupsKept = 50;

struct BackupResult {
    bool ok = true;
    bool written = false; // false when ok: the newest backup already holds these values
    QString path;         // the file written, or the newest one when it was identical
    QString error;        // one line, the folder or file and the system's reason

    explicit operator bool() const { return ok; }
};

// <the user's application data folder>/backups, e.g. ~/.local/share/telvo-config/backups.
QString DefaultBackupFolder();

// The backups in folder, full paths, oldest first. Other files there are not backups.
QStringList BackupFiles(const QString& folder);

// Saves values as a backup taken at `when`, then deletes the oldest beyond kBackupsKept.
BackupResult SaveBackup(const GyroConfig& values, const QString& folder, const QDateTime& when);

} // namespace telvo
