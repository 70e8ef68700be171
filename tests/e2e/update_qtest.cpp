// Firmware update against the simulated tracker and its loader: the offered
// built-in image (a shortened one with the same version line), resume after
// a dropped call, a rejected block, abort, and the service mode's HEX file.
#include <QtTest>

#include <QFile>
#include <QProgressBar>
#include <QTableWidget>
#include <QTreeWidget>

#include "E2EHarness.h"
#include "session/Controller.h"
#include "update/FirmwareImage.h"
#include "update/fUpdateIns.h"
#include "update/fUpdateInsertion.h"

namespace
{

QStringList ShortImage()
{
    QFile f(QStringLiteral(T3_SHORT_IMAGE));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no short image");
    QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

QByteArray Hex2(uint v)
{
    return QByteArray::number(v & 0xFF, 16).toUpper().rightJustified(2, '0');
}

// The commands a clean run sends for the blocks of data (digit strings keyed
// by block index), worked out here on their own.
struct Expected {
    QList<QByteArray> blocks;
    QByteArray closing;
};

Expected Commands(const QList<QPair<int, QByteArray>> &blocks)
{
    Expected e;
    uint sums[4] = {};
    for (int i = 0; i < blocks.size(); ++i) {
        const QByteArray data = blocks[i].second;
        uint x = 0;
        for (char c : QByteArray::fromHex(data))
            x ^= uchar(c);
        sums[i % 4] ^= x;
        e.blocks << "+W" +
                        QByteArray::number(blocks[i].first, 16).toUpper().rightJustified(4, '0') +
                        ':' + data + ':' + Hex2(x);
    }
    e.closing = "+EE" + Hex2(sums[0]) + Hex2(sums[1]) + Hex2(sums[2]) + Hex2(sums[3]);
    return e;
}

Expected ImageCommands(const QStringList &image)
{
    QList<QPair<int, QByteArray>> blocks;
    for (int line = 1; line < image.size(); line += 8) {
        QByteArray data;
        for (int l = line; l < line + 8 && l < image.size(); ++l)
            data += image[l].mid(9, 32).toLatin1();
        blocks.append({line - 1, data});
    }
    return Commands(blocks);
}

int Count(const QList<QByteArray> &lines, const QByteArray &prefix)
{
    int n = 0;
    for (const QByteArray &l : lines)
        n += l.startsWith(prefix);
    return n;
}

QList<QByteArray> LoaderLines(const QList<QByteArray> &lines)
{
    QList<QByteArray> out;
    for (const QByteArray &l : lines)
        if (l == "+BL" || l == "+v" || l == "+BE" || l.startsWith("+W") || l.startsWith("+EE"))
            out << l;
    return out;
}

struct UpdateHarness : E2EHarness {
    int dialogs = 0; // connection dialogs shown
    bool acceptDialog = true;

    UpdateHarness()
    {
        auto c = sim->trackerConfig();
        c.version = "REV 07.600.060";
        c.versionAfterUpdate = "REV 07.600.099"; // only for an image the loader cannot read
        c.reprogramDelayMs = 100;
        sim->setTrackerConfig(c);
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
        u.btnExit->click();
        QVERIFY(!u.isVisible());
        QVERIFY(h.Window().tv1->isEnabled());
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
        Screenshot(u, QStringLiteral("update-running.png"));
        QVERIFY(E2EHarness::WaitFor([&] { return u.UpdateState == 3; }, 30000));
        QCOMPARE(h.Status(), QStringLiteral("Перепрошивка успешно завершена!"));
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
        Screenshot(u, QStringLiteral("update-failed.png"));
        const TResumePoint kept = h.Window().Resume.Get();
        QCOMPARE(kept.ResumeLine, 81);
        QCOMPARE(kept.ResumeRotation, 3);
        QVERIFY(kept.ResumeAllowed);

        // Exit after a failure: hang up, then the connection dialog.
        u.btnExit->click();
        QCOMPARE(h.dialogs, 2);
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
        {
            QFile ini(h.dir.filePath("current.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Update]\r\nUpdatePanelVersion=qzmwxt\r\n");
        }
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
            hex += QByteArray::number(data.size(), 16).toUpper().rightJustified(2, '0')
                       .prepend(':') +
                   QByteArray::number(address, 16).toUpper().rightJustified(4, '0') + "00" +
                   data.toHex().toUpper() + "00\r\n";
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
        pick = bad;
        h.sim->clearWireLog();
        w.N4->trigger();
        QVERIFY(fw.lbProblem->text().contains("8"));
        fw.show();
        Screenshot(fw, QStringLiteral("update-file-incomplete.png"));
        fw.hide();
        QVERIFY(!fw.FileComplete());
        QVERIFY(E2EHarness::WaitFor([&] { return h.MemoHas("строке 8"); }, 2000));
        QVERIFY(LoaderLines(h.sim->trackerCommands()).isEmpty());
        QVERIFY(h.Connected());

        pick = good;
        w.N4->trigger();
        QVERIFY(fw.FileComplete());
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
        // A file's program carries no version the loader reads.
        QVERIFY(E2EHarness::WaitFor([&] { return h.sim->version() == "REV 07.600.099"; }, 3000));
        // Afterwards the session is closed; the user connects again.
        QVERIFY(E2EHarness::WaitFor([&] { return !h.Connected(); }, 5000));
    }
};

QTEST_MAIN(UpdateTest)
#include "update_qtest.moc"
