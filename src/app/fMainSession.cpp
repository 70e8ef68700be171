// The main window's session handlers: connect, disconnect and the toolbar's
// page commands.
#include "app/fMain.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include "app/About.h"
#include "app/ConnectDlg.h"
#include "app/SplashDlg.h"
#include "history/fGPS.h"
#include "history/fHistory.h"
#include "pages/fCommon.h"
#include "pages/fEvents.h"
#include "pages/fFlags.h"
#include "pages/fIn.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/ProgramDir.h"
#include "session/MainThread.h"
#include "session/OutArray.h"
#include "session/Session.h"
#include "tools/InstallerTools.h"
#include "update/fUpdateIns.h"

// Order matters: the splash and update windows must exist before the session UI is filled, because
// it takes pointers into dlgSplash. The session host must exist before the installer tools, which
// take m_session.get(). All lambdas capture this and run later, so they re-check m_session where
// it may be null.
void TformMain::CreateSession()
{
    dlgSplash = new TdlgSplash(this);
    FormAbout = new TFormAbout(this);
    CreateUpdateWindows();

    TSessionUi ui;
    ui.out = m_out.get();
    ui.view.memo = Memo1;
    ui.view.splashStatus = dlgSplash->Panel2;
    ui.view.splashOk = dlgSplash->Button1;
    ui.panels = StatusPanels;
    ui.tbtnConnect = tbtnConnect;
    ui.mnuConnect = mnuConnect;
    ui.tbtnDisconnect = tbtnDisconnect;
    ui.mnuDisconnect = mnuDisconnect;
    // Actions that belong to a live session. The busy list below differs: it adds tv1 and
    // tbtnDisconnect but leaves out N1 and N2.
    ui.sessionActions = {tbtnRead, tbtnReadAll, tbtnWrite,   tbtnWriteAll,
                         N1,       N2,          tbtnDefault, tbtnDefaultAll};
    ui.view.busyControls = {tv1,         tbtnDisconnect, tbtnRead,    tbtnWrite,
                            tbtnReadAll, tbtnWriteAll,   tbtnDefault, tbtnDefaultAll};
    ui.view.busyComponents = {mnuFile->menuAction(), mnuConnections->menuAction(),
                              mnuProperties->menuAction(), mnuHelp->menuAction(),
                              mnuUpdate->menuAction()};
    for (TformIncl *page : m_pages)
        ui.view.pages << page;
    ui.view.resume = &Resume;
    // Errors from the session appear in a modal box titled with kAppTitle.
    ui.showError = [this](const QString &text) {
        QMessageBox::critical(this, QString::fromLatin1(kAppTitle), text);
    };
    ui.view.operating = &formEvents->Operating;
    ui.view.applyOperatingMode = [this] { formEvents->ApplyOperatingMode(); };
    ui.view.adaptToFirmware = [this](TController &c) { AdaptToFirmware(c); };
    ui.view.busyChanged = [this](bool busy) {
        formEvents->SetBusy(busy);
        formFlags->btnRST->setEnabled(!busy);
        for (QWidget *w : std::initializer_list<QWidget *>{
                 formGPS->btnSaveAlEp, formGPS->btnLoadAlEp, formGPS->RzBitBtn1, formGPS->RzBitBtn2,
                 formGPS->etSave, formGPS->etLoad})
            w->setEnabled(!busy);
    };
    ui.view.clearReconnectRequest = [this] { formUpdateIns->ClearReconnectRequest(); };
    ui.view.offerFirmwareUpdate = [this] {
        // Nothing is offered without a session or controller, or while the chip is unknown.
        // Otherwise the update window decides from the major and minor version.
        TController *c = m_session ? m_session->Controller() : nullptr;
        if (c && !c->ChipUnknown && formUpdateIns->Offered(c->VersionMajor, c->VersionMinor))
            formUpdateIns->FormShow();
    };
    ui.view.updateWindowVisible = [this] { return formUpdateIns->isVisible(); };
    // Maps the session's page pointer back to its tree caption. A pointer not among m_pages gives
    // an empty caption. Each page is converted to ISessionPage before comparing, so the comparison
    // uses the same base subobject address the session holds.
    ui.view.pageCaption = [this](ISessionPage *p) {
        for (const TformIncl *page : m_pages)
            if (static_cast<const ISessionPage *>(page) == p)
                return NodeText(page);
        return QString();
    };
    // A refusal goes to the page's label (cast to QLabel) and to the status bar.
    ui.view.showRefusal = [this](QObject *label, const QString &line) {
        TformIncl::ShowRefusal(qobject_cast<QLabel *>(label), line);
        ShowStatusMessage(line);
    };
    ui.stopUpdates = [this] { AbortUpdates(false); };
    // While the update window's UpdateState is 3, tbtnConnectClick skips the connect dialog. It
    // then uses the settings loaded from current.ini.
    m_connectUi.reconnectWithoutDialog = [this] { return formUpdateIns->UpdateState == 3; };
    m_session = std::make_unique<TSessionHost>(ui);

    TInstallerTools::TWindow tools;
    tools.window = this;
    tools.pages = m_pages;
    tools.session = m_session.get();
    tools.out = m_out.get();
    tools.memo = Memo1;
    tools.fileMenu = mnuFile;
    tools.fileBefore = mnuExit;
    tools.connectionsMenu = mnuConnections;
    tools.propertiesMenu = mnuProperties;
    tools.connectAction = mnuConnect;
    m_tools = new TInstallerTools(tools, this);
    // Added through m_session->Ui() because ui was already handed to the host at construction.
    m_session->Ui().sessionActions << m_tools->SessionActions();
    m_session->Ui().view.commandOwners << m_tools->CommandOwner();

    // Page buttons post their commands only while a session runs and is idle.
    auto post = [this](unsigned char code) { return m_session && m_session->Post(code); };
    // post returns false when there is no session, so page buttons fail quietly before
    // CreateSession completes and after the session is gone.
    formEvents->PostCommand = post;
    formEvents->IsConnected = [this] { return m_session && m_session->Connected(); };
    // A negative major is rejected before the minor test. Example: major -1 gives false whatever
    // the minor.
    formEvents->ConnectedAtLeast600 = [this](int minor) {
        return m_session && m_session->Controller() && m_session->Controller()->VersionMajor >= 0 &&
               m_session->Controller()->AtLeast600(minor);
    };
    // The flags page's reset reuses the same post with the wcResetFlags code.
    formFlags->PostResetFlags = [post] { return post(wcResetFlags); };
    formGPS->PostCommand = post;
    formHistory->PostCommand = post;
    // The history page checks Open(), not Connected() as the events page does.
    formHistory->IsConnected = [this] { return m_session && m_session->Open(); };
    // The page's commands are offered exactly when the toolbar's are: greyed
    // while disconnected, while the worker is busy and during an update.
    connect(tbtnRead, &QAction::enabledChanged, formHistory, &TformHistory::SetCommandsEnabled);
    // enabledChanged fires only on later changes, so the starting state is copied once by hand.
    formHistory->SetCommandsEnabled(tbtnRead->isEnabled());
    formHistory->SetStatusProgressBar(RzProgressBar1);
    // Straight into the memo: the export runs on this thread, and the queue
    // takes one producer at a time (the worker may be producing now).
    formHistory->MemoLine = [this](const QString &line) { MemoNow(line); };
}

