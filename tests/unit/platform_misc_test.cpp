#include "pages/InputController.h"
#include "platform/DateText.h"
#include "platform/IniFile.h"
#include "platform/LastFolder.h"
#include "platform/ProgramDir.h"
#include "platform/TimeZone.h"
#include "platform/UiThread.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <stdexcept>

namespace
{

class ScopedTz
{
  public:
    explicit ScopedTz(const char *tz)
    {
        const char *old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool had_ = false;
    std::string old_;
};

TEST(TimeZone, BiasIsUtcMinusLocalInMinutes)
{
    const std::pair<const char *, int> cases[] = {
        {"UTC0", 0}, {"MSK-3", -180}, {"EST5", 300}, {"IST-5:30", -330}, {"NPT-5:45", -345},
    };
    for (const auto &[tz, bias] : cases) {
        ScopedTz zone(tz);
        EXPECT_EQ(TimeZoneBiasMinutes(), bias) << tz;
    }
}

TEST(TimeZone, DaylightPeriodInForceNowCounts)
{
    // Daylight time all year round: the rule names a period that is always in force.
    ScopedTz zone("XST-2XDT,0/0,J365/25");
    EXPECT_EQ(TimeZoneBiasMinutes(), -180);
}

TEST(TimeZone, UtcToLocalUsesTheBiasInForce)
{
    ScopedTz zone("MSK-3");
    const double t = 45000.25;
    EXPECT_NEAR(UtcToLocal(t) - t, 3.0 / 24, 1e-9);
    EXPECT_NEAR(LocalToUtc(t) - t, -3.0 / 24, 1e-9);
    const QDateTime utc(QDate(2024, 1, 1), QTime(22, 30), Qt::UTC);
    EXPECT_EQ(UtcToLocal(utc), QDateTime(QDate(2024, 1, 2), QTime(1, 30), Qt::UTC));
    EXPECT_EQ(LocalToUtc(UtcToLocal(utc)), utc);
}

TEST(ProgramDir, IsTheProgramsFolderWithATrailingSlash)
{
    const QString dir = ProgramDir();
    EXPECT_TRUE(dir.endsWith('/'));
    EXPECT_EQ(QDir(dir).canonicalPath(),
              QDir(QCoreApplication::applicationDirPath()).canonicalPath());
}

TEST(ProgramDir, OverrideForTests)
{
    SetProgramDirOverride("/some/where");
    EXPECT_EQ(ProgramDir(), "/some/where/");
    SetProgramDirOverride(QString());
    EXPECT_EQ(QDir(ProgramDir()).canonicalPath(),
              QDir(QCoreApplication::applicationDirPath()).canonicalPath());
}

TEST(ProgramDir, ReadOnlyProgramFolderKeepsItsCurrentIniReadable)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString prog = tmp.filePath("prog"), user = tmp.filePath("user/t3config");
    ASSERT_TRUE(QDir().mkpath(prog));
    const QByteArray beside = "[GPSfix]\r\nSL_AlEh=1\r\n[Update]\r\nUpdatePanelVersion=qzmwxt\r\n";
    auto put = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    auto bytesOf = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    put(prog + "/current.ini", beside);

    SetProgramDirsForTests(prog, false, user);
    EXPECT_EQ(ProgramDir(), user + "/");
    {
        // Nothing per user yet: the file beside the program is read, and the
        // first save goes to the per-user folder with those values kept.
        TIniFile ini(ProgramDir() + "current.ini");
        EXPECT_EQ(ini.ReadString("GPSfix", "SL_AlEh", "0"), "1");
        EXPECT_EQ(ini.ReadString("Update", "UpdatePanelVersion", ""), "qzmwxt");
        ini.WriteString("Connect", "ComPort", "/dev/ttyUSB0");
        ASSERT_TRUE(ini.UpdateFile()) << ini.ErrorString().toStdString();
    }
    EXPECT_EQ(bytesOf(prog + "/current.ini"), beside);
    {
        const TIniFile ini(ProgramDir() + "current.ini");
        EXPECT_EQ(ini.ReadString("GPSfix", "SL_AlEh", "0"), "1");
        EXPECT_EQ(ini.ReadString("Connect", "ComPort", ""), "/dev/ttyUSB0");
    }
    // Once the per-user file exists it is the one read.
    put(prog + "/current.ini", "[GPSfix]\r\nSL_AlEh=0\r\n");
    EXPECT_EQ(TIniFile(ProgramDir() + "current.ini").ReadString("GPSfix", "SL_AlEh", ""), "1");
    // Other folders are not redirected.
    EXPECT_EQ(ProgramFileToRead(tmp.filePath("elsewhere/current.ini")),
              tmp.filePath("elsewhere/current.ini"));

