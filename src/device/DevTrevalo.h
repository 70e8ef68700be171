#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "GpsFrames.h"
#include "ModemExchange.h"

// Firmware version as reported by "v": "REV 07.<major>.<minor>".
// "at least 600.NN": a major above 600, or 600 with a minor of NN or more.
inline bool VersionAtLeast600(int major, int minor, int minorNeeded)
{
    return major > 600 || (major == 600 && minor >= minorNeeded);
}

struct TrevaloVersion {
    int major = 0;
    int minor = 0;
    bool valid = false;
    bool AtLeast600(int minorNeeded) const { return VersionAtLeast600(major, minor, minorNeeded); }
};

// Flash chip and server-name capability derived from "typepan".
struct PanelInfo {
    QString chip; // "AT45DB161D" or "M45PE16"
    bool serverNameSupported = false;
};

// One decoded track record.
struct TrackPoint {
    double LatitudeValue = 0; // ddmm.mmmmm, never negative
    int LatitudeSign = 1;     // +1 north, -1 south
    double LongitudeValue = 0;
    int LongitudeSign = 1; // +1 east, -1 west
    QDateTime RecordTime;  // UTC, or the zero date-time when unreadable
    double SpeedKmh = 0;
    bool Input1On = false;
    bool Input2On = false;
    int RecordType = 0;
    QString AltitudeText;
    QString SatellitesText;
    QString FixText;
    QString SignalText;
    int Fix = 0; // raw fix byte: 1 none, 2 2D, 3 3D
    double AltitudeMetres = 0;
};

// A number in the shortest general decimal form with the system separator.
QString TrackNumberText(double v);

// Addresses of the oldest and newest record shown, -1 before the first page.
struct HistoryWindow {
    int Oldest = -1;
    int Newest = -1;
};

// The tracker's command object: framing, exchange forms and identity. Every
// command the tool sends to the tracker is an operation of this class.
class TDevTrevalo
{
  public:
    static constexpr int LastRecordAddress = 0xFFDF;
    static constexpr int StandardTries = 3;
    static constexpr int StandardTimeoutMs = 4500;

    explicit TDevTrevalo(IModemExchange *modem);

    IModemExchange *Modem() const { return modem_; }

    // Framing.
    static QString MakeRequest(const QString &body);
    static QString ParseValue(const QString &reply);

    // Exchange forms.
    bool Query(const QString &name, QString &value);
    bool Command(const QString &body);
    bool QueryTimed(const QString &body, QString &reply, bool parse, int timeoutMs);
    bool LoaderCommand(const QString &body, QString &reply, bool log);
    bool LoaderLongCommand(const QString &body, QString &reply, bool log);
    bool LoaderWrite(const QString &body, QString &reply, bool log);

    // Identity.
    bool GetVersion(QString &version);
    static bool IsSupportedVersion(const QString &text);
    // Major: the three digits after the first "."; minor: the last three.
    static TrevaloVersion ParseVersion(const QString &text);
    bool GetPanelType(QString &panel);
    bool GetPGPS(QString &value);
    // Panel-type rule for a given minor version; false when the rule does not
    // read "typepan" for that minor or the value is not hexadecimal.
    static bool PanelFromType(int versionMinor, const QString &typeValue, PanelInfo &out);
    static bool PanelTypeIsRead(int versionMinor)
    {
        return versionMinor >= 63 && versionMinor <= 255;
    }

    // Track records already read, as "AAAA>record" lines keyed by address.
    QStringList RecordCache;
    // The page of records last shown, kept with the cache for the connection.
    HistoryWindow History;

    // ---- Track memory (DevTrevaloTrack.cpp) ----
    static constexpr int RecordSlots = 65504;
    static const QString EmptyRecord; // 54 "F": a slot that holds no record
    bool ReadPoint(int &pointer);
    bool ReadNsPoint(QString &value);
    bool WriteNsPoint(const QString &hexDigits);
    bool EraseHistory();
    // Reply lines that are well formed and belong to the range are cached;
    // true only when every address of the range came back whole. Lines
    // gives them, and a cut record of the range uncached.
    bool ReadRange(int first, int last, QStringList &lines);
    // count lines in address order from start, wrapping after FFDF. False
    // when an exchange failed (lines then mean nothing) or a reply was
    // damaged (DamagedRanges names it; lines hold what came).
    bool ReadRecords(int start, int count, QStringList &lines);
    int FindCached(int address) const;
    void DropCached(int address);
    static bool CheckRecord(int address, const QString &text);
    static bool DecodeRecord(const QString &text, TrackPoint &point);
    static int ReadRangeTimeoutMs(int first, int last);
    // "AAAA>record": the address and the record text; false for other lines.
    static bool SplitRecordLine(const QString &line, int &address, QString &record);
    // Told after each address of a ReadRecords call is settled (cached or
    // read): settled so far and the call's count. Unset: nothing is told.
    std::function<void(int done, int total)> RecordProgress;
    // The ranges of the last ReadRecords whose reply was damaged (lines
    // missing, wrong keys, a cut record): first address asked for and last.
    QList<std::pair<int, int>> DamagedRanges;

    // ---- Settings catalogue (DevTrevaloSettings.cpp) ----
#include "DevTrevaloSettings.inc"

    // ---- GPS receiver pass-through (DevTrevaloGps.cpp) ----
    static const QString PollClockFrame, PollAlmanacFrame, PollEphemerisFrame, NmeaFrame;
    bool GpsAccessOn();
    bool SetReceiverBinary();
    // Week then time of week (17 characters) and the clock drift (11).
    bool PollClockStatus(QString &weekAndTime, QString &drift);
    // Append the frames found, satellites 1 to 32; true when all 32 were.
    bool PollAlmanac(GpsDataList &list);
    bool PollEphemeris(GpsDataList &list);
    // Lines 2 to 33 as one frame; nothing is sent unless every line is the
    // almanac frame of its satellite. failedLine gets the first bad line.
    bool SendAlmanac(const GpsDataList &list, int *failedLine = nullptr);
    // One frame per line from 34; stops at the first line that is not an
    // ephemeris frame.
    bool SendEphemeris(const GpsDataList &list, int *sent = nullptr, int *failedLine = nullptr);
    // Clock text: drift, time of week, week (ten bytes of frame text).
    bool SendInitDataSource(const QString &clockText);
    bool SetReceiverNmea();
    bool GpsAccessOff();

  private:
    enum class RangeRead { Whole, Damaged, Failed }; // worst last
    RangeRead readRecords(int start, int count, QStringList &lines, int base, int total);
    IModemExchange *modem_;
};
