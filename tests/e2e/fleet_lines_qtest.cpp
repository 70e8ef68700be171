// A fleet run over three simulated modems dialling into seven trackers, for
// each job: one number busy, one call dropping half-way, one tracker whose
// firmware is too old for the update. Every number ends with its result, the
// trackers hold what they should, and no number is done twice.
#include <QtTest>

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableWidget>

#include "ImageHelpers.h"
#include "PagesHelpers.h"
#include "link/ModemWorker.h"
#include "pages/fCommon.h"
#include "pages/fGPRS.h"
#include "platform/IniFile.h"
#include "tools/FleetDlg.h"
#include "tools/InstallerTools.h"

using namespace pages_e2e;

namespace
{

const QStringList kNumbers = {"101", "102", "103", "104", "105", "106", "107"};
const QByteArray kBusy = "102", kDropping = "103", kOld = "104";

QByteArray Unique(const QString &number)
{
    return "0" + number.toLatin1();
}

// Three modems, seven trackers, each holding settings of its own.
struct FleetHarness : E2EHarness {
    explicit FleetHarness(const QByteArray &version = "REV 07.600.070",
                          const t3sim::Faults &dropping = {})
    {
        sim->stop();
        sim = std::make_unique<t3sim::Simulator>(dir.path() + QStringLiteral("/tty"), 3);
        sim->setGuardTimeMs(1000);
        auto c = sim->trackerConfig();
        c.replyDelayMs = 20;
        c.version = version;
        c.reprogramDelayMs = 100;
        sim->setTrackerConfig(c);
        for (const QString &n : kNumbers) {
            const QByteArray number = n.toLatin1();
            sim->addTracker(number);
            sim->setSetting(number, "object", Unique(n));
            sim->setSetting(number, "GAPN", "apn." + number);
        }
        sim->setDialResult(kBusy, t3sim::DialResult::Busy);
        sim->setVersion(kOld, "REV 07.600.026");
        sim->setFaults(kDropping, dropping);
        QString error;
        if (!sim->start(&error))
            qFatal("simulator: %s", qPrintable(error));
    }

    // Runs the dialog over the three lines; body starts the run.
    QList<TFleetResult> Run(const std::function<void(TdlgFleet &)> &setUp)
    {
        QList<TFleetResult> results;
        Window().Tools()->execFleet = [&](TdlgFleet &dlg) {
            for (int i = 0; i < 3; ++i)
                dlg.AddPort(sim->portPath(i) + ":");
            dlg.meNumbers->setPlainText(kNumbers.join('\n'));
            dlg.cbRegWait->setChecked(true);
            QCOMPARE(dlg.sbTries->value(), 2);
            setUp(dlg);
            QVERIFY(dlg.Start());
            QCOMPARE(dlg.tblLines->rowCount(), 3);
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Running(); }, 300000));
            results = dlg.Results();
            summary = dlg.lbReport->text();
            QCOMPARE(dlg.Report->rowCount(), int(results.size()));
            Screenshot(dlg,
                       QStringLiteral("fleet-report-%1.png").arg(QTest::currentTestFunction()));
            dlg.reject();
        };
        Window().Tools()->mnuFleet->trigger();
        return results;
    }

    QString summary; // the report's line at the end of the last run

    int Calls() const { return sim->calls(0) + sim->calls(1) + sim->calls(2); }
};

TFleetResult Of(const QList<TFleetResult> &results, const QString &number)
{
    for (const TFleetResult &r : results)
        if (r.number == number)
            return r;
    return {};
}

int Count(const QList<QByteArray> &lines, const QByteArray &prefix)
{
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const QByteArray &l) { return l.startsWith(prefix); }));
}

// The results in the numbers' order, each number once, the busy one tried
// twice and reported busy; every reached number through one of the lines.
void CheckCommonResults(const FleetHarness &h, const QList<TFleetResult> &r)
{
    QCOMPARE(r.size(), kNumbers.size());
    for (int i = 0; i < r.size(); ++i) {
        QCOMPARE(r[i].number, kNumbers[i]);
        QVERIFY2(r[i].port.startsWith(h.sim->portPath(0).left(h.sim->portPath(0).size())),
                 qPrintable(r[i].port));
        QVERIFY(r[i].start.isValid() && r[i].end >= r[i].start);
    }
    const TFleetResult busy = Of(r, kBusy);
    QCOMPARE(busy.outcome, TFleetResult::Failed);
    QCOMPARE(busy.reason, TModemException::Busy);
    QCOMPARE(busy.tries, 2);
    QCOMPARE(Of(r, kDropping).tries, 2);
    // The lines shared the work.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(h.sim->calls(i) > 0, qPrintable(QString::number(i)));
    QVERIFY(!h.sim->callUp(0) && !h.sim->callUp(1) && !h.sim->callUp(2));
}

} // namespace