    // A writable program folder keeps everything beside the program.
    SetProgramDirsForTests(prog, true, user);
    EXPECT_EQ(ProgramDir(), prog + "/");
    EXPECT_EQ(TIniFile(ProgramDir() + "current.ini").ReadString("GPSfix", "SL_AlEh", ""), "0");
    SetProgramDirsForTests(QString(), true, QString());
    EXPECT_EQ(QDir(ProgramDir()).canonicalPath(),
              QDir(QCoreApplication::applicationDirPath()).canonicalPath());
}

TEST(ProgramDir, SystemFoldersKeepSettingsPerUserEvenWhenWritable)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString user = tmp.filePath("user/t3config");
    const struct {
        const char *program;
        bool perUser;
    } cases[] = {
        {"/usr/bin", true},
        {"/usr/local/bin", true},
        {"/opt/t3config/bin", true},
        {"/opt", true},
        {"/usr2/bin", false},
        {"/optical/t3", false},
        {"/home/u/t3/build/src", false},
    };
    for (const auto &c : cases) {
        // Writable as for root: only the folder's place decides.
        SetProgramDirsForTests(c.program, true, user);
        EXPECT_EQ(ProgramDir(), c.perUser ? user + "/" : QString(c.program) + "/") << c.program;
    }
    // A per-user folder that cannot be made: a read-only program folder is
    // still read, a system folder is never the place to save.
    const QString unmakeable = "/proc/self/no/such/folder";
    SetProgramDirsForTests(tmp.path(), false, unmakeable);
    EXPECT_EQ(ProgramDir(), tmp.path() + "/");
    SetProgramDirsForTests("/usr/bin", true, unmakeable);
    EXPECT_EQ(ProgramDir(), unmakeable + "/");
    SetProgramDirsForTests(QString(), true, QString());
}

TEST(UiThread, DirectOnTheUiThread)
{
    int calls = 0;
    RunOnUiThread([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(IsUiThread());
}

TEST(UiThread, BlockingCallFromAWorkerRunsOnTheUiThread)
{
    QThread *ranOn = nullptr;
    bool workerSawResult = false;
    bool workerIsUi = true;
    bool caught = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        workerIsUi = IsUiThread();
        int value = 0;
        RunOnUiThread([&] {
            ranOn = QThread::currentThread();
            value = 42;
        });
        workerSawResult = value == 42; // the call returned only after the work
        try {
            RunOnUiThread([] { throw std::runtime_error("from the UI thread"); });
        } catch (const std::runtime_error &) {
            caught = true;
        }
    }));
    worker->start();
    // The UI thread keeps serving events while it waits for the worker.
    while (!worker->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker->wait();
    EXPECT_FALSE(workerIsUi);
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(workerSawResult);
    EXPECT_TRUE(caught);
}

// Month and day names are Russian whatever the system's language; the
// order and separators stay the system's.
TEST(DateText, RussianMonthNamesInTheSystemsLayout)
{
    const QDateTime when(QDate(2011, 5, 16), QTime(14, 3, 9));
    const struct {
        QLocale formats;
        const char *stamp;
    } cases[] = {
        {QLocale::c(), "16 мая 2011 14:03:09"},
        {QLocale(QLocale::Russian, QLocale::Russia), "16.05.2011 14:03:09"},
        {QLocale(QLocale::German, QLocale::Germany), "16.05.11 14:03:09"},
    };
    for (const auto &c : cases) {
        const QString stamp = datetext::Stamp(when, c.formats);
        EXPECT_EQ(stamp, QString::fromUtf8(c.stamp)) << c.formats.name().toStdString();
        EXPECT_FALSE(stamp.contains(QLatin1String("May"))) << stamp.toStdString();
    }
    // A 12-hour clock keeps its marker (the blank before it varies with the
    // locale data's version).
    const QString us = datetext::Stamp(when, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(us.startsWith(QStringLiteral("5/16/11 2:03:09")) &&
                us.endsWith(QStringLiteral("PM")))
        << us.toStdString();
    // A file name carries the month by name and nothing a file system refuses.
    EXPECT_EQ(datetext::ForFileName(when), QStringLiteral("16 мая 2011 14-03-09"));
}

TEST(LastFolder, KeptInCurrentIniAndForgottenWhenGone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetProgramDirOverride(dir.path() + QLatin1Char('/'));
    const QString fallback = QStringLiteral("/fallback");
    EXPECT_EQ(LastFolder("Settings", fallback), fallback);

    const QString chosen = dir.filePath(QStringLiteral("настройки"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    RememberFolder("Settings", chosen + QStringLiteral("/трекер 5.ini"));
    EXPECT_EQ(LastFolder("Settings", fallback), QDir::toNativeSeparators(chosen));
    EXPECT_EQ(LastFolder("Memo", fallback), fallback); // each kind of file its own
    const TIniFile ini(dir.filePath(QStringLiteral("current.ini")));
    EXPECT_EQ(ini.ReadString("Folders", "Settings", ""), QDir::toNativeSeparators(chosen));

    // A folder the ini file's code page cannot spell is not kept.
    const QString foreign = dir.filePath(QStringLiteral("文件"));
    ASSERT_TRUE(QDir().mkpath(foreign));
    RememberFolder("Settings", foreign + QStringLiteral("/a.ini"));
    EXPECT_EQ(LastFolder("Settings", fallback), QDir::toNativeSeparators(chosen));
    // Nor is a cancelled dialog's empty choice.
    RememberFolder("Settings", QString());
    EXPECT_EQ(LastFolder("Settings", fallback), QDir::toNativeSeparators(chosen));

    ASSERT_TRUE(QDir(chosen).removeRecursively());
    EXPECT_EQ(LastFolder("Settings", fallback), fallback);
    SetProgramDirOverride(QString());
}

} // namespace
