/*
 * Runs one job (write and verify settings, read settings into files, or update firmware) over a
 * list of tracker numbers, with one worker thread per serial port. TFleetRun keeps a queue of
 * items under lock_ with a condition variable; each TFleetLine takes an item, dials it with a
 * modem and controller of its own, runs the job, then either finishes the item with a result, puts
 * it back at the tail for a later try, or returns it to the head when its port cannot be opened. A
 * line's output goes into its own queue, which Drain empties on the interface thread, routing
 * memo, step and chip texts by proxy object; work on page widgets goes through RunOnUiThread. When
 * the last line ends, LineEnded reports every number still queued as not reached and emits
 * Finished, and Results sorts everything by the numbers list.
 */
#include "tools/FleetRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <numeric>

#include "device/DevTrevalo.h"
#include "link/ComPortWorker.h"
#include "link/ModemWorker.h"
#include "link/XComErr.h"
#include "pages/fIn.h"
#include "platform/Clock.h"
#include "platform/ThreadHandOff.h"
#include "platform/UiThread.h"
#include "session/Controller.h"
#include "session/LogMemoWriter.h"
#include "session/OutArray.h"
#include "session/ResumeState.h"
#include "session/SessionPage.h"
#include "tools/SettingsBackup.h"
#include "tools/SettingsCompare.h"
#include "tools/ShadowPages.h"
#include "tools/ToolContext.h"
#include "update/FirmwareImage.h"
#include "update/UpdateThread.h"

using namespace settingscompare;

namespace
{
// Marker looked for in memo text: whatever follows it is kept by Drain as the connect failure
// reason.
const QString kConnectError = QStringLiteral("Ошибка при подключении: ");
// The reason given for every number a cancel stopped.
const QString kCancelled = QStringLiteral("отменено");

// Only differences of these values are used: the time spent on a number and the time-left
// estimate.
qint64 NowMs()
{
    return t3clock::MonotonicMs();
}

// What an update on a line shows: its status and progress become the line's
// step; the outcome is kept for the report. Lives on the interface thread.
class TFleetUpdateView : public QObject, public IUpdateView
{
  public:
    // The line index and number are kept so that each Show rewrites that line's row with this
    // tracker's number.
    TFleetUpdateView(TFleetRun *run, int line, const QString &number)
        : run_(run), line_(line), number_(number)
    {
    }
    // Filled in by the update's callbacks; Update reads them on the interface thread once the
    // update thread has ended.
    bool success = false;
    QString failed, stopped;

    void UpdateRunning() override {}
    void UpdateStatus(const QString &text) override { Show(text); }
    // Resetting done_ makes a new progress phase start again from 0%.
    void UpdateProgressTotal(int total) override
    {
        total_ = total;
        done_ = 0;
    }
    // Each step redraws the row with the last status text and the new percentage.
    void UpdateProgressStep() override
    {
        ++done_;
        Show(status_);
    }
    void UpdateProgressComplete() override { done_ = total_; }
    void UpdateElapsed(const QString &) override {}
    void UpdateRemaining(const QString &) override {}
    void UpdateLockExit() override {}
    void UpdateSuccess() override { success = true; }
    void UpdateError() override {}
    void UpdateFailed(const QString &why) override { failed = why; }
    void UpdateStopped(const QString &text) override { stopped = text; }

  private:
    // Example: total 40 and done 10 give 25%; more steps than announced are capped at 100%, and
    // before any total is known the row shows 0%.
    void Show(const QString &status)
    {
        status_ = status;
        const int percent = total_ > 0 ? std::min(100, done_ * 100 / total_) : 0;
        run_->SetLine(line_, number_,
                      QStringLiteral("Перепрошивка: ") + status +
                          QStringLiteral(" (%1%)").arg(percent),
                      percent);
    }
    TFleetRun *run_;
    int line_;
    QString number_, status_;
    int total_ = 0, done_ = 0;
};

} // namespace

// One port and its modem: takes numbers until none is left, each in a call
// of its own with session objects of its own.
class TFleetLine : public QThread
{
  public:
    // The four proxies are plain QObjects used only as keys: Drain compares element targets
    // against them to tell this line's output apart from the rest.
    TFleetLine(TFleetRun *run, int index, const QString &port)
        : run_(run), index_(index), port_(port), out_(std::make_unique<TOutArray>()),
          memoProxy_(std::make_unique<QObject>()), stepProxy_(std::make_unique<QObject>()),
          okProxy_(std::make_unique<QObject>()), chipProxy_(std::make_unique<QObject>())
    {
    }

