// The console and the compare against a tracker that fails them: a command
// that never runs, the loader's commands, an empty alarm number, an address
// that is no address.
#include <QtTest>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>

#include "PagesHelpers.h"
#include "pages/fEvents.h"
#include "pages/fGPRS.h"
#include "tools/CompareDlg.h"
#include "tools/ConsoleDlg.h"
#include "tools/InstallerTools.h"
#include "tools/ToolRunner.h"

using namespace pages_e2e;

namespace
{

// Installs the watch before the call is made, so it is already in place when the session starts.
// The result is true only when the harness reports connected and the watch then reports ready. If
// the connect fails, the && stops there and WaitReady is never reached.
bool Connect(E2EHarness &h, BusyWatch &watch)
{
    watch.Install(h);
    h.Connect();
    return h.Connected() && watch.WaitReady();
}

// Collects the compare grid rows whose last column starts with the given state, each joined from
// its first four columns with slashes, for example "GPRS/IP адрес сервера/…". It matches by
// prefix, so "отличается" also picks up "отличается, записано" rows. It returns an empty list when
// nothing matches.
QStringList RowsWhere(TdlgCompare &dlg, const QString &state)
{
    QStringList out;
    for (int i = 0; i < dlg.Grid->rowCount(); ++i) {
        const QStringList t = dlg.RowTexts(i);
        if (t.last().startsWith(state))
            out << t[0] + "/" + t[1] + "/" + t[2] + "/" + t[3];
    }
    return out;
}

} // namespace

class ToolsFaultsTest : public QObject
{
    Q_OBJECT

