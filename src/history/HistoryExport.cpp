#include "history/HistoryExport.h"

#include <QSaveFile>

#include "platform/Cp1251.h"

namespace historyexport
{
namespace
{
void Put16(QByteArray &out, int v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void PutCell(QByteArray &out, int row, int column, const QString &text)
{
    // A cell holds at most 255 characters in this format.
    const QByteArray bytes = cp1251::fromUnicode(text).left(255);
    Put16(out, 0x0204);
    Put16(out, int(bytes.size()) + 8);
    Put16(out, row);
    Put16(out, column);
    Put16(out, 0);
    Put16(out, int(bytes.size()));
    out += bytes;
}

// Quoted when it holds the separator, a quote, a line break or edge blanks
// (a blank cell is a single space, which a spreadsheet would otherwise trim).
QString CsvField(const QString &text)
{
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r') && !text.startsWith(u' ') && !text.endsWith(u' '))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}
} // namespace

QByteArray SpreadsheetBytes(const QStringList &captions, const Rows &rows)
{
    QByteArray out = QByteArray::fromHex("090808000000100000000000");
    // The code page record (1251): readers then decode the Cyrillic texts
    // without being told, whatever their system's code page.
    Put16(out, 0x0042);
    Put16(out, 2);
    Put16(out, 1251);
    for (int c = 0; c < captions.size(); ++c)
        PutCell(out, 0, c, captions[c]);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            PutCell(out, r + 1, c, rows[r][c]);
    out += QByteArray::fromHex("0A000000");
    return out;
}

QByteArray CsvBytes(const QStringList &captions, const Rows &rows)
{
    // The form of the fleet report: ";" between fields, as Russian-locale
    // spreadsheets expect, and Windows-1251, which they read as Cyrillic.
    QByteArray out;
    const auto line = [&](const QStringList &fields) {
        QStringList quoted;
        for (const QString &f : fields)
            quoted << CsvField(f);
        out += cp1251::fromUnicode(quoted.join(u';')) + "\r\n";
    };
    line(captions);
    for (const QStringList &r : rows)
        line(r);
    return out;
}

bool WriteFileAtomic(const QString &path, const QByteArray &bytes, QString &error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}
} // namespace historyexport
