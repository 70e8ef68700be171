/*
 * Drives one tracker session over the modem worker: connecting and checking the device version,
 * reading and writing settings pages, polling while idle and hanging up. Anything the user
 * interface shows goes into the output queue Out, so changes are applied in the order they were
 * queued, while UI state that must be read is fetched through a blocking RunOnUiThread call. The
 * adapter and the page context give the tracker protocol and the page routines their view of the
 * modem and of the session. RunCommand wraps each command between BeginBusy and EndBusy and posts
 * any closing message the command left in endMessage_. StopRequested is checked between steps so
 * that a stop ends the work at the next check.
 */
#include "Controller.h"

#include <QApplication>
#include <QCursor>
#include <QMetaObject>
#include <QPointer>

#include "OutArray.h"
#include "link/ModemWorker.h"
#include "link/XComErr.h"
#include "platform/Clock.h"
#include "platform/UiThread.h"

namespace
{

// The tracker protocol's view of the session's modem worker.
class TModemExchangeAdapter : public IModemExchange
{
  public:
    // Holds the worker without owning it, and every call dereferences it, so the worker must stay
    // alive as long as the adapter.
    explicit TModemExchangeAdapter(TModemWorker *modem) : modem_(modem) {}
    bool Exchange(const QString &command, QString &reply, const QString &expected, int tries,
                  int timeoutMs, bool log) override
    {
        return modem_->Exchange(command, reply, expected, tries, timeoutMs, log);
    }
    bool ExchangeHex(const QString &bytes, QString &reply, const QString &expected, int tries,
                     int timeoutMs) override
    {
        return modem_->ExchangeHex(bytes, reply, expected, tries, timeoutMs);
    }
    bool WaitForInput(int ms) override { return modem_->WaitForInput(ms); }
    void SetReplyObserver(std::function<void(int)> observer) override
    {
        modem_->SetReplyObserver(std::move(observer));
    }

  private:
    TModemWorker *modem_;
};

// What a page routine sees of the session: the versions as the connect read
// them, the label marks and memo lines through the output queue.
class TControllerPageContext : public TPageContext
{
  public:
    // The version values are copied when the context is built. WithPage builds a new one for each
    // routine, so a routine sees them as they were at that call.
    TControllerPageContext(TController &c, IModemExchange &link) : c_(c), link_(link)
    {
        Dev = c.Dev();
        Out = c.Out;
        VersionMajor = c.VersionMajor;
        VersionMinor = c.VersionMinor;
        ServerNameSupported = c.ServerNameSupported;
    }
    void MarkLabel(QObject *label, bool ok) override { c_.MarkLabel(label, ok); }
    void Memo(const QString &line) override { c_.Memo(line); }
    void ShowRefusal(QObject *label, const QString &line) override { c_.ShowRefusal(label, line); }
    // Unlike the copied versions, this reads the live flag, so a stop requested during a page
    // routine is seen at once.
    bool Cancelled() const override { return c_.StopRequested; }
    IModemExchange &Link() override { return link_; }

  private:
    TController &c_;
    IModemExchange &link_;
};

} // namespace

// The most specific type is tried first: a modem exception's own message, then a device error
// explained with a space between its parts, and otherwise what() taken as UTF-8.
QString TController::ErrorText(const std::exception &e)
{
    if (auto *m = dynamic_cast<const TModemException *>(&e))
        return m->Message();
    // A memo line: what happened in Russian first, the system's words after.
    if (auto *d = dynamic_cast<const EDeviceError *>(&e))
        return d->Explained(QStringLiteral(" "));
    return QString::fromUtf8(e.what());
}

namespace
{

bool WholeSecondsPassed(TController::Clock::time_point since, int seconds)
{
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(TController::Clock::now() - since);
    return elapsed.count() > seconds;
}

} // namespace

