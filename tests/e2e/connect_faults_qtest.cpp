// Connecting through a modem that does not answer, and with a number the
// modem would take for a voice call.
#include <QtTest>

#include "E2EHarness.h"
#include "platform/IniFile.h"

namespace
{
const QString kSilent = QStringLiteral("Модем не отвечает: проверьте кабель, питание и порт");
} // namespace

class ConnectFaultsTest : public QObject
{
    Q_OBJECT

  private slots:
    void aModemThatNeverAnswersIsNamedWhileTheRegistrationWaitGoesOn()
    {
        E2EHarness h;
        t3sim::ModemConfig mc = h.sim->modemConfig();
        mc.silent = true;
        h.sim->setModemConfig(mc);
        h.waitRegistration = true;
        TformMain &w = h.Window();
        // "ATZ", two "AT" and three "AT+CREG?" wait out their time-outs: more
        // than the harness allows a progress window.
        QStringList steps;
        w.ConnectUi().execSplash = [&](TdlgSplash &splash) {
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, &splash, [&] {
                if (steps.value(steps.size() - 1) != splash.Panel2->text())
                    steps << splash.Panel2->text();
                if (splash.Panel2->text() == kSilent && h.sim->modemConfig().silent) {
                    Screenshot(splash, "splash-modem-silent.png");
                    // Switched on: the wait goes on and the connect completes.
                    t3sim::ModemConfig on = h.sim->modemConfig();
                    on.silent = false;
                    h.sim->setModemConfig(on);
                }
            });
            watch.start(20);
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, &splash, [&] { splash.reject(); });
            guard.start(120000);
            h.splashResult = splash.exec();
            return h.splashResult;
        };
        h.Connect();
        QVERIFY2(steps.contains(kSilent), qPrintable(steps.join(" | ")));
        // Said only once "AT" and a whole "AT+CREG?" went unanswered.
        const int silentAt = steps.indexOf(kSilent);
        QCOMPARE(steps.mid(silentAt - 2, 2),
                 (QStringList{"Инициализация модема: AT", "Ожидания регистрации в сети: AT+CREG"}));
        // The dial is short and the watch samples every 20 ms: the step after
        // the warning may be missed, but the warning never comes back.
        QVERIFY(!steps.mid(silentAt + 1).contains(kSilent));
        QCOMPARE(h.splashResult, int(QDialog::Accepted));
        QVERIFY(h.Connected());
        const QList<QByteArray> lines = h.Received();
        QCOMPARE(lines.mid(0, 6), (QList<QByteArray>{"ATZ", "AT", "AT", "AT+CREG?", "AT+CREG?",
                                                     "AT+CREG?"}));
        QVERIFY(lines.contains("ATD 89161234567"));
    }

    void aNumberWithASemicolonIsRefusedBeforeThePortOpens()
    {
        E2EHarness h;
        h.phone = QStringLiteral("89161234567;");
        h.Connect();
        QVERIFY(!h.Connected());
        QCOMPARE(h.errors.size(), 1);
        QVERIFY2(h.errors[0].contains("\";\""), qPrintable(h.errors[0]));
        QCOMPARE(h.sim->sessions(), 0);
        QVERIFY(h.Received().isEmpty());

        // The number is not offered again; an empty one still dials "ATD ".
        TdlgConnect dlg;
        dlg.LoadSettings(TIniFile(ProgramDir() + QStringLiteral("current.ini")));
        QCOMPARE(dlg.cbPhones->findText("89161234567;"), -1);
        h.phone.clear();
        h.Connect();
        QVERIFY(h.Connected());
        bool bareDial = false;
        for (const QByteArray &line : h.Received())
            bareDial = bareDial || line.trimmed() == "ATD";
        QVERIFY(bareDial);
    }
};

QTEST_MAIN(ConnectFaultsTest)
#include "connect_faults_qtest.moc"
