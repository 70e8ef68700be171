/*
 * Writes a whole byte array to a file with Win32 calls so that a reader sees either the old
 * contents or the new ones. The bytes go to a new temporary file beside the target, are flushed,
 * and MoveFileExW then puts it in the target's place. On failure the temporary file is deleted,
 * false is returned, and error, when non-null, gets the step and the system's message.
 */
#include "IniFile.h"
#include <QDir>
#include <QFileInfo>
#include <atomic>

#include <windows.h>

namespace
{

std::wstring Wide(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

QString SystemText(const char *what, DWORD err)
{
    // If FormatMessageW fails, n is 0 and the result is just the step followed by ": ".
    wchar_t buf[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             err, 0, buf, 512, nullptr);
    // System messages end with a line break, which would otherwise land in the middle of the
    // caller's text.
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' '))
        --n;
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromWCharArray(buf, int(n));
}

} // namespace

bool WriteFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    auto fail = [&](const char *what, DWORD err) {
        if (error)
            *error = SystemText(what, err);
        return false;
    };
    if (path.isEmpty())
        return fail("no file name", ERROR_INVALID_NAME);
    const QFileInfo target(path);
    const std::wstring finalName = Wide(target.absoluteFilePath());

    static std::atomic<unsigned> counter{0};
    std::wstring tempName;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        tempName = Wide(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                        u'.' + QString::number(GetCurrentProcessId()) + u'.' +
                        QString::number(counter++) + QStringLiteral(".tmp"));
        // CREATE_NEW fails with ERROR_FILE_EXISTS on a taken name, which moves on to the next
        // counter value. Sharing mode 0 keeps other processes out of the file while it is being
        // written.
        h = CreateFileW(tempName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return fail("cannot create a temporary file", GetLastError());
    }
    if (h == INVALID_HANDLE_VALUE)
        return fail("cannot create a temporary file", ERROR_FILE_EXISTS);

    auto abandon = [&](const char *what) {
        // Read before CloseHandle and DeleteFileW, either of which may overwrite the thread's last
        // error.
        const DWORD err = GetLastError();
        CloseHandle(h);
        DeleteFileW(tempName.c_str());
        return fail(what, err);
    };
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        DWORD n = 0;
        // WriteFile takes a DWORD count, so the bytes go in pieces of at most 1 MiB (1 << 20); a 3
        // MiB array takes three calls.
        const DWORD chunk = DWORD(std::min<qsizetype>(left, 1 << 20));
        if (!WriteFile(h, p, chunk, &n, nullptr) || n == 0)
            return abandon("cannot write");
        p += n;
        left -= n;
    }
    if (!FlushFileBuffers(h))
        return abandon("cannot flush");
    // The file was opened without sharing, so it is closed before it is moved.
    CloseHandle(h);
    // Replaces the old file in one step, and only once the new one is on disk.
    if (!MoveFileExW(tempName.c_str(), finalName.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Saved before DeleteFileW, which may change the last error.
        const DWORD err = GetLastError();
        DeleteFileW(tempName.c_str());
        return fail("cannot replace the file", err);
    }
    return true;
}