class FleetLinesTest : public QObject
{
    Q_OBJECT

  private slots:
    void writeASettingsFileOverThreeLines()
    {
        t3sim::Faults drop;
        drop.carrierLostAfter = 6; // connect reads four, the Common page is being written
        FleetHarness h("REV 07.600.070", drop);
        TformMain &w = h.Window();
        w.formCommon->etObjNum->setText("0500");
        w.formGPRS->etAccessPoint->setText("fleet.apn");
        const QString file = h.dir.filePath("fleet.ini");
        QVERIFY(w.SaveSettingsFile(file));

        const QList<TFleetResult> r = h.Run([&](TdlgFleet &dlg) {
            dlg.SetJob(1);
            dlg.SetSettingsFile(file);
        });
        CheckCommonResults(h, r);
        for (const QString &n : kNumbers) {
            const QByteArray number = n.toLatin1();
            if (number == kBusy) {
                QCOMPARE(h.sim->setting(number, "object"), Unique(n));
                QVERIFY(h.sim->trackerCommands(number).isEmpty());
                continue;
            }
            QCOMPARE(Of(r, n).outcome, TFleetResult::Verified);
            QCOMPARE(h.sim->setting(number, "object"), QByteArray("0500"));
            QCOMPARE(h.sim->setting(number, "GAPN"), QByteArray("fleet.apn"));
            // Written once; the dropped call's number wrote its first page
            // again on its second call.
            const int writes = Count(h.sim->trackerCommands(number), "+object0500");
            QCOMPARE(writes, number == kDropping ? 2 : 1);
        }
        QCOMPARE(Of(r, kOld).version, QString("REV 07.600.026"));
        QCOMPARE(h.Calls(), 7); // six numbers, one of them twice
    }

    void readEveryTrackerIntoItsOwnFile()
    {
        t3sim::Faults drop;
        drop.carrierLostAfter = 12; // while the pages are being read
        FleetHarness h("REV 07.600.070", drop);
        const QString folder = h.dir.filePath("inventory");
        const QList<TFleetResult> r = h.Run([&](TdlgFleet &dlg) {
            dlg.SetJob(2);
            dlg.SetFolder(folder);
        });
        CheckCommonResults(h, r);
        const QStringList files = QDir(folder).entryList({"*.ini"}, QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 6); // one per tracker reached, the dropped one's only once
        TformMain &w = h.Window();
        for (const QString &n : kNumbers) {
            const TFleetResult one = Of(r, n);
            if (n.toLatin1() == kBusy) {
                QVERIFY(!files.join(' ').contains(n + "_"));
                continue;
            }
            QCOMPARE(one.outcome, TFleetResult::Saved);
            QVERIFY2(QFileInfo(one.file).fileName().startsWith(n + "_"), qPrintable(one.file));
            QVERIFY(files.contains(QFileInfo(one.file).fileName()));
            // The file holds what this tracker held: loaded into the window,
            // its values are the tracker's own.
            QVERIFY(w.LoadSettingsFile(one.file));
            QCOMPARE(w.formCommon->etObjNum->text(), n); // "0101" shown as a number
            QCOMPARE(w.formGPRS->etAccessPoint->text(), "apn." + n);
            // Read, never written.
            QCOMPARE(Count(h.sim->trackerCommands(n.toLatin1()), "+object0"), 0);
        }
        // The report is kept with the files.
        QCOMPARE(QDir(folder).entryList({"отчёт-*.csv"}, QDir::Files).size(), 1);
    }

