// Track records, the cache walk, the rows of the History table and the
// export bytes, without a tracker.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include "device/DevTrevalo.h"
#include "history/HistoryExport.h"
#include "history/HistoryRows.h"
#include "history/fHistory.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace
{

// A record built here from the format, apart from the tool's decoder: the
// fields most significant byte first, the last byte balancing the sum.
struct RecordFields {
    // MakeRecord writes each field at a fixed byte width (4, 4, 3, 3, 4, 2, then six single bytes)
    // and keeps only the low bytes, so a value wider than its field loses its high bytes.
    quint32 lat = 0x2381D959; // 5957.12345 N
    quint32 lon = 0x0004A1AC; // 0302.5 E -> 302.5 * 1000 ... set per test
    // Date and time are six-digit decimal numbers stored as plain integers. Day-month-year and
    // hour-minute-second are read back, as DecodesEveryField shows.
    quint32 date = 160511;
    quint32 time = 120000;
    qint32 speed = 10000;
    qint16 alt = 1234;
    quint8 sats = 7, fix = 3, signal = 40, b23 = 0x11, inputs = 0x01, type = 1;
};

// Builds a 27-byte record, 26 field bytes plus a checksum, and returns it as 54 upper-case hex
// characters, the length that the empty-slot and odd-length tests measure against.
QString MakeRecord(int address, const RecordFields &f)
{
    QByteArray b;
    // Appends the low n bytes of v, most significant first. A negative altitude such as -50 is
    // cast to quint16 first and comes out as FF CE.
    const auto be = [&](quint64 v, int n) {
        for (int i = n - 1; i >= 0; --i)
            b += char((v >> (8 * i)) & 0xFF);
    };
    be(f.lat, 4);
    be(f.lon, 4);
    be(f.date, 3);
    be(f.time, 3);
    be(quint32(f.speed), 4);
    be(quint16(f.alt), 2);
    be(f.sats, 1);
    be(f.fix, 1);
    be(f.signal, 1);
    be(f.b23, 1);
    be(f.inputs, 1);
    be(f.type, 1);
    // The address enters the sum as its high byte and its low byte, so 0x0001 and 0x0100 add the
    // same total. ChecksumIncludesTheAddress relies on this.
    unsigned sum = unsigned(address >> 8) + unsigned(address & 0xFF);
    for (char c : b)
        sum += quint8(c);
    // Brings the whole sum to a multiple of 256. A sum of 0x1234 leaves 0x34 = 52, so 204 (0xCC)
    // is appended. The outer % 256 turns 256 into 0 when the sum is already a multiple.
    b += char((256 - sum % 256) % 256);
    return QString::fromLatin1(b.toHex().toUpper());
}

// Four upper-case hex digits, zero-padded: 255 gives "00FF" and 65503 gives "FFDF". The addresses
// used here never need more than four digits.
QString Hex4(int v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

// A tracker's track memory behind the exchange: "point", "nspoint", "read"
// and "erase", each command and its time-out recorded.
class TrackFake : public IModemExchange
{
  public:
    // Keyed by address. Record() answers TDevTrevalo::EmptyRecord for any address not in the map,
    // so unfilled memory reads as empty slots.
    QMap<int, QString> records; // missing: empty slot
    // Replies to the bare "+point" and "+nspoint" queries. ReadPointTakesExactlyFourHexDigits
    // overwrites point with malformed values.
    QString point = QStringLiteral("0100");
    QString nspoint = QStringLiteral("0042");
    // sent and timeouts grow in step, one entry for each Exchange call.
    QStringList sent;
    QList<int> timeouts;
    QSet<QString> failing;       // command lines answered with nothing
    bool dropMiddleLine = false; // next read reply misses a line
    int cutAddress = -1;         // read replies cut this record short
    bool throwOnRead = false;    // the link fails during a read reply

    QString Record(int a) const { return records.value(a, TDevTrevalo::EmptyRecord); }

    // Each call is logged in sent and timeouts before the failure check, so tests also see
    // commands that failed. The expectations require every command to wait for "OK" with three
    // tries.
    bool Exchange(const QString &command, QString &reply, const QString &expected, int tries,
                  int timeoutMs, bool) override
    {
        EXPECT_EQ(expected, QStringLiteral("OK"));
        EXPECT_EQ(tries, 3);
        sent << command;
        timeouts << timeoutMs;
        reply.clear();
        // A failing command returns false with an empty reply, as a dead link would.
        if (failing.contains(command))
            return false;
        if (command == QLatin1String("+point")) {
            reply = QStringLiteral("point>") + point + QStringLiteral("\r\nOK\r\n");
        } else if (command == QLatin1String("+nspoint")) {
            reply = QStringLiteral("nspoint>") + nspoint + QStringLiteral("\r\nOK\r\n");
        } else if (command.startsWith(QLatin1String("+nspoint"))) {
            nspoint = command.mid(8);
            reply = QStringLiteral("OK\r\n");
        } else if (command == QLatin1String("+erase")) {
            records.clear();
            reply = QStringLiteral("OK\r\n");
        } else if (command.startsWith(QLatin1String("+read")) && command.size() == 13) {
            const int first = command.mid(5, 4).toInt(nullptr, 16);
            const int last = command.mid(9, 4).toInt(nullptr, 16);
            QStringList lines;
            for (int a = first; a <= last; ++a)
                lines << Hex4(a) + QLatin1Char('>') + Record(a);
            // Drops the middle line once. For a 32-line read of E0..FF this is index 16, address
            // F0, the one address DamagedOrFailedReadKeepsWhatCameWhole expects to be read again.
            if (dropMiddleLine) {
                dropMiddleLine = false;
                lines.removeAt(lines.size() / 2);
            }
            // Shortens the record at cutAddress by 20 characters but keeps its "AAAA>" key, so
            // only the record's length shows the damage.
            if (cutAddress >= first && cutAddress <= last)
                lines[cutAddress - first].chop(20);
            // Lines are joined with CRLF and closed by "OK". The observer is then called once per
            // line with the character count up to and including that line's newline, the growing
            // total a line-by-line arrival would deliver.
            reply = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\nOK\r\n");
            // The reply arrives a line at a time.
            if (observer)
                for (qsizetype at = reply.indexOf(u'\n'); at >= 0;
                     at = reply.indexOf(u'\n', at + 1))
                    observer(int(at + 1));
            // The throw comes after the observer has seen every line.
            // LinkErrorDuringAReadRemovesTheObserver uses this to check that the device clears the
            // observer on an exception.
            if (throwOnRead)
                throw std::runtime_error("carrier lost");
        } else {
            // Any other command fails, including a read whose length is not 13.
            return false;
        }
        return true;
    }
    // Track memory never uses the hex exchange, so any call here fails the test.
    bool ExchangeHex(const QString &, QString &, const QString &, int, int) override
    {
        ADD_FAILURE() << "no hex exchange expected";
        return false;
    }
    std::function<void(int)> observer;
    // Kept so that Exchange can call it and tests can check afterwards whether the device cleared
    // it.
    void SetReplyObserver(std::function<void(int)> o) override { observer = std::move(o); }
    // Fills from..to inclusive with valid records. The seconds vary with the address (a % 60) so
    // neighbouring records differ, and each checksum is made for its own address.
    void FillRecords(int from, int to)
    {
        for (int a = from; a <= to; ++a) {
            RecordFields f;
            f.time = 100000 + quint32(a % 60);
            records[a] = MakeRecord(a, f);
        }
    }
};

// For example, ReadCmd(0xE0, 0xFF) gives "+read00E000FF", the form the fake parses.
QString ReadCmd(int first, int last)
{
    return QStringLiteral("+read") + Hex4(first) + Hex4(last);
}

} // namespace

TEST(TrackRecord, ChecksumIncludesTheAddress)
{
    const QString r = MakeRecord(0x0000, RecordFields());
    EXPECT_TRUE(TDevTrevalo::CheckRecord(0x0000, r));
    // The same characters checked at another address fail, because the address is part of the sum.
    EXPECT_FALSE(TDevTrevalo::CheckRecord(0x0001, r));
    // 0001 and 0100 add the same two bytes.
    const QString r1 = MakeRecord(0x0001, RecordFields());
    EXPECT_TRUE(TDevTrevalo::CheckRecord(0x0100, r1));
    QString broken = r;
    // Character 10 lies in the longitude field. 'G' is not a hex digit, so the check fails.
    broken[10] = QLatin1Char('G');
    EXPECT_FALSE(TDevTrevalo::CheckRecord(0x0000, broken));
    // An odd trailing character is not summed.
    EXPECT_TRUE(TDevTrevalo::CheckRecord(0x0000, r + QLatin1Char('7')));
}

TEST(TrackRecord, DecodesEveryField)
{
    RecordFields f;
    // Bit 31 of the latitude marks south; the remaining bits carry the same value as the default.
    f.lat = 0xA381D959;              // 5957.12345 S
    // Bit 31 marks west. The other bits, 301950000, must come back as 3019.5, so the field holds
    // the value times 100000.
    f.lon = 301950000u | (1u << 31); // 3019.5 W
    f.date = 311211;
    f.time = 235959;
    f.speed = 54000; // 54 knots
    // Stored as -50 but expected as the text "-5", one tenth of the field.
    f.alt = -50;
    f.sats = 9;
    f.fix = 2;
    f.signal = 41;
    f.inputs = 0x02; // input 1 on (bit 0 low), input 2 on
    f.type = 7;
    TrackPoint p;
    ASSERT_TRUE(TDevTrevalo::DecodeRecord(MakeRecord(5, f), p));
    EXPECT_EQ(p.LatitudeSign, -1);
    EXPECT_DOUBLE_EQ(p.LatitudeValue, 5957.12345);
    EXPECT_EQ(p.LongitudeSign, -1);
    EXPECT_DOUBLE_EQ(p.LongitudeValue, 3019.5);
    // The two-digit year 11 is placed in the current century, so the expected date follows the
    // year the test runs in.
    const int century = QDate::currentDate().year() / 100 * 100;
    EXPECT_EQ(p.RecordTime,
              QDateTime(QDate(century + 11, 12, 31), QTime(23, 59, 59), QTimeZone::utc()));
    // The 54000 thousandths of a knot are expected in km/h, at 1.852 km/h per knot.
    EXPECT_DOUBLE_EQ(p.SpeedKmh, 54 * 1.852);
    EXPECT_TRUE(p.Input1On);
    EXPECT_TRUE(p.Input2On);
    EXPECT_EQ(p.RecordType, 7);
    EXPECT_EQ(p.AltitudeText, QStringLiteral("-5"));
    EXPECT_EQ(p.SatellitesText, QStringLiteral("9"));
    EXPECT_EQ(p.FixText, QStringLiteral("2D fix"));
    EXPECT_EQ(p.SignalText, QStringLiteral("41"));
    // In a 14-column row the first sub-item is the record type. Type 7 is shown as its number,
    // while type 1 shows a text in RowFollowsTheColumnCount.
    EXPECT_EQ(history::BuildRow(QStringLiteral("0005"), MakeRecord(5, f), 14, false).subItems[0],
              QStringLiteral("7"));
}

TEST(TrackRecord, UnreadableDateGivesTheZeroTimeOnly)
{
    // The fallback time for any date or time that cannot be read as a calendar value. The other
    // fields must still decode.
    const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc());
    // Date is DDMMYY and time HHMMSS. So 178811 means day 17 of month 88, 240000 means hour 24,
    // 126000 means minute 60, and seven digits overflow either form.
    struct Case {
        const char *name;
        quint32 date, time;
    } cases[] = {{"date 0", 0, 120000},
                 {"day 17 month 88", 178811, 120000},
                 {"hour 24", 160511, 240000},
                 {"minute 60", 160511, 126000},
                 {"date of seven digits", 1311211, 120000},
                 {"time of seven digits", 160511, 1230000}};
    for (const Case &c : cases) {
        RecordFields f;
        f.date = c.date;
        f.time = c.time;
        // A speed of 1000 must still give 1.852 km/h, showing that a bad time does not stop the
        // rest of the decode.
        f.speed = 1000;
        TrackPoint p;
        ASSERT_TRUE(TDevTrevalo::DecodeRecord(MakeRecord(1, f), p)) << c.name;
        EXPECT_EQ(p.RecordTime, zero) << c.name;
        EXPECT_DOUBLE_EQ(p.SpeedKmh, 1.852) << c.name;
        EXPECT_EQ(p.FixText, QStringLiteral("3D fix")) << c.name;
    }
    // A latitude that is not hexadecimal: the time is zero, the rest decodes.
    QString r = MakeRecord(1, RecordFields());
    // Character 3 lies inside the latitude's eight hex characters.
    r[3] = QLatin1Char('x');
    TrackPoint p;
    EXPECT_TRUE(TDevTrevalo::DecodeRecord(r, p));
    EXPECT_EQ(p.RecordTime, zero);
    // Speed, inputs, type, altitude or the counts unreadable: no decode.
    for (int pos : {30, 48, 51, 37, 41, 43, 45}) {
        // Positions in the 54-character record: 30 speed, 37 altitude, 41, 43 and 45 the three
        // single-byte status fields, 48 inputs, 51 type.
        QString bad = MakeRecord(1, RecordFields());
        bad[pos] = QLatin1Char('Z');
        EXPECT_FALSE(TDevTrevalo::DecodeRecord(bad, p)) << pos;
    }
    // Forty characters end before the inputs and type, so the record does not decode.
    EXPECT_FALSE(TDevTrevalo::DecodeRecord(MakeRecord(1, RecordFields()).left(40), p));
}

