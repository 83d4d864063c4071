// SPDX-License-Identifier: GPL-3.0-or-later
// What the window remembers from one run to the next: the port it last opened and the folder of
// the last Load or Save. Kept in the user's settings file (QSettings); nothing else is stored.
#pragma once

#include <QString>

namespace telvo {

class RememberedChoices {
public:
    QString LastPort() const;
    void SetLastPort(const QString& path);

    // The folder to start the next file dialog in: the last one used while it still exists,
    // else the working directory.
    QString StartFolder() const;
    // Remembers the folder of a file the user chose.
    void RememberFolderOf(const QString& filePath);

    // Forgets every choice: the next window starts as on a new machine.
    void Forget();
};

} // namespace telvo
