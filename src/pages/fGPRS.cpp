/*
 * Builds the GPRS settings page with the shared page helpers and moves its values between the page
 * and the tracker on the worker thread. The constructor registers each field with a default text
 * and then finds its label, so that reads and writes can mark each label by the outcome. Toggling
 * the check box emits GprsSwitched for the page that follows it. ReadGprs takes each value through
 * PageIo into the output queue. WriteGprs checks the server address, the port and the restart
 * minutes before sending them. The restart list holds 10 to 20 minutes as indexes 0 to 10, and
 * both directions convert with kMinRestartMinutes.
 */
#include "pages/fGPRS.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "device/DevTrevalo.h"
#include "pages/PageExchange.h"
#include "session/OutArray.h"

namespace
{
// Minutes of the first restart entry: index i of cbMRst stands for i + 10 minutes, so index 5 is
// 15 minutes.
constexpr int kMinRestartMinutes = 10;
// A dotted address needs 15 characters, but the tracker also keeps a host
// name as long as its other GPRS texts; a shorter field would cut it.
constexpr int kAddressLength = 35;
} // namespace

// WriteGprs calls this through RunOnUiThread, so the box opens from the user interface thread even
// though the write runs on the worker.
TformGPRS::WarningFn TformGPRS::WarningHook = [](QWidget *parent, const QString &title,
                                                 const QString &text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.exec();
};

TformGPRS::TformGPRS(QWidget *parent)
    : TformIncl(QStringLiteral("formGPRS"), QStringLiteral("GPRS"), parent)
{
    GroupBox1 = addGroupBox(QStringLiteral("GroupBox1"), QStringLiteral("GPRS"));
    cbGPRS =
        addCheckBox(QStringLiteral("cbGPRS"), QString(), QStringLiteral("Включен GPRS?"),
                    QStringLiteral("false"), TControlKind::ckRzCheckBox, QStringLiteral("lbcb"));
    etGPRSphone = addTextEdit(QStringLiteral("etGPRSphone"), QStringLiteral("Номер телефона GPRS"),
                              QStringLiteral("*99#"), 35);
    etAccessPoint =
        addTextEdit(QStringLiteral("etAccessPoint"), QStringLiteral("Точка доступа GPRS"),
                    QStringLiteral("internet.mts.ru"), 35);
    etLoginGPRS =
        addTextEdit(QStringLiteral("etLoginGPRS"), QStringLiteral("Имя пользователя GPRS"),
                    QStringLiteral("internet"), 35);
    etPswdGPRS =
        addTextEdit(QStringLiteral("etPswdGPRS"), QStringLiteral("Пароль пользователя GPRS"),
                    QStringLiteral("password"), 35);
    etIp =
        addTextEdit(QStringLiteral("etIp"), QStringLiteral("IP адрес сервера для GPRS соединения"),
                    QStringLiteral("192.0.2.10"), kAddressLength);
    etPort =
        addTextEdit(QStringLiteral("etPort"), QStringLiteral("Порт сервера для GPRS соединения"),
                    QStringLiteral("3055"), 8);
    etPswd =
        addTextEdit(QStringLiteral("etPswd"), QStringLiteral("Пароль для идентификации через GPRS"),
                    QStringLiteral("MolvRask"), 8);
    QStringList minutes;
    // Eleven entries, "10 минут" to "20 минут", so index 0 is 10 minutes and index 10 is 20.
    for (int m = 10; m <= 20; ++m)
        minutes << QStringLiteral("%1 минут").arg(m);
    // The default "0" is an index and not a caption, so the caption search in addComboBox finds no
    // match and leaves no selection; SelectDefaultMRst then picks entry 0.
    cbMRst = addComboBox(QStringLiteral("cbMRst"),
                         QStringLiteral("Время до перезагрузки модема в режиме GPRS"), minutes,
                         QStringLiteral("0"), QStringLiteral("lbMRst"));
    SelectDefaultMRst();

    // labelOf finds each label through the buddy that place() set while the field was added; the
    // read and write routines mark these labels, and lbcb is found the same way.
    lbcb = labelOf(cbGPRS);
    lbetGPRSphone = labelOf(etGPRSphone);
    lbetAccessPoint = labelOf(etAccessPoint);
    lbetLoginGPRS = labelOf(etLoginGPRS);
    lbetPswdGPRS = labelOf(etPswdGPRS);
    lbetIp = labelOf(etIp);
    lbetPort = labelOf(etPort);
    lbetPswd = labelOf(etPswd);
    lbMRst = labelOf(cbMRst);

    // toggled also fires on setChecked from a read, a settings file or the defaults, so the signal
    // follows every change and not only clicks.
    connect(cbGPRS, &QCheckBox::toggled, this, [this] { cbGPRSClick(); });
}