TEST(TrackRecord, EmptySlotIsTheWholeRunOfF)
{
    // A full-length all-F record is an empty slot. It shows eight blank cells plus the raw text
    // and is not kept cached, so it is read again once the tracker writes there.
    const auto row = history::BuildRow(QStringLiteral("0007"), TDevTrevalo::EmptyRecord, 10, false);
    EXPECT_FALSE(row.keepCached);
    EXPECT_EQ(row.subItems, QStringList(8, QStringLiteral(" ")) << TDevTrevalo::EmptyRecord);
    // A shorter run decodes, but a record of another length was cut or run
    // on in transit: a blank row carrying it, read again next time.
    for (const QString &odd : {QString(53, QLatin1Char('F')), QString(55, QLatin1Char('0'))}) {
        TrackPoint p;
        EXPECT_TRUE(TDevTrevalo::DecodeRecord(odd, p));
        const auto r = history::BuildRow(QStringLiteral("0007"), odd, 10, false);
        EXPECT_FALSE(r.valid);
        EXPECT_FALSE(r.keepCached);
        EXPECT_EQ(r.subItems, QStringList(8, QStringLiteral(" ")) << odd);
    }
}

TEST(HistoryRows, FormatCoordinate)
{
    struct Case {
        bool latitude;
        int sign;
        double value;
        const char *text;
    } cases[] = {
        {true, 1, 5957.12345, "59°57'07.41\"N"},     {true, -1, 5957.12345, "59°57'07.41\"S"},
        {false, 1, 3019.5, "30°19'30.00\"E"},        {false, -1, 17959.99, "179°59'59.40\"W"},
        {false, -1, 17959.99999, "180°00'00.00\"W"}, {true, 1, 0.0, "0°00'00.00\"N"},
        {false, 1, 100.00001, "1°00'00.00\"E"}};
    // Values are degrees and minutes packed as DDMM.mmmm. 5957.12345 is 59° and 57.12345', whose
    // .12345' is 7.407" rounded to 07.41. 17959.99999 rounds to 60.00" and carries up to 180°00'.
    // 100.00001 is 1°00'.
    for (const Case &c : cases)
        EXPECT_EQ(history::FormatCoordinate(c.latitude, c.sign, c.value), QString::fromUtf8(c.text))
            << c.text;
    // Without DMS the text keeps the raw value, with the system locale's decimal separator and a
    // leading minus for sign -1.
    const QString sep = QLocale::system().decimalPoint();
    EXPECT_EQ(history::CoordinateText(false, true, 1, 5957.12345),
              QStringLiteral("5957") + sep + QStringLiteral("12345"));
    EXPECT_EQ(history::CoordinateText(false, false, -1, 3019.5),
              QStringLiteral("-3019") + sep + QStringLiteral("5"));
}

