#pragma once
#include <QStringList>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "LoaderProtocol.h"

class TController;
class TResumeState;

// What the update worker changes in the update window; every call is made
// on the user interface thread, in the worker's order.
class IUpdateView
{
  public:
    virtual ~IUpdateView() = default;
    virtual void UpdateRunning() = 0;
    virtual void UpdateStatus(const QString &text) = 0;
    virtual void UpdateProgressTotal(int total) = 0;
    virtual void UpdateProgressStep() = 0;
    virtual void UpdateProgressComplete() = 0;
    virtual void UpdateElapsed(const QString &text) = 0;
    virtual void UpdateRemaining(const QString &text) = 0;
    virtual void UpdateLockExit() = 0;
    virtual void UpdateSuccess() = 0;
    // Shows the error state when the window still says running.
    virtual void UpdateError() = 0;
    // A link or port failure ended the update (its text).
    virtual void UpdateFailed(const QString &why) { Q_UNUSED(why); }
    // Where the blocks stopped and what the next attempt will do.
    virtual void UpdateStopped(const QString &text) { Q_UNUSED(text); }
};

// What one update sends, and for which tracker and image.
struct TUpdateJob {
    TLoaderProtocol::TSource source;
    TResumeOwner owner;
    // The service mode's file: every exchange but "BE" is logged, a failure
    // gets its memo line, and the call is hung up at the end.
    bool file = false;
    // Runs on the update thread just before "BL" (the settings backup); a
    // link failure in it ends the update before anything is erased.
    std::function<void(const std::function<bool()> &stopped)> beforeLoader;
};

// Sends an image (built in, or the service mode's file) through the loader on
// its own thread. The window starts it after the session's worker has ended,
// and aborts it by the controller's stop request and Terminate().
class TUpdateThread : public QThread
{
    Q_OBJECT
  public:
    TUpdateThread(TController *controller, TUpdateJob job, IUpdateView *view, TResumeState *resume);
    // A built-in image (line 0 its version) for the tracker with this chip.
    static TUpdateJob BuiltInJob(const QStringList &image, int imageNumber, const QString &phone,
                                 const QString &chip);

    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // The time the tracker takes to reprogram itself after the closing command.
    int ReprogramWaitMs = 15000;

  protected:
    void run() override;

  private:
    void Run();
    void Failed(const QString &memoLine);
    void Stopped();
    int SecondsLeft() const;
    // Runs a window step on the user interface thread unless terminated.
    template <typename F> void OnView(F step);
    // The same, queued: the worker goes on at once.
    template <typename F> void OnViewLater(F step);
    void Step();
    void ShowElapsed();
    void ShowRemaining();
    int ElapsedSeconds() const;

    TController *controller_;
    TUpdateJob job_;
    IUpdateView *view_;
    TResumeState *resume_;
    std::chrono::steady_clock::time_point start_;
    std::atomic<bool> terminated_{false};
    QString statusShown_, elapsedShown_, remainingShown_;
    int total_ = 0;
    int done_ = 0;
    int blocks_ = 0;     // of the image
    int blocksDone_ = 0; // confirmed, in this run or an earlier one
    int sentNow_ = 0;    // confirmed in this run
    std::optional<std::chrono::steady_clock::time_point> sendStart_, waitStart_;
};