// Shows or hides controls by firmware level. Example: a controller for which AtLeast600(30) is
// true and AtLeast600(38) false shows the FS box and radio buttons 3 and 4, but not the time
// button.
void TformMain::AdaptToFirmware(TController &c)
{
    formHistory->SetWideLayout(c.AtLeast600(24));

    const bool at27 = c.AtLeast600(27);
    for (QWidget *w : std::initializer_list<QWidget *>{formEvents->lbFS, formEvents->cbFS})
        w->setVisible(at27);
    for (QWidget *w : std::initializer_list<QWidget *>{formEvents->RadioButton3, formEvents->lbrb3,
                                                       formEvents->RadioButton4, formEvents->lbrb4})
        w->setVisible(at27);
    formFlags->SetBatteryColumnShown(at27);

    const bool at38 = c.AtLeast600(38);
    formEvents->lbTimeBtn->setVisible(at38);
    formEvents->cbTimeBtn->setVisible(at38);

    // The GPS node needs both level 41 and GPSfix/SL_AlEh set to "1" in current.ini. A missing key
    // reads as "0" and hides it. The block scope releases the ini before the node changes.
    bool gpsKey = false;
    {
        const TIniFile ini(ProgramDir() + QStringLiteral("current.ini"));
        gpsKey = ini.ReadString(QStringLiteral("GPSfix"), QStringLiteral("SL_AlEh"),
                                QStringLiteral("0")) == QLatin1String("1");
    }
    SetGpsNodeShown(c.AtLeast600(41) && gpsKey, c);

    formCommon->SetFixTridShown(c.AtLeast600(43));

    const bool at58 = c.AtLeast600(58);
    for (QWidget *w : formEvents->ModeControls58())
        w->setVisible(at58);
    // Hidden at every firmware level.
    formEvents->btnDontsleep00->setVisible(false);
    // Runs after the visibility changes above, so it can see which mode controls were just hidden
    // before UpdateModeControls refreshes them.
    formEvents->LeaveHiddenModes();
    formEvents->UpdateModeControls();

    formEvents->SetKindVisible(5, c.AtLeast600(62));
}

// Dereferences m_session unchecked, so it is valid only after CreateSession.
TSessionUi &TformMain::SessionUi()
{
    return m_session->Ui();
}

