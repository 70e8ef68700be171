// A fleet of 12 simulated trackers through job 1 (write a settings file, read
// back, compare) and job 3 (firmware update with the shortened built-in image,
// settings backed up first) over 1, 2 and 4 modems, replies paced at 1920
// bytes/s (19200 baud), dialling 3 s, escape guard 1 s. One line per run:
//
//   job 1, 4 modems: 123.4 s, speed-up 3.81
//
// Target: with M modems at most 1.1 x the one-modem time x ceil(12 / M) / 12.
//
//   build/bench/fleet_bench [job ...]      (all jobs when none is named)
#include "E2EHarness.h"
#include "ImageHelpers.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cmath>
#include <cstdio>

#include "pages/fCommon.h"
#include "tools/FleetDlg.h"
#include "tools/InstallerTools.h"

namespace
{

constexpr int kTrackers = 12;

// Seconds from the start to the last number's end, or a negative value when
// a number did not end as it should.
double Run(int job, int modems)
{
    E2EHarness h;
    h.sim->stop();
    h.sim = std::make_unique<t3sim::Simulator>(h.dir.path() + QStringLiteral("/tty"), modems);
    h.sim->setGuardTimeMs(1000);
    auto mc = h.sim->modemConfig();
    mc.dialDelayMs = 3000;
    h.sim->setModemConfig(mc);
    auto c = h.sim->trackerConfig();
    c.bytesPerSecond = 1920;
    c.version = "REV 07.600.060";
    c.eraseDelayMs = 3000;
    c.reprogramDelayMs = 1000;
    h.sim->setTrackerConfig(c);
    QStringList numbers;
    for (int i = 0; i < kTrackers; ++i) {
        numbers << QStringLiteral("8916000%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        h.sim->addTracker(numbers.last().toLatin1());
    }
    QString error;
    if (!h.sim->start(&error))
        qFatal("simulator: %s", qPrintable(error));

    TformMain &w = h.Window();
    w.formCommon->etObjNum->setText(QStringLiteral("0500"));
    const QString file = h.dir.filePath(QStringLiteral("fleet.ini"));
    if (!w.SaveSettingsFile(file))
        qFatal("cannot save the settings file");
    double seconds = -1;
    w.Tools()->execFleet = [&](TdlgFleet &dlg) {
        for (int i = 0; i < modems; ++i)
            dlg.AddPort(h.sim->portPath(i) + QLatin1Char(':'));
        dlg.meNumbers->setPlainText(numbers.join(QLatin1Char('\n')));
        dlg.SetJob(job);
        dlg.SetSettingsFile(file);
        dlg.SetFolder(h.dir.filePath(QStringLiteral("backups")));
        dlg.Image1 = ShortImage();
        dlg.Image2 = dlg.Image1;
        dlg.ReprogramWaitMs = 2000;
        QElapsedTimer t;
        t.start();
        if (!dlg.Start())
            return;
        if (!E2EHarness::WaitFor([&] { return !dlg.Running(); }, 60 * 60 * 1000))
            return;
        const double s = t.nsecsElapsed() / 1e9;
        const auto want = job == 1 ? TFleetResult::Verified : TFleetResult::Updated;
        for (const TFleetResult &r : dlg.Results())
            if (r.outcome != want || r.tries != 1) {
                std::fprintf(stderr, "job %d, %d modems: %s %s\n", job, modems,
                             qPrintable(r.number), qPrintable(r.ResultText()));
                dlg.reject();
                return;
            }
        seconds = s;
        dlg.reject();
    };
    w.Tools()->mnuFleet->trigger();
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> jobs;
    for (int i = 1; i < argc; ++i)
        jobs << QByteArray(argv[i]).toInt();
    if (jobs.isEmpty())
        jobs = {1, 3};
    bool met = true;
    for (int job : jobs) {
        double one = 0;
        for (int modems : {1, 2, 4}) {
            const double s = Run(job, modems);
            if (s < 0) {
                std::printf("job %d, %d modems: failed\n", job, modems);
                return 1;
            }
            if (modems == 1)
                one = s;
            const double limit = 1.1 * one * std::ceil(double(kTrackers) / modems) / kTrackers;
            const bool ok = s <= limit;
            met = met && ok;
            std::printf("job %d, %d modems: %.1f s, speed-up %.2f%s\n", job, modems, s, one / s,
                        ok ? "" : "  (over the target)");
            std::fflush(stdout);
        }
    }
    return met ? 0 : 2;
}