    // User interface thread, before the start: the line's own copy of the file.
    void Prepare()
    {
        // Only the write job needs the file; the other jobs read each tracker into pages of their
        // own.
        if (run_->Setup().job != TFleetJob::WriteSettings)
            return;
        file_ = std::make_unique<TShadowPages>();
        // Every value of the file is kept; each tracker's write leaves out
        // what its firmware lacks.
        file_->Firmware = [](int) { return true; };
        // Each line writes from a copy of its own, so lines running side by side never share page
        // objects.
        file_->CopyFrom(run_->File()->Pages());
    }

    ~TFleetLine() override
    {
        // Widgets: freed on the interface thread, where the line was made.
        file_.reset();
    }

    // Called from another thread while the line runs; under lock_ the controller and update
    // pointers are either live or null, because RunOne and Update clear them under the same lock
    // before those objects go out of scope.
    void Cancel()
    {
        std::lock_guard<std::mutex> g(lock_);
        if (update_) {
            update_->Terminate();
        }
        if (controller_)
            controller_->RequestStop();
    }

    // User interface thread.
    int Drain()
    {
        // The count tells TFleetRun::Drain whether anything arrived and Progress must be emitted.
        int n = 0;
        // Memo lines get a port prefix only when more than one line runs.
        const bool several = run_->Setup().ports.size() > 1;
        // Take hands out elements until the queue is empty; each element is owned here and freed
        // after handling.
        while (std::unique_ptr<TOutElement> e = out_->Take()) {
            ++n;
            // Only memo elements aimed at this line's memo proxy are rerouted; any other memo
            // element falls through to Apply.
            if (e->kind == 1) {
                const auto &m = static_cast<const TMemoOut &>(*e);
                if (m.memo == memoProxy_.get()) {
                    // A text of the form marker plus "X" leaves "X" as the reason ConnectFailure
                    // reports.
                    if (m.text.contains(kConnectError))
                        lastConnectError_ =
                            m.text.mid(m.text.indexOf(kConnectError) + kConnectError.size());
                    // The lines' exchanges join the window's memo like a
                    // session's, each named by its port when there are several.
                    run_->WindowOut()->PutMemoLine(
                        run_->Memo(),
                        several ? QStringLiteral("[%1] ").arg(port_) + m.text : m.text, false,
                        m.show);
                    continue;
                }
            }
            if (e->kind == 2) {
                const auto &c = static_cast<const TControlOut &>(*e);
                if (c.control == stepProxy_.get()) {
                    // The last step text is kept for ConnectFailure; the empty number leaves the
                    // row's number as it was.
                    lastProgress_ = c.text;
                    run_->SetLine(index_, QString(), c.text);
                    continue;
                }
                // The connect's "done" click has no use in a fleet run and is dropped.
                if (c.control == okProxy_.get())
                    continue;
            }
            if (e->kind == 10) {
                const auto &s = static_cast<const TStatusOut &>(*e);
                // The chip text is what Update uses to choose the firmware image.
                if (s.panel == chipProxy_.get()) {
                    chip_ = s.text;
                    continue;
                }
            }
            // Everything not aimed at a proxy goes to TOutArray::Apply as it stands.
            TOutArray::Apply(*e, nullptr, QString());
        }
        return n;
    }

