/*
 * Keeps the last folder used for each kind of file under [Folders] in current.ini in the program's
 * folder. Each call opens the file afresh, so a folder stored by one dialog is seen by the next.
 */
#include "LastFolder.h"

#include <QDir>
#include <QFileInfo>

#include "Cp1251.h"
#include "IniFile.h"
#include "ProgramDir.h"

namespace
{
const QString kSection = QStringLiteral("Folders");

QString CurrentIni()
{
    return ProgramDir() + QStringLiteral("current.ini");
}
} // namespace

QString LastFolder(const QString &kind, const QString &fallback)
{
    const TIniFile ini(CurrentIni());
    const QString folder = ini.ReadString(kSection, kind, QString());
    // A stored folder counts only while it still exists as a directory.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return fallback;
}

void RememberFolder(const QString &kind, const QString &chosenFile)
{
    if (chosenFile.isEmpty())
        return;
    const QString folder = QFileInfo(chosenFile).absolutePath();
    if (!cp1251::encodable(folder))
        return;
    TIniFile ini(CurrentIni());
    // Stored with the system's separators.
    ini.WriteString(kSection, kind, QDir::toNativeSeparators(folder));
    ini.UpdateFile(); // a read-only folder costs only the remembered place
}
