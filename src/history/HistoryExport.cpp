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

QString CsvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}
} // namespace

QByteArray SpreadsheetBytes(const QStringList &captions, const Rows &rows)
{
    QByteArray out = QByteArray::fromHex("090808000000100000000000");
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
    // The mark tells spreadsheet programs the file is UTF-8.
    QString text = QStringLiteral("\uFEFF");
    const auto line = [&](const QStringList &fields) {
        QStringList out;
        for (const QString &f : fields)
            out << CsvField(f);
        text += out.join(u',') + QStringLiteral("\r\n");
    };
    line(captions);
    for (const QStringList &r : rows)
        line(r);
    return text.toUtf8();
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