  protected:
    void run() override
    {
        TFleetRun::TItem item;
        // Take blocks until an item is free or none can come any more; false ends the thread.
        while (run_->Take(item)) {
            number_ = item.number;
            const qint64 begin = NowMs();
            // The start time is set on the first try only; the item carries it through later
            // tries.
            if (!item.start.isValid())
                item.start = QDateTime::currentDateTime();
            TFleetResult r;
            r.number = item.number;
            r.outcome = TFleetResult::Failed;
            bool retry = false;
            QString portError;
            RunOne(item, r, retry, portError);
            // A port that cannot be opened puts the number back at the head without counting a
            // try, and this line stops; if every line ends this way, LineEnded names the port
            // error.
            if (!portError.isEmpty()) {
                // Not the number's fault: another line takes it.
                run_->Return(item, portError);
                break;
            }
            // Tries and time add up over all tries of the number, whichever line made them.
            ++item.tries;
            item.durationMs += NowMs() - begin;
            if (!item.ports.contains(port_))
                item.ports << port_;
            // A version read on an earlier try is kept when a later try reads none.
            if (!r.version.isEmpty())
                item.version = r.version;
            // With tries set to 3, a busy number is dialled at most three times; after the third
            // failure it is finished with that try's result.
            if (retry && !run_->Cancelled() && item.tries < run_->Setup().tries) {
                run_->SetLine(index_, item.number, QStringLiteral("Повтор позже: ") + r.reason, 0);
                // At the tail, so the other waiting numbers are dialled first.
                run_->PutBack(item);
                continue;
            }
            run_->SetLine(index_, item.number, r.ResultText(), 100);
            run_->Finish(item, r);
        }
        // A last drain shows output queued after the last number; the release pairs with the
        // T3_HANDOFF_ACQUIRE in LineEnded and in the destructor.
        RunOnUiThread([this] { Drain(); });
        T3_HANDOFF_RELEASE(static_cast<QThread *>(this));
    }

  private:
    // A negative progress leaves the row's bar where it was, as SetLine keeps it.
    void Step(const QString &step, int progress = -1)
    {
        run_->SetLine(index_, number_, step, progress);
    }

    // Draining first reads the memo lines of the failed connect. The reason is, in order: the text
    // after the connect error marker, else a fixed text when the last step was dialling, else the
    // last step, else a generic text. Clearing the kept error stops it from showing up for the
    // next number.
    QString ConnectFailure()
    {
        QString reason;
        RunOnUiThread([&] {
            Drain();
            reason = lastConnectError_;
            if (reason.isEmpty())
                reason = lastProgress_.startsWith(QStringLiteral("Набор номера"))
                             ? QStringLiteral("нет соединения после набора номера")
                             : lastProgress_;
            lastConnectError_.clear();
        });
        return reason.isEmpty() ? QStringLiteral("не удалось подключиться") : reason;
    }

    bool Cancelled() const { return run_->Cancelled(); }

    void RunOne(TFleetRun::TItem &item, TFleetResult &r, bool &retry, QString &portError)
    {
        Step(QStringLiteral("Подключение"), 0);
        chip_.clear();
        // The log writes into the memo proxy, so Drain passes the exchange to the window's memo.
        TLogMemoWriter log(memoProxy_.get(), out_.get());
        std::unique_ptr<TComPortWorker> port;
        try {
            // If opening fails, nothing is dialled; the result is dropped by run() and only
            // portError counts.
            port = std::make_unique<TComPortWorker>(port_, false, &log, true);
            port->Open();
        } catch (const std::exception &e) {
            portError =
                QStringLiteral("Ошибка при открытии Com порта! ") + TController::ErrorText(e);
            return;
        }
        TModemWorker modem(port.get(), item.number, run_->Setup().waitRegistration, &log, false);
        TOperatingState operating;
        TSessionView view;
        view.memo = memoProxy_.get();
        view.splashStatus = stepProxy_.get();
        view.splashOk = okProxy_.get();
        view.chipPanel = chipProxy_.get();
        view.operating = &operating;
        // The item's shared TResumeState goes with it through PutBack, so each try of the number
        // sees the same state.
        view.resume = item.resume.get();
        TController c(&modem, out_.get(), view);
        {
            // Registered so that Cancel can stop the call.
            std::lock_guard<std::mutex> g(lock_);
            controller_ = &c;
        }
        // A cancel made before registration found no controller to stop, so it is checked again
        // here.
        if (Cancelled())
            c.RequestStop();

        QString where;
        try {
            // A failed connect is tried again later unless the run was cancelled.
            if (!c.Connect()) {
                r.reason = Cancelled() ? kCancelled : ConnectFailure();
                retry = !Cancelled();
            } else {
                r.version = c.VersionText;
                // Only major version 600 is handled. For other versions the write and read jobs
                // stay Failed with the reason, the update job is Skipped, and none is retried.
                if (c.VersionMajor != 600) {
                    r.reason =
                        run_->Setup().job == TFleetJob::WriteSettings
                            ? QStringLiteral(
                                  "прошивка не поддерживается страницами, ничего не записано")
                            : QStringLiteral("прошивка не поддерживается");
                    if (run_->Setup().job == TFleetJob::UpdateFirmware)
                        r.outcome = TFleetResult::Skipped;
                } else {
                    switch (run_->Setup().job) {
                    case TFleetJob::WriteSettings:
                        WriteAndVerify(c, r, where);
                        break;
                    case TFleetJob::ReadSettings:
                        ReadIntoFile(c, item, r);
                        break;
                    case TFleetJob::UpdateFirmware:
                        Update(c, item, r, retry);
                        break;
                    }
                }
            }
        } catch (const std::exception &e) {
            // where names the page being written or checked, so the reason says where the exchange
            // broke.
            r.outcome = TFleetResult::Failed;
            r.reason = (where.isEmpty() ? QString() : where + QStringLiteral(": ")) +
                       TController::ErrorText(e);
            c.Memo(r.reason);
            // A dropped call or a line fault: the number is tried again later.
            retry = !Cancelled();
        }
        // Whatever happened, the call goes down before the next number; a
        // cancel from now on must not cut the hang-up short.
        {
            std::lock_guard<std::mutex> g(lock_);
            controller_ = nullptr;
        }
        Step(QStringLiteral("Отключение"));
        c.Disconnect();
        // The exchange of this number reaches the memo before the next number is dialled.
        RunOnUiThread([this] { Drain(); });
    }

