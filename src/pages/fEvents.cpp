/*
 * Builds and runs a tracker's events-and-outputs settings page. It holds input-trigger boxes for
 * history and flags, five operating modes with period, hold-time and on-line fields, four
 * sleep-mode buttons, two alarm phones with delivery-kind lists, and an SMS-over-GPRS switch. The
 * constructor builds the groups, hides controls that only some trackers offer, and wires handlers
 * that normalize typed periods and keep enabled states consistent. The worker thread reads and
 * writes the device in ReadEvents, WriteEvents and SendSleepMode: it reads controls through FromUi
 * or RunOnUiThread, queues values back on the TOutArray, and queues UI work that must follow those
 * values as numbered steps through a hidden edit.
 */
#include "pages/fEvents.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "device/DevTrevalo.h"
#include "link/ModemWorker.h"
#include "pages/PageExchange.h"
#include "pages/fGPRS.h"
#include "platform/IniFile.h"
#include "session/OutArray.h"

namespace
{

constexpr int kMinPeriod = 10;       // minutes
// This is 10080 minutes. NormalizePeriod turns any longer period into 07:00:00, and ReadEvents
// refuses a device period above it.
constexpr int kMaxPeriod = 7 * 1440; // a week
constexpr int kMinOnline = 2;        // minutes
constexpr int kMaxOnline = 1092;     // 0xFFF0 seconds
const char kDefaultAlarmNumber[] = "+79000000000";
// The first entry of DeliveryKinds, so it is kind number 0 on the device and index 0 in each list
// while kind 1 is visible. RebuildKindLists also uses it as the caption of a list with no
// selection.
const char kNotUsed[] = "Номер не используется";
const char kNothingSelected[] = "не выбрано значение, ничего не записано";

// Nine captions in half-second steps. WriteEvents sends the chosen index plus 2, so "1" sends 2
// and "5" sends 10, twice the shown seconds.
const QStringList &HoldTimes()
{
    static const QStringList items{
        QStringLiteral("1"),   QStringLiteral("1,5"), QStringLiteral("2"),
        QStringLiteral("2,5"), QStringLiteral("3"),   QStringLiteral("3,5"),
        QStringLiteral("4"),   QStringLiteral("4,5"), QStringLiteral("5")};
    return items;
}

// Four captions. The chosen index is written through TDevTrevalo::ActivetimeCodes, and
// DecodeActivetime turns a read code back into an index.
const QStringList &FixTimes()
{
    static const QStringList items{QStringLiteral("до фиксации"), QStringLiteral("5 минут"),
                                   QStringLiteral("10 минут"), QStringLiteral("15 минут")};
    return items;
}

// Pads to at least two digits: 7 gives "07", and a wider number such as 120 stays whole.
QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// A masked field's digits: the mask's blanks are dropped by text(), so a
// partly filled field reads like a number typed right-aligned; any other
// blank counts as "0".
bool FieldNumber(const QString &text, int &value)
{
    QString t = text;
    t.replace(QLatin1Char(' '), QLatin1Char('0'));
    // An empty field reads as 0 instead of failing; an all-empty triple then totals 0 and
    // NormalizePeriod gives its default.
    if (t.isEmpty()) {
        value = 0;
        return true;
    }
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    // Nine digits at most keep toInt within int, since 999999999 fits.
    if (t.size() > 9)
        return false;
    value = t.toInt();
    return true;
}

// Writes a text without moving the caret, so typing over a masked field
// goes on where it was.
void SetFieldText(QLineEdit *edit, const QString &text)
{
    // Returning on equal text avoids setText, which would emit textChanged and run the normalizing
    // handlers again.
    if (edit->text() == text)
        return;
    const int pos = edit->cursorPosition();
    edit->setText(text);
    edit->setCursorPosition(pos);
}

QIcon PaintIcon(int image)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Image numbers are positions in ilTEL's list, picked by the image field of DeliveryKinds. Any
    // number outside 0 to 4, such as 5, draws the envelope.
    switch (image) {
    case 0: // not used: a struck-out circle
        p.setPen(QPen(QColor(150, 150, 150), 2));
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.drawLine(QPointF(4, 12), QPointF(12, 4));
        break;
    case 1: // alarm
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 40, 40));
        p.drawEllipse(QRectF(3, 3, 10, 10));
        break;
    case 2: // antenna
        p.setPen(QPen(QColor(60, 60, 60), 2));
        p.drawLine(QPointF(8, 3), QPointF(8, 14));
        p.drawArc(QRectF(3, 1, 10, 8), 30 * 16, 120 * 16);
        break;
    case 3: { // GSM data: two stacked bit rows
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 110, 200));
        // A 2 by 3 checkerboard: cells where row plus column is even are squares, the rest are
        // dots.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                if ((row + col) % 2 == 0)
                    p.drawRect(QRectF(2 + col * 4.5, 3 + row * 6, 3, 4));
                else
                    p.drawEllipse(QRectF(2 + col * 4.5, 3 + row * 6, 3, 4));
        break;
    }
    case 4: { // voice: a handset
        QPainterPath path;
        path.moveTo(3, 5);
        path.cubicTo(3, 11, 7, 14, 12, 14);
        path.lineTo(13, 11);
        path.lineTo(10, 10);
        path.lineTo(9, 11);
        path.cubicTo(7, 10, 6, 9, 5, 7);
        path.lineTo(6, 6);
        path.lineTo(5, 3);
        path.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 140, 60));
        p.drawPath(path);
        break;
    }
    default: // SMS: an envelope
        p.setPen(QPen(QColor(170, 110, 20), 1.5));
        p.setBrush(QColor(255, 235, 170));
        p.drawRect(QRectF(1.5, 4, 13, 9));
        p.drawLine(QPointF(1.5, 4), QPointF(8, 9.5));
        p.drawLine(QPointF(14.5, 4), QPointF(8, 9.5));
        break;
    }
    return QIcon(pm);
}

// The open list draws its entries as menu items, which need more room than
// the closed box, yet it is only as wide as the box: this much keeps every
// caption whole.
int OpenListWidth(const QComboBox *list)
{
    const QAbstractItemView *view = list->view();
    const QFontMetrics fm = view->fontMetrics();
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.decorationSize = list->iconSize();
    int widest = 0;
    for (int i = 0; i < list->count(); ++i) {
        option.rect = QRect(0, 0, fm.horizontalAdvance(list->itemText(i)), fm.height());
        const QModelIndex index = list->model()->index(i, list->modelColumn());
        widest = std::max(widest, view->itemDelegate()->sizeHint(option, index).width());
    }
    // Both the view's frame and the style's default frame are added once for each side, hence the
    // factor 2.
    return widest +
           2 * (view->frameWidth() + list->style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
}

// Step 4 of the sleep-mode click runs even when an error cuts it short.
template <typename F> struct TFinally {
    F f;
    // The destructor runs f on any scope exit, including an early return or an exception.
    ~TFinally() { f(); }
};
// Lets "TFinally done{lambda}" deduce F from the lambda's type.
template <typename F> TFinally(F) -> TFinally<F>;

} // namespace

// The array position is the kind number sent to and read from the device, for example 0 for not
// used and 2 for SMS. m_kindVisible and KindPosition count from 1. The number after each caption
// picks its icon from ilTEL.
const std::array<TDeliveryKind, 5> TformEvents::DeliveryKinds{{
    {kNotUsed, 0},
    {"Цифровой канал GSM", 3},
    {"SMS", 5},
    {"Голосовой звонок", 4},
    {"SMS в формате Zelmora", 5},
}};

// Shows a modal box and returns the pressed button. As a static hook it can be replaced, and every
// confirmation of the sleep-mode click goes through it.
TformEvents::AskFn TformEvents::AskHook = [](QWidget *parent, QMessageBox::Icon icon,
                                             const QString &title, const QString &text,
                                             QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
};

// Waits by running a local event loop until a single-shot timer quits it, so painting, timers and
// queued events keep being handled during the wait.
std::function<void(int)> TformEvents::WaitHook = [](int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
};

