#include "UpdateThread.h"

#include <QScopeGuard>
#include <cmath>

#include "FirmwareImage.h"
#include "LoaderProtocol.h"
#include "device/DevTrevalo.h"
#include "link/ModemWorker.h"
#include "pages/InputController.h"
#include "platform/Clock.h"
#include "platform/ThreadHandOff.h"
#include "platform/UiThread.h"
#include "session/Controller.h"

TUpdateThread::TUpdateThread(TController *controller, const QStringList *image, IUpdateView *view,
                             TResumeState *resume)
    : controller_(controller), image_(image), view_(view), resume_(resume),
      start_(std::chrono::steady_clock::now())
{
}

template <typename F> void TUpdateThread::OnView(F step)
{
    if (!terminated_)
        RunOnUiThread([&] { step(*view_); });
}

// The per-block changes (progress, times) do not hold the line up while the
// window paints; they are queued in order with the waited-for steps.
template <typename F> void TUpdateThread::OnViewLater(F step)
{
    if (terminated_)
        return;
    IUpdateView *view = view_;
    PostToUiThread(dynamic_cast<QObject *>(view), [view, step] { step(*view); });
}

int TUpdateThread::ElapsedSeconds() const
{
    return int(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_)
            .count());
}

void TUpdateThread::ShowElapsed()
{
    // The texts change once a second at most; an unchanged one costs the
    // line a round trip to the window for nothing.
    const QString text = SecondsToText(uint32_t(ElapsedSeconds()));
    if (text == elapsedShown_)
        return;
    elapsedShown_ = text;
    OnViewLater([text](IUpdateView &v) { v.UpdateElapsed(text); });
}

void TUpdateThread::ShowRemaining()
{
    const int elapsed = ElapsedSeconds();
    const int left =
        done_ > 0 ? int(std::lround(double(elapsed) / done_ * qMax(0, total_ - done_))) : 0;
    const QString text = SecondsToText(uint32_t(left));
    if (text == remainingShown_)
        return;
    remainingShown_ = text;
    OnViewLater([text](IUpdateView &v) { v.UpdateRemaining(text); });
}

void TUpdateThread::Step()
{
    ++done_;
    OnViewLater([](IUpdateView &v) { v.UpdateProgressStep(); });
}

void TUpdateThread::run()
{
    const auto ended = qScopeGuard([this] { T3_HANDOFF_RELEASE(static_cast<QThread *>(this)); });
    if (terminated_)
        return;
    try {
        Run();
    } catch (const std::exception &) {
        // A link or port failure ends the update; the window shows the error.
        OnView([](IUpdateView &v) { v.UpdateRunning(); });
    }
    OnView([](IUpdateView &v) { v.UpdateError(); });
}

void TUpdateThread::Run()
{
    OnView([](IUpdateView &v) { v.UpdateRunning(); });
    // The session's stop request cancelled the modem worker when its loop
    // ended; an abort from now on cancels it again.
    controller_->Modem->ClearCancel();
    if (terminated_)
        return;
    TDevTrevalo &dev = *controller_->Dev();
    const QStringList &image = *image_;
    const int count = int(image.size()) - 1;

    total_ = qMax(0, count) / 8 + 104;
    OnView([&](IUpdateView &v) { v.UpdateProgressTotal(total_); });
    ShowElapsed();
    {
        remainingShown_ = SecondsToText(uint32_t(ElapsedSeconds()));
        OnView([&](IUpdateView &v) { v.UpdateRemaining(remainingShown_); });
    }

    TLoaderProtocol::THooks hooks;
    hooks.stopped = [this] { return terminated_.load(); };
    hooks.status = [this](const QString &text) {
        if (text == statusShown_)
            return;
        statusShown_ = text;
        OnView([&](IUpdateView &v) { v.UpdateStatus(text); });
    };
    hooks.tried = [this] { ShowElapsed(); };
    hooks.blockDone = [this] {
        Step();
        ShowRemaining();
    };
    TLoaderProtocol loader(dev, *resume_, false, hooks);

    hooks.status(QStringLiteral("Идет переход в режим перепрошивки..."));
    loader.EnterLoader();
    Step();
    ShowElapsed();
    ShowRemaining();

    if (!loader.FindLoader())
        return;
    hooks.status(QStringLiteral("Идет очистка памяти..."));
    Step();
    const bool erased = loader.Erase();
    ShowElapsed();
    ShowRemaining();
    if (!erased || terminated_)
        return;
    Step();
    ShowRemaining();
    for (int i = TLoaderProtocol::CreditedSteps(resume_->Get().ResumeLine); i > 0; --i) {
        Step();
        ShowRemaining();
    }

    TLoaderProtocol::TSource source;
    source.count = count;
    source.index = [](int line) { return BlockIndex(line); };
    source.data = [&image](int line) { return ImageBlockData(image, line); };
    const bool sent = loader.SendBlocks(source);
    loader.RestartIfDone(count);
    if (!sent)
        return;

    OnView([](IUpdateView &v) { v.UpdateLockExit(); });
    if (!loader.Close(QStringLiteral("Идет перепрошивка...")))
        return;
    resume_->Restart();

    // The tracker is silent while it reprograms itself; nothing to wait for
    // on the line, only the time.
    const int64_t begin = t3clock::MonotonicMs();
    int64_t lastStep = begin;
    while (!terminated_ && t3clock::MonotonicMs() - begin < ReprogramWaitMs) {
        t3clock::SleepMs(10);
        if (t3clock::MonotonicMs() - lastStep >= 150) {
            lastStep = t3clock::MonotonicMs();
            Step();
            ShowElapsed();
            ShowRemaining();
        }
    }
    if (terminated_)
        return;
    done_ = total_;
    OnView([](IUpdateView &v) { v.UpdateProgressComplete(); });
    ShowElapsed();
    ShowRemaining();
    OnView([](IUpdateView &v) { v.UpdateSuccess(); });
}
