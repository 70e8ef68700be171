/*
 * A settings page for engineering phone numbers and the dispatcher link, with an enable check box,
 * a grid of numbers, and an off / permanently on / on-for-minutes choice with a minutes field.
 * ApplyEnableRules keeps these consistent after every click, read, load or reset. The UI-thread
 * hooks commit or drop a cell still being edited, and keep the user's numbers while a device read
 * runs. ReadPhones and WritePhones run on the worker: they talk to the tracker through ctx.Dev,
 * put results on the screen through ctx.Out, and read the screen through FromUi. The numbers have
 * their own ini section, separate from the page's registered controls.
 */
#include "pages/fPhones.h"
#include "session/OutElements.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "device/DevTrevalo.h"
#include "pages/PageExchange.h"
#include "platform/IniFile.h"
#include "session/OutArray.h"

namespace
{

const QString kIniSection = QStringLiteral("EnPhones");
// Key prefix; slot 0 is stored as kIniKey + "1", so keys run one-based.
const QString kIniKey = QStringLiteral("EnPhone");
// The tracker's dispatcher value: 0 means on permanently, 255 means off, and any other value is a
// number of minutes.
constexpr int kDispOn = 0;
constexpr int kDispOff = 255;
// Shared by the header, every row and the fixed grid height, so all rows show without scrolling.
constexpr int kRowHeight = 24;

// Phone cells take at most 30 characters; backspace always works.
class TPhoneCellDelegate : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Only a line edit gets the length cap; any other editor is returned unchanged.
        if (auto *e = qobject_cast<QLineEdit *>(editor))
            e->setMaxLength(TformPhones::kMaxNumberLength);
        return editor;
    }
};

// The grid whose open cell editor can be finished from outside: the toolbar
// and the menus take no focus, so a number still being typed would
// otherwise never reach its cell.
class TPhoneGrid : public QTableWidget
{
  public:
    using QTableWidget::QTableWidget;

    // keep=true writes the editor's text into its cell before closing it; keep=false throws the
    // typed text away. Does nothing unless a cell is being edited and has an editor.
    void FinishEditor(bool keep)
    {
        if (state() != QAbstractItemView::EditingState)
            return;
        QWidget *editor = indexWidget(currentIndex());
        if (!editor)
            return;
        if (keep)
            commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
};

QString slotField(int slot)
{
    // Slots are zero-based and shown one-based, so slot 0 reads as number 1 in memos and refusals.
    return QStringLiteral("Инженерный номер %1").arg(slot + 1);
}

const QString kDispField = QStringLiteral("Диспетчерская связь");

} // namespace