// dev_ receives exchange_.get(), so exchange_ must be constructed first, and the member
// declaration order decides that.
TController::TController(TModemWorker *modem, TOutArray *out, const TSessionView &view)
    : Modem(modem), Out(out), LastVersionPoll(Clock::now()), LastPgpsPoll(Clock::now()),
      exchange_(std::make_unique<TModemExchangeAdapter>(modem)),
      dev_(std::make_unique<TDevTrevalo>(exchange_.get())), view_(view)
{
}

TController::~TController() = default;

// The flag alone would only be seen between steps. Cancelling the modem also ends an exchange that
// is blocking now.
void TController::RequestStop()
{
    StopRequested = true;
    if (Modem)
        Modem->Cancel();
}

// The cursor and the busy state travel in the output queue, so they change in
// order with the controls and before any message queued after them opens.
void TController::BeginBusy()
{
    // Calls nest: only the step from depth 0 to 1 disables the controls. A nested BeginBusy only
    // counts, and the matching EndBusy is the one that re-enables.
    if (busyDepth_++ > 0)
        return;
    for (QObject *o : view_.busyControls)
        Out->PutText(o, QStringLiteral("false"));
    for (QObject *o : view_.busyComponents)
        Out->PutComponentState(o, QStringLiteral("false"));
    const auto busyChanged = view_.busyChanged;
    // busyChanged is copied into the lambda so the call does not read view_ when it runs on the UI
    // thread.
    Out->PutCall(nullptr, [busyChanged] {
        if (busyChanged)
            busyChanged(true);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    });
}