    void updateTheFleetResumingTheDroppedCallAtItsOwnBlock()
    {
        t3sim::Faults drop;
        drop.loaderDropAfterBlock = 0x48; // the tenth block of thirteen
        FleetHarness h("REV 07.600.060", drop);
        const QString folder = h.dir.filePath("backups");
        const QStringList image = ShortImage();
        const QList<TFleetResult> r = h.Run([&](TdlgFleet &dlg) {
            dlg.SetJob(3);
            dlg.SetFolder(folder);
            dlg.Image1 = image;
            dlg.Image2 = image;
            dlg.ReprogramWaitMs = 300;
            Screenshot(dlg, "fleet-setup.png");
        });
        CheckCommonResults(h, r);
        const Expected e = ImageCommands(image);
        QList<QByteArray> whole{"+BL", "+v", "+BE"};
        whole << e.blocks << e.closing;
        const QStringList backups = QDir(folder).entryList({"*.ini"}, QDir::Files);
        for (const QString &n : kNumbers) {
            const QByteArray number = n.toLatin1();
            const TFleetResult one = Of(r, n);
            // The loader's lines from the first "BL" on (the connect asks "v" too).
            const QList<QByteArray> all = h.sim->trackerCommands(number);
            const QList<QByteArray> loader = all.contains("+BL")
                                                 ? LoaderLines(all.mid(all.indexOf("+BL")))
                                                 : QList<QByteArray>();
            if (number == kBusy) {
                QVERIFY(loader.isEmpty());
                continue;
            }
            if (number == kOld) {
                QCOMPARE(one.outcome, TFleetResult::Skipped);
                QVERIFY2(one.reason.contains("600.29"), qPrintable(one.reason));
                QCOMPARE(one.tries, 1);
                QVERIFY(loader.isEmpty());
                QCOMPARE(h.sim->loader(number).updates(), 0);
                QVERIFY(!backups.join(' ').contains(n + "_"));
                continue;
            }
            QCOMPARE(one.outcome, TFleetResult::Updated);
            QCOMPARE(one.newVersion, QString("REV 07.600.070"));
            // Flashed byte for byte, once.
            QCOMPARE(h.sim->loader(number).flashedImage(), FlashedBytes(image));
            QCOMPARE(h.sim->loader(number).updates(), 1);
            // Backed up before the loader, once, into a file named by the number.
            QVERIFY2(QFileInfo(one.file).fileName().startsWith(n + "_"), qPrintable(one.file));
            QCOMPARE(int(std::count_if(backups.begin(), backups.end(),
                                       [&](const QString &f) { return f.startsWith(n + "_"); })),
                     1);
            // The backup holds what the tracker held.
            QVERIFY(h.Window().LoadSettingsFile(one.file));
            QCOMPARE(h.Window().formGPRS->etAccessPoint->text(), "apn." + n);
            if (number != kDropping) {
                QCOMPARE(loader, whole);
                continue;
            }
            // The dropped call's second try went on at its own eleventh block,
            // without erasing what the first one wrote.
            const qsizetype second = all.lastIndexOf("+BL");
            QVERIFY(second > all.indexOf("+BL"));
            const QList<QByteArray> first =
                LoaderLines(all.mid(all.indexOf("+BL"), second - all.indexOf("+BL")));
            QCOMPARE(first.mid(0, 13), whole.mid(0, 13));
            QCOMPARE(Count(first, "+W"), 10);
            QList<QByteArray> resumed{"+BL", "+v"};
            resumed << e.blocks.mid(10) << e.closing;
            QCOMPARE(LoaderLines(all.mid(second)), resumed);
        }
        QCOMPARE(backups.size(), 5);
        QVERIFY2(h.summary.startsWith("Обновлено: 5 из 7; пропущено: 1; с ошибкой: 1\n"),
                 qPrintable(h.summary));
    }

    // One line's faults stay on that line: a port pulled out mid-call gives
    // its numbers back and the other lines finish them; an ERROR reply marks
    // only its own tracker.
    void anUnpluggedPortLeavesItsNumbersToTheOtherLines()
    {
        FleetHarness h;
        t3sim::Faults refused;
        refused.errorCommands = {"GAPN"};
        h.sim->setFaults("105", refused);
        const QString folder = h.dir.filePath("inventory");
        QString pulled;
        const QList<TFleetResult> r = h.Run([&](TdlgFleet &dlg) {
            dlg.SetJob(2);
            dlg.SetFolder(folder);
            QTimer::singleShot(0, &dlg, [&] {
                // The second line's first call is under way: pull its adapter out.
                if (!E2EHarness::WaitFor([&] { return h.sim->callUp(1); }, 60000))
                    return;
                pulled = dlg.tblLines->item(1, 1)->text();
                h.sim->unplug(1);
            });
        });
        QVERIFY(!pulled.isEmpty());
        QCOMPARE(r.size(), kNumbers.size());
        QCOMPARE(h.sim->calls(1), 1);
        for (const TFleetResult &one : r) {
            if (one.number.toLatin1() == kBusy) {
                QCOMPARE(one.outcome, TFleetResult::Failed);
                QCOMPARE(one.tries, 2);
                continue;
            }
            QVERIFY2(one.outcome == TFleetResult::Saved,
                     qPrintable(one.number + ": " + one.ResultText()));
            if (one.number == pulled) {
                // Its call broke with the port; the next try went through another line.
                QCOMPARE(one.tries, 2);
                QVERIFY2(one.port.startsWith(h.sim->portPath(1) + ", "), qPrintable(one.port));
            } else {
                QVERIFY2(!one.port.contains(h.sim->portPath(1)), qPrintable(one.port));
            }
            QCOMPARE(one.reason.isEmpty(), one.number != "105");
        }
        QCOMPARE(Of(r, "105").reason, QString("не прочитано настроек: 1"));
        QVERIFY(h.MemoHas("[" + h.sim->portPath(1) + "]"));
        QVERIFY(!h.sim->callUp(0) && !h.sim->callUp(2));
    }