// Returns the caption's 1-based position, or 0 when no kind has it: "SMS" gives 3, which
// WriteEvents turns into kind number 2.
int TformEvents::KindPosition(const QString &caption)
{
    for (std::size_t i = 0; i < DeliveryKinds.size(); ++i)
        if (caption == QString::fromUtf8(DeliveryKinds[i].caption))
            return static_cast<int>(i) + 1;
    return 0;
}

const QList<QIcon> &TformEvents::ilTEL()
{
    // Built once, on first use; the lambda paints six icons, one per image number 0 to 5.
    static const QList<QIcon> icons = [] {
        QList<QIcon> list;
        for (int i = 0; i < 6; ++i)
            list << PaintIcon(i);
        return list;
    }();
    return icons;
}

// ---------------------------------------------------------------- construction

TformEvents::TformEvents(QWidget *parent)
    : TformIncl(QStringLiteral("formEvents"), QStringLiteral("Настройки событий, выходов"), parent)
{
    // Every kind starts visible until LoadFromIni, SetKindVisible or the GPRS switch changes that.
    m_kindVisible.fill(true);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    static_cast<QBoxLayout *>(Content()->layout())->addLayout(top);
    BuildHistoryGroup();
    top->addWidget(gbHistoryEvents);
    BuildFlagGroup();
    top->addWidget(gbFlagEvents);
    top->addStretch(1);
    BuildModeGroup();
    BuildPhoneGroup();
    BuildSmsGroup();
    // Spare height stays below the groups instead of stretching them.
    static_cast<QBoxLayout *>(Content()->layout())->addStretch(1);

    // A hidden edit that receives the serial numbers queued by QueueUiStep; its textChanged runs
    // the next queued step on the UI thread.
    m_uiStepInbox = new QLineEdit(this);
    m_uiStepInbox->setObjectName(QStringLiteral("UiStepInbox"));
    m_uiStepInbox->hide();
    connect(m_uiStepInbox, &QLineEdit::textChanged, this, &TformEvents::RunUiStep);

    // Fills the kind lists as if GPRS were off, before AttachGprsPage reports the real state:
    // kinds 2 and 4 are shown and the SMS group is hidden.
    RebuildKindLists(false);
    // Sets the enabled states for the default mode 1 and records the default sleep button as the
    // baseline for the first sleep-mode click.
    UpdateModeControls();
}

TformEvents::~TformEvents() = default;

namespace
{

QLabel *NewLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

void Bind(QLabel *label, QWidget *control, const QString &accessibleName = {})
{
    label->setBuddy(control);
    // Without an explicit name, the accessible name is the label's trimmed caption.
    control->setAccessibleName(accessibleName.isEmpty() ? label->text().trimmed() : accessibleName);
}

QGroupBox *NewGroup(QWidget *parent, const QString &name, const QString &caption)
{
    auto *g = new QGroupBox(caption, parent);
    g->setObjectName(name);
    return g;
}

} // namespace

void TformEvents::BuildInputRows(QGroupBox *group, QLabel **heading, const char *headingName,
                                 std::initializer_list<TInputRow> rows)
{
    // Row 0 holds only the heading, above the check-box column, and input rows start at 1. Each
    // row entry carries the addresses of member pointers, so those members are set here.
    auto *g = new QGridLayout(group);
    *heading = NewLabel(group, QString::fromLatin1(headingName), QStringLiteral("Срабатывание"));
    RegisterControl(*heading, TControlKind::ckLabel);
    g->addWidget(*heading, 0, 1, Qt::AlignHCenter);
    int row = 1;
    for (const TInputRow &r : rows) {
        *r.label = NewLabel(group, QString::fromLatin1(r.labelName), QString::fromUtf8(r.caption));
        RegisterControl(*r.label, TControlKind::ckLabel);
        *r.box = new QCheckBox(group);
        (*r.box)->setObjectName(QString::fromLatin1(r.name));
        RegisterControl(*r.box, TControlKind::ckCheckBox, QStringLiteral("false"));
        Bind(*r.label, *r.box);
        (*r.box)->setAccessibleDescription(group->title().trimmed());
        g->addWidget(*r.label, row, 0);
        g->addWidget(*r.box, row, 1, Qt::AlignHCenter);
        ++row;
    }
    // Beside a taller group the rows stay under their heading.
    g->setRowStretch(row, 1);
}

void TformEvents::BuildHistoryGroup()
{
    gbHistoryEvents = NewGroup(Content(), QStringLiteral("gbHistoryEvents"),
                               QStringLiteral("События для записи в историю "));
    BuildInputRows(
        gbHistoryEvents, &lbSrab, "lbSrab",
        {{&lb2, "lb2", "Вход 1", &cbHS1, "cbHS1"}, {&lb4, "lb4", "Вход 2", &cbHS2, "cbHS2"}});
}

void TformEvents::BuildFlagGroup()
{
    gbFlagEvents =
        NewGroup(Content(), QStringLiteral("gbFlagEvents"), QStringLiteral("События для флагов"));
    BuildInputRows(gbFlagEvents, &lbSrab2, "lbSrab2",
                   {{&lb13, "lb13", "Вход 1", &cbFS1, "cbFS1"},
                    {&lb14, "lb14", "Вход 2", &cbFS2, "cbFS2"},
                    {&lbFS, "lbFS", "Батарея разряжена", &cbFS, "cbFS"}});
    // The battery row stays hidden; ReadEvents and WriteEvents use cbFS only when
    // ctx.AtLeast600(27) holds.
    lbFS->hide();
    cbFS->hide();
}

QLineEdit *TformEvents::MakePeriodField(const QString &name, const QString &defaultText,
                                        const QString &accessibleName)
{
    auto *e = new QLineEdit(gbModes);
    e->setObjectName(name);
    // Two digit places, with '_' shown for a blank; text() leaves blanks out, which FieldNumber
    // relies on.
    e->setInputMask(QStringLiteral("99;_"));
    e->setText(defaultText);
    e->setAlignment(Qt::AlignHCenter);
    // Wide enough for three digits plus a margin, one place more than the mask holds.
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 12);
    e->setAccessibleName(accessibleName);
    RegisterControl(e, TControlKind::ckMaskEdit, defaultText);
    return e;
}

