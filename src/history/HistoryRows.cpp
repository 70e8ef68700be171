/*
 * Turns tracker history records into table rows for the History page and pages through the
 * tracker's ring of record slots. The history functions format single values and build one row;
 * BuildRow decodes the record through TDevTrevalo. THistoryDownload reads pages with
 * dev_.ReadRecords and keeps dev_.History.Oldest and Newest as the addresses of the page now
 * shown. It hands each row to the rows_ sink and messages to memo_. Page settings such as column
 * count, coordinate format, read-from text and NS point text come from callbacks in values_, and
 * any of those callbacks may be absent.
 */
#include "history/HistoryRows.h"

#include <QLocale>

#include "platform/DateText.h"
#include <cmath>

#include "pages/InputController.h"

namespace
{
// Four upper-case hex digits: 0x1a gives "001A".
QString Hex4(int v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}
} // namespace

namespace history
{

// Returns 14 captions for kWideColumns and 10 otherwise. These match BuildRow's caption plus
// sub-items, so the two must change together.
QStringList ColumnCaptions(int columns)
{
    QStringList c{QStringLiteral("RID"),    QStringLiteral("Тип"),     QStringLiteral("Дата"),
                  QStringLiteral("Широта"), QStringLiteral("Долгота"), QStringLiteral("Скорость"),
                  QStringLiteral("Вх1"),    QStringLiteral("Вх2")};
    if (columns == kWideColumns)
        c << QStringLiteral("Высота над уровнем моря (м)") << QStringLiteral("Кол-во спутников")
          << QStringLiteral("2/3 D fix") << QStringLiteral("Уровень приема (dBHz)");
    c << QStringLiteral("КС") << QStringLiteral("Запись");
    return c;
}

// One width for each of the 10 narrow captions.
QList<int> NarrowColumnWidths()
{
    return {50, 70, 100, 100, 100, 100, 40, 40, 39, 386};
}

QString FormatCoordinate(bool isLatitude, int sign, double value)
{
    const QChar letter = isLatitude ? (sign < 0 ? u'S' : u'N') : (sign < 0 ? u'W' : u'E');
    const double whole = std::floor(value / 100.0);
    const double minutes = (value / 100.0 - whole) * 100.0;
    const double degrees = whole + minutes / 60.0;
    // Hundredths of an arc-second; a tie goes to the even neighbour.
    qint64 total = qint64(std::nearbyint(degrees * 60.0 * 60.0 * 100.0));
    const int hundredths = int(total % 100);
    total /= 100;
    const int seconds = int(total % 60);
    total /= 60;
    const int mins = int(total % 60);
    total /= 60;
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QString::number(total) + u'°' + two(mins) + u'\'' + two(seconds) + u'.' +
           two(hundredths) + u'"' + letter;
}

QString CoordinateText(bool dms, bool isLatitude, int sign, double value)
{
    if (dms)
        return FormatCoordinate(isLatitude, sign, value);
    // The decimal form shows the stored value with its sign, without converting it to degrees.
    return TrackNumberText(sign * value);
}

QString LocalDateText(const QDateTime &local)
{
    // The system's layout with Russian month names, as in the memo.
    const QString date = datetext::ShortDate(local.date());
    // A record at exactly midnight shows the date alone.
    if (local.time() == QTime(0, 0))
        return date;
    return date + u' ' + datetext::LongTime(local.time());
}

QString RecordTypeText(int type)
{
    switch (type) {
    case 1:
        return QStringLiteral("По времени");
    case 2:
        return QStringLiteral("По смещению");
    case 3:
        return QStringLiteral("По событию");
    default:
        // An unknown type is shown as its number.
        return QString::number(type);
    }
}

TRow BuildRow(const QString &addressText, const QString &record, int columns, bool dms)
{
    TRow row;
    row.caption = addressText;
    // A blank row has columns−2 single spaces and then the raw record, so with the caption it
    // fills every column. keepCached tells the caller whether to keep the cached slot.
    const auto blank = [&](bool keep) {
        row.subItems.clear();
        for (int i = 0; i < columns - 2; ++i)
            row.subItems << QStringLiteral(" ");
        row.subItems << record;
        row.keepCached = keep;
        row.valid = false;
    };
    TrackPoint p;
    // A record of another length was cut or run on in transit.
    if (record.size() != TDevTrevalo::EmptyRecord.size() || !TDevTrevalo::DecodeRecord(record, p) ||
        record == TDevTrevalo::EmptyRecord) {
        blank(false);
        return row;
    }
    bool addressOk = false;
    const int address = addressText.toInt(&addressOk, 16);
    // A decoded record with an unreadable address is still blanked, but its cache is kept.
    if (!addressOk || columns < 2) {
        blank(true);
        return row;
    }
    const auto onOff = [](bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); };
    row.subItems << RecordTypeText(p.RecordType) << LocalDateText(UtcToLocal(p.RecordTime))
                 << CoordinateText(dms, true, p.LatitudeSign, p.LatitudeValue)
                 << CoordinateText(dms, false, p.LongitudeSign, p.LongitudeValue)
                 << TrackNumberText(p.SpeedKmh) << onOff(p.Input1On) << onOff(p.Input2On);
    if (columns == kWideColumns)
        row.subItems << p.AltitudeText << p.SatellitesText << p.FixText << p.SignalText;
    // The check column is worked out from the record together with its address.
    row.subItems << (TDevTrevalo::CheckRecord(address, record) ? QStringLiteral("ДА")
                                                               : QStringLiteral("НЕТ"))
                 << record;
    row.valid = true;
    return row;
}

} // namespace history

