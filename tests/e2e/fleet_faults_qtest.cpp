// Writing one settings file into several trackers, against the simulated
// trackers: only a settings file is taken, the same lines as "write all",
// a numbers list read whole, numbers that are probably one tracker, and a
// hang-up that a cancel does not cut.
#include <QtTest>

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "PagesHelpers.h"
#include "pages/fCommon.h"
#include "pages/fEvents.h"
#include "platform/IniFile.h"
#include "tools/FleetDlg.h"
#include "tools/InstallerTools.h"

using namespace pages_e2e;

namespace
{

// Succeeds only when the file opens and every byte is written; a short write counts as a failure.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The lines that wrote a setting (a name followed by a value).
QList<QByteArray> WriteLines(const QList<QByteArray> &lines, const QList<QByteArray> &names)
{
    // A line counts when it is "+" and one of the names followed by at least one more character,
    // so a bare query is dropped. For example, "+alphon0 " (9 bytes, more than 7 + 1) is kept, but
    // "+alphon0" (8 bytes) is not. Output keeps the order of the lines.
    QList<QByteArray> out;
    for (const QByteArray &line : lines)
        for (const QByteArray &name : names)
            if (line.startsWith("+" + name) && line.size() > name.size() + 1) {
                out << line;
                // Stops at the first matching name, so a line that several names prefix is listed
                // once.
                break;
            }
    return out;
}

// Runs the fleet dialog with the given set-up; returns when it is over.
void RunFleet(E2EHarness &h, const std::function<void(TdlgFleet &)> &body)
{
    // Shows that the menu actually reached the hook; the dialog is rejected after the body, so the
    // menu call returns once the body has finished.
    bool ran = false;
    h.Window().Tools()->execFleet = [&](TdlgFleet &dlg) {
        ran = true;
        // The same "<path>:" port form the harness gives the connect dialog.
        dlg.ComPorts->setEditText(h.sim->portPath() + ":");
        dlg.cbRegWait->setChecked(true);
        body(dlg);
        dlg.reject();
    };
    h.Window().Tools()->mnuFleet->trigger();
    QVERIFY(ran);
}

} // namespace

// Each slot builds its own harness, so the simulator, temporary directory and current.ini start
// fresh for every test.
class FleetFaultsTest : public QObject
{
    Q_OBJECT

  private slots:
    void aNumbersListIsNeverTakenForSettings()
    {
        E2EHarness h;
        TformMain &w = h.Window();
        const QString numbers = h.dir.filePath("numbers.csv");
        // A real numbers list: a header and semicolon-separated rows, with no settings sections.
        QVERIFY(WriteFile(numbers, "Номер;Объект\r\n89161234567;bus 1\r\n89167654321;bus 2\r\n"));
        // Distinct values that show whether a refused load touched any field.
        w.formEvents->cb1->setCurrentIndex(2);
        w.formCommon->etObjNum->setText("0077");

        RunFleet(h, [&](TdlgFleet &dlg) {
            // Each chooser offers its own kind of file.
            QList<TdlgFleet::TChoice> asked;
            // An empty answer acts as a cancelled chooser, so only the kind each button asked for
            // is recorded.
            dlg.ChooseFile = [&](TdlgFleet::TChoice what) {
                asked << what;
                return QString();
            };
            dlg.btnSettings->click();
            dlg.btnNumbersFile->click();
            QCOMPARE(asked, (QList<TdlgFleet::TChoice>{TdlgFleet::TChoice::Settings,
                                                       TdlgFleet::TChoice::Numbers}));
            const QString settings = TdlgFleet::FilterOf(TdlgFleet::TChoice::Settings);
            const QString list = TdlgFleet::FilterOf(TdlgFleet::TChoice::Numbers);
            QVERIFY(settings.contains("*.ini") && !settings.contains("*.csv") &&
                    !settings.contains("*.txt"));
            QVERIFY(list.contains("*.csv") && list.contains("*.txt") && !list.contains("*.ini"));

            QStringList errors;
            dlg.ShowError = [&](const QString &t) { errors << t; };
            QVERIFY(dlg.LoadNumbersFile(numbers));
            // The list loaded above, so the refusal comes from the settings check in Start, not
            // from the file being unreadable.
            dlg.SetSettingsFile(numbers); // the wrong file
            QVERIFY(!dlg.Start());
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors[0].contains("не содержит настроек трекера"), qPrintable(errors[0]));
            QVERIFY(errors[0].contains("Ни один номер не набран"));
            QVERIFY(!dlg.Running());
        });
        // No session means no number was dialled.
        QCOMPARE(h.sim->sessions(), 0);

