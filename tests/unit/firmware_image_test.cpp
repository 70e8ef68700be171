#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>

#include "device/DevTrevalo.h"
#include "update/FirmwareImage.h"
#include "update/LoaderProtocol.h"

namespace
{

QStringList Image(int n)
{
    QStringList a, b;
    LoadBuiltInImages(a, b);
    return n == 1 ? a : b;
}

} // namespace

TEST(BuiltInImages, ShapeBlocksAndProgressTotal)
{
    const struct {
        int image;
        int records;
        const char *lastAddress;
    } cases[] = {{1, 4920, "3370"}, {2, 4904, "3270"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.image);
        const QStringList img = Image(c.image);
        ASSERT_EQ(img.size(), c.records + 1);
        EXPECT_EQ(img[0], QStringLiteral("REV 07.600.070"));
        static const QRegularExpression record(QStringLiteral("^:10[0-9A-F]{4}00[0-9A-F]{34}$"));
        for (int i = 1; i < img.size(); ++i) {
            ASSERT_TRUE(record.match(img[i]).hasMatch()) << i << " " << img[i].toStdString();
            // Addresses step by 16 and wrap at 64 KB without extended records.
            ASSERT_EQ(img[i].mid(3, 4).toUInt(nullptr, 16), uint((i - 1) * 16) & 0xFFFF) << i;
        }
        EXPECT_EQ(img.last().mid(3, 4), QLatin1String(c.lastAddress));
    }
    const QStringList img1 = Image(1);
    int blocks = 0;
    QString lastIndex;
    for (int line = 1; line < img1.size(); line += 8, ++blocks)
        lastIndex = BlockIndex(line);
    EXPECT_EQ(blocks, 615);
    EXPECT_EQ(lastIndex, QStringLiteral("1330"));
    EXPECT_EQ((img1.size() - 1) / 8 + 104, 719);
    EXPECT_EQ(ImageBlockData(img1, 4913).size(), 256);
    // The records' check byte is not the Intel HEX one; nothing may reject it.
    uint sum = 0;
    for (int i = 1; i < 43; i += 2)
        sum += img1[1].mid(i, 2).toUInt(nullptr, 16);
    EXPECT_NE(sum & 0xFF, 0u);
    // Same bytes on every build.
    EXPECT_EQ(Image(1), img1);
}

TEST(BuiltInImages, ChooseImageByFlashChip)
{
    const struct {
        const char *chip;
        int image;
    } cases[] = {{"", 1}, {"AT45DB161D", 1}, {"M45PE16", 2}, {"xM45", 2}, {"m45pe16", 1}};
    for (const auto &c : cases)
        EXPECT_EQ(ChooseImage(QString::fromLatin1(c.chip)), c.image) << c.chip;
}

TEST(BuiltInImages, ParseImageVersion)
{
    const struct {
        const char *text;
        int major, minor;
    } cases[] = {{"REV 07.600.070", 600, 70}, {"REV 07.601.000", 601, 0}, {"REV 07.600", -1, -1},
                 {"REV 07.ABC.070", -1, 70},  {"REV 07.600.x", 600, -1},  {"", -1, -1}};
    for (const auto &c : cases) {
        int major = 0, minor = 0;
        ParseImageVersion(QString::fromLatin1(c.text), major, minor);
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
    }
}

TEST(LoaderCommands, BlockTextSumAndAnswer)
{
    EXPECT_EQ(RecordData(QStringLiteral(":10001000000102030405060708090A0B0C0D0E0F77")),
              QStringLiteral("000102030405060708090A0B0C0D0E0F"));
    EXPECT_EQ(XorSum(QStringLiteral("01020304")), 0x04);
    EXPECT_EQ(XorSum(QStringLiteral("ff0f")), 0xF0);
    EXPECT_EQ(BlockIndex(81), QStringLiteral("0050"));
    EXPECT_EQ(BlockIndex(4913), QStringLiteral("1330"));
    EXPECT_EQ(BlockCommand(QStringLiteral("0008"), QStringLiteral("A5A50F")),
              QStringLiteral("W0008:A5A50F:0F"));
    EXPECT_EQ(ClosingCommand({0x01, 0xAB, 0, 0xFF}), QStringLiteral("EE01AB00FF"));

    const struct {
        bool ok;
        const char *reply;
        bool confirmed;
    } answers[] = {{true, "0050\r\nOK\r\n", true},
                   {true, " \r\n0050\r\nOK\r\n", true},
                   {true, "OK\r\n", false},
                   {true, "0048\r\nOK\r\n", false},
                   {false, "0050\r\n", false}};
    for (const auto &a : answers)
        EXPECT_EQ(BlockConfirmed(a.ok, QString::fromLatin1(a.reply), QStringLiteral("0050")),
                  a.confirmed)
            << a.reply;
}

