// The Common, GPRS, Flags and Engineering numbers pages against the simulated
// tracker: reads, writes, refusals, a lost link, settings files and the
// accessible names. One session per test function, several checks each,
// since a connect and a disconnect cost seconds each.
#include <QtTest>

#include <QAccessible>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>

#include "PagesHelpers.h"
#include "link/ModemWorker.h"
#include "pages/fCommon.h"
#include "pages/fFlags.h"
#include "pages/fGPRS.h"
#include "pages/fPhones.h"
#include "platform/IniFile.h"
#include "session/OutElements.h"

using namespace pages_e2e;

namespace
{

// Slot 3 gives "89160000003". Slots 0 to 9 give ten distinct numbers.
QByteArray Number(int slot)
{
    return "8916000000" + QByteArray::number(slot);
}

// Everything a user can see or set on the four pages, as text, so two
// states compare in one go and a difference names its control.
QStringList PageState(TformMain &w)
{
    // Flags is not included here, only Common, GPRS and Phones.
    QStringList out;
    for (TformIncl *page :
         {static_cast<TformIncl *>(w.formCommon), static_cast<TformIncl *>(w.formGPRS),
          static_cast<TformIncl *>(w.formPhones)}) {
        // Each control becomes "page.objectName=value": text for line edits, on/off for any button
        // (check and radio buttons alike), and the index for combo boxes. Any other widget type is
        // skipped.
        for (QWidget *c : page->Controls()) {
            QString value;
            if (auto *e = qobject_cast<QLineEdit *>(c))
                value = e->text();
            else if (auto *b = qobject_cast<QAbstractButton *>(c))
                value = b->isChecked() ? "on" : "off";
            else if (auto *l = qobject_cast<QComboBox *>(c))
                value = QString::number(l->currentIndex());
            else
                continue;
            out << page->PageName() + "." + c->objectName() + "=" + value;
        }
    }
    // The grid's numbers are listed separately, one "SG1.slot=number" entry per slot.
    for (int slot = 0; slot < TformPhones::kNumbers; ++slot)
        out << QString("SG1.%1=%2").arg(slot).arg(w.formPhones->Number(slot));
    // Whether the points-interval row is shown is part of the state too, since a reset hides it.
    out << QString("PointsInterval=%1").arg(w.formCommon->PointsIntervalShown());
    return out;
}

// Label colours of the four pages by "page.label".
QMap<QString, QString> Colours(TformMain &w)
{
    // All four pages are included here, Flags too, because read and write colour its labels.
    QMap<QString, QString> out;
    for (TformIncl *page :
         {static_cast<TformIncl *>(w.formCommon), static_cast<TformIncl *>(w.formGPRS),
          static_cast<TformIncl *>(w.formFlags), static_cast<TformIncl *>(w.formPhones)})
        for (QLabel *l : PageLabels(page))
            out.insert(page->PageName() + "." + l->objectName(), LabelColour(l));
    return out;
}

// Every label blue except those named.
QMap<QString, QString> Expected(TformMain &w, const QMap<QString, QString> &exceptions)
{
    // The map starts from the actual colours, so both sides have the same keys and only the values
    // can differ.
    QMap<QString, QString> out = Colours(w);
    for (auto it = out.begin(); it != out.end(); ++it)
        it.value() = exceptions.value(it.key(), "blue");
    return out;
}

// Real trackers answer after a moment. One that answers at once has its
// "ERROR" at the first poll of each try, and three such tries in a row end
// the session as too many modem errors.
void AnswerAfterAMoment(E2EHarness &h)
{
    // A 20 ms reply delay is enough to keep "ERROR" off the first poll of a try.
    t3sim::TrackerConfig tc = h.sim->trackerConfig();
    tc.replyDelayMs = 20;
    h.sim->setTrackerConfig(tc);
}

QString Rgb(const TShape *s)
{
    // Returns the colour as lowercase "#rrggbb", e.g. "#ff0000".
    return s->brushColor().name();
}

} // namespace

class SettingsPagesTest : public QObject
{
    Q_OBJECT

