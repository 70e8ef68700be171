// One command at a time: clicks while the worker stops or is busy start
// nothing, the busy state is over before a closing message opens, and a read
// that is cut off never costs the user a value.
#include <QApplication>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QToolBar>
#include <QtTest>
#include <stdexcept>

#include "PagesHelpers.h"
#include "app/SplashDlg.h"
#include "link/ModemWorker.h"
#include "pages/fCommon.h"
#include "pages/fEvents.h"
#include "pages/fFlags.h"
#include "pages/fGPRS.h"
#include "pages/fPhones.h"
#include "platform/IniFile.h"

using namespace pages_e2e;

namespace
{

void SetSlowReplies(E2EHarness &h, int ms)
{
    t3sim::TrackerConfig tc = h.sim->trackerConfig();
    tc.replyDelayMs = ms;
    h.sim->setTrackerConfig(tc);
}

// Clicks a toolbar button as a user does (a real mouse event).
void ClickToolbar(TformMain &w, QAction *action)
{
    for (QToolBar *bar : w.findChildren<QToolBar *>())
        if (QWidget *b = bar->widgetForAction(action)) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    QFAIL("no toolbar button");
}

// Values the user has on the pages before any read.
void FillPages(TformMain &w)
{
    w.formCommon->etObjNum->setText(QStringLiteral("4321"));
    w.formGPRS->etAccessPoint->setText(QStringLiteral("user.apn"));
    w.formPhones->SetNumber(0, QStringLiteral("+79990001122"));
}

bool PagesKeptValues(TformMain &w, bool common = true)
{
    return (!common || w.formCommon->etObjNum->text() == QLatin1String("4321")) &&
           w.formGPRS->etAccessPoint->text() == QLatin1String("user.apn") &&
           w.formPhones->Number(0) == QLatin1String("+79990001122");
}

// Connected, with the worker's steps after the connect done.
bool StartSession(E2EHarness &h, BusyWatch &watch)
{
    h.waitRegistration = false;
    watch.Install(h);
    h.Connect();
    return watch.WaitReady();
}

} // namespace

class OneCommandTest : public QObject
{
    Q_OBJECT

  private slots:
    // Clicks and shortcuts while the window waits for the worker to stop
    // (a disconnect's hang-up) reach no handler: no dialog, no emptied page,
    // nothing on the wire.
    void inputWhileStoppingIsRefused()
    {
        E2EHarness h;
        h.waitRegistration = false;
        BusyWatch watch;
        watch.Install(h);
        int dialogs = 0;
        auto &connect = h.Window().ConnectUi();
        auto dialog = connect.execConnectDialog;
        connect.execConnectDialog = [&](TdlgConnect &dlg) {
            ++dialogs;
            return dialog(dlg);
        };
        TformMain &w = h.Window();
        h.Connect();
        QVERIFY(h.Connected());
        QVERIFY(watch.WaitReady());
        QCOMPARE(dialogs, 1);
        FillPages(w);
        const int sessions = h.sim->sessions();

        bool clicked = false;
        QTimer::singleShot(600, [&] {
            // Inside the disconnect's wait for the worker.
            for (QAction *a : {w.tbtnConnect, w.tbtnReadAll, w.tbtnRead, w.tbtnWriteAll})
                ClickToolbar(w, a);
            QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
            QTest::keyClick(&w, Qt::Key_C, Qt::ControlModifier);
            clicked = true;
        });
        QElapsedTimer stopTime;
        stopTime.start();
        w.tbtnDisconnect->trigger();
        QVERIFY2(clicked, qPrintable(QString::number(stopTime.elapsed())));
        QVERIFY(!h.Connected());
        QTest::qWait(300); // anything deferred would run now
        QCOMPARE(dialogs, 1);
        QVERIFY(!h.Connected());
        QVERIFY(PagesKeptValues(w));
        QCOMPARE(h.sim->sessions(), sessions);
        QVERIFY(w.tbtnConnect->isEnabled());
        QVERIFY(!w.tbtnReadAll->isEnabled());
    }

