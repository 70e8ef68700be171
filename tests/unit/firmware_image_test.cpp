/*
 * Exercises the firmware update code. It checks the two built-in images from LoadBuiltInImages,
 * the choice between them by flash chip and the parsing of the version line. It checks the loader
 * command builders and the reply check, and a TLoaderProtocol run over a scripted IModemExchange,
 * including resuming through TResumeState. It also checks the hex file reader
 * ReadHexLines/ReadHexText and its problem text. Data flows from image lines, through a source
 * that gives a block index and data per line, into block commands and then a closing command
 * carrying four running sums. TResumeState holds the progress so that a later protocol run skips
 * the erase and resumes at the saved line. The cases call FindLoader, Erase, SendBlocks and Close
 * in that order.
 */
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

// Loads both images every time and returns the first for n == 1, otherwise the second.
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
        // Each record holds 16 data bytes of type 00: 34 hex digits are 16 data bytes plus one
        // check byte.
        static const QRegularExpression record(QStringLiteral("^:10[0-9A-F]{4}00[0-9A-F]{34}$"));
        for (int i = 1; i < img.size(); ++i) {
            ASSERT_TRUE(record.match(img[i]).hasMatch()) << i << " " << img[i].toStdString();
            // Addresses step by 16 and wrap at 64 KB without extended records.
            ASSERT_EQ(img[i].mid(3, 4).toUInt(nullptr, 16), uint((i - 1) * 16) & 0xFFFF) << i;
        }
        // The last address follows from the wrap: image 1 gives (4919 * 16) & 0xFFFF = 78704 -
        // 65536 = 0x3370, and image 2 gives (4903 * 16) & 0xFFFF = 0x3270.
        EXPECT_EQ(img.last().mid(3, 4), QLatin1String(c.lastAddress));
    }
    const QStringList img1 = Image(1);
    int blocks = 0;
    QString lastIndex;
    for (int line = 1; line < img1.size(); line += 8, ++blocks)
        lastIndex = BlockIndex(line);
    EXPECT_EQ(blocks, 615);
    EXPECT_EQ(lastIndex, QStringLiteral("1330"));
    // The progress total for image 1 is the 615 blocks plus 104, which is 719.
    EXPECT_EQ((img1.size() - 1) / 8 + 104, 719);
    EXPECT_EQ(ImageBlockData(img1, 4913).size(), 256);
    // The records' check byte is not the Intel HEX one; nothing may reject it.
    uint sum = 0;
    // The loop adds the 21 bytes of the first record, including its check byte; a standard Intel
    // HEX check byte would make this total 0 mod 256.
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
    // RecordData drops the 9-character header and the trailing check byte and keeps the data
    // digits.
    EXPECT_EQ(RecordData(QStringLiteral(":10001000000102030405060708090A0B0C0D0E0F77")),
              QStringLiteral("000102030405060708090A0B0C0D0E0F"));
    // XorSum combines the bytes with XOR: 01^02^03^04 = 04, and ff^0f = F0, so lower-case digits
    // are accepted.
    EXPECT_EQ(XorSum(QStringLiteral("01020304")), 0x04);
    EXPECT_EQ(XorSum(QStringLiteral("ff0f")), 0xF0);
    EXPECT_EQ(BlockIndex(81), QStringLiteral("0050"));
    EXPECT_EQ(BlockIndex(4913), QStringLiteral("1330"));
    // The command is "W", the index, the data and the XOR of the data bytes, joined by colons:
    // A5^A5^0F = 0F.
    EXPECT_EQ(BlockCommand(QStringLiteral("0008"), QStringLiteral("A5A50F")),
              QStringLiteral("W0008:A5A50F:0F"));
    // The closing command is "EE" followed by each of the four sums as two upper-case hex digits.
    EXPECT_EQ(ClosingCommand({0x01, 0xAB, 0, 0xFF}), QStringLiteral("EE01AB00FF"));

    // A block counts as confirmed only if the exchange succeeded and the reply holds the block's
    // own index before OK; a leading blank line is tolerated.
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
    // Every command the protocol sent, in order.
    QStringList sent;
    int failBlockTries = 0; // answers "ERROR" for the block at failIndex this often
    // Index of the block that fails, matched against the four characters after "+W".
    QString failIndex;

    // Checks that each call expects "OK" with one try and at least 2.5 s to answer; commands
    // arrive here with a leading "+".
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
            // Takes the four index digits that follow "+W".
            const QString index = command.mid(2, 4);
            if (index == failIndex && failBlockTries > 0) {
                --failBlockTries;
                reply = QStringLiteral("ERROR\r\n");
                return false;
            }
            // The confirmation echoes the block's index, which is what BlockConfirmed looks for.
            reply = index + QStringLiteral("\r\nOK\r\n");
            return true;
        }
        reply = QStringLiteral("OK\r\n");
        return true;
    }
    // Returns false for every call.
    bool ExchangeHex(const QString &, QString &, const QString &, int, int) override
    {
        return false;
    }
    // Keeps only the block writes from all the commands sent.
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
        // The clean run goes through the full sequence of finding the loader, erasing, sending the
        // blocks and closing.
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
        // Two blocks are confirmed, then block 0010 is sent three times, and three failed tries
        // end the run.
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
        // Erase reports success without sending "+BE", and the first command sent is block 0010.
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
    // A row key is the row number as four upper-case hex digits: row 4096 gives "1000".
    return QStringLiteral("%1").arg(k, 4, 16, QLatin1Char('0')).toUpper();
}

