/*
 * Builds the GPS page's two file rows and passes the work of saving or loading the receiver's
 * almanac and ephemeris to the worker. On the GUI thread, the click handlers check what they can,
 * post wcReadAlmanac or wcLoadAlmanac through PostCommand and lock both file fields. RunCommand
 * then runs on the worker: it disables the controls through the output queue, calls gpstransfer,
 * and enables them again even when the transfer throws. The worker reads the file names back
 * through FromUi at its file step, and results reach the labels only through ctx.Out and
 * ctx.MarkLabel.
 */
#include "history/fGPS.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "history/GpsTransfer.h"
#include "pages/PageExchange.h"
#include "session/OutArray.h"

const QString TformGPS::DialogTitle = QStringLiteral("Выбрать файл");
const QString TformGPS::DialogFilter = QStringLiteral("TXT (*.txt)");
const QString TformGPS::NotStarted = QStringLiteral("Считывание не начато: ");

namespace
{
// Widgets of one file row, returned by the row builder and then copied into the named members.
struct TFileRow {
    QLabel *label;
    QLineEdit *edit;
    QToolButton *choose;
    QPushButton *start;
    QLabel *result;
};
} // namespace

TformGPS::TformGPS(QWidget *parent)
    : TformIncl(QStringLiteral("formGPS"), QStringLiteral("GPS фиксация"), parent)
{
    RzGroupBox1 = addGroupBox(QStringLiteral("RzGroupBox1"), QStringLiteral("GPS фиксация"));
    auto *form = qobject_cast<QFormLayout *>(RzGroupBox1->layout());
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    // Builds one file row as four form rows: the label, then the edit with its choose button, then
    // the start button, then the result label.
    const auto row = [&](const QString &suffix, const QString &labelText, const QString &editName,
                         const QString &chooseName, const QString &chooseText,
                         const QString &startName, const QString &startText,
                         const QString &resultName) {
        TFileRow r;
        r.label = new QLabel(labelText, RzGroupBox1);
        r.label->setObjectName(QStringLiteral("Label") + suffix);
        RegisterControl(r.label, TControlKind::ckLabel);
        form->addRow(r.label);

        auto *line = new QWidget(RzGroupBox1);
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        r.edit = new QLineEdit(line);
        r.edit->setObjectName(editName);
        r.edit->setMinimumWidth(360);
        r.label->setBuddy(r.edit);
        // The buddy is not the edit's sibling, so a screen reader would not
        // find it by itself.
        r.edit->setAccessibleName(labelText);
        RegisterControl(r.edit, TControlKind::ckEdit, QString());
        r.choose = new QToolButton(line);
        r.choose->setObjectName(chooseName);
        r.choose->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
        r.choose->setToolTip(chooseText);
        r.choose->setAccessibleName(chooseText);
        h->addWidget(r.edit, 1);
        h->addWidget(r.choose);
        form->addRow(line);

        r.start = new QPushButton(startText, RzGroupBox1);
        r.start->setObjectName(startName);
        auto *buttonRow = new QHBoxLayout;
        buttonRow->addWidget(r.start);
        buttonRow->addStretch(1);
        form->addRow(buttonRow);

        // The outcome in words, so the reason for a red label can be read
        // and heard; the label's own text is its accessible name.
        r.result = new QLabel(RzGroupBox1);
        r.result->setObjectName(resultName);
        r.result->setWordWrap(true);
        r.result->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(r.result);
        return r;
    };

    const TFileRow save =
        row(QStringLiteral("1"), QStringLiteral("Имя файла для сохранения альманахов и эфемерид:"),
            QStringLiteral("etSave"), QStringLiteral("RzBitBtn1"),
            QStringLiteral("Выбрать файл для сохранения"), QStringLiteral("btnSaveAlEp"),
            QStringLiteral("Считать альманахи и эфемериды"), QStringLiteral("lbSaveResult"));
    // A 16 px gap between the save block and the load block.
    form->addItem(new QSpacerItem(0, 16));
    const TFileRow load =
        row(QStringLiteral("2"), QStringLiteral("Имя файла для загрузки альманахов и эфемерид:"),
            QStringLiteral("etLoad"), QStringLiteral("RzBitBtn2"),
            QStringLiteral("Выбрать файл для загрузки"), QStringLiteral("btnLoadAlEp"),
            QStringLiteral("Загрузить альманахи и эфемериды"), QStringLiteral("lbLoadResult"));
    // The named members are filled only after both rows exist; the connections below depend on
    // them.
    Label1 = save.label;
    etSave = save.edit;
    RzBitBtn1 = save.choose;
    btnSaveAlEp = save.start;
    lbSaveResult = save.result;
    Label2 = load.label;
    etLoad = load.edit;
    RzBitBtn2 = load.choose;
    btnLoadAlEp = load.start;
    lbLoadResult = load.result;

    connect(btnSaveAlEp, &QPushButton::clicked, this, [this] { btnSaveAlEpClick(); });
    connect(btnLoadAlEp, &QPushButton::clicked, this, [this] { btnLoadAlEpClick(); });
    connect(RzBitBtn1, &QToolButton::clicked, this, [this] { RzBitBtn1Click(); });
    connect(RzBitBtn2, &QToolButton::clicked, this, [this] { RzBitBtn2Click(); });
}

