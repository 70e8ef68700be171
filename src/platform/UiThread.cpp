#include "UiThread.h"
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "ThreadHandOff.h"

namespace
{

// What a blocking call's caller waits on. A call dropped undelivered (the
// application going down) still ends the wait, as a queued blocking call does.
struct TCallWait {
    std::mutex mx;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;

    void Finish()
    {
        {
            std::lock_guard<std::mutex> g(mx);
            done = true;
        }
        cv.notify_all();
    }
};

// One call for the user interface thread, posted to one receiver there, so
// all calls from every thread keep the order they were posted in.
class TUiCall : public QEvent
{
  public:
    TUiCall(std::function<void()> fn, QObject *context, std::shared_ptr<TCallWait> wait)
        : QEvent(Kind()), fn_(std::move(fn)), context_(context), hasContext_(context != nullptr),
          wait_(std::move(wait))
    {
    }
    ~TUiCall() override
    {
        T3_HANDOFF_ACQUIRE(this);
        if (wait_ && !ran_)
            wait_->Finish();
    }

    static QEvent::Type Kind()
    {
        static const auto kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }

    void Run()
    {
        T3_HANDOFF_ACQUIRE(this);
        ran_ = true;
        if (hasContext_ && !context_)
            return;
        if (!wait_) {
            fn_();
            return;
        }
        try {
            fn_();
        } catch (...) {
            wait_->error = std::current_exception();
        }
        wait_->Finish();
    }

  private:
    std::function<void()> fn_;
    QPointer<QObject> context_;
    bool hasContext_;
    std::shared_ptr<TCallWait> wait_;
    bool ran_ = false;
};

class TUiCallReceiver : public QObject
{
  public:
    bool event(QEvent *e) override
    {
        T3_HANDOFF_ACQUIRE(e); // before its first field is read
        if (e->type() != TUiCall::Kind())
            return QObject::event(e);
        static_cast<TUiCall *>(e)->Run();
        return true;
    }
};

void Post(QCoreApplication *app, std::unique_ptr<TUiCall> call)
{
    // Lives as long as the process: calls may be posted until the end.
    static TUiCallReceiver *const receiver = [app] {
        auto *r = new TUiCallReceiver;
        r->moveToThread(app->thread());
        return r;
    }();
    T3_HANDOFF_RELEASE(call.get());
    T3_QT_INTERNALS_BEGIN();
    QCoreApplication::postEvent(receiver, call.release());
    T3_QT_INTERNALS_END();
}

} // namespace

bool IsUiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void RunOnUiThread(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    auto wait = std::make_shared<TCallWait>();
    Post(app, std::make_unique<TUiCall>([&fn] { fn(); }, nullptr, wait));
    std::unique_lock<std::mutex> lock(wait->mx);
    wait->cv.wait(lock, [&] { return wait->done; });
    if (wait->error)
        std::rethrow_exception(wait->error);
}

void PostToUiThread(QObject *context, std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    Post(app, std::make_unique<TUiCall>(std::move(fn), context, nullptr));
}