void TformEvents::BuildModeGroup()
{
    gbModes = NewGroup(Content(), QStringLiteral("gbModes"), QStringLiteral("Режимы "));
    static_cast<QBoxLayout *>(Content()->layout())->addWidget(gbModes);
    auto *outer = new QVBoxLayout(gbModes);
    auto *upper = new QHBoxLayout;
    outer->addLayout(upper);

    auto *modes = new QGridLayout;
    modes->setHorizontalSpacing(4);
    upper->addLayout(modes);
    for (int i = 0; i < 5; ++i) {
        const QString n = QString::number(i + 1);
        lbrb[i] = NewLabel(gbModes, QStringLiteral("lbrb") + n, QStringLiteral("Режим ") + n);
        RegisterControl(lbrb[i], TControlKind::ckLabel);
        RadioButtons[i] = new QRadioButton(gbModes);
        RadioButtons[i]->setObjectName(QStringLiteral("RadioButton") + n);
        // Mode 1 is registered as checked by default, matching the setChecked call after the loop.
        RegisterControl(RadioButtons[i], TControlKind::ckRadioButton,
                        i == 0 ? QStringLiteral("true") : QStringLiteral("false"));
        Bind(lbrb[i], RadioButtons[i]);
        modes->addWidget(RadioButtons[i], i, 0);
        modes->addWidget(lbrb[i], i, 1);
    }
    RadioButtons[0]->setChecked(true);
    // The numbered names are aliases of the array elements, not separate widgets.
    lbrb1 = lbrb[0], lbrb2 = lbrb[1], lbrb3 = lbrb[2], lbrb4 = lbrb[3], lbrb5 = lbrb[4];
    RadioButton1 = RadioButtons[0], RadioButton2 = RadioButtons[1];
    RadioButton3 = RadioButtons[2], RadioButton4 = RadioButtons[3];
    RadioButton5 = RadioButtons[4];
    upper->addSpacing(16);

    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    upper->addLayout(form, 1);

    lbTimeBtn = NewLabel(gbModes, QStringLiteral("lbTimeBtn"),
                         QStringLiteral("Время удержания кнопки (сек.)"));
    RegisterControl(lbTimeBtn, TControlKind::ckLabel);
    cbTimeBtn = new QComboBox(gbModes);
    cbTimeBtn->setObjectName(QStringLiteral("cbTimeBtn"));
    cbTimeBtn->addItems(HoldTimes());
    cbTimeBtn->setCurrentIndex(0);
    RegisterControl(cbTimeBtn, TControlKind::ckComboBox, QStringLiteral("1"));
    Bind(lbTimeBtn, cbTimeBtn);
    form->addRow(lbTimeBtn, cbTimeBtn);

    const auto periodRow = [this, form](QLabel *&label, const QString &labelName,
                                        const QString &caption, const QString &base,
                                        QLineEdit *&days, QLineEdit *&hours, QLineEdit *&minutes,
                                        QLabel *&colon1, const QString &colon1Name, QLabel *&colon2,
                                        const QString &colon2Name) {
        label = NewLabel(gbModes, labelName, caption);
        RegisterControl(label, TControlKind::ckLabel);
        auto *row = new QWidget(gbModes);
        row->setObjectName(QStringLiteral("pn") + base);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
        // Field names get S, H or M after the base for days, hours and minutes. The defaults
        // 00:00:10 give 10 minutes, the shortest period allowed.
        days = MakePeriodField(base + QLatin1Char('S'), QStringLiteral("00"),
                               caption + QStringLiteral(", сутки"));
        colon1 = NewLabel(row, colon1Name, QStringLiteral(":"));
        RegisterControl(colon1, TControlKind::ckLabel);
        hours = MakePeriodField(base + QLatin1Char('H'), QStringLiteral("00"),
                                caption + QStringLiteral(", часы"));
        colon2 = NewLabel(row, colon2Name, QStringLiteral(":"));
        RegisterControl(colon2, TControlKind::ckLabel);
        minutes = MakePeriodField(base + QLatin1Char('M'), QStringLiteral("10"),
                                  caption + QStringLiteral(", минуты"));
        for (QWidget *w : {static_cast<QWidget *>(days), static_cast<QWidget *>(colon1),
                           static_cast<QWidget *>(hours), static_cast<QWidget *>(colon2),
                           static_cast<QWidget *>(minutes)}) {
            // The fields were created with gbModes as parent; reparenting them to the row puts
            // them into its layout.
            w->setParent(row);
            h->addWidget(w);
        }
        h->addStretch(1);
        // The label's shortcut goes to the days field, the first of the three.
        label->setBuddy(days);
        form->addRow(label, row);
    };
    periodRow(lbetPeriodgsm, QStringLiteral("lbetPeriodgsm"),
              QStringLiteral("Период выхода устройства в GPRS (сут:чч:мм)"),
              QStringLiteral("etPeriodgsm"), etPeriodgsmS, etPeriodgsmH, etPeriodgsmM, Label1,
              QStringLiteral("Label1"), Label2, QStringLiteral("Label2"));
    periodRow(lbetPeriodgps, QStringLiteral("lbetPeriodgps"),
              QStringLiteral("Период фиксации координат (сут:чч:мм)"),
              QStringLiteral("etPeriodgps"), etPeriodgpsS, etPeriodgpsH, etPeriodgpsM, Label3,
              QStringLiteral("Label3"), Label4, QStringLiteral("Label4"));

    lbetActivetime = NewLabel(gbModes, QStringLiteral("lbetActivetime"),
                              QStringLiteral("Максимальное время для GPS фиксации"));
    RegisterControl(lbetActivetime, TControlKind::ckLabel);
    cbActivetime = new QComboBox(gbModes);
    cbActivetime->setObjectName(QStringLiteral("cbActivetime"));
    cbActivetime->addItems(FixTimes());
    cbActivetime->setCurrentIndex(0);
    RegisterControl(cbActivetime, TControlKind::ckComboBox, QStringLiteral("до фиксации"));
    Bind(lbetActivetime, cbActivetime);
    form->addRow(lbetActivetime, cbActivetime);

    lbGPRSTime = NewLabel(gbModes, QStringLiteral("lbGPRSTime"),
                          QStringLiteral("Время на связи (от 2 до 1092 мин.)"));
    RegisterControl(lbGPRSTime, TControlKind::ckLabel);
    meGPRSTime = new QLineEdit(gbModes);
    meGPRSTime->setObjectName(QStringLiteral("meGPRSTime"));
    // Four digit places. The default 0002 is the minimum on-line time, and meGPRSTimeChange keeps
    // the text four digits wide.
    meGPRSTime->setInputMask(QStringLiteral("9999;_"));
    meGPRSTime->setText(QStringLiteral("0002"));
    meGPRSTime->setAlignment(Qt::AlignHCenter);
    meGPRSTime->setFixedWidth(meGPRSTime->fontMetrics().horizontalAdvance(QStringLiteral("00000")) +
                              12);
    RegisterControl(meGPRSTime, TControlKind::ckMaskEdit, QStringLiteral("0002"));
    Bind(lbGPRSTime, meGPRSTime);
    form->addRow(lbGPRSTime, meGPRSTime);

    GroupBox1 = NewGroup(gbModes, QStringLiteral("GroupBox1"), QStringLiteral("Установка режима"));
    outer->addWidget(GroupBox1);
    auto *sleepLayout = new QVBoxLayout(GroupBox1);
    auto *group = new QButtonGroup(GroupBox1);
    group->setObjectName(QStringLiteral("SleepButtonGroup"));
    group->setExclusive(true);
    const struct {
        QToolButton **button;
        const char *name;
        const char *caption;
        const char *defaultText;
    } sleep[] = {
        {&btnDontsleep00, "btnDontsleep00", "Дежурный режим", "false"},
        {&btnDontsleepF0, "btnDontsleepF0", "Дежурный режим без постоянной фиксации", "true"},
        {&btnDontsleep0F, "btnDontsleep0F", "Спящий режим с постоянной фиксацией", "false"},
        {&btnDontsleepFF, "btnDontsleepFF", "Спящий режим без постоянной фиксации", "false"},
    };
    // All four buttons join one exclusive QButtonGroup, so putting one down lifts the one that was
    // down.
    for (const auto &s : sleep) {
        auto *b = new QToolButton(GroupBox1);
        const QString caption = QString::fromUtf8(s.caption);
        b->setObjectName(QString::fromLatin1(s.name));
        b->setText(caption);
        b->setToolTip(caption);
        b->setAccessibleName(caption);
        b->setCheckable(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(b);
        // A pressed-in button alone is hard to tell from the others.
        connect(b, &QToolButton::toggled, b, [b](bool down) {
            QFont f = b->font();
            f.setBold(down);
            b->setFont(f);
        });
        const QString def = QString::fromLatin1(s.defaultText);
        // Only the F0 button has true as its default, so it starts down.
        if (BoolFromText(def).value_or(false))
            b->setChecked(true);
        RegisterControl(b, TControlKind::ckSpeedButton, def);
        sleepLayout->addWidget(b);
        *s.button = b;
        // All four buttons share one handler. clicked comes only from the user, not from
        // setChecked, so RestoreSleepButtons does not start it again.
        connect(b, &QToolButton::clicked, this, [this] { btnDontsleep00Click(); });
    }

    // Hidden until the connected firmware offers them.
    for (QWidget *w : std::initializer_list<QWidget *>{
             lbrb3,     RadioButton3,  lbrb4,          RadioButton4, lbrb5,        RadioButton5,
             lbTimeBtn, cbTimeBtn,     lbetPeriodgsm,  etPeriodgsmS, etPeriodgsmH, etPeriodgsmM,
             Label1,    Label2,        lbetPeriodgps,  etPeriodgpsS, etPeriodgpsH, etPeriodgpsM,
             Label3,    Label4,        lbetActivetime, cbActivetime, lbGPRSTime,   meGPRSTime,
             GroupBox1, btnDontsleep00})
        w->hide();

    // toggled fires both for the button going on and for the one going off, so a change of mode
    // runs two of these handlers.
    connect(RadioButton1, &QRadioButton::toggled, this, [this] { RadioButton1Click(); });
    connect(RadioButton2, &QRadioButton::toggled, this, [this] { RadioButton2Click(); });
    connect(RadioButton3, &QRadioButton::toggled, this, [this] { RadioButton3Click(); });
    connect(RadioButton4, &QRadioButton::toggled, this, [this] { RadioButton4Click(); });
    connect(RadioButton5, &QRadioButton::toggled, this, [this] { lbrb5Click(); });
    // Lets eventFilter react to a click on the mode 5 caption.
    lbrb5->installEventFilter(this);
    // A change in any of the three parts normalizes the whole triple, because the limits apply to
    // the total.
    for (QLineEdit *e : {etPeriodgsmS, etPeriodgsmH, etPeriodgsmM})
        connect(e, &QLineEdit::textChanged, this, [this] { etPeriodgsmSChange(); });
    for (QLineEdit *e : {etPeriodgpsS, etPeriodgpsH, etPeriodgpsM})
        connect(e, &QLineEdit::textChanged, this, [this] { etPeriodgpsSChange(); });
    connect(meGPRSTime, &QLineEdit::textChanged, this, [this] { meGPRSTimeChange(); });
    // Focus-out on these fields is caught in eventFilter to commit what was typed.
    for (QLineEdit *e : {etPeriodgsmS, etPeriodgsmH, etPeriodgsmM, etPeriodgpsS, etPeriodgpsH,
                         etPeriodgpsM, meGPRSTime})
        e->installEventFilter(this);
}

void TformEvents::BuildPhoneGroup()
{
    gbPhones = NewGroup(Content(), QStringLiteral("gbPhones"),
                        QStringLiteral("Телефоны приема тревожных сообщений"));
    static_cast<QBoxLayout *>(Content()->layout())->addWidget(gbPhones);
    auto *g = new QGridLayout(gbPhones);
    const struct {
        QLabel **label;
        const char *labelName;
        const char *caption;
        QLineEdit **phone;
        const char *phoneName;
        QComboBox **kinds;
        const char *kindsName;
    } rows[] = {{&lbp1, "lbp1", "1", &etPhone1, "etPhone1", &cb1, "cb1"},
                {&lbp2, "lbp2", "2", &etPhone2, "etPhone2", &cb2, "cb2"}};
    int row = 0;
    for (const auto &r : rows) {
        const QString caption = QString::fromUtf8(r.caption);
        *r.label = NewLabel(gbPhones, QString::fromLatin1(r.labelName), caption);
        RegisterControl(*r.label, TControlKind::ckLabel);
        *r.phone = new QLineEdit(QString::fromLatin1(kDefaultAlarmNumber), gbPhones);
        (*r.phone)->setObjectName(QString::fromLatin1(r.phoneName));
        (*r.phone)->setMaxLength(30);
        (*r.phone)->setMinimumWidth(
            (*r.phone)->fontMetrics().horizontalAdvance(QStringLiteral("+700000000000000")) + 12);
        RegisterControl(*r.phone, TControlKind::ckEdit, QString::fromLatin1(kDefaultAlarmNumber));
        Bind(*r.label, *r.phone);
        (*r.phone)->setAccessibleDescription(gbPhones->title());
        *r.kinds = new QComboBox(gbPhones);
        (*r.kinds)->setObjectName(QString::fromLatin1(r.kindsName));
        (*r.kinds)->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        RegisterControl(*r.kinds, TControlKind::ckComboBoxEx, QStringLiteral("0"));
        // No label of its own: the screen reader names it after its number.
        (*r.kinds)->setAccessibleName(QStringLiteral("Вид оповещения ") + caption);
        g->addWidget(*r.label, row, 0);
        g->addWidget(*r.phone, row, 1);
        g->addWidget(*r.kinds, row, 2);
        // Both lists share cb1Change. activated comes only from a user choice, not from the
        // rebuilds that set the index in code.
        connect(*r.kinds, &QComboBox::activated, this, [this] { cb1Change(); });
        ++row;
    }
    pnLogic = new QWidget(gbPhones);
    pnLogic->setObjectName(QStringLiteral("pnLogic"));
    auto *h = new QHBoxLayout(pnLogic);
    h->setContentsMargins(0, 0, 0, 0);
    // The И button is sent as the AND choice of the alarm logic; its opposite, Или, starts
    // checked.
    num1rb1 = new QRadioButton(QStringLiteral("И"), pnLogic);
    num1rb1->setObjectName(QStringLiteral("num1rb1"));
    RegisterControl(num1rb1, TControlKind::ckRadioButton);
    num1rb2 = new QRadioButton(QStringLiteral("Или"), pnLogic);
    num1rb2->setObjectName(QStringLiteral("num1rb2"));
    num1rb2->setChecked(true);
    RegisterControl(num1rb2, TControlKind::ckRadioButton);
    h->addWidget(num1rb1);
    h->addWidget(num1rb2);
    h->addStretch(1);
    // The logic buttons sit under the phone fields and span the phone and kind columns.
    g->addWidget(pnLogic, row, 1, 1, 2);
    g->setColumnStretch(3, 1);
}

void TformEvents::BuildSmsGroup()
{
    // Shown only while GPRS is on; RebuildKindLists sets its visibility.
    gbSMS = NewGroup(Content(), QStringLiteral("gbSMS"), QStringLiteral("SMS"));
    static_cast<QBoxLayout *>(Content()->layout())->addWidget(gbSMS);
    auto *h = new QHBoxLayout(gbSMS);
    lbSendSMS =
        NewLabel(gbSMS, QStringLiteral("lbSendSMS"), QStringLiteral("Отправлять SMS в GPRS"));
    RegisterControl(lbSendSMS, TControlKind::ckLabel);
    cbSendSMS = new QCheckBox(gbSMS);
    cbSendSMS->setObjectName(QStringLiteral("cbSendSMS"));
    RegisterControl(cbSendSMS, TControlKind::ckCheckBox, QStringLiteral("false"));
    Bind(lbSendSMS, cbSendSMS);
    h->addWidget(lbSendSMS);
    h->addWidget(cbSendSMS);
    h->addStretch(1);
}

bool TformEvents::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving a period or on-line field completes what was typed in it.
    if (event->type() == QEvent::FocusOut &&
        (watched == etPeriodgsmS || watched == etPeriodgsmH || watched == etPeriodgsmM ||
         watched == etPeriodgpsS || watched == etPeriodgpsH || watched == etPeriodgpsM ||
         watched == meGPRSTime))
        CommitTypedFields();
    // The label of mode 5 refreshes the mode controls without selecting the mode.
    if (watched == lbrb5 && event->type() == QEvent::MouseButtonRelease)
        lbrb5Click();
    // The base filter's result is returned, so the watched widgets still get their own focus and
    // mouse events.
    return TformIncl::eventFilter(watched, event);
}