const QString THistoryDownload::NsPointWriteError =
    QStringLiteral("Ошибка при записи указателя не переданной истории!");
const QString THistoryDownload::ReadFromOutOfRange = QStringLiteral(
    "Адрес начала чтения истории вне памяти трекера (0000–FFDF), история не прочитана: ");
const QString THistoryDownload::DamagedReply =
    QStringLiteral("Ответ трекера на чтение истории повреждён, показаны целые записи; адреса: ");

THistoryDownload::THistoryDownload(TDevTrevalo &dev, const THistoryPageValues &values, RowSink rows,
                                   MemoSink memo)
    : dev_(dev), values_(values), rows_(std::move(rows)), memo_(std::move(memo))
{
}

// Returns true only for a whole answer. A damaged answer still shows its rows and reports the
// damaged address ranges through memo_.
bool THistoryDownload::readPage(int start, int count)
{
    QStringList lines;
    const bool whole = dev_.ReadRecords(start, count, lines);
    // A failed exchange shows nothing. A damaged answer shows the records
    // that came whole (and a cut one as a blank row carrying its text) and
    // says which addresses it hit.
    if (!whole && dev_.DamagedRanges.isEmpty())
        return false;
    if (!whole && memo_) {
        QStringList ranges;
        for (const auto &[first, last] : dev_.DamagedRanges)
            ranges << Hex4(first) + u'-' + Hex4(last);
        memo_(DamagedReply + ranges.join(QStringLiteral(", ")));
    }
    ShowRecordList(lines);
    if (!whole) {
        // Paging goes on from the page asked for, past a slot that never
        // comes whole.
        dev_.History.Oldest = start;
        // Wraps at the ring's end, so a request that ran past the last slot gives a Newest near
        // the ring's start.
        dev_.History.Newest = (start + count - 1) % TDevTrevalo::RecordSlots;
    }
    return whole;
}

// Shows the page that ends just before slot p. When p is smaller than a page, the page runs past
// the ring's end. The last slot is read first: if it is still empty, the ring has not wrapped and
// only slots 0 to p−1 can be shown.
void THistoryDownload::showBefore(int p, bool headWhenTopEmpty)
{
    if (p >= history::kPageRecords) {
        readPage(p - history::kPageRecords, history::kPageRecords);
        return;
    }
    QStringList top;
    // If the last slot cannot be read, nothing is shown.
    if (!dev_.ReadRecords(TDevTrevalo::LastRecordAddress, 1, top) || top.isEmpty())
        return;
    int address = 0;
    QString record;
    TDevTrevalo::SplitRecordLine(top.constFirst(), address, record);
    if (record == TDevTrevalo::EmptyRecord) {
        dev_.DropCached(TDevTrevalo::LastRecordAddress);
        // Newer paging passes false, so at the ring's unwrapped head it shows nothing rather than
        // the same head again. p of 0 also shows nothing.
        if (headWhenTopEmpty && p > 0)
            readPage(0, p);
        return;
    }
    readPage(TDevTrevalo::RecordSlots - history::kPageRecords + p, history::kPageRecords);
}

