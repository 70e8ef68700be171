#pragma once
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "device/DevTrevalo.h"

#include "ResumeState.h"
#include "SessionPage.h"

class TModemWorker;
class TOutArray;

// What the worker greys out while busy and where its memo lines go; filled by
// the main window so the controller needs no window type.
class TController;
struct TSessionView {
    QObject *memo = nullptr;
    QObject *splashStatus = nullptr; // progress window step text
    QObject *splashOk = nullptr;     // progress window's hidden OK button
    QObject *disconnectButton = nullptr;
    QObject *versionPanel = nullptr;      // status panel with the firmware version
    QObject *chipPanel = nullptr;         // status panel with the flash chip
    QList<QObject *> busyControls;        // page tree and toolbar buttons (text elements)
    QList<QObject *> busyComponents;      // menus (component elements)
    QList<ISessionPage *> pages;          // in page order
    QList<ISessionPage *> commandOwners;  // worker commands of no page (the installer's tools)
    TOperatingState *operating = nullptr; // the Events page's mode read at connect
    TResumeState *resume = nullptr;
    // Steps run on the user interface thread after a successful connect.
    std::function<void(TController &)> adaptToFirmware;
    std::function<void()> applyOperatingMode;
    std::function<void()> clearReconnectRequest;
    std::function<void()> offerFirmwareUpdate;
    // Whether the window should be told to disconnect when the worker hangs
    // up: only for an open session that the user is not already closing.
    std::function<bool()> disconnectWanted;
    // The caption that names a page in messages (its tree node's text);
    // empty for a page the user cannot see.
    std::function<QString(ISessionPage *)> pageCaption;
    // True while the firmware update window is shown.
    std::function<bool()> updateWindowVisible;
    // Told on the user interface thread when the worker becomes busy or idle.
    std::function<void(bool busy)> busyChanged;
    // User interface thread, in queue order after the label's mark: a value
    // was refused for the setting of label (null when it has none).
    std::function<void(QObject *label, const QString &line)> showRefusal;
};

// A text the worker writes while the user interface thread may read it.
class TSharedText
{
  public:
    TSharedText &operator=(const QString &text)
    {
        std::lock_guard lock(mutex_);
        text_ = text;
        return *this;
    }
    operator QString() const
    {
        std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    mutable std::mutex mutex_;
    QString text_;
};

// Session state shared by every worker operation.
class TController
{
  public:
    using Clock = std::chrono::steady_clock;

    TController(TModemWorker *modem, TOutArray *out, const TSessionView &view);
    ~TController();

    std::atomic<bool> StopRequested{false};
    std::atomic<ISessionPage *> CurrentPage{nullptr};
    TModemWorker *Modem;
    TOutArray *Out;
    Clock::time_point LastVersionPoll;
    Clock::time_point LastPgpsPoll;
    int HistoryFirst = -1;
    int HistoryLast = -1;
    // Written by the worker while connecting, read by the window at any time.
    TSharedText VersionText;
    std::atomic<int> VersionMajor{-1};
    std::atomic<int> VersionMinor{-1};
    std::atomic<bool> ServerNameSupported{false};
    // The tracker names its flash chip ("typepan") but the answer was not
    // understood: no built-in image may be chosen for it.
    std::atomic<bool> ChipUnknown{false};
    std::atomic<bool> PollSuspended{false};
    // Held while an idle poll uses the link: who sets PollSuspended and then
    // takes this knows no poll is running any more.
    std::mutex PollLock;
    std::atomic<bool> DisconnectOnStop{true};

    TDevTrevalo *Dev() const { return dev_.get(); }
    const TSessionView &View() const { return view_; }

    void RequestStop();
    // Runs one posted command in the busy state; the message that closes a
    // run of all pages comes after the controls are back.
    void RunCommand(unsigned char code);
    // Worker thread: call runs on the user interface thread once the current
    // command is over and the worker takes commands again (guarded by guard).
    void AfterCommand(QObject *guard, std::function<void()> call);
    // Queues what AfterCommand collected; the worker calls it when idle.
    void FlushAfterCommand();
    // Any thread, once the worker loop has ended: tells the pages and the
    // command owners, in queue order, that command code never ran.
    void CommandDropped(unsigned char code);
    void SetCurrentPage(ISessionPage *page) { CurrentPage = page; }
    // Nested calls keep one busy state (worker thread).
    void BeginBusy();
    void EndBusy();
    void MarkLabel(QObject *label, bool ok);
    // Timestamped line in the message memo.
    void Memo(const QString &text);
    // A refused value's reason for the window (see TSessionView::showRefusal).
    void ShowRefusal(QObject *label, const QString &line);
    // The message of a link, port or other error as the memo shows it.
    static QString ErrorText(const std::exception &e);
    // "at least 600.NN" for the connected tracker.
    bool AtLeast600(int minor) const
    {
        return VersionAtLeast600(VersionMajor, VersionMinor, minor);
    }

    // Session (worker thread; Disconnect also on the user interface thread).
    bool Connect();
    bool CheckVersion();
    bool ReadOperatingMode();
    bool ReadPgps();
    void IdlePoll();
    void Disconnect();
    // The modem's part of Disconnect: escape, hang up, reset, drop RTS; an
    // error goes to the memo.
    void HangUp();

    // Page orchestration (worker thread).
    void ReadPage();
    void WritePage();
    void ReadAllPages();
    void WriteAllPages();
    // A command that is none of the above goes to the first page that owns
    // it; false when none does.
    bool RunPageCommand(unsigned char code);
    // User interface thread, in queue order: the page's read has ended.
    static void QueueReadEnded(TOutArray &out, ISessionPage *page);

  private:
    void Progress(const QString &text);
    void ExchangePage(bool write);
    // Runs one page routine with its context (the busy state is the
    // command's); a link error reaches the memo once and ends the session.
    template <typename F> void WithPage(F routine);
    void SetOperating(int mode, const QString &sleepReply);
    int OperatingMode() const;

    QString EndOfRunText(const QString &done, const QString &failedCaption, bool cutOff) const;
    // Runs runPage(i) for each of pages until the end, a stop request or an
    // error; the closing message then says why and how far it came.
    template <typename F>
    void RunAllPages(const QList<ISessionPage *> &pages, const QString &done,
                     const QString &failedCaption, F runPage);
    // Lines naming the pages done, the one cut (when pageCut, the one at
    // next) and those left.
    QString RunProgressText(const QList<ISessionPage *> &pages, qsizetype next, bool pageCut) const;

    // The worker and, after it, an update thread; never two at once, but
    // each may leave the busy state.
    std::atomic<int> busyDepth_{0};
    std::atomic<int> failedMarks_{0}; // red labels of the current run
    QString endMessage_;              // shown once the busy state has ended
    // Calls for the user interface thread once the command is over (worker thread).
    QList<QPair<QPointer<QObject>, std::function<void()>>> afterCommand_;
    std::unique_ptr<IModemExchange> exchange_;
    std::unique_ptr<TDevTrevalo> dev_;
    TSessionView view_;
};