// ---------------------------------------------------------------- wiring

void TformEvents::AttachGprsPage(TformGPRS *gprs)
{
    m_gprs = gprs;
    // With a null page only the pointer is cleared; m_gprsOn keeps its last value.
    if (!gprs)
        return;
    connect(gprs, &TformGPRS::GprsSwitched, this, &TformEvents::GprsSwitchChanged);
    // Brings the page in line with the current switch at once, since the signal reports only later
    // changes.
    GprsSwitchChanged(gprs->cbGPRS->isChecked());
}

void TformEvents::GprsSwitchChanged(bool on)
{
    m_gprsOn = on;
    ApplyEnabledStates();
    RebuildKindLists(on);
}

bool TformEvents::GprsOn() const
{
    return m_gprsOn;
}

bool TformEvents::Connected() const
{
    // An unset callback counts as not connected.
    return IsConnected && IsConnected();
}

bool TformEvents::ConnectedAtLeast(int minor) const
{
    // With no callback every level test fails, so ConnectedAtLeast gives false for any number.
    return ConnectedAtLeast600 && ConnectedAtLeast600(minor);
}

void TformEvents::SetBusy(bool busy)
{
    // A busy page disables the sleep-mode buttons through ApplyEnabledStates.
    m_busy = busy;
    ApplyEnabledStates();
}

