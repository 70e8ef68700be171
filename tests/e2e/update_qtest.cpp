// Firmware update against the simulated tracker and its loader: the offered
// built-in image (a shortened one with the same version line), resume after
// a dropped call, a rejected block, abort, and the service mode's HEX file.
#include <QtTest>

#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTableWidget>
#include <QTreeWidget>

#include "E2EHarness.h"
#include "ImageHelpers.h"
#include "pages/fCommon.h"
#include "session/Controller.h"
#include "update/FirmwareImage.h"
#include "update/fUpdateIns.h"
#include "update/fUpdateInsertion.h"

namespace
{

// Both "default" buttons of the toolbar and their menu twins.
bool DefaultsGreyed(const TformMain &w)
{
    return !w.tbtnDefault->isEnabled() && !w.tbtnDefaultAll->isEnabled() &&
           !w.mnuProperties->menuAction()->isEnabled();
}

// One Intel HEX record with its checksum.
QByteArray Record(int address, int type, const QByteArray &data)
{
    QByteArray bytes;
    bytes += char(data.size());
    bytes += char((address >> 8) & 0xFF);
    bytes += char(address & 0xFF);
    bytes += char(type);
    bytes += data;
    uint sum = 0;
    for (char b : bytes)
        sum += uchar(b);
    bytes += char((0x100 - (sum & 0xFF)) & 0xFF);
    return ':' + bytes.toHex().toUpper() + "\r\n";
}

// A HEX file of rows of 16 bytes from address 0 and the bytes it holds.
struct HexImage {
    QByteArray text;
    QByteArray bytes;
};

HexImage RowsFile(int rows, uchar seed)
{
    HexImage h;
    h.text = Record(0, 4, QByteArray(2, 0));
    for (int r = 0; r < rows; ++r) {
        QByteArray data;
        for (int i = 0; i < 16; ++i)
            data += char((r * 16 + i) * 7 + seed);
        h.text += Record(r * 16, 0, data);
        h.bytes += data;
    }
    h.text += Record(0, 5, QByteArray(4, 0)); // start address, as toolchains write it
    h.text += ":00000001FF\r\n";
    return h;
}

QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

int Count(const QList<QByteArray> &lines, const QByteArray &prefix)
{
    int n = 0;
    for (const QByteArray &l : lines)
        n += l.startsWith(prefix);
    return n;
}

// The call went down ("+++", "ATH") and no loader command followed.
bool HungUpAfterTheLoader(t3sim::Simulator &sim)
{
    if (!E2EHarness::WaitFor([&] { return !sim.callUp(); }, 10000))
        return false;
    const QList<QByteArray> lines = sim.linesReceived();
    const qsizetype escape = lines.lastIndexOf("+++");
    return escape > 0 && lines.mid(escape).contains("ATH") &&
           LoaderLines(lines.mid(escape)).isEmpty();
}

struct UpdateHarness : E2EHarness {
    int dialogs = 0; // connection dialogs shown
    QString dialogTitle;
    bool acceptDialog = true;

    UpdateHarness()
    {
        auto c = sim->trackerConfig();
        c.version = "REV 07.600.060";
        c.versionAfterUpdate = "REV 07.600.099"; // only for an image the loader cannot read
        c.reprogramDelayMs = 100;
        sim->setTrackerConfig(c);
        // The settings backup has its own test; the others go straight to the loader.
        WriteIni("[Update]\r\nBackupBeforeUpdate=0\r\n");
    }

    void WriteIni(const QByteArray &text)
    {
        QFile ini(dir.filePath("current.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            qFatal("cannot write current.ini");
        ini.write(text);
    }

    TformUpdateIns &Update()
    {
        TformUpdateIns &u = *Window().formUpdateIns;
        u.ReprogramWaitMs = 300;
        return u;
    }

    void Start()
    {
        Update().Image1 = ShortImage();
        auto &connect = Window().ConnectUi();
        auto answer = connect.execConnectDialog;
        connect.execConnectDialog = [this, answer](TdlgConnect &dlg) {
            ++dialogs;
            dialogTitle = dlg.windowTitle();
            return acceptDialog ? answer(dlg) : int(QDialog::Rejected);
        };
        Connect();
        QVERIFY(Connected());
    }

    QString Status() { return Update().lbError->text(); }
};

} // namespace

class UpdateTest : public QObject
{
    Q_OBJECT