  private slots:
    // Silencing "v" leaves the idle poll's request hanging, so the console's "object" has to wait
    // behind it. The poll's next try then loses the call. The console must refuse to close while
    // its command waits, then report the broken connection without ever sending "+object". A fresh
    // session's console must work again.
    void aConsoleCommandWaitingWhenThePollLosesTheCallEndsAndFreesTheConsole()
    {
        E2EHarness h;
        AnswerAfterAMoment(*h.sim);
        BusyWatch watch;
        QVERIFY(Connect(h, watch));
        TformMain &w = h.Window();

        t3sim::Faults silentV;
        silentV.silentCommands = {"v"};
        h.sim->setFaults(silentV);
        h.sim->clearWireLog();
        // A QVERIFY inside the lambda only returns from the lambda, not from the test. The flag
        // shows afterwards that the hook really ran.
        bool ran = false;
        w.Tools()->execConsole = [&](TdlgConsole &dlg) {
            ran = true;
            dlg.show();
            // The idle poll's "+v" goes unanswered; the console sends meanwhile.
            QVERIFY(E2EHarness::WaitFor(
                [&] { return h.sim->trackerCommands().contains("+v"); }, 20000));
            dlg.etCommand->setText("object");
            QVERIFY(dlg.Send());
            // The poll's next try loses the call.
            t3sim::Faults drop = silentV;
            drop.carrierLostOn = "v";
            h.sim->setFaults(drop);
            dlg.reject();
            QVERIFY(dlg.isVisible()); // refused while the command waits
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Busy(); }, 30000));
            QVERIFY2(dlg.lbState->text().contains("соединение прервано"),
                     qPrintable(dlg.lbState->text()));
            QVERIFY(!h.sim->trackerCommands().contains("+object"));
            dlg.reject();
            QVERIFY(!dlg.isVisible());
        };
        w.Tools()->mnuConsole->trigger();
        QVERIFY(ran);
        // The dropped call must end the connection and leave no tool runner running.
        QVERIFY(E2EHarness::WaitFor([&] { return !h.Connected(); }, 30000));
        QVERIFY(!w.Tools()->Runner()->Running());

        // The next session's console works.
        h.sim->setFaults({});
        // A new watch for the new session; faults were cleared just before so the poll is answered
        // normally.
        BusyWatch again;
        QVERIFY(Connect(h, again));
        ran = false;
        w.Tools()->execConsole = [&](TdlgConsole &dlg) {
            ran = true;
            dlg.etCommand->setText("object");
            QVERIFY2(dlg.Send(), qPrintable(dlg.lbState->text()));
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Busy(); }, 15000));
            QVERIFY(dlg.meReply->toPlainText().contains("object>0050"));
            dlg.reject();
        };
        w.Tools()->mnuConsole->trigger();
        QVERIFY(ran);
    }

    // Loader commands typed into the console must be refused before anything is sent, and the
    // state label must point to the firmware update instead. This covers typing with or without
    // "+" and in either case.
    void theConsoleRefusesTheLoadersCommands()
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
            // The wire log was cleared just before, so any of these reaching the tracker would
            // show in the check after the loop.
            for (const char *typed : {"BL", "+BE", "EE", "ee", "W0000:0A1B"}) {
                dlg.etCommand->setText(typed);
                QVERIFY2(!dlg.Send(), typed);
                QVERIFY2(dlg.lbState->text().contains("команда загрузчика"),
                         qPrintable(dlg.lbState->text()));
                QVERIFY(dlg.lbState->text().contains("Обновить версию прошивки"));
            }
            QVERIFY(h.sim->trackerCommands().isEmpty());
            QCOMPARE(h.sim->trackerMode(), t3sim::Tracker::Mode::Normal);
            QCOMPARE(dlg.lbHistory->count(), 0);

            // The tracker's program still runs and answers.
            dlg.etCommand->setText("v");
            QVERIFY(dlg.Send());
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Busy(); }, 15000));
            QVERIFY(dlg.meReply->toPlainText().contains("v>REV 07.600.070"));
            // Typing "v" yields "+v", and it is the only line on the wire. So none of the refused
            // commands went out.
            QCOMPARE(h.sim->trackerCommands(), QList<QByteArray>{"+v"});
            dlg.reject();
        };
        w.Tools()->mnuConsole->trigger();
        QVERIFY(ran);
        QVERIFY(h.Connected());
    }

    // The tracker keeps an empty alarm phone as a single space, while the page field is truly
    // empty. The first compare must still find no difference. An address the write path refuses
    // shows as differing, yet writing differences sends nothing and counts zero written.
    void compareTakesAnEmptyAlarmPhoneAsTheTrackersAndNeverCountsARefusalAsWritten()
    {
        E2EHarness h;
        AnswerAfterAMoment(*h.sim);
        QCOMPARE(h.sim->setting("alphon1"), QByteArray(" ")); // how an empty phone is kept
        BusyWatch watch;
        QVERIFY(Connect(h, watch));
        TformMain &w = h.Window();
        QVERIFY(RunCommand(h, watch, w.tbtnReadAll));
        QVERIFY(w.formEvents->etPhone2->text().trimmed().isEmpty());
        // The cleared field now holds "" against the tracker's " ".
        w.formEvents->etPhone2->clear(); // as a user leaves an unused number

        bool ran = false;
        w.Tools()->execCompare = [&](TdlgCompare &dlg) {
            ran = true;
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Busy(); }, 30000));
            QCOMPARE(RowsWhere(dlg, "отличается"), QStringList());
            // With no differing rows there is nothing to write, so the button stays disabled.
            QVERIFY(!dlg.btnWrite->isEnabled());

            // An address the write path refuses differs, but is never written.
            const QByteArray address = h.sim->setting("IPadr");
            w.formGPRS->etIp->setText("999.999.1.1");
            // The compare runs again after the page holds the impossible address.
            QVERIFY(dlg.StartCompare());
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Busy(); }, 30000));
            const QStringList differing = RowsWhere(dlg, "отличается");
            QCOMPARE(differing.size(), 1);
            QVERIFY2(differing[0].startsWith("GPRS/IP адрес сервера"), qPrintable(differing[0]));
            h.sim->clearWireLog();
            // The wire log was cleared so that any write attempt would appear in the check that
            // follows.
            QVERIFY(dlg.StartWriteDifferences());
            QVERIFY(E2EHarness::WaitFor([&] { return !dlg.Busy(); }, 30000));
            QVERIFY(h.sim->trackerCommands().isEmpty());
            QVERIFY2(dlg.lbSummary->text().startsWith("Записано отличий: 0 из 1"),
                     qPrintable(dlg.lbSummary->text()));
            QCOMPARE(RowsWhere(dlg, "отличается, записано"), QStringList());
            QCOMPARE(h.sim->setting("IPadr"), address);
            dlg.reject();
        };
        w.Tools()->mnuCompare->trigger();
        QVERIFY(ran);
        // Waits until the output array's Peek reports 0, then expects the IP label red and the
        // memo naming the unwritten value.
        QVERIFY(E2EHarness::WaitFor([&] { return w.OutArray()->Peek() == 0; }, 5000));
        QCOMPARE(LabelColour(w.formGPRS->lbetIp), QString("red"));
        QVERIFY(h.MemoHas("\"999.999.1.1\" не записано"));
    }

    // A page write skips the field it refuses but still sends the others, here the port. Labels
    // turn red for the refused field and blue for the written one, and the connection stays up. A
    // valid address is then sent normally.
    void anImpossibleServerAddressIsRefusedByThePagesWrite()
    {
        E2EHarness h;
        AnswerAfterAMoment(*h.sim);
        BusyWatch watch;
        QVERIFY(Connect(h, watch));
        TformMain &w = h.Window();
        const QByteArray before = h.sim->setting("IPadr");
        w.formGPRS->etIp->setText("999.999.1.1");
        w.formGPRS->etPort->setText("4001");
        h.sim->clearWireLog();
        QVERIFY(WritePage(h, watch, w.formGPRS));
        const QList<QByteArray> sent = h.sim->trackerCommands();
        // Every sent line is checked, so no form of the address command slips out.
        for (const QByteArray &line : sent)
            QVERIFY2(!line.startsWith("+IPadr"), line.constData());
        QVERIFY(sent.contains("+IPport4001")); // the write goes on
        QCOMPARE(h.sim->setting("IPadr"), before);
        QCOMPARE(LabelColour(w.formGPRS->lbetIp), QString("red"));
        QCOMPARE(LabelColour(w.formGPRS->lbetPort), QString("blue"));
        QVERIFY(h.MemoHas("\"999.999.1.1\" не записано"));
        QVERIFY(h.Connected());

        // A real address still goes out.
        w.formGPRS->etIp->setText("192.0.2.44");
        h.sim->clearWireLog();
        QVERIFY(WritePage(h, watch, w.formGPRS));
        QVERIFY(h.sim->trackerCommands().contains("+IPadr192.0.2.44"));
        QCOMPARE(LabelColour(w.formGPRS->lbetIp), QString("blue"));
    }
};

// QTEST_MAIN supplies main(), which runs each private slot of the class as a test case.
QTEST_MAIN(ToolsFaultsTest)
#include "tools_faults_qtest.moc"
