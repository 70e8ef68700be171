/*
 * Writes a whole byte array to a file so that a reader sees either the old contents or the new
 * ones, never a part. The bytes go to a fresh temporary file in the target's folder, are flushed
 * to disk, and the temporary file is then renamed over the target. On any failure the temporary
 * file is removed and false is returned; when error is non-null it receives a message naming the
 * step and the system's reason.
 */
#include "IniFile.h"
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Joins the step with the C library's wording for err, giving "cannot write: " followed by the
// system's text for that error number.
QString ErrnoText(const char *what, int err)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

bool WriteFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QString failure;
    // Keeps the message and copies it out only when the caller gave a place for it; returning
    // false lets every failing path return its result directly.
    auto fail = [&](const char *what, int err) {
        failure = ErrnoText(what, err);
        if (error)
            *error = failure;
        return false;
    };
    if (path.isEmpty())
        return fail("no file name", EINVAL);
    // Through a symbolic link the target is replaced, not the link.
    QFileInfo info(path);
    // A link whose target does not exist has an empty canonical path, so the link's own absolute
    // path is used and the link itself gets replaced.
    const QString target = info.isSymLink() && !info.canonicalFilePath().isEmpty()
                               ? info.canonicalFilePath()
                               : info.absoluteFilePath();
    const QFileInfo targetInfo(target);
    const QByteArray finalName = QFile::encodeName(target);

    // Shared by every call in the process and atomic, so two threads saving the same file at once
    // still get different temporary names.
    static std::atomic<unsigned> counter{0};
    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = QFile::encodeName(targetInfo.absolutePath() + u'/' + u'.' +
                                     targetInfo.fileName() + u'.' + QString::number(getpid()) +
                                     u'.' + QString::number(counter++) + QStringLiteral(".tmp"));
        // O_EXCL makes the open fail rather than reuse a leftover file. A name that is taken moves
        // on to the next counter value, any other error ends the call, and after 100 taken names
        // the call gives up with EEXIST.
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return fail("cannot create a temporary file", errno);
    }
    if (fd < 0)
        return fail("cannot create a temporary file", EEXIST);

    auto abandon = [&](const char *what, int err) {
        ::close(fd);
        ::unlink(tempName.constData());
        return fail(what, err);
    };
    struct stat old {
    };
    // A target that does not exist yet gets 0666 less the umask.
    if (::stat(finalName.constData(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777); // keep the file's permissions

    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    // write may take fewer bytes than asked, so the loop advances by what was written. An
    // interrupted call is retried, and a zero return counts as EIO so the loop cannot spin.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon("cannot write", n < 0 ? errno : EIO);
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0)
        return abandon("cannot flush", errno);
    // close can report a delayed write error, so its result decides success too. The descriptor is
    // gone either way, hence unlink alone rather than abandon.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tempName.constData());
        return fail("cannot write", err);
    }
    // The temporary file sits in the target's folder, so the rename stays on one file system and
    // replaces the target in one step.
    if (::rename(tempName.constData(), finalName.constData()) != 0) {
        const int err = errno;
        ::unlink(tempName.constData());
        return fail("cannot replace the file", err);
    }
    // Make the rename itself durable; a failure here loses nothing.
    const int dirFd = ::open(QFile::encodeName(targetInfo.absolutePath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