  private slots:
    void offerRulesAndCaption()
    {
        E2EHarness h;
        TformUpdateIns &u = *h.Window().formUpdateIns;
        QStringList image1, image2;
        LoadBuiltInImages(image1, image2);
        u.Image1 = image1;
        QVERIFY(h.Window().windowTitle().endsWith(" (Update REV 07.600.070)"));
        QCOMPARE(u.ImageMajor, 600);
        QCOMPARE(u.ImageMinor, 70);
        const struct {
            int major, minor;
            bool offered;
        } cases[] = {{600, 28, false}, {600, 29, true},  {600, 69, true},
                     {600, 70, false}, {601, 10, false}, {599, 80, false}};
        for (const auto &c : cases)
            QVERIFY2(u.Offered(c.major, c.minor) == c.offered,
                     qPrintable(QStringLiteral("%1.%2").arg(c.major).arg(c.minor)));

        // Leaving before the start keeps the connection.
        h.sim->setVersion("REV 07.600.029");
        h.Connect();
        QVERIFY(E2EHarness::WaitFor([&] { return u.isVisible(); }, 3000));
        QCOMPARE(u.lbOldName->text(), QStringLiteral("REV 07.600.029"));
        QCOMPARE(u.lbNewName->text(), QStringLiteral("REV 07.600.070"));
        QVERIFY(!h.Window().tv1->isEnabled() && !h.Window().tbtnDisconnect->isEnabled());
        QVERIFY(DefaultsGreyed(h.Window()));
        u.btnExit->click();
        QVERIFY(!u.isVisible());
        QVERIFY(h.Window().tv1->isEnabled());
        QVERIFY(h.Window().tbtnDefault->isEnabled() && h.Window().tbtnDefaultAll->isEnabled());
        QVERIFY(h.Connected());
        QVERIFY(h.sim->callUp());
    }

    void fullUpdateOfShortImageThenReconnect()
    {
        UpdateHarness h;
        h.Start();
        TformUpdateIns &u = h.Update();
        QVERIFY(E2EHarness::WaitFor([&] { return u.isVisible(); }, 3000));
        h.sim->clearWireLog();
        u.btnUpdateVer->click();
        QVERIFY(E2EHarness::WaitFor([&] { return u.RzProgressBar1->value() >= 6; }, 10000));
        QCOMPARE(u.UpdateState, 2);
        QCOMPARE(u.RzProgressBar1->maximum(), 100 / 8 + 104);
        QCOMPARE(h.Status(), QStringLiteral("Идет загрузка новой версии прошивки..."));
        QVERIFY(u.lbTimeAfter->isVisible() && u.lbTimeLost->text().endsWith(" сек "));
        // The main window is out of reach, its "default" buttons too.
        QVERIFY(DefaultsGreyed(h.Window()));
        Screenshot(u, QStringLiteral("update-running.png"));
        QVERIFY(E2EHarness::WaitFor([&] { return u.UpdateState == 3; }, 30000));
        QCOMPARE(h.Status(), QStringLiteral("Перепрошивка успешно завершена!"));
        QVERIFY(DefaultsGreyed(h.Window()));
        QCOMPARE(u.btnExit->text(), QStringLiteral("Завершить перепрошивку"));
        QVERIFY(!u.btnUpdateVer->isEnabled() && u.btnExit->isEnabled());
        QCOMPARE(u.RzProgressBar1->value(), u.RzProgressBar1->maximum());
        QCOMPARE(h.Window().StatusPanels[2]->text(), QStringLiteral("REV 07.600.070"));
        Screenshot(u, QStringLiteral("update-success.png"));

        const QStringList image = ShortImage();
        const Expected e = ImageCommands(image);
        QList<QByteArray> want{"+BL", "+v", "+BE"};
        want << e.blocks << e.closing;
        QCOMPARE(LoaderLines(h.sim->trackerCommands()), want);
        QCOMPARE(e.blocks.last().size(), 2 + 4 + 1 + 4 * 32 + 1 + 2); // short last block
        QByteArray bytes;
        for (int l = 1; l < image.size(); ++l)
            bytes += QByteArray::fromHex(image[l].mid(9, 32).toLatin1());
        QCOMPARE(h.sim->loader().flashedImage(), bytes);
        // The tracker runs the version its deciphered image carries.
        QVERIFY(E2EHarness::WaitFor([&] { return h.sim->version() == "REV 07.600.070"; }, 3000));
        QCOMPARE(h.Window().Resume.Get().ResumeLine, 1);

        // "Завершить перепрошивку": hang up and connect again without the dialog.
        const int calls = h.sim->calls();
        u.btnExit->click();
        QVERIFY(!u.isVisible());
        QCOMPARE(h.dialogs, 1);
        QVERIFY(h.Connected());
        QCOMPARE(h.sim->calls(), calls + 1);
        QVERIFY(E2EHarness::WaitFor(
            [&] { return h.Window().StatusPanels[2]->text() == "REV 07.600.070"; }, 3000));
        QTest::qWait(200);
        QVERIFY(!u.isVisible()); // nothing newer to offer now
        QCOMPARE(u.UpdateState, 0);
    }