TEST(HistoryRows, RowFollowsTheColumnCount)
{
    RecordFields f;
    f.inputs = 0x00; // input 1 on, input 2 off
    // The checksum is made for address 0x12.
    const QString r = MakeRecord(0x12, f);
    // 14 columns give 13 sub-items and 10 columns give 9, since the caption column is not a
    // sub-item.
    const auto wide = history::BuildRow(QStringLiteral("0012"), r, 14, true);
    ASSERT_EQ(wide.subItems.size(), 13);
    EXPECT_EQ(wide.subItems[0], QStringLiteral("По времени"));
    EXPECT_EQ(wide.subItems[2], QString::fromUtf8("59°57'07.41\"N"));
    EXPECT_EQ(wide.subItems[5], QStringLiteral("ON"));
    EXPECT_EQ(wide.subItems[6], QStringLiteral("OFF"));
    EXPECT_EQ(wide.subItems[9], QStringLiteral("3D fix"));
    // "ДА" here because the checksum matches the row's own address 0012.
    EXPECT_EQ(wide.subItems[11], QStringLiteral("ДА"));
    EXPECT_EQ(wide.subItems[12], r);
    const auto narrow = history::BuildRow(QStringLiteral("0013"), r, 10, false);
    ASSERT_EQ(narrow.subItems.size(), 9);
    EXPECT_EQ(narrow.subItems[7], QStringLiteral("НЕТ")); // read at another address
    // A record whose checksum fits another address is still kept cached.
    EXPECT_TRUE(narrow.keepCached);
}

