// The installer's tools against the simulated tracker: compare with the
// tracker and write only the differences, one settings file to a fleet of
// numbers, and the command console.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableWidget>

#include "PagesHelpers.h"
#include "link/ModemWorker.h"
#include "pages/fCommon.h"
#include "pages/fEvents.h"
#include "pages/fGPRS.h"
#include "platform/Cp1251.h"
#include "platform/IniFile.h"
#include "tools/CompareDlg.h"
#include "tools/ConsoleDlg.h"
#include "tools/FleetDlg.h"
#include "tools/InstallerTools.h"

using namespace pages_e2e;

namespace
{

// Rows of the compare table by their state column.
QStringList RowsWhere(TdlgCompare &dlg, const QString &state)
{
    QStringList out;
    // Matching is by prefix, so "отличается" also counts rows marked "отличается, записано". Each
    // hit is the first four cells joined by slashes: page, setting, local value and tracker value.
    // The local value comes from the pages, or from the file when comparing against one.
    for (int i = 0; i < dlg.Grid->rowCount(); ++i) {
        const QStringList t = dlg.RowTexts(i);
        if (t.last().startsWith(state))
            out << t[0] + "/" + t[1] + "/" + t[2] + "/" + t[3];
    }
    return out;
}

bool Connect(E2EHarness &h, BusyWatch &watch)
{
    // The watch is installed before connecting so it sees the connect's own busy period; true
    // needs both a live link and WaitReady, so a connect that never settles fails in the caller.
    watch.Install(h);
    h.Connect();
    return h.Connected() && watch.WaitReady();
}

} // namespace

class InstallerToolsTest : public QObject
{
    Q_OBJECT

