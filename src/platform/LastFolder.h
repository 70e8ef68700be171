#pragma once
#include <QString>

// The folder a file dialog starts in: the one last used for that kind of
// file ("Settings", "Memo", "Firmware", ...), kept in current.ini under
// [Folders] so that it outlives the program. A folder that no longer exists,
// or was never stored, gives fallback.
QString LastFolder(const QString &kind, const QString &fallback);
// The kinds the program's dialogs use (also the ini keys).
namespace folderkind
{
inline constexpr QLatin1String Settings{"Settings"}; // settings files, any dialog
inline constexpr QLatin1String Memo{"Memo"};         // the message memo's text files
inline constexpr QLatin1String Firmware{"Firmware"}; // HEX files for the service update
} // namespace folderkind
// Keeps the folder of a file just chosen for kind. A folder the ini file's
// code page cannot spell is not kept (it would come back wrong).
void RememberFolder(const QString &kind, const QString &chosenFile);
