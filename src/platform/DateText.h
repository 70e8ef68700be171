#pragma once
#include <QDateTime>
#include <QLocale>
#include <QString>

// Dates and times as the user reads them: the layout (order, separators,
// 12 or 24 hours) is the system's, the month and day names are always
// Russian, as is the rest of the program, whatever language the system
// speaks ("16 мая 2011" where an English or C locale would say "16 May 2011").
namespace datetext
{
// The short date format of formats.
QString ShortDate(const QDate &date, const QLocale &formats = QLocale::system());
// The long time format of formats without the zone name.
QString LongTime(const QTime &time, const QLocale &formats = QLocale::system());
// ShortDate, a blank, LongTime: the memo's time stamp.
QString Stamp(const QDateTime &when, const QLocale &formats = QLocale::system());
// For a file name on any system: "16 мая 2011 14-30-05" (no "/" or ":").
QString ForFileName(const QDateTime &when);
} // namespace datetext