  private slots:
    void compareShowsTheTwoChangedSettingsAndWritesOnlyThose()
    {
        E2EHarness h;
        AnswerAfterAMoment(*h.sim);
        BusyWatch watch;
        QVERIFY(Connect(h, watch));
        TformMain &w = h.Window();
        // Reading everything first puts the tracker's values on the pages; the tracker's 0050
        // shows as 50 on the page.
        QVERIFY(RunCommand(h, watch, w.tbtnReadAll));
        QCOMPARE(w.formCommon->etObjNum->text(), QString("50"));

        // Two settings change on the tracker behind the pages' back.
        h.sim->setSetting("object", "0077");
        h.sim->setSetting("GAPN", "other.apn");

        bool ran = false;
        // The hook runs in place of the dialog's modal run and carries the whole scenario; ran
        // afterwards proves the menu action reached it.
        w.Tools()->execCompare = [&](TdlgCompare &dlg) {
            ran = true;
            // The compare may still be running when the hook starts, so the table is read only
            // after Busy drops, waiting up to 30 s.
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Busy(); }, 30000));
            // The tracker's 0077 appears in the fourth cell as 77, next to the pages' 50.
            QCOMPARE(RowsWhere(dlg, "отличается"),
                     (QStringList{"Общие/Номер объекта/50/77",
                                  "GPRS/Точка доступа GPRS/internet/other.apn"}));
            QVERIFY(RowsWhere(dlg, "не прочитано").isEmpty());
            // More than 20 equal rows shows the compare covered the other settings too, not only
            // the two that were changed.
            QVERIFY(RowsWhere(dlg, "совпадает").size() > 20);
            // The compare fills only its table; the pages are not loaded with the tracker's
            // values.
            QVERIFY(w.formCommon->etObjNum->text() == "50"); // the pages keep their values
            dlg.show();
            Screenshot(dlg, "compare-table.png");

            // Only the two lines go out, as the pages would write them.
            h.sim->clearWireLog();
            QVERIFY(dlg.btnWrite->isEnabled());
            dlg.btnWrite->click();
            // The write runs in the background, so Busy is already true right after the click.
            QVERIFY(dlg.Busy());
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Busy(); }, 30000));
            // The wire log was cleared just before, so these are the only two commands; the pages'
            // 50 goes out padded to four digits as 0050.
            QCOMPARE(h.sim->trackerCommands(), (QList<QByteArray>{"+object0050", "+GAPNinternet"}));
            QCOMPARE(h.sim->setting("object"), QByteArray("0050"));
            QCOMPARE(h.sim->setting("GAPN"), QByteArray("internet"));
            QCOMPARE(RowsWhere(dlg, "отличается, записано").size(), 2);
            // The label colour is checked only after the window's output queue has drained to
            // zero.
            QVERIFY(E2EHarness::WaitFor([&] { return w.OutArray()->Peek() == 0; }, 5000));
            QCOMPARE(LabelColour(w.formCommon->lbetObjNum), QString("blue"));

            // A refused read is never shown as equal; the tracker's values
            // can be taken onto the pages.
            t3sim::Faults f;
            // The simulated tracker now refuses latit, and longit takes a new value, so the next
            // compare has one unread row and one differing row.
            f.errorCommands = {"latit"};
            h.sim->setFaults(f);
            h.sim->setSetting("longit", "0111");
            QVERIFY(dlg.StartCompare());
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Busy(); }, 30000));
            h.sim->setFaults({});
            // The unread row keeps the pages' 230 and puts "не прочитано" in the tracker's cell
            // instead of a value.
            QCOMPARE(RowsWhere(dlg, "не прочитано"),
                     QStringList{"Общие/Смещение по широте (рекомендуется 230 соответствует "
                                 "приблизительно 50 метрам) Lat/230/не прочитано"});
            // Only longitude differs; the refused latitude is not counted as differing or as
            // equal.
            QCOMPARE(RowsWhere(dlg, "отличается").size(), 1);
            // Take copies the tracker's read values onto the pages; the unread latitude has
            // nothing to copy.
            dlg.btnTake->click();
            QCOMPARE(w.formCommon->etLon->text(), QString("273"));
            QCOMPARE(w.formCommon->etLat->text(), QString("230")); // not read: kept
            // After the take the longitude row matches, so no row differs any more.
            QVERIFY(RowsWhere(dlg, "отличается").isEmpty());

            // Against a settings file: its values are written, the pages stay.
            const QString file = h.dir.filePath("cmp.ini");
            // The pages are saved to a file and only the object number is changed in it. The inner
            // block closes the TIniFile after UpdateFile, before the dialog reads the file.
            QVERIFY(w.SaveSettingsFile(file));
            {
                TIniFile ini(file);
                ini.WriteString("formCommon", "etObjNum", "0099");
                QVERIFY(ini.UpdateFile());
            }
            // With a file set, the third column shows the file's values, as the header check
            // confirms.
            dlg.SetFile(file);
            QVERIFY(dlg.StartCompare());
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Busy(); }, 30000));
            QCOMPARE(dlg.Grid->horizontalHeaderItem(2)->text(), QString("В файле"));
            // The file's value is shown as written (0099), while the tracker's 0050 is shown as
            // 50.
            QCOMPARE(RowsWhere(dlg, "отличается"), QStringList{"Общие/Номер объекта/0099/50"});
            h.sim->clearWireLog();
            // The file's value is written to the tracker, and the pages keep 50.
            QVERIFY(dlg.StartWriteDifferences());
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Busy(); }, 30000));
            QCOMPARE(h.sim->trackerCommands(), QList<QByteArray>{"+object0099"});
            QCOMPARE(w.formCommon->etObjNum->text(), QString("50"));
            // Closing the dialog ends the modal run, so trigger() returns to the test.
            dlg.reject();
        };
        w.Tools()->mnuCompare->trigger();
        QVERIFY(ran);
        QVERIFY(h.Connected());
    }

    void aFleetWithABusyNumberAndADroppedCallGivesTheRightReport()
    {
        E2EHarness h;
        AnswerAfterAMoment(*h.sim);
        // Three numbers are set up: 111 answers normally, 222 is busy on every dial, and 333 loses
        // the carrier after six commands, in the middle of the Common page write.
        h.sim->addTracker("111");
        h.sim->addTracker("333");
        h.sim->setDialResult("222", t3sim::DialResult::Busy);
        t3sim::Faults drop;
        drop.carrierLostAfter = 6; // connect reads four, the Common page is being written
        h.sim->setFaults("333", drop);

        TformMain &w = h.Window();
        // These values are saved to the file; the object number is then set back to 0050 on the
        // pages. Later checks can then tell whether the file or the pages was written.
        w.formCommon->etObjNum->setText("0123");
        w.formGPRS->etAccessPoint->setText("fleet.apn");
        // A mode that needs 600.58: the file keeps it though no tracker is
        // connected when it is loaded.
        w.formEvents->RadioButton5->setChecked(true);
        const QString file = h.dir.filePath("fleet.ini");
        QVERIFY(w.SaveSettingsFile(file));
        w.formCommon->etObjNum->setText("0050"); // the file, not the pages, is written

        bool ran = false;
        w.Tools()->execFleet = [&](TdlgFleet &dlg) {
            ran = true;
            QStringList errors;
            // Errors are collected here instead of being shown, so the test can read them.
            dlg.ShowError = [&](const QString &t) { errors << t; };
            dlg.SetSettingsFile(file);
            dlg.ComPorts->setEditText(h.sim->portPath() + ":");
            dlg.cbRegWait->setChecked(true);

            dlg.meNumbers->setPlainText("111\n22x2\n");
            QVERIFY(!dlg.Start());
            QVERIFY(errors.value(0).contains("Строка 2"));
            QCOMPARE(h.sim->sessions(), 0); // nothing dialled

            dlg.meNumbers->setPlainText("111\n222\n333\n");
            QVERIFY(dlg.Start());
            // The run has ended only when Running is false and results exist; up to 120 s are
            // allowed for the three calls and the redial.
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Running() && !dlg.Results().isEmpty(); },
                                        120000));
            const QList<TFleetResult> r = dlg.Results();
            // Results keep the order of the list, even though 333 was dialled a second time after
            // 222.
            QCOMPARE(r.size(), 3);
            QCOMPARE(r[0].outcome, TFleetResult::Verified);
            QCOMPARE(r[0].version, QString("REV 07.600.070"));
            QCOMPARE(r[0].tries, 1);
            // Busy on both tries (the default two).
            QCOMPARE(r[1].outcome, TFleetResult::Failed);
            QCOMPARE(r[1].reason, TModemException::Busy);
            QCOMPARE(r[1].tries, 2);
            // The dropped call was dialled again at the end of the queue.
            QCOMPARE(r[2].outcome, TFleetResult::Verified);
            QCOMPARE(r[2].version, QString("REV 07.600.070"));
            QCOMPARE(r[2].tries, 2);
            // The memo gives the page that was being written when the call dropped, together with
            // the modem's reason.
            QVERIFY(h.MemoHas("при записи страницы «Общие»: " + TModemException::NoCarrier));
            QVERIFY(!h.sim->callUp());

            QFile csv(dlg.CsvPath());
            QVERIFY(csv.open(QIODevice::ReadOnly));
            // The report is read as Windows-1251 and split on CRLF; the trailing CRLF leaves an
            // empty fifth entry.
            const QStringList rows = cp1251::toUnicode(csv.readAll()).split("\r\n");
            QCOMPARE(rows.size(), 5); // header, three numbers, the empty rest
            QCOMPARE(rows[0],
                     "Номер;Версия прошивки;Результат;Попыток;Порт;Начало;Конец;Длительность");
            const QString port = h.sim->portPath();
            // Times and durations vary; the rest is fixed.
            const auto fixed = [](const QString &row) {
                QStringList f = row.split(';');
                return f.size() == 8 ? f.mid(0, 5) : f;
            };
            QCOMPARE(fixed(rows[1]),
                     (QStringList{"111", "REV 07.600.070", "записано и проверено", "1", port}));
            QCOMPARE(fixed(rows[2]),
                     (QStringList{"222", "", "ошибка: " + TModemException::Busy, "2", port}));
            QCOMPARE(fixed(rows[3]),
                     (QStringList{"333", "REV 07.600.070", "записано и проверено", "2", port}));
            // The start time column must parse as dd.MM.yyyy HH:mm:ss.
            QVERIFY(QDateTime::fromString(rows[1].split(';')[5], "dd.MM.yyyy HH:mm:ss").isValid());
            Screenshot(dlg, "fleet-report.png");
            dlg.reject();
        };
        w.Tools()->mnuFleet->trigger();
        QVERIFY(ran);
        // 111 and 333 received the file's values. 222 never connected. The default tracker and the
        // pages still hold 0050. The event mode from the file reached the trackers although no
        // tracker was connected when the file was saved.
        QCOMPARE(h.sim->setting("111", "object"), QByteArray("0123"));
        QCOMPARE(h.sim->setting("111", "GAPN"), QByteArray("fleet.apn"));
        QCOMPARE(h.sim->setting("111", "flagact").mid(2), QByteArray("04")); // mode 5
        QCOMPARE(h.sim->setting("333", "object"), QByteArray("0123"));
        QCOMPARE(h.sim->setting("333", "GAPN"), QByteArray("fleet.apn")); // on the second call
        QCOMPARE(h.sim->setting("object"), QByteArray("0050"));
        QCOMPARE(w.formCommon->etObjNum->text(), QString("0050"));
        QVERIFY(h.MemoHas("Ошибка при подключении: " + TModemException::Busy));
    }

    void aFleetRunRefusesBadInputWritesNoUnsupportedTrackerAndCancelsWithTheCallDown()
    {
        E2EHarness h;
        AnswerAfterAMoment(*h.sim);
        h.sim->addTracker("444");
        // The pages do not support this firmware revision, so 444 must be reported without any
        // settings written to it.
        h.sim->setVersion("444", "REV 07.601.070"); // a shell the pages do not know
        h.sim->addTracker("555");
        h.sim->addTracker("666");
        TformMain &w = h.Window();
        const QString file = h.dir.filePath("fleet.ini");
        QVERIFY(w.SaveSettingsFile(file));

        bool ran = false;
        w.Tools()->execFleet = [&](TdlgFleet &dlg) {
            ran = true;
            QStringList errors;
            dlg.ShowError = [&](const QString &t) { errors << t; };
            dlg.ComPorts->setEditText(h.sim->portPath() + ":");
            dlg.meNumbers->setPlainText("444\n555\n666\n");
            // A missing settings file stops Start before any call is made.
            dlg.SetSettingsFile(h.dir.filePath("missing.ini"));
            QVERIFY(!dlg.Start());
            QVERIFY(errors.value(0).contains("Ни один номер не набран"));
            // A list made only of blanks counts as empty.
            dlg.meNumbers->setPlainText(" \n");
            dlg.SetSettingsFile(file);
            QVERIFY(!dlg.Start());
            QVERIFY(errors.value(1).contains("Список номеров пуст"));
            QCOMPARE(h.sim->sessions(), 0);

            dlg.meNumbers->setPlainText("444\n555\n666\n");
            QVERIFY(dlg.Start());
            // Cancelled while the second tracker is being written.
            QVERIFY(E2EHarness::WaitFor(
                [&] {
                    return dlg.lbNumber->text() == "555" && dlg.lbStep->text().startsWith("Запись");
                },
                60000));
            dlg.btnCancel->click();
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Running(); }, 60000));
            const QList<TFleetResult> r = dlg.Results();
            QCOMPARE(r.size(), 3);
            // 444 fails with its revision recorded and a "не поддерживается" reason.
            QCOMPARE(r[0].outcome, TFleetResult::Failed);
            QCOMPARE(r[0].version, QString("REV 07.601.070"));
            QVERIFY(r[0].reason.contains("не поддерживается"));
            QCOMPARE(r[1].reason, QString("отменено"));
            QCOMPARE(r[1].tries, 1); // a cancel is not tried again
            // The number never reached is in the report with why.
            QCOMPARE(r[2].number, QString("666"));
            // 666 was never dialled; it is listed as not reached with zero tries, and the summary
            // counts it under cancelled.
            QCOMPARE(r[2].outcome, TFleetResult::NotReached);
            QCOMPARE(r[2].tries, 0);
            QCOMPARE(r[2].ResultText(), QString("не обработано: запуск отменён"));
            QCOMPARE(dlg.Report->rowCount(), 3);
            QCOMPARE(dlg.Report->item(2, 2)->text(), QString("не обработано: запуск отменён"));
            QVERIFY(dlg.lbReport->text().contains("не обработано (отменено): 1"));
            dlg.reject();
        };
        w.Tools()->mnuFleet->trigger();
        QVERIFY(ran);
        QVERIFY(!h.sim->callUp());
        // Two calls were made: 444 and 555. The cancel hung up with ATH.
        QCOMPARE(h.sim->calls(), 2); // the third number never dialled
        QVERIFY(h.sim->linesReceived().contains("ATH"));
        const QList<QByteArray> unsupported = h.sim->trackerCommands("444");
        // Only the setting commands are checked, so reading the version from 444 is allowed.
        for (const QByteArray &line : unsupported)
            QVERIFY2(!line.startsWith("+object") && !line.startsWith("+GAPN"), line.constData());
        QVERIFY(h.sim->trackerCommands("666").isEmpty());
    }

    void consoleSendsOneCommandAndShowsTheReply()
    {
        E2EHarness h;
        AnswerAfterAMoment(*h.sim);
        BusyWatch watch;
        QVERIFY(Connect(h, watch));
        TformMain &w = h.Window();
        bool ran = false;
        w.Tools()->execConsole = [&](TdlgConsole &dlg) {
            ran = true;
            h.sim->clearWireLog();
            // A tab is a control character, so the command is refused with a message and nothing
            // reaches the tracker.
            dlg.etCommand->setText("obj\tect");
            QVERIFY(!dlg.Send());
            QVERIFY(dlg.lbState->text().contains("управляющий"));
            QVERIFY(h.sim->trackerCommands().isEmpty());

            dlg.etCommand->setText("object");
            QVERIFY(dlg.Send());
            // While a command is outstanding, a second Send returns false.
            QVERIFY(!dlg.Send()); // one at a time
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Busy(); }, 15000));
            // The console adds the leading plus, so "object" goes out as "+object".
            QCOMPARE(h.sim->trackerCommands(), QList<QByteArray>{"+object"});
            // The tracker's reply shows up in the reply pane, and the sent line is added to the
            // history and logged in the memo.
            QVERIFY(dlg.meReply->toPlainText().contains("object>0050"));
            QCOMPARE(dlg.lbHistory->count(), 1);
            QVERIFY(dlg.lbHistory->item(0)->text().startsWith("+object"));
            QVERIFY(h.MemoHas("#Modem<-: +object"));
            dlg.show();
            Screenshot(dlg, "console.png");
            dlg.reject();
        };
        w.Tools()->mnuConsole->trigger();
        QVERIFY(ran);

        // Never beside a page command.
        w.Tools()->execConsole = [&](TdlgConsole &dlg) {
            // The history survives reopening the dialog within the same session.
            QCOMPARE(dlg.lbHistory->count(), 1); // the session's history
            // Read-all makes the worker busy, so a console command is refused and the state label
            // says so.
            w.tbtnReadAll->trigger();
            dlg.etCommand->setText("object");
            QVERIFY(!dlg.Send());
            QVERIFY(dlg.lbState->text().contains("занято"));
        };
        w.Tools()->mnuConsole->trigger();
        // The test waits for the read-all to finish before the harness is torn down.
        QVERIFY(E2EHarness::WaitFor([&] { return WorkerIdle(h); }, 30000));
    }
};

QTEST_MAIN(InstallerToolsTest)
#include "installer_tools_qtest.moc"