// ---------------------------------------------------------------- delivery kinds

bool TformEvents::KindVisible(int n) const
{
    // Numbers outside 1 to 5 are never visible, and SetKindVisible ignores them.
    return n >= 1 && n <= 5 && m_kindVisible[n];
}

void TformEvents::SetKindVisible(int n, bool on)
{
    if (n < 1 || n > 5)
        return;
    m_kindVisible[n] = on;
    RebuildKindLists(GprsOn());
}

void TformEvents::FillKindLists()
{
    for (QComboBox *list : {cb1, cb2}) {
        // clear drops the selection; callers restore it by caption afterwards.
        list->clear();
        for (int n = 1; n <= 5; ++n)
            if (m_kindVisible[n]) {
                const TDeliveryKind &k = DeliveryKinds[n - 1];
                // QList::value gives a null icon instead of failing for an image number past the
                // list.
                list->addItem(ilTEL().value(k.image), QString::fromUtf8(k.caption));
            }
        // Sized to the widest entry as the open list draws it.
        list->setMinimumWidth(OpenListWidth(list));
    }
}

void TformEvents::RebuildKindLists(bool gprsOn)
{
    // Captions are saved before the rebuild because positions shift when kinds 2 and 4 are hidden
    // or shown. A list with no entries or no selection counts as not used.
    const auto selected = [](const QComboBox *list) {
        return list->count() > 0 && list->currentIndex() >= 0 ? list->currentText()
                                                              : QString::fromUtf8(kNotUsed);
    };
    const QString kind1 = selected(cb1);
    const QString kind2 = selected(cb2);
    // With GPRS on, kinds 2 and 4 are hidden. A list that showed "SMS" then finds no such caption
    // and falls back to index 0.
    if (gprsOn) {
        m_kindVisible[2] = m_kindVisible[4] = false;
        gbSMS->setVisible(true);
        // Uses the indices from before the rebuild: any used number ticks send-SMS, as cb1Change
        // does for a user choice.
        if (cb1->currentIndex() > 0 || cb2->currentIndex() > 0)
            cbSendSMS->setChecked(true);
    } else {
        m_kindVisible[2] = m_kindVisible[4] = true;
        gbSMS->setVisible(false);
        // With GPRS off the SMS group is hidden and its box unticked, so WriteEvents sends false.
        cbSendSMS->setChecked(false);
    }
    FillKindLists();
    SelectKind(cb1, kind1);
    SelectKind(cb2, kind2);
}

void TformEvents::SelectKind(QComboBox *list, const QString &caption)
{
    const int found = list->findText(caption, Qt::MatchExactly);
    // A caption that is no longer listed selects index 0, the not-used entry while kind 1 is
    // visible.
    list->setCurrentIndex(found >= 0 ? found : 0);
}

void TformEvents::cb1Change()
{
    if (GprsOn() && (cb1->currentIndex() > 0 || cb2->currentIndex() > 0))
        cbSendSMS->setChecked(true);
}

void TformEvents::BlankUnusedPhone(QLineEdit *phone, QComboBox *kinds)
{
    // A phone field with text keeps its kind.
    if (!phone->text().trimmed().isEmpty())
        return;
    // An empty number becomes a single blank with kind not used. WriteEvents refuses an empty
    // phone text, and the blank is not empty.
    kinds->setCurrentIndex(0);
    phone->setText(QStringLiteral(" "));
}

// ---------------------------------------------------------------- page operations

void TformEvents::SetDefaults()
{
    TformIncl::SetDefaults();
    // The rebuild sees the kinds chosen before the defaults: with GPRS on, a
    // used number ticks "send SMS" as a switch of GPRS would.
    RebuildKindLists(GprsOn());
    // After the rebuild both kinds go to not used, as the defaults expect.
    cb1->setCurrentIndex(0);
    cb2->setCurrentIndex(0);
    UpdateModeControls();
}

void TformEvents::BeginWrite()
{
    TformIncl::BeginWrite();
    // Normalizes half-typed period and on-line fields before the worker reads them.
    CommitTypedFields();
    BlankUnusedPhone(etPhone1, cb1);
    BlankUnusedPhone(etPhone2, cb2);
}

void TformEvents::LoadFromIni(TIniFile &ini)
{
    TformIncl::LoadFromIni(ini);
    for (int n = 1; n <= 5; ++n)
        m_kindVisible[n] = ini.ReadBool(PageName(), QStringLiteral("l_vis%1").arg(n), true);
    // Kind 5 is the connected tracker's business, never the file's.
    m_kindVisible[5] = ConnectedAtLeast(62);
    RebuildKindLists(GprsOn());
    // Modes the connected tracker does not know (or all three with no
    // tracker) fall back to mode 1.
    const int mode = SelectedMode();
    if ((mode == 3 || mode == 4) && !ConnectedAtLeast(27))
        SelectMode(1);
    else if (mode == 5 && !ConnectedAtLeast(58))
        SelectMode(1);
    UpdateModeControls();
}

void TformEvents::SaveToIni(TIniFile &ini)
{
    // Commits first so that a field still being typed is saved in normal form.
    CommitTypedFields();
    TformIncl::SaveToIni(ini);
    for (int n = 1; n <= 5; ++n)
        ini.WriteBool(PageName(), QStringLiteral("l_vis%1").arg(n), m_kindVisible[n]);
}

// ---------------------------------------------------------------- modes

int TformEvents::SelectedMode() const
{
    int mode = 0;
    for (int i = 0; i < 5; ++i)
        if (RadioButtons[i]->isChecked())
            mode = i + 1;
    return mode;
}

void TformEvents::LeaveHiddenModes()
{
    const int mode = SelectedMode();
    // Mode 1 is never hidden, which makes it the fallback.
    if (mode > 1 && RadioButtons[mode - 1]->isHidden())
        SelectMode(1);
}

void TformEvents::SelectMode(int mode)
{
    // Numbers outside 1 to 5 are ignored and the current mode stays.
    if (mode >= 1 && mode <= 5)
        RadioButtons[mode - 1]->setChecked(true);
}

std::array<bool, 4> TformEvents::SleepStates() const
{
    std::array<bool, 4> states{};
    const auto buttons = SleepButtons();
    // The states follow the order of SleepButtons, which SendSleepMode also passes to
    // WriteDontsleep.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        states[i] = buttons[i]->isChecked();
    return states;
}

void TformEvents::ApplyEnabledStates()
{
    const int mode = SelectedMode();
    // The hold time applies only to modes 3 and 5.
    const bool hold = mode == 3 || mode == 5;
    lbTimeBtn->setEnabled(hold);
    cbTimeBtn->setEnabled(hold);

    const bool mode5 = mode == 5;
    // In mode 5 with the FF button down, standby is false: the GSM period is enabled, the on-line
    // time too when GPRS is off, and the fix time since 0F is not down. With 0F down the fix time
    // is disabled. In other modes all of these are off.
    const bool standby = btnDontsleep00->isChecked() || btnDontsleepF0->isChecked();
    const bool gsmPeriod = mode5 && !standby;
    const bool online = gsmPeriod && !GprsOn();
    const bool fixTime = mode5 && !btnDontsleep0F->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *>{lbetPeriodgsm, etPeriodgsmS, etPeriodgsmH, etPeriodgsmM})
        w->setEnabled(gsmPeriod);
    for (QWidget *w :
         std::initializer_list<QWidget *>{lbetPeriodgps, etPeriodgpsS, etPeriodgpsH, etPeriodgpsM,
                                          Label1, Label2, Label3, Label4})
        w->setEnabled(mode5);
    for (QToolButton *b : SleepButtons())
        b->setEnabled(mode5 && !m_busy);
    lbetActivetime->setEnabled(fixTime);
    cbActivetime->setEnabled(fixTime);
    lbGPRSTime->setEnabled(online);
    meGPRSTime->setEnabled(online);
}