namespace
{

// A loader that confirms every block with its index, or fails a chosen one.
class ScriptedLoader : public IModemExchange
{
  public:
    QStringList sent;
    int failBlockTries = 0; // answers "ERROR" for the block at failIndex this often
    QString failIndex;

    bool Exchange(const QString &command, QString &reply, const QString &expected, int tries,
                  int timeoutMs, bool) override
    {
        EXPECT_EQ(expected, QStringLiteral("OK"));
        EXPECT_EQ(tries, 1);
        EXPECT_GE(timeoutMs, 2500);
        sent << command;
        if (command == QLatin1String("+v")) {
            reply = QStringLiteral("BootLdr v1.0\r\n"); // no OK in time still counts
            return false;
        }
        if (command.startsWith(QLatin1String("+W"))) {
            const QString index = command.mid(2, 4);
            if (index == failIndex && failBlockTries > 0) {
                --failBlockTries;
                reply = QStringLiteral("ERROR\r\n");
                return false;
            }
            reply = index + QStringLiteral("\r\nOK\r\n");
            return true;
        }
        reply = QStringLiteral("OK\r\n");
        return true;
    }
    bool ExchangeHex(const QString &, QString &, const QString &, int, int) override
    {
        return false;
    }
    QStringList Blocks() const { return sent.filter(QRegularExpression(QStringLiteral("^\\+W"))); }
};

// count lines, each block's data one byte: its line number.
TLoaderProtocol::TSource Lines(int count)
{
    TLoaderProtocol::TSource s;
    s.count = count;
    s.index = [](int line) { return BlockIndex(line); };
    s.data = [](int line) { return QStringLiteral("%1").arg(line, 2, 16, QLatin1Char('0')); };
    return s;
}

} // namespace

TEST(LoaderProtocol, RunningSumsRotateOverFourAndResume)
{
    // Blocks at lines 1, 9, ..., 33: sums 01^21, 09, 11, 19.
    const QString clean = QStringLiteral("+EE20091119");
    {
        ScriptedLoader link;
        TDevTrevalo dev(&link);
        TResumeState resume;
        TLoaderProtocol p(dev, resume, false, {});
        ASSERT_TRUE(p.FindLoader());
        ASSERT_TRUE(p.Erase());
        ASSERT_TRUE(p.SendBlocks(Lines(40)));
        ASSERT_TRUE(p.Close(QString()));
        EXPECT_EQ(link.sent.last(), clean);
        EXPECT_EQ(link.Blocks().size(), 5);
        EXPECT_EQ(resume.Get().ResumeLine, 1) << "not dialled: nothing kept";
    }
    {
        // Dialled: block 0010 fails three times, the state keeps the first two.
        ScriptedLoader link;
        link.failIndex = QStringLiteral("0010");
        link.failBlockTries = 3;
        TDevTrevalo dev(&link);
        TResumeState resume;
        resume.SetAllowed(true);
        TLoaderProtocol p(dev, resume, false, {});
        ASSERT_TRUE(p.Erase());
        EXPECT_FALSE(p.SendBlocks(Lines(40)));
        EXPECT_EQ(link.Blocks().size(), 2 + 3);
        const TResumePoint kept = resume.Get();
        EXPECT_EQ(kept.ResumeLine, 17);
        EXPECT_EQ(kept.ResumeRotation, 3);
        EXPECT_EQ(kept.ResumeSums, (std::array<uint32_t, 4>{0x01, 0x09, 0, 0}));
        EXPECT_EQ(TLoaderProtocol::CreditedSteps(kept.ResumeLine), 1);

        // The next run skips the erase and ends with the clean run's sums.
        ScriptedLoader again;
        TDevTrevalo dev2(&again);
        TLoaderProtocol q(dev2, resume, false, {});
        ASSERT_TRUE(q.Erase());
        ASSERT_TRUE(q.SendBlocks(Lines(40)));
        q.RestartIfDone(40);
        ASSERT_TRUE(q.Close(QString()));
        EXPECT_FALSE(again.sent.contains(QStringLiteral("+BE")));
        EXPECT_TRUE(again.sent.first().startsWith(QLatin1String("+W0010:")));
        EXPECT_EQ(again.sent.last(), clean);
        EXPECT_EQ(resume.Get().ResumeLine, 1);
        EXPECT_TRUE(resume.Get().ResumeAllowed);
    }
}

