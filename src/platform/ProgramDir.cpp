#include "ProgramDir.h"
#include "ProgramDirSys.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace
{
QMutex overrideLock;
QString overrideDir;

struct Dirs {
    QString program;
    bool writable = true;
    QString user;
};
Dirs testDirs;

QString WithSlash(QString dir)
{
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

Dirs ActualDirs()
{
    {
        QMutexLocker lock(&overrideLock);
        if (!testDirs.program.isEmpty())
            return testDirs;
    }
    Dirs d;
    d.program =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    d.writable = FolderWritable(d.program);
    if (!d.writable)
        d.user = UserSettingsDir();
    return d;
}

bool Overridden()
{
    QMutexLocker lock(&overrideLock);
    return !overrideDir.isEmpty();
}
} // namespace

void SetProgramDirOverride(const QString &dir)
{
    QMutexLocker lock(&overrideLock);
    overrideDir = dir;
}

void SetProgramDirsForTests(const QString &programDir, bool writable, const QString &userDir)
{
    QMutexLocker lock(&overrideLock);
    testDirs = {programDir, writable, userDir};
}

QString ProgramDir()
{
    {
        QMutexLocker lock(&overrideLock);
        if (!overrideDir.isEmpty())
            return WithSlash(overrideDir);
    }
    const Dirs d = ActualDirs();
    if (d.writable)
        return WithSlash(d.program);
    // A system-wide install: keep the settings per user instead.
    if (d.user.isEmpty() || !QDir().mkpath(d.user))
        return WithSlash(d.program);
    return WithSlash(d.user);
}

QString ProgramFileToRead(const QString &path)
{
    if (Overridden())
        return path;
    const Dirs d = ActualDirs();
    if (d.writable || d.user.isEmpty())
        return path;
    const QFileInfo file(path);
    if (file.exists() || QDir::cleanPath(file.absolutePath()) != QDir::cleanPath(d.user))
        return path;
    const QString beside = WithSlash(d.program) + file.fileName();
    return QFileInfo::exists(beside) ? beside : path;
}