TEST(TrackMemory, ReadPointTakesExactlyFourHexDigits)
{
    struct Case {
        const char *value;
        bool ok;
        int pointer;
    } cases[] = {{"0100", true, 256}, {"ffdf", true, 0xFFDF}, {"01", false, 0},
                 {"01A0F", false, 0}, {"01G0", false, 0},     {"+100", false, 0}};
    // The pointer reply must be exactly four hex digits. Two digits, five digits, a non-hex
    // character and a leading sign are all refused, and each attempt is one exchange with a 4500
    // ms time-out.
    for (const Case &c : cases) {
        TrackFake fake;
        fake.point = QString::fromLatin1(c.value);
        TDevTrevalo dev(&fake);
        int p = -1;
        EXPECT_EQ(dev.ReadPoint(p), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(p, c.pointer) << c.value;
        }
        EXPECT_EQ(fake.timeouts, QList<int>{4500});
    }
}

TEST(TrackMemory, CacheWalkCostsOneReadPerGap)
{
    // Cached addresses split a read into gaps, one "+read" per gap. Reading 100..131 around 110
    // and 120 gives 100..109, 111..119 and 121..131. Memory ends at FFDF (65503), so 32 records
    // from 65490 read 14 up to the end and 18 from 0. A fully cached range sends nothing, and
    // cached ends only shrink the single read.
    struct Case {
        const char *name;
        int start, count;
        QList<int> cached;
        QStringList reads;
    } cases[] = {
        {"gaps around two cached",
         100,
         32,
         {110, 120},
         {ReadCmd(100, 109), ReadCmd(111, 119), ReadCmd(121, 131)}},
        {"wraps after FFDF", 65490, 32, {}, {ReadCmd(65490, 65503), ReadCmd(0, 17)}},
        {"all cached",
         0,
         32,
         [] {
             QList<int> all;
             for (int a = 0; a < 32; ++a)
                 all << a;
             return all;
         }(),
         {}},
        {"first and last cached", 200, 32, {200, 231}, {ReadCmd(201, 230)}},
    };
    for (const Case &c : cases) {
        TrackFake fake;
        fake.FillRecords(0, 300);
        fake.FillRecords(65400, 65503);
        TDevTrevalo dev(&fake);
        // Cache entries use the reply's "AAAA>record" line form.
        for (int a : c.cached)
            dev.RecordCache << Hex4(a) + QLatin1Char('>') + fake.Record(a);
        QList<int> progress;
        // The total reported is always the requested count. The last report must reach it even
        // when everything came from the cache.
        dev.RecordProgress = [&](int done, int total) {
            EXPECT_EQ(total, c.count);
            progress << done;
        };
        QStringList lines;
        ASSERT_TRUE(dev.ReadRecords(c.start, c.count, lines)) << c.name;
        EXPECT_EQ(fake.sent, c.reads) << c.name;
        ASSERT_EQ(lines.size(), c.count) << c.name;
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(lines[i].left(4), Hex4((c.start + i) % 65504)) << c.name;
        EXPECT_EQ(progress.constLast(), c.count) << c.name;
        // Read again: everything comes from the cache.
        fake.sent.clear();
        ASSERT_TRUE(dev.ReadRecords(c.start, c.count, lines));
        EXPECT_TRUE(fake.sent.isEmpty()) << c.name;
    }
}

// A page read in one command advances record by record as its lines arrive,
// and the observer is gone once the read is over.
TEST(TrackMemory, ProgressAdvancesWhileARangeArrives)
{
    TrackFake fake;
    fake.FillRecords(0, 300);
    TDevTrevalo dev(&fake);
    QList<int> progress;
    dev.RecordProgress = [&](int done, int) { progress << done; };
    QStringList lines;
    // 100..131 uncached goes out as a single command.
    ASSERT_TRUE(dev.ReadRecords(100, 32, lines));
    EXPECT_EQ(fake.sent, QStringList{ReadCmd(100, 131)});
    // There is at least one report per record. The first comes before the whole page is in,
    // reports never decrease, and 16 is reached partway, so progress follows the observer's
    // offsets and not only the end of the reply.
    ASSERT_GE(progress.size(), 32);
    EXPECT_LT(progress.first(), 32);
    EXPECT_EQ(progress.last(), 32);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(progress.contains(16));
    EXPECT_FALSE(fake.observer);
}

TEST(TrackMemory, ReadTimeOutGrowsWithTheRange)
{
    TrackFake fake;
    fake.FillRecords(0, 40);
    TDevTrevalo dev(&fake);
    QStringList lines;
    // One record and then 32 records give time-outs of 2500 and 32000 ms, so the time-out scales
    // with the number of records asked for.
    ASSERT_TRUE(dev.ReadRange(5, 5, lines));
    ASSERT_TRUE(dev.ReadRange(0, 31, lines));
    EXPECT_EQ(fake.timeouts, (QList<int>{2500, 32000}));
    EXPECT_EQ(fake.sent.first(), QStringLiteral("+read00050005"));
}

