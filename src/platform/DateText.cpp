#include "DateText.h"

namespace datetext
{
namespace
{
QLocale Russian()
{
    return QLocale(QLocale::Russian, QLocale::Russia);
}
} // namespace

QString ShortDate(const QDate &date, const QLocale &formats)
{
    return Russian().toString(date, formats.dateFormat(QLocale::ShortFormat));
}

QString LongTime(const QTime &time, const QLocale &formats)
{
    // The long format ends with the zone name ('t'), which says nothing here.
    QString format;
    bool quoted = false;
    for (QChar c : formats.timeFormat(QLocale::LongFormat)) {
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't')
            format += c;
    }
    // AM/PM markers stay the system's: Russian has none of its own.
    QLocale names = Russian();
    if (format.contains(QLatin1String("AP"), Qt::CaseInsensitive))
        names = formats;
    return names.toString(time, format.trimmed());
}

QString Stamp(const QDateTime &when, const QLocale &formats)
{
    return ShortDate(when.date(), formats) + u' ' + LongTime(when.time(), formats);
}

QString ForFileName(const QDateTime &when)
{
    return Russian().toString(when, QStringLiteral("d MMMM yyyy HH-mm-ss"));
}

} // namespace datetext