    TToolContext Context(TController &c)
    {
        // The lambdas capture the controller by reference: the context must not outlive this call
        // of RunOne.
        TToolContext ctx;
        ctx.Dev = c.Dev();
        ctx.Out = out_.get();
        ctx.VersionMajor = c.VersionMajor;
        ctx.VersionMinor = c.VersionMinor;
        ctx.ServerNameSupported = c.ServerNameSupported;
        ctx.link = c.Dev()->Modem();
        ctx.cancelled = [this] { return Cancelled(); };
        ctx.memo = [&c](const QString &line) { c.Memo(line); };
        ctx.mark = [&c](QObject *label, bool ok) { c.MarkLabel(label, ok); };
        return ctx;
    }

    void WriteAndVerify(TController &c, TFleetResult &r, QString &where)
    {
        TToolContext ctx = Context(c);
        const QList<TformIncl *> pages = file_->Pages();
        int written = 0;
        // Half of the bar is writing and half is checking: with 4 pages written there are 8 steps,
        // the writes show 0, 12, 25 and 37%, and the checks go on from 50%.
        const auto writes = std::count_if(pages.begin(), pages.end(),
                                          [](TformIncl *p) { return p->WrittenByWriteAll(); });
        const int steps = int(writes) * 2;
        // Prepared as "write all" prepares the window's pages.
        RunOnUiThread([&pages] {
            for (TformIncl *p : pages)
                if (p->WrittenByWriteAll())
                    p->BeginWrite();
        });
        for (TformIncl *p : pages) {
            // A cancel is seen between pages; a page already being written is not cut short here.
            if (Cancelled())
                break;
            if (!p->WrittenByWriteAll())
                continue;
            where = QStringLiteral("при записи страницы «%1»").arg(p->Caption());
            Step(QStringLiteral("Запись: ") + p->Caption(), 100 * written++ / qMax(1, steps));
            p->Write(ctx);
        }

        // Read back into a copy and compare with the file.
        std::unique_ptr<TShadowPages> back;
        // Its pages are widgets: made and destroyed on the interface thread
        // only, also when the check fails half-way.
        const auto dropBack = qScopeGuard([&back] {
            if (back)
                RunOnUiThread([&back] { back.reset(); });
        });
        // The read runs through a recording exchange on the same modem and a device of its own,
        // its output going to the capture's queue, so the copy's widgets are filled only later by
        // capture.Apply on the interface thread.
        TReadCapture capture;
        if (!Cancelled()) {
            RunOnUiThread([&] {
                back = std::make_unique<TShadowPages>();
                // Unlike the file's copy, the copy read back keeps only what this tracker's
                // firmware supports.
                back->Firmware = [&c](int minor) { return c.AtLeast600(minor); };
                back->CopyFrom(pages);
                for (TformIncl *p : back->Pages())
                    p->BeginRead();
            });
            TRecordingExchange line(c.Dev()->Modem(),
                                    [&capture](const QString &l) { capture.Sent(l); });
            TDevTrevalo dev(&line);
            TToolContext read = ctx;
            read.Dev = &dev;
            read.Out = &capture.Queue();
            read.link = &line;
            read.mark = [&capture](QObject *label, bool ok) { capture.Mark(label, ok); };
            // Every page of the copy is read, also those "write all" skips; written goes on
            // counting only written pages, to carry on the bar.
            for (TformIncl *p : back->Pages()) {
                if (Cancelled())
                    break;
                where = QStringLiteral("при проверке страницы «%1»").arg(p->Caption());
                Step(QStringLiteral("Проверка: ") + p->Caption(), 100 * written / qMax(1, steps));
                written += p->WrittenByWriteAll();
                p->Read(read);
            }
        }
        where.clear();
        if (Cancelled()) {
            r.reason = kCancelled;
            return;
        }
        QStringList differing;
        // Both sides are dry-written for this firmware over just the names that were read, so what
        // was not read or is not supported does not count as a difference.
        RunOnUiThread([&] {
            const QList<TRead> reads = capture.Apply(back->Pages());
            QStringList names;
            for (const TRead &rd : reads)
                names << rd.name;
            const TWriteImage ref = DryWrite(pages, c.VersionMajor, c.VersionMinor, names);
            const TWriteImage trk = DryWrite(back->Pages(), c.VersionMajor, c.VersionMinor, names);
            for (const TRow &row : Compare(reads, ref, trk)) {
                if (row.state == TState::Equal)
                    continue;
                // A row is named by its first label, else its first control, else by the row's own
                // name when neither gives a caption.
                const QObject *first = !row.labels.isEmpty()     ? row.labels.first()
                                       : !row.controls.isEmpty() ? row.controls.first().control
                                                                 : nullptr;
                const TformIncl *page = PageOf(first);
                QString caption = first ? CaptionOf(first) : QString();
                if (caption.isEmpty())
                    caption = row.name;
                const QString text =
                    (page ? page->Caption() + QStringLiteral(": ") : QString()) + caption +
                    (row.state == TState::NotRead ? QStringLiteral(" (не прочитано)") : QString());
                // Several rows can map to the same "page: caption" text; each text is listed once.
                if (!differing.contains(text))
                    differing << text;
            }
        });
        r.differences = differing;
        // An empty list means every compared value matched the file.
        r.outcome = differing.isEmpty() ? TFleetResult::Verified : TFleetResult::Differences;
    }