    void resumeAfterCallDroppedAtBlock10()
    {
        UpdateHarness h;
        t3sim::Faults f;
        f.loaderDropAfterBlock = 0x48; // the tenth block
        h.sim->setFaults(f);
        h.Start();
        TformUpdateIns &u = h.Update();
        QVERIFY(E2EHarness::WaitFor([&] { return u.isVisible(); }, 3000));
        u.btnUpdateVer->click();
        QVERIFY(E2EHarness::WaitFor(
            [&] { return h.Status() == "В процессе перепрошивки возникли ошибки!"; }, 30000));
        QVERIFY(u.lbError->styleSheet().contains("red"));
        QVERIFY(!u.btnUpdateVer->isEnabled() && u.btnExit->isEnabled());
        QVERIFY(DefaultsGreyed(h.Window()));
        Screenshot(u, QStringLiteral("update-failed.png"));
        const TResumePoint kept = h.Window().Resume.Get();
        QCOMPARE(kept.ResumeLine, 81);
        QCOMPARE(kept.ResumeRotation, 3);
        QVERIFY(kept.ResumeAllowed);
        // Where it stopped and what comes next, with no stale estimate.
        QVERIFY(u.lbStopped->isVisible());
        QVERIFY2(u.lbStopped->text().contains("блоке 11 из 13") &&
                     u.lbStopped->text().contains("продолжится"),
                 qPrintable(u.lbStopped->text()));
        QVERIFY(u.lbTimeLost->text().isEmpty());

        // Exit after a failure: hang up, then the connection dialog, which says why.
        u.btnExit->click();
        QCOMPARE(h.dialogs, 2);
        QVERIFY2(h.dialogTitle.contains("продолжения"), qPrintable(h.dialogTitle));
        QVERIFY(h.Connected());
        QVERIFY(E2EHarness::WaitFor([&] { return u.isVisible(); }, 3000));
        h.sim->clearWireLog();
        u.btnUpdateVer->click();
        QVERIFY(E2EHarness::WaitFor([&] { return u.UpdateState == 3; }, 30000));
        const Expected e = ImageCommands(ShortImage());
        QList<QByteArray> want{"+BL", "+v"}; // no erase: the blocks so far are kept
        want << e.blocks.mid(10) << e.closing;
        QCOMPARE(LoaderLines(h.sim->trackerCommands()), want);
        QVERIFY(want[2].startsWith("+W0050:"));
        QVERIFY(E2EHarness::WaitFor([&] { return h.sim->version() == "REV 07.600.070"; }, 3000));
        QCOMPARE(h.Window().Resume.Get().ResumeLine, 1);
    }