TformPhones::TformPhones(QWidget *parent)
    : TformIncl(QStringLiteral("formPhones"), QStringLiteral("Инженерные номера"), parent)
{
    RzGroupBox1 = addGroupBox(QStringLiteral("RzGroupBox1"), QStringLiteral("Инженерные номера"));
    cbPhones = addCheckBox(QStringLiteral("cbPhones"), QString(),
                           QStringLiteral("Включить инженерные номера"), QStringLiteral("false"),
                           TControlKind::ckCheckBox, QStringLiteral("lbPhones"));
    // lbPhones is the label addCheckBox made; reads and writes mark it to show whether the
    // enabling flag got through.
    lbPhones = labelOf(cbPhones);

    Label1 = new QLabel(QStringLiteral("Номера"), RzGroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    RegisterControl(Label1, TControlKind::ckLabel);
    // The heading row is the grid's column header and the row numbers its
    // first, read-only column, so a screen reader hears "№" and "Телефон" as
    // headings and rows 1 to 10 under the numbers it sees.
    SG1 = new TPhoneGrid(kNumbers, 2, RzGroupBox1);
    SG1->setObjectName(QStringLiteral("SG1"));
    SG1->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Телефон")});
    QHeaderView *heading = SG1->horizontalHeader();
    heading->setSectionsClickable(false);
    heading->setSectionResizeMode(QHeaderView::Fixed);
    heading->setHighlightSections(false);
    heading->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    heading->setFixedHeight(kRowHeight);
    SG1->verticalHeader()->hide();
    SG1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SG1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SG1->setColumnWidth(0, 60);
    SG1->setColumnWidth(1, 247);
    for (int r = 0; r < kNumbers; ++r)
        SG1->setRowHeight(r, kRowHeight);
    // Width is both columns plus the frame on each side (with a frame of 1: 60 + 247 + 2 = 309).
    // Height is the rows plus one header row, each kRowHeight.
    SG1->setFixedSize(60 + 247 + 2 * SG1->frameWidth(),
                      (kNumbers + 1) * kRowHeight + 2 * SG1->frameWidth());
    SG1->setItemDelegate(new TPhoneCellDelegate(SG1));
    SG1->setAccessibleName(Label1->text());
    Label1->setBuddy(SG1);
    // The grid joins the group box's layout only when that layout is a QFormLayout.
    if (auto *form = qobject_cast<QFormLayout *>(RzGroupBox1->layout()))
        form->addRow(Label1, SG1);
    // Creates the items in both columns, so later code can rely on item(r, 1) existing.
    ResetGrid();

    RzRadioGroup1 =
        addGroupBox(QStringLiteral("RzRadioGroup1"), QStringLiteral("Диспетчерская связь"));
    // Default texts "1" for off and "0" for on mean a reset selects off.
    rbDispOff = addRadioButton(QStringLiteral("rbDispOff"), QStringLiteral("Выключена"),
                               QStringLiteral("1"));
    rbDispOn = addRadioButton(QStringLiteral("rbDispOn"), QStringLiteral("Включена постоянно"),
                              QStringLiteral("0"));
    rbDispOnTime = new QRadioButton(QStringLiteral("Включена на время (мин.)"), RzRadioGroup1);
    rbDispOnTime->setObjectName(QStringLiteral("rbDispOnTime"));
    // Registered by hand because it shares one form row with etTime.
    RegisterControl(rbDispOnTime, TControlKind::ckRadioButton, QStringLiteral("0"));
    etTime = new QLineEdit(QStringLiteral("1"), RzRadioGroup1);
    etTime->setObjectName(QStringLiteral("etTime"));
    // Three characters cover the 1 to 999 minutes that WritePhones accepts.
    etTime->setMaxLength(3);
    etTime->setAccessibleName(rbDispOnTime->text());
    RegisterControl(etTime, TControlKind::ckEdit, QStringLiteral("1"));
    if (auto *form = qobject_cast<QFormLayout *>(RzRadioGroup1->layout()))
        form->addRow(rbDispOnTime, etTime);

    // Programmatic changes (reads, ini, defaults) run the rules as clicks do.
    connect(cbPhones, &QCheckBox::toggled, this, [this] { cbPhonesClick(); });
    // Unchecking also emits toggled, so only the button being turned on runs its rule.
    connect(rbDispOff, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            rbDispOffClick();
    });
    connect(rbDispOn, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            rbDispOnClick();
    });
    // Runs on both check and uncheck, so leaving this choice also disables the minutes field.
    connect(rbDispOnTime, &QRadioButton::toggled, this, [this] { rbDispOnTimeClick(); });
    // Sets the first enable state from the defaults built above.
    ApplyEnableRules();
}

void TformPhones::ResetGrid()
{
    // Whatever is still being typed belongs to the numbers being replaced.
    static_cast<TPhoneGrid *>(SG1)->FinishEditor(false);
    for (int r = 0; r < kNumbers; ++r) {
        auto *number = new QTableWidgetItem(QString::number(r + 1));
        // The number column can be seen but not selected or edited, and its button-coloured
        // background marks it as a heading.
        number->setFlags(Qt::ItemIsEnabled);
        number->setBackground(QPalette().color(QPalette::Button));
        SG1->setItem(r, 0, number);
        SG1->setItem(r, 1, new QTableWidgetItem(QString()));
    }
}

void TformPhones::CommitNumbers()
{
    static_cast<TPhoneGrid *>(SG1)->FinishEditor(true);
}

QString TformPhones::Number(int slot) const
{
    const QTableWidgetItem *item = SG1->item(slot, 1);
    return item ? item->text() : QString();
}

