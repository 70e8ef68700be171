/*
 * Offers the built-in firmware image to the connected tracker, runs a TUpdateThread worker, and
 * shows its progress through the IUpdateView calls this dialog implements. UpdateState drives the
 * exit button. It is 0 when idle, 1 once the update button is pressed, 2 after the worker's
 * UpdateRunning, and 3 after success or a failed start. States 2 and 3 leave through Leave, which
 * hangs up and presses connect. The main window is reached only through the TUpdateHost callbacks,
 * each tested before use. A worker is always passed through Abort (terminate, stop request, wait)
 * before it is freed.
 */
#include "fUpdateIns.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "FirmwareImage.h"
#include "device/DevTrevalo.h"
#include "link/ModemWorker.h"
#include "session/Controller.h"
#include "session/MainThread.h"

TformUpdateIns::TformUpdateIns(const TUpdateHost &host, QWidget *parent)
    : QDialog(parent), host_(host)
{
    setObjectName(QStringLiteral("formUpdateIns"));
    setWindowTitle(QStringLiteral("Перепрошивка панели"));
    // CustomizeWindowHint with only the title hint gives a title bar without a close button, and
    // reject() is overridden, so btnExit is the only way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    setModal(false);

    // A size of 0 keeps the label's default point size; bold is applied either way.
    auto label = [this](const char *name, const QString &text, bool bold, int size) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        QFont f = l->font();
        f.setBold(bold);
        if (size)
            f.setPointSize(size);
        l->setFont(f);
        return l;
    };
    Label2 = label("Label2", QStringLiteral("Текущая версия прошивки панели:"), false, 0);
    lbOldName = label("lbOldName", QString(), true, 14);
    Label1 =
        label("Label1", QStringLiteral("Доступна следующая версия для перепрошивки:"), false, 0);
    lbNewName = label("lbNewName", QString(), true, 14);
    lbError = label("lbError", QString(), true, 0);
    lbError->setWordWrap(true);
    lbStopped = label("lbStopped", QString(), false, 0);
    lbStopped->setWordWrap(true);
    lbStopped->setVisible(false);
    lbTimeAfterHead = label("lbTimeAfterHead", QStringLiteral("Времени прошло:"), false, 0);
    lbTimeAfter = label("lbTimeAfter", QString(), false, 0);
    lbTimeLostHead = label("lbTimeLostHead", QStringLiteral("Времени осталось:"), false, 0);
    lbTimeLost = label("lbTimeLost", QString(), false, 0);
    RzProgressBar1 = new QProgressBar(this);
    RzProgressBar1->setObjectName(QStringLiteral("RzProgressBar1"));
    RzProgressBar1->setAccessibleName(QStringLiteral("Ход перепрошивки"));
    btnUpdateVer = new QPushButton(QStringLiteral("Перепрошить панель"), this);
    btnUpdateVer->setObjectName(QStringLiteral("btnUpdateVer"));
    btnExit = new QPushButton(QStringLiteral("Выйти без перепрошивки"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setAutoDefault(false);

    auto *times = new QGridLayout;
    times->addWidget(lbTimeAfterHead, 0, 0);
    times->addWidget(lbTimeAfter, 0, 1);
    times->addWidget(lbTimeLostHead, 1, 0);
    times->addWidget(lbTimeLost, 1, 1);
    times->setColumnStretch(1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnUpdateVer);
    buttons->addWidget(btnExit);
    auto *v = new QVBoxLayout(this);
    for (QWidget *w : {static_cast<QWidget *>(Label2), static_cast<QWidget *>(lbOldName),
                       static_cast<QWidget *>(Label1), static_cast<QWidget *>(lbNewName)})
        v->addWidget(w);
    v->addSpacing(8);
    v->addWidget(lbError);
    v->addWidget(lbStopped);
    v->addLayout(times);
    v->addWidget(RzProgressBar1);
    v->addLayout(buttons);
    setMinimumWidth(460);

    connect(btnUpdateVer, &QPushButton::clicked, this, [this] { btnUpdateVerClick(); });
    connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });

    // Creation: the images, their version, nothing started.
    UpdateState = 0;
    LoadBuiltInImages(Image1, Image2);
    if (!Image1.isEmpty())
        ParseImageVersion(Image1[0], ImageMajor, ImageMinor);
    ShowTimes(false);
    Speak(lbOldName, QString());
    Speak(lbNewName, QString());
}

TformUpdateIns::~TformUpdateIns()
{
    // A running worker is stopped and waited for here, so it never calls into a destroyed view.
    Abort();
}

QString TformUpdateIns::CaptionSuffix() const
{
    // Both version parts must be non-zero and the image must have a line, whose text goes into the
    // caption.
    if (ImageMajor != 0 && ImageMinor != 0 && !Image1.isEmpty())
        return QStringLiteral(" (Update ") + Image1[0] + QLatin1Char(')');
    return QString();
}