    void rejectedBlockEndsInTheErrorState()
    {
        UpdateHarness h;
        t3sim::Faults f;
        f.loaderRejectBlock = 0x08;
        f.loaderRejectTimes = -1;
        h.sim->setFaults(f);
        h.Start();
        TformUpdateIns &u = h.Update();
        QVERIFY(E2EHarness::WaitFor([&] { return u.isVisible(); }, 3000));
        h.sim->clearWireLog();
        u.btnUpdateVer->click();
        QVERIFY(E2EHarness::WaitFor(
            [&] { return h.Status() == "В процессе перепрошивки возникли ошибки!"; }, 30000));
        const QList<QByteArray> sent = LoaderLines(h.sim->trackerCommands());
        QCOMPARE(Count(sent, "+W0008:"), 3);
        QVERIFY(sent.last().startsWith("+W0008:"));
        QCOMPARE(h.sim->version(), QByteArray("REV 07.600.060"));
        QCOMPARE(h.Window().Resume.Get().ResumeLine, 9);
    }

    void abortDuringTheUpdate()
    {
        UpdateHarness h;
        h.Start();
        TformUpdateIns &u = h.Update();
        QVERIFY(E2EHarness::WaitFor([&] { return u.isVisible(); }, 3000));
        h.acceptDialog = false;
        u.btnUpdateVer->click();
        QVERIFY(E2EHarness::WaitFor([&] { return Count(h.sim->trackerCommands(), "+W0010:") == 1; },
                                    10000));
        u.btnExit->click();
        QVERIFY(!u.isVisible());
        QVERIFY(!u.Thread()); // ended before the hang-up
        QCOMPARE(h.dialogs, 2);
        QVERIFY(!h.Connected());
        QVERIFY(!h.sim->callUp());
        // The hang-up followed the last block; no loader command after it.
        const QList<QByteArray> lines = h.sim->linesReceived();
        const qsizetype escape = lines.lastIndexOf("+++");
        QVERIFY(escape > 0);
        QVERIFY(LoaderLines(lines.mid(escape)).isEmpty());
        QCOMPARE(h.sim->loader().updates(), 0);
        QVERIFY(h.Window().tv1->isEnabled());
    }

    void fileUpdateInServiceMode()
    {
        UpdateHarness h;
        // The file update backs the settings up too.
        h.WriteIni("[Update]\r\nUpdatePanelVersion=qzmwxt\r\n");
        h.sim->setVersion("REV 07.600.070"); // nothing offered
        TformMain &w = h.Window();
        QVERIFY(w.N4->isVisible());
        h.Start();

        // 20 rows after the extended-address record common tools write. Row 3
        // comes as two records of 8 bytes, and the last row holds 5 bytes: the
        // rest of it is erased flash, and no byte behind a short row shifts.
        QByteArray hex = ":020000040000FA\r\n";
        QByteArray bytes;
        const auto record = [&](int address, const QByteArray &data) {
            hex += Record(address, 0, data);
        };
        for (int r = 0; r < 20; ++r) {
            QByteArray data;
            for (int i = 0; i < 16; ++i)
                data += char((r * 16 + i) * 7);
            if (r == 3) {
                record(r * 16, data.left(8));
                record(r * 16 + 8, data.mid(8));
            } else if (r == 19) {
                data = data.left(5);
                record(r * 16, data);
                data += QByteArray(11, char(0xFF));
            } else {
                record(r * 16, data);
            }
            bytes += data;
        }
        hex += Record(0, 5, QByteArray(4, 0)); // start address before the end record
        hex += ":00000001FF\r\n";
        const QString good = h.dir.filePath("good.hex");
        {
            QFile f(good);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(hex);
        }
        QByteArray broken = hex;
        broken.replace(":10005000", ":10009000"); // rows 5 and 9: continuity breaks at line 8
        const QString bad = h.dir.filePath("bad.hex");
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(broken);
        }
        TformUpdateInsertion &fw = *w.formUpdateInsertion;
        QString pick;
        fw.OpenHexHook = [&] { return pick; };
        w.ExecFileWindowHook = [&](TformUpdateInsertion &d) {
            d.RzBitBtn1->click();
            return int(QDialog::Accepted);
        };