void TformPhones::SetNumber(int slot, const QString &text)
{
    // Creates the cell when it is missing instead of dropping the text.
    if (QTableWidgetItem *item = SG1->item(slot, 1))
        item->setText(text);
    else
        SG1->setItem(slot, 1, new QTableWidgetItem(text));
}

void TformPhones::SetTimeEditEnabled(bool enabled)
{
    etTime->setEnabled(enabled);
    QPalette p = etTime->palette();
    // A disabled field takes the button colour as its background, so it looks inactive as well as
    // being inactive.
    p.setColor(QPalette::Base, QPalette().color(enabled ? QPalette::Base : QPalette::Button));
    etTime->setPalette(p);
}

void TformPhones::ApplyEnableRules()
{
    // Forcing rbDispOff re-enters through its toggled signal.
    if (m_applyingRules)
        return;
    m_applyingRules = true;
    const bool on = cbPhones->isChecked();
    // With numbers disabled, the dispatcher choice is forced to off before the radios are
    // disabled.
    if (!on)
        rbDispOff->setChecked(true);
    for (QRadioButton *rb : {rbDispOff, rbDispOn, rbDispOnTime})
        rb->setEnabled(on);
    // The minutes field is usable only when numbers are on and the timed choice is selected.
    SetTimeEditEnabled(on && rbDispOnTime->isChecked());
    m_applyingRules = false;
}

void TformPhones::cbPhonesClick()
{
    ApplyEnableRules();
}

void TformPhones::rbDispOffClick()
{
    SetTimeEditEnabled(false);
    ApplyEnableRules();
}

void TformPhones::rbDispOnClick()
{
    SetTimeEditEnabled(false);
    ApplyEnableRules();
}

void TformPhones::rbDispOnTimeClick()
{
    // Also when cbPhones is off, where the rules move the choice back to off.
    ApplyEnableRules();
}

void TformPhones::BeginRead()
{
    TformIncl::BeginRead();
    // Commits first, so that text being typed counts as the user's number and is kept.
    CommitNumbers();
    // A second read before the first ended keeps what the user had.
    if (m_keptNumbers.isEmpty())
        for (int r = 0; r < kNumbers; ++r)
            m_keptNumbers << Number(r);
    ResetGrid();
    // Marks every phone cell as still waiting for a read; ReadEnded gives back the kept number to
    // any cell that is still marked.
    for (int r = 0; r < kNumbers; ++r)
        SG1->item(r, 1)->setData(kReadPendingRole, true);
    ApplyEnableRules();
}

void TformPhones::ReadEnded()
{
    TformIncl::ReadEnded();
    // The loop is bounded by the kept list, so with nothing kept nothing is restored.
    for (int r = 0; r < kNumbers && r < m_keptNumbers.size(); ++r) {
        QTableWidgetItem *item = SG1->item(r, 1);
        if (item && item->data(kReadPendingRole).isValid()) {
            item->setData(kReadPendingRole, QVariant());
            SetNumber(r, m_keptNumbers[r]);
        }
    }
    // Clearing the list lets the next BeginRead keep the numbers shown at that time.
    m_keptNumbers.clear();
    ApplyEnableRules();
}

void TformPhones::BeginWrite()
{
    TformIncl::BeginWrite();
    // The worker reads the grid next, so an open editor is committed first.
    CommitNumbers();
}

void TformPhones::SetDefaults()
{
    TformIncl::SetDefaults();
    // The defaults may change the check box or radios, so the enable rules run again.
    ApplyEnableRules();
}

QStringList TformPhones::IniSections() const
{
    // Both sections count when HoldsPageSettings decides whether the file holds values for this
    // page.
    return {PageName(), kIniSection};
}

void TformPhones::LoadFromIni(TIniFile &ini)
{
    TformIncl::LoadFromIni(ini);
    static_cast<TPhoneGrid *>(SG1)->FinishEditor(false);
    for (int slot = 0; slot < kNumbers; ++slot)
        SetNumber(slot,
                  ini.ReadString(kIniSection, kIniKey + QString::number(slot + 1), QString()));
    ApplyEnableRules();
}