        // The window's "Загрузить" refuses it before any field changes.
        QStringList warnings;
        w.WarningHook = [&](const QString &t) { warnings << t; };
        w.FileDialogHook = [&](const TformMain::TFileDialogRequest &) { return numbers; };
        w.mnuLoad->trigger();
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings[0].contains("не содержит настроек трекера"));
        QCOMPARE(w.formEvents->cb1->currentIndex(), 2);
        QCOMPARE(w.formCommon->etObjNum->text(), QString("0077"));

        // A file with some of the pages loads those, as before.
        const QString part = h.dir.filePath("part.ini");
        QVERIFY(WriteFile(part, "[formCommon]\r\netObjNum=0042\r\n"));
        w.FileDialogHook = [&](const TformMain::TFileDialogRequest &) { return part; };
        w.mnuLoad->trigger();
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(w.formCommon->etObjNum->text(), QString("0042"));
        QCOMPARE(w.formEvents->cb1->currentIndex(), 2);
    }

    void theFleetWritesWhatWriteAllWrites()
    {
        E2EHarness h;
        AnswerAfterAMoment(*h.sim);
        h.sim->addTracker("111");
        // The empty number stands for the simulator's default tracker.
        for (const QByteArray &number : {QByteArray(), QByteArray("111")}) {
            // Both trackers hold an alarm number of the same kind.
            if (number.isEmpty())
                h.sim->setSetting("alphon0", "+79160000001");
            else
                h.sim->setSetting(number, "alphon0", "+79160000001");
        }
        // Every setting the default tracker holds, used to filter out the lines that wrote
        // settings.
        const QList<QByteArray> names = h.sim->settings().keys();
        TformMain &w = h.Window();
        // The file clears the first alarm number.
        const QString file = h.dir.filePath("clear-alarm.ini");
        // The window's current settings saved, then the first alarm number blanked in the file
        // itself.
        QVERIFY(w.SaveSettingsFile(file));
        {
            TIniFile ini(file);
            ini.WriteString("formEvents", "etPhone1", "");
            QVERIFY(ini.UpdateFile());
        }

        // The window: load the file, "Записать все настройки".
        BusyWatch watch;
        watch.Install(h);
        h.Connect();
        QVERIFY(h.Connected() && watch.WaitReady());
        QVERIFY(w.LoadSettingsFile(file));
        h.sim->clearWireLog();
        QVERIFY(RunCommand(h, watch, w.tbtnWriteAll));
        const QList<QByteArray> window = WriteLines(h.sim->trackerCommands(), names);
        // The cleared number goes out as the name followed by a single space.
        QVERIFY(window.contains("+alphon0 "));
        w.tbtnDisconnect->trigger();
        QVERIFY(E2EHarness::WaitFor([&] { return !h.Connected(); }, 30000));

        // The fleet, the same file, the other tracker.
        RunFleet(h, [&](TdlgFleet &dlg) {
            dlg.SetSettingsFile(file);
            dlg.meNumbers->setPlainText("111\n");
            QVERIFY(dlg.Start());
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Running(); }, 120000));
            QCOMPARE(dlg.Results().size(), 1);
            QCOMPARE(dlg.Results()[0].outcome, TFleetResult::Verified);
        });
        // The fleet must send the same write lines, in the same order, as "write all" did.
        QCOMPARE(WriteLines(h.sim->trackerCommands("111"), names), window);
        for (const QByteArray &name : names)
            QVERIFY2(h.sim->setting("111", name) == h.sim->setting(name), name.constData());
        // A cleared value is stored as the single space that was written.
        QCOMPARE(h.sim->setting("111", "alphon0"), QByteArray(" "));
    }

    void aNumbersFileIsReadWholeOrRefused()
    {
        E2EHarness h;
        const QString wide = h.dir.filePath("wide.csv");
        QByteArray bytes = "Номер;Комментарий\r\n";
        const QByteArray filler(1200, 'x');
        // Each row carries 1200 filler bytes, so the file passes 1 MiB and a read that stopped at
        // a fixed buffer would miss numbers. The numbers run from 89161000000 to 89161000999.
        for (int i = 0; i < 1000; ++i)
            bytes += "8916" + QByteArray::number(1000000 + i) + ";" + filler + "\r\n";
        bytes += "89169999999"; // a 1001st number on a last line without its line end
        QVERIFY(bytes.size() > (1 << 20));
        QVERIFY(WriteFile(wide, bytes));
        const QString huge = h.dir.filePath("huge.txt");
        // One byte over the dialog's size limit.
        QVERIFY(WriteFile(huge, QByteArray(TdlgFleet::kMaxNumbersFileBytes + 1, '1')));

        RunFleet(h, [&](TdlgFleet &dlg) {
            QStringList errors;
            dlg.ShowError = [&](const QString &t) { errors << t; };
            // 1001 numbers are more than a run takes: refused whole, not cut.
            QVERIFY(!dlg.LoadNumbersFile(wide));
            QVERIFY2(errors.value(0).contains("больше 1000 номеров"), qPrintable(errors.value(0)));

            // Drops the 1001st number, leaving exactly 1000, with the last one ending in CR LF.
            bytes.chop(QByteArray("89169999999").size());
            QVERIFY(WriteFile(wide, bytes));
            QVERIFY2(dlg.LoadNumbersFile(wide), qPrintable(errors.join('\n')));
            const QStringList loaded = dlg.meNumbers->toPlainText().split('\n');
            QCOMPARE(loaded.size(), 1000);
            QCOMPARE(loaded.first(), QString("89161000000"));
            QCOMPARE(loaded.last(), QString("89161000999"));

            errors.clear();
            QVERIFY(!dlg.LoadNumbersFile(huge));
            QVERIFY2(errors.value(0).contains("больше 16 МБ"), qPrintable(errors.value(0)));
            // A refused file leaves the list loaded before it in place.
            QCOMPARE(dlg.meNumbers->toPlainText().split('\n').size(), 1000); // kept
        });
        QCOMPARE(h.sim->sessions(), 0);
    }

    void probablyOneTrackerIsAskedAboutAndACancelNeverCutsTheHangUp()
    {
        E2EHarness h;
        AnswerAfterAMoment(*h.sim);
        TformMain &w = h.Window();
        const QString file = h.dir.filePath("fleet.ini");
        QVERIFY(w.SaveSettingsFile(file));
        RunFleet(h, [&](TdlgFleet &dlg) {
            dlg.SetSettingsFile(file);
            const QString typed = "8 916 123-45-67\n+79161234567\n";
            dlg.meNumbers->setPlainText(typed);
            QStringList asked;
            bool keep = false;
            // The answer decides whether both numbers are kept. A "no" stops Start before anything
            // is dialled.
            dlg.Ask = [&](const QString &q) {
                asked << q;
                return keep;
            };
            QVERIFY(!dlg.Start());
            QCOMPARE(asked.size(), 1);
            QVERIFY2(asked[0].contains("Строки 1 и 2: 89161234567 и +79161234567"),
                     qPrintable(asked[0]));
            QCOMPARE(dlg.meNumbers->toPlainText(), typed); // as the user typed it
            QCOMPARE(h.sim->sessions(), 0);

            keep = true;
            // With both kept, the run starts. The first call reaches the tracker, and the second
            // is the one the cancel prevents.
            QVERIFY(dlg.Start());
            // Cancelled while the first call is being hung up.
            QVERIFY(E2EHarness::WaitFor([&] { return dlg.lbStep->text() == "Отключение"; },
                                        120000));
            dlg.btnCancel->click();
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Running(); }, 60000));
            QCOMPARE(dlg.Results().size(), 2);
            QCOMPARE(dlg.Results()[0].outcome, TFleetResult::Verified);
            // The second number is reported as not reached, and the call count below shows it was
            // never dialled.
            QCOMPARE(dlg.Results()[1].outcome, TFleetResult::NotReached);
        });
        QCOMPARE(h.sim->calls(), 1);
        // The line must be down once the run is over.
        QVERIFY(!h.sim->callUp());
        // The whole hang-up went out: "ATH", then the modem's reset.
        const QList<QByteArray> lines = h.Received();
        // The last "ATH" must be followed by "ATZ", showing the cancel did not cut the hang-up
        // short.
        const qsizetype hangUp = lines.lastIndexOf("ATH");
        QVERIFY2(hangUp >= 0, h.sim->wireLogDump().right(2000).constData());
        QVERIFY(lines.mid(hangUp).contains("ATZ"));
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(FleetFaultsTest)
#include "fleet_faults_qtest.moc"
