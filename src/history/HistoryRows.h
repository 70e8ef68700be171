#pragma once
// The worker's side of the History page: pages of 32 records read from the
// track memory and turned into table rows. Nothing here touches a widget; the
// page values come through THistoryPageValues and the rows leave through a
// sink (the output queue in a session, a list in tests).
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

#include "device/DevTrevalo.h"

namespace history
{
constexpr int kPageRecords = 32;
constexpr int kWideColumns = 14;
constexpr int kNarrowColumns = 10;

// Captions of the table for a column count (14 or 10).
QStringList ColumnCaptions(int columns);
// Designed widths of the ten columns.
QList<int> NarrowColumnWidths();

// 59°57'07.41"N for latitude 5957.12345 north.
QString FormatCoordinate(bool isLatitude, int sign, double value);
QString CoordinateText(bool dms, bool isLatitude, int sign, double value);
// Short date, a blank and the long time; the time is left out at midnight.
QString LocalDateText(const QDateTime &local);
QString RecordTypeText(int type);

struct TRow {
    QString caption;
    QStringList subItems;
    bool keepCached = true; // false: the slot is read again next time
    bool valid = false;     // a decoded record (not a blank row)
};
// One row for the address and its record text, columns 14 or 10.
TRow BuildRow(const QString &addressText, const QString &record, int columns, bool dms);
} // namespace history

// What the routines take from the page at the moment they need it.
struct THistoryPageValues {
    std::function<bool()> readFromVisible; // etRPoint shown
    std::function<QString()> readFromText; // etRPoint text
    std::function<QString()> nsPointText;  // etNspoint text
    std::function<bool()> dmsFormat;       // cbFormat checked
    std::function<int()> columnCount;      // columns of lv1
};

// Paging through the track memory on the worker thread.
class THistoryDownload
{
  public:
    using RowSink = std::function<void(const history::TRow &row)>;
    using MemoSink = std::function<void(const QString &line)>;

    THistoryDownload(TDevTrevalo &dev, const THistoryPageValues &values, RowSink rows,
                     MemoSink memo);

    void ShowLatestRecords();
    void ShowOlderRecords();
    void ShowNewerRecords();
    void RunEraseHistory();
    void RunNsPoint();
    void ShowRecordList(const QStringList &lines);
    void AddHistoryRow(const QString &addressText, const QString &record);

    // Told the pointer's value after a read ("+nspoint" with an empty edit).
    std::function<void(const QString &value)> NsPointRead;

    static const QString NsPointWriteError;
    static const QString DamagedReply;       // followed by the damaged ranges
    static const QString ReadFromOutOfRange; // followed by the address typed

  private:
    // The 32 records before address p (wrapping only when FFDF holds one;
    // with FFDF empty, the head of the ring when asked).
    void showBefore(int p, bool headWhenTopEmpty = true);
    bool readPage(int start, int count);

    TDevTrevalo &dev_;
    THistoryPageValues values_;
    RowSink rows_;
    MemoSink memo_;
    int columns_ = -1; // taken for the list being shown, -1 otherwise
    bool dms_ = false;
};