void TformGPS::btnSaveAlEpClick()
{
    // With no session hook the click does nothing, not even a message.
    if (!PostCommand)
        return;
    // A read whose file cannot be written would be lost after half a minute
    // with the receiver: refused before the first command.
    QString reason;
    if (!gpstransfer::CanWriteFile(etSave->text(), reason)) {
        lbSaveResult->setText(NotStarted + reason);
        return;
    }
    // The fields lock only when the command was actually posted; a refused post leaves them
    // editable.
    if (PostCommand(wcReadAlmanac))
        lockFileNames();
}

void TformGPS::btnLoadAlEpClick()
{
    // Unlike save, no file check is made before posting.
    if (PostCommand && PostCommand(wcLoadAlmanac))
        lockFileNames();
}

// The name the worker takes at its file step is the one shown when the
// command went: the fields stay locked until it ends.
void TformGPS::lockFileNames()
{
    etSave->setEnabled(false);
    etLoad->setEnabled(false);
}

QString TformGPS::chooseFile(bool save)
{
    // Opens in the current directory and shows only .txt files.
    QFileDialog dialog(this, DialogTitle, QDir::currentPath(), DialogFilter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(QStringLiteral("*.txt"));
    // A test hook replaces exec entirely, and its answer is returned as is.
    if (ExecFileDialog)
        return ExecFileDialog(dialog);
    // Cancel or an empty selection gives an empty string, which the callers treat as keeping the
    // old name.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// A cancelled dialog keeps the name the user had.
void TformGPS::RzBitBtn1Click()
{
    const QString file = chooseFile(true);
    if (!file.isEmpty())
        etSave->setText(QDir::toNativeSeparators(file));
}

void TformGPS::RzBitBtn2Click()
{
    const QString file = chooseFile(false);
    if (!file.isEmpty())
        etLoad->setText(QDir::toNativeSeparators(file));
}

// ---- worker thread ----

void TformGPS::putButtons(TPageContext &ctx, bool enabled)
{
    // Buttons are sent the text true or false through PutText, while the edits are switched by a
    // call queued on ctx.Out.
    const QString state = enabled ? QStringLiteral("true") : QStringLiteral("false");
    for (QObject *b : {static_cast<QObject *>(btnSaveAlEp), static_cast<QObject *>(btnLoadAlEp),
                       static_cast<QObject *>(RzBitBtn1), static_cast<QObject *>(RzBitBtn2)})
        ctx.Out->PutText(b, state);
    for (QLineEdit *e : {etSave, etLoad})
        ctx.Out->PutCall(e, [e, enabled] { e->setEnabled(enabled); });
}

bool TformGPS::RunCommand(unsigned char code, TPageContext &ctx)
{
    // Codes that are not this page's return false without touching the page.
    if (code != wcReadAlmanac && code != wcLoadAlmanac)
        return false;
    putButtons(ctx, false);
    try {
        code == wcReadAlmanac ? SaveGpsData(ctx) : LoadGpsData(ctx);
    } catch (...) {
        // Controls are restored before the exception propagates, so a failed transfer does not
        // leave the page disabled.
        putButtons(ctx, true);
        throw;
    }
    // Enabling here also unlocks the file fields that were locked when the command was posted.
    putButtons(ctx, true);
    return true;
}

void TformGPS::SaveGpsData(TPageContext &ctx)
{
    // The file name is fetched from the GUI at the moment gpstransfer asks for it; the lock keeps
    // it equal to what was shown when the command was posted.
    const gpstransfer::TSaveOutcome out = gpstransfer::SaveGpsData(
        *ctx.Dev, [this] { return FromUi([this] { return etSave->text(); }); });
    // Without pass-through nothing was read: the colour of the last save stays.
    if (out.accessOn)
        ctx.MarkLabel(Label1, out.Success());
    // The summary text is written whether or not pass-through was on.
    ctx.Out->PutText(lbSaveResult, out.Summary());
}

void TformGPS::LoadGpsData(TPageContext &ctx)
{
    // The time source is UtcNow when set, otherwise the system clock in UTC, asked only when the
    // transfer needs it.
    const gpstransfer::TLoadOutcome out = gpstransfer::LoadGpsData(
        *ctx.Dev, [this] { return FromUi([this] { return etLoad->text(); }); },
        [this] { return UtcNow ? UtcNow() : QDateTime::currentDateTimeUtc(); });
    // Unlike save, the label is marked on every load outcome.
    ctx.MarkLabel(Label2, out.Success());
    ctx.Out->PutText(lbLoadResult, out.Summary());
}