TEST(TrackMemory, DamagedOrFailedReadKeepsWhatCameWhole)
{
    TrackFake fake;
    fake.FillRecords(0, 300);
    TDevTrevalo dev(&fake);
    QStringList lines;
    // A reply missing a line gives the rest, cached, and names the range...
    fake.dropMiddleLine = true;
    // The reply lacks F0, so the call fails. The 31 records that came are still returned and
    // cached, and the whole requested range E0..FF is listed as damaged.
    EXPECT_FALSE(dev.ReadRecords(0xE0, 32, lines));
    EXPECT_EQ(dev.DamagedRanges, (QList<std::pair<int, int>>{{0xE0, 0xFF}}));
    EXPECT_EQ(lines.size(), 31);
    EXPECT_EQ(dev.RecordCache.size(), 31);
    // ...and the next read asks only for the missing address.
    fake.sent.clear();
    ASSERT_TRUE(dev.ReadRecords(0xE0, 32, lines));
    // A clean read clears DamagedRanges.
    EXPECT_TRUE(dev.DamagedRanges.isEmpty());
    EXPECT_EQ(fake.sent, QStringList{ReadCmd(0xF0, 0xF0)});
    EXPECT_EQ(lines.size(), 32);

    // A cut record comes as it came, uncached; the gaps after it and the
    // part of a wrapping range after FFDF are still read.
    TDevTrevalo cutDev(&fake);
    fake.FillRecords(65490, 65503);
    fake.cutAddress = 65495;
    // Caching 65500 splits the high part into 65490..65499 and 65501..65503.
    cutDev.RecordCache << Hex4(65500) + u'>' + fake.Record(65500);
    fake.sent.clear();
    EXPECT_FALSE(cutDev.ReadRecords(65490, 32, lines));
    EXPECT_EQ(fake.sent,
              (QStringList{ReadCmd(65490, 65499), ReadCmd(65501, 65503), ReadCmd(0, 17)}));
    // Only the gap holding the cut record is damaged. The 31 cached entries are 65500, 9 from the
    // first gap without 65495, 3 from the second and 18 from 0..17.
    EXPECT_EQ(cutDev.DamagedRanges, (QList<std::pair<int, int>>{{65490, 65499}}));
    ASSERT_EQ(lines.size(), 32);
    EXPECT_EQ(lines[5], Hex4(65495) + u'>' + fake.Record(65495).chopped(20));
    EXPECT_EQ(cutDev.FindCached(65495), -1);
    EXPECT_EQ(cutDev.RecordCache.size(), 31);
    fake.cutAddress = -1;

    // A failed exchange caches nothing; in a wrapping range the low part is
    // not asked for when the high part failed.
    TDevTrevalo dev2(&fake);
    fake.sent.clear();
    fake.failing << ReadCmd(65490, 65503);
    EXPECT_FALSE(dev2.ReadRecords(65490, 32, lines));
    EXPECT_TRUE(dev2.DamagedRanges.isEmpty());
    EXPECT_EQ(fake.sent, QStringList{ReadCmd(65490, 65503)});
    EXPECT_TRUE(dev2.RecordCache.isEmpty());
}

// A link error in the middle of a reply leaves no observer behind: the
// hang-up's exchanges that follow would call into a finished download.
TEST(TrackMemory, LinkErrorDuringAReadRemovesTheObserver)
{
    TrackFake fake;
    fake.FillRecords(0, 300);
    fake.throwOnRead = true;
    TDevTrevalo dev(&fake);
    dev.RecordProgress = [](int, int) {};
    QStringList lines;
    // The link error propagates out of ReadRecords.
    EXPECT_THROW(dev.ReadRecords(100, 32, lines), std::runtime_error);
    EXPECT_FALSE(fake.observer);
}

TEST(TrackMemory, ForeignLinesNeverEnterTheCache)
{
    // An echo, a key outside the range, a cut record, a duplicate.
    class Odd : public TrackFake
    {
      public:
        // This override skips the base expectations. Its reply starts with an echo of the command,
        // then 0010, then 0200 (outside 10..11), then 0011 cut to 20 characters, then 0010 again.
        // Only the first 0010 may enter the cache, and the call must fail.
        bool Exchange(const QString &command, QString &reply, const QString &, int, int,
                      bool) override
        {
            sent << command;
            const QString good = MakeRecord(0x10, RecordFields());
            reply = command + QStringLiteral("\r\n0010>") + good + QStringLiteral("\r\n0200>") +
                    good + QStringLiteral("\r\n0011>") + good.left(20) +
                    QStringLiteral("\r\n0010>") + good + QStringLiteral("\r\nOK\r\n");
            return true;
        }
    } fake;
    TDevTrevalo dev(&fake);
    QStringList lines;
    EXPECT_FALSE(dev.ReadRange(0x10, 0x11, lines));
    EXPECT_EQ(dev.RecordCache,
              QStringList{QStringLiteral("0010>") + MakeRecord(0x10, RecordFields())});
}

TEST(TrackMemory, EraseEmptiesTheCacheOnlyOnSuccess)
{
    TrackFake fake;
    TDevTrevalo dev(&fake);
    // A placeholder entry, only there to see whether erase clears the cache.
    dev.RecordCache << QStringLiteral("0001>00");
    fake.failing << QStringLiteral("+erase");
    EXPECT_FALSE(dev.EraseHistory());
    EXPECT_EQ(dev.RecordCache.size(), 1);
    fake.failing.clear();
    EXPECT_TRUE(dev.EraseHistory());
    EXPECT_TRUE(dev.RecordCache.isEmpty());
    // Erase waits 25000 ms each time, the failed attempt included.
    EXPECT_EQ(fake.timeouts, (QList<int>{25000, 25000}));
}