  private slots:
    void readFillsEveryControlAndWriteStoresThePageValues()
    {
        E2EHarness h;
        // Values are held in the tracker's form. "object" "0123" shows as 123, while latit "0100"
        // and longit "0200" show as 256 and 512. timefix "0A" shows as 10 and disp "1E" as 30. A
        // "00" in the turn, fixtrid, gprsena and enaing settings shows as a checked box.
        const QMap<QByteArray, QByteArray> stored = {
            {"object", "0123"},    {"latit", "0100"},        {"longit", "0200"},
            {"timefix", "0A"},     {"turn", "00"},           {"fixtrid", "00"},
            {"gprsena", "00"},     {"gphone", "*98#"},       {"GAPN", "apn.example"},
            {"gprsname", "user1"}, {"gprspswd", "secretpw"}, {"IPadr", "10.1.2.3"},
            {"IPport", "4321"},    {"servpswd", "Pass1234"}, {"timegpres", "0F"},
            {"MFLAG", "100A"},     {"enaing", "00"},         {"disp", "1E"},
        };
        for (auto it = stored.begin(); it != stored.end(); ++it)
            h.sim->setSetting(it.key(), it.value());
        for (int slot = 0; slot < 10; ++slot)
            h.sim->setSetting("ing" + QByteArray::number(slot), Number(slot));

        AnswerAfterAMoment(h);
        TformMain &w = h.Window();
        // Showing the points-interval row adds "+timefix" to the Common page, giving it six
        // commands.
        w.formCommon->SetPointsIntervalShown(true);
        BusyWatch busy;
        busy.Install(h);
        h.Connect();
        QVERIFY(h.Connected());
        // Polls are suspended so that idle keep-alives never mix into the command counts and lists
        // below.
        w.Session()->Controller()->PollSuspended = true;

        // ---- read, page by page
        h.sim->clearWireLog();
        for (TformIncl *page :
             {static_cast<TformIncl *>(w.formCommon), static_cast<TformIncl *>(w.formGPRS),
              static_cast<TformIncl *>(w.formFlags), static_cast<TformIncl *>(w.formPhones)})
            QVERIFY2(ReadPage(h, busy, page), qPrintable(page->PageName()));
        // Counts per page: Common 6 (object, latit, longit, timefix, turn, fixtrid), GPRS 9, Flags
        // 1 (MFLAG), and Phones 12 (enaing, ing0 to ing9, disp).
        QVERIFY2(h.sim->trackerCommands().size() == 6 + 9 + 1 + 12,
                 h.sim->trackerCommands().join(' ').constData());

        QCOMPARE(w.formCommon->etObjNum->text(), QString("123"));
        QCOMPARE(w.formCommon->etLat->text(), QString("256"));
        QCOMPARE(w.formCommon->etLon->text(), QString("512"));
        QCOMPARE(w.formCommon->etPI->text(), QString("10"));
        QVERIFY(w.formCommon->cbSgl->isChecked());
        QVERIFY(w.formCommon->cbFixtrid->isChecked() && !w.formCommon->cbFixtrid->isHidden());

        TformGPRS &g = *w.formGPRS;
        QVERIFY(g.cbGPRS->isChecked());
        QCOMPARE(g.etGPRSphone->text(), QString("*98#"));
        QCOMPARE(g.etAccessPoint->text(), QString("apn.example"));
        QCOMPARE(g.etLoginGPRS->text(), QString("user1"));
        QCOMPARE(g.etPswdGPRS->text(), QString("secretpw"));
        QCOMPARE(g.etIp->text(), QString("10.1.2.3"));
        QCOMPARE(g.etPort->text(), QString("4321"));
        QCOMPARE(g.etPswd->text(), QString("Pass1234"));
        QCOMPARE(g.cbMRst->currentText(), QString("15 минут"));

        TformFlags &f = *w.formFlags;
        // MFLAG "100A" lights the five shapes white, green, white, green, red, and the battery
        // column is shown.
        QCOMPARE(QStringList({Rgb(f.shs1), Rgb(f.shv1), Rgb(f.shs2), Rgb(f.shv2), Rgb(f.sh)}),
                 QStringList({"#ffffff", "#00ff00", "#ffffff", "#00ff00", "#ff0000"}));
        QVERIFY(f.BatteryColumnShown());

        TformPhones &p = *w.formPhones;
        QVERIFY(p.cbPhones->isChecked());
        for (int slot = 0; slot < 10; ++slot)
            QCOMPARE(p.Number(slot), QString::fromLatin1(Number(slot)));
        QVERIFY(p.rbDispOnTime->isChecked());
        QCOMPARE(p.etTime->text(), QString("30"));
        QVERIFY(p.etTime->isEnabled());

        // After a full read every label is blue, except the reset button's label, which stays
        // plain.
        QCOMPARE(Colours(w), Expected(w, {{"formFlags.lbbtnRST", "plain"}}));
        // The memo must contain neither a refused field ("Поле") nor an unread one ("не
        // прочитан").
        QVERIFY2(!h.MemoHas("Поле") && !h.MemoHas("не прочитан"),
                 qPrintable(w.Memo1->toPlainText()));

        w.ShowPage(w.formCommon);
        Screenshot(w, QStringLiteral("pages-common.png"));
        w.ShowPage(w.formGPRS);
        Screenshot(w, QStringLiteral("pages-gprs.png"));
        w.ShowPage(w.formFlags);
        Screenshot(w, QStringLiteral("pages-flags.png"));
        w.ShowPage(w.formPhones);
        Screenshot(w, QStringLiteral("pages-phones.png"));

        // ---- write all: the pages' values, in page order
        w.formCommon->etObjNum->setText("50");
        w.formCommon->etLat->setText("230");
        w.formCommon->etLon->setText("300");
        w.formCommon->etPI->setText("7");
        // Unchecking these two boxes makes them go out as "FF", the opposite of the "00" that was
        // read as checked.
        w.formCommon->cbSgl->setChecked(false);
        w.formCommon->cbFixtrid->setChecked(false);
        g.cbGPRS->setChecked(false);
        g.etGPRSphone->setText("*99#");
        g.etAccessPoint->setText("internet.example");
        g.etLoginGPRS->setText("driver");
        g.etPswdGPRS->setText("qwertyui");
        g.etIp->setText("192.0.2.77");
        g.etPort->setText("3056");
        g.etPswd->setText("Xy12Zw34");
        // Combo index 10 goes out as "+timegpres14".
        g.cbMRst->setCurrentIndex(10);
        // An empty slot goes out as a single space, "+ing0 ", and the simulator stores " ".
        p.SetNumber(0, QString());
        for (int slot = 1; slot < 10; ++slot)
            p.SetNumber(slot, "8926" + QString::number(slot));
        p.rbDispOnTime->setChecked(true);
        p.etTime->setText("30");

        h.sim->clearWireLog();
        h.messages.clear();
        // RunCommand triggers write all and waits out the busy run. The run ends with exactly one
        // message.
        QVERIFY(RunCommand(h, busy, w.tbtnWriteAll));
        QCOMPARE(h.messages, QStringList({"Запись настроек завершена"}));
        const QList<QByteArray> sent = h.sim->trackerCommands();
        // The checks are by position: Common's 6 and GPRS's 9 at the start, Phones' 12 at the end.
        // Object 50 stays decimal as "0050", whereas 230 goes out as "00E6", 300 as "012C" and 7
        // as "07".
        QVERIFY(sent.size() > 27);
        QCOMPARE(sent.mid(0, 6), QList<QByteArray>({"+object0050", "+latit00E6", "+longit012C",
                                                    "+timefix07", "+turnFF", "+fixtridFF"}));
        QCOMPARE(sent.mid(6, 9),
                 QList<QByteArray>({"+gprsenaFF", "+gphone*99#", "+GAPNinternet.example",
                                    "+gprsnamedriver", "+gprspswdqwertyui", "+IPadr192.0.2.77",
                                    "+IPport3056", "+servpswdXy12Zw34", "+timegpres14"}));
        QList<QByteArray> phones = {"+enaing00", "+ing0 "};
        for (int slot = 1; slot < 10; ++slot)
            phones << "+ing" + QByteArray::number(slot) + "8926" + QByteArray::number(slot);
        phones << "+disp1E";
        // The last 12 are Phones: enaing, then ten numbers, then disp.
        QCOMPARE(sent.mid(sent.size() - 12), phones);
        // Flags and History have nothing to write.
        QVERIFY(!sent.contains("+MFLAG"));

        const QMap<QByteArray, QByteArray> written = {
            {"object", "0050"},
            {"latit", "00E6"},
            {"longit", "012C"},
            {"timefix", "07"},
            {"turn", "FF"},
            {"fixtrid", "FF"},
            {"gprsena", "FF"},
            {"gphone", "*99#"},
            {"GAPN", "internet.example"},
            {"gprsname", "driver"},
            {"gprspswd", "qwertyui"},
            {"IPadr", "192.0.2.77"},
            {"IPport", "3056"},
            {"servpswd", "Xy12Zw34"},
            {"timegpres", "14"},
            {"enaing", "00"},
            {"ing0", " "},
            {"disp", "1E"},
        };
        // The simulator's stored values prove that each write took effect, not just that it was
        // sent.
        for (auto it = written.begin(); it != written.end(); ++it)
            QCOMPARE(h.sim->setting(it.key()), it.value());
        for (int slot = 1; slot < 10; ++slot)
            QCOMPARE(h.sim->setting("ing" + QByteArray::number(slot)),
                     "8926" + QByteArray::number(slot));
        // Flags Label1 and Label2 are now plain, since Flags writes nothing. Every written page
        // stays blue.
        QCOMPARE(Colours(w), Expected(w, {{"formFlags.lbbtnRST", "plain"},
                                          {"formFlags.Label1", "plain"},
                                          {"formFlags.Label2", "plain"}}));

        // ---- a three-digit dispatcher time goes out as three digits; this
        // tracker keeps one byte and says so
        p.etTime->setText("300");
        h.sim->clearWireLog();
        QVERIFY(WritePage(h, busy, w.formPhones));
        // 300 goes out as three hex digits, "12C". The simulator keeps "1E", the memo reports the
        // field unwritten, and the session stays up.
        QCOMPARE(h.sim->trackerCommands().last(), QByteArray("+disp12C"));
        QCOMPARE(h.sim->setting("disp"), QByteArray("1E"));
        QVERIFY(h.MemoHas("Диспетчерская связь: значение не записано"));
        QVERIFY(h.Connected());

        w.tbtnDisconnect->trigger();
        QVERIFY(!h.Connected());
    }

