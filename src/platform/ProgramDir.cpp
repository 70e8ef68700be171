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
    bool system = false;
};
Dirs testDirs;

QString WithSlash(QString dir)
{
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

// A packaged program lives under /usr or /opt; it must never write there,
// not even when run as root, where the folder would be writable.
bool IsSystemFolder(const QString &dir)
{
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    const QString path = QDir::cleanPath(canonical.isEmpty() ? dir : canonical);
    for (const QLatin1String top : {QLatin1String("/usr"), QLatin1String("/opt")})
        if (path == top || path.startsWith(top + QLatin1Char('/')))
            return true;
    return false;
}

Dirs ActualDirs()
{
    Dirs d;
    {
        QMutexLocker lock(&overrideLock);
        d = testDirs;
    }
    if (d.program.isEmpty()) {
        d.program = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                 : QDir::currentPath();
        d.writable = FolderWritable(d.program);
        d.user = UserSettingsDir();
    }
    d.system = IsSystemFolder(d.program);
    d.writable = d.writable && !d.system;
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
    testDirs = {programDir, writable, userDir, false};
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
    // Without a per-user folder a read-only program folder is still the
    // place to read from; a system folder is never written, so a save there
    // fails and says so.
    if (d.user.isEmpty() || (!QDir().mkpath(d.user) && !d.system))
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