namespace
{
// Connects a device to a fake and a download whose rows and memo lines are captured here. fake is
// declared before dev, so it is already built when dev takes its address.
struct Download {
    TrackFake fake;
    TDevTrevalo dev{&fake};
    QList<history::TRow> rows;
    QStringList memo;
    QString readFrom;
    bool readFromVisible = false;
    QString nsText;

    // The page values read this struct's fields through lambdas at call time, so a test can change
    // readFrom or nsText between calls. The struct must outlive the download and stay in place
    // while the download is used. The page is fixed at 14 columns with decimal coordinates.
    THistoryDownload Make()
    {
        THistoryPageValues v;
        v.readFromVisible = [this] { return readFromVisible; };
        v.readFromText = [this] { return readFrom; };
        v.nsPointText = [this] { return nsText; };
        v.dmsFormat = [] { return false; };
        v.columnCount = [] { return 14; };
        THistoryDownload d(
            dev, v, [this](const history::TRow &r) { rows << r; },
            [this](const QString &l) { memo << l; });
        return d;
    }
    QStringList Captions() const
    {
        QStringList c;
        for (const auto &r : rows)
            c << r.caption;
        return c;
    }
};

// Expands downward inclusive runs into captions, newest first. For example, {{4, 0}, {0xFFDF,
// 0xFFDE}} gives 0004 down to 0000, then FFDF, FFDE.
QStringList Addresses(std::initializer_list<std::pair<int, int>> runsDown)
{
    QStringList out;
    for (auto [from, to] : runsDown)
        for (int a = from; a >= to; --a)
            out << Hex4(a);
    return out;
}
} // namespace

TEST(HistoryDownload, LatestPageAndPagingAcrossTheWrap)
{
    struct Case {
        const char *name;
        QString point;
        bool topFilled;
        QStringList rows;
    } cases[] = {
        {"pointer 0100", QStringLiteral("0100"), false, Addresses({{0xFF, 0xE0}})},
        {"pointer 0005, FFDF empty", QStringLiteral("0005"), false, Addresses({{4, 0}})},
        {"pointer 0005, FFDF filled", QStringLiteral("0005"), true,
         Addresses({{4, 0}, {0xFFDF, 0xFFC5}})},
        {"pointer 0000, FFDF empty", QStringLiteral("0000"), false, {}},
    };
    // The latest page is the 32 addresses below the pointer, newest first, so pointer 0100 gives
    // FF..E0. With pointer 0005 only 5 lie below. When FFDF holds a record, the rest come from
    // FFDF downward (27 more, to FFC5). Pointer 0000 with an empty FFDF shows nothing.
    for (const Case &c : cases) {
        Download d;
        d.fake.point = c.point;
        d.fake.FillRecords(0, 0x120);
        if (c.topFilled)
            d.fake.FillRecords(0xFF00, 0xFFDF);
        d.Make().ShowLatestRecords();
        EXPECT_EQ(d.Captions(), c.rows) << c.name;
        if (!c.rows.isEmpty()) {
            // Newest and Oldest follow the first and last rows shown.
            EXPECT_EQ(d.dev.History.Newest, c.rows.first().toInt(nullptr, 16)) << c.name;
            EXPECT_EQ(d.dev.History.Oldest, c.rows.last().toInt(nullptr, 16)) << c.name;
        }
        // The empty top slot is dropped so that it is read again later.
        if (!c.topFilled) {
            EXPECT_LT(d.dev.FindCached(0xFFDF), 0) << c.name;
        }
    }

    // "Вперёд" from FFDE: FFDF alone first, then FFDF and 0000 to 001E.
    Download d;
    d.fake.FillRecords(0, 0x40);
    d.fake.FillRecords(0xFF00, 0xFFDF);
    // A window ending at FFDE, one short of the top of memory.
    d.dev.History = {0xFFBF, 0xFFDE};
    d.Make().ShowNewerRecords();
    // FFDF alone plus 0..1E, which is 1 + 31 = 32 records.
    EXPECT_EQ(d.fake.sent, (QStringList{ReadCmd(0xFFDF, 0xFFDF), ReadCmd(0, 0x1E)}));
    // Rows come newest first: 1E down to 0000, then FFDF.
    EXPECT_EQ(d.Captions(), Addresses({{0x1E, 0}, {0xFFDF, 0xFFDF}}));
    // "Назад" from there goes back over the wrap to FFBF..FFDE, FFDF cached.
    d.rows.clear();
    d.fake.sent.clear();
    d.Make().ShowOlderRecords();
    EXPECT_EQ(d.Captions(), Addresses({{0xFFDE, 0xFFBF}}));
    EXPECT_EQ(d.fake.sent, QStringList{ReadCmd(0xFFBF, 0xFFDE)});
    // With FFDF empty, "Вперёд" from FFDE shows nothing and keeps the window.
    Download e;
    e.dev.History = {0xFFBF, 0xFFDE};
    // Nothing is filled here, so FFDF reads as an empty slot.
    e.Make().ShowNewerRecords();
    EXPECT_TRUE(e.rows.isEmpty());
    EXPECT_EQ(e.dev.History.Newest, 0xFFDE);
}