        // A file that does not read to its end: the window says where, nothing is sent.
        QCOMPARE(TformUpdateInsertion::StartFolder(), QDir::rootPath());
        pick = bad;
        h.sim->clearWireLog();
        w.N4->trigger();
        QVERIFY(fw.lbProblem->text().contains("8"));
        // The next file dialog starts where this file was.
        QCOMPARE(TformUpdateInsertion::StartFolder(), QDir::toNativeSeparators(h.dir.path()));
        fw.show();
        Screenshot(fw, QStringLiteral("update-file-incomplete.png"));
        fw.hide();
        QVERIFY(!fw.FileComplete());
        QVERIFY(E2EHarness::WaitFor([&] { return h.MemoHas("строке 8"); }, 2000));
        QVERIFY(LoaderLines(h.sim->trackerCommands()).isEmpty());
        QVERIFY(h.Connected());

        // Files that are not whole and sound: refused before anything is sent.
        QByteArray cut = hex.left(hex.indexOf(":00000001FF"));
        QByteArray badSum = hex;
        const qsizetype row2 = badSum.indexOf(Record(0x20, 0, bytes.mid(0x20, 16)));
        QVERIFY(row2 > 0);
        badSum[row2 + 10] = badSum[row2 + 10] == '0' ? '1' : '0'; // a data digit
        const struct {
            const char *name;
            QByteArray text;
            const char *why;
        } refused[] = {{"empty.hex", QByteArray(), "пуст"},
                       {"cut.hex", cut, "конца файла"},
                       {"badsum.hex", badSum, "контрольная сумма"}};
        for (const auto &r : refused) {
            pick = WriteFile(h.dir, QString::fromLatin1(r.name), r.text);
            w.N4->trigger();
            QVERIFY2(!fw.FileComplete(), r.name);
            QVERIFY2(fw.lbProblem->text().contains(QString::fromUtf8(r.why)), r.name);
            QVERIFY2(h.MemoHas(QString::fromUtf8(r.why)), r.name);
        }
        QTest::qWait(300);
        QVERIFY(LoaderLines(h.sim->trackerCommands()).isEmpty());
        QVERIFY(h.Connected());

