#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <filesystem>
#include <unistd.h>

// A property a fuzz input broke: print it and abort, so libFuzzer keeps the
// input and the replay test fails.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);          \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

inline QByteArray FuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// A scratch folder of this process for the files a target writes, removed at
// exit. Memory-backed when there is one: every save flushes to disk.
inline const QString &FuzzDir(const char *name)
{
    // Never destroyed: the exit handler still needs it.
    static const QString *const d = [name] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                       : QDir::tempPath();
        const QString p = base + QStringLiteral("/t3fuzz-") + QLatin1String(name) +
                          QLatin1Char('-') + QString::number(getpid());
        QDir().mkpath(p);
        // Plain library calls: Qt's own statics may be gone by then.
        std::atexit([] { std::filesystem::remove_all(FuzzDir(nullptr).toStdString()); });
        return new QString(p);
    }();
    return *d;
}