    void errorsRefusalsAndServerNameWarning()
    {
        E2EHarness h;
        // Panel "0030" turns ServerNameSupported off, which the GPRS write below depends on.
        h.sim->setPanelType("0030"); // a modem without server names
        // Slot index 3 appears in the memo as engineering number 4, since the memo counts from 1.
        h.sim->setSetting("ing3", "89160000003");
        h.sim->setSetting("MFLAG", "0005");
        AnswerAfterAMoment(h);

        TformMain &w = h.Window();
        BusyWatch busy;
        busy.Install(h);
        h.Connect();
        QVERIFY(h.Connected());
        TController *c = w.Session()->Controller();
        QVERIFY(!c->ServerNameSupported);
        c->PollSuspended = true;

        // ---- read all with one command of each page answered "ERROR"
        t3sim::Faults faults;
        // Five failing commands give six red labels, because the MFLAG failure alone turns both
        // Flags labels red.
        faults.errorCommands = {"latit", "IPport", "MFLAG", "enaing", "ing3"};
        h.sim->setFaults(faults);
        // Slot 3 is changed locally before the read, so the check below can see that the failed
        // read kept it.
        w.formPhones->SetNumber(3, "+70001112233");
        const QString lat = w.formCommon->etLat->text(), port = w.formGPRS->etPort->text(),
                      number4 = w.formPhones->Number(3);
        // Read all gets up to 60 s here, with five commands answered "ERROR".
        QVERIFY(RunCommand(h, busy, w.tbtnReadAll, 60000));
        QVERIFY(h.Connected());
        // The closing message counts the labels that turned red below.
        QCOMPARE(h.messages.size(), 1);
        QCOMPARE(h.messages[0].toStdString(),
                 std::string("Чтение настроек завершено\nНе прочитано настроек: 6"));
        QCOMPARE(Colours(w), Expected(w, {{"formCommon.lbetLat", "red"},
                                          {"formCommon.lbPI", "plain"}, // row hidden
                                          {"formGPRS.lbetPort", "red"},
                                          {"formFlags.Label1", "red"},
                                          {"formFlags.Label2", "red"},
                                          {"formFlags.lbbtnRST", "plain"},
                                          {"formPhones.lbPhones", "red"},
                                          {"formPhones.Label1", "red"}}));
        // Failed reads give the fields back what they held; an "ERROR"
        // never becomes a value.
        QCOMPARE(w.formCommon->etLat->text(), lat);
        QCOMPARE(w.formGPRS->etPort->text(), port);
        QCOMPARE(w.formPhones->Number(3), number4);
        QVERIFY(h.MemoHas("Инженерный номер 4: не прочитан"));
        QCOMPARE(Rgb(w.formFlags->shs1), QString("#ffffff"));    // MFLAG failed: nothing lit
        QVERIFY(!h.sim->trackerCommands().contains("+timefix")); // points interval hidden

        // ---- GPRS write: a host name is refused with the warning, the rest goes on
        h.sim->setFaults({});
        QStringList warnings;
        // The hook is saved and restored below. The replacement records title and text instead of
        // showing a box.
        const TformGPRS::WarningFn savedHook = TformGPRS::WarningHook;
        TformGPRS::WarningHook = [&](QWidget *, const QString &title, const QString &text) {
            warnings << title << text;
        };
        TformGPRS &g = *w.formGPRS;
        g.etPort->setText("3057");
        g.etIp->setText("gps.example.ru");
        h.sim->clearWireLog();
        QVERIFY(WritePage(h, busy, w.formGPRS));
        QCOMPARE(warnings,
                 QStringList({"Предупреждение",
                              "Ваш модем не поддерживает имя сервера в виде gps.example.ru"
                              "\r\nЗначение не было записано!!!"}));
        const QList<QByteArray> gprsSent = h.sim->trackerCommands();
        // 8 commands: GPRS's 9 minus the refused "+IPadr".
        QCOMPARE(gprsSent.size(), 8);
        for (const QByteArray &line : gprsSent)
            QVERIFY2(!line.startsWith("+IPadr"), line.constData());
        // IPadr keeps the value the simulator already held.
        QCOMPARE(h.sim->setting("IPadr"), QByteArray("192.0.2.10"));
        QCOMPARE(h.sim->setting("IPport"), QByteArray("3057"));
        // Only the address label turns red; the page's other labels stay blue.
        QCOMPARE(LabelColour(g.lbetIp), QString("red"));
        for (QLabel *l : {g.lbcb, g.lbetAccessPoint, g.lbetPort, g.lbetPswd, g.lbMRst})
            QCOMPARE(LabelColour(l), QString("blue"));

        // ...while a dotted address goes out without a question.
        g.etIp->setText("192.0.2.99");
        QVERIFY(WritePage(h, busy, w.formGPRS));
        TformGPRS::WarningHook = savedHook;
        // There are still two entries, one title and one text, so the dotted address raised no new
        // warning.
        QCOMPARE(warnings.size(), 2);
        QCOMPARE(h.sim->setting("IPadr"), QByteArray("192.0.2.99"));

        // ---- Common write: letters in the object number are refused, the rest is written
        TformCommon &cm = *w.formCommon;
        cm.etObjNum->setText("12ab");
        cm.etLat->setText("231");
        h.sim->clearWireLog();
        QVERIFY(WritePage(h, busy, w.formCommon));
        QVERIFY(h.Connected());
        // Four commands remain: latit 231 as "00E7", longit, turn and fixtrid. The object is
        // refused, and timefix is absent because its row is hidden.
        QCOMPARE(h.sim->trackerCommands(),
                 QList<QByteArray>({"+latit00E7", "+longit012C", "+turnFF", "+fixtrid00"}));
        // The object keeps the value the simulator already held.
        QCOMPARE(h.sim->setting("object"), QByteArray("0050"));
        QCOMPARE(h.sim->setting("latit"), QByteArray("00E7"));
        const QStringList refused = h.MemoLines().filter("12ab");
        QCOMPARE(refused.size(), 1);
        QVERIFY2(refused[0].contains("Номер объекта") && refused[0].contains("\"12ab\""),
                 qPrintable(refused[0]));
        QCOMPARE(LabelColour(cm.lbetObjNum), QString("red"));
        for (QLabel *l : {cm.lbetLat, cm.lbetLon, cm.lbSgl, cm.lbFixTrid})
            QCOMPARE(LabelColour(l), QString("blue"));
        // The reason stays where the eye is: the label's and the field's tool
        // tip, what a screen reader says with the field, and the status bar.
        const QString reason = refused[0].mid(refused[0].indexOf("Поле \""));
        QVERIFY2(reason.startsWith("Поле \"Номер объекта\": значение \"12ab\" не записано"),
                 qPrintable(reason));
        QCOMPARE(cm.lbetObjNum->toolTip(), reason);
        QCOMPARE(cm.etObjNum->toolTip(), reason);
        QAccessibleInterface *field = QAccessible::queryAccessibleInterface(cm.etObjNum);
        QVERIFY(field);
        // The screen reader gets the reason as the field's description, while the name stays the
        // label text.
        QCOMPARE(field->text(QAccessible::Description), reason);
        QCOMPARE(field->text(QAccessible::Name), cm.lbetObjNum->text());
        QCOMPARE(w.StatusMessage->text(), reason);
        QCOMPARE(QAccessible::queryAccessibleInterface(w.StatusMessage)->text(QAccessible::Name),
                 "Сообщение: " + reason);
        // Fields that were written without trouble get no tool tip.
        QVERIFY(cm.lbetLat->toolTip().isEmpty() && cm.etLat->toolTip().isEmpty());
        Screenshot(w, QStringLiteral("refused-value.png"));

        // The next write takes it away, and a good value leaves none behind.
        cm.etObjNum->setText("0051");
        // A good value clears the red colour, both tool tips, the accessible description and the
        // status message.
        QVERIFY(WritePage(h, busy, w.formCommon));
        QCOMPARE(h.sim->setting("object"), QByteArray("0051"));
        QCOMPARE(LabelColour(cm.lbetObjNum), QString("blue"));
        QVERIFY(cm.lbetObjNum->toolTip().isEmpty() && cm.etObjNum->toolTip().isEmpty());
        QVERIFY(field->text(QAccessible::Description).isEmpty());
        QVERIFY(w.StatusMessage->text().isEmpty());
        QCOMPARE(h.MemoLines().filter("12ab").size(), 1); // the memo keeps its line

        w.tbtnDisconnect->trigger();
        QVERIFY(!h.Connected());
    }