    // The tracker's settings read into copies of the pages and saved under
    // its number; the path, or empty with why in error. A link failure throws.
    QString Backup(TController &c, const QString &number, QString *error, int *unread)
    {
        std::unique_ptr<TSettingsBackup> backup;
        // The guard frees the backup pages on the interface thread on every exit, also when Read
        // throws a link failure.
        const auto free = qScopeGuard([&backup] { RunOnUiThread([&backup] { backup.reset(); }); });
        RunOnUiThread([&] {
            backup = std::make_unique<TSettingsBackup>(
                run_->Pages(), [&c](int minor) { return c.AtLeast600(minor); });
        });
        Step(QStringLiteral("Чтение настроек"), 10);
        // The read itself runs on the line thread and can throw; the cancel check is polled during
        // it.
        backup->Read(c, [this] { return Cancelled(); });
        if (Cancelled()) {
            *error = kCancelled;
            return QString();
        }
        QString path;
        // Saving is done on the interface thread; an empty path with error set means the file was
        // not written.
        RunOnUiThread([&] { path = backup->Save(run_->Setup().folder, number, error); });
        *unread = backup->Unread();
        return path;
    }

    // A file saved with some settings unread still counts as Saved, with the number of unread
    // settings as its note.
    void ReadIntoFile(TController &c, TFleetRun::TItem &item, TFleetResult &r)
    {
        QString error;
        int unread = 0;
        const QString path = Backup(c, item.number, &error, &unread);
        if (path.isEmpty()) {
            r.reason =
                Cancelled() ? kCancelled : QStringLiteral("настройки не сохранены: ") + error;
            return;
        }
        r.outcome = TFleetResult::Saved;
        r.file = QDir::toNativeSeparators(path);
        if (unread > 0)
            r.reason = QStringLiteral("не прочитано настроек: %1").arg(unread);
        c.Memo(QStringLiteral("Настройки сохранены в файл %1").arg(r.file));
    }

