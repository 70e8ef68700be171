/*
 * Runs a firmware update on its own thread. Run checks the job, sets the progress total, claims
 * the resume state for the job's owner, then drives a TLoaderProtocol through entering and finding
 * the loader, erasing, sending blocks and closing, and waits out the reprogramming time. Progress,
 * times and status reach the view on the user interface thread, either waited for (OnView) or
 * queued (OnViewLater), and none once terminated_ is set. done_, total_, blocks_, blocksDone_ and
 * sentNow_ feed the remaining-time estimate. run wraps Run, turning an exception into a failure
 * the view shows.
 */
#include "UpdateThread.h"

#include <QScopeGuard>
#include <cmath>

#include "FirmwareImage.h"
#include "device/DevTrevalo.h"
#include "link/ModemWorker.h"
#include "pages/InputController.h"
#include "platform/Clock.h"
#include "platform/ThreadHandOff.h"
#include "platform/UiThread.h"
#include "session/Controller.h"

TUpdateThread::TUpdateThread(TController *controller, TUpdateJob job, IUpdateView *view,
                             TResumeState *resume)
    : controller_(controller), job_(std::move(job)), view_(view), resume_(resume),
      start_(std::chrono::steady_clock::now())
{
}

TUpdateJob TUpdateThread::BuiltInJob(const QStringList &image, int imageNumber,
                                     const QString &phone, const QString &chip)
{
    TUpdateJob job;
    job.source.count = qMax(0, int(image.size()) - 1);
    job.source.index = [](int line) { return BlockIndex(line); };
    job.source.data = [image](int line) { return ImageBlockData(image, line); };
    job.owner.phone = phone;
    job.owner.chip = chip;
    // The owner's image text joins the image number, version line and block digest, so a resume
    // point is kept only for the same image.
    job.owner.image = QStringLiteral("built-in %1 %2 %3")
                          .arg(imageNumber)
                          .arg(image.isEmpty() ? QString() : image[0], SourceDigest(job.source));
    return job;
}

void TUpdateThread::Stopped()
{
    if (terminated_)
        return;
    const TResumePoint p = resume_->Get();
    // The block being sent when it stopped, capped at blocks_; e.g. 5 of 12 blocks done gives
    // block 6 of 12.
    const int reached = qMin(blocks_, blocksDone_ + 1);
    const QString text =
        p.ResumeAllowed && p.ResumeLine > 1
            ? QStringLiteral("Перепрошивка остановилась на блоке %1 из %2. Подключитесь снова к "
                             "этому же трекеру: перепрошивка продолжится с этого блока.")
                  .arg(reached)
                  .arg(blocks_)
            : QStringLiteral("Перепрошивка остановилась на блоке %1 из %2. При следующей попытке "
                             "она начнётся сначала.")
                  .arg(reached)
                  .arg(blocks_);
    OnView([&](IUpdateView &v) { v.UpdateStopped(text); });
}

