#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>

#include "Controller.h"

class QAction;
class QLabel;
class TComPortWorker;
class TLogMemoWriter;
class TMainThread;
class TModemWorker;
class TOutArray;
class TIniFile;

// What a session works on in the window. Filled once by the main window; the
// session knows no window or dialog type.
struct TSessionUi {
    TOutArray *out = nullptr;
    // What every session's controller works on (memo, panels, busy controls,
    // pages, post-connect steps); the same for every session.
    TSessionView view;
    std::array<QLabel *, 5> panels{};
    QAction *tbtnConnect = nullptr, *mnuConnect = nullptr;
    QAction *tbtnDisconnect = nullptr, *mnuDisconnect = nullptr;
    QList<QAction *> sessionActions; // enabled while connected
    // Reports an error in a message box.
    std::function<void(const QString &)> showError;
    // Ends any update thread that uses the session, before it is freed.
    std::function<void()> stopUpdates;
};

class TSessionHost : public QObject
{
    Q_OBJECT
  public:
    explicit TSessionHost(const TSessionUi &ui, QObject *parent = nullptr);
    ~TSessionHost() override;

    void tbtnDisconnectClick();
    bool OpenLink(const QString &portName, bool fast, const QString &phone, bool waitRegistration);
    // Starts the worker on the open link while progress() shows the progress
    // window modally; its result QDialog::Accepted means connected.
    void Start(const std::function<int()> &progress);
    void FreeLink();

    bool Connected() const;
    TSessionUi &Ui() { return ui_; }
    TController *Controller() const { return controller_.get(); }
    TMainThread *Thread() const { return thread_.get(); }
    TModemWorker *Modem() const { return modem_.get(); }
    // Posts a worker command when the session is connected and idle; prepare
    // runs just before, only when the command will be taken. False when refused.
    bool Post(unsigned char code, const std::function<void()> &prepare = {});
    // Connected, not stopping, and the worker takes a command now.
    bool Idle() const;
    // Connected and not stopping (the worker may be busy).
    bool Open() const { return thread_ && connected_ && !stopping_; }
    void SetConnectedState(bool connected);

  private:
    void StopAndFree();
    QList<QAction *> SessionControls() const;

    TSessionUi ui_;
    std::unique_ptr<TLogMemoWriter> log_;
    std::unique_ptr<TComPortWorker> port_;
    std::unique_ptr<TModemWorker> modem_;
    std::unique_ptr<TController> controller_;
    std::unique_ptr<TMainThread> thread_;
    bool connected_ = false; // the window shows the connected state
    bool stopping_ = false;  // the user's disconnect is waiting for the worker
};