void TformEvents::UpdateModeControls()
{
    ApplyEnabledStates();
    // The next sleep-mode click compares with the states recorded here, because when its handler
    // runs the group already shows the new choice.
    PreviousSleepButtons = SleepStates();
    // Also brings the GPS period fields into normal form.
    etPeriodgpsSChange();
}

TformEvents::TPeriod TformEvents::NormalizePeriod(const QString &days, const QString &hours,
                                                  const QString &minutes)
{
    TPeriod p;
    int d = 0, h = 0, m = 0;
    // Any part that is not digits gives the default period.
    if (!FieldNumber(days, d) || !FieldNumber(hours, h) || !FieldNumber(minutes, m))
        return p; // 00:00:10
    // Minutes and hours are capped before summing: 00:30:75 becomes 00:23:59, 1439 minutes.
    m = std::min(m, 59);
    h = std::min(h, 23);
    const long long total = 1440LL * d + 60LL * h + m;
    // Below 10 minutes, for example 00:00:05, gives the default 00:00:10.
    if (total < kMinPeriod)
        return p;
    // Above a week, for example 08:00:00 or 11520 minutes, gives exactly 07:00:00.
    if (total > kMaxPeriod) {
        p.days = 7;
        p.hours = p.minutes = 0;
        return p;
    }
    p.days = d;
    p.hours = h;
    p.minutes = m;
    return p;
}

bool TformEvents::BeingTyped(const QLineEdit *field)
{
    // Until the user has filled every digit place or left the field, the
    // digits typed so far stay as they are: rewriting them would put the
    // next key in the wrong place.
    return field->hasFocus() && !field->hasAcceptableInput() && !m_committing;
}

void TformEvents::NormalizePeriodFields(QLineEdit *days, QLineEdit *hours, QLineEdit *minutes)
{
    // Writing a field calls this again; one pass already gives the normal form.
    if (m_normalizing || BeingTyped(days) || BeingTyped(hours) || BeingTyped(minutes))
        return;
    m_normalizing = true;
    const TPeriod p = NormalizePeriod(days->text(), hours->text(), minutes->text());
    SetFieldText(hours, TwoDigits(p.hours));
    SetFieldText(minutes, TwoDigits(p.minutes));
    SetFieldText(days, TwoDigits(p.days));
    m_normalizing = false;
}

void TformEvents::etPeriodgsmSChange()
{
    NormalizePeriodFields(etPeriodgsmS, etPeriodgsmH, etPeriodgsmM);
}

void TformEvents::etPeriodgpsSChange()
{
    NormalizePeriodFields(etPeriodgpsS, etPeriodgpsH, etPeriodgpsM);
}

int TformEvents::NormalizeOnlineMinutes(const QString &text)
{
    int n = 0;
    if (!FieldNumber(text, n))
        n = 0;
    // Unreadable text counts as 0 and is raised to 2; 5000 is cut to 1092.
    return std::clamp(n, kMinOnline, kMaxOnline);
}

void TformEvents::meGPRSTimeChange()
{
    if (BeingTyped(meGPRSTime))
        return;
    // Zero-padded to the mask's four places: 90 gives "0090".
    SetFieldText(meGPRSTime, QStringLiteral("%1").arg(NormalizeOnlineMinutes(meGPRSTime->text()), 4,
                                                      10, QLatin1Char('0')));
}

void TformEvents::CommitTypedFields()
{
    // While this is set, BeingTyped is false, so all three normalizers run even on the focused
    // field.
    m_committing = true;
    etPeriodgsmSChange();
    etPeriodgpsSChange();
    meGPRSTimeChange();
    m_committing = false;
}

QString TformEvents::GprsPeriodText() const
{
    // Drops leading zeros where the text parses, so "05" shows as 5; unparsable text is shown as
    // it stands.
    const auto number = [](const QLineEdit *e) {
        int n = 0;
        return FieldNumber(e->text(), n) ? QString::number(n) : e->text();
    };
    const QString minutes = number(etPeriodgsmM) + QStringLiteral(" мин.");
    const QString hours = number(etPeriodgsmH) + QStringLiteral(" час. ") + minutes;
    // Days appear only when not "00", and hours only when days or hours are not "00". So 01:00:10
    // gives "1 сут. 0 час. 10 мин." and 00:00:30 gives "30 мин.".
    if (etPeriodgsmS->text() != QLatin1String("00"))
        return number(etPeriodgsmS) + QStringLiteral(" сут. ") + hours;
    if (etPeriodgsmH->text() != QLatin1String("00"))
        return hours;
    return minutes;
}

QToolButton *TformEvents::SleepButtonForReply(const QString &reply) const
{
    // DecodeDontsleep's result is used as the button's position in SleepButtons.
    return SleepButtons()[static_cast<std::size_t>(TDevTrevalo::DecodeDontsleep(reply))];
}

void TformEvents::RestoreSleepButtons(const std::array<bool, 4> &states)
{
    // In an exclusive group only putting a button down moves the others up.
    const auto buttons = SleepButtons();
    // All-false states change nothing, since no button is put down.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (states[i])
            buttons[i]->setChecked(true);
}

