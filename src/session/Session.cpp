#include "Session.h"

#include <QAction>
#include <QDialog>
#include <QLabel>

#include "LogMemoWriter.h"
#include "MainThread.h"
#include "OutArray.h"
#include "link/ComPortWorker.h"
#include "link/ModemWorker.h"
#include "link/XComErr.h"

TSessionHost::TSessionHost(const TSessionUi &ui, QObject *parent) : QObject(parent), ui_(ui)
{
    TSessionView &view = ui_.view;
    view.disconnectButton = ui_.tbtnDisconnect;
    view.versionPanel = ui_.panels[2];
    view.chipPanel = ui_.panels[3];
    // A click queued for a session the user is already closing could
    // otherwise end the next session.
    view.disconnectWanted = [this] { return connected_ && !stopping_; };
}

TSessionHost::~TSessionHost()
{
    StopAndFree();
}

bool TSessionHost::Connected() const
{
    return thread_ != nullptr;
}

bool TSessionHost::Idle() const
{
    return thread_ && connected_ && !stopping_ && thread_->Idle();
}

bool TSessionHost::Post(unsigned char code, const std::function<void()> &prepare)
{
    // Nothing is posted while the session is still connecting, stopping or
    // busy with another command.
    if (!Idle())
        return false;
    // The mailbox is idle and only this thread fills it, so it stays idle
    // until the post below; the page is prepared only for a command that runs.
    if (prepare)
        prepare();
    if (!thread_->PostCommand(code))
        return false;
    // Greyed at once: until the worker's own busy state arrives, a second
    // click would only be refused.
    for (QObject *o : ui_.view.busyControls)
        o->setProperty("enabled", false);
    for (QObject *o : ui_.view.busyComponents)
        o->setProperty("enabled", false);
    return true;
}

void TSessionHost::Start(const std::function<int()> &progress)
{
    controller_ = std::make_unique<TController>(modem_.get(), ui_.out, ui_.view);
    thread_ = std::make_unique<TMainThread>(controller_.get());
    TMainThread *started = thread_.get();
    thread_->start();

    if (progress() == QDialog::Accepted) {
        // A disconnect queued during the connect (incompatible shell) has
        // already freed the session.
        if (thread_ && thread_.get() == started)
            SetConnectedState(true);
    } else if (thread_.get() == started) {
        StopAndFree();
        SetConnectedState(false);
    }
}

bool TSessionHost::OpenLink(const QString &portName, bool fast, const QString &phone,
                            bool waitRegistration)
{
    log_ = std::make_unique<TLogMemoWriter>(ui_.view.memo, ui_.out);
    try {
        port_ = std::make_unique<TComPortWorker>(portName, fast, log_.get(), true);
        port_->Open();
        modem_ =
            std::make_unique<TModemWorker>(port_.get(), phone, waitRegistration, log_.get(), false);
    } catch (const EDeviceError &e) {
        modem_.reset();
        port_.reset();
        log_.reset();
        const QString text =
            QStringLiteral("Ошибка при открытии Com порта! ") + e.Explained(QStringLiteral("\n"));
        if (ui_.showError)
            ui_.showError(text);
        return false;
    } catch (const std::exception &e) {
        modem_.reset();
        port_.reset();
        log_.reset();
        const QString text =
            QStringLiteral("Ошибка при открытии Com порта! ") + QString::fromUtf8(e.what());
        if (ui_.showError)
            ui_.showError(text);
        return false;
    }
    return true;
}

void TSessionHost::FreeLink()
{
    modem_.reset();
    port_.reset();
    log_.reset();
}

void TSessionHost::StopAndFree()
{
    // A queued click may arrive while we wait for the worker below.
    if (stopping_)
        return;
    stopping_ = true;
    if (ui_.stopUpdates)
        ui_.stopUpdates();
    if (thread_) {
        // Nothing the user clicks while the worker stops may start anything.
        for (QAction *a : SessionControls())
            a->setEnabled(false);
        thread_->Stop();
        WaitForWorker(thread_.get());
        // Posted after the loop's own look at the mailbox.
        if (const unsigned char unrun = thread_->TakeUnrun(); unrun != wcIdle && controller_)
            controller_->CommandDropped(unrun);
        thread_.reset();
        // A read the worker never ran or never finished gives its fields
        // back, after whatever values it queued.
        for (ISessionPage *page : ui_.view.pages)
            TController::QueueReadEnded(*ui_.out, page);
    }
    controller_.reset();
    FreeLink();
    stopping_ = false;
}

void TSessionHost::tbtnDisconnectClick()
{
    StopAndFree();
    SetConnectedState(false);
    ui_.panels[0]->clear();
    ui_.panels[1]->clear();
}

QList<QAction *> TSessionHost::SessionControls() const
{
    QList<QAction *> all = ui_.sessionActions;
    for (QAction *a : {ui_.tbtnConnect, ui_.mnuConnect, ui_.tbtnDisconnect, ui_.mnuDisconnect})
        if (a)
            all << a;
    return all;
}

void TSessionHost::SetConnectedState(bool connected)
{
    connected_ = connected;
    if (ui_.tbtnConnect)
        ui_.tbtnConnect->setEnabled(!connected);
    if (ui_.mnuConnect)
        ui_.mnuConnect->setEnabled(!connected);
    if (ui_.tbtnDisconnect)
        ui_.tbtnDisconnect->setEnabled(connected);
    if (ui_.mnuDisconnect)
        ui_.mnuDisconnect->setEnabled(connected);
    for (QAction *a : ui_.sessionActions)
        a->setEnabled(connected);
}
