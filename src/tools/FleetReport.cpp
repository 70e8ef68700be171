/*
 * Turns the results of a fleet run into text: a result line for each tracker, the rows of the
 * report table, a CSV file and a one-line summary. Header and Row give the same eight columns in
 * the same order, and Csv writes the header followed by one row per result. Summary counts the
 * outcomes against the number of lines that were planned.
 */
#include "tools/FleetReport.h"

#include "platform/Cp1251.h"

QString TFleetResult::ResultText() const
{
    // Failed, and any outcome not listed here, falls through to the error text with its reason.
    switch (outcome) {
    case Verified:
        return QStringLiteral("записано и проверено");
    case Differences:
        return QStringLiteral("отличия: ") + differences.join(QStringLiteral("; "));
    case Saved:
        return QStringLiteral("настройки сохранены: ") + file +
               (reason.isEmpty() ? QString() : QStringLiteral("; ") + reason);
    case Updated:
        return QStringLiteral("обновлено до ") + newVersion +
               (file.isEmpty()
                    ? QString()
                    : QStringLiteral("; настройки сохранены перед перепрошивкой: ") + file);
    case Skipped:
        return QStringLiteral("пропущено: ") + reason;
    case NotReached:
        return QStringLiteral("не обработано: ") + reason;
    case Failed:
        break;
    }
    return QStringLiteral("ошибка: ") + reason;
}

namespace FleetReport
{

QStringList Header()
{
    // The first three as before the run had several lines.
    return {QStringLiteral("Номер"),     QStringLiteral("Версия прошивки"),
            QStringLiteral("Результат"), QStringLiteral("Попыток"),
            QStringLiteral("Порт"),      QStringLiteral("Начало"),
            QStringLiteral("Конец"),     QStringLiteral("Длительность")};
}

QString Duration(qint64 ms)
{
    // Rounds to the nearest second: 59500 ms gives 60 s and shows as "1 мин 00 с".
    const qint64 s = (ms + 500) / 1000;
    if (s < 60)
        return QStringLiteral("%1 с").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 мин %2 с").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    // From an hour up, seconds are dropped: 3 725 000 ms shows as "1 ч 02 мин".
    return QStringLiteral("%1 ч %2 мин").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
}

QStringList Row(const TFleetResult &r)
{
    // Digits only: the report reads the same whatever the system's language.
    const auto time = [](const QDateTime &t) {
        return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString();
    };
    return {
        r.number, r.version,     r.ResultText(), QString::number(r.tries),
        r.port,   time(r.start), time(r.end),    r.tries > 0 ? Duration(r.durationMs) : QString()};
}

namespace
{
QString CsvField(const QString &field)
{
    // One line per tracker: a line break inside a field stays a blank.
    QString f = field;
    f.replace(QLatin1Char('\r'), QLatin1Char(' '));
    f.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Quotes are added only when the field holds the separator or a quote, or starts or ends with
    // a blank. For example, a "b" becomes "a ""b""".
    if (!f.contains(QLatin1Char(';')) && !f.contains(QLatin1Char('"')) &&
        !f.startsWith(QLatin1Char(' ')) && !f.endsWith(QLatin1Char(' ')))
        return f;
    f.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + f + QLatin1Char('"');
}

QByteArray CsvLine(const QStringList &fields)
{
    QStringList quoted;
    for (const QString &f : fields)
        quoted << CsvField(f);
    // The fields are joined with semicolons, encoded as Windows-1251 and ended with CR LF.
    return cp1251::fromUnicode(quoted.join(QLatin1Char(';'))) + "\r\n";
}
} // namespace

QByteArray Csv(const QList<TFleetResult> &results)
{
    QByteArray out = CsvLine(Header());
    for (const TFleetResult &r : results)
        out += CsvLine(Row(r));
    return out;
}

QString Summary(const QList<TFleetResult> &results, int planned, int job)
{
    // There is one slot per outcome up to NotReached, so every result's outcome must be no greater
    // than NotReached.
    int count[TFleetResult::NotReached + 1] = {};
    for (const TFleetResult &r : results)
        ++count[r.outcome];
    // Lines that have no result at all also count as not reached, through planned minus reached.
    const int reached = int(results.size()) - count[TFleetResult::NotReached];
    QStringList parts;
    // Job 2 reports saved settings and job 3 reports updates and skips; any other value is treated
    // as writing settings.
    switch (job) {
    case 2:
        parts << QStringLiteral("Настройки сохранены: %1 из %2")
                     .arg(count[TFleetResult::Saved])
                     .arg(planned);
        break;
    case 3:
        parts
            << QStringLiteral("Обновлено: %1 из %2").arg(count[TFleetResult::Updated]).arg(planned)
            << QStringLiteral("пропущено: %1").arg(count[TFleetResult::Skipped]);
        break;
    default:
        parts << QStringLiteral("Записано и проверено: %1 из %2")
                     .arg(count[TFleetResult::Verified])
                     .arg(planned)
              << QStringLiteral("с отличиями: %1").arg(count[TFleetResult::Differences]);
        break;
    }
    parts << QStringLiteral("с ошибкой: %1").arg(count[TFleetResult::Failed]);
    if (reached < planned)
        parts << QStringLiteral("не обработано (отменено): %1").arg(planned - reached);
    return parts.join(QStringLiteral("; "));
}

} // namespace FleetReport
