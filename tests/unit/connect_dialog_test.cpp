/*
 * Exercises the connection dialog TdlgConnect. It covers the defaults on a first start, the list
 * of recent phone numbers kept by OKBtnClick, and the save and load round trip through TIniFile in
 * the "Connect" section. It also covers the numbers PhoneIsDialable refuses, and the port list
 * rebuilt from a source set with SetPortSource over a FakeSysfs tree. Each case builds its own
 * dialog and files, so no state passes between them. The port cases show the dialog and poll with
 * QTest::qWaitFor until the list matches, so they pass whenever the dialog gets round to
 * rebuilding it.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "FakeSysfs.h"
#include "app/ConnectDlg.h"
#include "platform/IniFile.h"
#include "platform/PortEnumSysfs.h"

namespace
{

// Collects every entry text of a combo box in list order, so a whole list can be checked with one
// expectation.
QStringList Items(const QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

TEST(ConnectDialog, FirstStartDefaults)
{
    // The temporary directory gives a path with no file behind it, so LoadSettings sees a first
    // start with no saved values.
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("current.ini"));
    TdlgConnect dlg;
    dlg.LoadSettings(ini);
    // With nothing saved, the port text is expected to be a single space rather than empty.
    EXPECT_EQ(dlg.ComPorts->currentText(), QStringLiteral(" "));
    EXPECT_EQ(dlg.cbPhones->count(), 0);
    EXPECT_EQ(dlg.cbPhones->currentText(), QString());
    // cbRegWait comes up checked when the ini holds no value for it.
    EXPECT_TRUE(dlg.cbRegWait->isChecked());
}

TEST(ConnectDialog, PhoneListKeepsTenNewestFirstIgnoringCase)
{
    TdlgConnect dlg;
    // Ten distinct numbers fill the list exactly to its cap.
    for (int i = 1; i <= 10; ++i) {
        dlg.cbPhones->setEditText(QStringLiteral("n%1").arg(i));
        // OKBtnClick is where a typed number enters the list, so it is called directly and the
        // dialog is never shown.
        dlg.OKBtnClick();
    }
    EXPECT_EQ(dlg.cbPhones->count(), 10);
    dlg.cbPhones->setEditText(QStringLiteral("N5")); // already there, other case
    dlg.OKBtnClick();
    EXPECT_EQ(dlg.cbPhones->count(), 10);
    // A number that differs only in case is neither added again nor moved forward: n10 stays at
    // the head.
    EXPECT_EQ(dlg.cbPhones->itemText(0), QStringLiteral("n10"));
    dlg.cbPhones->setEditText(QStringLiteral("n11")); // the oldest goes
    dlg.OKBtnClick();
    EXPECT_EQ(dlg.cbPhones->itemText(0), QStringLiteral("n11"));
    // The eleventh distinct number pushes out the oldest one, n1, and the count stays at ten.
    EXPECT_FALSE(Items(dlg.cbPhones).contains(QStringLiteral("n1")));
    EXPECT_EQ(dlg.cbPhones->count(), 10);
    dlg.cbPhones->setEditText(QString()); // an empty number is not kept
    dlg.OKBtnClick();
    // An empty edit text leaves the list and its order as they were.
    EXPECT_EQ(dlg.cbPhones->itemText(0), QStringLiteral("n11"));
}

TEST(ConnectDialog, SaveAndLoadWithGapsAndPortName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("current.ini");
    {
        TdlgConnect dlg;
        // The blank middle entry checks how saving treats an entry with no number in it.
        dlg.cbPhones->addItems({"111", "   ", "333"});
        dlg.cbPhones->setEditText(QStringLiteral("333"));
        // Port entries have the form "device: description", and PortName keeps what comes before
        // the colon.
        dlg.ComPorts->setEditText(QStringLiteral("/dev/ttyUSB0:"));
        dlg.cbRegWait->setChecked(false);
        TIniFile ini(path);
        dlg.SaveSettings(ini);
        // The values are read back through a second TIniFile on the same path, so they have to be
        // written to the file first.
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_EQ(dlg.PortName(), QStringLiteral("/dev/ttyUSB0"));
    }
    TIniFile ini(path);
    // PhonesN counts only the two non-blank entries, while each key keeps its list position, so
    // the keys are Phone1 and Phone3.
    EXPECT_EQ(ini.ReadInteger("Connect", "PhonesN", -1), 2);
    EXPECT_EQ(ini.ReadString("Connect", "Phone1", ""), QStringLiteral("111"));
    EXPECT_FALSE(ini.ValueExists("Connect", "Phone2")); // blank entry leaves a gap
    EXPECT_EQ(ini.ReadString("Connect", "Phone3", ""), QStringLiteral("333"));
    EXPECT_EQ(ini.ReadString("Connect", "WaitCREG", ""), QStringLiteral("0"));
    TdlgConnect dlg;
    dlg.LoadSettings(ini);
    // "PhonesN" 2 limits the loading loop: the entry after the gap is lost.
    EXPECT_EQ(Items(dlg.cbPhones), QStringList{"111"});
    // The current text is restored on its own, even though "333" was not loaded into the list.
    EXPECT_EQ(dlg.cbPhones->currentText(), QStringLiteral("333"));
    EXPECT_EQ(dlg.ComPorts->currentText(), QStringLiteral("/dev/ttyUSB0:"));
    EXPECT_FALSE(dlg.cbRegWait->isChecked());
    // A leading space is trimmed before the name is cut at the colon.
    dlg.ComPorts->setEditText(QStringLiteral(" /dev/ttyUSB1:"));
    EXPECT_EQ(dlg.PortName(), QStringLiteral("/dev/ttyUSB1"));
    // A typed name without the colon is the whole entry.
    dlg.ComPorts->setEditText(QStringLiteral("ttyUSB0"));
    EXPECT_EQ(dlg.PortName(), QStringLiteral("ttyUSB0"));
}

TEST(ConnectDialog, DamagedCountLoadsAtMostTenAndBadNumbersAreRefused)
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("current.ini"));
    // A huge count does not make the load read that many keys: only ten entries are loaded out of
    // the twelve present.
    ini.WriteInteger("Connect", "PhonesN", 2000000000);
    for (int k = 1; k <= 12; ++k)
        ini.WriteString("Connect", QStringLiteral("Phone%1").arg(k), QStringLiteral("%1").arg(k));
    TdlgConnect dlg;
    dlg.LoadSettings(ini);
    EXPECT_EQ(dlg.cbPhones->count(), 10);
    // Digits, "+", spaces and hyphens pass the check, and so does an empty string.
    EXPECT_TRUE(TdlgConnect::PhoneIsDialable(QStringLiteral("+7 916 123-45-67")));
    EXPECT_TRUE(TdlgConnect::PhoneIsDialable(QString()));
    // CR and LF, other control characters and non-ASCII characters are all refused.
    EXPECT_FALSE(TdlgConnect::PhoneIsDialable(QStringLiteral("8916\r\nATH")));
    EXPECT_FALSE(TdlgConnect::PhoneIsDialable(QStringLiteral("8916\x01")));
    EXPECT_FALSE(TdlgConnect::PhoneIsDialable(QStringLiteral("8916✓")));
    // ";" would make a voice call of it.
    EXPECT_FALSE(TdlgConnect::PhoneIsDialable(QStringLiteral("89161234567;")));
    EXPECT_FALSE(TdlgConnect::PhoneIsDialable(QStringLiteral("8916;1234567")));
    // PhoneProblem gives a message that names the offending character in quotes.
    EXPECT_TRUE(TdlgConnect::PhoneProblem(QStringLiteral("89161234567;")).contains("\";\""));
}

TEST(ConnectDialog, RefusedNumberStaysOutOfTheList)
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("current.ini"));
    TdlgConnect dlg;
    dlg.cbPhones->addItem(QStringLiteral("89001112233"));
    // The refused number is not added on OK, and the entry already in the list stays alone.
    dlg.cbPhones->setEditText(QStringLiteral("8916\r\nATH"));
    dlg.OKBtnClick();
    EXPECT_EQ(Items(dlg.cbPhones), QStringList{QStringLiteral("89001112233")});
    dlg.SaveSettings(ini);
    // Only one entry is saved, so no Phone2 key appears.
    EXPECT_EQ(ini.ReadInteger("Connect", "PhonesN", -1), 1);
    EXPECT_FALSE(ini.ValueExists("Connect", "Phone2"));
}

TEST(ConnectDialog, PortListFollowsThePlugAndKeepsTheChoice)
{
    // FakeSysfs builds a sysfs-like tree that EnumSysfsSerialPorts reads, and PlugUsb or Unplug
    // change it while the dialog is open.
    FakeSysfs fs;
    const QString ftdi = "/dev/ttyUSB0: FTDI FT232R USB UART (A50285BI)";
    const QString acm = "/dev/ttyACM0: Trevalo-3 USB";
    fs.PlugUsb("ttyUSB0", {"FTDI", "FT232R USB UART", "A50285BI"});
    TdlgConnect dlg;
    // The dialog calls this source whenever it rebuilds its port list.
    dlg.SetPortSource([&] { return EnumSysfsSerialPorts(fs.Root()); });
    QStringList ports = EnumSysfsSerialPorts(fs.Root());
    // The list is filled by hand first, so a choice exists before any rebuild happens.
    dlg.ComPorts->addItems(ports);
    dlg.show();
    dlg.ComPorts->setCurrentIndex(0);
    // Waits up to ten seconds for the port list to equal want, and fails if it never does.
    auto listIs = [&](const QStringList &want) {
        return QTest::qWaitFor([&] { return Items(dlg.ComPorts) == want; }, 10000);
    };

    // Each step changes the plugged adapters, then states the list and the current text expected
    // afterwards.
    const struct {
        const char *step;
        std::function<void()> act;
        QStringList list;
        QString text;
    } steps[] = {
        {"another adapter plugged",
         [&] {
             // The expected list puts the ACM entry before the FTDI one.
             fs.PlugUsb("ttyACM0", {"Trevalo", "Trevalo-3 USB", ""});
         },
         {acm, ftdi},
         ftdi},
        {"the other adapter pulled", [&] { fs.Unplug("ttyACM0"); }, {ftdi}, ftdi},
        // The chosen one pulled: gone from the list, the choice is not lost.
        {"chosen adapter pulled", [&] { fs.Unplug("ttyUSB0"); }, {}, ftdi},
        {"chosen adapter back",
         [&] {
             fs.PlugUsb("ttyUSB0", {"FTDI", "FT232R USB UART", "A50285BI"});
         },
         {ftdi},
         ftdi},
    };
    for (const auto &s : steps) {
        s.act();
        EXPECT_TRUE(listIs(s.list))
            << s.step << ": " << Items(dlg.ComPorts).join('|').toStdString();
        EXPECT_EQ(dlg.ComPorts->currentText(), s.text) << s.step;
        // The current text is an item in the list exactly when the list is non-empty: once the
        // chosen adapter is pulled, its text stays shown but is not in the list.
        EXPECT_EQ(dlg.ComPorts->findText(dlg.ComPorts->currentText()) >= 0, !s.list.isEmpty())
            << s.step;
    }

    // What is being typed stays as typed, cursor and all.
    dlg.ComPorts->setEditText("/dev/ttyU");
    // Cursor at 4 is checked after the rebuild, so a rebuild must not reset the line edit.
    dlg.ComPorts->lineEdit()->setCursorPosition(4);
    fs.PlugUsb("ttyACM0", {"Trevalo", "Trevalo-3 USB", ""});
    EXPECT_TRUE(listIs({acm, ftdi}));
    EXPECT_EQ(dlg.ComPorts->currentText(), "/dev/ttyU");
    EXPECT_EQ(dlg.ComPorts->lineEdit()->cursorPosition(), 4);
    // A partial name with no colon comes back whole from PortName.
    EXPECT_EQ(dlg.PortName(), "/dev/ttyU");
}

// The drop-down list is as wide as its longest entry, while the dialog keeps
// its size. T3_SCREENSHOTS=<dir> saves the dialog with its list open.
TEST(ConnectDialog, PortListShowsAdapterNamesInFull)
{
    FakeSysfs fs;
    // A board UART, two USB adapters and a by-id link give entries of different lengths.
    fs.PlugBoardUart("ttyS0", 4);
    fs.PlugUsb("ttyUSB0", {"FTDI", "FT232R USB UART", "A50285BI"});
    fs.PlugUsb("ttyACM0", {"Trevalo", "Trevalo-3 USB", ""});
    fs.LinkById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
    TdlgConnect dlg;
    // A simulated port with nothing after its colon is appended to the real ones.
    dlg.SetPortSource([&] { return EnumSysfsSerialPorts(fs.Root()) << "/tmp/t3sim-tty:"; });
    dlg.show();
    dlg.ComPorts->setCurrentIndex(
        dlg.ComPorts->findText("/dev/ttyUSB0: FTDI FT232R USB UART (A50285BI)"));
    ASSERT_GE(dlg.ComPorts->currentIndex(), 0);
    // The dialog stays narrow even though its entries are long.
    EXPECT_LT(dlg.width(), 400);
    dlg.ComPorts->showPopup();
    QAbstractItemView *view = dlg.ComPorts->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    // The open popup is at least as wide as the widest entry needs.
    EXPECT_GE(view->viewport()->width(), view->sizeHintForColumn(0));

    const QString dir = qEnvironmentVariable("T3_SCREENSHOTS");
    if (!dir.isEmpty()) {
        // A short wait comes before the popup is grabbed.
        QTest::qWait(100);
        QWidget *popup = view->window();
        // The dialog and the popup are drawn into one image placed at their global positions, each
        // offset from the top-left of their union.
        const QRect dialogRect(dlg.mapToGlobal(QPoint(0, 0)), dlg.size());
        const QRect popupRect = popup->geometry();
        const QRect all = dialogRect.united(popupRect);
        QImage shot(all.size(), QImage::Format_RGB32);
        shot.fill(Qt::white);
        QPainter paint(&shot);
        paint.drawPixmap(dialogRect.topLeft() - all.topLeft(), dlg.grab());
        paint.drawPixmap(popupRect.topLeft() - all.topLeft(), popup->grab());
        paint.end();
        EXPECT_TRUE(shot.save(QDir(dir).filePath("connect-ports.png")));
    }
    // The popup is closed before the dialog goes out of scope.
    dlg.ComPorts->hidePopup();
}

} // namespace
