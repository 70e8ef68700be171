#include "ProgramDirSys.h"
#include <QDir>

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

bool FolderWritable(const QString &dir)
{
    // The folder's attributes say nothing about its access list: Program
    // Files reads as writable and refuses a standard user's file. Try it.
    const QString probe = QDir::toNativeSeparators(
        QDir(dir).filePath(QStringLiteral("t3config-%1.tmp").arg(GetCurrentProcessId())));
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(probe.utf16()), GENERIC_WRITE,
                                 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

QString UserSettingsDir()
{
    // The roaming application data, where Windows programs keep a user's
    // settings: %APPDATA%\T3config.
    PWSTR path = nullptr;
    QString dir;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &path)))
        dir = QDir::fromNativeSeparators(QString::fromWCharArray(path)) +
              QStringLiteral("/T3config");
    CoTaskMemFree(path);
    return dir;
}
