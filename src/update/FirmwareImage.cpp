#include "FirmwareImage.h"

#include <QFile>

#include "device/DevTrevalo.h"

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

QString UpdateNotOffered(const QString &imageVersionLine, int versionMajor, int versionMinor)
{
    int major = -1, minor = -1;
    ParseImageVersion(imageVersionLine, major, minor);
    if (imageVersionLine.isEmpty() || major < 0 || minor < 0)
        return QStringLiteral("встроенный образ прошивки не загружен");
    if (!VersionAtLeast600(versionMajor, versionMinor, 29))
        return QStringLiteral("прошивка старше 600.29: обновление не предлагается");
    if (versionMajor > major || (versionMajor == major && versionMinor >= minor))
        return QStringLiteral("прошивка не старше встроенной (%1)").arg(imageVersionLine);
    return QString();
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
    // The block an extended-address record (type 02 or 04) names; -1 until one
    // came. The data that follows must lie in it, or the file says one thing
    // and the rows another.
    int declaredBlock = -1;
    bool anyData = false;
    int last = int(lines.size());
    // The line end of the last line leaves an empty piece; blank lines at the
    // end are no records left unread.
    while (last > 0 && lines[last - 1].trimmed().isEmpty())
        --last;
    const auto refuse = [&out](const QString &why) {
        out.stopLine = 0;
        out.reason = why;
        return out;
    };
    if (last == 0)
        return refuse(QStringLiteral("файл пуст"));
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
        const QString body = line.mid(1);
        const int length = body.left(2).toInt(nullptr, 16);
        if (length * 2 + 10 != body.size())
            return stop(QStringLiteral("длина записи не совпадает с её данными"));
        uint32_t sum = 0;
        for (int i = 0; i < body.size(); i += 2)
            sum += QStringView(body).mid(i, 2).toUInt(nullptr, 16);
        if ((sum & 0xFF) != 0)
            return stop(QStringLiteral("неверная контрольная сумма записи"));
        const int type = body.mid(6, 2).toInt(nullptr, 16);
        const QString data = body.mid(8, body.size() - 10);
        if (type == 1) { // end-of-file record
            if (!anyData)
                return refuse(QStringLiteral("в файле нет записей данных"));
            out.complete = true;
            return out;
        }
        if (type == 3 || type == 5) // start address: nothing to flash
            continue;
        if (type == 2 || type == 4) {
            if (length != 2)
                return stop(QStringLiteral("неверная запись расширенного адреса"));
            const uint32_t value = data.toUInt(nullptr, 16);
            const uint32_t base = type == 4 ? value << 16 : value << 4;
            if ((base & 0xFFFF) != 0 || (base >> 16) > 1)
                return stop(QStringLiteral("данные за пределами 128 КБ"));
            declaredBlock = int(base >> 16);
            continue;
        }
        if (type != 0)
            return stop(QStringLiteral("неизвестный тип записи"));
        if (length == 0)
            continue;
        const uint32_t addr = body.mid(2, 3).toUInt(nullptr, 16);
        const uint32_t pk = block * 0x1000 + prevAddr;
        // Only a step from row FFF to row 000 enters the next block; a second
        // record in row FFF stays in its row.
        if (anyData && prevAddr == 0xFFF && addr == 0) {
            if (block == 1)
                return stop(QStringLiteral("данные за пределами 128 КБ"));
            ++block;
        }
        if (declaredBlock >= 0 && uint32_t(declaredBlock) != block)
            return stop(QStringLiteral("расширенный адрес не совпадает с порядком записей"));
        const uint32_t k = block * 0x1000 + addr;
        if (k != pk + 1 && k != pk)
            return stop(QStringLiteral("адреса идут не подряд"));
        if (k != pk)
            out.rows.append({Hex(k, 4), {}});
        prevAddr = addr;
        anyData = true;
        // The bytes go to the columns their address names, so a short record
        // or two records sharing a row never shift the data behind them; a
        // gap before them is erased flash (FF).
        const int offset = body.mid(5, 1).toInt(nullptr, 16);
        if (offset + length > 16)
            return stop(QStringLiteral("запись выходит за пределы строки из 16 байт"));
        QStringList &bytes = out.rows.last().bytes;
        while (bytes.size() < offset + length)
            bytes << QStringLiteral("FF");
        for (int i = 0; i + 1 < data.size(); i += 2)
            bytes[offset + i / 2] = data.mid(i, 2).toUpper();
    }
    // Without its end record a file cut at a line boundary would read as whole.
    return refuse(anyData ? QStringLiteral("нет записи конца файла (:00000001FF)")
                          : QStringLiteral("в файле нет записей данных"));
}

THexRead ReadHexText(const QString &fileName)
{
    THexRead out;
    out.rows.append({QStringLiteral("0000"), {}});
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        out.reason = QStringLiteral("файл не читается");
        return out;
    }
    // Two 64 KB blocks as HEX text take well under this; anything larger is
    // not a firmware image and is not read into the grid.
    if (f.size() > kMaxHexFileBytes) {
        out.reason = QStringLiteral("файл больше 1 МБ, это не образ прошивки");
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
        return QStringLiteral("Файл не принят: ") + read.reason +
               QStringLiteral(". Прошивка из него не отправляется.");
    return QStringLiteral("Файл прочитан не полностью: чтение остановлено на строке %1 (%2). "
                          "Прошивка из него не отправляется.")
        .arg(read.stopLine)
        .arg(read.reason);
}
