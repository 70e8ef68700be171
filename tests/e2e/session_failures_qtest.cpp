// The ways a connect fails, and a tracker that stops answering.
#include <QtTest>

#include "E2EHarness.h"
#include "app/SplashDlg.h"
#include "link/ModemWorker.h"
#include "platform/IniFile.h"
#include "session/Controller.h"
#include "session/MainThread.h"

using t3sim::DialResult;

// Each slot builds its own E2EHarness, so a failed connect in one case leaves no open port,
// simulator state or window behind for the next.
class SessionFailuresTest : public QObject
{
    Q_OBJECT

  private slots:
    void portCannotBeOpened()
    {
        E2EHarness h;
        // The entry keeps its trailing colon. The error text names the device without the colon,
        // and the ini below stores it with the colon, exactly as typed.
        h.portEntry = QStringLiteral("/dev/t3-no-such-port:");
        h.Connect();
        // Why, in Russian, then the driver's words for the expert.
        QCOMPARE(h.errors,
                 QStringList({"Ошибка при открытии Com порта! Порт не найден: устройство не "
                              "подключено или имя порта неверно.\nCannot open device "
                              "/dev/t3-no-such-port"}));
        QVERIFY(!h.Connected());
        QCOMPARE(h.splashResult, -1); // never shown
        // The dialog's choices are stored anyway.
        TIniFile ini(ProgramDir() + "current.ini");
        // Both dialog values are saved even though the connect ended at the port. A failure at
        // this stage does not discard what the user chose.
        QCOMPARE(ini.ReadString("Connect", "ComPort", ""), QStringLiteral("/dev/t3-no-such-port:"));
        QCOMPARE(ini.ReadString("Connect", "Phone", ""), h.phone);
    }

