#pragma once
// The rows on the History page as files: the minimal spreadsheet and CSV
// (";" separated, a header row, the same columns), both in Windows-1251.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace historyexport
{
// One table row: the caption (address) first, then the sub-items.
using Rows = QList<QStringList>;

QByteArray SpreadsheetBytes(const QStringList &captions, const Rows &rows);
QByteArray CsvBytes(const QStringList &captions, const Rows &rows);

// Written to a temporary file and renamed, so a failed write leaves whatever
// was there before; error gets the system's reason.
bool WriteFileAtomic(const QString &path, const QByteArray &bytes, QString &error);
} // namespace historyexport
