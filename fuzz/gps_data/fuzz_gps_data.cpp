// The receiver's frames and the GPS data file. The input is taken three
// ways: as the bytes frames are searched in, as the frame text the tracker
// answers a poll with (saved to a file and read back), and as a file loaded
// into the receiver, whose sent frames must all be whole.
#include "FuzzCheck.h"
#include "device/DevTrevalo.h"
#include "device/GpsFrames.h"
#include "device/ModemExchange.h"
#include "history/GpsTransfer.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace gpsframe;

namespace
{
// Answers OK to commands and the input's text to every frame sent; keeps
// the frames sent.
class ReceiverExchange : public IModemExchange
{
  public:
    QString reply;
    QStringList sent;
    bool Exchange(const QString &, QString &out, const QString &, int, int, bool) override
    {
        out = QStringLiteral("OK");
        return true;
    }
    bool ExchangeHex(const QString &bytes, QString &out, const QString &, int, int) override
    {
        sent << bytes;
        out = reply;
        return true;
    }
};

void checkFrames(const QByteArray &bytes)
{
    const QList<QByteArray> frames = Extract(bytes);
    qsizetype from = 0;
    for (const QByteArray &f : frames) {
        FUZZ_CHECK(f.size() > kOverhead);
        FUZZ_CHECK(Frame(PayloadOf(f)) == f);
        // In order, never overlapping.
        const qsizetype at = bytes.indexOf(f, from);
        FUZZ_CHECK(at >= from);
        from = at + f.size();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzBytes(data, size);
    checkFrames(input);
    QByteArray bytes;
    if (FromText(QString::fromLatin1(input), bytes)) {
        checkFrames(bytes);
        FUZZ_CHECK(FromText(ToText(bytes), bytes));
    }

    // Polls answered with the input; what is kept must load again.
    ReceiverExchange ex;
    ex.reply = QString::fromLatin1(input);
    TDevTrevalo dev(&ex);
    const QString saved = FuzzDir("gps") + QStringLiteral("/saved.gps");
    const gpstransfer::TSaveOutcome save = gpstransfer::SaveGpsData(dev, [&] { return saved; });
    FUZZ_CHECK(save.fileWritten);
    FUZZ_CHECK(!save.Summary().isEmpty());
    FUZZ_CHECK(save.almanacs <= kSatellites && save.ephemerides <= kSatellites);
    GpsDataList list;
    QString error;
    FUZZ_CHECK(gpstransfer::ReadFile(saved, list, error) == gpstransfer::ReadResult::Ok);
    FUZZ_CHECK(list.size() == save.almanacs + save.ephemerides + (save.clockRead ? 2 : 0));
    for (int i = save.clockRead ? 2 : 0; i < list.size(); ++i) {
        const bool almanac = i < (save.clockRead ? 2 : 0) + save.almanacs;
        FUZZ_CHECK(!LinePayload(list[i], almanac ? kAlmanacData : kEphemerisData,
                                2 + (almanac ? kAlmanacBytes : kEphemerisBytes))
                        .isEmpty());
    }

    // The input as a file loaded into the receiver.
    const QString loaded = FuzzDir("gps") + QStringLiteral("/loaded.gps");
    {
        QFile f(loaded);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(input);
    }
    ex.sent.clear();
    ex.reply.clear();
    const gpstransfer::TLoadOutcome load = gpstransfer::LoadGpsData(
        dev, [&] { return loaded; },
        [] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()); });
    FUZZ_CHECK(!load.Summary().isEmpty());
    FUZZ_CHECK(load.ephemerisSent <= load.ephemerisLines);
    FUZZ_CHECK(!load.almanacOk || load.lines >= 2 + kSatellites);
    for (const QString &s : ex.sent) {
        FUZZ_CHECK(FromText(s, bytes));
        const QList<QByteArray> frames = Extract(bytes);
        FUZZ_CHECK(frames.size() == 1 && frames.first() == bytes);
    }
    return 0;
}