    void linkLostInTheMiddleOfAPage()
    {
        E2EHarness h;
        TformMain &w = h.Window();
        BusyWatch busy;
        busy.Install(h);
        h.Connect();
        QVERIFY(h.Connected());
        // Polls are suspended so the fault counter below counts only page commands.
        w.Session()->Controller()->PollSuspended = true;

        // Common sends five commands, GPRS three; the call drops on the
        // GPRS page's fourth.
        t3sim::Faults faults;
        faults.carrierLostAfter = 5 + 3;
        // Waiting until the worker is ready before arming the fault keeps the steps after
        // connecting out of the eight counted commands.
        QVERIFY(busy.WaitReady());
        h.sim->setFaults(faults);
        h.sim->clearWireLog();
        w.tbtnWriteAll->trigger();
        // The busy run disables the disconnect button too; the session is
        // over when connecting is offered again.
        QVERIFY(E2EHarness::WaitFor([&] { return w.tbtnConnect->isEnabled(); }, 30000));
        QVERIFY(!w.Session()->Connected());
        QVERIFY(E2EHarness::WaitFor([&] { return !h.messages.isEmpty(); }, 5000));
        // It says why and how far it came.
        QCOMPARE(h.messages,
                 QStringList({"Запись настроек завершена\nПрервано: обработаны не все страницы\n"
                              "Причина: связь с трекером потеряна (" +
                              TModemException::NoCarrier +
                              ")\nОбработаны: «Общие»\nПрервана на странице: «GPRS»\n"
                              "Не обработаны: «Настройка событий, выходов», "
                              "«Инженерные номера»"}));

        // Trailing entries that do not start with "+gprs" are dropped from the end, which leaves
        // the last GPRS command.
        QList<QByteArray> sent = h.sim->trackerCommands();
        // What passed the modem after the drop is the hang-up, not tracker commands.
        while (!sent.isEmpty() && !sent.last().startsWith("+gprs"))
            sent.removeLast();
        // 9 = Common's 5 (no timefix, row hidden) plus GPRS's 4, the last being "+gprsname", on
        // which the call dropped.
        QCOMPARE(sent.size(), 9);
        QVERIFY2(sent.last().startsWith("+gprsname"), sent.last().constData());
        const QString message = TModemException::NoCarrier;
        int lines = 0;
        for (const QString &line : h.MemoLines())
            if (line.endsWith(message)) {
                ++lines;
                // Exactly one memo line ends with the carrier-loss text. It is more than 8
                // characters longer than the text because a time stamp precedes it.
                QVERIFY2(line.size() > message.size() + 8, qPrintable(line)); // time stamp
            }
        QCOMPARE(lines, 1);
        // The page's remaining settings were not exchanged.
        QCOMPARE(LabelColour(w.formGPRS->lbetAccessPoint), QString("blue"));
        QCOMPARE(LabelColour(w.formGPRS->lbetLoginGPRS), QString("plain"));
        QCOMPARE(LabelColour(w.formGPRS->lbMRst), QString("plain"));
        QCOMPARE(LabelColour(w.formPhones->lbPhones), QString("plain"));
    }

