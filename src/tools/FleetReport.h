#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The outcome of one tracker in a fleet run.
struct TFleetResult {
    enum Outcome { Verified, Differences, Failed, Saved, Updated, Skipped, NotReached };
    QString number;
    QString version; // as the tracker reported it; empty when not read
    Outcome outcome = Failed;
    QStringList differences; // settings that read back otherwise ("page: label")
    QString reason;          // why it failed, was skipped or never reached; a note otherwise
    QString file;            // the settings file saved (read, or backed up before an update)
    QString newVersion;      // the version flashed
    QString port;            // the port(s) the calls went through
    QDateTime start, end;    // of the first and the last try
    qint64 durationMs = 0;   // on the line, all tries together
    int tries = 0;           // calls dialled for the number

    // The report's result column.
    QString ResultText() const;
};

namespace FleetReport
{
// Columns of the report table and the CSV file.
QStringList Header();
QStringList Row(const TFleetResult &r);
// "1 мин 05 с" and the like.
QString Duration(qint64 ms);
// Semicolon-separated, Windows-1251, CR LF, a header line first; fields with
// a separator, quote or line break are quoted.
QByteArray Csv(const QList<TFleetResult> &results);
// "Записано и проверено: 3 из 5; ..." and the like for the job (1 to 3), for
// the end of the run.
QString Summary(const QList<TFleetResult> &results, int planned, int job = 1);
} // namespace FleetReport
