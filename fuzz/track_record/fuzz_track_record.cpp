// A "read" reply as the line delivers it, split into records, each checked,
// decoded and turned into a table row. Input: two bytes of start address,
// one byte of record count (1 to 32), then the reply (Windows-1251 bytes).
#include "FuzzCheck.h"
#include "ReplyExchange.h"
#include "device/DevTrevalo.h"
#include "device/ModemExchange.h"
#include "history/HistoryRows.h"
#include "platform/Cp1251.h"

#include <QRegularExpression>
#include <QSet>

namespace
{
// A line the cache or a caller gets: "AAAA>" and a whole record.
bool wellFormed(const QString &line, int &address)
{
    QString record;
    return line.size() == 5 + 54 && TDevTrevalo::SplitRecordLine(line, address, record) &&
           record.size() == 54 && line.left(4) == line.left(4).toUpper();
}

void checkRecord(const QString &addressText, const QString &record)
{
    TrackPoint p;
    const bool decoded = TDevTrevalo::DecodeRecord(record, p);
    // The time is a real instant or the zero date-time, never invalid.
    FUZZ_CHECK(p.RecordTime.isValid());
    FUZZ_CHECK(p.LatitudeValue >= 0 && p.LongitudeValue >= 0);
    FUZZ_CHECK(p.LatitudeSign == 1 || p.LatitudeSign == -1);
    if (decoded)
        FUZZ_CHECK(!p.SatellitesText.isEmpty() && !p.SignalText.isEmpty());
    for (int columns : {history::kWideColumns, history::kNarrowColumns}) {
        for (bool dms : {false, true}) {
            const history::TRow row = history::BuildRow(addressText, record, columns, dms);
            FUZZ_CHECK(row.subItems.size() == columns - 1);
            FUZZ_CHECK(row.subItems.last() == record);
            FUZZ_CHECK(!row.valid || decoded);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const int start = ((data[0] << 8) | data[1]) % TDevTrevalo::RecordSlots;
    const int count = data[2] % 32 + 1;
    ReplyExchange ex;
    ex.reply = cp1251::toUnicode(FuzzBytes(data + 3, size - 3));

    // Every line of the reply through the record rules on its own.
    for (const QString &raw :
         ex.reply.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        int address = -1;
        QString record;
        if (TDevTrevalo::SplitRecordLine(raw, address, record)) {
            FUZZ_CHECK(address >= 0 && address < TDevTrevalo::RecordSlots);
            TDevTrevalo::CheckRecord(address, record);
            checkRecord(raw.trimmed().left(4), record);
        }
        TDevTrevalo::CheckRecord(start, raw);
        checkRecord(QStringLiteral("%1").arg(start, 4, 16, QLatin1Char('0')), raw);
    }

    // The reply as the answer to a range of the track memory, which may wrap.
    TDevTrevalo dev(&ex);
    int lastDone = 0;
    dev.RecordProgress = [&](int done, int total) {
        FUZZ_CHECK(total == count && done > lastDone && done <= total);
        lastDone = done;
    };
    QStringList lines;
    const bool ok = dev.ReadRecords(start, count, lines);
    if (ok) {
        FUZZ_CHECK(lines.size() == count);
        FUZZ_CHECK(lastDone == count);
        for (int i = 0; i < lines.size(); ++i) {
            int address = -1;
            FUZZ_CHECK(wellFormed(lines[i], address));
            FUZZ_CHECK(address == (start + i) % TDevTrevalo::RecordSlots);
        }
    } else {
        // A damaged reply gives what came: one line at most per address.
        FUZZ_CHECK(!dev.DamagedRanges.isEmpty());
        FUZZ_CHECK(lines.size() <= count);
    }
    // The cache holds only whole records, one line per address.
    QSet<int> cached;
    for (const QString &line : dev.RecordCache) {
        int address = -1;
        FUZZ_CHECK(wellFormed(line, address));
        FUZZ_CHECK(!cached.contains(address));
        cached.insert(address);
        FUZZ_CHECK(dev.FindCached(address) >= 0);
    }
    return 0;
}
