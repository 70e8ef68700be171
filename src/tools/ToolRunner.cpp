/*
 * Runs one caller-supplied operation at a time on the session's worker. Start stores the operation
 * and its done handler under the mutex and posts kCode. RunCommand, on the worker, takes the
 * operation out and runs it. Finish, or CommandDropped when the post never ran, then tells the
 * done handler its error text and clears running_. The mutex guards op_, done_ and running_, which
 * both threads touch, and Start is refused until running_ clears.
 */
#include "tools/ToolRunner.h"

#include <QAction>
#include <QMetaObject>

#include "session/Controller.h"
#include "session/MainThread.h"
#include "session/Session.h"

TToolRunner::TToolRunner(TSessionHost *session, QObject *parent)
    : QObject(parent), session_(session)
{
}

bool TToolRunner::Connected() const
{
    // The session's own state: the disconnect button is greyed while any
    // command runs.
    return session_ && session_->Controller() && session_->Open();
}

bool TToolRunner::Running() const
{
    std::lock_guard<std::mutex> g(lock_);
    return running_;
}

bool TToolRunner::Ready() const
{
    return Connected() && !Running() && session_->Idle();
}

// The fields are set before posting, so RunCommand finds them however soon the worker reaches it;
// a failed post clears them again, so Ready can hold once more and no handler is left waiting.
bool TToolRunner::Start(Operation op, Done done)
{
    if (!Ready())
        return false;
    {
        std::lock_guard<std::mutex> g(lock_);
        op_ = std::move(op);
        done_ = std::move(done);
        running_ = true;
    }
    if (!session_->Post(kCode)) {
        std::lock_guard<std::mutex> g(lock_);
        op_ = {};
        done_ = {};
        running_ = false;
        return false;
    }
    return true;
}

bool TToolRunner::RunCommand(unsigned char code, TPageContext &ctx)
{
    // op_ is moved out, so a second kCode run finds it empty; an empty operation still goes
    // through Finish with no error, so running_ clears.
    if (code != kCode)
        return false;
    Operation op;
    {
        std::lock_guard<std::mutex> g(lock_);
        op = std::move(op_);
        op_ = {};
    }
    if (!op) {
        Finish(QString());
        return true;
    }
    // A throwing operation still tells its done handler (the exception's text, or a fixed text for
    // other throws) before the exception goes on to the worker.
    try {
        op(ctx);
    } catch (const std::exception &e) {
        Finish(TController::ErrorText(e));
        throw;
    } catch (...) {
        Finish(QStringLiteral("Операция прервана"));
        throw;
    }
    Finish(QString());
    return true;
}

void TToolRunner::CommandDropped(unsigned char code)
{
    if (code != kCode)
        return;
    Done d;
    {
        std::lock_guard<std::mutex> g(lock_);
        // A drop after Finish already told the handler does nothing here.
        if (!running_)
            return;
        d = std::move(done_);
        done_ = {};
        op_ = {};
        running_ = false;
    }
    if (d)
        d(QStringLiteral("связь с устройством потеряна, команда не выполнена"));
}

void TToolRunner::Finish(const QString &error)
{
    // Told once the worker takes commands again, so the next operation the
    // caller starts from its done handler is not refused.
    auto done = [this, error] {
        Done d;
        {
            std::lock_guard<std::mutex> g(lock_);
            d = std::move(done_);
            done_ = {};
            running_ = false;
        }
        // Called outside the lock: the handler may call Start, which takes lock_ again.
        if (d)
            d(error);
    };
    // Without a session or controller, the handler is queued on this object's thread instead.
    if (TController *c = session_ ? session_->Controller() : nullptr)
        c->AfterCommand(this, done);
    else
        QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
}

int TToolRunner::VersionMajor() const
{
    // -1 when there is no session or controller.
    return session_ && session_->Controller() ? session_->Controller()->VersionMajor.load() : -1;
}

int TToolRunner::VersionMinor() const
{
    return session_ && session_->Controller() ? session_->Controller()->VersionMinor.load() : -1;
}
