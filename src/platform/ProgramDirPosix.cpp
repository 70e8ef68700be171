/*
 * With Qt, tells whether a folder is writable and where per-user settings go.
 */
#include "ProgramDirSys.h"
#include <QFileInfo>
#include <QStandardPaths>

bool FolderWritable(const QString &dir)
{
    return QFileInfo(dir).isWritable();
}

QString UserSettingsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}