    void saveThenLoadRestoresEveryValueAndPageKey()
    {
        E2EHarness h;
        TformMain &w = h.Window();
        TformCommon &cm = *w.formCommon;
        TformGPRS &g = *w.formGPRS;
        TformPhones &p = *w.formPhones;
        // Every control is set away from its default, so that the load can be told apart from a
        // reset.
        cm.SetPointsIntervalShown(true);
        cm.etObjNum->setText("77");
        cm.etLat->setText("111");
        cm.etLon->setText("222");
        cm.etPI->setText("33");
        cm.cbSgl->setChecked(true);
        cm.cbFixtrid->setChecked(true);
        g.cbGPRS->setChecked(true);
        g.etGPRSphone->setText("*97#");
        g.etAccessPoint->setText("apn.test");
        g.etLoginGPRS->setText("me");
        g.etPswdGPRS->setText("abcdefgh");
        g.etIp->setText("198.51.100.1");
        g.etPort->setText("7000");
        g.etPswd->setText("Secret12");
        g.cbMRst->setCurrentIndex(7);
        p.cbPhones->setChecked(true);
        for (int slot = 0; slot < 10; ++slot)
            p.SetNumber(slot, slot % 3 ? "+7900" + QString::number(slot) : QString());
        p.rbDispOnTime->setChecked(true);
        p.etTime->setText("45");
        const QStringList before = PageState(w);

        const QString path = QDir(h.dir.path()).filePath("saved.ini");
        // The hook returns the path instead of opening a file dialog, for both save and load.
        w.FileDialogHook = [&](const TformMain::TFileDialogRequest &) { return path; };
        w.mnuSave->trigger();
        const TIniFile ini(path);
        // A shown points-interval row is stored as "1".
        QCOMPARE(ini.ReadString("formCommon", "PointsInterval", ""), QString("1"));
        QCOMPARE(ini.ReadString("EnPhones", "EnPhone2", "?"), QString("+79001"));
        QCOMPARE(ini.ReadString("EnPhones", "EnPhone1", "?"), QString());

        // Defaults, a hidden row and a reset grid change the state, and the check below confirms
        // it. This way the final comparison proves that the load restored everything.
        for (TformIncl *page : {static_cast<TformIncl *>(&cm), static_cast<TformIncl *>(&g),
                                static_cast<TformIncl *>(&p)})
            page->SetDefaults();
        cm.SetPointsIntervalShown(false);
        p.ResetGrid();
        QVERIFY(PageState(w) != before);

        w.mnuLoad->trigger();
        // Loading restores every value, shows the points-interval row again and re-enables the
        // minutes edit.
        QCOMPARE(PageState(w), before);
        QVERIFY(cm.etPI->isVisibleTo(&w));
        QVERIFY(p.etTime->isEnabled());
    }

