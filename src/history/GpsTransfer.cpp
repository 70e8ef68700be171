/*
 * Moves GPS receiver data between a tracker and a text file. SaveGpsData opens GPS access and
 * switches the receiver to binary. It polls the clock, the almanac and the ephemeris into one list
 * and writes that list through WriteFile. LoadGpsData reads a file through ReadFile and checks it.
 * It then sends the almanac, the ephemeris and a clock built from the current UTC time. Once
 * GpsAccessOn has been called, both sequences end with SetReceiverNmea after binary mode and with
 * GpsAccessOff. Each step's result lands in TSaveOutcome or TLoadOutcome, whose Summary turns it
 * into the page's message. The file order is the clock line, the drift line, then the almanac
 * lines, then the ephemeris lines.
 */
#include "GpsTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace gpsframe;

namespace gpstransfer
{

bool WriteFile(const QString &path, const GpsDataList &list, QString &error)
{
    // A name that is empty or only blanks is refused before any file is created.
    if (path.trimmed().isEmpty()) {
        error = QStringLiteral("не задано имя файла");
        return false;
    }
    QByteArray text;
    // Every line, the last included, ends in CR LF. An empty list gives an empty file.
    for (const QString &line : list)
        text += line.toLatin1() + "\r\n";
    QSaveFile file(path);
    // If open fails, nothing is written or committed. A short write or a failed commit also
    // reports QSaveFile's error string, and without a commit the earlier file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

// Checks the same conditions without writing anything, in this order: a name, not a folder, an
// existing parent folder, then write permission.
bool CanWriteFile(const QString &path, QString &reason)
{
    if (path.trimmed().isEmpty()) {
        reason = QStringLiteral("не задано имя файла");
        return false;
    }
    const QFileInfo info(path);
    if (info.isDir()) {
        reason = QStringLiteral("%1 — это папка").arg(QDir::toNativeSeparators(path));
        return false;
    }
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir()) {
        reason = QStringLiteral("нет папки %1").arg(QDir::toNativeSeparators(folder.filePath()));
        return false;
    }
    // The reason names the file itself when it exists, otherwise the folder it would go into.
    if (!folder.isWritable() || (info.exists() && !info.isWritable())) {
        reason =
            QStringLiteral("нет права записи в %1")
                .arg(QDir::toNativeSeparators(info.exists() ? info.filePath() : folder.filePath()));
        return false;
    }
    return true;
}

ReadResult ReadFile(const QString &path, GpsDataList &list, QString &error)
{
    // Cleared first, so every result other than Ok leaves the list empty. Missing sets no error
    // text.
    list.clear();
    const QFileInfo info(path);
    if (path.trimmed().isEmpty() || !info.exists() || info.isDir())
        return ReadResult::Missing;
    if (info.size() > kMaxFileBytes) {
        error = QStringLiteral("файл больше %1 байт").arg(kMaxFileBytes);
        return ReadResult::TooLarge;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return ReadResult::Unreadable;
    }
    // Reads at most one byte past the limit, so the read stays bounded even if the file grew after
    // the size check.
    const QByteArray text = file.read(kMaxFileBytes + 1);
    qsizetype start = 0;
    // Splits at CR, LF or CR LF. For example "a\r\r\nb\n" gives "a", "", "b": the lone CR ends
    // "a", and CR LF ends the empty line. A terminator at the very end adds no empty line.
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        list << QString::fromLatin1(text.mid(start, end - start));
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return ReadResult::Ok;
}

namespace
{
// Takes hundredths of a second. 12345 becomes "123,45" and 7 becomes "0,07".
QString SecondsOfWeek(quint32 hundredths)
{
    return QStringLiteral("%1,%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QChar(u'0'));
}

QString ClockSummary(const GpsTime &t)
{
    return QStringLiteral("неделя GPS %1, время недели %2 с")
        .arg(t.week)
        .arg(SecondsOfWeek(t.timeOfWeek));
}

// Line numbers as an editor shows them, from 1.
QString FileLine(int index)
{
    return QString::number(index + 1);
}

// Expects exactly six bytes from FromText: four big-endian bytes of time of week, then two
// big-endian bytes of week. Any other input leaves a default GpsTime.
GpsTime ClockOf(const QString &towAndWeek)
{
    QByteArray b;
    GpsTime t;
    if (FromText(towAndWeek, b) && b.size() == 6) {
        t.timeOfWeek = (quint32(quint8(b[0])) << 24) | (quint32(quint8(b[1])) << 16) |
                       (quint32(quint8(b[2])) << 8) | quint8(b[3]);
        t.week = quint16((quint8(b[4]) << 8) | quint8(b[5]));
    }
    return t;
}
} // namespace

QString TSaveOutcome::Summary() const
{
    if (!accessOn)
        return QStringLiteral("Ошибка: трекер не ответил на GPSACCESS_ON, файл не записан");
    // Both counts are measured against kSatellites.
    QString s = QStringLiteral("%1: альманахов %2 из %3, эфемерид %4 из %3")
                    .arg(Success() ? QStringLiteral("Сохранено") : QStringLiteral("Ошибка"))
                    .arg(almanacs)
                    .arg(kSatellites)
                    .arg(ephemerides);
    s += clockRead ? QStringLiteral("; ") + ClockSummary(clock)
                   : QStringLiteral("; часы приёмника не прочитаны");
    if (!fileWritten)
        s += QStringLiteral("; файл не записан: ") + fileError;
    return s;
}

QString TLoadOutcome::Summary() const
{
    switch (stop) {
    case Stop::NoFile:
        // A Missing file has its name in detail, so an empty name reads as no file chosen.
        return detail.trimmed().isEmpty() ? QStringLiteral("Ошибка: файл не выбран")
                                          : QStringLiteral("Ошибка: файл не найден: ") + detail;
    case Stop::Unreadable:
        return QStringLiteral("Ошибка: файл не прочитан: ") + detail;
    case Stop::TooShort:
        return QStringLiteral("Ошибка: в файле %1 строк, нужно не меньше 3").arg(lines);
    case Stop::NoAccess:
        return QStringLiteral("Ошибка: трекер не ответил на GPSACCESS_ON");
    case Stop::NoDrift:
        return QStringLiteral("Ошибка: строка 2 не уход часов приёмника; ничего не отправлено");
    case Stop::None:
        break;
    }
    QString s = Success() ? QStringLiteral("Загружено: ") : QStringLiteral("Ошибка: ");
    if (almanacOk)
        s += QStringLiteral("альманах отправлен");
    else if (almanacFailedLine >= 0)
        s += QStringLiteral("альманах не отправлен, строка %1 не альманах спутника %2")
                 .arg(FileLine(almanacFailedLine))
                 .arg(almanacFailedLine - 1);
    else
        s += QStringLiteral("альманах не отправлен");
    s += QStringLiteral("; эфемерид отправлено %1 из %2").arg(ephemerisSent).arg(ephemerisLines);
    if (ephemerisFailedLine >= 0)
        s += QStringLiteral(", строка %1 не эфемериды").arg(FileLine(ephemerisFailedLine));
    s += initSent ? QStringLiteral("; ") + ClockSummary(clock)
                  : QStringLiteral("; время не отправлено");
    return s;
}

TSaveOutcome SaveGpsData(TDevTrevalo &dev, const std::function<QString()> &fileName)
{
    TSaveOutcome out;
    GpsDataList list;
    out.accessOn = dev.GpsAccessOn();
    if (out.accessOn) {
        dev.SetReceiverBinary();
        QString weekAndTime, drift;
        out.clockRead = dev.PollClockStatus(weekAndTime, drift);
        if (out.clockRead) {
            // The file keeps time of week first, then the week.
            list << weekAndTime.mid(6) + QLatin1Char(' ') + weekAndTime.left(5) << drift;
            out.clock = ClockOf(list.first());
        }
        // before counts the two clock lines when they were read, so each count is the growth of
        // the list over its own poll. For example, before 2 and 10 lines after the almanac poll
        // give 8 almanacs.
        const int before = int(list.size());
        out.almanacOk = dev.PollAlmanac(list);
        out.almanacs = int(list.size()) - before;
        out.ephemerisOk = dev.PollEphemeris(list);
        out.ephemerides = int(list.size()) - before - out.almanacs;
        // The file name is asked for only now, after polling. A failed write clears both flags, so
        // Success is false even when every frame arrived.
        out.fileWritten = WriteFile(fileName(), list, out.fileError);
        if (!out.fileWritten)
            out.almanacOk = out.ephemerisOk = false;
        dev.SetReceiverNmea();
    }
    // Called even when GPSACCESS_ON got no answer.
    dev.GpsAccessOff();
    return out;
}

TLoadOutcome LoadGpsData(TDevTrevalo &dev, const std::function<QString()> &fileName,
                         const std::function<QDateTime()> &utcNow)
{
    TLoadOutcome out;
    GpsDataList list;
    const QString name = fileName();
    switch (ReadFile(name, list, out.detail)) {
    case ReadResult::Ok:
        break;
    case ReadResult::Missing:
        out.stop = TLoadOutcome::Stop::NoFile;
        // detail is replaced by the name, so Summary can tell an unchosen file from a missing one.
        // TooLarge and Unreadable keep ReadFile's error text in detail.
        out.detail = name;
        return out;
    case ReadResult::Unreadable:
    case ReadResult::TooLarge:
        out.stop = TLoadOutcome::Stop::Unreadable;
        return out;
    }
    out.lines = int(list.size());
    // The clock line, the drift line and at least one more line are needed.
    if (list.size() < 3) {
        out.stop = TLoadOutcome::Stop::TooShort;
        return out;
    }
    if (!dev.GpsAccessOn()) {
        out.stop = TLoadOutcome::Stop::NoAccess;
        dev.GpsAccessOff();
        return out;
    }
    dev.SetReceiverBinary();
    // The drift line must be exactly 11 characters. Binary mode is already on at this point, so it
    // is switched back before access is closed.
    if (list[1].size() != 11) {
        out.stop = TLoadOutcome::Stop::NoDrift;
        dev.SetReceiverNmea();
        dev.GpsAccessOff();
        return out;
    }
    // The clock comes from the current UTC time, not from the file's first line. ClockText joins
    // it with the drift line.
    out.clock = GpsTimeOf(utcNow());
    const QString clockText = ClockText(list[1], out.clock);
    const int firstEphemeris = 2 + kSatellites;
    // The almanac is sent only when the file holds every almanac line. Ephemeris is sent only when
    // there is at least one line after them, so a file with no ephemeris leaves ephemerisOk false.
    if (list.size() >= firstEphemeris)
        out.almanacOk = dev.SendAlmanac(list, &out.almanacFailedLine);
    if (list.size() > firstEphemeris) {
        out.ephemerisLines = int(list.size()) - firstEphemeris;
        out.ephemerisOk = dev.SendEphemeris(list, &out.ephemerisSent, &out.ephemerisFailedLine);
    }
    // The time is sent even when the almanac or the ephemeris failed.
    out.initSent = dev.SendInitDataSource(clockText);
    dev.SetReceiverNmea();
    dev.GpsAccessOff();
    return out;
}

} // namespace gpstransfer
