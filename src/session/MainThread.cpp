#include "MainThread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "platform/Clock.h"
#include "platform/UiThread.h"

TMainThread::TMainThread(TController *controller) : controller_(controller) {}

void TMainThread::Stop()
{
    controller_->RequestStop();
    terminate_ = true;
}

bool TMainThread::PostCommand(unsigned char code)
{
    if (code == wcIdle || !accepting_ || terminate_)
        return false;
    unsigned char idle = wcIdle;
    return mailbox_.compare_exchange_strong(idle, code);
}

bool TMainThread::RunPostConnectSteps()
{
    TController &c = *controller_;
    const TSessionView &view = c.View();
    QString failure;
    auto guarded = [&failure](const std::function<void()> &step) {
        if (!step || !failure.isEmpty())
            return;
        // An exception must not cross the queued call into the event loop.
        RunOnUiThread([&] {
            try {
                step();
            } catch (const std::exception &e) {
                failure = TController::ErrorText(e);
            } catch (...) {
                failure = QStringLiteral("неизвестная ошибка");
            }
        });
    };
    if (view.adaptToFirmware)
        guarded([&] { view.adaptToFirmware(c); });
    for (const auto &step :
         {view.applyOperatingMode, view.clearReconnectRequest, view.offerFirmwareUpdate})
        guarded(step);
    if (failure.isEmpty())
        return true;
    c.Memo(QStringLiteral("Ошибка при подключении: ") + failure);
    return false;
}

void TMainThread::Execute()
{
    TController &c = *controller_;
    const TSessionView &view = c.View();
    mailbox_ = wcIdle;
    bool running = false; // the mailbox's command has been taken
    try {
        if (!c.Connect()) {
            c.Disconnect();
            if (view.clearReconnectRequest)
                RunOnUiThread([&] {
                    try {
                        view.clearReconnectRequest();
                    } catch (...) {
                    }
                });
            return;
        }
        // The toolbar is enabled once the progress window closes: a command
        // posted while the steps below run waits in the mailbox.
        accepting_ = true;
        if (!RunPostConnectSteps())
            terminate_ = true;
        while (!terminate_) {
            const unsigned char code = mailbox_;
            if (code == wcIdle) {
                try {
                    c.IdlePoll();
                } catch (const std::exception &e) {
                    // Nothing else reports a link lost while idle; the user
                    // should see why the session ended.
                    c.Memo(TController::ErrorText(e));
                    throw;
                }
                // Wakes early for a posted command.
                for (int i = 0; i < 10 && mailbox_ == wcIdle && !terminate_; ++i)
                    t3clock::SleepMs(10);
            } else {
                running = true;
                c.RunCommand(code);
                mailbox_ = wcIdle;
                running = false;
                c.FlushAfterCommand();
            }
        }
    } catch (...) {
        // The operation has reported what the user must see; the session ends.
        terminate_ = true;
        if (running)
            mailbox_ = wcIdle;
        c.FlushAfterCommand();
    }
    const bool userStop = c.StopRequested;
    accepting_ = false;
    // A command that waited while the link failed is told so, or its window
    // would wait for it for ever.
    if (const unsigned char unrun = TakeUnrun(); unrun != wcIdle)
        c.CommandDropped(unrun);
    if (c.DisconnectOnStop) {
        // The toolbar is greyed while the worker hangs up on its own.
        if (!userStop)
            c.BeginBusy();
        c.Disconnect();
    }
}

namespace
{

// While the window waits for the worker, clicks and keys must not reach the
// session's handlers (they would start commands nobody runs). A modal box
// that the wait itself opens (a message from the output queue) still takes
// its answer.
class TUserInputBlocker : public QObject
{
  public:
    TUserInputBlocker() : modalAtStart_(QApplication::activeModalWidget())
    {
        qApp->installEventFilter(this);
    }
    ~TUserInputBlocker() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!IsUserInput(event->type()))
            return false;
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != modalAtStart_) {
            auto *w = qobject_cast<QWidget *>(watched);
            if (w && (w == modal || modal->isAncestorOf(w)))
                return false;
            if (qobject_cast<QWindow *>(watched) && modal->windowHandle() == watched)
                return false;
        }
        return true;
    }

  private:
    static bool IsUserInput(QEvent::Type t)
    {
        switch (t) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }

    QPointer<QWidget> modalAtStart_;
};

} // namespace

void WaitForWorker(QThread *thread)
{
    if (!thread)
        return;
    std::unique_ptr<TUserInputBlocker> blocker;
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) && IsUiThread())
        blocker = std::make_unique<TUserInputBlocker>();
    while (!thread->wait(10))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    T3_HANDOFF_ACQUIRE(thread);
}