void TformPhones::SaveToIni(TIniFile &ini)
{
    TformIncl::SaveToIni(ini);
    // Commits first so that a number still being typed is saved.
    CommitNumbers();
    for (int slot = 0; slot < kNumbers; ++slot)
        ini.WriteString(kIniSection, kIniKey + QString::number(slot + 1), Number(slot));
}

// ---- worker thread ----

void TformPhones::ReadPhones(TPageContext &ctx)
{
    TDevTrevalo &dev = *ctx.Dev;
    bool on = false;
    // The check box changes only when the flag was read; the label shows success or failure either
    // way.
    const bool enaOk = dev.ReadEnaing(on);
    ctx.MarkLabel(lbPhones, enaOk);
    if (enaOk)
        ctx.Out->PutBool(cbPhones, on);

    // Only a successful read fills a cell: an echo or an error text must
    // never become a stored number.
    bool allNumbers = true;
    for (int slot = 0; slot < kNumbers; ++slot) {
        QString text;
        if (dev.ReadIng(slot, text)) {
            ctx.Out->PutGridCell(SG1, text, slot, 1);
        } else {
            allNumbers = false;
            ctx.Memo(slotField(slot) + QStringLiteral(": не прочитан"));
        }
    }
    ctx.MarkLabel(Label1, allNumbers);

    int disp = 0;
    // Without a dispatcher value the radios and the minutes field keep what they had.
    if (!dev.ReadDisp(disp)) {
        ctx.Memo(kDispField + QStringLiteral(": значение не прочитано"));
        return;
    }
    // The radio buttons' toggled handlers apply the enable rules as the
    // values arrive on the screen.
    if (disp == kDispOn) {
        ctx.Out->PutBool(rbDispOn, true);
    } else if (disp == kDispOff) {
        ctx.Out->PutBool(rbDispOff, true);
    } else if (PageIo::Fits(ctx, nullptr, etTime, QString::number(disp), kDispField)) {
        ctx.Out->PutBool(rbDispOnTime, true);
        ctx.Out->PutText(etTime, QString::number(disp));
    }
}

void TformPhones::WritePhones(TPageContext &ctx)
{
    using namespace PageIo;
    TDevTrevalo &dev = *ctx.Dev;

    // Runs on the UI thread. When every slot is empty, the check box is cleared on screen before
    // Checked reads it, so the device is told the numbers are disabled.
    const bool allEmpty = FromUi([this] {
        CommitNumbers();
        for (int slot = 0; slot < kNumbers; ++slot)
            if (!Number(slot).isEmpty())
                return false;
        return true;
    });
    if (allEmpty)
        RunOnUiThread([this] { cbPhones->setChecked(false); });
    ctx.MarkLabel(lbPhones, dev.WriteEnaing(Checked(cbPhones)));

    bool allNumbers = true;
    for (int slot = 0; slot < kNumbers; ++slot) {
        const QString text = FromUi([this, slot] {
            CommitNumbers();
            return Number(slot);
        });
        // A slot whose text TakeText refuses is not written, and the numbers label shows the
        // failure.
        if (!TakeText(ctx, nullptr, slotField(slot), text, true)) {
            allNumbers = false;
            continue;
        }
        if (!dev.WriteIng(slot, text)) {
            allNumbers = false;
            ctx.Memo(slotField(slot) + QStringLiteral(": не записан"));
        }
    }
    ctx.MarkLabel(Label1, allNumbers);

    // Off is used when neither on choice is checked.
    int disp = kDispOff;
    if (Checked(rbDispOn)) {
        disp = kDispOn;
    } else if (!Checked(rbDispOff)) {
        // The tracker reads 0 and 255 as "on permanently" and "off".
        const QString text = Text(etTime);
        // Example: "30" writes 30, while "255" or "0" is refused and the value is not written,
        // because 255 would mean off.
        if (!PageValues::ParseNumber(text, 1, 999, disp) || disp == kDispOff) {
            Refuse(ctx, nullptr, kDispField,
                   QStringLiteral("время \"%1\" не записано, нужно число минут от 1 до 999, "
                                  "кроме 255")
                       .arg(PageValues::Printable(text)));
            return;
        }
    }
    if (!dev.WriteDisp(disp))
        ctx.Memo(kDispField + QStringLiteral(": значение не записано"));
}