void TController::EndBusy()
{
    // At depth 0 nothing happens, so an extra EndBusy, such as the one Disconnect makes, cannot
    // re-enable the controls twice or drive the counter negative.
    if (busyDepth_ == 0 || --busyDepth_ > 0)
        return;
    for (QObject *o : view_.busyControls)
        Out->PutText(o, QStringLiteral("true"));
    for (QObject *o : view_.busyComponents)
        Out->PutComponentState(o, QStringLiteral("true"));
    const auto busyChanged = view_.busyChanged;
    Out->PutCall(nullptr, [busyChanged] {
        if (busyChanged)
            busyChanged(false);
        // Restoring only when an override cursor exists keeps an unmatched restore from popping a
        // cursor this code never set.
        if (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    });
}

void TController::RunCommand(unsigned char code)
{
    // Cleared first so that a message left by the previous command is not shown again.
    endMessage_.clear();
    BeginBusy();
    try {
        switch (code) {
        case wcReadPage:
            ReadPage();
            break;
        case wcWritePage:
            WritePage();
            break;
        case wcReadAll:
            ReadAllPages();
            break;
        case wcWriteAll:
            WriteAllPages();
            break;
        default:
            // Every other command belongs to a page; an unknown code is dropped.
            RunPageCommand(code);
            break;
        }
    } catch (...) {
        EndBusy();
        if (!endMessage_.isEmpty())
            Out->PutMessage(endMessage_);
        throw;
    }
    EndBusy();
    if (!endMessage_.isEmpty())
        Out->PutMessage(endMessage_);
}

void TController::AfterCommand(QObject *guard, std::function<void()> call)
{
    // Calls are only held here until FlushAfterCommand hands them to the output queue.
    afterCommand_.append({guard, std::move(call)});
}

void TController::FlushAfterCommand()
{
    // Entries whose guard is null are dropped. Each call is moved out once and the list is then
    // emptied, so a second flush queues nothing.
    for (auto &entry : afterCommand_)
        if (entry.first)
            Out->PutCall(entry.first, std::move(entry.second));
    afterCommand_.clear();
}

void TController::CommandDropped(unsigned char code)
{
    // Every page and every command owner is told, not just the one that would have run the code.
    // Each call is queued with its page object as context.
    for (const auto *owners : {&view_.pages, &view_.commandOwners})
        for (ISessionPage *page : *owners)
            Out->PutCall(page->PageObject(), [page, code] { page->CommandDropped(code); });
}

void TController::MarkLabel(QObject *label, bool ok)
{
    // The failed count feeds EndOfRunText and is reset at the start of each run of all pages.
    if (!ok)
        ++failedMarks_;
    Out->PutLabelColor(label, ok ? QStringLiteral("clBlue") : QStringLiteral("clRed"));
}

void TController::QueueReadEnded(TOutArray &out, ISessionPage *page)
{
    out.PutCall(page->PageObject(), [page] { page->ReadEnded(); });
}

QString TController::EndOfRunText(const QString &done, const QString &failedCaption,
                                  bool cutOff) const
{
    // For example, with two failed marks and cutOff true, the text is done, then a line with
    // failedCaption followed by "2", then the line about pages that were not all processed.
    QString text = done;
    if (failedMarks_ > 0)
        text += u'\n' + failedCaption + QString::number(failedMarks_);
    if (cutOff)
        text += QStringLiteral("\nПрервано: обработаны не все страницы");
    return text;
}

void TController::ShowRefusal(QObject *label, const QString &line)
{
    // The label is held as a QPointer, so show receives null if the label is destroyed before the
    // queued call runs.
    if (const auto show = view_.showRefusal)
        Out->PutCall(view_.memo,
                     [show, label = QPointer<QObject>(label), line] { show(label, line); });
}

void TController::Memo(const QString &text)
{
    Out->PutMemoLine(view_.memo, text, true, true);
}

void TController::Progress(const QString &text)
{
    Out->PutText(view_.splashStatus, text);
}

void TController::SetOperating(int mode, const QString &sleepReply)
{
    if (!view_.operating)
        return;
    view_.operating->OperatingMode = mode;
    view_.operating->SleepReply = sleepReply;
}

int TController::OperatingMode() const
{
    // Mode 0 is also what ReadOperatingMode stores when the mode could not be read.
    return view_.operating ? view_.operating->OperatingMode.load() : 0;
}

bool TController::Connect()
{
    bool result = false;
    SetOperating(0, QString());
    // A chip name left from the previous tracker must never pick the image.
    Out->PutStatus(QString(), view_.chipPanel);
    try {
        Modem->PulseRTS();
        if (StopRequested)
            return false;
        Progress(QStringLiteral("Инициализация модема: ATZ"));
        Modem->ResetModem();
        if (StopRequested)
            return false;
        Progress(QStringLiteral("Инициализация модема: AT"));
        // silent starts true only when AT got no good answer and that exchange heard nothing at
        // all.
        bool silent = !Modem->Attention() && Modem->LastExchangeSilent();
        if (StopRequested)
            return false;
        if (Modem->WaitForRegistration()) {
            const QString waiting = QStringLiteral("Ожидания регистрации в сети: AT+CREG");
            Progress(waiting);
            bool told = false;
            // The registration is checked again every 50 ms until it succeeds or a stop is
            // requested.
            while (!StopRequested && !Modem->CheckRegistration()) {
                // Nothing has answered at all: the wait would never end, and
                // the user should know why before cancelling.
                silent = silent && Modem->LastExchangeSilent();
                // silent can only go from true to false inside the loop. The progress line
                // therefore changes at most twice: to the no-answer warning, and back to the
                // waiting text once anything answers.
                if (silent != told) {
                    told = silent;
                    Progress(told ? QStringLiteral(
                                        "Модем не отвечает: проверьте кабель, питание и порт")
                                  : waiting);
                }
                t3clock::SleepMs(50);
            }
        }
        if (StopRequested)
            return false;
        Modem->SetBearer();
        Progress(QStringLiteral("Набор номера: ") + Modem->Phone());
        result = Modem->Dial();
        if (result) {
            Progress(QStringLiteral("Проверяем версию"));
            result = CheckVersion();
            if (!result) {
                Progress(QStringLiteral("Неверная версия устройства"));
            } else {
                Progress(QStringLiteral("Проверка оболчки"));
                // Any other major version is reported and both the splash and disconnect buttons
                // are clicked, yet the result is true unless a stop was requested.
                if (VersionMajor != 600) {
                    Memo(QStringLiteral("Несовместимая оболочка"));
                    Out->PutText(view_.splashOk, QStringLiteral("Click"));
                    Out->PutText(view_.disconnectButton, QStringLiteral("CLICK"));
                    return !StopRequested;
                }
                // The operating mode is read only when AtLeast600(58) holds. PGPS is read only in
                // mode 5, and a failed read of either ends the connect with false.
                if (AtLeast600(58)) {
                    result = ReadOperatingMode();
                    if (result && OperatingMode() == 5)
                        result = ReadPgps();
                }
                if (result) {
                    // When the panel type cannot be read or understood, ChipUnknown is set and the
                    // connect still succeeds.
                    if (TDevTrevalo::PanelTypeIsRead(VersionMinor)) {
                        QString type;
                        PanelInfo panel;
                        if (Dev()->GetPanelType(type) &&
                            TDevTrevalo::PanelFromType(VersionMinor, type, panel)) {
                            Out->PutStatus(panel.chip, view_.chipPanel);
                            if (VersionMinor >= 70)
                                ServerNameSupported = panel.serverNameSupported;
                        } else {
                            // The image depends on the chip: never guess it.
                            ChipUnknown = true;
                            Memo(QStringLiteral("Тип микросхемы флэш-памяти не определён "
                                                "(ответ на typepan не понят): обновление "
                                                "прошивки не предлагается."));
                        }
                    }
                    if (!StopRequested) {
                        Out->PutText(view_.splashOk, QStringLiteral("Click"));
                        t3clock::SleepMs(100);
                    }
                }
            }
        }
    } catch (const std::exception &e) {
        // An exception only makes the result false. A stop requested meanwhile still returns false
        // below, before the resume state is touched.
        Memo(QStringLiteral("Ошибка при подключении: ") + ErrorText(e));
        Progress(QStringLiteral("Ошибка при подключении!"));
        result = false;
    }
    // A stopped attempt fails wherever the stop was seen and changes nothing.
    if (StopRequested)
        return false;
    // An empty phone resets the resume state and a successful connect allows it. A failed attempt
    // with a phone leaves it unchanged.
    if (view_.resume) {
        if (Modem->Phone().isEmpty())
            view_.resume->Reset();
        else if (result)
            view_.resume->SetAllowed(true);
    }
    return result;
}

bool TController::CheckVersion()
{
    QString version;
    // A failed check leaves VersionMajor, VersionMinor and VersionText as they were, since they
    // are assigned only after the parse is valid.
    if (!Dev()->GetVersion(version) || !TDevTrevalo::IsSupportedVersion(version))
        return false;
    const TrevaloVersion parsed = TDevTrevalo::ParseVersion(version);
    if (!parsed.valid)
        return false;
    VersionMajor = parsed.major;
    VersionMinor = parsed.minor;
    VersionText = version;
    Out->PutStatus(version, view_.versionPanel);
    return true;
}

bool TController::ReadOperatingMode()
{
    QString value;
    // The reply needs at least four hex digits. The first pair is only checked, and the second
    // pair plus one is the mode, so "0104" gives 4 + 1 = 5.
    bool ok = Dev()->Query(QStringLiteral("flagact"), value);
    int mode = 0;
    if (ok) {
        bool okFlags = false, okMode = false;
        value.left(2).toInt(&okFlags, 16);
        const int n = value.mid(2, 2).toInt(&okMode, 16);
        ok = okFlags && okMode && value.size() >= 4;
        mode = ok ? n + 1 : 0;
    }
    QString sleep;
    // dontsleep is queried only after a good flagact. If it fails, the mode read is still stored,
    // but with an empty sleep reply and a false result.
    if (ok && !Dev()->Query(QStringLiteral("dontsleep"), sleep)) {
        ok = false;
        sleep.clear();
    }
    SetOperating(mode, sleep);
    return ok;
}

bool TController::ReadPgps()
{
    QString value;
    return Dev()->GetPGPS(value);
}

void TController::IdlePoll()
{
    // PollLock serialises the poll with any holder that sets PollSuspended, and a suspended poll
    // makes no exchange at all.
    const std::lock_guard lock(PollLock);
    if (PollSuspended)
        return;
    if (WholeSecondsPassed(LastVersionPoll, 10)) {
        QString version;
        // The reply is not used. Each timestamp is renewed only when its query is made, so a mode
        // that becomes 5 after 30 s have passed gets its PGPS read at the next poll.
        Dev()->GetVersion(version);
        LastVersionPoll = Clock::now();
    }
    if (WholeSecondsPassed(LastPgpsPoll, 30) && OperatingMode() == 5) {
        ReadPgps();
        LastPgpsPoll = Clock::now();
    }
}

void TController::HangUp()
{
    if (!Modem)
        return;
    try {
        // The cancel left by RequestStop is cleared first, or the hang-up exchanges would be cut
        // short too. Errors here are only written to the memo and are not rethrown.
        Modem->ClearCancel();
        Modem->EscapeToCommand();
        Modem->HangUp();
        Modem->ResetModem();
        Modem->DropRTS();
    } catch (const std::exception &e) {
        Memo(QStringLiteral("Ошибка при отключении: ") + ErrorText(e));
    }
}

void TController::Disconnect()
{
    // While the update window is shown the link is kept: the busy state ends and no hang-up is
    // made.
    if (view_.updateWindowVisible) {
        bool visible = false;
        RunOnUiThread([&] { visible = view_.updateWindowVisible(); });
        if (visible) {
            EndBusy();
            return;
        }
    }
    HangUp();
    EndBusy();
    if (view_.disconnectButton) {
        bool wanted = false;
        QObject *button = view_.disconnectButton;
        RunOnUiThread([&] {
            // Without a disconnectWanted callback, the button's enabled property decides whether
            // it gets clicked.
            wanted = view_.disconnectWanted ? view_.disconnectWanted()
                                            : button->property("enabled").toBool();
        });
        if (wanted)
            Out->PutText(button, QStringLiteral("CLICK"));
    }
    // On the UI thread the queued output would not run until this returns, so pending events are
    // processed here.
    if (IsUiThread())
        QCoreApplication::processEvents();
}

void TController::ReadPage()
{
    ExchangePage(false);
}

void TController::WritePage()
{
    ExchangePage(true);
}

template <typename F> void TController::WithPage(F routine)
{
    // Only modem exceptions are written to the memo here. Other exceptions pass through without a
    // memo line.
    try {
        TControllerPageContext ctx(*this, *exchange_);
        routine(ctx);
    } catch (const TModemException &e) {
        // The link error reaches the memo once, then ends the session.
        Memo(e.Message());
        throw;
    }
}

void TController::ExchangePage(bool write)
{
    ISessionPage *page = CurrentPage;
    if (!page)
        return;
    try {
        WithPage([&](TPageContext &ctx) { write ? page->Write(ctx) : page->Read(ctx); });
    } catch (...) {
        // A read always queues ReadEnded, even when it fails, so the page can leave its reading
        // state. A write queues nothing.
        if (!write)
            QueueReadEnded(*Out, page);
        throw;
    }
    if (!write)
        QueueReadEnded(*Out, page);
}

bool TController::RunPageCommand(unsigned char code)
{
    bool owned = false;
    // Pages are asked before command owners, and the first one that accepts the code ends both
    // loops, since return leaves the lambda. RunCommand ignores the result, so an unknown code is
    // silently dropped.
    WithPage([&](TPageContext &ctx) {
        for (const auto *owners : {&view_.pages, &view_.commandOwners}) {
            for (ISessionPage *page : *owners)
                if ((owned = page->RunCommand(code, ctx)))
                    return;
        }
    });
    return owned;
}

namespace
{
// The cause of a run of all pages cut short, as its closing message says it.
QString CauseOfCut(const std::exception *e)
{
    // No exception means the run was stopped rather than failed.
    if (!e)
        return QStringLiteral(
            "Причина: выполнение остановлено (отключение или закрытие программы)");
    if (auto *m = dynamic_cast<const TModemException *>(e))
        return QStringLiteral("Причина: связь с трекером потеряна (%1)").arg(m->Message());
    return QStringLiteral("Причина: ") + TController::ErrorText(*e);
}
} // namespace

QString TController::RunProgressText(const QList<ISessionPage *> &pages, qsizetype next,
                                     bool pageCut) const
{
    // Captions are read on the UI thread and empty ones are left out. With pages A, B, C, next = 1
    // and pageCut true, A is processed, the run was cut on B and C is left. With pageCut false, B
    // counts as left.
    const auto captions = view_.pageCaption;
    if (!captions)
        return QString();
    QStringList done, cut, left;
    RunOnUiThread([&] {
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const QString caption = captions(pages[i]);
            if (caption.isEmpty())
                continue;
            const QString quoted = u'«' + caption + u'»';
            (i < next ? done : i == next && pageCut ? cut : left) << quoted;
        }
    });
    const auto list = [](const QStringList &l) {
        return l.isEmpty() ? QStringLiteral("нет") : l.join(QStringLiteral(", "));
    };
    QString text = QStringLiteral("\nОбработаны: ") + list(done);
    if (!cut.isEmpty())
        text += QStringLiteral("\nПрервана на странице: ") + cut.join(QString());
    text += QStringLiteral("\nНе обработаны: ") + list(left);
    return text;
}

