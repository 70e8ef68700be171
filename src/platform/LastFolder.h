#pragma once
#include <QString>

// The folder a file dialog starts in: the one last used for that kind of
// file ("Settings", "Memo", "Firmware", ...), kept in current.ini under
// [Folders] so that it outlives the program. A folder that no longer exists,
// or was never stored, gives fallback.
QString LastFolder(const QString &kind, const QString &fallback);
// Keeps the folder of a file just chosen for kind. A folder the ini file's
// code page cannot spell is not kept (it would come back wrong).
void RememberFolder(const QString &kind, const QString &chosenFile);