    // While a command runs (a slow read, the sleep-mode command), every other
    // post is refused and greyed; the page a refused read would have emptied
    // keeps its values, and no write reaches the tracker.
    void postWhileBusyIsRefused()
    {
        E2EHarness h;
        BusyWatch watch;
        QVERIFY(StartSession(h, watch));
        TformMain &w = h.Window();
        FillPages(w);
        SetSlowReplies(h, 200);
        const auto stored = h.sim->settings();

        w.ShowPage(w.formCommon);
        ClickToolbar(w, w.tbtnRead);
        QVERIFY(!WorkerIdle(h));
        // Greyed at once, and refused even if reached another way.
        QVERIFY(!w.tbtnReadAll->isEnabled());
        QVERIFY(!w.tbtnWriteAll->isEnabled());
        w.ShowPage(w.formGPRS);
        w.tbtnReadAll->trigger();
        w.tbtnWrite->trigger();
        QVERIFY(!w.Session()->Post(wcWriteAll));
        QVERIFY(!w.formEvents->PostCommand(wcWriteSleepMode));
        QVERIFY(!w.formFlags->PostResetFlags());
        QCOMPARE(w.formGPRS->etAccessPoint->text(), QStringLiteral("user.apn"));
        QVERIFY(E2EHarness::WaitFor([&] { return WorkerIdle(h) && !watch.busy; }, 20000));
        QTest::qWait(300);
        QCOMPARE(h.sim->settings(), stored);
        QCOMPARE(w.formGPRS->etAccessPoint->text(), QStringLiteral("user.apn"));
        QCOMPARE(w.formPhones->Number(0), QStringLiteral("+79990001122"));

        // The sleep-mode command takes the busy state like a page command.
        SetSlowReplies(h, 0);
        bool sawBusy = false;
        auto before = w.SessionUi().view.busyChanged;
        QVERIFY(w.Session()->Post(wcWriteSleepMode));
        QVERIFY(!w.tbtnRead->isEnabled());
        QVERIFY(!w.Session()->Post(wcReadAll));
        QVERIFY(E2EHarness::WaitFor(
            [&] {
                sawBusy = sawBusy || watch.busy;
                return WorkerIdle(h) && w.tbtnRead->isEnabled();
            },
            10000));
        Q_UNUSED(before);
        w.tbtnDisconnect->trigger();
    }

    // The closing message of a run of all pages opens with the arrow back and
    // the controls enabled, and says when settings failed.
    void closingMessageAfterBusyState()
    {
        E2EHarness h;
        h.waitRegistration = false;
        BusyWatch watch;
        watch.Install(h);
        TformMain &w = h.Window();
        QStringList seen;
        TOutArray::messageHook = [&](QWidget *, const QString &, const QString &text) {
            seen << QStringLiteral("%1|cursor=%2|read=%3|rst=%4")
                        .arg(text.section(QLatin1Char('\n'), 0, 0))
                        .arg(QApplication::overrideCursor() ? "busy" : "arrow")
                        .arg(w.tbtnRead->isEnabled() ? "true" : "false")
                        .arg(w.formFlags->btnRST->isEnabled() ? "true" : "false");
            h.messages << text;
        };
        h.Connect();
        QVERIFY(watch.WaitReady());
        QVERIFY(RunCommand(h, watch, w.tbtnReadAll));
        QVERIFY(RunCommand(h, watch, w.tbtnWriteAll));
        QCOMPARE(seen, QStringList({"Чтение настроек завершено|cursor=arrow|read=true|rst=true",
                                    "Запись настроек завершена|cursor=arrow|read=true|rst=true"}));
        QCOMPARE(h.messages[0], QStringLiteral("Чтение настроек завершено"));

        // A value the field cannot hold is a failed read: the message counts it.
        h.sim->setSetting("object", "12345");
        QVERIFY(RunCommand(h, watch, w.tbtnReadAll));
        QCOMPARE(h.messages.last(),
                 QStringLiteral("Чтение настроек завершено\nНе прочитано настроек: 1"));
        w.tbtnDisconnect->trigger();
    }

    // Closing the window a second into "read all" saves what the user had on
    // the pages not yet read, not blanks.
    void closingDuringReadAllKeepsValues()
    {
        E2EHarness h;
        BusyWatch watch;
        QVERIFY(StartSession(h, watch));
        TformMain &w = h.Window();
        FillPages(w);
        SetSlowReplies(h, 150);
        w.tbtnReadAll->trigger();
        QTest::qWait(1000);
        QVERIFY(!WorkerIdle(h));
        h.window.reset();
        TIniFile ini(ProgramDir() + "current.ini");
        QCOMPARE(ini.ReadString("formGPRS", "etAccessPoint", ""), QStringLiteral("user.apn"));
        QCOMPARE(ini.ReadString("EnPhones", "EnPhone1", ""), QStringLiteral("+79990001122"));
        QVERIFY(h.messages.isEmpty());
    }

