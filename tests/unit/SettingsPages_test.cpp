/*
 * Tests four settings pages (common, GPRS, flags, engineering numbers) against a FakeExchange that
 * plays a tracker. Each page's Read* or Write* method takes a TRecordingContext and sends command
 * lines through TDevTrevalo. It marks each setting's label blue or red through OnMark and reports
 * refusals as memo lines through OnMemo. Reads queue their results in a TOutArray, so read values
 * appear on the page only after Session::Apply drains it; writes take effect during the call.
 * Tests start with BeginRead or BeginWrite where the page needs it, then check the lines sent,
 * label marks, memo lines and control states.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "FakeExchange.h"
#include "RecordingContext.h"
#include "device/DevTrevalo.h"
#include "pages/PageExchange.h"
#include "pages/fCommon.h"
#include "pages/fFlags.h"
#include "pages/fGPRS.h"
#include "pages/fPhones.h"
#include "platform/IniFile.h"
#include "session/OutArray.h"

namespace
{

// A session around a scripted tracker: label marks and memo lines are
// recorded, values travel through a real output queue and are applied by
// Apply().
struct Session {
    // values maps a command to its scripted answer, and a command left out answers ERROR. sent
    // logs every line. AcceptWrites lists the lines that are acknowledged.
    FakeExchange fake;
    TDevTrevalo dev{&fake};
    TOutArray out;
    // Only the last outcome per label is kept, so a label marked twice shows its final mark. A
    // label never marked is absent and Mark reports "none".
    std::map<QString, bool> marks; // label name → last outcome
    QStringList memo;
    // Members are built in declaration order, so fake exists before ctx takes it. The constructor
    // then points ctx at dev and out.
    TRecordingContext ctx{fake};

    // The default 600.70 is above the 600.43 gate for +fixtrid. Pass minor 42 to stay below it.
    explicit Session(int major = 600, int minor = 70)
    {
        ctx.Dev = &dev;
        ctx.Out = &out;
        ctx.OnMark = [this](QObject *label, bool ok) { marks[label->objectName()] = ok; };
        ctx.OnMemo = [this](const QString &line) { memo << line; };
        ctx.VersionMajor = major;
        ctx.VersionMinor = minor;
    }
    // Draining with no target and an empty string applies the queued read results to the controls.
    // Read tests check the page only after this.
    void Apply() { out.Drain(nullptr, QString()); }
    // Mark of a label: "blue", "red" or "none".
    std::string Mark(const QString &label) const
    {
        auto it = marks.find(label);
        return it == marks.end() ? "none" : it->second ? "blue" : "red";
    }
};

// Shorthand for the fill colour of a status circle.
QColor brush(TShape *s)
{
    return s->brushColor();
}

// ---------------------------------------------------------------- Common

TEST(CommonPage, DefaultsAndPointsIntervalKey)
{
    TformCommon page;
    page.etObjNum->setText("1");
    page.cbSgl->setChecked(true);
    // SetDefaults overwrites what was typed and unchecks both boxes: object 0050, latitude 230,
    // longitude 300, interval 5.
    page.SetDefaults();
    EXPECT_EQ(page.etObjNum->text(), "0050");
    EXPECT_EQ(page.etLat->text(), "230");
    EXPECT_EQ(page.etLon->text(), "300");
    EXPECT_EQ(page.etPI->text(), "5");
    EXPECT_FALSE(page.cbSgl->isChecked());
    EXPECT_FALSE(page.cbFixtrid->isChecked());

    QTemporaryDir dir;
    const QString path = dir.filePath("current.ini");
    struct {
        const char *stored; // nullptr: key missing
        bool shown;
        const char *savedBack;
    } cases[] = {{nullptr, false, "0"}, {"0", false, "0"}, {"1", true, "1"}, {"01", false, "0"}};
    for (const auto &c : cases) {
        {
            TIniFile ini(path);
            ini.EraseSection("formCommon");
            if (c.stored)
                ini.WriteString("formCommon", "PointsInterval", c.stored);
        }
        TformCommon p;
        TIniFile ini(path);
        p.LoadFromIni(ini);
        EXPECT_EQ(p.PointsIntervalShown(), c.shown) << (c.stored ? c.stored : "missing");
        EXPECT_EQ(p.lbPI->isHidden(), !c.shown);
        EXPECT_EQ(p.etPI->isHidden(), !c.shown);
        p.SaveToIni(ini);
        EXPECT_EQ(ini.ReadString("formCommon", "PointsInterval", "?"), c.savedBack);
    }
}

TEST(CommonPage, PointsIntervalEditKeepsItsRange)
{
    TformCommon page;
    struct {
        const char *typed;
        const char *shown;
    } cases[] = {{"300", "255"}, {"255", "255"}, {"", "0"}, {"12", "12"}};
    for (const auto &c : cases) {
        page.etPI->setText(c.typed);
        EXPECT_EQ(page.etPI->text(), c.shown) << c.typed;
    }
    EXPECT_TRUE(page.lbPI->buddy() == page.etPI);
    EXPECT_EQ(page.etObjNum->accessibleName(), "Номер объекта");
}

TEST(CommonPage, ReadFillsValuesAndGatesByVersion)
{
    // Minor 42 stays below the gate and 43 reaches it, so +fixtrid is sent only in the second
    // pass.
    for (const int minor : {42, 43}) {
        Session s(600, minor);
        // Latitude and longitude arrive as hex and show as decimal: 00E6 is 230 and 012C is 300.
        // The object number 0050 shows as 50.
        s.fake.values = {{"+object", "0050"},
                         {"+latit", "00E6"},
                         {"+longit", "012C"},
                         {"+fixtrid", "00"}}; // "+turn" answers ERROR
        TformCommon page;
        // Checked beforehand, so a failed +turn read is seen to clear the box.
        page.cbSgl->setChecked(true);
        page.BeginRead();
        page.ReadCommon(s.ctx);
        s.Apply();
        QStringList expected = {"+object", "+latit", "+longit", "+turn"};
        if (minor >= 43)
            expected << "+fixtrid";
        EXPECT_EQ(s.fake.sent, expected);
        EXPECT_EQ(page.etObjNum->text(), "50");
        EXPECT_EQ(page.etLat->text(), "230");
        EXPECT_EQ(page.etLon->text(), "300");
        EXPECT_EQ(s.Mark("lbetObjNum"), "blue");
        EXPECT_EQ(s.Mark("lbSgl"), "red");
        EXPECT_FALSE(page.cbSgl->isChecked());
        // The interval row is hidden by default, so +timefix is neither sent nor marked.
        EXPECT_EQ(s.Mark("lbPI"), "none"); // row hidden: timefix not exchanged
        // A read "00" checks the box, but only when the firmware is new enough for +fixtrid to be
        // read at all.
        EXPECT_EQ(page.cbFixtrid->isChecked(), minor >= 43);
    }
}

TEST(CommonPage, ReadValuesThatDoNotFitFail)
{
    // A cut or adjusted value would go back changed with the next write.
    const struct {
        const char *line, *value, *label, *named, *left;
        // A pointer to member lets one loop check a different line edit per case.
        QLineEdit *TformCommon::*field;
    } cases[] = {{"+object", "12345", "lbetObjNum", "12345", "", &TformCommon::etObjNum},
                 {"+latit", "FFFF", "lbetLat", "65535", "", &TformCommon::etLat},
                 {"+longit", "2710", "lbetLon", "10000", "", &TformCommon::etLon},
                 // An emptied interval field shows "0" at once.
                 {"+timefix", "1FF", "lbPI", "511", "0", &TformCommon::etPI}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Session s;
        s.fake.values = {{"+object", "0050"}, {"+latit", "00E6"}, {"+longit", "012C"},
                         {"+timefix", "05"},  {"+turn", "00"},    {"+fixtrid", "00"}};
        // Only the value under test is overridden. The others stay valid, so exactly one memo line
        // is expected.
        s.fake.values[c.line] = c.value;
        TformCommon page;
        page.SetPointsIntervalShown(true);
        page.BeginRead();
        page.ReadCommon(s.ctx);
        s.Apply();
        EXPECT_EQ(s.Mark(c.label), "red");
        // BeginRead empties the fields, so a refused value leaves "" everywhere except the
        // interval edit, which shows "0" when empty.
        EXPECT_EQ((page.*c.field)->text(), c.left);
        ASSERT_EQ(s.memo.size(), 1);
        EXPECT_TRUE(s.memo[0].contains(c.named)) << s.memo[0].toStdString();
        EXPECT_EQ(s.Mark("lbSgl"), "blue"); // the next setting is still read
    }
}

TEST(CommonPage, WriteSendsLinesAndRefusesBadNumbers)
{
    // In the first case all six lines are sent. "12a" drops +object. "-1" and "-5" drop both lines
    // and give two memo lines. " 50" is accepted and written as 0050, while the empty latitude is
    // refused.
    struct {
        const char *objNum, *lat, *pi;
        QStringList lines;
        std::vector<std::pair<QString, std::string>> marks;
        int memoLines;
    } cases[] = {
        {"50",
         "230",
         "7",
         {"+object0050", "+latit00E6", "+longit012C", "+timefix07", "+turn00", "+fixtridFF"},
         {{"lbetObjNum", "blue"}, {"lbetLat", "blue"}, {"lbPI", "blue"}},
         0},
        {"12a",
         "230",
         "7",
         {"+latit00E6", "+longit012C", "+timefix07", "+turn00", "+fixtridFF"},
         {{"lbetObjNum", "red"}, {"lbetLat", "blue"}},
         1},
        {"-1",
         "-5",
         "7",
         {"+longit012C", "+timefix07", "+turn00", "+fixtridFF"},
         {{"lbetObjNum", "red"}, {"lbetLat", "red"}, {"lbetLon", "blue"}},
         2},
        {" 50",
         "",
         "7",
         {"+object0050", "+longit012C", "+timefix07", "+turn00", "+fixtridFF"},
         {{"lbetObjNum", "blue"}, {"lbetLat", "red"}},
         1},
    };
    for (const auto &c : cases) {
        Session s;
        // Only the expected lines are acknowledged. Refused values never reach the fake, so sent
        // must equal the list exactly.
        s.fake.AcceptWrites(c.lines);
        TformCommon page;
        page.SetPointsIntervalShown(true);
        // Both version-gated rows are shown, so +timefix and +fixtrid are written. The checked
        // cbSgl gives +turn00, and the untouched fixtrid box gives +fixtridFF.
        page.SetFixTridShown(true);
        page.etObjNum->setText(c.objNum);
        page.etLat->setText(c.lat);
        page.etPI->setText(c.pi);
        page.cbSgl->setChecked(true);
        // No Apply call follows: marks and memo lines are recorded during WriteCommon itself.
        page.BeginWrite();
        page.WriteCommon(s.ctx);
        EXPECT_EQ(s.fake.sent, c.lines) << c.objNum;
        for (const auto &[label, mark] : c.marks)
            EXPECT_EQ(s.Mark(label), mark) << c.objNum << " " << label.toStdString();
        ASSERT_EQ(s.memo.size(), c.memoLines) << c.objNum;
        // With two refusals, the first memo line belongs to the object number and quotes the
        // refused "-1".
        if (c.memoLines == 2) {
            EXPECT_TRUE(s.memo[0].contains("Номер объекта") && s.memo[0].contains("\"-1\""))
                << s.memo[0].toStdString();
        }
    }
}

// ---------------------------------------------------------------- GPRS

TEST(GprsPage, NumericAddress)
{
    struct {
        const char *text;
        bool numeric;
    } cases[] = {{"", true},           {"192.0.2.10", true}, {"1..2", true}, {"srv.example", false},
                 {"10.0.0.1 ", false}, {"１２", false}};
    for (const auto &c : cases)
        EXPECT_EQ(TformGPRS::IsNumericAddress(QString::fromUtf8(c.text)), c.numeric) << c.text;
}

TEST(GprsPage, Ipv4Address)
{
    struct {
        const char *text;
        bool valid;
    } cases[] = {{"192.0.2.10", true}, {"0.0.0.0", true},      {"255.255.255.255", true},
                 {"999.999.1.1", false}, {"256.1.1.1", false}, {"1.2.3", false},
                 {"1.2.3.4.5", false},   {"1..2.3", false},    {"1.2.3.", false},
                 {"1000.1.1.1", false},  {"", false},          {"srv.example", false}};
    for (const auto &c : cases)
        EXPECT_EQ(TformGPRS::IsIpv4Address(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST(GprsPage, DefaultsBeginReadAndSwitchHook)
{
    TformGPRS page;
    // Both fields are moved away from their defaults first, so SetDefaults is seen to overwrite
    // them.
    page.cbMRst->setCurrentIndex(5);
    page.etIp->setText("x");
    page.SetDefaults();
    EXPECT_EQ(page.cbMRst->currentText(), "10 минут");
    EXPECT_EQ(page.etGPRSphone->text(), "*99#");
    EXPECT_EQ(page.etPort->text(), "3055");
    EXPECT_EQ(page.etPswd->text(), "MolvRask");
    EXPECT_TRUE(TformGPRS::IsNumericAddress(page.etIp->text()));
    EXPECT_EQ(page.etPswdGPRS->text().size(), 8);

    page.cbMRst->setCurrentIndex(4);
    // BeginRead returns the list to its first entry and empties the address.
    page.BeginRead();
    EXPECT_EQ(page.cbMRst->currentIndex(), 0);
    EXPECT_TRUE(page.etIp->text().isEmpty());

    // GprsSwitched carries the new checked state on every toggle.
    QSignalSpy spy(&page, &TformGPRS::GprsSwitched);
    page.cbGPRS->setChecked(true);
    page.cbGPRS->setChecked(false);
    ASSERT_EQ(spy.size(), 2);
    EXPECT_TRUE(spy[0][0].toBool());
    EXPECT_FALSE(spy[1][0].toBool());
}

TEST(GprsPage, ReadFillsControlsAndRejectsListValuesOutside)
{
    // 0F is 15, which has a list entry. 1F is 31, which has none, so the list keeps the index 3
    // set before the read and lbMRst turns red.
    for (const char *mrst : {"0F", "1F"}) {
        Session s;
        // +gprsena 00 checks the GPRS box: 00 stands for on here, as with the other flags.
        s.fake.values = {{"+gprsena", "00"},    {"+gphone", "*99#"},  {"+GAPN", "apn.test"},
                         {"+gprsname", "user"}, {"+gprspswd", "pw"},  {"+IPadr", "10.1.2.3"},
                         {"+IPport", "3055"},   {"+servpswd", "Srv"}, {"+timegpres", mrst}};
        TformGPRS page;
        page.BeginRead();
        page.cbMRst->setCurrentIndex(3);
        page.ReadGprs(s.ctx);
        s.Apply();
        EXPECT_TRUE(page.cbGPRS->isChecked());
        EXPECT_EQ(page.etAccessPoint->text(), "apn.test");
        EXPECT_EQ(page.etIp->text(), "10.1.2.3");
        EXPECT_EQ(page.etPort->text(), "3055");
        EXPECT_EQ(page.etPswd->text(), "Srv");
        for (const char *l : {"lbcb", "lbetGPRSphone", "lbetAccessPoint", "lbetLoginGPRS",
                              "lbetPswdGPRS", "lbetIp", "lbetPort", "lbetPswd"})
            EXPECT_EQ(s.Mark(l), "blue") << l;
        if (QString(mrst) == "0F") {
            EXPECT_EQ(page.cbMRst->currentText(), "15 минут");
            EXPECT_EQ(s.Mark("lbMRst"), "blue");
        } else {
            EXPECT_EQ(page.cbMRst->currentIndex(), 3); // 31 minutes has no entry
            EXPECT_EQ(s.Mark("lbMRst"), "red");
        }
    }
}

TEST(GprsPage, WriteServerAddressEmptyFieldsAndList)
{
    // A host name is written only when ServerNameSupported is set; otherwise WarningHook raises a
    // dialog and no memo line. An empty field, or digits and dots that are no IPv4 address, is
    // refused with a memo line whatever the flag says.
    struct {
        const char *ip;
        bool serverNames;
        bool warned;
        const char *ipLine; // nullptr: not sent
    } cases[] = {
        {"srv.example.org", false, true, nullptr},
        {"192.0.2.10", false, false, "+IPadr192.0.2.10"},
        {"srv.example.org", true, false, "+IPadrsrv.example.org"},
        {"", true, false, nullptr}, // empty: would be a read
        // Digits and dots that are no address: refused whatever the flag says.
        {"999.999.1.1", true, false, nullptr},
        {"999.999.1.1", false, false, nullptr},
    };
    // WarningHook is static, so the original is saved here and restored after the loop.
    const TformGPRS::WarningFn original = TformGPRS::WarningHook;
    for (const auto &c : cases) {
        Session s;
        s.ctx.ServerNameSupported = c.serverNames;
        QStringList warnings;
        // Collects each warning instead of showing a dialog. It is replaced in every pass so it
        // fills that pass's list.
        TformGPRS::WarningHook = [&](QWidget *, const QString &title, const QString &text) {
            warnings << title + "|" + text;
        };
        TformGPRS page;
        page.SetDefaults();
        page.etIp->setText(c.ip);
        // The empty login is refused in every case: no +gprsname line, a red mark and one memo
        // line.
        page.etLoginGPRS->clear();
        // Index 10 is written as +timegpres14, 14 hex being 20.
        page.cbMRst->setCurrentIndex(10);
        QStringList expected = {"+gprsenaFF", "+gphone*99#", "+GAPNinternet.mts.ru",
                                "+gprspswdpassword"};
        if (c.ipLine)
            expected << c.ipLine;
        expected << "+IPport3055"
                 << "+servpswdMolvRask"
                 << "+timegpres14";
        // The list follows write order: the address sits after the password and before the port.
        s.fake.AcceptWrites(expected);
        page.WriteGprs(s.ctx);
        EXPECT_EQ(s.fake.sent, expected) << c.ip;
        EXPECT_EQ(s.Mark("lbetLoginGPRS"), "red");
        EXPECT_EQ(s.Mark("lbetIp"), c.ipLine ? "blue" : "red") << c.ip;
        EXPECT_EQ(s.Mark("lbetPort"), "blue");
        EXPECT_EQ(s.Mark("lbMRst"), "blue");
        if (c.warned) {
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_EQ(warnings[0], QString("Предупреждение|Ваш модем не поддерживает имя "
                                           "сервера в виде srv.example.org\r\nЗначение не было "
                                           "записано!!!"));
        } else {
            EXPECT_TRUE(warnings.isEmpty()) << c.ip;
        }
        // One memo line for the empty login, one more for a refused address.
        const bool refused = QString(c.ip).isEmpty() || QString(c.ip).startsWith("999");
        EXPECT_EQ(s.memo.size(), refused ? 2 : 1) << c.ip;
        if (QString(c.ip).startsWith("999")) {
            EXPECT_TRUE(s.memo.last().contains("\"999.999.1.1\" не записано")) << c.ip;
        }
    }
    TformGPRS::WarningHook = original;
}

TEST(GprsPage, WriteRefusesUnsendableTextsPortAndNoSelection)
{
    Session s;
    TformGPRS page;
    page.SetDefaults();
    // The tab makes the phone unsendable, and the memo line shows it as [09].
    page.etGPRSphone->setText("*99#\t");
    page.etAccessPoint->setText("точка€"); // "€" has a Windows-1251 byte
    page.etPswdGPRS->setText("пароль✓");   // "✓" has none
    // One above the largest port number.
    page.etPort->setText("65536");
    // A list with nothing selected is refused rather than written.
    page.cbMRst->setCurrentIndex(-1);
    // The phone, password, port and list lines are missing. The default login gives
    // "+gprsnameinternet", and the APN goes out because every character has a Windows-1251 byte.
    s.fake.AcceptWrites({"+gprsenaFF", "+GAPNточка€", "+gprsnameinternet", "+IPadr192.0.2.10",
                         "+servpswdMolvRask"});
    page.WriteGprs(s.ctx);
    EXPECT_EQ(s.fake.sent, QStringList({"+gprsenaFF", "+GAPNточка€", "+gprsnameinternet",
                                        "+IPadr192.0.2.10", "+servpswdMolvRask"}));
    for (const char *l : {"lbetGPRSphone", "lbetPswdGPRS", "lbetPort", "lbMRst"})
        EXPECT_EQ(s.Mark(l), "red") << l;
    // Four refusals give one memo line each, in write order, with the port's third.
    ASSERT_EQ(s.memo.size(), 4);
    EXPECT_TRUE(s.memo[0].contains("Номер телефона GPRS") && s.memo[0].contains("*99#[09]"))
        << s.memo[0].toStdString();
    EXPECT_TRUE(s.memo[2].contains("65536"));
}

// ---------------------------------------------------------------- Flags

TEST(FlagsPage, GridColumnsFollowTheFirmware)
{
    TformFlags page;
    EXPECT_EQ(page.StringGrid1->item(0, 0)->text(), "Вход 1");
    EXPECT_EQ(page.StringGrid1->item(0, 1)->text(), "Вход 2");
    EXPECT_EQ(page.StringGrid1->item(0, 2)->text(), "");
    // Column 2 starts with no title and zero width, and the battery circle is hidden, until
    // SetBatteryColumnShown(true).
    EXPECT_EQ(page.StringGrid1->columnWidth(2), 0);
    EXPECT_TRUE(page.sh->isHidden());
    page.SetBatteryColumnShown(true);
    EXPECT_EQ(page.StringGrid1->item(0, 2)->text(), "Батарея разряжена");
    EXPECT_GE(page.StringGrid1->columnWidth(2), 105);
    EXPECT_FALSE(page.sh->isHidden());
    page.SetBatteryColumnShown(false);
    EXPECT_TRUE(page.sh->isHidden());
    EXPECT_EQ(page.btnRST->accessibleName(), "Сбросить флаги");
}

TEST(FlagsPage, ReadColoursCircles)
{
    const QColor lime = QColor::fromRgb(0x00FF00), red = QColor::fromRgb(0xFF0000);
    // "0005" lights s1 and s2 (bits 0 and 2). "100A" lights v1 and v2 (bits 1 and 3) and turns the
    // battery circle red (bit 12). Non-hex text or ERROR marks both labels red and leaves every
    // circle white.
    struct {
        const char *reply; // nullptr: ERROR
        bool s1, v1, s2, v2, battery;
        const char *mark;
    } cases[] = {{"0005", true, false, true, false, false, "blue"},
                 {"100A", false, true, false, true, true, "blue"},
                 {"XYZ", false, false, false, false, false, "red"},
                 {nullptr, false, false, false, false, false, "red"}};
    for (const auto &c : cases) {
        Session s;
        if (c.reply)
            s.fake.values["+MFLAG"] = c.reply;
        TformFlags page;
        // BeginRead must clear this leftover green, as the white results in the failing cases
        // show.
        page.shs1->setBrushColor(lime); // from an earlier read
        page.BeginRead();
        page.ReadFlags(s.ctx);
        s.Apply();
        const char *r = c.reply ? c.reply : "ERROR";
        EXPECT_EQ(brush(page.shs1), c.s1 ? lime : QColor(Qt::white)) << r;
        EXPECT_EQ(brush(page.shv1), c.v1 ? lime : QColor(Qt::white)) << r;
        EXPECT_EQ(brush(page.shs2), c.s2 ? lime : QColor(Qt::white)) << r;
        EXPECT_EQ(brush(page.shv2), c.v2 ? lime : QColor(Qt::white)) << r;
        EXPECT_EQ(brush(page.sh), c.battery ? red : QColor(Qt::white)) << r;
        EXPECT_EQ(s.Mark("Label1"), c.mark) << r;
        EXPECT_EQ(s.Mark("Label2"), c.mark) << r;
    }
}

TEST(FlagsPage, ResetButtonPostsOnlyWhenASessionTakesIt)
{
    TformFlags page;
    const QColor lime = QColor::fromRgb(0x00FF00);
    page.shs1->setBrushColor(lime);
    // With PostResetFlags unset the click changes nothing.
    page.btnRST->click(); // no session
    EXPECT_EQ(brush(page.shs1), lime);
    int posted = 0;
    // A false return means nothing was posted, so the circles keep their colour. Only a true
    // return whitens them.
    page.PostResetFlags = [&] { return ++posted, false; }; // worker busy
    page.btnRST->click();
    EXPECT_EQ(brush(page.shs1), lime);
    page.PostResetFlags = [&] { return ++posted, true; };
    page.btnRST->click();
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(brush(page.shs1), QColor(Qt::white));

    Session s;
    s.fake.AcceptWrites({"+mflag"});
    // ResetFlags called directly with a session sends a single +mflag.
    page.ResetFlags(s.ctx);
    EXPECT_EQ(s.fake.sent, QStringList{"+mflag"});
}

// ---------------------------------------------------------------- Engineering numbers

TEST(PhonesPage, EnableRules)
{
    TformPhones page;
    // Each case turns the box on, picks a radio, then sets the box. Unchecking forces rbDispOff
    // and disables the radios. The minutes edit is enabled only with rbDispOnTime.
    struct {
        bool phones;
        QRadioButton *TformPhones::*choice;
        QRadioButton *TformPhones::*result;
        bool radiosEnabled, timeEnabled;
    } cases[] = {
        {false, &TformPhones::rbDispOnTime, &TformPhones::rbDispOff, false, false},
        {true, &TformPhones::rbDispOnTime, &TformPhones::rbDispOnTime, true, true},
        {true, &TformPhones::rbDispOn, &TformPhones::rbDispOn, true, false},
        {true, &TformPhones::rbDispOff, &TformPhones::rbDispOff, true, false},
    };
    for (const auto &c : cases) {
        page.cbPhones->setChecked(true);
        (page.*c.choice)->setChecked(true);
        page.cbPhones->setChecked(c.phones);
        EXPECT_TRUE((page.*c.result)->isChecked());
        EXPECT_EQ(page.rbDispOn->isEnabled(), c.radiosEnabled);
        EXPECT_EQ(page.rbDispOnTime->isEnabled(), c.radiosEnabled);
        EXPECT_EQ(page.etTime->isEnabled(), c.timeEnabled);
    }
    // Unchecking while on-for-a-time is chosen switches to off and greys the minutes.
    page.cbPhones->setChecked(true);
    page.rbDispOnTime->setChecked(true);
    page.cbPhones->setChecked(false);
    EXPECT_TRUE(page.rbDispOff->isChecked());
    EXPECT_FALSE(page.etTime->isEnabled());
    // A disabled minutes edit takes the Button colour as its base.
    EXPECT_EQ(page.etTime->palette().color(QPalette::Base), QPalette().color(QPalette::Button));
}

TEST(PhonesPage, DefaultsKeepGridAndIniHoldsNumbers)
{
    TformPhones page;
    page.SetNumber(0, "89001112233");
    page.cbPhones->setChecked(true);
    page.rbDispOn->setChecked(true);
    page.etTime->setText("9");
    // SetDefaults resets the box, the radio and the minutes (to 1) but keeps the numbers.
    page.SetDefaults();
    EXPECT_FALSE(page.cbPhones->isChecked());
    EXPECT_TRUE(page.rbDispOff->isChecked());
    EXPECT_EQ(page.etTime->text(), "1");
    EXPECT_EQ(page.Number(0), "89001112233");

    QTemporaryDir dir;
    const QString path = dir.filePath("set.ini");
    page.SetNumber(9, "+7 (900) 000");
    page.cbPhones->setChecked(true);
    page.rbDispOnTime->setChecked(true);
    {
        TIniFile ini(path);
        page.SaveToIni(ini);
        // Keys are 1-based: slot 0 is EnPhone1 and slot 9 is EnPhone10. Empty numbers are saved
        // too.
        EXPECT_EQ(ini.ReadString("EnPhones", "EnPhone1", "?"), "89001112233");
        EXPECT_EQ(ini.ReadString("EnPhones", "EnPhone2", "?"), "");
        EXPECT_EQ(ini.ReadString("EnPhones", "EnPhone10", "?"), "+7 (900) 000");
        // Deleted so that the load below meets a missing key.
        ini.DeleteKey("EnPhones", "EnPhone2");
    }
    TformPhones back;
    // The stale value shows that a missing key clears the cell rather than leaving it.
    back.SetNumber(1, "stale");
    TIniFile ini(path);
    back.LoadFromIni(ini);
    EXPECT_EQ(back.Number(0), "89001112233");
    EXPECT_EQ(back.Number(1), ""); // missing key reads as empty
    EXPECT_EQ(back.Number(9), "+7 (900) 000");
    EXPECT_TRUE(back.cbPhones->isChecked());
    EXPECT_TRUE(back.rbDispOnTime->isChecked());
    EXPECT_TRUE(back.etTime->isEnabled());
    EXPECT_EQ(back.SG1->horizontalHeaderItem(1)->text(), "Телефон");
    // Column 0 holds the row numbers 1..10, and column 1 holds the phone.
    EXPECT_EQ(back.SG1->item(9, 0)->text(), "10");
}

TEST(PhonesPage, PhoneCellTakesThirtyCharacters)
{
    TformPhones page;
    QTableWidgetItem *cell = page.SG1->item(1, 1);
    page.SG1->openPersistentEditor(cell);
    auto *editor = qobject_cast<QLineEdit *>(page.SG1->cellWidget(1, 1));
    ASSERT_NE(editor, nullptr);
    // The editor takes at most 30 characters, so inserting a 31st is ignored.
    editor->setText(QString(30, QLatin1Char('1')));
    editor->insert("2");
    EXPECT_EQ(editor->text(), QString(30, QLatin1Char('1')));
    editor->backspace();
    EXPECT_EQ(editor->text().size(), 29);
    EXPECT_TRUE(page.SG1->item(0, 1)->flags() & Qt::ItemIsEditable);
    // Only the phone column is editable.
    EXPECT_FALSE(page.SG1->item(5, 0)->flags() & Qt::ItemIsEditable);
}

TEST(PhonesPage, ScreenReaderHearsTheNumbersAsRowHeadings)
{
    TformPhones page;
    page.SetNumber(4, "89005550000");
    page.show();
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(page.SG1);
    ASSERT_NE(grid, nullptr);
    QAccessibleTableInterface *table = grid->tableInterface();
    ASSERT_NE(table, nullptr);
    // Ten rows of data; the heading is no row of them.
    EXPECT_EQ(table->rowCount(), 10);
    EXPECT_EQ(table->columnCount(), 2);
    for (int row = 0; row < 10; ++row) {
        SCOPED_TRACE(row);
        QAccessibleTableCellInterface *cell = table->cellAt(row, 1)->tableCellInterface();
        ASSERT_NE(cell, nullptr);
        const QList<QAccessibleInterface *> rowHeads = cell->rowHeaderCells();
        ASSERT_EQ(rowHeads.size(), 1);
        EXPECT_EQ(rowHeads[0]->text(QAccessible::Name), QString::number(row + 1));
        // Qt hands header cells over without keeping them; the cache frees them.
        const auto release = [](const QList<QAccessibleInterface *> &cells) {
            for (QAccessibleInterface *c : cells)
                QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(c));
        };
        release(rowHeads);
        // Column 0 cells carry their 1-based row number as their name.
        EXPECT_EQ(table->cellAt(row, 0)->text(QAccessible::Name), QString::number(row + 1));
        const QList<QAccessibleInterface *> columnHeads = cell->columnHeaderCells();
        ASSERT_EQ(columnHeads.size(), 1);
        EXPECT_EQ(columnHeads[0]->text(QAccessible::Name), "Телефон");
        release(columnHeads);
    }
    EXPECT_EQ(table->cellAt(4, 1)->text(QAccessible::Name), "89005550000");
}

TEST(PhonesPage, ReadFillsOnlyWhatArrived)
{
    // "1E" is timed for 30 minutes, "00" is on and "FF" is off. Text that is not hex, or ERROR,
    // falls back to off and adds a second memo line.
    struct {
        const char *disp; // nullptr: ERROR
        QRadioButton *TformPhones::*choice;
        const char *minutes;
        int memoLines; // slot 3 fails in every case
    } cases[] = {{"1E", &TformPhones::rbDispOnTime, "30", 1},
                 {"00", &TformPhones::rbDispOn, "", 1},
                 {"FF", &TformPhones::rbDispOff, "", 1},
                 {"on", &TformPhones::rbDispOff, "", 2}, // not hex: a failed read
                 {nullptr, &TformPhones::rbDispOff, "", 2}};
    for (const auto &c : cases) {
        Session s;
        s.fake.values["+enaing"] = "00";
        for (int slot = 0; slot < 10; ++slot)
            if (slot != 3)
                s.fake.values[QString("+ing%1").arg(slot)] = QString("8900%1").arg(slot);
        if (c.disp)
            s.fake.values["+disp"] = c.disp;
        TformPhones page;
        // BeginRead must clear this, as the empty result below shows.
        page.SetNumber(3, "old");
        page.BeginRead();
        page.ReadPhones(s.ctx);
        s.Apply();
        const char *d = c.disp ? c.disp : "ERROR";
        EXPECT_TRUE(page.cbPhones->isChecked()) << d;
        EXPECT_EQ(s.Mark("lbPhones"), "blue");
        EXPECT_EQ(page.Number(0), "89000");
        EXPECT_EQ(page.Number(9), "89009");
        EXPECT_EQ(page.Number(3), ""); // as BeginRead left it, not the error text
        EXPECT_EQ(s.Mark("Label1"), "red");
        // Memo lines number the slots from 1, so slot 3 is number 4.
        EXPECT_TRUE(s.memo.value(0).contains("Инженерный номер 4"))
            << s.memo.value(0).toStdString();
        EXPECT_TRUE((page.*c.choice)->isChecked()) << d;
        EXPECT_EQ(page.etTime->text(), c.minutes) << d;
        EXPECT_EQ(s.memo.size(), c.memoLines) << d;
    }
}

TEST(PhonesPage, WriteNumbersAndDispatcher)
{
    // Minutes go out as hex: 30 is 1E and 300 is 12C, three digits. rbDispOn sends 00. Timed 0 and
    // 255 would give 00 and FF, the same bytes as on and off, and are refused, as is text. With no
    // number set, +enaingFF and +dispFF go out and the box ends unchecked.
    struct {
        const char *name;
        bool phones;
        QRadioButton *TformPhones::*choice;
        const char *minutes;
        bool withNumber;
        const char *enaing;
        const char *disp; // nullptr: refused
    } cases[] = {
        {"timed 30", true, &TformPhones::rbDispOnTime, "30", true, "+enaing00", "+disp1E"},
        {"timed 300", true, &TformPhones::rbDispOnTime, "300", true, "+enaing00", "+disp12C"},
        {"on", true, &TformPhones::rbDispOn, "1", true, "+enaing00", "+disp00"},
        {"timed 0", true, &TformPhones::rbDispOnTime, "0", true, "+enaing00", nullptr},
        {"timed 255", true, &TformPhones::rbDispOnTime, "255", true, "+enaing00", nullptr},
        {"timed letters", true, &TformPhones::rbDispOnTime, "x", true, "+enaing00", nullptr},
        {"no numbers", true, &TformPhones::rbDispOnTime, "30", false, "+enaingFF", "+dispFF"},
    };
    for (const auto &c : cases) {
        Session s;
        TformPhones page;
        page.cbPhones->setChecked(c.phones);
        (page.*c.choice)->setChecked(true);
        page.etTime->setText(c.minutes);
        if (c.withNumber)
            page.SetNumber(0, "89001112233");
        QStringList expected = {c.enaing};
        // An empty slot is written as its command plus one space.
        expected << (c.withNumber ? "+ing089001112233" : "+ing0 ");
        for (int slot = 1; slot < 10; ++slot)
            expected << QString("+ing%1 ").arg(slot);
        if (c.disp)
            expected << c.disp;
        s.fake.AcceptWrites(expected);
        page.WritePhones(s.ctx);
        EXPECT_EQ(s.fake.sent, expected) << c.name;
        EXPECT_EQ(s.Mark("lbPhones"), "blue") << c.name;
        EXPECT_EQ(s.Mark("Label1"), "blue") << c.name;
        // WritePhones unchecks the box when no number is set.
        EXPECT_EQ(page.cbPhones->isChecked(), c.withNumber) << c.name;
        EXPECT_EQ(s.memo.size(), c.disp ? 0 : 1) << c.name;
        if (!c.disp) {
            // The refusal memo names the dispatcher setting and quotes the minutes typed.
            EXPECT_TRUE(s.memo[0].contains("Диспетчерская связь") && s.memo[0].contains(c.minutes))
                << s.memo[0].toStdString();
        }
    }
}

TEST(PhonesPage, WriteRefusesUnsendableNumberAndGoesOn)
{
    Session s;
    TformPhones page;
    page.cbPhones->setChecked(true);
    // The newline makes slot 0 unsendable. It is skipped, Label1 turns red and the memo shows it
    // as [0A], while the later slots and +dispFF still go out.
    page.SetNumber(0, "8900\n1");
    page.SetNumber(1, "89001112233");
    QStringList expected = {"+enaing00", "+ing189001112233"};
    for (int slot = 2; slot < 10; ++slot)
        expected << QString("+ing%1 ").arg(slot);
    // The dispatcher radios are untouched here, and the setting is written as FF.
    expected << "+dispFF";
    s.fake.AcceptWrites(expected);
    page.WritePhones(s.ctx);
    EXPECT_EQ(s.fake.sent, expected);
    EXPECT_EQ(s.Mark("Label1"), "red");
    ASSERT_EQ(s.memo.size(), 1);
    EXPECT_TRUE(s.memo[0].contains("Инженерный номер 1") && s.memo[0].contains("8900[0A]1"))
        << s.memo[0].toStdString();
}

// ---------------------------------------------------------------- accessibility

TEST(SettingsPages, EveryValueControlHasItsLabelText)
{
    // Holding each page as TformIncl lets one loop use Controls and KindOf on all four.
    std::vector<std::unique_ptr<TformIncl>> pages;
    pages.emplace_back(new TformCommon);
    pages.emplace_back(new TformGPRS);
    pages.emplace_back(new TformFlags);
    pages.emplace_back(new TformPhones);
    for (const auto &p : pages) {
        // Labels are skipped. Every other control needs a non-blank accessible name, or its own
        // text if it is a button.
        for (QWidget *w : p->Controls()) {
            if (TformIncl::KindOf(w) == TControlKind::ckLabel)
                continue;
            const QString name = w->accessibleName().isEmpty()
                                     ? qobject_cast<QAbstractButton *>(w)
                                           ? qobject_cast<QAbstractButton *>(w)->text()
                                           : QString()
                                     : w->accessibleName();
            EXPECT_FALSE(name.trimmed().isEmpty())
                << p->PageName().toStdString() << "/" << w->objectName().toStdString();
        }
    }
}

} // namespace