bool TformUpdateIns::Offered(int versionMajor, int versionMinor) const
{
    // UpdateNotOffered returns a reason against the update; an empty reason means it is offered,
    // provided the image's version parsed to non-negative numbers.
    return !Image1.isEmpty() && ImageMajor >= 0 && ImageMinor >= 0 &&
           UpdateNotOffered(Image1[0], versionMajor, versionMinor).isEmpty();
}

void TformUpdateIns::Speak(QLabel *label, const QString &name)
{
    // A screen reader hears the value, not only the label's name.
    label->setAccessibleName(name.isEmpty() ? label->text()
                                            : name + QStringLiteral(": ") + label->text());
}

void TformUpdateIns::ShowTimes(bool shown)
{
    for (QLabel *l : {lbTimeAfterHead, lbTimeAfter, lbTimeLostHead, lbTimeLost})
        l->setVisible(shown);
}

void TformUpdateIns::SetError(const QString &text, const char *color)
{
    // lbError carries plain status lines as well as errors; only the colour tells them apart.
    lbError->setText(text);
    lbError->setStyleSheet(QStringLiteral("color: %1").arg(QLatin1String(color)));
    Speak(lbError, QString());
}

void TformUpdateIns::showEvent(QShowEvent *e)
{
    if (parentWidget()) {
        const QRect p = parentWidget()->frameGeometry();
        // adjustSize comes first so rect() already has the final size when the window is centred
        // on the parent's frame.
        adjustSize();
        move(p.center() - rect().center());
    }
    QDialog::showEvent(e);
}

void TformUpdateIns::FormShow()
{
    // A worker from an earlier showing has ended by now; Abort only frees it, and a new one is
    // created on the next update click.
    Abort(); // a worker of an earlier session has ended; free it
    UpdateState = 0;
    if (host_.lockMain)
        host_.lockMain();
    btnUpdateVer->setEnabled(true);
    btnExit->setEnabled(true);
    btnExit->setText(QStringLiteral("Выйти без перепрошивки"));
    ShowTimes(false);
    // The 0 to 100 range holds until the worker reports its block total through
    // UpdateProgressTotal.
    RzProgressBar1->setRange(0, 100);
    RzProgressBar1->setValue(0);
    Label1->setVisible(true);
    lbNewName->setVisible(true);
    SetError(QString(), "black");
    lbStopped->clear();
    lbStopped->setVisible(false);
    // Without a session the controller callback may return null; the current version is then left
    // blank.
    TController *c = host_.controller ? host_.controller() : nullptr;
    lbOldName->setText(c ? c->VersionText : QString());
    lbNewName->setText(Image1.isEmpty() ? QString() : Image1[0]);
    Speak(lbOldName, Label2->text());
    Speak(lbNewName, Label1->text());
    show();
    raise();
    btnUpdateVer->setFocus();
}

void TformUpdateIns::btnUpdateVerClick()
{
    TController *c = host_.controller ? host_.controller() : nullptr;
    // Without a session there is nothing to update and the state stays 0.
    if (!c)
        return;
    // State 1 is set before the worker exists, so an exit click from here on aborts and then leads
    // out through Leave.
    UpdateState = 1;
    btnUpdateVer->setEnabled(false);
    btnExit->setEnabled(true);
    btnExit->setText(QStringLiteral("Выйти без перепрошивки"));
    SetError(QString(), "black");
    ShowTimes(true);
    try {
        // The session's worker ends without hanging up: this window is shown.
        if (host_.stopWorker)
            host_.stopWorker();
        const QString chip = host_.flashChip ? host_.flashChip() : QString();
        // ChooseImage picks by the flash chip; a result of 2 sends Image2, and any other result
        // sends Image1.
        const int number = ChooseImage(chip);
        TUpdateJob job = TUpdateThread::BuiltInJob(number == 2 ? Image2 : Image1, number,
                                                   c->Modem->Phone(), chip);
        if (host_.prepareBackup)
            job.beforeLoader = host_.prepareBackup(*c);
        thread_ = std::make_unique<TUpdateThread>(c, std::move(job), this, host_.resume);
        // Copied before start() so the worker reads the dialog's wait, which tests can shorten.
        thread_->ReprogramWaitMs = ReprogramWaitMs;
        thread_->start();
    } catch (const std::exception &) {
        btnUpdateVer->setEnabled(false);
        btnExit->setEnabled(true);
        // A failed setup is treated as finished, so exit goes through Leave and reconnects without
        // the connect dialog.
        UpdateState = 3;
    }
}

bool TformUpdateIns::Running() const
{
    return thread_ && thread_->isRunning();
}

void TformUpdateIns::Abort()
{
    if (!thread_)
        return;
    // Terminate comes first, so the worker's window steps are skipped from then on. The
    // controller's stop request ends its link exchange, and only after the wait is the object
    // freed.
    if (thread_->isRunning()) {
        thread_->Terminate();
        if (TController *c = host_.controller ? host_.controller() : nullptr)
            c->RequestStop();
        WaitForWorker(thread_.get());
    }
    thread_.reset();
}