// Starts from the tracker's point. If the read-from field is visible and holds exactly four hex
// digits, that value is used instead. For example, "-0FF" parses as −255 and is ignored, and
// "12G4" is ignored too.
void THistoryDownload::ShowLatestRecords()
{
    int p = 0;
    if (!dev_.ReadPoint(p))
        return;
    if (values_.readFromVisible && values_.readFromVisible()) {
        const QString text = values_.readFromText ? values_.readFromText() : QString();
        bool ok = false;
        const int from = text.toInt(&ok, 16);
        if (text.size() == 4 && ok && from >= 0) {
            // A start beyond the ring cannot be read: said, not replaced by
            // the tracker's pointer behind the user's back.
            if (from >= TDevTrevalo::RecordSlots) {
                if (memo_)
                    memo_(ReadFromOutOfRange + text.toUpper());
                return;
            }
            p = from;
        }
    }
    showBefore(p);
}

void THistoryDownload::ShowOlderRecords()
{
    // A negative Oldest means no window has been set yet, so nothing is read.
    if (dev_.History.Oldest < 0)
        return;
    showBefore(dev_.History.Oldest);
}

void THistoryDownload::ShowNewerRecords()
{
    if (dev_.History.Newest < 0)
        return;
    // Aims one page past Newest, so showBefore reads Newest+1 through Newest+kPageRecords. For
    // example, Newest 99 with a page of 20 gives 120, which reads 100 to 119.
    const int a = (dev_.History.Newest + history::kPageRecords + 1) % TDevTrevalo::RecordSlots;
    showBefore(a, false);
}

void THistoryDownload::RunEraseHistory()
{
    // The window is reset only after a successful erase.
    if (dev_.EraseHistory())
        dev_.History = HistoryWindow();
}

void THistoryDownload::RunNsPoint()
{
    // An empty field reads the NS point instead of writing it, and reports it in upper case.
    const QString text = values_.nsPointText ? values_.nsPointText() : QString();
    if (text.isEmpty()) {
        QString value;
        if (dev_.ReadNsPoint(value) && NsPointRead)
            NsPointRead(value.toUpper());
        return;
    }
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    bool hex = ok;
    // Only ASCII hex digits pass, so signs and other characters that toUInt might accept are
    // refused.
    for (QChar c : text)
        hex = hex && c.unicode() < 128 && isxdigit(c.unicode());
    // One to four digits are written padded and upper-case, so "a1" becomes "00A1". A bad entry
    // and a failed write give the same message.
    if (!hex || text.size() > 4 ||
        !dev_.WriteNsPoint(QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper())) {
        if (memo_)
            memo_(NsPointWriteError);
    }
}

void THistoryDownload::ShowRecordList(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    int first = 0, last = 0;
    QString record;
    // The window is updated only when both the first and the last line split into an address.
    if (TDevTrevalo::SplitRecordLine(lines.constFirst(), first, record) &&
        TDevTrevalo::SplitRecordLine(lines.constLast(), last, record)) {
        dev_.History.Oldest = first;
        dev_.History.Newest = last;
    }
    // The page's format and columns are taken once for the whole list: a
    // page is built in well under a second, and every value taken from the
    // window costs the worker a round trip to it.
    columns_ = values_.columnCount ? values_.columnCount() : history::kWideColumns;
    dms_ = values_.dmsFormat && values_.dmsFormat();
    // Lines arrive oldest first and are added last to first, so the newest record comes first.
    // Each line is a 4-character address, one separator, then the record.
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        const QString &line = lines[i];
        AddHistoryRow(line.left(4), line.mid(5));
    }
    // The reset to −1 makes a separate AddHistoryRow call read the page settings itself.
    columns_ = -1;
}

void THistoryDownload::AddHistoryRow(const QString &addressText, const QString &record)
{
    int columns = columns_;
    bool dms = dms_;
    if (columns < 0) {
        columns = values_.columnCount ? values_.columnCount() : history::kWideColumns;
        dms = values_.dmsFormat && values_.dmsFormat();
    }
    const history::TRow row = history::BuildRow(addressText, record, columns, dms);
    // Slots whose rows should not be cached, empty or undecodable ones, are dropped from the
    // cache.
    if (!row.keepCached)
        dev_.DropCached(addressText.toInt(nullptr, 16));
    if (rows_)
        rows_(row);
}