    // No port opens: nothing is dialled, and every number says why.
    void noPortThatOpensLeavesEveryNumberReportedUntried()
    {
        FleetHarness h;
        QList<TFleetResult> r;
        h.Window().Tools()->execFleet = [&](TdlgFleet &dlg) {
            dlg.AddPort(h.dir.filePath("absent-1") + ":");
            dlg.AddPort(h.dir.filePath("absent-2") + ":");
            dlg.meNumbers->setPlainText("101\n105\n");
            dlg.SetJob(2);
            dlg.SetFolder(h.dir.filePath("inventory"));
            QVERIFY(dlg.Start());
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Running(); }, 30000));
            r = dlg.Results();
            dlg.reject();
        };
        h.Window().Tools()->mnuFleet->trigger();
        QCOMPARE(r.size(), 2);
        for (const TFleetResult &one : r) {
            QCOMPARE(one.outcome, TFleetResult::NotReached);
            QCOMPARE(one.tries, 0);
            QVERIFY2(
                one.reason.startsWith("ни один порт не доступен (Ошибка при открытии Com порта!"),
                qPrintable(one.reason));
        }
        QCOMPARE(h.Calls(), 0);
    }

    // Cancel while every line is flashing: each update is aborted, each call
    // hung up, and every number is in the report.
    void aCancelAbortsTheUpdatesAndHangsUpEveryLine()
    {
        FleetHarness h("REV 07.600.060");
        auto c = h.sim->trackerConfig();
        c.bytesPerSecond = 1920; // slow enough to be caught flashing
        h.sim->setTrackerConfig(c);
        const QStringList image = ShortImage();
        QStringList flashing;
        const QList<TFleetResult> r = h.Run([&](TdlgFleet &dlg) {
            dlg.SetJob(3);
            dlg.SetFolder(h.dir.filePath("backups"));
            dlg.Image1 = image;
            dlg.Image2 = image;
            dlg.ReprogramWaitMs = 300;
            dlg.meNumbers->setPlainText("101\n103\n105\n106\n107\n");
            QTimer::singleShot(0, &dlg, [&] {
                const auto flashingNow = [&] {
                    int n = 0;
                    for (int i = 0; i < 3; ++i)
                        n += dlg.tblLines->item(i, 2)->text().contains("загрузка");
                    return n;
                };
                if (!E2EHarness::WaitFor([&] { return flashingNow() >= 2; }, 120000))
                    return;
                for (int i = 0; i < 3; ++i)
                    if (dlg.tblLines->item(i, 2)->text().contains("загрузка"))
                        flashing << dlg.tblLines->item(i, 1)->text();
                Screenshot(dlg, "fleet-lines.png");
                dlg.btnCancel->click();
            });
        });
        QVERIFY(flashing.size() >= 2);
        QCOMPARE(r.size(), 5);
        for (const TFleetResult &one : r) {
            if (flashing.contains(one.number)) {
                QVERIFY2(one.outcome == TFleetResult::Failed && one.reason.startsWith("отменено"),
                         qPrintable(one.ResultText()));
                QCOMPARE(h.sim->loader(one.number.toLatin1()).updates(), 0);
            } else {
                // Not reached, done before the cancel, or stopped while connecting.
                QVERIFY2(one.outcome == TFleetResult::NotReached ||
                             one.outcome == TFleetResult::Updated ||
                             one.reason.startsWith("отменено"),
                         qPrintable(one.number + ": " + one.ResultText()));
            }
        }
        QVERIFY(!h.sim->callUp(0) && !h.sim->callUp(1) && !h.sim->callUp(2));
        for (int i = 0; i < 3; ++i)
            if (h.sim->calls(i) > 0)
                QVERIFY2(h.sim->linesReceived(i).contains("ATH"), qPrintable(QString::number(i)));
    }
};

QTEST_MAIN(FleetLinesTest)
#include "fleet_lines_qtest.moc"