TEST(HistoryDownload, ReadFromEditAndPointer)
{
    Download d;
    d.fake.FillRecords(0, 0x300);
    d.readFromVisible = true;
    d.readFrom = QStringLiteral("01"); // two characters: ignored
    d.Make().ShowLatestRecords();
    // With the edit ignored, pointer 0100 decides the page, so the newest row is 00FF.
    EXPECT_EQ(d.Captions().first(), QStringLiteral("00FF"));
    d.rows.clear();
    d.readFrom = QStringLiteral("0200");
    d.fake.sent.clear();
    d.Make().ShowLatestRecords();
    // Four characters make the edit the page's top in place of the pointer: 0200 reads 1E0..1FF.
    // "+point" is still sent first.
    EXPECT_EQ(d.fake.sent, (QStringList{QStringLiteral("+point"), ReadCmd(0x1E0, 0x1FF)}));
    EXPECT_EQ(d.Captions().first(), QStringLiteral("01FF"));
    // The pointer must still be read.
    d.rows.clear();
    d.fake.failing << QStringLiteral("+point");
    d.Make().ShowLatestRecords();
    EXPECT_TRUE(d.rows.isEmpty());
}

TEST(HistoryDownload, NsPointReadWriteAndRefusal)
{
    struct Case {
        const char *text;
        QStringList sent;
        bool memo;
    } cases[] = {{"", {QStringLiteral("+nspoint")}, false},
                 {"1A0", {QStringLiteral("+nspoint01A0")}, false},
                 {"01A0", {QStringLiteral("+nspoint01A0")}, false},
                 {"XYZ", {}, true},
                 {"-1", {}, true}};
    // Empty text reads the value and hands it to NsPointRead. Shorter hex is zero-padded to four
    // digits. Text that is not hex, or is negative, is refused with NsPointWriteError and nothing
    // is sent.
    for (const Case &c : cases) {
        Download d;
        d.nsText = QString::fromLatin1(c.text);
        QString shown;
        THistoryDownload dl = d.Make();
        dl.NsPointRead = [&](const QString &v) { shown = v; };
        dl.RunNsPoint();
        EXPECT_EQ(d.fake.sent, c.sent) << c.text;
        EXPECT_EQ(!d.memo.isEmpty(), c.memo) << c.text;
        if (c.memo) {
            EXPECT_EQ(d.memo.first(), THistoryDownload::NsPointWriteError);
        }
        if (d.nsText.isEmpty()) {
            EXPECT_EQ(shown, QStringLiteral("0042"));
        }
    }
}

TEST(HistoryExport, SpreadsheetBytes)
{
    // The start record, then the code page record for Windows-1251.
    const QByteArray start = QByteArray::fromHex("090808000000100000000000"
                                                 "42000200E304");
    const QByteArray end = QByteArray::fromHex("0A000000");
    // Captions only: the start and code-page records, one cell record per caption in row 0, then
    // the end record.
    const QByteArray empty = historyexport::SpreadsheetBytes(history::ColumnCaptions(10), {});
    // The first caption cell: its length byte 0B is 8 plus the three characters of "RID", then row
    // 0, column 0 and the text length 3.
    EXPECT_TRUE(empty.startsWith(start + QByteArray::fromHex("04020B000000000000000300") + "RID"));
    EXPECT_TRUE(empty.endsWith(end));
    // Ten caption cells, "Тип" in Windows-1251.
    EXPECT_EQ(empty.count(QByteArray::fromHex("0402")), 10);
    EXPECT_TRUE(empty.contains(QByteArray::fromHex("04020B000000010000000300D2E8EF")));
    // 12 start bytes, 6 code-page bytes and 4 end bytes, plus 12 header bytes for each caption
    // cell and one byte per character, since Windows-1251 uses one byte per character.
    int size = 12 + 6 + 4;
    for (const QString &c : history::ColumnCaptions(10))
        size += 12 + int(c.size());
    EXPECT_EQ(empty.size(), size);

    // One row of ten cells: caption and nine sub-items, row 1.
    const QStringList row{QStringLiteral("00FF"),
                          QStringLiteral("По времени"),
                          QStringLiteral("16.05.2011 10:00:00"),
                          QStringLiteral("5957,12345"),
                          QStringLiteral("3019,5"),
                          QStringLiteral("0"),
                          QStringLiteral("ON"),
                          QStringLiteral("OFF"),
                          QStringLiteral("ДА"),
                          QStringLiteral("AB")};
    const QByteArray one = historyexport::SpreadsheetBytes(history::ColumnCaptions(10), {row});
    // The data row is spliced in before the end record.
    QByteArray expected = empty.left(empty.size() - 4);
    for (int c = 0; c < row.size(); ++c) {
        // The two Cyrillic cells are given as their Windows-1251 bytes; the other cells are ASCII.
        const QByteArray text = c == 1   ? QByteArray::fromHex("cfee20e2f0e5ece5ede8")
                                : c == 8 ? QByteArray::fromHex("c4c0")
                                         : row[c].toLatin1();
        expected += QByteArray::fromHex("0402");
        // The record length is text plus 8, held in one byte, which only works for short texts
        // like these.
        expected += char(text.size() + 8);
        expected += QByteArray::fromHex("00");
        // Row 1, little-endian, just below the caption row.
        expected += QByteArray::fromHex("0100");
        expected += char(c);
        expected += QByteArray::fromHex("000000");
        expected += char(text.size());
        expected += QByteArray::fromHex("00");
        expected += text;
    }
    EXPECT_EQ(one.toHex(), (expected + end).toHex());
}

