// The main window's side of the firmware update: the update windows, their
// hooks into the session, and the service mode's file-based update.
#include "app/fMain.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QThread>

#include "pages/InputController.h"
#include "pages/fIn.h"
#include "platform/Clock.h"
#include "session/Controller.h"
#include "session/MainThread.h"
#include "session/Session.h"
#include "update/LoaderProtocol.h"
#include "update/fUpdateIns.h"
#include "update/fUpdateInsertion.h"

void TformMain::CreateUpdateWindows()
{
    TUpdateHost host;
    host.controller = [this] { return m_session ? m_session->Controller() : nullptr; };
    host.resume = &Resume;
    host.lockMain = [this] {
        LockControls();
        if (m_currentPage)
            m_currentPage->setEnabled(false);
    };
    host.unlockMain = [this] {
        UnlockControls();
        if (m_currentPage)
            m_currentPage->setEnabled(true);
    };
    host.setVersionPanel = [this](const QString &text) { StatusPanels[2]->setText(text); };
    host.flashChip = [this] { return StatusPanels[3]->text(); };
    host.stopWorker = [this] {
        if (TMainThread *t = m_session ? m_session->Thread() : nullptr) {
            t->Stop();
            WaitForWorker(t);
        }
    };
    host.disconnect = [this] { DisconnectForUpdate(); };
    host.pressConnect = [this] { tbtnConnect->trigger(); };
    formUpdateIns = new TformUpdateIns(host, this);
    formUpdateInsertion = new TformUpdateInsertion(this);
    setWindowTitle(windowTitle() + formUpdateIns->CaptionSuffix());
}

void TformMain::DisconnectForUpdate()
{
    if (!m_session)
        return;
    if (TController *c = m_session->Controller())
        c->Disconnect(); // hangs up and queues the disconnect button's click
    DrainOutput();
    if (m_session->Thread())
        tbtnDisconnectClick();
}

void TformMain::N4Click()
{
    const int shown =
        ExecFileWindowHook ? ExecFileWindowHook(*formUpdateInsertion) : formUpdateInsertion->exec();
    if (shown != QDialog::Accepted)
        return;
    RzProgressBar1->setValue(0);
    TController *c = m_session ? m_session->Controller() : nullptr;
    if (!c || formUpdateInsertion->etPath->text().isEmpty())
        return;
    const QString failed = QStringLiteral("ОШИБКА! Прошивка не обновлена! ");
    // A file that did not read to its end would leave the tracker with part
    // of a program: nothing of it is sent.
    if (!formUpdateInsertion->FileComplete()) {
        c->Memo(failed + formUpdateInsertion->Problem());
        return;
    }

    auto step = [this] {
        if (RzProgressBar1->value() < RzProgressBar1->maximum())
            RzProgressBar1->setValue(RzProgressBar1->value() + 1);
    };
    try {
        c->PollSuspended = true;
        // An idle poll already under way finishes before the loader's first
        // command; the window stays served meanwhile.
        while (!c->PollLock.try_lock())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        c->PollLock.unlock();
        QCoreApplication::processEvents();

        const int rows = formUpdateInsertion->DataRows();
        RzProgressBar1->setRange(0, rows / 8 + 103);
        RzProgressBar1->setValue(0);
        TLoaderProtocol::THooks hooks;
        hooks.blockDone = step;
        TLoaderProtocol loader(*c->Dev(), Resume, true, hooks);
        loader.EnterLoader();
        step();
        if (!loader.FindLoader()) {
            c->Memo(failed + QStringLiteral("Не удалось активировать загрузчик."));
        } else if (!loader.Erase()) {
            c->Memo(failed + QStringLiteral("Не удалось стереть содержимое флэш."));
        } else {
            step();
            for (int i = TLoaderProtocol::CreditedSteps(Resume.Get().ResumeLine); i > 0; --i)
                step();
            TLoaderProtocol::TSource source;
            source.count = rows;
            source.index = [this](int line) { return formUpdateInsertion->RowKey(line); };
            source.data = [this](int line) { return formUpdateInsertion->RowsData(line); };
            const bool sent = loader.SendBlocks(source);
            loader.RestartIfDone(rows);
            if (!sent || !loader.Close(QString())) {
                c->Memo(failed + QStringLiteral("Не удалось записать строку из файла прошивки."));
            } else {
                Resume.Restart();
                WaitWithProgress(formUpdateIns->ReprogramWaitMs, RzProgressBar1, 150);
                RzProgressBar1->setValue(RzProgressBar1->maximum());
            }
        }
    } catch (const std::exception &e) {
        c->EndBusy();
        t3clock::SleepMs(100);
        c->DisconnectOnStop = false;
        c->Disconnect();
        if (SessionUi().showError)
            SessionUi().showError(TController::ErrorText(e));
        return;
    }
    c->EndBusy();
    t3clock::SleepMs(100);
    c->DisconnectOnStop = false;
    c->Disconnect();
}
