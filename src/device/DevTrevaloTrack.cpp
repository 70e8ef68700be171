// Track memory: pointers, erase, reading records through the cache, and the
// 27-byte point record.
#include "DevTrevalo.h"

#include <QDate>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTimeZone>
#include <algorithm>

#include "link/ModemWorker.h"

const QString TDevTrevalo::EmptyRecord(54, QLatin1Char('F'));

namespace
{
constexpr int kRecordChars = 54;
// "AAAA>" + record + CR LF, as a "read" reply carries each record.
constexpr int kRecordLineChars = 4 + 1 + kRecordChars + 2;

QString Hex4(int v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

bool HexValue(const QString &text, int from, int chars, quint32 &value)
{
    if (from + chars > text.size())
        return false;
    // toUInt accepts a sign or blanks; a record field holds hex digits only.
    // The range comes first: isxdigit is defined for byte values alone.
    for (int i = from; i < from + chars; ++i)
        if (text[i].unicode() >= 128 || !isxdigit(text[i].unicode()))
            return false;
    bool ok = false;
    value = text.mid(from, chars).toUInt(&ok, 16);
    return ok;
}

// Six digits of a field read as three two-digit numbers. A damaged field
// above 999999 has no such reading: its first digits would make a wrong date.
bool SixDigits(quint32 value, int &a, int &b, int &c)
{
    if (value > 999999)
        return false;
    QString digits = QString::number(value);
    if (digits.size() < 6)
        digits = digits.rightJustified(6, QLatin1Char('0'));
    a = digits.mid(0, 2).toInt();
    b = digits.mid(2, 2).toInt();
    c = digits.mid(4, 2).toInt();
    return true;
}

QString GeneralText(double v)
{
    QLocale loc = QLocale::system();
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc.toString(v, 'g', 15);
}
} // namespace

QString TrackNumberText(double v)
{
    return GeneralText(v);
}

bool TDevTrevalo::SplitRecordLine(const QString &line, int &address, QString &record)
{
    const QString t = line.trimmed();
    if (t.size() < 5 || t[4] != QLatin1Char('>'))
        return false;
    quint32 a = 0;
    if (!HexValue(t, 0, 4, a) || int(a) >= RecordSlots)
        return false;
    address = int(a);
    record = t.mid(5);
    return true;
}

bool TDevTrevalo::ReadPoint(int &pointer)
{
    QString value;
    if (!Query(QStringLiteral("point"), value))
        return false;
    quint32 p = 0;
    if (value.size() != 4 || !HexValue(value, 0, 4, p))
        return false;
    pointer = int(p);
    return true;
}

bool TDevTrevalo::ReadNsPoint(QString &value)
{
    return Query(QStringLiteral("nspoint"), value);
}

bool TDevTrevalo::WriteNsPoint(const QString &hexDigits)
{
    QString value;
    return Query(QStringLiteral("nspoint") + hexDigits, value);
}

bool TDevTrevalo::EraseHistory()
{
    QString reply;
    if (!QueryTimed(QStringLiteral("erase"), reply, true, 25000))
        return false;
    RecordCache.clear();
    return true;
}

int TDevTrevalo::ReadRangeTimeoutMs(int first, int last)
{
    return std::max(2500, (last - first + 1) * 1000);
}

bool TDevTrevalo::ReadRange(int first, int last, QStringList &lines)
{
    lines.clear();
    QString reply;
    if (!QueryTimed(QStringLiteral("read") + Hex4(first) + Hex4(last), reply, false,
                    ReadRangeTimeoutMs(first, last)))
        return false;
    const qsizetype ok = modemtext::FindResultLine(reply, QStringLiteral("OK"), Qt::CaseSensitive);
    const QString body = (ok >= 0 ? reply.left(ok) : reply).trimmed();
    // Only a whole line for an address of the range enters the cache, once:
    // an echo, a damaged key or a cut record must not stand for a slot later.
    // A cut record of the range is handed on uncached, so it shows as what
    // it is and is asked for again next time.
    QSet<int> seen;
    QMap<int, QString> cut;
    for (const QString &raw :
         body.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        int address = 0;
        QString record;
        if (!SplitRecordLine(raw, address, record) || address < first || address > last ||
            seen.contains(address))
            continue;
        const QString line = Hex4(address) + QLatin1Char('>') + record;
        if (record.size() != kRecordChars) {
            if (!cut.contains(address))
                cut.insert(address, line);
            continue;
        }
        seen.insert(address);
        lines << line;
        RecordCache << line;
    }
    for (auto it = cut.cbegin(); it != cut.cend(); ++it)
        if (!seen.contains(it.key()))
            lines << it.value();
    std::sort(lines.begin(), lines.end());
    if (seen.size() != last - first + 1) {
        DamagedRanges << std::make_pair(first, last);
        return false;
    }
    return true;
}

int TDevTrevalo::FindCached(int address) const
{
    const QString key = Hex4(address);
    for (int i = 0; i < RecordCache.size(); ++i)
        if (RecordCache[i].size() >= 5 && RecordCache[i][4] == QLatin1Char('>') &&
            RecordCache[i].left(4).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TDevTrevalo::DropCached(int address)
{
    const int i = FindCached(address);
    if (i >= 0)
        RecordCache.removeAt(i);
}

bool TDevTrevalo::ReadRecords(int start, int count, QStringList &lines)
{
    DamagedRanges.clear();
    return readRecords(start, count, lines, 0, count) == RangeRead::Whole;
}

// base: addresses of the caller's range settled before this part; total: the
// caller's count, so the progress runs once over a range that wraps. A
// damaged reply still gives its lines and the reading goes on; a failed
// exchange ends it.
TDevTrevalo::RangeRead TDevTrevalo::readRecords(int start, int count, QStringList &lines, int base,
                                                int total)
{
    lines.clear();
    if (count <= 0 || start < 0 || start >= RecordSlots)
        return RangeRead::Whole;
    if (start + count - 1 > LastRecordAddress) {
        const int high = RecordSlots - start;
        QStringList part;
        const RangeRead top = readRecords(start, high, part, base, total);
        if (top == RangeRead::Failed)
            return top;
        lines << part;
        const RangeRead low = readRecords(0, count - high, part, base + high, total);
        if (low == RangeRead::Failed)
            return low;
        lines << part;
        return std::max(top, low);
    }
    RangeRead result = RangeRead::Whole;
    int run = 0;
    int done = base;
    const auto settle = [&](int n) {
        done += n;
        if (RecordProgress)
            RecordProgress(done, total);
    };
    // A long range advances as its lines arrive, not only when it ends.
    const auto readRun = [&](int first, int last, QStringList &part) {
        const qsizetype damagedBefore = DamagedRanges.size();
        bool whole;
        if (!RecordProgress) {
            whole = ReadRange(first, last, part);
        } else {
            const int before = done, n = last - first + 1;
            const std::function<void(int, int)> progress = RecordProgress;
            modem_->SetReplyObserver([progress, before, n, total](int chars) {
                progress(before + std::min(n - 1, chars / kRecordLineChars), total);
            });
            // Removed however the read ends: a link error passes through
            // here, and the hang-up after it must not report into a
            // finished download.
            const auto removeObserver = qScopeGuard([this] { modem_->SetReplyObserver({}); });
            whole = ReadRange(first, last, part);
        }
        if (!whole)
            result = std::max(result, DamagedRanges.size() > damagedBefore ? RangeRead::Damaged
                                                                           : RangeRead::Failed);
        return result != RangeRead::Failed;
    };
    QStringList part;
    for (int a = start; a < start + count; ++a) {
        const int i = FindCached(a);
        if (i < 0) {
            ++run;
            continue;
        }
        if (run > 0) {
            if (!readRun(a - run, a - 1, part))
                return result;
            lines << part;
            settle(run);
            run = 0;
        }
        lines << RecordCache[i];
        settle(1);
    }
    if (run > 0) {
        const int last = start + count - 1;
        if (!readRun(last - run + 1, last, part))
            return result;
        lines << part;
        settle(run);
    }
    return result;
}

bool TDevTrevalo::CheckRecord(int address, const QString &text)
{
    unsigned sum = unsigned((address >> 8) & 0xFF) + unsigned(address & 0xFF);
    for (int i = 0; i + 1 < text.size(); i += 2) {
        quint32 b = 0;
        if (!HexValue(text, i, 2, b))
            return false;
        sum += b;
    }
    return (sum & 0xFF) == 0;
}

bool TDevTrevalo::DecodeRecord(const QString &text, TrackPoint &point)
{
    point = TrackPoint();
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc());
    point.RecordTime = zero;

    // Position, date and time: a part that cannot be read leaves the time zero.
    [&] {
        quint32 v = 0;
        if (!HexValue(text, 0, 8, v))
            return;
        point.LatitudeSign = (v & 0x80000000u) ? -1 : 1;
        point.LatitudeValue = double(v & 0x7FFFFFFFu) / 100000.0;
        if (!HexValue(text, 8, 8, v))
            return;
        point.LongitudeSign = (v & 0x80000000u) ? -1 : 1;
        point.LongitudeValue = double(v & 0x7FFFFFFFu) / 100000.0;
        quint32 date = 0, time = 0;
        if (!HexValue(text, 16, 6, date) || !HexValue(text, 22, 6, time))
            return;
        int d, m, y, hh, mm, ss;
        if (!SixDigits(date, d, m, y) || !SixDigits(time, hh, mm, ss))
            return;
        const int century = QDate::currentDate().year() / 100 * 100;
        const QDate qd(century + y, m, d);
        const QTime qt(hh, mm, ss);
        if (qd.isValid() && qt.isValid())
            point.RecordTime = QDateTime(qd, qt, QTimeZone::utc());
    }();

    quint32 v = 0;
    if (!HexValue(text, 28, 8, v))
        return false;
    point.SpeedKmh = double(qint32(v)) / 1000.0 * 1.852;
    if (!HexValue(text, 48, 2, v))
        return false;
    point.Input1On = (v & 1) == 0;
    point.Input2On = (v & 2) != 0;
    if (!HexValue(text, 50, 2, v))
        return false;
    point.RecordType = int(v);
    if (!HexValue(text, 36, 4, v))
        return false;
    point.AltitudeMetres = double(qint16(quint16(v))) / 10.0;
    point.AltitudeText = GeneralText(point.AltitudeMetres);
    if (!HexValue(text, 40, 2, v))
        return false;
    point.SatellitesText = QString::number(v);
    if (!HexValue(text, 42, 2, v))
        return false;
    point.Fix = int(v);
    point.FixText = v == 1   ? QStringLiteral("not available")
                    : v == 2 ? QStringLiteral("2D fix")
                    : v == 3 ? QStringLiteral("3D fix")
                             : QString();
    if (!HexValue(text, 44, 2, v))
        return false;
    point.SignalText = QString::number(v);
    return true;
}
