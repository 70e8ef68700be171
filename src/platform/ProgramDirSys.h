#pragma once
#include <QString>

// The operating system's side of ProgramDir(), one file per system.

// Whether a new file can be made in dir by this user.
bool FolderWritable(const QString &dir);

// The per-user folder for the settings when the program's folder cannot be
// written.
QString UserSettingsDir();
