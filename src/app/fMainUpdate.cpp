// The main window's side of the firmware update: the update windows, their
// hooks into the session, and the service mode's file-based update.
#include "app/fMain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QThread>

#include "link/ModemWorker.h"
#include "pages/InputController.h"
#include "pages/fIn.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/ProgramDir.h"
#include "session/Controller.h"
#include "session/MainThread.h"
#include "session/OutArray.h"
#include "session/Session.h"
#include "tools/SettingsBackup.h"
#include "update/FileUpdateView.h"
#include "update/LoaderProtocol.h"
#include "update/UpdateThread.h"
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
    host.pressConnect = [this] {
        m_connectReason = formUpdateIns->ReconnectReason();
        tbtnConnect->trigger();
        m_connectReason.clear();
    };
    host.prepareBackup = [this](TController &c) { return PrepareBackup(c); };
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

bool TformMain::UpdateRunning() const
{
    return (formUpdateIns && formUpdateIns->Running()) ||
           (m_fileUpdate && m_fileUpdate->isRunning());
}

void TformMain::MemoNow(const QString &line)
{
    // Straight into the memo: an update thread may be the queue's producer now.
    Memo1->appendPlainText(TOutArray::TimeStamp() + u' ' + line);
}

bool TformMain::RefusedDuringUpdate()
{
    if (!UpdateRunning())
        return false;
    MemoNow(QStringLiteral("Идёт перепрошивка: команда не выполнена. Дождитесь окончания "
                           "перепрошивки."));
    return true;
}

void TformMain::AbortUpdates(bool hangUp)
{
    bool aborted = false;
    if (formUpdateIns && formUpdateIns->Running()) {
        formUpdateIns->Abort();
        aborted = true;
    }
    if (m_fileUpdate) {
        if (m_fileUpdate->isRunning()) {
            m_fileUpdate->Terminate();
            if (TController *c = m_session ? m_session->Controller() : nullptr)
                c->RequestStop();
            WaitForWorker(m_fileUpdate.get());
            aborted = true;
        }
        m_fileUpdate.reset();
        UnlockControls();
        if (m_currentPage)
            m_currentPage->setEnabled(true);
    }
    // An aborted update leaves the tracker in its loader: the call must still
    // go down, and the session's worker has already ended without hanging up.
    if (aborted && hangUp)
        if (TController *c = m_session ? m_session->Controller() : nullptr) {
            c->DisconnectOnStop = false;
            c->HangUp();
        }
}

bool TformMain::BackupWanted() const
{
    const TIniFile ini(ProgramDir() + QStringLiteral("current.ini"));
    return ini.ReadString(QStringLiteral("Update"), QStringLiteral("BackupBeforeUpdate"),
                          QStringLiteral("1")) != QLatin1String("0");
}

std::function<void(const std::function<bool()> &)> TformMain::PrepareBackup(TController &c)
{
    if (!BackupWanted())
        return {};
    return BackupBeforeUpdate(c, m_pages, ProgramDir() + QStringLiteral("backups"));
}

void TformMain::N4Click()
{
    if (RefusedDuringUpdate())
        return;
    const int shown =
        ExecFileWindowHook ? ExecFileWindowHook(*formUpdateInsertion) : formUpdateInsertion->exec();
    if (shown != QDialog::Accepted)
        return;
    RzProgressBar1->setValue(0);
    TController *c = m_session ? m_session->Controller() : nullptr;
    if (!c || formUpdateInsertion->etPath->text().isEmpty())
        return;
    const QString failed = QStringLiteral("ОШИБКА! Прошивка не обновлена! ");
    // A file that is not whole and sound would leave the tracker with part
    // of a program, or a damaged one: nothing of it is sent.
    if (!formUpdateInsertion->FileComplete()) {
        MemoNow(failed + formUpdateInsertion->Problem());
        return;
    }
    // A page command under way keeps the line, and a worker stopped while it
    // still connects hangs up; the idle poll ends with the worker below.
    if (!m_session->Idle()) {
        MemoNow(failed + QStringLiteral("Соединение ещё устанавливается или выполняется "
                                        "команда: повторите через несколько секунд."));
        return;
    }

    // The blocks are taken now: the thread never reads the grid, and a file
    // picked again meanwhile cannot change what is sent.
    const int rows = formUpdateInsertion->DataRows();
    QStringList keys, data;
    for (int line = 1; line <= rows; line += 8) {
        keys << formUpdateInsertion->RowKey(line);
        data << formUpdateInsertion->RowsData(line);
    }
    TUpdateJob job;
    job.file = true;
    job.source.count = rows;
    job.source.index = [keys](int line) { return keys.value((line - 1) / 8); };
    job.source.data = [data](int line) { return data.value((line - 1) / 8); };
    const QFileInfo file(formUpdateInsertion->etPath->text());
    job.owner.phone = c->Modem->Phone();
    job.owner.chip = StatusPanels[3]->text();
    job.owner.image = QStringLiteral("file %1 %2 %3")
                          .arg(file.absoluteFilePath())
                          .arg(file.size())
                          .arg(SourceDigest(job.source));
    job.beforeLoader = PrepareBackup(*c);

    LockControls();
    if (m_currentPage)
        m_currentPage->setEnabled(false);
    // The session's worker ends without hanging up: the loader takes the line.
    c->DisconnectOnStop = false;
    if (TMainThread *t = m_session->Thread()) {
        t->Stop();
        WaitForWorker(t);
    }
    if (!m_fileUpdateView)
        m_fileUpdateView =
            std::make_unique<TFileUpdateView>(RzProgressBar1, [this](const QString &t) {
                if (m_session && SessionUi().showError)
                    SessionUi().showError(t);
            });
    m_fileUpdate =
        std::make_unique<TUpdateThread>(c, std::move(job), m_fileUpdateView.get(), &Resume);
    m_fileUpdate->ReprogramWaitMs = formUpdateIns->ReprogramWaitMs;
    connect(m_fileUpdate.get(), &QThread::finished, this, &TformMain::FileUpdateEnded,
            Qt::QueuedConnection);
    m_fileUpdate->start();
}

void TformMain::FileUpdateEnded()
{
    if (!m_fileUpdate || m_fileUpdate->isRunning())
        return;
    WaitForWorker(m_fileUpdate.get());
    m_fileUpdate.reset();
    UnlockControls();
    if (m_currentPage)
        m_currentPage->setEnabled(true);
    // The thread has hung up; what is left is the session's own end.
    DrainOutput();
    if (m_session && m_session->Thread())
        tbtnDisconnectClick();
}

void TformMain::closeEvent(QCloseEvent *e)
{
    if (UpdateRunning()) {
        const QString text = QStringLiteral("Идёт перепрошивка. Прервать её и выйти?");
        const bool yes = QuestionHook
                             ? QuestionHook(text)
                             : QMessageBox::question(this, QString::fromLatin1(kAppTitle), text,
                                                     QMessageBox::Yes | QMessageBox::No,
                                                     QMessageBox::No) == QMessageBox::Yes;
        if (!yes) {
            e->ignore();
            return;
        }
        AbortUpdates(true);
    }
    QMainWindow::closeEvent(e);
}