template <typename F>
void TController::RunAllPages(const QList<ISessionPage *> &pages, const QString &done,
                              const QString &failedCaption, F runPage)
{
    // A stop is seen only before a page starts and ends the run normally, without an exception. A
    // failure records the cut text and rethrows, and RunCommand posts endMessage_ in both cases.
    failedMarks_ = 0;
    qsizetype next = 0;
    // next is captured by reference, so the text reflects the page that was reached when it is
    // built.
    const auto cutText = [&](const std::exception *e, bool pageCut) {
        return EndOfRunText(done, failedCaption, true) + u'\n' + CauseOfCut(e) +
               RunProgressText(pages, next, pageCut);
    };
    try {
        for (; next < pages.size(); ++next) {
            if (StopRequested) {
                endMessage_ = cutText(nullptr, false);
                return;
            }
            runPage(next);
        }
    } catch (const std::exception &e) {
        endMessage_ = cutText(&e, true);
        throw;
    } catch (...) {
        endMessage_ = cutText(nullptr, true);
        throw;
    }
    endMessage_ = EndOfRunText(done, failedCaption, false);
}

void TController::ReadAllPages()
{
    // next is set before each read and advanced after it. After a stop or a failure, every page
    // from next on gets its ReadEnded from endUnreached.
    const QList<ISessionPage *> pages = view_.pages;
    // Each page read gives back its own fields; the pages from `next` on were
    // never reached (the one that failed gets the call twice, which is harmless).
    qsizetype next = 0;
    const auto endUnreached = [&] {
        for (qsizetype i = next; i < pages.size(); ++i)
            QueueReadEnded(*Out, pages[i]);
    };
    try {
        RunAllPages(pages, QStringLiteral("Чтение настроек завершено"),
                    QStringLiteral("Не прочитано настроек: "), [&](qsizetype i) {
                        next = i;
                        ISessionPage *page = pages[i];
                        SetCurrentPage(page);
                        Out->PutText(page->PageObject(), QStringLiteral("Show"));
                        ReadPage();
                        next = i + 1;
                    });
    } catch (...) {
        endUnreached();
        throw;
    }
    endUnreached();
}

void TController::WriteAllPages()
{
    // Only pages that report WrittenByWriteAll are written, and the progress and cut texts list
    // only those pages.
    QList<ISessionPage *> pages;
    for (ISessionPage *page : view_.pages)
        if (page->WrittenByWriteAll())
            pages << page;
    RunAllPages(pages, QStringLiteral("Запись настроек завершена"),
                QStringLiteral("Не записано настроек: "), [&](qsizetype i) {
                    SetCurrentPage(pages[i]);
                    Out->PutText(pages[i]->PageObject(), QStringLiteral("Show"));
                    WritePage();
                });
}