TEST(HistoryExport, CsvQuotesWhatNeedsIt)
{
    // ";" between fields and Windows-1251, as the fleet report.
    const QByteArray csv = historyexport::CsvBytes(
        {QStringLiteral("RID"), QStringLiteral("Широта"), QStringLiteral("Запись")},
        {{QStringLiteral("00FF"), QStringLiteral("5957,12345"), QStringLiteral("a;b")},
         {QStringLiteral("0100"), QString::fromUtf8("59°57'07.41\"N"), QStringLiteral(" ")}});
    // The field "a;b" and the one containing '"' are quoted, with the inner quote doubled, and the
    // lone space is quoted too. "5957,12345" stays bare because the comma is not the separator.
    // The degree sign becomes a single Windows-1251 byte.
    EXPECT_EQ(csv, QByteArray("RID;\xD8\xE8\xF0\xEE\xF2\xE0;\xC7\xE0\xEF\xE8\xF1\xFC\r\n"
                              "00FF;5957,12345;\"a;b\"\r\n"
                              "0100;\"59\xB0"
                              "57'07.41\"\"N\";\" \"\r\n"));
}

TEST(HistoryExport, FormatFromTheChosenFilterUnlessTheNameHasOne)
{
    const struct {
        const char *chosen;
        const QString &filter;
        const char *path;
    } cases[] = {
        {"трек 12.05.2024", TformHistory::GpxFilter, "трек 12.05.2024.gpx"},
        {"трек 12.05.2024", TformHistory::KmlFilter, "трек 12.05.2024.kml"},
        {"/tmp/a/page", TformHistory::CsvFilter, "/tmp/a/page.csv"},
        {"page", TformHistory::SpreadsheetFilter, "page.xls"},
        {"page.", TformHistory::SpreadsheetFilter, "page..xls"},
        {"page.KML", TformHistory::SpreadsheetFilter, "page.KML"},
        {"page.csv", TformHistory::GpxFilter, "page.csv"},
        {"page.xls", TformHistory::SpreadsheetFilter, "page.xls"},
        {"page.txt", TformHistory::CsvFilter, "page.txt.csv"},
    };
    // The filter's extension is added unless the name already ends in one of the export
    // extensions, in any letter case. ".KML" under the spreadsheet filter and ".csv" under GPX are
    // kept as they are. ".txt" and a bare trailing dot still get the filter's extension.
    for (const auto &c : cases)
        EXPECT_EQ(TformHistory::ExportPath(QString::fromUtf8(c.chosen), c.filter),
                  QString::fromUtf8(c.path))
            << c.chosen;
}

TEST(HistoryPage, IniKeysShowTheServiceControls)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("current.ini"));
    {
        // The inner scope closes the file, so its bytes are on disk before TIniFile reads them.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Only showNSPoint is set; showReadPoint is absent.
        f.write("[FormHistory]\r\nshowNSPoint=1\r\n");
    }
    TformHistory page;
    {
        TIniFile ini(path);
        page.LoadFromIni(ini);
    }
    EXPECT_TRUE(page.etNspoint->isVisibleTo(page.gb));
    EXPECT_TRUE(page.btNspoint->isVisibleTo(page.gb));
    // The read-point edit and label stay hidden because their key is absent.
    EXPECT_FALSE(page.etRPoint->isVisibleTo(page.gb));
    EXPECT_FALSE(page.lbRpoint->isVisibleTo(page.gb));
    {
        TIniFile ini(path);
        page.SaveToIni(ini);
        // UpdateFile writes the keys out. A fresh TIniFile then reads them back, with the absent
        // key now saved as "0".
        ini.UpdateFile();
    }
    const TIniFile back(path);
    EXPECT_EQ(back.ReadString(QStringLiteral("FormHistory"), QStringLiteral("showNSPoint"), {}),
              QStringLiteral("1"));
    EXPECT_EQ(back.ReadString(QStringLiteral("FormHistory"), QStringLiteral("showReadPoint"), {}),
              QStringLiteral("0"));
}

TEST(HistoryPage, LayoutsSwitchBothWaysKeepingWidthsAndRows)
{
    TformHistory page;
    QTreeWidget *lv = page.lv1;
    ASSERT_EQ(lv->columnCount(), 10);
    // The designed widths of the ten-column layout.
    const QList<int> designed{50, 70, 100, 100, 100, 100, 40, 40, 39, 386};
    for (int c = 0; c < 10; ++c)
        EXPECT_EQ(lv->columnWidth(c), designed[c]) << c;
    // A user-set width on the last column, which must follow that column through both switches.
    lv->setColumnWidth(9, 400);
    QStringList texts{QStringLiteral("0001")};
    for (int c = 1; c < 10; ++c)
        texts << QString::number(c);
    // One row whose texts must survive both switches; its last text lands in column 13 in the wide
    // layout.
    lv->addTopLevelItem(new QTreeWidgetItem(texts));
    page.SetWideLayout(true);
    ASSERT_EQ(lv->columnCount(), 14);
    EXPECT_EQ(lv->headerItem()->text(11), QStringLiteral("Уровень приема (dBHz)"));
    EXPECT_EQ(lv->headerItem()->text(12), QStringLiteral("КС"));
    // The checksum column keeps its designed 39 when it moves from column 8 to column 12.
    EXPECT_EQ(lv->columnWidth(12), 39);
    EXPECT_EQ(lv->columnWidth(13), 400);
    EXPECT_EQ(lv->topLevelItem(0)->text(13), QStringLiteral("9"));
    page.SetWideLayout(true); // already wide: nothing changes
    EXPECT_EQ(lv->columnCount(), 14);
    page.SetWideLayout(false);
    ASSERT_EQ(lv->columnCount(), 10);
    EXPECT_EQ(lv->headerItem()->text(8), QStringLiteral("КС"));
    // Back at ten columns, the last column keeps 400 and the row keeps its original texts.
    EXPECT_EQ(lv->columnWidth(9), 400);
    for (int c = 0; c < 10; ++c)
        EXPECT_EQ(lv->topLevelItem(0)->text(c), texts[c]) << c;
}