namespace
{

QString Row(int k)
{
    return QStringLiteral("%1").arg(k, 4, 16, QLatin1Char('0')).toUpper();
}

QString Rec(uint address, uint type = 0, int length = 16)
{
    QString data;
    for (int i = 0; i < length; ++i)
        data += QStringLiteral("%1").arg((address / 16 + i) & 0xFF, 2, 16, QLatin1Char('0'));
    return QStringLiteral(":%1%2%3%4FF")
        .arg(length, 2, 16, QLatin1Char('0'))
        .arg(address & 0xFFFF, 4, 16, QLatin1Char('0'))
        .arg(type, 2, 16, QLatin1Char('0'))
        .arg(data)
        .toUpper();
}

} // namespace

TEST(HexFile, RowsKeysAndCompleteness)
{
    QStringList crossing;
    for (uint a = 0; a < 0x10030; a += 16)
        crossing << Rec(a);
    QStringList eof{Rec(0), Rec(0x10), Rec(0x20), QStringLiteral(":00000001FF"), Rec(0x30)};
    QStringList extended{QStringLiteral(":020000040000FA"), Rec(0), Rec(0x10)};
    QStringList gap{Rec(0), Rec(0x10), Rec(0x40), Rec(0x50)};
    QStringList garbage{Rec(0), QStringLiteral("hello"), Rec(0x10)};
    QStringList trailing{Rec(0), Rec(0x10), QString(), QString()};

    const struct {
        const char *name;
        QStringList lines;
        QStringList keys;
        bool complete;
        int stopLine;
    } cases[] = {
        {"end-of-file record", eof, {Row(0), Row(1), Row(2)}, true, 0},
        {"starts at 0800", {Rec(0x800), Rec(0x810)}, {Row(0)}, false, 1},
        {"starts at 0010", {Rec(0x10)}, {Row(0), Row(1)}, true, 0},
        {"version line", {QStringLiteral("REV 07.600.070"), Rec(0)}, {Row(0)}, false, 1},
        {"extended address first", extended, {Row(0), Row(1)}, true, 0},
        {"gap in the middle", gap, {Row(0), Row(1)}, false, 3},
        {"not a record", garbage, {Row(0)}, false, 2},
        {"blank lines at the end", trailing, {Row(0), Row(1)}, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const THexRead r = ReadHexLines(c.lines);
        QStringList keys;
        for (const THexRow &row : r.rows)
            keys << row.key;
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(r.complete, c.complete);
        EXPECT_EQ(r.stopLine, c.stopLine);
        EXPECT_EQ(HexReadProblem(r).isEmpty(), c.complete);
        if (!c.complete) {
            EXPECT_TRUE(HexReadProblem(r).contains(QString::number(c.stopLine)));
        }
    }
    {
        SCOPED_TRACE("crossing 64 KB");
        const THexRead r = ReadHexLines(crossing);
        EXPECT_TRUE(r.complete);
        ASSERT_EQ(r.rows.size(), 0x1003);
        EXPECT_EQ(r.rows[0xFFF].key, QStringLiteral("0FFF"));
        EXPECT_EQ(r.rows[0x1000].key, QStringLiteral("1000"));
        EXPECT_EQ(r.rows[0x1002].key, QStringLiteral("1002"));
        EXPECT_EQ(r.rows[0x1002].bytes.first(), QStringLiteral("02")); // data of 0x10020
    }
    {
        // A third 64 KB block would repeat the keys from 1000 and be written
        // over the second; the reading stops at its first record instead.
        SCOPED_TRACE("past 128 KB");
        QStringList big;
        for (uint a = 0; a < 0x20020; a += 16)
            big << Rec(a);
        const THexRead r = ReadHexLines(big);
        EXPECT_FALSE(r.complete);
        EXPECT_EQ(r.stopLine, 0x2001);
        ASSERT_EQ(r.rows.size(), 0x2000);
        EXPECT_EQ(r.rows.last().key, QStringLiteral("1FFF"));
        EXPECT_TRUE(HexReadProblem(r).contains(QStringLiteral("128")));
    }
    {
        // A second record in row 0FFF stays in that row, as in any other row.
        SCOPED_TRACE("two records in row 0FFF");
        QStringList twice;
        for (uint a = 0; a < 0x10000; a += 16)
            twice << Rec(a);
        twice << Rec(0xFFF8, 0, 8) << Rec(0x10000);
        const THexRead r = ReadHexLines(twice);
        EXPECT_TRUE(r.complete);
        ASSERT_EQ(r.rows.size(), 0x1001);
        EXPECT_EQ(r.rows[0xFFF].bytes.join(QString()),
                  RecordData(Rec(0xFFF0)).left(16) + RecordData(Rec(0xFFF8, 0, 8)));
        EXPECT_EQ(r.rows[0x1000].key, QStringLiteral("1000"));
    }
    {
        // Bytes sit in the columns their address names; what a row lacks in
        // front of them is erased flash, and a record never spills into the
        // next row.
        const struct {
            const char *name;
            QStringList lines;
            QString row0; // its bytes joined
            int stopLine;
        } placed[] = {
            {"two halves", {Rec(0, 0, 8), Rec(8, 0, 8)},
             RecordData(Rec(0, 0, 8)) + RecordData(Rec(8, 0, 8)), 0},
            {"starts mid-row", {Rec(4, 0, 4)}, QStringLiteral("FFFFFFFF00010203"), 0},
            {"short, then the next row", {Rec(0, 0, 3), Rec(0x10)}, QStringLiteral("000102"), 0},
            {"crosses into the next row", {Rec(0), Rec(0x18)}, QString(), 2},
            {"32 bytes", {Rec(0, 0, 32)}, QString(), 1},
        };
        for (const auto &c : placed) {
            SCOPED_TRACE(c.name);
            const THexRead r = ReadHexLines(c.lines);
            EXPECT_EQ(r.stopLine, c.stopLine);
            if (c.stopLine)
                EXPECT_TRUE(HexReadProblem(r).contains(QStringLiteral("16 байт")));
            else
                EXPECT_EQ(r.rows[0].bytes.join(QString()), c.row0);
        }
    }
    {
        SCOPED_TRACE("extended address absorbed");
        const THexRead r = ReadHexLines(extended);
        EXPECT_EQ(r.rows[0].bytes.join(QString()), RecordData(Rec(0)));
    }
    {
        SCOPED_TRACE("unreadable file");
        const THexRead r = ReadHexText(QStringLiteral("/nonexistent/dir/file.hex"));
        EXPECT_FALSE(r.complete);
        EXPECT_EQ(r.stopLine, 0);
        EXPECT_FALSE(HexReadProblem(r).isEmpty());
    }
    {
        SCOPED_TRACE("CR LF file");
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("a.hex")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            (Rec(0) + QStringLiteral("\r\n") + Rec(0x10) + QStringLiteral("\r\n:00000001FF\r\n"))
                .toLatin1());
        f.close();
        const THexRead r = ReadHexText(f.fileName());
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.rows.size(), 2);
    }
}