    void Update(TController &c, TFleetRun::TItem &item, TFleetResult &r, bool &retry)
    {
        const TFleetRun::TSetup &setup = run_->Setup();
        // With the chip type unknown, the number is skipped and not retried.
        if (c.ChipUnknown) {
            r.outcome = TFleetResult::Skipped;
            r.reason = QStringLiteral("тип микросхемы флэш-памяти не определён");
            return;
        }
        // A non-empty text from UpdateNotOffered skips this tracker, and the text becomes the
        // reason.
        const QString notOffered =
            UpdateNotOffered(setup.image1.value(0), c.VersionMajor, c.VersionMinor);
        if (!notOffered.isEmpty()) {
            r.outcome = TFleetResult::Skipped;
            r.reason = notOffered;
            return;
        }
        QString chip;
        // Draining first makes chip_ hold the chip text this connect reported.
        RunOnUiThread([&] {
            Drain();
            chip = chip_;
        });
        const int image = ChooseImage(chip);
        // Image 2 takes the second list; any other choice takes the first.
        const QStringList &lines = image == 2 ? setup.image2 : setup.image1;
        TUpdateJob job = TUpdateThread::BuiltInJob(lines, image, item.number, chip);
        // Backed up once: a resumed update finds the flash half written, not
        // the settings changed.
        QString backupError;
        // On a later try the backup made on the first try is kept, since the item keeps
        // item.backup through PutBack; the hook is set only when there is none yet.
        if (item.backup.isEmpty())
            job.beforeLoader = [&](const std::function<bool()> &) {
                c.Memo(QStringLiteral("Сохранение настроек трекера перед перепрошивкой..."));
                int unread = 0;
                item.backup =
                    QDir::toNativeSeparators(Backup(c, item.number, &backupError, &unread));
                // As in the update window, a file that cannot be saved does
                // not stop the update.
                if (!item.backup.isEmpty())
                    c.Memo(QStringLiteral("Настройки сохранены в файл %1").arg(item.backup));
                else if (!Cancelled())
                    c.Memo(QStringLiteral("Резервная копия настроек не сохранена (%1); "
                                          "перепрошивка продолжается.")
                               .arg(backupError));
            };
        TFleetUpdateView *view = nullptr;
        // The view is made and freed on the interface thread, where its slots run.
        RunOnUiThread([&] { view = new TFleetUpdateView(run_, index_, item.number); });
        const auto freeView = qScopeGuard([&view] { RunOnUiThread([&view] { delete view; }); });
        TUpdateThread thread(&c, std::move(job), view, item.resume.get());
        thread.ReprogramWaitMs = setup.reprogramWaitMs;
        {
            std::lock_guard<std::mutex> g(lock_);
            // Registered so that Cancel can terminate the update.
            update_ = &thread;
        }
        if (Cancelled())
            thread.Terminate();
        // The update runs on its own thread; this line thread blocks until it ends.
        thread.start();
        thread.wait();
        T3_HANDOFF_ACQUIRE(static_cast<QThread *>(&thread));
        {
            std::lock_guard<std::mutex> g(lock_);
            update_ = nullptr;
        }
        // The backup path is reported whatever the update's outcome.
        r.file = item.backup;
        bool success = false;
        QString failed, stopped;
        // After the view's queued steps, which were posted before this.
        RunOnUiThread([&] {
            success = view->success;
            failed = view->failed;
            stopped = view->stopped;
        });
        if (success) {
            r.outcome = TFleetResult::Updated;
            // The reported new version is the first line of the image that was flashed.
            r.newVersion = lines.value(0);
            return;
        }
        // A terminated or cancelled update keeps the Failed outcome and is not retried.
        if (thread.Terminated() || Cancelled()) {
            r.reason =
                kCancelled + (stopped.isEmpty() ? QString() : QStringLiteral(": ") + stopped);
            return;
        }
        r.reason = (failed.isEmpty() ? QStringLiteral("перепрошивка не завершена") : failed) +
                   (stopped.isEmpty() ? QString() : QStringLiteral(". ") + stopped);
        // Any other unfinished update is tried again, within the tries limit that run() checks.
        retry = true;
    }

    TFleetRun *run_;
    const int index_;
    const QString port_;
    std::unique_ptr<TOutArray> out_;     // the line's own queue
    std::unique_ptr<QObject> memoProxy_; // memo lines of the line
    std::unique_ptr<QObject> stepProxy_; // the connect's progress texts
    std::unique_ptr<QObject> okProxy_;   // the connect's "done" click
    std::unique_ptr<QObject> chipProxy_; // the flash chip the connect read
    std::unique_ptr<TShadowPages> file_; // the line's copy of the file (job 1)
    // Guards controller_ and update_, which Cancel reads from another thread.
    std::mutex lock_;
    TController *controller_ = nullptr; // guarded by lock_; null once the hang-up begins
    TUpdateThread *update_ = nullptr;   // guarded by lock_
    // Interface thread only.
    QString lastConnectError_, lastProgress_, chip_;
    // Used by Step to fill the row's number on each step.
    QString number_; // the line's thread only
};