    // Each row pairs a dial result the simulator will return with the Russian text that the memo
    // must carry after the common "Ошибка при подключении: " prefix.
    void dialFailures_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("busy") << int(DialResult::Busy) << "ОШИБКА! Линия занята(BUSY)!";
        QTest::newRow("no carrier")
            << int(DialResult::NoCarrier)
            << "ОШИБКА! Не могу установить соединение или оно разорвано(NO CARRIER)!";
        QTest::newRow("no answer") << int(DialResult::NoAnswer) << "ОШИБКА! Нет ответа(NO ANSWER)!";
    }

    void dialFailures()
    {
        QFETCH(int, result);
        QFETCH(QString, message);
        E2EHarness h;
        // With the registration wait off, the sequence goes from modem set-up straight to the
        // dial.
        h.waitRegistration = false;
        h.sim->setDialResult(DialResult(result));
        // The hook runs while the splash is modal. It waits up to 8 s for Panel2 to show the
        // error, then rejects the dialog as a user closing it would.
        h.duringSplash = [&h](TdlgSplash &s) {
            E2EHarness::WaitFor([&] { return s.Panel2->text() == "Ошибка при подключении!"; },
                                8000);
            return int(QDialog::Rejected);
        };
        h.Connect();
        QCOMPARE(h.splashText, QStringLiteral("Ошибка при подключении!"));
        QVERIFY(h.MemoHas(QStringLiteral("Ошибка при подключении: ") + message));
        QVERIFY(!h.Connected());
        // A failed dial never reaches the tracker, so the version query "+v" is never sent.
        QVERIFY(!h.Received().contains("+v"));
    }

    void wrongVersionAndIncompatibleShell()
    {
        {
            E2EHarness h;
            h.waitRegistration = false;
            // This revision is refused at the identity step with a splash message. The splash
            // stays open until the hook rejects it.
            h.sim->setVersion("REV 07.499.100");
            h.duringSplash = [](TdlgSplash &s) {
                E2EHarness::WaitFor(
                    [&] { return s.Panel2->text() == "Неверная версия устройства"; }, 8000);
                return int(QDialog::Rejected);
            };
            h.Connect();
            QCOMPARE(h.splashText, QStringLiteral("Неверная версия устройства"));
            QVERIFY(!h.Connected());
        }
        {
            E2EHarness h;
            h.waitRegistration = false;
            // This revision fails differently. The splash closes as accepted, and only afterwards
            // does the worker report the shell and drop the session on its own.
            h.sim->setVersion("REV 07.601.070");
            h.Connect();
            // The worker closes the progress window and disconnects by itself.
            QCOMPARE(h.splashResult, int(QDialog::Accepted));
            QVERIFY(h.MemoHas("Несовместимая оболочка"));
            // The controller pointer becomes null once the worker has torn the session down. Up to
            // 8 s is allowed for that.
            QVERIFY(E2EHarness::WaitFor([&] { return !h.Window().Session()->Controller(); }, 8000));
            QVERIFY(!h.Connected());
            QVERIFY(h.Window().tbtnConnect->isEnabled());
        }
    }

    void cancelDuringRtsPulseSendsNoAtCommand()
    {
        E2EHarness h;
        // An empty phone number takes the path with the RTS pulse. Rejecting 300 ms in lands
        // inside that pulse, before any AT command is written.
        h.phone.clear();
        TResumePoint saved;
        saved.ResumeLine = 7;
        h.Window().Resume.Set(saved);
        h.duringSplash = [](TdlgSplash &) {
            QTest::qWait(300);
            return int(QDialog::Rejected);
        };
        h.Connect();
        QCOMPARE(h.splashResult, int(QDialog::Rejected));
        QVERIFY(!h.Connected());
        // Nothing before the hang-up sequence.
        const QByteArray sent = h.sim->bytesReceived();
        QVERIFY2(sent.startsWith("+++"), sent.constData());
        QVERIFY(!sent.contains("ATD"));
        // A stopped attempt leaves the resume state alone.
        QCOMPARE(h.Window().Resume.Get().ResumeLine, 7);
    }

    void phonelessFailureResetsResumeState()
    {
        E2EHarness h;
        h.phone.clear();
        h.waitRegistration = false;
        h.sim->setVersion("REV 07.499.100");
        TResumePoint saved;
        saved.ResumeLine = 7;
        saved.ResumeAllowed = true;
        h.Window().Resume.Set(saved);
        h.duringSplash = [](TdlgSplash &s) {
            E2EHarness::WaitFor([&] { return s.Panel2->text() == "Неверная версия устройства"; },
                                8000);
            return int(QDialog::Rejected);
        };
        h.Connect();
        QVERIFY(h.Received().contains("ATD "));
        QCOMPARE(h.Window().Resume.Get().ResumeLine, 1);
        QVERIFY(!h.Window().Resume.Get().ResumeAllowed);
    }

    void phoneWithControlCharactersIsRefused()
    {
        E2EHarness h;
        // The CR LF and the ATH after it would reach the modem as a line break inside the dial
        // string. The number is refused before the port is touched, so the simulator receives no
        // bytes at all.
        h.phone = QStringLiteral("8916\r\nATH");
        h.Connect();
        QCOMPARE(h.errors,
                 QStringList{QStringLiteral("Номер телефона содержит недопустимые символы!")});
        QCOMPARE(h.splashResult, -1);
        QVERIFY(!h.Connected());
        QVERIFY(h.sim->bytesReceived().isEmpty());
        // Nor is it kept among the numbers offered next time.
        const TIniFile ini(QDir(h.dir.path()).filePath(QStringLiteral("current.ini")));
        // PhonesN stays 0, so the refused number was not added to the saved list.
        QCOMPARE(ini.ReadInteger("Connect", "PhonesN", -1), 0);
    }

    // The port goes away under an open session (a USB adapter pulled): the
    // memo says so in Russian before the system's text, and the window
    // returns to the disconnected state.
    void lostPortIsNamedInRussianFirst()
    {
        E2EHarness h;
        h.waitRegistration = false;
        h.Connect();
        QVERIFY(h.Connected());
        TController *c = h.Window().Session()->Controller();
        // Stopping the simulator removes the port under the open session.
        h.sim->stop();
        {
            const std::lock_guard lock(c->PollLock);
            // Moving the last version poll 11 s back makes the worker's next idle pass poll at
            // once, so it touches the dead port without waiting out the interval. The write
            // happens under PollLock because the worker reads the value there.
            c->LastVersionPoll = TController::Clock::now() - std::chrono::seconds(11);
        }
        QVERIFY(E2EHarness::WaitFor([&] { return !h.Connected(); }, 20000));
        // Every memo line that carries the system's "(POSIX error" text must start with the
        // Russian reason. Either a read or a write may fail first, which is why the pattern
        // accepts both.
        const QStringList system = h.MemoLines().filter(QStringLiteral("(POSIX error"));
        QVERIFY(!system.isEmpty());
        for (const QString &line : system)
            QVERIFY2(line.contains(QRegularExpression(
                         "Порт закрыт или устройство отключено\\. Unable to (read from|write "
                         "to) port\\. \\(POSIX error \\d+: ")),
                     qPrintable(line));
        QVERIFY(h.Window().tbtnConnect->isEnabled());
    }

    void silentTrackerKeepsTheSessionOpen()
    {
        E2EHarness h;
        h.waitRegistration = false;
        h.Connect();
        QVERIFY(h.Connected());
        t3sim::Faults f;
        // In silent mode the simulator keeps the line up but answers nothing.
        f.silent = true;
        h.sim->setFaults(f);
        // The wire log is cleared so that the "+v" count below covers only tries made after the
        // tracker went quiet.
        h.sim->clearWireLog();
        TController *c = h.Window().Session()->Controller();
        {
            const std::lock_guard lock(c->PollLock); // the worker reads it under it
            c->LastVersionPoll = TController::Clock::now() - std::chrono::seconds(11);
        }
        // Three tries of 4.5 s go unanswered; nothing ends the session.
        QVERIFY(E2EHarness::WaitFor([&] { return h.Received().count("+v") == 3; }, 16000));
        // One more second after the third try shows that no fourth try starts and no disconnect
        // follows. The unchanged controller pointer shows the session was not rebuilt.
        QTest::qWait(1000);
        QVERIFY(h.Connected());
        QCOMPARE(h.Window().Session()->Controller(), c);
        // Disconnecting still works against a silent tracker. Connected is already false when
        // trigger returns.
        h.Window().tbtnDisconnect->trigger();
        QVERIFY(!h.Connected());
    }
};

QTEST_MAIN(SessionFailuresTest)
#include "session_failures_qtest.moc"