    void everyControlIsFoundByTheTextOfItsLabel()
    {
        E2EHarness h;
        TformMain &w = h.Window();
        w.formCommon->SetPointsIntervalShown(true);
        w.formCommon->SetFixTridShown(true);
        w.formFlags->SetBatteryColumnShown(true);
        w.formPhones->cbPhones->setChecked(true);

        int checked = 0;
        for (TformIncl *page :
             {static_cast<TformIncl *>(w.formCommon), static_cast<TformIncl *>(w.formGPRS),
              static_cast<TformIncl *>(w.formFlags), static_cast<TformIncl *>(w.formPhones)}) {
            w.ShowPage(page);
            using Entry = QPair<QWidget *, QString>;
            QList<Entry> controls;
            for (QWidget *c : page->Controls()) {
                // Labels are skipped because they supply the names rather than receive them.
                if (TformIncl::KindOf(c) == TControlKind::ckLabel)
                    continue;
                // A radio button is its own label; the minutes edit belongs
                // to the radio button before it.
                QString text;
                if (QLabel *label = page->labelOf(c))
                    text = label->text();
                else if (c == w.formPhones->etTime)
                    text = w.formPhones->rbDispOnTime->text();
                else if (auto *b = qobject_cast<QAbstractButton *>(c))
                    text = b->text();
                controls << qMakePair(c, text.trimmed());
            }
            // The Flags page adds controls named without a single label: the reset button, and
            // five shapes named by column text plus row, e.g. Label2's text followed by ", Вход
            // 1".
            if (page == w.formFlags) {
                TformFlags &f = *w.formFlags;
                controls << Entry{f.btnRST, f.lbbtnRST->text()};
                const QString fired = f.Label2->text(), restored = f.Label1->text();
                controls << Entry{f.shs1, fired + ", Вход 1"} << Entry{f.shs2, fired + ", Вход 2"}
                         << Entry{f.sh, fired + ", Батарея разряжена"}
                         << Entry{f.shv1, restored + ", Вход 1"}
                         << Entry{f.shv2, restored + ", Вход 2"};
            }
            if (page == w.formPhones) {
                TformPhones &p = *w.formPhones;
                // The number grid SG1 is named by Phones' Label1.
                controls << Entry{p.SG1, p.Label1->text()};
            }
            for (const auto &[control, text] : controls) {
                const QString where = page->PageName() + "." + control->objectName();
                QVERIFY2(!text.isEmpty(), qPrintable(where));
                // The accessible name must equal the expected text, and a search by that name
                // within the page must find the control.
                QCOMPARE(AccessibleName(control), text);
                QVERIFY2(FindByAccessibleName(page, text).contains(control), qPrintable(where));
                ++checked;
            }
        }
        // 27 controls in total: 6 on Common, 9 on GPRS, 6 on Flags (the button and five shapes)
        // and 6 on Phones.
        QCOMPARE(checked, 6 + 9 + 6 + 6);
    }
};

QTEST_MAIN(SettingsPagesTest)
#include "settings_pages_qtest.moc"