// A record with its checksum; data bytes count up from the row number.
QString Rec(uint address, uint type = 0, int length = 16)
{
    QByteArray bytes;
    // The header is the length, the two address bytes and the type, as in an Intel HEX record.
    bytes += char(length);
    bytes += char((address >> 8) & 0xFF);
    bytes += char(address & 0xFF);
    bytes += char(type);
    for (int i = 0; i < length; ++i)
        bytes += char((address / 16 + i) & 0xFF);
    uint sum = 0;
    for (char b : bytes)
        sum += uchar(b);
    // The check byte is the two's complement of the byte sum, so all the bytes add up to 0 mod
    // 256.
    bytes += char((0x100 - (sum & 0xFF)) & 0xFF);
    return QLatin1Char(':') + QString::fromLatin1(bytes.toHex().toUpper());
}

const QString kEof = QStringLiteral(":00000001FF");

// The lines as a file ends them: with the end-of-file record.
QStringList Ended(QStringList lines)
{
    // Appends the end-of-file record that a complete file needs.
    lines << kEof;
    return lines;
}

} // namespace

TEST(HexFile, RowsKeysAndCompleteness)
{
    QStringList crossing;
    // These records cross 64 KB with no extended address records, so their 16-bit address fields
    // wrap back to 0000.
    for (uint a = 0; a < 0x10030; a += 16)
        crossing << Rec(a);
    // A record after the end-of-file record is ignored.
    QStringList eof{Rec(0), Rec(0x10), Rec(0x20), QStringLiteral(":00000001FF"), Rec(0x30)};
    QStringList extended{QStringLiteral(":020000040000FA"), Rec(0), Rec(0x10), kEof};
    QStringList gap{Rec(0), Rec(0x10), Rec(0x40), Rec(0x50)};
    QStringList garbage{Rec(0), QStringLiteral("hello"), Rec(0x10)};
    QStringList trailing{Rec(0), Rec(0x10), kEof, QString(), QString()};

    // stopLine is the 1-based line where reading stopped, or 0 when the file was read whole. Row 0
    // is listed even when the first record lies higher up.
    const struct {
        const char *name;
        QStringList lines;
        QStringList keys;
        bool complete;
        int stopLine;
    } cases[] = {
        {"end-of-file record", eof, {Row(0), Row(1), Row(2)}, true, 0},
        {"starts at 0800", {Rec(0x800), Rec(0x810)}, {Row(0)}, false, 1},
        {"starts at 0010", {Rec(0x10), kEof}, {Row(0), Row(1)}, true, 0},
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
        // The problem text is empty exactly when the file is complete, and otherwise it names the
        // stopping line.
        EXPECT_EQ(HexReadProblem(r).isEmpty(), c.complete);
        if (!c.complete) {
            EXPECT_TRUE(HexReadProblem(r).contains(QString::number(c.stopLine)));
        }
    }
    {
        SCOPED_TRACE("crossing 64 KB");
        const THexRead r = ReadHexLines(Ended(crossing));
        EXPECT_TRUE(r.complete);
        // Rows continue past the wrap as 1000, 1001 and 1002, instead of landing on row 0000
        // again.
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
        // The 8-byte record lands on the back half of row 0FFF, and the record after it, whose
        // address field is 0000, starts row 1000.
        twice << Rec(0xFFF8, 0, 8) << Rec(0x10000);
        const THexRead r = ReadHexLines(Ended(twice));
        EXPECT_TRUE(r.complete);
        ASSERT_EQ(r.rows.size(), 0x1001);
        // Row 0FFF keeps the first 8 bytes of its first record, and the later record supplies the
        // last 8.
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
            {"two halves",
             {Rec(0, 0, 8), Rec(8, 0, 8), kEof},
             RecordData(Rec(0, 0, 8)) + RecordData(Rec(8, 0, 8)),
             0},
            {"starts mid-row", {Rec(4, 0, 4), kEof}, QStringLiteral("FFFFFFFF00010203"), 0},
            {"short, then the next row",
             {Rec(0, 0, 3), Rec(0x10), kEof},
             QStringLiteral("000102"),
             0},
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
        // The lines are written with CR LF endings, and both records are still read.
        f.write(
            (Rec(0) + QStringLiteral("\r\n") + Rec(0x10) + QStringLiteral("\r\n:00000001FF\r\n"))
                .toLatin1());
        f.close();
        const THexRead r = ReadHexText(f.fileName());
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.rows.size(), 2);
    }
}

