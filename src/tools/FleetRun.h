#pragma once
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "tools/FleetReport.h"

class TformIncl;
class TOutArray;
class TShadowPages;
class TFleetLine;
class TResumeState;

// What a fleet run does with each tracker.
enum class TFleetJob {
    WriteSettings = 1, // write a settings file, read back and compare
    ReadSettings = 2,  // read every setting into a settings file of its own
    UpdateFirmware = 3 // the built-in image, settings backed up first
};

// A job run over a list of trackers through one or more ports, each port a
// line with its own modem, worker thread and session objects. The lines take
// the numbers from one queue, so a fast line takes the next number; a busy,
// unanswered or dropped call goes back to the end of the queue until its
// tries are used up. The window's own session must be closed.
class TFleetRun : public QObject
{
    Q_OBJECT
  public:
    struct TSetup {
        TFleetJob job = TFleetJob::WriteSettings;
        QString settingsFile; // written (job 1)
        QString folder;       // where settings files are saved (jobs 2 and 3)
        QStringList numbers;
        QStringList ports;
        bool waitRegistration = true;
        int tries = 2; // calls per number at most
        // The images of an update (line 0 the version); empty: the built-in ones.
        QStringList image1, image2;
        int reprogramWaitMs = 15000;
    };

    // What one line is doing now.
    struct TLineState {
        QString port;
        QString number;
        QString step;
        int progress = 0; // of the current number, 0 to 100
        bool ended = false;
    };

    // pages: the window's pages (copied, never changed). memo: where every
    // exchange is logged, as in a session.
    TFleetRun(const TSetup &setup, const QList<TformIncl *> &pages, QObject *memo,
              TOutArray *windowOut);
    ~TFleetRun() override;

    // Loads the file; false (nothing dialled) when it does not load.
    bool Prepare(QString *error);
    void Start();
    // Between two steps every line stops and hangs up; an update under way is
    // aborted as the update window aborts it.
    void Cancel();
    bool Cancelled() const { return cancel_; }
    // A line still runs.
    bool Running() const;

    // User interface thread: applies what the lines queued (memo lines,
    // progress texts) and returns how many elements it took.
    int Drain();
    // In the order of the numbers list; the numbers never reached are added
    // once the run has ended.
    QList<TFleetResult> Results() const;
    QList<TLineState> Lines() const;
    // The first line's number and step.
    QString Number() const;
    QString Step() const;
    int Done() const { return done_; }
    int Planned() const { return int(setup_.numbers.size()); }
    // From the pace so far; negative until a number is done.
    int SecondsLeft() const;

    // Line side.
    struct TItem {
        int index = 0;
        QString number;
        int tries = 0;
        qint64 durationMs = 0;
        QStringList ports;
        QDateTime start;
        std::shared_ptr<TResumeState> resume; // this tracker's own resume point
        QString backup;                       // its settings file, once saved
        QString version;
    };
    const TSetup &Setup() const { return setup_; }
    const QList<TformIncl *> &Pages() const { return pages_; }
    QObject *Memo() const { return memo_; }
    TOutArray *WindowOut() const { return windowOut_; }
    TShadowPages *File() const { return file_.get(); }
    // Waits for a number while one may still come back; false when none will.
    bool Take(TItem &item);
    void PutBack(const TItem &item);
    void Finish(const TItem &item, TFleetResult r);
    // The line's port failed: the number goes back untried.
    void Return(const TItem &item, const QString &why);
    // number empty: the line's number stays; progress negative: it stays too.
    void SetLine(int line, const QString &number, const QString &step, int progress = -1);

  signals:
    void Progress();
    void Finished();

  private:
    void LineEnded();

    TSetup setup_;
    QList<TformIncl *> pages_;
    QObject *memo_;
    TOutArray *windowOut_;
    std::unique_ptr<TShadowPages> file_; // the pages as the file has them
    std::vector<std::unique_ptr<TFleetLine>> lines_;
    std::atomic<bool> cancel_{false};
    std::atomic<int> done_{0};
    int running_ = 0; // lines not yet ended (user interface thread)
    qint64 startedMs_ = 0;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<TItem> queue_;
    int inFlight_ = 0;
    QString lastPortError_;
    QList<TFleetResult> results_;
    QList<int> order_; // each result's place in the numbers list
    QList<TLineState> state_;
};
