#include "FirmwareImage.h"

#include <QFile>

static void InitFirmwareResources()
{
    // The resources live in a static library; the linker keeps them only
    // when something refers to them.
    Q_INIT_RESOURCE(firmware);
}

namespace
{

QStringList LoadLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Single-byte text: every byte a Latin-1 character, CR LF line ends.
    QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool IsHexDigits(QStringView s)
{
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

QString Hex(uint32_t value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

} // namespace

void LoadBuiltInImages(QStringList &image1, QStringList &image2)
{
    InitFirmwareResources();
    image1 = LoadLines(QStringLiteral(":/firmware/1"));
    image2 = LoadLines(QStringLiteral(":/firmware/2"));
}

int ChooseImage(const QString &flashChip)
{
    return flashChip.contains(QStringLiteral("M45")) ? 2 : 1;
}

void ParseImageVersion(const QString &text, int &major, int &minor)
{
    major = -1;
    minor = -1;
    QString rest = text.mid(4);
    const int first = rest.indexOf(QLatin1Char('.'));
    rest = rest.mid(first + 1);
    const int second = rest.indexOf(QLatin1Char('.'));
    if (second < 0)
        return;
    bool ok = false;
    const int ma = rest.left(second).toInt(&ok, 10);
    if (ok)
        major = ma;
    const int mi = rest.mid(second + 1).toInt(&ok, 10);
    if (ok)
        minor = mi;
}

QString RecordData(const QString &record)
{
    return record.mid(9, qMax(0, record.size() - 11));
}

uint8_t XorSum(const QString &dataHex)
{
    uint8_t x = 0;
    for (int i = 0; i + 1 < dataHex.size(); i += 2)
        x ^= uint8_t(QStringView(dataHex).mid(i, 2).toUInt(nullptr, 16));
    return x;
}

QString BlockIndex(int line)
{
    return Hex(uint32_t(line - 1) & 0xFFFF, 4);
}

QString BlockCommand(const QString &index, const QString &dataHex)
{
    return QStringLiteral("W") + index + QLatin1Char(':') + dataHex + QLatin1Char(':') +
           Hex(XorSum(dataHex), 2);
}

QString ClosingCommand(const std::array<uint32_t, 4> &sums)
{
    QString text = QStringLiteral("EE");
    for (uint32_t s : sums)
        text += Hex(s & 0xFF, 2);
    return text;
}

bool BlockConfirmed(bool ok, const QString &reply, const QString &index)
{
    if (!ok)
        return false;
    int b = 0;
    while (b < reply.size() && reply[b].unicode() <= 0x20)
        ++b;
    return QStringView(reply).mid(b).startsWith(index);
}

THexRead ReadHexLines(const QStringList &lines)
{
    THexRead out;
    out.rows.append({QStringLiteral("0000"), {}});
    // Keys are the address / 16 with one leading digit for the 64 KB block:
    // 0 or 1. A third block would repeat keys from 1000 and its data would
    // be written over the second.
    uint32_t prevAddr = 0;
    uint32_t block = 0;
    int last = int(lines.size());
    // The line end of the last line leaves an empty piece; blank lines at the
    // end are no records left unread.
    while (last > 0 && lines[last - 1].trimmed().isEmpty())
        --last;
    for (int n = 0; n < last; ++n) {
        const QString line = lines[n].trimmed();
        const auto stop = [&](const QString &why) {
            out.stopLine = n + 1;
            out.reason = why;
            return out;
        };
        if (line.size() < 11 || line[0] != QLatin1Char(':') ||
            !IsHexDigits(QStringView(line).mid(1)) || (line.size() - 1) % 2 != 0)
            return stop(QStringLiteral("строка не является записью HEX"));
        if (line.mid(7, 2) == QLatin1String("01")) { // end-of-file record
            out.complete = true;
            return out;
        }
        const QString body = line.mid(1);
        const uint32_t addr = body.mid(2, 3).toUInt(nullptr, 16);
        const uint32_t pk = block * 0x1000 + prevAddr;
        // Only a step from row FFF to row 000 enters the next block; a second
        // record in row FFF stays in its row.
        if (prevAddr == 0xFFF && addr == 0) {
            if (block == 1)
                return stop(QStringLiteral("данные за пределами 128 КБ"));
            ++block;
        }
        const uint32_t k = block * 0x1000 + addr;
        if (k != pk + 1 && k != pk)
            return stop(QStringLiteral("адреса идут не подряд"));
        if (k != pk)
            out.rows.append({Hex(k, 4), {}});
        prevAddr = addr;
        // The bytes go to the columns their address names, so a short record
        // or two records sharing a row never shift the data behind them; a
        // gap before them is erased flash (FF).
        const QString data = body.mid(8, body.size() - 10);
        const int offset = body.mid(5, 1).toInt(nullptr, 16);
        if (offset + data.size() / 2 > 16)
            return stop(QStringLiteral("запись выходит за пределы строки из 16 байт"));
        QStringList &bytes = out.rows.last().bytes;
        while (bytes.size() < offset + data.size() / 2)
            bytes << QStringLiteral("FF");
        for (int i = 0; i + 1 < data.size(); i += 2)
            bytes[offset + i / 2] = data.mid(i, 2).toUpper();
    }
    out.complete = true;
    return out;
}

THexRead ReadHexText(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        THexRead out;
        out.rows.append({QStringLiteral("0000"), {}});
        out.reason = QStringLiteral("файл не читается");
        return out;
    }
    const QString text = QString::fromLatin1(f.readAll());
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return ReadHexLines(lines);
}

QString HexReadProblem(const THexRead &read)
{
    if (read.complete)
        return QString();
    if (read.stopLine == 0)
        return QStringLiteral("Файл прочитан не полностью: ") + read.reason +
               QStringLiteral(". Прошивка из него не отправляется.");
    return QStringLiteral("Файл прочитан не полностью: чтение остановлено на строке %1 (%2). "
                          "Прошивка из него не отправляется.")
        .arg(read.stopLine)
        .arg(read.reason);
}