void TformEvents::btnDontsleep00Click()
{
    // These are the states before this click, since the group already shows the clicked button.
    const std::array<bool, 4> before = PreviousSleepButtons;
    // The buttons stay disabled during the exchange. The finally block re-enables them through
    // UpdateModeControls, which also records the new states as the next baseline.
    for (QToolButton *b : SleepButtons())
        b->setEnabled(false);
    bool waitCursor = false;
    TFinally done{[this, &waitCursor] {
        // Pending events are handled before the enabled states and the baseline are taken.
        QCoreApplication::processEvents();
        UpdateModeControls();
        if (waitCursor)
            QApplication::restoreOverrideCursor();
    }};
    if (!Connected())
        return; // the choice stays and is saved with the page
    // Confirmation is asked only when the FF button is now down and, before the click, the button
    // at position 0, 1 or 3 was down. Coming from position 2, the command is sent without asking.
    const bool toSleep = btnDontsleepFF->isChecked() && (before[0] || before[1] || before[3]);
    if (toSleep) {
        // The three questions are chained with &&, so the first answer other than Yes or Ok stops
        // them and counts as a refusal.
        const bool agreed =
            AskHook(window(), QMessageBox::Question, QStringLiteral("Подтверждение"),
                    QStringLiteral("Вы уверены, что хотите перевести устройство в спящий режим?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) == QMessageBox::Yes &&
            AskHook(window(), QMessageBox::Warning, QStringLiteral("Предупреждение"),
                    QStringLiteral("ВНИМАНИЕ! Устройство не будет доступно в течение ") +
                        GprsPeriodText() + QStringLiteral(" !"),
                    QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok &&
            AskHook(window(), QMessageBox::Question, QStringLiteral("Подтверждение"),
                    QStringLiteral("Точно?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) == QMessageBox::Yes;
        if (!agreed) {
            // A refusal puts the earlier button down again, and nothing is sent.
            RestoreSleepButtons(before);
            return;
        }
        // Repaints so the closed dialogs are gone from the screen before the wait.
        repaint();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    waitCursor = true;
    // Kept so that SendSleepMode or CommandDropped can restore these states if the command fails
    // or is dropped.
    m_sentFrom = before;
    m_sentFromKnown = true;
    // If PostCommand is unset or returns false, the saved states are marked unknown and no later
    // path restores them. Otherwise the page waits one second with the event loop running.
    if (PostCommand && PostCommand(wcWriteSleepMode))
        WaitHook(1000);
    else
        m_sentFromKnown = false;
}

void TformEvents::ApplyOperatingMode()
{
    // Needs ConnectedAtLeast(58); otherwise the controls stay as they are.
    if (!ConnectedAtLeast(58))
        return;
    const int mode = Operating.OperatingMode;
    const QString reply = Operating.SleepReply;
    // A mode byte above 4 names no button.
    if (mode < 1 || mode > 5 || reply.isEmpty())
        return;
    // Selects the mode, puts down the sleep button named by the reply, and records it as the new
    // baseline.
    SelectMode(mode);
    SleepButtonForReply(reply)->setChecked(true);
    UpdateModeControls();
}

// ---------------------------------------------------------------- UI steps in queue order

void TformEvents::QueueUiStep(TOutArray *out, std::function<void()> fn)
{
    // The queue carries only texts for controls; the hidden edit turns the
    // arrival of its text into the step, after everything queued before.
    unsigned serial = 0;
    {
        // The mutex guards the deque and the serial, because the worker queues steps while the UI
        // thread runs them.
        std::lock_guard<std::mutex> lock(m_stepsLock);
        m_steps.push_back(std::move(fn));
        serial = ++m_stepSerial;
    }
    // The token is a fresh serial each time and never empty. Steps run first in, first out, so the
    // token only triggers the next step and is not matched against it.
    out->PutText(m_uiStepInbox, QString::number(serial));
}

void TformEvents::RunUiStep(const QString &token)
{
    // The clear() below emits textChanged with an empty text, which ends here.
    if (token.isEmpty())
        return;
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> lock(m_stepsLock);
        if (m_steps.empty())
            return;
        fn = std::move(m_steps.front());
        m_steps.pop_front();
    }
    // The step runs outside the lock, so it may queue further steps itself.
    m_uiStepInbox->clear();
    fn();
}

// ---------------------------------------------------------------- worker thread

bool TformEvents::RunCommand(unsigned char code, TPageContext &ctx)
{
    // Only the sleep-mode command belongs to this page; false tells the caller the code was not
    // handled here.
    if (code != wcWriteSleepMode)
        return false;
    SendSleepMode(ctx);
    return true;
}

void TformEvents::CommandDropped(unsigned char code)
{
    // The buttons show again what the tracker still has.
    if (code != wcWriteSleepMode || !m_sentFromKnown)
        return;
    m_sentFromKnown = false;
    RestoreSleepButtons(m_sentFrom);
    UpdateModeControls();
}

void TformEvents::ReadEvents(TPageContext &ctx)
{
    TDevTrevalo &dev = *ctx.Dev;
    TOutArray &out = *ctx.Out;

    bool gprsOn = false;
    // The GPRS switch is read and put first, so its queued value comes before the kind-list step
    // queued further down.
    bool ok = dev.ReadGprsena(gprsOn);
    if (m_gprs) {
        ctx.MarkLabel(m_gprs->lbcb, ok);
        if (ok)
            out.PutBool(m_gprs->cbGPRS, gprsOn);
    }

    bool in1 = false, in2 = false;
    ok = dev.ReadZact(in1, in2);
    ctx.MarkLabel(lbSrab, ok);
    if (ok) {
        out.PutBool(cbHS1, in1);
        out.PutBool(cbHS2, in2);
    }

    TDevTrevalo::FlagAct flags;
    ok = dev.ReadFlagact(flags);
    ctx.MarkLabel(lbSrab2, ok);
    if (ok) {
        out.PutBool(cbFS1, flags.input1);
        out.PutBool(cbFS2, flags.input2);
        if (ctx.AtLeast600(27))
            out.PutBool(cbFS, flags.battery);
        // Each mode button gets a value, true only for the read mode; a mode outside 1 to 5 leaves
        // all five false.
        for (int n = 1; n <= 5; ++n)
            out.PutBool(RadioButtons[n - 1], flags.mode == n);
    }

    const auto readPhone = [&](int slot, QLabel *label, QLineEdit *edit) {
        QString phone;
        if (!dev.ReadAlphon(slot, phone)) {
            ctx.MarkLabel(label, false);
            return false;
        }
        // A number longer than the field is refused rather than put cut.
        if (!PageIo::Fits(ctx, label, edit, phone))
            return false;
        ctx.MarkLabel(label, true);
        out.PutText(edit, phone);
        return true;
    };
    const bool ok1 = readPhone(0, lbp1, etPhone1);
    const bool ok2 = readPhone(1, lbp2, etPhone2);

    TDevTrevalo::AlarmLogic logic;
    ok = dev.ReadAllogic(logic);
    // A number that failed to arrive keeps its red label.
    ctx.MarkLabel(lbp1, ok && ok1);
    ctx.MarkLabel(lbp2, ok && ok2);
    if (ok) {
        out.PutBool(num1rb1, logic.andChoice);
        out.PutBool(num1rb2, !logic.andChoice);
        // The lists are rebuilt when the switch queued above is applied, so
        // the captions are looked up then.
        const QString kind1 = QString::fromUtf8(DeliveryKinds[logic.kind1].caption);
        const QString kind2 = QString::fromUtf8(DeliveryKinds[logic.kind2].caption);
        QueueUiStep(&out, [this, kind1, kind2] {
            for (auto [list, caption] : {std::pair{cb1, kind1}, std::pair{cb2, kind2}}) {
                // Runs on the UI thread after the lists are rebuilt; a missing caption or an empty
                // list selects index 0.
                const int found = list->count() > 0 && list->currentIndex() >= 0
                                      ? list->findText(caption, Qt::MatchExactly)
                                      : -1;
                list->setCurrentIndex(found >= 0 ? found : 0);
            }
        });
    }

    if (ctx.AtLeast600(38)) {
        int index = -1;
        // The index must fall within the nine hold times; otherwise the label turns red and
        // nothing is put.
        ok = dev.ReadPresstime(index) && index >= 0 && index < HoldTimes().size();
        ctx.MarkLabel(lbTimeBtn, ok);
        if (ok)
            out.PutNumber(cbTimeBtn, index);
    }

    if (ctx.AtLeast600(58)) {
        // The sleep mode is read first; its queued UpdateModeControls step makes the read button
        // the baseline.
        ReadSleepMode(ctx);
        const struct {
            bool (TDevTrevalo::*read)(int &);
            QLabel *label;
            QLineEdit *days, *hours, *minutes;
        } periods[] = {
            {&TDevTrevalo::ReadPeriodgsm, lbetPeriodgsm, etPeriodgsmS, etPeriodgsmH, etPeriodgsmM},
            {&TDevTrevalo::ReadPeriodgps, lbetPeriodgps, etPeriodgpsS, etPeriodgpsH, etPeriodgpsM},
        };
        for (const auto &p : periods) {
            int minutes = 0;
            ok = (dev.*p.read)(minutes);
            // A period the fields would show changed is no value to write back.
            if (ok && !PageIo::InRange(ctx, p.label, QString::number(minutes), minutes, kMinPeriod,
                                       kMaxPeriod))
                continue;
            // A value refused by InRange is already marked red there, and continue skips this
            // mark.
            ctx.MarkLabel(p.label, ok);
            if (ok) {
                // For example, 1500 minutes give 01, 01, 00: days are minutes divided by 1440,
                // hours the remainder divided by 60.
                out.PutText(p.days, TwoDigits(minutes / 1440));
                out.PutText(p.hours, TwoDigits(minutes % 1440 / 60));
                out.PutText(p.minutes, TwoDigits(minutes % 60));
            }
        }
        QString code;
        int index = -1;
        ok = dev.ReadActivetime(code) && TDevTrevalo::DecodeActivetime(code, index);
        ctx.MarkLabel(lbetActivetime, ok);
        if (ok)
            out.PutNumber(cbActivetime, index);
        int seconds = 0;
        ok = dev.ReadActivegsm(seconds);
        // Seconds become whole minutes, so 150 seconds read as 2, and the range check applies to
        // minutes.
        if (ok && !PageIo::InRange(ctx, lbGPRSTime, QString::number(seconds / 60), seconds / 60,
                                   kMinOnline, kMaxOnline))
            ok = false;
        else
            ctx.MarkLabel(lbGPRSTime, ok);
        if (ok)
            out.PutText(meGPRSTime, QString::number(seconds / 60));
    }

    bool sms = false;
    ok = dev.ReadGprssms(sms);
    ctx.MarkLabel(lbSendSMS, ok);
    if (ok)
        out.PutBool(cbSendSMS, sms);
}

void TformEvents::ReadSleepMode(TPageContext &ctx)
{
    QString reply;
    if (!ctx.Dev->ReadDontsleep(reply))
        return;
    // Puts true on the button the reply names. The UpdateModeControls step is queued after that
    // put, so it records the read button as the baseline.
    ctx.Out->PutText(SleepButtonForReply(reply), QStringLiteral("true"));
    QueueUiStep(ctx.Out, [this] { UpdateModeControls(); });
}

void TformEvents::WriteEvents(TPageContext &ctx)
{
    using namespace PageIo;
    TDevTrevalo &dev = *ctx.Dev;

    // Each setting is written on its own and its label shows that write's result; a failure does
    // not stop the rest.
    ctx.MarkLabel(lbSrab, dev.WriteZact(Checked(cbHS1), Checked(cbHS2)));

    TDevTrevalo::FlagAct flags;
    flags.input1 = Checked(cbFS1);
    flags.input2 = Checked(cbFS2);
    // The battery flag is sent only when AtLeast600(27) holds; otherwise it is false.
    flags.battery = ctx.AtLeast600(27) && Checked(cbFS);
    int mode = FromUi([this] { return SelectedMode(); });
    if (mode == 0) {
        // A read outside 1 to 5 left no button selected.
        const int last = Operating.OperatingMode;
        mode = last >= 1 && last <= 5 ? last : 1;
    }
    flags.mode = mode;
    // The mode sent is remembered in Operating for the next write that finds no selection.
    Operating.OperatingMode = mode;
    ctx.MarkLabel(lbSrab2, dev.WriteFlagact(flags));

    const struct {
        int slot;
        QLineEdit *edit;
        QLabel *label;
        const char *field;
    } phones[] = {{0, etPhone1, lbp1, "Телефон 1"}, {1, etPhone2, lbp2, "Телефон 2"}};
    bool phoneOk[2] = {false, false};
    for (const auto &p : phones) {
        const QString text = Text(p.edit);
        // A refused text, such as an empty one, is not written and leaves phoneOk false, so the
        // label ends red below.
        if (TakeText(ctx, p.label, QString::fromUtf8(p.field), text, false)) {
            phoneOk[p.slot] = dev.WriteAlphon(p.slot, text);
            ctx.MarkLabel(p.label, phoneOk[p.slot]);
        }
    }

    TDevTrevalo::AlarmLogic logic;
    const auto kindIndex = [](const QComboBox *list) {
        const QString caption =
            FromUi([list] { return list->currentIndex() >= 0 ? list->currentText() : QString(); });
        // An unknown caption gives position 0 and kind 0, not used; "SMS" gives 2.
        return std::max(0, KindPosition(caption) - 1);
    };
    logic.kind1 = kindIndex(cb1);
    logic.kind2 = kindIndex(cb2);
    logic.andChoice = Checked(num1rb1);
    const bool ok = dev.WriteAllogic(logic);
    ctx.MarkLabel(lbp1, ok && phoneOk[0]);
    ctx.MarkLabel(lbp2, ok && phoneOk[1]);

    if (ctx.AtLeast600(38)) {
        const int index = Index(cbTimeBtn);
        if (index < 0)
            Refuse(ctx, lbTimeBtn, {}, QString::fromUtf8(kNothingSelected));
        else
            ctx.MarkLabel(lbTimeBtn, dev.WritePresstime(index + 2));
    }

    if (ctx.AtLeast600(58)) {
        const struct {
            bool (TDevTrevalo::*write)(int);
            QLabel *label;
            QLineEdit *days, *hours, *minutes;
        } periods[] = {
            {&TDevTrevalo::WritePeriodgsm, lbetPeriodgsm, etPeriodgsmS, etPeriodgsmH, etPeriodgsmM},
            {&TDevTrevalo::WritePeriodgps, lbetPeriodgps, etPeriodgpsS, etPeriodgpsH, etPeriodgpsM},
        };
        for (const auto &p : periods) {
            // Normalized on the UI thread, so a half-typed period is sent as NormalizePeriod would
            // show it.
            const TPeriod period = FromUi([&p] {
                return NormalizePeriod(p.days->text(), p.hours->text(), p.minutes->text());
            });
            ctx.MarkLabel(p.label, (dev.*p.write)(period.Total()));
        }
        const int index = Index(cbActivetime);
        // The index must lie within the device's code table.
        if (index < 0 || index >= TDevTrevalo::ActivetimeCodes().size())
            Refuse(ctx, lbetActivetime, {}, QString::fromUtf8(kNothingSelected));
        else
            ctx.MarkLabel(lbetActivetime,
                          dev.WriteActivetime(TDevTrevalo::ActivetimeCodes().at(index)));
        // On-line minutes are clamped to 2 to 1092, so "0000" sends 2.
        ctx.MarkLabel(lbGPRSTime, dev.WriteActivegsm(NormalizeOnlineMinutes(Text(meGPRSTime))));
    }

    // With GPRS on, a used number is reached by SMS over GPRS whatever the box says.
    const bool forced =
        FromUi([this] { return GprsOn() && (cb1->currentIndex() > 0 || cb2->currentIndex() > 0); });
    if (forced)
        ctx.Out->PutBool(cbSendSMS, true);
    ctx.MarkLabel(lbSendSMS, dev.WriteGprssms(forced || Checked(cbSendSMS)));
}

void TformEvents::SendSleepMode(TPageContext &ctx)
{
    std::array<bool, 4> states{}, from{};
    bool fromKnown = false;
    QString caption;
    // The snapshot is taken on the UI thread in one step. m_sentFromKnown is cleared there, so
    // CommandDropped cannot restore the same states again.
    RunOnUiThread([&] {
        states = SleepStates();
        from = m_sentFrom;
        fromKnown = m_sentFromKnown;
        m_sentFromKnown = false;
        for (QToolButton *b : SleepButtons())
            if (b->isChecked())
                caption = b->text();
    });
    QString failure;
    try {
        // A confirmed write leaves the buttons as they are.
        if (ctx.Dev->WriteDontsleep(states[0], states[1], states[2], states[3]))
            return;
        failure = QStringLiteral("Режим \"%1\" не установлен: устройство не подтвердило команду")
                      .arg(caption);
    } catch (const TModemException &e) {
        // The worker goes on; the memo tells what happened.
        failure = e.Message();
    }
    ctx.Memo(failure);
    // Without saved states, the buttons keep the unconfirmed choice and only the memo line reports
    // the failure.
    if (!fromKnown)
        return;
    const auto buttons = SleepButtons();
    // Puts true on each button that was down before the click. The UpdateModeControls step is
    // queued after those puts so it takes them as the baseline.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (from[i])
            ctx.Out->PutText(buttons[i], QStringLiteral("true"));
    QueueUiStep(ctx.Out, [this] { UpdateModeControls(); });
}

QList<QWidget *> TformEvents::ModeControls58() const
{
    // Returns the mode 5, period, fix-time, on-line and sleep controls, without btnDontsleep00.
    return {lbrb5,          RadioButton5,   lbetPeriodgsm,  etPeriodgsmS,   etPeriodgsmH,
            etPeriodgsmM,   lbetPeriodgps,  etPeriodgpsS,   etPeriodgpsH,   etPeriodgpsM,
            lbetActivetime, cbActivetime,   Label1,         Label2,         Label3,
            Label4,         btnDontsleepFF, btnDontsleep0F, btnDontsleepF0, lbGPRSTime,
            meGPRSTime,     GroupBox1};
}