void TUpdateThread::Failed(const QString &memoLine)
{
    // Only a file update writes the failure to the memo, and not after an abort.
    if (job_.file && !terminated_)
        controller_->Memo(QStringLiteral("ОШИБКА! Прошивка не обновлена! ") + memoLine);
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
    // view and step are copied into the queued call, since it runs after this method has returned.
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

int TUpdateThread::SecondsLeft() const
{
    using namespace std::chrono;
    const auto now = steady_clock::now();
    // During the final wait, the time left is the wait's remainder, not less than 0.
    if (waitStart_)
        return int(qMax<int64_t>(
            0, (ReprogramWaitMs - duration_cast<milliseconds>(now - *waitStart_).count()) / 1000));
    // Once blocks go out, the time a block takes on this line times the blocks
    // still to send; blocks an earlier run confirmed cost nothing now.
    if (sendStart_ && sentNow_ > 0) {
        // E.g. 20 s for the 10 blocks sent now gives 2 s a block; with 30 blocks still to send, 60
        // s plus the whole wait.
        const double perBlock =
            duration_cast<milliseconds>(now - *sendStart_).count() / 1000.0 / sentNow_;
        return int(
            std::lround(perBlock * qMax(0, blocks_ - blocksDone_) + ReprogramWaitMs / 1000.0));
    }
    const int elapsed = ElapsedSeconds();
    // 0 until a step is done, so there is no division by zero; otherwise elapsed time scaled by
    // steps left over steps done.
    return done_ > 0 ? int(std::lround(double(elapsed) / done_ * qMax(0, total_ - done_))) : 0;
}

void TUpdateThread::ShowRemaining()
{
    const QString text = SecondsToText(uint32_t(SecondsLeft()));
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
    // The guard releases the hand-off on every way out of run, the early return included.
    const auto ended = qScopeGuard([this] { T3_HANDOFF_RELEASE(static_cast<QThread *>(this)); });
    if (terminated_)
        return;
    try {
        Run();
    } catch (const std::exception &e) {
        // A link or port failure ends the update; the window shows the error.
        OnView([](IUpdateView &v) { v.UpdateRunning(); });
        // A failure after sending began and before the final wait tells where the update stopped.
        if (sendStart_ && !waitStart_)
            Stopped();
        if (!terminated_) {
            const QString why = TController::ErrorText(e);
            IUpdateView *view = view_;
            PostToUiThread(dynamic_cast<QObject *>(view), [view, why] { view->UpdateFailed(why); });
        }
    }
    OnView([](IUpdateView &v) { v.UpdateError(); });
    // The file update ends its call itself; an abort leaves that to whoever
    // aborted (closing the window hangs up after the wait).
    if (job_.file && !terminated_)
        controller_->HangUp();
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
    const TLoaderProtocol::TSource &source = job_.source;
    const int count = source.count;
    // An image without blocks would erase the flash and close with empty sums.
    if (count < 1) {
        // Returns before any loader command, so the flash is not touched.
        controller_->Memo(QStringLiteral("Образ прошивки пуст: перепрошивка не начата."));
        return;
    }

    // One step per eight records (rounded down) plus a fixed allowance for the other steps; a file
    // update has one fewer, as it skips the step before Erase. E.g. 800 records, built-in: 100 +
    // 104 = 204.
    total_ = count / 8 + (job_.file ? 103 : 104);
    // Rounds up: 801 records make 101 blocks.
    blocks_ = (count + 7) / 8;
    OnView([&](IUpdateView &v) { v.UpdateProgressTotal(total_); });
    ShowElapsed();
    {
        // The first remaining-time text is set directly, so later ShowRemaining calls compare
        // against it.
        remainingShown_ = SecondsToText(uint32_t(ElapsedSeconds()));
        OnView([&](IUpdateView &v) { v.UpdateRemaining(remainingShown_); });
    }

    TLoaderProtocol::THooks hooks;
    // The hooks run on this thread inside the loader calls; status skips a text already shown.
    hooks.stopped = [this] { return terminated_.load(); };
    hooks.status = [this](const QString &text) {
        if (text == statusShown_)
            return;
        statusShown_ = text;
        OnView([&](IUpdateView &v) { v.UpdateStatus(text); });
    };
    hooks.tried = [this] { ShowElapsed(); };
    hooks.blockDone = [this] {
        ++sentNow_;
        ++blocksDone_;
        Step();
        ShowRemaining();
    };
    TLoaderProtocol loader(dev, *resume_, job_.file, hooks);

    // A non-empty text means the saved point belonged to another tracker or image and was dropped,
    // so the update starts from the beginning.
    const QString dropped = resume_->Claim(job_.owner, count);
    if (!dropped.isEmpty())
        controller_->Memo(QStringLiteral("Прерванная перепрошивка относится к другому трекеру "
                                         "или образу (%1): перепрошивка начата сначала.")
                              .arg(dropped));
    // beforeLoader gets a stop test so it can end early; terminated_ is checked again after it.
    if (job_.beforeLoader)
        job_.beforeLoader([this] { return terminated_.load(); });
    if (terminated_)
        return;

    hooks.status(QStringLiteral("Идет переход в режим перепрошивки..."));
    loader.EnterLoader();
    Step();
    ShowElapsed();
    ShowRemaining();

    if (!loader.FindLoader()) {
        Failed(QStringLiteral("Не удалось активировать загрузчик."));
        return;
    }
    hooks.status(QStringLiteral("Идет очистка памяти..."));
    // Only the built-in update takes this step, matching its extra step in total_.
    if (!job_.file)
        Step();
    const bool erased = loader.Erase();
    ShowElapsed();
    ShowRemaining();
    if (!erased || terminated_) {
        Failed(QStringLiteral("Не удалось стереть содержимое флэш."));
        return;
    }
    Step();
    ShowRemaining();
    // Blocks an earlier run confirmed are credited as progress now, since SendBlocks does not send
    // them again.
    for (int i = TLoaderProtocol::CreditedSteps(resume_->Get().ResumeLine); i > 0; --i) {
        Step();
        ShowRemaining();
    }

    blocksDone_ = (resume_->Get().ResumeLine - 1) / 8;
    sendStart_ = std::chrono::steady_clock::now();
    const bool sent = loader.SendBlocks(source);
    // Called before sent is checked, so a run that confirmed every block resets the point even if
    // a stop made SendBlocks return false.
    loader.RestartIfDone(count);
    if (!sent) {
        Stopped();
        Failed(QStringLiteral("Не удалось записать строку из файла прошивки."));
        return;
    }

    OnView([](IUpdateView &v) { v.UpdateLockExit(); });
    if (!loader.Close(QStringLiteral("Идет перепрошивка..."))) {
        Failed(QStringLiteral("Не удалось записать строку из файла прошивки."));
        return;
    }
    // After the close the resume point goes back to the start, so a later run does not resume into
    // a finished image.
    resume_->Restart();

    // The tracker is silent while it reprograms itself; nothing to wait for
    // on the line, only the time.
    const int64_t begin = t3clock::MonotonicMs();
    int64_t lastStep = begin;
    waitStart_ = std::chrono::steady_clock::now();
    // Sleeps 10 ms at a time so an abort ends the wait quickly; a step every 150 ms moves the bar.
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
    // done_ is set to total_ however many steps the wait actually took.
    done_ = total_;
    OnView([](IUpdateView &v) { v.UpdateProgressComplete(); });
    ShowElapsed();
    ShowRemaining();
    OnView([](IUpdateView &v) { v.UpdateSuccess(); });
}