TFleetRun::TFleetRun(const TSetup &setup, const QList<TformIncl *> &pages, QObject *memo,
                     TOutArray *windowOut)
    : setup_(setup), pages_(pages), memo_(memo), windowOut_(windowOut)
{
    // Zero or negative tries still give each number one try.
    setup_.tries = std::max(1, setup_.tries);
    if (setup_.ports.isEmpty())
        setup_.ports << QString();
    // When no image is given, the built-in images are used.
    if (setup_.job == TFleetJob::UpdateFirmware && setup_.image1.isEmpty())
        LoadBuiltInImages(setup_.image1, setup_.image2);
}

// Each line is cancelled and waited for, with events processed meanwhile so work a line posts to
// the interface thread can still run; a last Drain shows its remaining output.
TFleetRun::~TFleetRun()
{
    Cancel();
    for (auto &l : lines_) {
        while (!l->wait(10))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        T3_HANDOFF_ACQUIRE(static_cast<QThread *>(l.get()));
        l->Drain();
    }
    lines_.clear();
}

bool TFleetRun::Prepare(QString *error)
{
    // Only the write job loads a file; the other jobs succeed at once.
    if (setup_.job != TFleetJob::WriteSettings)
        return true;
    file_ = std::make_unique<TShadowPages>();
    // Loaded before any tracker answers: every value of the file is kept, and
    // each tracker's write leaves out what its firmware lacks.
    file_->Firmware = [](int) { return true; };
    // On failure no file is kept and error says why; Start must not be called for a write job
    // without a loaded file.
    if (!file_->CopyFrom(pages_, setup_.settingsFile, error)) {
        file_.reset();
        return false;
    }
    return true;
}

void TFleetRun::Start()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        // The index of each item records its place in the numbers list, which Results sorts by.
        for (int i = 0; i < setup_.numbers.size(); ++i) {
            TItem item;
            item.index = i;
            item.number = setup_.numbers[i];
            item.resume = std::make_shared<TResumeState>();
            queue_.push_back(item);
        }
        for (const QString &port : setup_.ports) {
            TLineState s;
            s.port = port;
            state_ << s;
        }
    }
    startedMs_ = NowMs();
    // All lines are made and prepared on the calling thread before any is started.
    for (int i = 0; i < setup_.ports.size(); ++i) {
        lines_.push_back(std::make_unique<TFleetLine>(this, i, setup_.ports[i]));
        lines_.back()->Prepare();
        connect(lines_.back().get(), &QThread::finished, this, &TFleetRun::LineEnded);
    }
    // Set before any thread starts, so that each LineEnded call finds the count already in place.
    running_ = int(lines_.size());
    for (auto &l : lines_)
        l->start();
}

bool TFleetRun::Running() const
{
    return running_ > 0;
}

// The flag wakes every line waiting in Take; each line then stops its call or update.
void TFleetRun::Cancel()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        cancel_ = true;
    }
    changed_.notify_all();
    for (auto &l : lines_)
        l->Cancel();
}

bool TFleetRun::Take(TItem &item)
{
    std::unique_lock<std::mutex> g(lock_);
    // A number another line holds may come back (busy, dropped): wait for it.
    changed_.wait(g, [this] { return cancel_ || !queue_.empty() || inFlight_ == 0; });
    if (cancel_ || queue_.empty())
        return false;
    item = queue_.front();
    queue_.pop_front();
    ++inFlight_;
    return true;
}

// The item goes to the tail and no longer counts as in flight.
void TFleetRun::PutBack(const TItem &item)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        queue_.push_back(item);
        --inFlight_;
    }
    changed_.notify_all();
}

// At the head, so a number a port could not dial is not pushed behind the others; the port error
// is kept for LineEnded.
void TFleetRun::Return(const TItem &item, const QString &why)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        queue_.push_front(item);
        --inFlight_;
        lastPortError_ = why;
    }
    changed_.notify_all();
}

