#pragma once
#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

#include "UpdateThread.h"

class QLabel;
class QProgressBar;
class QPushButton;
class TController;
class TResumeState;

// What the update window needs of the main window; filled by it.
struct TUpdateHost {
    std::function<TController *()> controller; // null without a session
    TResumeState *resume = nullptr;
    std::function<void()> lockMain;   // LockControls and the current page
    std::function<void()> unlockMain; // UnlockControls and the current page
    std::function<void(const QString &)> setVersionPanel;
    std::function<QString()> flashChip;
    // Stops the session's worker and waits for its end.
    std::function<void()> stopWorker;
    // Hangs up and frees the session.
    std::function<void()> disconnect;
    std::function<void()> pressConnect;
    // The settings backup to run on the update thread before the loader
    // starts; empty when none is wanted.
    std::function<std::function<void(const std::function<bool()> &)>(TController &)> prepareBackup;
};

// "Перепрошивка панели": offers the built-in image, runs the update worker
// and leads back to a fresh connection.
class TformUpdateIns : public QDialog, public IUpdateView
{
    Q_OBJECT
  public:
    TformUpdateIns(const TUpdateHost &host, QWidget *parent);
    ~TformUpdateIns() override;

    // 0 idle, 1 started, 2 running (and failed, if it stays so), 3 finished.
    int UpdateState = 0;
    QStringList Image1, Image2;
    int ImageMajor = -1, ImageMinor = -1;
    // Shortens the wait after the closing command (tests and benchmark).
    int ReprogramWaitMs = 15000;

    // " (Update REV 07.600.070)" when the image carries a version, else empty.
    QString CaptionSuffix() const;
    // After a connect: offered when image 1 is newer than the tracker and the
    // tracker is at least 600.29.
    bool Offered(int versionMajor, int versionMinor) const;
    void ClearReconnectRequest() { UpdateState = 0; }
    void FormShow();
    void btnUpdateVerClick();
    void btnExitClick();
    TUpdateThread *Thread() const { return thread_.get(); }
    // An update worker runs now.
    bool Running() const;
    // Aborts a running update worker and waits for its end, so the hang-up
    // that follows never shares the line with it.
    void Abort();

    QLabel *Label2 = nullptr, *lbOldName = nullptr, *Label1 = nullptr, *lbNewName = nullptr;
    QLabel *lbError = nullptr;
    QLabel *lbStopped = nullptr; // where a failed update stopped and what comes next
    QLabel *lbTimeAfterHead = nullptr, *lbTimeAfter = nullptr;
    QLabel *lbTimeLostHead = nullptr, *lbTimeLost = nullptr;
    QProgressBar *RzProgressBar1 = nullptr;
    QPushButton *btnUpdateVer = nullptr, *btnExit = nullptr;

    // IUpdateView
    void UpdateRunning() override { UpdateState = 2; }
    void UpdateStatus(const QString &text) override;
    void UpdateProgressTotal(int total) override;
    void UpdateProgressStep() override;
    void UpdateProgressComplete() override;
    void UpdateElapsed(const QString &text) override;
    void UpdateRemaining(const QString &text) override;
    void UpdateLockExit() override;
    void UpdateSuccess() override;
    void UpdateError() override;
    void UpdateStopped(const QString &text) override;
    // Why the connection dialog opens by itself after leaving (empty: it does not).
    QString ReconnectReason() const;

  protected:
    void showEvent(QShowEvent *e) override;
    void reject() override {} // left only through btnExit

  private:
    void SetError(const QString &text, const char *color);
    void ShowTimes(bool shown);
    void Speak(QLabel *label, const QString &name);
    // Unlocks the main window, hangs up and presses the connect button.
    void Leave();

    TUpdateHost host_;
    std::unique_ptr<TUpdateThread> thread_;
};