        pick = good;
        QVERIFY(E2EHarness::WaitFor([&] { return w.Session()->Idle(); }, 5000));
        w.N4->trigger();
        QVERIFY(fw.FileComplete());
        // The update runs on its own thread; the window is served meanwhile.
        QVERIFY(w.UpdateRunning());
        QVERIFY(E2EHarness::WaitFor([&] { return !w.UpdateRunning(); }, 30000));
        QCOMPARE(fw.sgHex->item(0, 0)->text(), QStringLiteral("0000"));
        QCOMPARE(fw.sgHex->item(19, 0)->text(), QStringLiteral("0013"));
        QCOMPARE(fw.sgHex->horizontalHeaderItem(16)->text(), QStringLiteral("0F"));
        // Three blocks; the last has four rows and four rows of erased flash.
        QList<QPair<int, QByteArray>> blocks;
        for (int b = 0; b < 3; ++b) {
            QByteArray data = bytes.mid(b * 128, 128);
            data += QByteArray(128 - data.size(), char(0xFF));
            blocks.append({b * 8, data.toHex().toUpper()});
        }
        const Expected e = Commands(blocks);
        QList<QByteArray> want{"+BL", "+v", "+BE"};
        want << e.blocks << e.closing;
        QCOMPARE(LoaderLines(h.sim->trackerCommands()), want);
        QVERIFY(h.MemoHas("#Modem<-: +BL"));
        QVERIFY(h.MemoHas("#Modem<-: +W0010:"));
        QVERIFY(!h.MemoHas("#Modem<-: +BE"));
        QCOMPARE(w.RzProgressBar1->value(), w.RzProgressBar1->maximum());
        QCOMPARE(w.RzProgressBar1->maximum(), 20 / 8 + 103);
        QVERIFY(E2EHarness::WaitFor([&] { return h.sim->loader().updates() == 1; }, 3000));
        QCOMPARE(h.sim->loader().flashedImage(), bytes + QByteArray(64, char(0xFF)));
        QVERIFY(h.MemoHas("Настройки сохранены в файл"));
        QCOMPARE(QDir(h.dir.filePath("backups")).entryList(QDir::Files).size(), 1);
        // A file's program carries no version the loader reads.
        QVERIFY(E2EHarness::WaitFor([&] { return h.sim->version() == "REV 07.600.099"; }, 3000));
        // Afterwards the session is closed; the user connects again.
        QVERIFY(E2EHarness::WaitFor([&] { return !h.Connected(); }, 5000));
    }
    // A resume point left by one tracker never serves another tracker, chip
    // or image: the update starts again from block 0 with the erase.
    void resumePointBelongsToItsTrackerAndImage()
    {
        UpdateHarness h;
        {
            // The chip is read from firmware 600.63 on.
            auto c = h.sim->trackerConfig();
            c.version = "REV 07.600.065";
            h.sim->setTrackerConfig(c);
        }
        const QByteArray numberB = "89169999999";
        h.sim->addTracker(numberB);
        t3sim::Faults f;
        f.loaderDropAfterBlock = 0x48; // A's call drops after its tenth block
        h.sim->setFaults(f);
        h.Start();
        TformUpdateIns &u = h.Update();
        u.Image2 = ShortImage();
        QVERIFY(E2EHarness::WaitFor([&] { return u.isVisible(); }, 3000));
        u.btnUpdateVer->click();
        QVERIFY(E2EHarness::WaitFor(
            [&] { return h.Status() == "В процессе перепрошивки возникли ошибки!"; }, 30000));
        QCOMPARE(h.Window().Resume.Get().ResumeLine, 81);

        const QStringList image = ShortImage();
        const Expected e = ImageCommands(image);
        QByteArray bytes;
        for (int l = 1; l < image.size(); ++l)
            bytes += QByteArray::fromHex(image[l].mid(9, 32).toLatin1());
        QList<QByteArray> whole{"+BL", "+v", "+BE"};
        whole << e.blocks << e.closing;

        // Tracker B, another number.
        h.phone = QString::fromLatin1(numberB);
        u.btnExit->click();
        QVERIFY(h.Connected());
        QVERIFY(E2EHarness::WaitFor([&] { return u.isVisible(); }, 3000));
        u.btnUpdateVer->click();
        QVERIFY(E2EHarness::WaitFor([&] { return u.UpdateState == 3; }, 30000));
        const QList<QByteArray> sentB = h.sim->trackerCommands(numberB);
        QCOMPARE(LoaderLines(sentB.mid(sentB.indexOf("+BL"))), whole);
        QCOMPARE(h.sim->loader(numberB).flashedImage(), bytes);
        QVERIFY(h.MemoHas("другой номер телефона"));

        // A again, now with the other chip: its kept point (block 10) is not
        // for this image either.
        h.phone = QStringLiteral("89161234567");
        h.sim->setFaults(f); // drops after block 10 once more
        u.btnExit->click();  // reconnects to B without the dialog; leave at once
        QVERIFY(E2EHarness::WaitFor([&] { return h.Connected(); }, 5000));
        h.Window().tbtnDisconnect->trigger();
        QVERIFY(E2EHarness::WaitFor([&] { return !h.Connected(); }, 10000));
        h.Connect();
        QVERIFY(E2EHarness::WaitFor([&] { return u.isVisible(); }, 3000));
        u.btnUpdateVer->click();
        QVERIFY(E2EHarness::WaitFor(
            [&] { return h.Status() == "В процессе перепрошивки возникли ошибки!"; }, 30000));
        QCOMPARE(h.Window().Resume.Get().ResumeLine, 81);
        h.sim->setFaults(t3sim::Faults{});
        h.sim->setPanelType("0110"); // M45PE16: image 2
        h.sim->clearWireLog();
        u.btnExit->click();
        QVERIFY(E2EHarness::WaitFor([&] { return u.isVisible(); }, 5000));
        QCOMPARE(h.Window().StatusPanels[3]->text(), QStringLiteral("M45PE16"));
        u.btnUpdateVer->click();
        QVERIFY(E2EHarness::WaitFor([&] { return u.UpdateState == 3; }, 30000));
        const QList<QByteArray> sentA = h.sim->trackerCommands();
        QCOMPARE(LoaderLines(sentA.mid(sentA.indexOf("+BL"))), whole);
        QCOMPARE(h.sim->loader().flashedImage(), bytes);
        QVERIFY(h.MemoHas("другая микросхема"));
    }