// Tries, time, ports and start come from the item, so they cover every try; a version from an
// earlier try fills in when this one read none.
void TFleetRun::Finish(const TItem &item, TFleetResult r)
{
    r.number = item.number;
    r.tries = item.tries;
    r.durationMs = item.durationMs;
    r.port = item.ports.join(QStringLiteral(", "));
    r.start = item.start;
    r.end = QDateTime::currentDateTime();
    if (r.version.isEmpty())
        r.version = item.version;
    {
        std::lock_guard<std::mutex> g(lock_);
        results_ << r;
        order_ << item.index;
        --inFlight_;
        ++done_;
    }
    changed_.notify_all();
    PostToUiThread(this, [this] { emit Progress(); });
}

// An unknown line index is ignored; an empty number keeps the row's number and a negative progress
// keeps its bar.
void TFleetRun::SetLine(int line, const QString &number, const QString &step, int progress)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        if (line < 0 || line >= state_.size())
            return;
        TLineState &s = state_[line];
        if (!number.isEmpty())
            s.number = number;
        s.step = step;
        if (progress >= 0)
            s.progress = progress;
    }
    PostToUiThread(this, [this] { emit Progress(); });
}

// The sender tells which line ended; its output is drained and its row marked ended.
void TFleetRun::LineEnded()
{
    auto *line = qobject_cast<QThread *>(sender());
    for (int i = 0; i < int(lines_.size()); ++i)
        if (lines_[size_t(i)].get() == line) {
            T3_HANDOFF_ACQUIRE(line);
            lines_[size_t(i)]->Drain();
            std::lock_guard<std::mutex> g(lock_);
            state_[i].ended = true;
        }
    // Only the last line to end reports the rest and emits Finished.
    if (--running_ > 0)
        return;
    {
        // Every number is reported: those no line reached say why.
        std::lock_guard<std::mutex> g(lock_);
        // A cancel gives the first reason, else a port error seen by any line, else "not dialled".
        const QString why =
            cancel_ ? QStringLiteral("запуск отменён")
            : !lastPortError_.isEmpty()
                ? QStringLiteral("ни один порт не доступен (%1)").arg(lastPortError_)
                : QStringLiteral("не набран");
        for (const TItem &item : queue_) {
            TFleetResult r;
            r.number = item.number;
            r.outcome = TFleetResult::NotReached;
            r.reason = why;
            r.tries = item.tries;
            r.durationMs = item.durationMs;
            r.port = item.ports.join(QStringLiteral(", "));
            r.start = item.start;
            r.version = item.version;
            results_ << r;
            order_ << item.index;
        }
        queue_.clear();
    }
    emit Progress();
    emit Finished();
}

// Progress is emitted only when some line had output.
int TFleetRun::Drain()
{
    int n = 0;
    for (auto &l : lines_)
        n += l->Drain();
    if (n)
        emit Progress();
    return n;
}

QList<TFleetResult> TFleetRun::Results() const
{
    QList<TFleetResult> r;
    QList<int> order;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Element by element, as Lines() copies.
        for (const TFleetResult &x : results_)
            r << x;
        for (int i : order_)
            order << i;
    }
    // The report follows the numbers list.
    QList<int> idx(r.size());
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return order[a] < order[b]; });
    QList<TFleetResult> sorted;
    for (int i : idx)
        sorted << r[i];
    return sorted;
}

QList<TFleetRun::TLineState> TFleetRun::Lines() const
{
    std::lock_guard<std::mutex> g(lock_);
    // Element by element: a shared list would be written in place by the
    // lines once this copy is gone, ordered only by Qt's reference count.
    QList<TLineState> copy;
    for (const TLineState &s : state_)
        copy << s;
    return copy;
}

QString TFleetRun::Number() const
{
    std::lock_guard<std::mutex> g(lock_);
    // Only the first line's row is read here.
    return state_.isEmpty() ? QString() : state_[0].number;
}

QString TFleetRun::Step() const
{
    std::lock_guard<std::mutex> g(lock_);
    return state_.isEmpty() ? QString() : state_[0].step;
}

// Example: 3 numbers done in 90 s give 30 s per number; with 10 planned, 7 remain, so 210 s are
// left. Before the first number is done the answer is -1.
int TFleetRun::SecondsLeft() const
{
    const int done = done_;
    if (done <= 0)
        return -1;
    const double perNumber = double(NowMs() - startedMs_) / done;
    return int((Planned() - done) * perNumber / 1000.0 + 0.5);
}