    // A carrier lost during "read all": the pages not read get their values
    // back and the closing message says the run was cut off.
    void carrierLostDuringReadAll()
    {
        E2EHarness h;
        BusyWatch watch;
        QVERIFY(StartSession(h, watch));
        TformMain &w = h.Window();
        FillPages(w);
        t3sim::Faults f;
        f.carrierLostAfter = 3;
        h.sim->setFaults(f);
        w.tbtnReadAll->trigger();
        QVERIFY(
            E2EHarness::WaitFor([&] { return !h.Connected() && !h.messages.isEmpty(); }, 40000));
        QVERIFY2(h.messages[0].startsWith(QStringLiteral("Чтение настроек завершено\n")),
                 qPrintable(h.messages[0]));
        QVERIFY(h.messages[0].contains(QStringLiteral("Прервано")));
        // The cause and how far the run came: every visible page is in
        // exactly one of the lists, in page order.
        const QStringList lines = h.messages[0].split('\n');
        QVERIFY2(lines.contains("Причина: связь с трекером потеряна (" +
                                TModemException::NoCarrier + ")"),
                 qPrintable(h.messages[0]));
        QVERIFY2(lines.last().startsWith("Не обработаны: ") &&
                     lines.last().endsWith("«История», «Инженерные номера»"),
                 qPrintable(lines.last()));
        QStringList named;
        for (const auto &m : QRegularExpression("«([^»]*)»").globalMatch(h.messages[0]))
            named << m.captured(1);
        QCOMPARE(named, QStringList({"Общие", "GPRS", "Настройка событий, выходов", "Флаги",
                                     "История", "Инженерные номера"}));
        // The Common page was read before the call dropped; the rest were not.
        QVERIFY(E2EHarness::WaitFor([&] { return PagesKeptValues(w, false); }, 2000));
    }

    // A step after the connect that throws ends the session with a memo
    // line; the program goes on.
    void failingPostConnectStepEndsTheSession()
    {
        E2EHarness h;
        h.waitRegistration = false;
        h.Window().SessionUi().view.applyOperatingMode = [] {
            throw std::runtime_error("шаг не выполнен");
        };
        h.Connect();
        QVERIFY(E2EHarness::WaitFor([&] { return !h.Connected(); }, 15000));
        QVERIFY(h.MemoHas(QStringLiteral("Ошибка при подключении: шаг не выполнен")));
        QVERIFY(
            E2EHarness::WaitFor([&] { return h.sim->bytesReceived().contains("ATH\r\n"); }, 8000));
        QVERIFY(E2EHarness::WaitFor([&] { return h.Window().tbtnConnect->isEnabled(); }, 5000));
        QVERIFY(!h.Window().Session()->Connected());
    }

    // What the session writes to current.ini while connecting survives the
    // dialog's own save after the connect.
    void connectKeepsKeysWrittenMeanwhile()
    {
        E2EHarness h;
        h.waitRegistration = false;
        h.duringSplash = [](TdlgSplash &) {
            TIniFile ini(ProgramDir() + "current.ini");
            ini.WriteString("Update", "UpdatePanelVersion", "7");
            ini.UpdateFile();
            return -1;
        };
        h.Connect();
        QVERIFY(h.Connected());
        TIniFile ini(ProgramDir() + "current.ini");
        QCOMPARE(ini.ReadString("Update", "UpdatePanelVersion", ""), QStringLiteral("7"));
        QCOMPARE(ini.ReadString("Connect", "Phone", ""), h.phone);
        h.Window().tbtnDisconnect->trigger();
    }

    // Connect and disconnect many times, the connect click landing at any
    // moment of the drain timer: the progress window closes by itself and
    // the memo fills every time.
    void connectDisconnectRepeatedly()
    {
        E2EHarness h;
        h.waitRegistration = false;
        h.sim->setGuardTimeMs(100);
        TformMain &w = h.Window();
        const int runs = qEnvironmentVariableIntValue("T3_CONNECT_RUNS") > 0
                             ? qEnvironmentVariableIntValue("T3_CONNECT_RUNS")
                             : 50;
        for (int i = 0; i < runs; ++i) {
            w.Memo1->clear();
            h.splashResult = -1;
            bool memoFilled = false;
            // Closed by the worker within seconds, or the run has failed.
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, w.dlgSplash, [&w] {
                if (w.dlgSplash->isVisible())
                    w.dlgSplash->done(QDialog::Rejected);
            });
            guard.start(10000);
            bool done = false;
            QTimer::singleShot(int(QRandomGenerator::global()->bounded(60)), [&] {
                h.Connect();
                memoFilled = !w.Memo1->toPlainText().isEmpty();
                done = true;
            });
            QVERIFY(E2EHarness::WaitFor([&] { return done; }, 20000));
            QVERIFY2(h.splashResult == QDialog::Accepted,
                     qPrintable(QString::number(i) + ": " + h.splashText + "\n" +
                                w.Memo1->toPlainText()));
            QVERIFY2(h.Connected(), qPrintable(QString::number(i)));
            QVERIFY2(memoFilled || E2EHarness::WaitFor(
                                       [&] { return !w.Memo1->toPlainText().isEmpty(); }, 200),
                     qPrintable(QString::number(i)));
            w.tbtnDisconnect->trigger();
            QVERIFY(!h.Connected());
        }
    }
};

QTEST_MAIN(OneCommandTest)
#include "one_command_qtest.moc"
