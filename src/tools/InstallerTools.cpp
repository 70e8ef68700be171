/*
 * Adds three tool commands to the window's menus (compare with the tracker, write to several
 * trackers, and a command console) and opens each as a modal dialog. The tools talk to the tracker
 * through a TToolRunner on the window's session. A TOwner page offers that runner to the session;
 * its reads and writes do nothing, so only its commands run. Compare and console act only while
 * the runner is connected, and the fleet only while the window's session is not. When an exec hook
 * is set, it is called instead of the dialog's exec.
 */
#include "tools/InstallerTools.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include "pages/fIn.h"
#include "session/MainThread.h"
#include "session/Session.h"
#include "tools/CompareDlg.h"
#include "tools/ConsoleDlg.h"
#include "tools/FleetDlg.h"
#include "tools/ToolRunner.h"

// The tools' worker command, offered to the session beside the pages'.
class TInstallerTools::TOwner : public ISessionPage
{
  public:
    explicit TOwner(TToolRunner *runner) : runner_(runner) {}
    QObject *PageObject() override { return runner_; }
    void Read(TPageContext &) override {}
    void Write(TPageContext &) override {}
    // The runner gets the code and context unchanged, and the page returns the runner's answer.
    bool RunCommand(unsigned char code, TPageContext &ctx) override
    {
        return runner_->RunCommand(code, ctx);
    }
    // Kept out of write all as well; its Read and Write do nothing.
    bool WrittenByWriteAll() const override { return false; }
    void CommandDropped(unsigned char code) override { runner_->CommandDropped(code); }

  private:
    TToolRunner *runner_;
};

TInstallerTools::TInstallerTools(const TWindow &w, QObject *parent)
    : QObject(parent), w_(w), runner_(new TToolRunner(w.session, this)),
      owner_(std::make_unique<TOwner>(runner_))
{
    // Inserts the action before `before`, or at the end of the menu when that is null, gives it
    // the object name and connects it to the slot.
    const auto item = [this](QMenu *menu, const char *name, const QString &text, bool enabled,
                             void (TInstallerTools::*slot)(), QAction *before = nullptr) {
        auto *a = new QAction(text, menu);
        menu->insertAction(before, a);
        a->setObjectName(QString::fromLatin1(name));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    mnuCompare = item(w_.propertiesMenu, "mnuCompare", QStringLiteral("Сравнить с устройством"),
                      false, &TInstallerTools::mnuCompareClick);
    mnuFleet = item(w_.fileMenu, "mnuFleet", QStringLiteral("Записать в несколько устройств…"),
                    true, &TInstallerTools::mnuFleetClick, w_.fileBefore);
    mnuConsole = item(w_.connectionsMenu, "mnuConsole", QStringLiteral("Консоль команд"), false,
                      &TInstallerTools::mnuConsoleClick);
    // The fleet dials by itself: only while the window has no session.
    if (QAction *connectAction = w_.connectAction)
        connect(connectAction, &QAction::changed, this,
                [this, connectAction] { mnuFleet->setEnabled(connectAction->isEnabled()); });
}

TInstallerTools::~TInstallerTools() = default;

ISessionPage *TInstallerTools::CommandOwner()
{
    return owner_.get();
}

void TInstallerTools::mnuCompareClick()
{
    if (!runner_->Connected())
        return;
    TdlgCompare dlg(w_.pages, runner_, w_.window);
    // Reading starts at once: that is what the user asked for.
    dlg.StartCompare();
    if (execCompare)
        execCompare(dlg);
    else
        dlg.exec();
}

void TInstallerTools::mnuFleetClick()
{
    if (w_.session && w_.session->Connected()) {
        QMessageBox::warning(w_.window, QStringLiteral("Записать в несколько устройств"),
                             QStringLiteral("Сначала отключитесь от устройства."));
        return;
    }
    TdlgFleet dlg(w_.pages, w_.memo, w_.out, w_.window);
    if (execFleet)
        execFleet(dlg);
    else
        dlg.exec();
}

void TInstallerTools::mnuConsoleClick()
{
    if (!runner_->Connected())
        return;
    // The history belongs to the session it was typed in.
    QObject *session = w_.session ? w_.session->Thread() : nullptr;
    // The history is cleared when none is remembered or when Thread() returns another object; with
    // no session it is cleared at each opening.
    if (!historySession_ || session != historySession_) {
        consoleHistory_.clear();
        historySession_ = session;
    }
    TdlgConsole dlg(runner_, w_.window);
    dlg.SetHistory(consoleHistory_);
    if (execConsole)
        execConsole(dlg);
    else
        dlg.exec();
    // Copied back after the dialog closes, so the next opening in the same session starts with it.
    consoleHistory_ = dlg.History();
}
