#pragma once
#include "platform/ThreadHandOff.h"
#include <QThread>
#include <atomic>

#include "Controller.h"

// The session's worker: connects, then runs posted commands and keeps the
// link alive while idle.
class TMainThread : public QThread
{
    Q_OBJECT
  public:
    explicit TMainThread(TController *controller);

    // Takes a command only while the loop runs and the mailbox is idle, so a
    // command is never wiped by another; false when refused.
    bool PostCommand(unsigned char code);
    unsigned char Mailbox() const { return mailbox_; }
    // The loop takes commands (connected, not stopping, nothing running).
    bool Idle() const { return accepting_ && mailbox_ == wcIdle; }
    // Asks the controller and the loop to stop; does not wait.
    void Stop();
    bool TerminateRequested() const { return terminate_; }
    // Once the loop has ended: the command posted but never run (wcIdle when
    // none); the mailbox is left empty.
    unsigned char TakeUnrun()
    {
        return accepting_ ? static_cast<unsigned char>(wcIdle) : mailbox_.exchange(wcIdle);
    }

  protected:
    void run() override
    {
        Execute();
        // Whoever waits for this thread to end sees all it did.
        T3_HANDOFF_RELEASE(static_cast<QThread *>(this));
    }
    void Execute();

  private:
    // The steps after a connect run on the user interface thread; false when
    // one failed (its message is in the memo).
    bool RunPostConnectSteps();

    TController *controller_;
    std::atomic<unsigned char> mailbox_{wcIdle};
    std::atomic<bool> terminate_{false};
    std::atomic<bool> accepting_{false};
};

// Waits for the thread to end while serving its calls to the user interface
// thread, so neither side waits for the other.
void WaitForWorker(QThread *thread);
