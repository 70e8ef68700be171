#include "ConnectDlg.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

#include "link/ModemWorker.h"
#include "platform/IniFile.h"
#include "platform/PortEnum.h"

namespace
{
const QString kSection = QStringLiteral("Connect");
constexpr int kMaxPhones = 10;
// A plugged adapter shows up within about a second; reading the port list
// costs under a millisecond (bench/port_list_bench).
constexpr int kPortPollMs = 500;
} // namespace

TdlgConnect::TdlgConnect(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgConnect"));
    setWindowTitle(QStringLiteral("Подключение к Trevalo3"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    Label1 = new QLabel(QStringLiteral("Com-порт:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComPorts = new QComboBox(this);
    ComPorts->setObjectName(QStringLiteral("ComPorts"));
    ComPorts->setEditable(true);
    ComPorts->setInsertPolicy(QComboBox::InsertAlphabetically);
    ComPorts->setMinimumWidth(150);
    // Adapter names are long: the dialog keeps its size and the drop-down
    // list is as wide as its entries.
    ComPorts->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Label1->setBuddy(ComPorts);
    ComPorts->setAccessibleName(Label1->text());

    Label2 = new QLabel(QStringLiteral("Номер телефона:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    cbPhones = new QComboBox(this);
    cbPhones->setObjectName(QStringLiteral("cbPhones"));
    cbPhones->setEditable(true);
    cbPhones->setInsertPolicy(QComboBox::NoInsert);
    cbPhones->setMaxVisibleItems(kMaxPhones);
    Label2->setBuddy(cbPhones);
    cbPhones->setAccessibleName(Label2->text());

    cbRegWait = new QCheckBox(QStringLiteral("Ждать регистрации в сети GSM?"), this);
    cbRegWait->setObjectName(QStringLiteral("cbRegWait"));
    cbRegWait->setLayoutDirection(Qt::RightToLeft); // caption left of the box
    cbRegWait->setChecked(true);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(ComPorts, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(cbPhones, 1, 1);
    grid->addWidget(cbRegWait, 2, 0, 1, 2, Qt::AlignLeft);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    grid->addLayout(buttons, 3, 0, 1, 2);

    connect(OKBtn, &QPushButton::clicked, this, [this] {
        OKBtnClick();
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // An entry chosen from the list shows its start, the port's name, rather
    // than the end of the adapter's description.
    connect(ComPorts, &QComboBox::currentIndexChanged, this,
            [this] { ComPorts->lineEdit()->setCursorPosition(0); });
    portTimer_ = new QTimer(this);
    portTimer_->setInterval(kPortPollMs);
    connect(portTimer_, &QTimer::timeout, this, &TdlgConnect::RefreshPorts);
    resize(258, 127);
}

void TdlgConnect::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    RefreshPorts();
    FitPortPopup();
    portTimer_->start();
}

void TdlgConnect::hideEvent(QHideEvent *event)
{
    portTimer_->stop();
    QDialog::hideEvent(event);
}

void TdlgConnect::FitPortPopup()
{
    QAbstractItemView *view = ComPorts->view();
    view->setMinimumWidth(view->sizeHintForColumn(0) +
                          view->verticalScrollBar()->sizeHint().width());
}

void TdlgConnect::RefreshPorts()
{
    if (!portSource_)
        return;
    const QStringList fresh = portSource_();
    QStringList shown;
    for (int i = 0; i < ComPorts->count(); ++i)
        shown << ComPorts->itemText(i);
    if (fresh == shown)
        return;

    const QString text = ComPorts->currentText();
    const int cursor = ComPorts->lineEdit()->cursorPosition();
    const bool chosen = shown.contains(text) || fresh.contains(text);
    {
        QSignalBlocker quiet(ComPorts);
        for (int i = ComPorts->count() - 1; i >= 0; --i)
            if (!fresh.contains(ComPorts->itemText(i)))
                ComPorts->removeItem(i);
        for (const QString &entry : fresh) {
            if (ComPorts->findText(entry) >= 0)
                continue;
            int at = 0;
            while (at < ComPorts->count() && ComPorts->itemText(at) < entry)
                ++at;
            ComPorts->insertItem(at, entry);
        }
    }
    // The same port may come back with another description (another adapter
    // in that socket): it is still the port chosen.
    int keep = -1;
    for (int i = 0; chosen && keep < 0 && i < ComPorts->count(); ++i)
        if (PortNameOf(ComPorts->itemText(i)) == PortNameOf(text))
            keep = i;
    if (keep >= 0) {
        ComPorts->setCurrentIndex(keep);
    } else {
        // Gone or typed: the text stays as it was, so a cable plugged back in
        // (or the name being typed) is not lost.
        ComPorts->setEditText(text);
        ComPorts->lineEdit()->setCursorPosition(cursor);
    }
    FitPortPopup();
}

void TdlgConnect::EnumComPorts(QStringList &list)
{
    list << EnumSerialPorts();
}

void TdlgConnect::LoadSettings(const TIniFile &ini)
{
    ComPorts->setEditText(ini.ReadString(kSection, QStringLiteral("ComPort"), QStringLiteral(" ")));
    cbRegWait->setChecked(ini.ReadBool(kSection, QStringLiteral("WaitCREG"), true));
    // The list never holds more; a damaged count must not stall the dialog.
    const int n = std::min(ini.ReadInteger(kSection, QStringLiteral("PhonesN"), 0), kMaxPhones);
    for (int k = 1; k <= n; ++k) {
        const QString key = QStringLiteral("Phone%1").arg(k);
        if (ini.ValueExists(kSection, key))
            cbPhones->addItem(ini.ReadString(kSection, key, QString()));
    }
    cbPhones->setEditText(ini.ReadString(kSection, QStringLiteral("Phone"), QString()));
}

void TdlgConnect::SaveSettings(TIniFile &ini) const
{
    ini.WriteString(kSection, QStringLiteral("ComPort"), ComPorts->currentText());
    int count = 0;
    for (int i = 0; i < cbPhones->count(); ++i) {
        const QString entry = cbPhones->itemText(i);
        if (entry.trimmed().isEmpty())
            continue;
        ini.WriteString(kSection, QStringLiteral("Phone%1").arg(i + 1), entry);
        ++count;
    }
    ini.WriteInteger(kSection, QStringLiteral("PhonesN"), count);
    ini.WriteString(kSection, QStringLiteral("Phone"), cbPhones->currentText());
    ini.WriteBool(kSection, QStringLiteral("WaitCREG"), cbRegWait->isChecked());
}

bool TdlgConnect::PhoneIsDialable(const QString &phone)
{
    return PhoneProblem(phone).isEmpty();
}

QString TdlgConnect::PhoneProblem(const QString &phone)
{
    // The same rule the modem worker holds every command to.
    if (!modemtext::IsSendable(phone))
        return QStringLiteral("Номер телефона содержит недопустимые символы!");
    // "ATD number;" places a voice call, which never connects to the tracker.
    if (phone.contains(QLatin1Char(';')))
        return QStringLiteral("Номер телефона не может содержать \";\": модем набрал бы "
                              "голосовой вызов, а не вызов данных.");
    return QString();
}

void TdlgConnect::OKBtnClick()
{
    const QString text = cbPhones->currentText();
    // A number the connect refuses is no number to offer again.
    if (text.isEmpty() || !PhoneIsDialable(text))
        return;
    for (int i = 0; i < cbPhones->count(); ++i)
        if (cbPhones->itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return;
    if (cbPhones->count() >= kMaxPhones)
        cbPhones->removeItem(cbPhones->count() - 1);
    cbPhones->insertItem(0, text);
    cbPhones->setEditText(text);
}
