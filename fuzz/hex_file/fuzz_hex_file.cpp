// A firmware file the user picks: any bytes, read as Intel HEX into rows of
// 16 bytes. Rows come in address order without gaps, hold at most 16 byte
// pairs, and a file that did not read completely says where and why.
#include "FuzzCheck.h"
#include "update/FirmwareImage.h"

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{
bool upperHex(const QString &s)
{
    for (QChar c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzBytes(data, size);
    const QString path = FuzzDir("hex") + QStringLiteral("/image.hex");
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(input);
    }
    const THexRead r = ReadHexText(path);
    // A file over the size limit is refused before its lines are read.
    if (input.size() > kMaxHexFileBytes) {
        FUZZ_CHECK(!r.complete && r.stopLine == 0 && r.rows.size() == 1);
        return 0;
    }

    // The same lines handed over directly read the same.
    QStringList lines = QString::fromLatin1(input).split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    const THexRead again = ReadHexLines(lines);
    FUZZ_CHECK(again.complete == r.complete && again.stopLine == r.stopLine);
    FUZZ_CHECK(again.rows.size() == r.rows.size());

    FUZZ_CHECK(!r.rows.isEmpty() && r.rows.first().key == QLatin1String("0000"));
    for (int i = 0; i < r.rows.size(); ++i) {
        const THexRow &row = r.rows[i];
        FUZZ_CHECK(row.key.size() == 4 && upperHex(row.key));
        FUZZ_CHECK(row.key.toInt(nullptr, 16) == i);
        FUZZ_CHECK(row.bytes.size() <= 16);
        for (const QString &b : row.bytes)
            FUZZ_CHECK(b.size() == 2 && upperHex(b));
        FUZZ_CHECK(row.key == again.rows[i].key && row.bytes == again.rows[i].bytes);
    }
    if (r.complete) {
        FUZZ_CHECK(r.stopLine == 0 && HexReadProblem(r).isEmpty());
    } else {
        // 0: the file as a whole was refused (empty, no data, no end record).
        FUZZ_CHECK(r.stopLine >= 0 && r.stopLine <= lines.size());
        FUZZ_CHECK(!r.reason.isEmpty());
        if (r.stopLine > 0)
            FUZZ_CHECK(HexReadProblem(r).contains(QString::number(r.stopLine)));
    }
    return 0;
}