bool TformGPRS::IsNumericAddress(const QString &text)
{
    // This checks characters only: "999" or "1.2.3.4.5" pass here, and IsIpv4Address must reject
    // them.
    for (const QChar c : text)
        if (!(c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            return false;
    return true;
}

bool TformGPRS::IsIpv4Address(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        int value = 0;
        // Each part must be one to three characters long, begin with a digit and parse as a number
        // from 0 to 255.
        if (part.isEmpty() || part.size() > 3 || !PageValues::ParseNumber(part, 0, 255, value) ||
            !part[0].isDigit())
            return false;
    }
    return true;
}

void TformGPRS::cbGPRSClick()
{
    emit GprsSwitched(cbGPRS->isChecked());
}

void TformGPRS::SelectDefaultMRst()
{
    // The default text is an entry index, which the base walk cannot match.
    bool ok = false;
    // A default that is not a number leaves the current selection as it is.
    const int index = DefaultText(cbMRst).trimmed().toInt(&ok);
    if (ok)
        cbMRst->setCurrentIndex(index);
}

void TformGPRS::SetDefaults()
{
    // The base pass clears cbMRst, because no caption matches "0", so the index has to be set
    // again afterwards.
    TformIncl::SetDefaults();
    SelectDefaultMRst();
}

void TformGPRS::BeginRead()
{
    TformIncl::BeginRead();
    // The base BeginRead keeps no combo box, so the user's choice is kept here before the default
    // is shown; ReadEnded puts it back if the read-pending mark is still set.
    KeepForRead(cbMRst, TControlKind::ckComboBox);
    SelectDefaultMRst();
}

// ---- worker thread ----

void TformGPRS::ReadGprs(TPageContext &ctx)
{
    using PageIo::ReadInto;
    TDevTrevalo &dev = *ctx.Dev;
    ReadInto(ctx, lbcb, cbGPRS, &TDevTrevalo::ReadGprsena);
    ReadInto(ctx, lbetGPRSphone, etGPRSphone, &TDevTrevalo::ReadGphone);
    ReadInto(ctx, lbetAccessPoint, etAccessPoint, &TDevTrevalo::ReadGapn);
    ReadInto(ctx, lbetLoginGPRS, etLoginGPRS, &TDevTrevalo::ReadGprsName);
    ReadInto(ctx, lbetPswdGPRS, etPswdGPRS, &TDevTrevalo::ReadGprsPswd);
    ReadInto(ctx, lbetIp, etIp, &TDevTrevalo::ReadIpAdr);
    ReadInto(ctx, lbetPort, etPort, &TDevTrevalo::ReadIpPort);
    ReadInto(ctx, lbetPswd, etPswd, &TDevTrevalo::ReadServPswd);

    int n = 0;
    // A value without an entry in the list is a failed read: the list keeps
    // what it shows.
    const int entries = FromUi([this] { return cbMRst->count(); });
    // Example: a reply of 15 gives index 5 out of 11 entries; 9 or 21 fail, the label is marked
    // failed, and the list keeps its selection.
    const bool ok =
        dev.ReadTimegpres(n) && n >= kMinRestartMinutes && n - kMinRestartMinutes < entries;
    ctx.MarkLabel(lbMRst, ok);
    if (ok)
        ctx.Out->PutNumber(cbMRst, n - kMinRestartMinutes);
}

void TformGPRS::WriteText(TPageContext &ctx, QLabel *label, const QString &text,
                          bool (TDevTrevalo::*write)(const QString &))
{
    // An empty text would make the bare read form, which the tracker
    // answers "OK" without storing anything.
    if (PageIo::TakeText(ctx, label, {}, text, false))
        ctx.MarkLabel(label, (ctx.Dev->*write)(text));
}

void TformGPRS::WriteGprs(TPageContext &ctx)
{
    using namespace PageIo;
    TDevTrevalo &dev = *ctx.Dev;
    ctx.MarkLabel(lbcb, dev.WriteGprsena(Checked(cbGPRS)));
    WriteText(ctx, lbetGPRSphone, Text(etGPRSphone), &TDevTrevalo::WriteGphone);
    WriteText(ctx, lbetAccessPoint, Text(etAccessPoint), &TDevTrevalo::WriteGapn);
    WriteText(ctx, lbetLoginGPRS, Text(etLoginGPRS), &TDevTrevalo::WriteGprsName);
    WriteText(ctx, lbetPswdGPRS, Text(etPswdGPRS), &TDevTrevalo::WriteGprsPswd);

    const QString address = Text(etIp);
    // Three cases: a numeric text that is not four valid parts is refused; a host name is written
    // only when ctx.ServerNameSupported is set, otherwise the warning is shown and the label
    // fails; a dotted address or an empty text goes to WriteText.
    if (!address.isEmpty() && IsNumericAddress(address) && !IsIpv4Address(address)) {
        // The tracker would take it and never reach its server again.
        Refuse(ctx, lbetIp, {},
               QStringLiteral("значение \"%1\" не записано: адрес IPv4 - четыре числа от 0 до "
                              "255 через точку")
                   .arg(address));
    } else if (ctx.ServerNameSupported || IsNumericAddress(address)) {
        WriteText(ctx, lbetIp, address, &TDevTrevalo::WriteIpAdr);
    } else {
        RunOnUiThread([this, &address] {
            WarningHook(window(), QStringLiteral("Предупреждение"),
                        QStringLiteral("Ваш модем не поддерживает имя сервера в виде ") + address +
                            QStringLiteral("\r\nЗначение не было записано!!!"));
        });
        ctx.MarkLabel(lbetIp, false);
    }

    int n = 0;
    // The port is written only when TakeNumber accepts it as a number from 1 to 65535.
    if (TakeNumber(ctx, lbetPort, {}, Text(etPort), 1, 65535, n))
        ctx.MarkLabel(lbetPort, dev.WriteIpPort(n));
    WriteText(ctx, lbetPswd, Text(etPswd), &TDevTrevalo::WriteServPswd);

    // Index -1 means nothing is selected; otherwise index 0 writes 10 minutes and index 10 writes
    // 20.
    const int index = Index(cbMRst);
    if (index < 0)
        Refuse(ctx, lbMRst, {}, QStringLiteral("не выбрано значение, ничего не записано"));
    else
        ctx.MarkLabel(lbMRst, dev.WriteTimegpres(index + kMinRestartMinutes));
}