void TformMain::tbtnConnectClick()
{
    if (!m_session || RefusedDuringUpdate())
        return;
    TIniFile ini(ProgramDir() + QStringLiteral("current.ini"));
    TdlgConnect dlg(this);
    // m_connectReason is set only while the update window presses Connect. It appears as a title
    // suffix after an em dash.
    if (!m_connectReason.isEmpty())
        dlg.setWindowTitle(dlg.windowTitle() + QStringLiteral(" — ") + m_connectReason);
    QStringList ports;
    TdlgConnect::EnumComPorts(ports);
    dlg.ComPorts->addItems(ports);
    dlg.LoadSettings(ini);

    int result;
    const TConnectUi &hooks = m_connectUi;
    // The reconnect path waits 100 ms and processes pending events. It then acts as if the dialog
    // were accepted with the loaded settings.
    if (hooks.reconnectWithoutDialog && hooks.reconnectWithoutDialog()) {
        t3clock::SleepMs(100);
        QCoreApplication::processEvents();
        result = QDialog::Accepted;
    } else {
        result = hooks.execConnectDialog ? hooks.execConnectDialog(dlg) : dlg.exec();
    }

    TSessionUi &ui = m_session->Ui();
    // The phone is checked even when the dialog was cancelled. The error is shown only for an
    // accepted dialog.
    const QString phoneProblem = TdlgConnect::PhoneProblem(dlg.cbPhones->currentText());
    const bool dialable = phoneProblem.isEmpty();
    if (result == QDialog::Accepted && !dialable && ui.showError)
        ui.showError(phoneProblem);
    // No new link is opened if the session is already connected. Status panels 0 and 1 get the
    // port and phone only when OpenLink succeeds.
    if (result == QDialog::Accepted && dialable && !m_session->Connected() &&
        m_session->OpenLink(dlg.PortName(), false, dlg.cbPhones->currentText(),
                            dlg.cbRegWait->isChecked())) {
        ui.panels[0]->setText(dlg.ComPorts->currentText());
        ui.panels[1]->setText(dlg.cbPhones->currentText());
        // Start is handed a callback that shows the splash, through the execSplash hook when one
        // is set.
        m_session->Start([this] {
            return m_connectUi.execSplash ? m_connectUi.execSplash(*dlgSplash) : dlgSplash->exec();
        });
    }
    // Read again: the session may have written current.ini meanwhile.
    TIniFile after(ProgramDir() + QStringLiteral("current.ini"));
    // Settings are saved whether or not the dialog was accepted or the link opened.
    dlg.SaveSettings(after);
    after.UpdateFile();
}

void TformMain::tbtnDisconnectClick()
{
    // The update thread uses the session: it is aborted through its own
    // window (or by closing the program), never freed under it.
    if (RefusedDuringUpdate())
        return;
    // Delegates to the session's own handler, so teardown stays in one place.
    if (m_session)
        m_session->tbtnDisconnectClick();
}

// Each page command is refused unless the worker is idle; the pages are
// prepared only for a command that will run.
void TformMain::tbtnReadClick()
{
    // Nothing is posted without a controller or a selected page.
    if (RefusedDuringUpdate() || !m_session || !m_session->Controller() || !m_currentPage)
        return;
    // The page is captured now, so switching pages before the callback runs does not change the
    // target.
    TformIncl *page = m_currentPage;
    m_session->Post(wcReadPage, [this, page] {
        ShowStatusMessage(QString()); // like the labels' colours and tool tips
        page->BeginRead();
        // The controller is told the page only after BeginRead has prepared it.
        m_session->Controller()->SetCurrentPage(page);
    });
}

void TformMain::tbtnWriteClick()
{
    if (RefusedDuringUpdate() || !m_session || !m_session->Controller() || !m_currentPage)
        return;
    TformIncl *page = m_currentPage;
    m_session->Post(wcWritePage, [this, page] {
        ShowStatusMessage(QString()); // a refusal shown stays until the next run
        page->BeginWrite();
        m_session->Controller()->SetCurrentPage(page);
    });
}

void TformMain::tbtnReadAllClick()
{
    if (RefusedDuringUpdate() || !m_session || !m_session->Controller())
        return;
    // Every page is prepared, since the whole-device read fills them all.
    m_session->Post(wcReadAll, [this] {
        ShowStatusMessage(QString());
        for (TformIncl *page : m_pages)
            page->BeginRead();
    });
}

void TformMain::tbtnWriteAllClick()
{
    if (RefusedDuringUpdate() || !m_session || !m_session->Controller())
        return;
    m_session->Post(wcWriteAll, [this] {
        ShowStatusMessage(QString());
        for (TformIncl *page : m_pages)
            page->BeginWrite();
    });
}

void TformMain::mnuAboutClick()
{
    // Modal; returns when the About box closes.
    FormAbout->exec();
}