    // A "typepan" answer that is not understood leaves the chip unknown: no
    // image is guessed for it.
    void unknownFlashChipGetsNoOffer()
    {
        UpdateHarness h;
        auto c = h.sim->trackerConfig();
        c.version = "REV 07.600.065";
        h.sim->setTrackerConfig(c);
        h.sim->setPanelType("ZZ");
        h.Start();
        QVERIFY(E2EHarness::WaitFor(
            [&] { return h.MemoHas("Тип микросхемы флэш-памяти не определён"); }, 3000));
        QTest::qWait(300);
        QVERIFY(!h.Update().isVisible());
        QVERIFY(h.Connected());
    }

    // An image without blocks (a resource that did not load) never reaches
    // the loader: no erase of a tracker for nothing.
    void emptyImageNeverReachesTheLoader()
    {
        UpdateHarness h;
        auto c = h.sim->trackerConfig();
        c.version = "REV 07.600.065";
        h.sim->setTrackerConfig(c);
        h.sim->setPanelType("0110"); // M45PE16: image 2, which is empty here
        h.Start();
        TformUpdateIns &u = h.Update();
        u.Image2.clear();
        QVERIFY(E2EHarness::WaitFor([&] { return u.isVisible(); }, 3000));
        h.sim->clearWireLog();
        u.btnUpdateVer->click();
        QVERIFY(E2EHarness::WaitFor(
            [&] { return h.Status() == "В процессе перепрошивки возникли ошибки!"; }, 10000));
        QVERIFY(E2EHarness::WaitFor([&] { return h.MemoHas("Образ прошивки пуст"); }, 3000));
        QVERIFY(LoaderLines(h.sim->trackerCommands()).isEmpty());
    }

    // Before "BL" the tracker's settings are read and kept in a file named by
    // its number; with the switch off there is none.
    void settingsBackedUpBeforeFlashing()
    {
        for (const bool wanted : {true, false}) {
            UpdateHarness h;
            h.WriteIni(wanted ? "" : "[Update]\r\nBackupBeforeUpdate=0\r\n");
            h.sim->setSetting("object", "0777");
            h.sim->setSetting("alphon1", "89035550101");
            h.Start();
            TformUpdateIns &u = h.Update();
            QVERIFY(E2EHarness::WaitFor([&] { return u.isVisible(); }, 3000));
            h.sim->clearWireLog();
            u.btnUpdateVer->click();
            QVERIFY(E2EHarness::WaitFor([&] { return u.UpdateState == 3; }, 60000));
            const QDir backups(h.dir.filePath("backups"));
            const QStringList files = backups.entryList({QStringLiteral("*.ini")}, QDir::Files);
            if (!wanted) {
                QVERIFY(files.isEmpty());
                QVERIFY(!h.MemoHas("Настройки сохранены в файл"));
                continue;
            }
            QCOMPARE(files.size(), 1);
            QVERIFY(files[0].startsWith(h.phone + QLatin1Char('_')));
            QVERIFY(h.MemoHas("Настройки сохранены в файл"));
            // Every setting was asked before the loader was entered.
            const QList<QByteArray> sent = h.sim->trackerCommands();
            const qsizetype bl = sent.indexOf("+BL");
            QVERIFY(sent.indexOf("+object") >= 0 && sent.indexOf("+object") < bl);
            // The file holds what the tracker held; loaded into the window it
            // shows those values.
            h.Window().LoadSettingsFile(backups.filePath(files[0]));
            QCOMPARE(h.Window().formCommon->etObjNum->text(), QStringLiteral("777"));
            QFile f(backups.filePath(files[0]));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.readAll().contains("89035550101"));
        }
    }