// A file is sent only when every record is sound and it ends with its end
// record: anything else is refused as a whole or at the line that broke.
TEST(HexFile, RefusesWhatIsNotWholeAndSound)
{
    // The check byte is replaced with whichever of 00 and 01 differs from the right one.
    QString badSum = Rec(0x10);
    badSum.replace(badSum.size() - 2, 2, badSum.right(2) == QLatin1String("00") ? "01" : "00");
    // The length field says 0F while 16 data bytes follow.
    QString badLength = Rec(0x10);
    badLength.replace(1, 2, QStringLiteral("0F"));
    const struct {
        const char *name;
        QStringList lines;
        // Each reason is a fragment that the refusal's reason text must contain.
        int stopLine; // 0: the file as a whole
        const char *reason;
    } cases[] = {
        {"empty", {}, 0, "пуст"},
        {"blank lines only", {QString(), QStringLiteral("  "), QString()}, 0, "пуст"},
        {"end record only", {kEof}, 0, "нет записей данных"},
        {"start address only",
         {QStringLiteral(":0400000500000000F7"), kEof},
         0,
         "нет записей данных"},
        {"cut at a line boundary", {Rec(0), Rec(0x10)}, 0, "конца файла"},
        {"bad checksum", {Rec(0), badSum, Rec(0x20), kEof}, 2, "контрольная сумма"},
        {"length not the data's", {Rec(0), badLength, kEof}, 2, "длина"},
        {"unknown record type", {Rec(0), QStringLiteral(":00000006FA"), kEof}, 2, "тип"},
        {"extended address beyond 128 KB",
         {QStringLiteral(":020000040002F8"), Rec(0), kEof},
         1,
         "128"},
        {"extended address contradicts the rows",
         {Rec(0), QStringLiteral(":020000040001F9"), Rec(0x10), kEof},
         3,
         "расширенный"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const THexRead r = ReadHexLines(c.lines);
        EXPECT_FALSE(r.complete);
        EXPECT_EQ(r.stopLine, c.stopLine);
        EXPECT_TRUE(r.reason.contains(QString::fromUtf8(c.reason))) << r.reason.toStdString();
        // Every refusal adds the same closing phrase to the problem text.
        EXPECT_TRUE(HexReadProblem(r).contains(QStringLiteral("не отправляется")));
    }

    // Start-address records, which toolchains write before the end, are
    // passed over; the data around them is read as usual.
    const THexRead r = ReadHexLines({QStringLiteral(":020000040000FA"), Rec(0), Rec(0x10),
                                     QStringLiteral(":0400000300001000E9"),
                                     QStringLiteral(":0400000500000000F7"), kEof});
    EXPECT_TRUE(r.complete) << r.reason.toStdString();
    ASSERT_EQ(r.rows.size(), 2);
    EXPECT_EQ(r.rows[1].bytes.join(QString()), RecordData(Rec(0x10)));

    // A file far larger than any image is refused before it is read.
    QTemporaryDir dir;
    QFile big(dir.filePath(QStringLiteral("big.hex")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    QByteArray text;
    // Records are added until the text passes kMaxHexFileBytes, with addresses wrapping at 64 KB.
    for (uint a = 0; text.size() <= kMaxHexFileBytes; a = (a + 16) & 0xFFFF)
        text += Rec(a).toLatin1() + "\r\n";
    big.write(text);
    big.close();
    const THexRead large = ReadHexText(big.fileName());
    EXPECT_FALSE(large.complete);
    EXPECT_EQ(large.stopLine, 0);
    EXPECT_TRUE(large.reason.contains(QStringLiteral("1 МБ")));
    EXPECT_EQ(large.rows.size(), 1);
}

// A resume point serves only the tracker and image it was made for.
TEST(ResumeState, KeptOnlyForItsOwnTrackerAndImage)
{
    // A resume owner is a phone number, a chip name and an image description.
    const TResumeOwner a{QStringLiteral("89161234567"), QStringLiteral("AT45DB161D"),
                         QStringLiteral("built-in 1 REV 07.600.070 x")};
    TResumeOwner otherPhone = a, otherChip = a, otherImage = a;
    otherPhone.phone = QStringLiteral("89160000000");
    otherChip.chip = QStringLiteral("M45PE16");
    otherImage.image = QStringLiteral("file /tmp/a.hex 100 y");
    const struct {
        const char *name;
        TResumeOwner owner;
        int lines;
        bool kept;
    } cases[] = {
        {"same tracker and image", a, 4920, true},    {"another number", otherPhone, 4920, false},
        {"another chip", otherChip, 4920, false},     {"another image", otherImage, 4920, false},
        {"point past the image's end", a, 40, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TResumeState state;
        state.SetAllowed(true);
        // Claiming with an empty state returns no reason.
        EXPECT_TRUE(state.Claim(a, 4920).isEmpty()); // the start: nothing to drop
        state.Advance(81, 3, {1, 2, 0, 0});
        const QString why = state.Claim(c.owner, c.lines);
        const TResumePoint p = state.Get();
        EXPECT_EQ(why.isEmpty(), c.kept);
        EXPECT_EQ(p.ResumeLine, c.kept ? 81 : 1);
        EXPECT_EQ(p.ResumeRotation, c.kept ? 3 : 1);
        EXPECT_EQ(p.ResumeSums, (c.kept ? std::array<uint32_t, 4>{1, 2, 0, 0}
                                        : std::array<uint32_t, 4>{0, 0, 0, 0}));
        EXPECT_TRUE(p.ResumeAllowed);
        // Either way the claimant becomes the owner, and resuming stays allowed.
        EXPECT_EQ(p.Owner, c.owner);
    }
}