void TformUpdateIns::Leave()
{
    // The version panel is cleared, the main window unlocked, and the line hung up before connect
    // is pressed, so the new connection starts from a freed session.
    if (host_.setVersionPanel)
        host_.setVersionPanel(QString());
    if (host_.unlockMain)
        host_.unlockMain();
    hide();
    if (host_.disconnect)
        host_.disconnect();
    // State 3 makes the connect handler skip its dialog.
    if (host_.pressConnect)
        host_.pressConnect();
}

void TformUpdateIns::btnExitClick()
{
    // In every state but 0 a worker may exist; Abort's exceptions are swallowed so the button
    // still leads out.
    if (UpdateState != 0) {
        try {
            Abort();
        } catch (...) {
        }
        // A worker stopped before it began never says running; the window
        // must still lead out instead of staying open with nothing to do.
        if (UpdateState == 1)
            UpdateState = 2;
    }
    switch (UpdateState) {
    // Nothing was started, so the session stays connected and the window only hides.
    case 0:
        if (host_.unlockMain)
            host_.unlockMain();
        hide();
        break;
    case 3:
        Leave();
        break;
    case 2:
        // Disabled first so a second click cannot start another Leave.
        btnExit->setEnabled(false);
        Leave();
        break;
    default:
        break;
    }
}

void TformUpdateIns::UpdateStatus(const QString &text)
{
    SetError(text, "black");
}

void TformUpdateIns::UpdateProgressTotal(int total)
{
    RzProgressBar1->setRange(0, total);
    RzProgressBar1->setValue(0);
}

void TformUpdateIns::UpdateProgressStep()
{
    // The bar never goes past its maximum, however many steps the worker reports.
    if (RzProgressBar1->value() < RzProgressBar1->maximum())
        RzProgressBar1->setValue(RzProgressBar1->value() + 1);
}

void TformUpdateIns::UpdateProgressComplete()
{
    // The bar is filled even when fewer steps arrived than the total.
    RzProgressBar1->setValue(RzProgressBar1->maximum());
}

void TformUpdateIns::UpdateElapsed(const QString &text)
{
    lbTimeAfter->setText(text);
    Speak(lbTimeAfter, lbTimeAfterHead->text());
}

void TformUpdateIns::UpdateRemaining(const QString &text)
{
    lbTimeLost->setText(text);
    Speak(lbTimeLost, lbTimeLostHead->text());
}

void TformUpdateIns::UpdateLockExit()
{
    // The button is enabled again by UpdateSuccess or UpdateError.
    btnExit->setEnabled(false);
}

void TformUpdateIns::UpdateSuccess()
{
    // State 3 makes UpdateError ignore any later call and makes exit lead out through Leave.
    UpdateState = 3;
    btnUpdateVer->setEnabled(false);
    if (host_.setVersionPanel)
        host_.setVersionPanel(lbNewName->text());
    // The new version becomes the current one, so the offer lines are hidden.
    lbOldName->setText(lbNewName->text());
    Speak(lbOldName, Label2->text());
    Label1->setVisible(false);
    lbNewName->setVisible(false);
    btnExit->setText(QStringLiteral("Завершить перепрошивку"));
    btnExit->setEnabled(true);
    SetError(QStringLiteral("Перепрошивка успешно завершена!"), "green");
}

void TformUpdateIns::UpdateError()
{
    // Only state 2 shows the error; after success (3) or before the worker said running, the call
    // does nothing.
    if (UpdateState != 2)
        return;
    SetError(QStringLiteral("В процессе перепрошивки возникли ошибки!"), "red");
    // Nothing is left to wait for: a stale estimate would say otherwise.
    lbTimeLost->clear();
    Speak(lbTimeLost, lbTimeLostHead->text());
    btnUpdateVer->setEnabled(false);
    btnExit->setEnabled(true);
}

void TformUpdateIns::UpdateStopped(const QString &text)
{
    lbStopped->setText(text);
    // The label's own text is its accessible name, with no heading.
    lbStopped->setAccessibleName(text);
    lbStopped->setVisible(true);
    // The wrapped lines need their height: the window grows, nothing overlaps.
    if (layout())
        layout()->activate();
    adjustSize();
}

QString TformUpdateIns::ReconnectReason() const
{
    // Only a state-2 exit, a failed or aborted run, asks to reconnect. The message depends on
    // whether the stopped text contains the word for "will continue", which marks an update that
    // can be resumed.
    if (UpdateState != 2)
        return QString();
    return lbStopped->text().contains(QStringLiteral("продолжится"))
               ? QStringLiteral("перепрошивка прервана, подключитесь снова для её продолжения")
               : QStringLiteral("перепрошивка не удалась, подключитесь снова");
}