    // While the file update runs, the session is never freed under it:
    // disconnect by toolbar, menu and key is refused; closing the window asks,
    // aborts the update and hangs up. Both while blocks are sent and during
    // the wait after the closing command.
    void fileUpdateSurvivesDisconnectAndClose()
    {
        for (const bool duringWait : {false, true}) {
            UpdateHarness h;
            h.WriteIni("[Update]\r\nUpdatePanelVersion=qzmwxt\r\nBackupBeforeUpdate=0\r\n");
            h.sim->setVersion("REV 07.600.070");
            TformMain &w = h.Window();
            h.Start();
            h.Update().ReprogramWaitMs = 20000;
            const HexImage img = RowsFile(duringWait ? 16 : 80, 3);
            const QString path = WriteFile(h.dir, QStringLiteral("fw.hex"), img.text);
            w.formUpdateInsertion->OpenHexHook = [&] { return path; };
            w.ExecFileWindowHook = [](TformUpdateInsertion &d) {
                d.RzBitBtn1->click();
                return int(QDialog::Accepted);
            };
            QVERIFY(E2EHarness::WaitFor([&] { return w.Session()->Idle(); }, 5000));
            w.N4->trigger();
            QVERIFY2(w.UpdateRunning(), qPrintable(w.Memo1->toPlainText()));
            if (duringWait)
                QVERIFY(E2EHarness::WaitFor(
                    [&] { return Count(h.sim->trackerCommands(), "+EE") == 1; }, 20000));
            else
                QVERIFY(E2EHarness::WaitFor(
                    [&] { return Count(h.sim->trackerCommands(), "+W0010:") == 1; }, 20000));

            w.tbtnDisconnect->trigger();
            w.mnuDisconnect->trigger();
            QTest::keyClick(&w, Qt::Key_D, Qt::ControlModifier);
            w.N4->trigger(); // a second update
            // A click that gets past the greyed controls is refused too.
            w.tbtnDisconnectClick();
            w.N4Click();
            QTest::qWait(200);
            QVERIFY(w.UpdateRunning());
            QVERIFY(h.Window().Session()->Controller());
            QVERIFY(h.MemoHas("Идёт перепрошивка: команда не выполнена"));
            QVERIFY(!w.tbtnDisconnect->isEnabled() && !w.N4->isEnabled());

            QStringList asked;
            bool answer = false;
            w.QuestionHook = [&](const QString &text) {
                asked << text;
                return answer;
            };
            QVERIFY(!w.close()); // "Нет": the update goes on
            QVERIFY(w.UpdateRunning());
            answer = true;
            QVERIFY(w.close());
            QCOMPARE(asked.size(), 2);
            QVERIFY(asked[0].contains("Прервать"));
            QVERIFY(!w.UpdateRunning());
            QVERIFY(HungUpAfterTheLoader(*h.sim));
            if (!duringWait)
                QCOMPARE(h.sim->loader().updates(), 0);
            h.window.reset(); // frees the session: nothing of the update is left to use it
        }
    }
    // Closing the window while the built-in image is sent asks first; "Нет"
    // leaves the update running, "Да" aborts it and hangs up.
    void closingDuringBuiltInUpdateAsks()
    {
        UpdateHarness h;
        h.Start();
        TformUpdateIns &u = h.Update();
        QVERIFY(E2EHarness::WaitFor([&] { return u.isVisible(); }, 3000));
        u.btnUpdateVer->click();
        QVERIFY(E2EHarness::WaitFor([&] { return Count(h.sim->trackerCommands(), "+W0010:") == 1; },
                                    20000));
        TformMain &w = h.Window();
        int asked = 0;
        bool answer = false;
        w.QuestionHook = [&](const QString &) {
            ++asked;
            return answer;
        };
        QVERIFY(!w.close());
        QCOMPARE(asked, 1);
        QVERIFY(w.UpdateRunning());
        const int blocks = Count(h.sim->trackerCommands(), "+W");
        QVERIFY(E2EHarness::WaitFor([&] { return Count(h.sim->trackerCommands(), "+W") > blocks; },
                                    10000));
        answer = true;
        QVERIFY(w.close());
        QCOMPARE(asked, 2);
        QVERIFY(!w.UpdateRunning());
        QVERIFY(HungUpAfterTheLoader(*h.sim));
        QCOMPARE(h.sim->loader().updates(), 0);
    }
};

QTEST_MAIN(UpdateTest)
#include "update_qtest.moc"
