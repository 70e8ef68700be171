#pragma once
#include <QObject>
#include <QPointer>
#include <functional>

#include "UpdateThread.h"

class QProgressBar;

// The service mode's file update shows its progress on the main window's bar
// and a link failure in a message box; it has no window of its own.
class TFileUpdateView : public QObject, public IUpdateView
{
    Q_OBJECT
  public:
    TFileUpdateView(QProgressBar *bar, std::function<void(const QString &)> showError,
                    QObject *parent = nullptr);

    void UpdateRunning() override {}
    void UpdateStatus(const QString &) override {}
    void UpdateProgressTotal(int total) override;
    void UpdateProgressStep() override;
    void UpdateProgressComplete() override;
    void UpdateElapsed(const QString &) override {}
    void UpdateRemaining(const QString &) override {}
    void UpdateLockExit() override {}
    void UpdateSuccess() override {}
    void UpdateError() override {}
    void UpdateFailed(const QString &why) override;

  private:
    QPointer<QProgressBar> bar_;
    std::function<void(const QString &)> showError_;
};
