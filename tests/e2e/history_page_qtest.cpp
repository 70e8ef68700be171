// The History page against the simulated track ring: the pages a pointer
// gives, paging across the end of memory, erase, the pointer of history not
// yet sent, and the exports read back by readers that are not ours.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProgressBar>

#include "HistoryHelpers.h"

using namespace history_e2e;

namespace
{
// Builds the simulator's history fill from just a write pointer and whether the ring has wrapped.
// Every other fill field keeps its default, so a test that needs more (the corrupt list) sets it
// on the returned value.
t3sim::HistoryFill Fill(int pointer, bool wrapped)
{
    t3sim::HistoryFill f;
    f.writePointer = pointer;
    f.wrapped = wrapped;
    return f;
}

// Turns each (first, last) pair into the wire command the page should send, kept in the order
// given, with each address as four hex digits. For example, {0xE0, 0xFF} gives "+read00E000FF",
// the exact text the carrier test later finds in the raw bytes.
QList<QByteArray> ReadCommands(std::initializer_list<std::pair<int, int>> ranges)
{
    QList<QByteArray> out;
    for (auto [a, b] : ranges)
        out << (QStringLiteral("+read") + Hex4(a) + Hex4(b)).toLatin1();
    return out;
}
} // namespace

class HistoryPageTest : public QObject
{
    Q_OBJECT

  private slots:
    void latestPageShowsTheRecordsBeforeThePointer()
    {
        // Pointer 0x100 on an unwrapped ring: a page is the 32 records just below the pointer. So
        // after "+point" there is one read, 00E0 to 00FF, and the table lists those records newest
        // first.
        HistorySession s(Fill(0x0100, false));
        QVERIFY(s.h.Connected());
        // With the session's default version the page uses the 14-column layout: the record text
        // is in column 13 and its check result in column 12.
        QCOMPARE(s.page->lv1->columnCount(), 14);
        QVERIFY(s.Read());
        // Prints the commands and the last eight log lines so that a failing comparison below can
        // be read against what the page logged.
        qDebug() << s.Commands() << s.h.MemoLines().mid(s.h.MemoLines().size() - 8);
        QCOMPARE(s.Commands(), (QList<QByteArray>{"+point"} + ReadCommands({{0xE0, 0xFF}})));
        QCOMPARE(s.Addresses(), Down({{0xFF, 0xE0}}));
        // Every row carries the record as the tracker keeps it, checked.
        for (int i = 0; i < 32; ++i) {
            const QTreeWidgetItem *row = s.page->lv1->topLevelItem(i);
            // Row i holds address 0xFF - i, so row 0 is 00FF and row 31 is 00E0.
            const int address = 0xFF - i;
            QCOMPARE(row->text(13).toLatin1(), s.h.sim->recordHex(address));
            QCOMPARE(row->text(12), QStringLiteral("ДА"));
        }
        // The newest record's values as the simulator generated them.
        const t3sim::TrackFix fix = s.h.sim->trackMemory().generated().at(0xFF);
        const QTreeWidgetItem *top = s.page->lv1->topLevelItem(0);
        const double lat = top->text(3).replace(',', '.').toDouble();
        // Column 3 is ddmm.mmmm: the hundreds are whole degrees and the remainder is minutes. For
        // example, 5545.5 gives 55 + 45.5 / 60 = 55.758333. The result must match the simulator's
        // generated latitude to within 1e-6.
        const double degrees = std::floor(lat / 100) + (lat - 100 * std::floor(lat / 100)) / 60;
        QVERIFY(std::abs(degrees - fix.latitude) < 1e-6);
        QCOMPARE(top->text(9), QString::number(fix.satellites));
        QCOMPARE(top->text(11), QString::number(fix.signal));
        Screenshot(s.h.Window(), "history-14.png");

        // A page read from the cache costs only the pointer.
        QVERIFY(s.Read());
        // All 32 records are now cached, so the second read sends only "+point" and the table
        // still shows a full page.
        QCOMPARE(s.Commands(), QList<QByteArray>{"+point"});
        QCOMPARE(s.Addresses().size(), 32);
    }

    void pointerNearTheStartWrapsOnlyWhenTheTopSlotHoldsARecord()
    {
        {
            // Pointer 5 on a ring that never wrapped: only slots 0 to 4 hold records. The page
            // first reads the top slot FFDF to see whether the ring wrapped. It finds that slot
            // empty, so it reads no further back and shows five rows.
            HistorySession s(Fill(5, false));
            QVERIFY(s.Read());
            QCOMPARE(s.Commands(),
                     (QList<QByteArray>{"+point"} + ReadCommands({{0xFFDF, 0xFFDF}, {0, 4}})));
            QCOMPARE(s.Addresses(), Down({{4, 0}}));
            // The empty top slot is asked for again on the next read.
            QVERIFY(s.Read());
            // The empty top slot was not cached, so the next read asks for FFDF alone and serves 0
            // to 4 from the cache.
            QCOMPARE(s.Commands(),
                     (QList<QByteArray>{"+point"} + ReadCommands({{0xFFDF, 0xFFDF}})));
        }
        // On a wrapped ring FFDF holds a record, so the page fills to 32 across the end of memory:
        // FFDF itself, FFC5 to FFDE (26 more) and 0 to 4 (5 more), 1 + 26 + 5 = 32. The table
        // lists 4 down to 0, then FFDF down to FFC5.
        HistorySession s(Fill(5, true));
        QVERIFY(s.Read());
        QCOMPARE(s.Commands(), (QList<QByteArray>{"+point"} +
                                ReadCommands({{0xFFDF, 0xFFDF}, {0xFFC5, 0xFFDE}, {0, 4}})));
        QCOMPARE(s.Addresses(), Down({{4, 0}, {0xFFDF, 0xFFC5}}));

        // "Назад" goes on below FFC5; "Вперёд" comes back across the wrap.
        QVERIFY(s.Click(s.page->RzToolButton1));
        // One page back is the next 32 slots below FFC5, that is FFA5 to FFC4, all read fresh.
        QCOMPARE(s.Addresses(), Down({{0xFFC4, 0xFFA5}}));
        QCOMPARE(s.Commands(), ReadCommands({{0xFFA5, 0xFFC4}}));
        QVERIFY(s.Click(s.page->RzToolButton2));
        QCOMPARE(s.Addresses(), Down({{4, 0}, {0xFFDF, 0xFFC5}}));
        QVERIFY(s.Commands().isEmpty()); // all cached
        // Forward from 0004 reads on into the oldest records of the full ring.
        QVERIFY(s.Click(s.page->RzToolButton2));
        // Forward from the page topped by 0004 starts at 0005 and takes 32 slots: 5 + 31 = 0x24.
        // On a full ring these slots hold the oldest records.
        QCOMPARE(s.Commands(), ReadCommands({{5, 0x24}}));
    }

    void narrowLayoutForOlderFirmwareAndBack()
    {
        // A tracker reporting this version gets the 10-column layout: the record is in column 9
        // and its check in column 8.
        HistorySession s(Fill(0x40, false), "REV 07.600.020");
        QVERIFY(s.h.Connected());
        QCOMPARE(s.page->lv1->columnCount(), 10);
        // The reconnect below must carry this width over to the record column of the wide layout.
        s.page->lv1->setColumnWidth(9, 420);
        QVERIFY(s.Read());
        QCOMPARE(s.page->lv1->topLevelItem(0)->text(9).toLatin1(), s.h.sim->recordHex(0x3F));
        QCOMPARE(s.page->lv1->topLevelItem(0)->text(8), QStringLiteral("ДА"));
        Screenshot(s.h.Window(), "history-10.png");

        // A newer tracker: 14 columns, the record column keeps its width.
        s.h.Window().tbtnDisconnect->trigger();
        QVERIFY(E2EHarness::WaitFor([&] { return !s.h.Connected(); }, 10000));
        s.h.sim->setVersion("REV 07.600.070");
        // Reset so that WaitReady below waits for the new connection instead of passing on the
        // flag left from the first one.
        s.busy.ready = false;
        s.h.Connect();
        QVERIFY(s.h.Connected());
        QVERIFY(s.busy.WaitReady());
        QCOMPARE(s.page->lv1->columnCount(), 14);
        QCOMPARE(s.page->lv1->headerItem()->text(8), QStringLiteral("Высота над уровнем моря (м)"));
        QCOMPARE(s.page->lv1->columnWidth(13), 420);
        // After switching layouts, the record column keeps the width set on the narrow layout,
        // while the check column gets its own width of 39.
        QCOMPARE(s.page->lv1->columnWidth(12), 39);
    }

    void eraseOnlyAfterThreeConfirmations()
    {
        HistorySession s(Fill(0x80, false));
        QVERIFY(s.Read());
        // The three questions in the order the page asks them; each refused case expects only the
        // first `asked` of these.
        const QStringList all{QStringLiteral("Вы уверены, что хотите стереть историю?"),
                              QStringLiteral("Её невозможно будет восстановить!"),
                              QStringLiteral("Точно?")};
        // Each case scripts the answers to successive boxes and gives how many questions appear
        // before the page gives up. No or Cancel on the first question stops at one. Cancel on the
        // second stops at two. No on the third stops at three. The second question takes Ok to go
        // on.
        struct Case {
            QList<int> answers;
            int asked;
        } refused[] = {{{QMessageBox::No}, 1},
                       {{QMessageBox::Cancel}, 1},
                       {{QMessageBox::Yes, QMessageBox::Cancel}, 2},
                       {{QMessageBox::Yes, QMessageBox::Ok, QMessageBox::No}, 3}};
        for (const Case &c : refused) {
            s.questions.clear();
            s.answers = c.answers;
            s.h.sim->clearWireLog();
            s.page->RzToolButton3->click();
            // The test clicks and waits briefly instead of using Click, because a refused erase
            // sends nothing that the session could wait for.
            QTest::qWait(200);
            QCOMPARE(s.questions, all.mid(0, c.asked));
            QVERIFY(s.Commands().isEmpty());
            // A refused erase leaves the table and its 32 rows as they were.
            QCOMPARE(s.Addresses().size(), 32);
        }
        s.questions.clear();
        // Only the sequence Yes, Ok, Yes gets through all three questions.
        s.answers = {QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Yes};
        QVERIFY(s.Click(s.page->RzToolButton3));
        QCOMPARE(s.questions, all);
        QCOMPARE(s.Commands(), QList<QByteArray>{"+erase"});
        QVERIFY(s.Addresses().isEmpty());
        // The erase sets the write pointer back to 0. Slot 007F held a record before and now reads
        // back as 54 'F' characters.
        QCOMPARE(s.h.sim->writePointer(), 0);
        QCOMPARE(s.h.sim->recordHex(0x7F), QByteArray(54, 'F'));
        // Paging needs a new first page after an erase.
        QVERIFY(!s.Click(s.page->RzToolButton1) || s.Commands().isEmpty());
        // The cache went with the erase: the next read asks the tracker.
        QVERIFY(s.Read());
        // With pointer 0 there are no records below it, so only the top slot FFDF is asked for, as
        // with any unwrapped ring.
        QCOMPARE(s.Commands(), (QList<QByteArray>{"+point"} + ReadCommands({{0xFFDF, 0xFFDF}})));
    }

    void nsPointReadWriteAndReadFromEdit()
    {
        // The settings text in the third argument makes the two optional pointer fields visible,
        // which the checks below depend on.
        HistorySession s(Fill(0x300, false), {},
                         "[FormHistory]\r\nshowNSPoint=1\r\nshowReadPoint=1\r\n");
        QVERIFY(s.page->etNspoint->isVisible());
        QVERIFY(s.page->etRPoint->isVisible());
        QVERIFY(s.page->lbRpoint->isVisible());

        // With the edit empty, the button reads the value: it sends "+nspoint" with no argument
        // and shows the simulator's value in the edit.
        QVERIFY(s.Click(s.page->btNspoint));
        QCOMPARE(s.Commands(), QList<QByteArray>{"+nspoint"});
        QCOMPARE(s.page->etNspoint->text().toLatin1(), s.h.sim->nsPoint());

        // With hex text in the edit, the button writes it, appended to the command as typed.
        s.page->etNspoint->setText(QStringLiteral("01A0"));
        QVERIFY(s.Click(s.page->btNspoint));
        QCOMPARE(s.Commands(), QList<QByteArray>{"+nspoint01A0"});
        QCOMPARE(s.h.sim->nsPoint(), QByteArray("01A0"));

        // A text that is not hexadecimal (pasted past the filter) is refused.
        s.page->etNspoint->setText(QStringLiteral("XYZ"));
        QVERIFY(s.Click(s.page->btNspoint));
        QVERIFY(s.Commands().isEmpty());
        QVERIFY(s.h.MemoHas(QStringLiteral("Ошибка при записи указателя не переданной истории!")));

        // The read-from edit: two characters are ignored, 0200 is used.
        s.page->etRPoint->setText(QStringLiteral("01"));
        // The two-character text is ignored, so the page ends just below the 0x300 write pointer,
        // at 02FF.
        QVERIFY(s.Read());
        QCOMPARE(s.Addresses().first(), QStringLiteral("02FF"));
        s.page->etRPoint->setText(QStringLiteral("0200"));
        QVERIFY(s.Read());
        // With 0200 typed, the page ends just below that address: 01E0 to 01FF, read fresh.
        QCOMPARE(s.Commands(), (QList<QByteArray>{"+point"} + ReadCommands({{0x1E0, 0x1FF}})));
        QCOMPARE(s.Addresses(), Down({{0x1FF, 0x1E0}}));

        // An address past the ring is refused aloud, nothing read.
        s.page->etRPoint->setText(QStringLiteral("FFE5"));
        // FFE5 is above the top slot FFDF. The page therefore sends only "+point", clears the
        // table and logs the out-of-range message followed by the address as typed.
        QVERIFY(s.Read());
        QCOMPARE(s.Commands(), QList<QByteArray>{"+point"});
        QVERIFY(s.Addresses().isEmpty());
        QVERIFY(s.h.MemoHas(THistoryDownload::ReadFromOutOfRange + QStringLiteral("FFE5")));

        // A pointer read is shown as the tracker gave it, upper case, whole.
        s.h.sim->withTracker([](t3sim::Tracker &t) { t.memory().setNsPoint("1a2b3"); });
        s.page->etNspoint->clear();
        QVERIFY(s.Click(s.page->btNspoint));
        QCOMPARE(s.page->etNspoint->text(), QStringLiteral("1A2B3"));
        // Typing still takes four digits at most.
        s.page->etNspoint->clear();
        // The edit's input limit cuts typed text to four characters, yet a longer value read from
        // the tracker is still shown whole.
        QTest::keyClicks(s.page->etNspoint, QStringLiteral("12345"));
        QCOMPARE(s.page->etNspoint->text(), QStringLiteral("1234"));
    }

    void damagedReadRepliesShowWhatCameWholeAndAreReadAgain()
    {
        const t3sim::ReadDamage kinds[] = {t3sim::ReadDamage::MissingLine,
                                           t3sim::ReadDamage::WrongKey,
                                           t3sim::ReadDamage::CutRecord};
        for (t3sim::ReadDamage kind : kinds) {
            // Each damage kind gets a fresh session, so neither the cache nor the fault from the
            // previous kind carries over.
            HistorySession s(Fill(0x100, false));
            t3sim::Faults f;
            f.readDamage = kind;
            s.h.sim->setFaults(f);
            QVERIFY(s.Read());
            // The damaged middle line (00F0): a cut record is a blank row
            // carrying what came, a missing or misaddressed one is left out.
            QStringList expected = Down({{0xFF, 0xE0}});
            if (kind == t3sim::ReadDamage::CutRecord) {
                QCOMPARE(s.Addresses(), expected);
                const QTreeWidgetItem *cut = s.page->lv1->topLevelItem(0xFF - 0xF0);
                QCOMPARE(cut->text(1), QStringLiteral(" "));
                // The cut record keeps its row: column 1 holds a single space and the record
                // column holds the first 30 hex characters that did arrive.
                QCOMPARE(cut->text(13).toLatin1(), s.h.sim->recordHex(0xF0).left(30));
            } else {
                expected.removeOne(QStringLiteral("00F0"));
                QCOMPARE(s.Addresses(), expected);
            }
            QVERIFY(s.h.MemoHas(QStringLiteral("Ответ трекера на чтение истории повреждён")));
            // The log names both the damage and the range 00E0-00FF of the read that carried it.
            QVERIFY(s.h.MemoHas(QStringLiteral("00E0-00FF")));
            if (kind == t3sim::ReadDamage::CutRecord)
                Screenshot(s.h.Window(), "history-damaged.png");
            // The damaged line is all that is asked again.
            QVERIFY(s.Read());
            // The 31 whole records were cached, so only 00F0 is read again. This time it arrives
            // whole and all 32 rows show.
            QCOMPARE(s.Commands(), (QList<QByteArray>{"+point"} + ReadCommands({{0xF0, 0xF0}})));
            QCOMPARE(s.Addresses(), Down({{0xFF, 0xE0}}));
        }
    }

    void aSlotAlwaysDamagedDoesNotBlockPaging()
    {
        HistorySession s(Fill(0x100, false));
        t3sim::Faults f;
        f.readDamage = t3sim::ReadDamage::MissingLine;
        f.readDamageTimes = -1;
        s.h.sim->setFaults(f);
        QVERIFY(s.Read());
        // 00F0 is left out of the page, so 31 of the 32 rows are shown.
        QCOMPARE(s.Addresses().size(), 31);
        QVERIFY(s.Click(s.page->RzToolButton1)); // "Назад" goes on below the page
        // Back reads the 32 slots below 00E0 despite the gap above, and that page also shows 31
        // rows.
        QCOMPARE(s.Commands(), ReadCommands({{0xC0, 0xDF}}));
        QCOMPARE(s.Addresses().first(), QStringLiteral("00DF"));
        QCOMPARE(s.Addresses().size(), 31);
        QVERIFY(s.Click(s.page->RzToolButton2)); // and "Вперёд" comes back
        // Forward serves the first page from the cache and asks again only for the slot that never
        // came.
        QCOMPARE(s.Commands(), ReadCommands({{0xF0, 0xF0}}));
        QCOMPARE(s.Addresses().first(), QStringLiteral("00FF"));
        QVERIFY(s.Click(s.page->RzToolButton2)); // and on past it
        // A further forward moves past 00FF to the 32 slots from 0100 up.
        QCOMPARE(s.Commands(), ReadCommands({{0x100, 0x11F}}));
    }

    void carrierLostDuringAPageEndsTheSessionWithAnEmptyTable()
    {
        HistorySession s(Fill(0x100, false));
        t3sim::Faults f;
        f.carrierLostOn = "read"; // "+point" answered, the call drops on "+read"
        s.h.sim->setFaults(f);
        s.h.sim->clearWireLog();
        s.h.Window().ShowPage(s.page);
        s.h.Window().tbtnRead->trigger();
        // Taken when the call drops: the tracker forgets its commands when
        // the port closes after the hang-up.
        QList<QByteArray> commands;
        QVERIFY(E2EHarness::WaitFor(
            [&] {
                commands = s.Commands();
                return !s.h.sim->callUp();
            },
            60000));
        // Both the pointer request and the page read reached the tracker before the call dropped.
        QCOMPARE(commands, (QList<QByteArray>{"+point"} + ReadCommands({{0xE0, 0xFF}})));
        QVERIFY(E2EHarness::WaitFor([&] { return !s.h.Connected(); }, 60000));
        // When the session ends, the table is emptied instead of keeping a part page.
        QVERIFY(s.Addresses().isEmpty());
        // The hang-up runs whole after the loss, as after any other command.
        QVERIFY2(!s.h.MemoHas(QStringLiteral("Ошибка при отключении")),
                 qPrintable(s.h.MemoLines().join(u'\n')));
        const QByteArray sent = s.h.sim->bytesReceived();
        // The search starts from the last read command, so only bytes sent after the drop are
        // checked. They must show the escape "+++", then "ATH", then "ATZ", in that order.
        const qsizetype read = sent.lastIndexOf("+read00E000FF\r\n");
        QVERIFY(read >= 0);
        const QByteArray after = sent.mid(read);
        const qsizetype escape = after.indexOf("+++"), hangUp = after.indexOf("ATH\r"),
                        reset = after.indexOf("ATZ\r");
        QVERIFY2(escape >= 0 && hangUp > escape && reset > hangUp,
                 qPrintable(QString::fromLatin1(s.h.sim->wireLogDump().right(600))));
    }

    void progressBarShownWhileAPageDownloads()
    {
        HistorySession s(Fill(0x100, false));
        t3sim::TrackerConfig tc = s.h.sim->trackerConfig();
        tc.bytesPerSecond = 1920; // about a second for the page
        s.h.sim->setTrackerConfig(tc);
        QProgressBar *bar = s.h.Window().RzProgressBar1;
        QVERIFY(!bar->isVisible());
        s.h.Window().tbtnRead->trigger();
        // The bar's own accessible name is saved before the download. It must change to the
        // download name while the page loads and come back afterwards.
        const QString ownName = bar->accessibleName();
        QVERIFY(E2EHarness::WaitFor([&] { return bar->isVisible(); }, 5000));
        QCOMPARE(bar->accessibleName(), QStringLiteral("Загрузка истории"));
        QVERIFY(s.Settle(30000));
        QCOMPARE(s.Addresses().size(), 32);
        QVERIFY(E2EHarness::WaitFor([&] { return !bar->isVisible(); }, 5000));
        // The bar ends at 100 before it hides.
        QCOMPARE(bar->value(), 100);
        QCOMPARE(bar->accessibleName(), ownName);
    }

    void corruptRecordShowsNoAndStaysCached()
    {
        t3sim::HistoryFill fill = Fill(0x100, false);
        // Slot F3 is filled with a record that fails its check.
        fill.corrupt = {0xF3};
        HistorySession s(fill);
        QVERIFY(s.Read());
        // Row 0xFF - 0xF3 = 12 shows НЕТ in the check column.
        QCOMPARE(s.page->lv1->topLevelItem(0xFF - 0xF3)->text(12), QStringLiteral("НЕТ"));
        QVERIFY(s.Read());
        // Unlike a damaged reply, a record that fails its check is still cached, so the next read
        // asks only for the pointer.
        QCOMPARE(s.Commands(), QList<QByteArray>{"+point"});
    }

    void exportsOpenInReadersThatAreNotOurs()
    {
        HistorySession s(Fill(0x100, false));
        QVERIFY(s.Read());
        // With cbFormat checked, going back loads a page shown in the other coordinate form. The
        // exports must reproduce that text cell for cell.
        s.page->cbFormat->setChecked(true);
        QVERIFY(s.Click(s.page->RzToolButton1)); // a page with the other coordinate form
        QCOMPARE(s.Addresses().size(), 32);
        const QList<QStringList> shown = s.page->TableRows();

        QStringList captions;
        for (int c = 0; c < s.page->lv1->columnCount(); ++c)
            captions << s.page->lv1->headerItem()->text(c);

        const QString xls = s.h.dir.filePath("page.xls");
        const QString csv = s.h.dir.filePath("page.csv");
        QString filters;
        // Each pass answers the dialog with one path, saving the same page as a spreadsheet and
        // then as CSV. `filters` keeps the list from the last dialog.
        for (const QString &path : {xls, csv}) {
            s.page->ExecFileDialog = [&](QFileDialog &d) {
                filters = d.nameFilters().join(";;");
                return path;
            };
            s.page->Button1->click();
        }
        // The spreadsheet first (the default), then CSV and the track formats.
        QVERIFY(filters.startsWith(QStringLiteral("Microsoft Excel(*.xls);;CSV(*.csv)")));

        QByteArray out;
        // The file names its code page: the reader is told nothing.
        QVERIFY(RunPython(
            QStringLiteral("import sys, json, xlrd\n"
                           "b = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                           "print(json.dumps([b.row_values(r) for r in range(b.nrows)]))"),
            {xls}, out));
        // The sheet must have one more row than the table: the column captions first, then each
        // table row compared as strings.
        const QJsonArray sheet = QJsonDocument::fromJson(out).array();
        QCOMPARE(sheet.size(), shown.size() + 1);
        QStringList head;
        for (const auto &v : sheet[0].toArray())
            head << v.toString();
        QCOMPARE(head, captions);
        for (int r = 0; r < shown.size(); ++r) {
            QStringList cells;
            for (const auto &v : sheet[r + 1].toArray())
                cells << v.toString();
            QCOMPARE(cells, shown[r]);
        }

        // The CSV is read as cp1251 with ';' as the delimiter, and its rows must match the same
        // captions and table rows.
        QVERIFY(
            RunPython(QStringLiteral("import sys, json, csv\n"
                                     "with open(sys.argv[1], encoding='cp1251', newline='') as f:\n"
                                     "    print(json.dumps(list(csv.reader(f, delimiter=';'))))"),
                      {csv}, out));
        const QJsonArray rows = QJsonDocument::fromJson(out).array();
        QCOMPARE(rows.size(), shown.size() + 1);
        for (int r = 0; r < rows.size(); ++r) {
            QStringList cells;
            for (const auto &v : rows[r].toArray())
                cells << v.toString();
            QCOMPARE(cells, r == 0 ? captions : shown[r - 1]);
        }

        // A folder that cannot be written (a file stands where it should be,
        // which even root cannot write into): the reason, and no file.
        const QString locked = s.h.dir.filePath("locked");
        {
            // Creating a file named "locked" means its path cannot serve as a folder, so writing
            // page.xls under it fails.
            QFile f(locked);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString target = locked + QStringLiteral("/page.xls");
        s.page->ExecFileDialog = [&](QFileDialog &) { return target; };
        s.questions.clear();
        s.page->Button1->click();
        // The failure brings exactly one message box, which gives the reason; no file is created.
        QCOMPARE(s.questions.size(), 1);
        QVERIFY(s.questions.first().startsWith(QStringLiteral("Не удалось сохранить файл ")));
        QVERIFY(!QFile::exists(target));
    }

    void disconnectedButtonsAreGreyedAndDoNothing()
    {
        // A harness with no session never connects, so the page's buttons start disabled.
        E2EHarness h;
        TformMain &w = h.Window();
        TformHistory *p = w.formHistory;
        QStringList asked;
        // The box stub records every text and answers Yes where the box offers Yes, Ok otherwise.
        // Any question a handler asked would therefore be recorded and let through.
        p->ExecMessageBox = [&](QMessageBox &box) {
            asked << box.text();
            return int(box.standardButtons() & QMessageBox::Yes ? QMessageBox::Yes
                                                                : QMessageBox::Ok);
        };
        // A dummy row lets the check below show that no handler cleared the table.
        p->lv1->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("0001")}));
        for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{
                 p->RzToolButton1, p->RzToolButton2, p->RzToolButton3, p->btNspoint})
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        // A click that reaches the handlers all the same asks nothing.
        p->RzToolButton1Click();
        p->RzToolButton2Click();
        p->RzToolButton3Click();
        p->btNspointClick();
        QVERIFY(asked.isEmpty());
        QCOMPARE(p->lv1->topLevelItemCount(), 1);
        // Unlike the busy case below, nothing is logged as not sent.
        QVERIFY(!h.MemoHas(TformHistory::CommandNotSent));
        w.ShowPage(p);
        Screenshot(w, "history-disconnected.png");
    }

    void busyWorkerGreysTheButtonsAndSaysWhatWasNotSent()
    {
        // showNSPoint puts btNspoint on screen so it can be part of the checked set.
        HistorySession s(Fill(0x100, false), {}, "[FormHistory]\r\nshowNSPoint=1\r\n");
        const QList<QAbstractButton *> buttons{s.page->RzToolButton1, s.page->RzToolButton2,
                                               s.page->RzToolButton3, s.page->btNspoint};
        QVERIFY(s.busy.WaitReady());
        // The buttons become enabled only once the worker is idle after connecting.
        QVERIFY(E2EHarness::WaitFor([&] { return s.page->RzToolButton1->isEnabled(); }, 5000));
        for (QAbstractButton *b : buttons)
            QVERIFY2(b->isEnabled(), qPrintable(b->text()));
        t3sim::TrackerConfig tc = s.h.sim->trackerConfig();
        tc.bytesPerSecond = 1920; // about a second for the page
        s.h.sim->setTrackerConfig(tc);
        s.h.sim->clearWireLog();
        // The slowed read keeps the worker busy, and every button goes grey while it runs.
        s.h.Window().tbtnRead->trigger();
        QVERIFY(!WorkerIdle(s.h));
        for (QAbstractButton *b : buttons)
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        // Clicks that reach the handlers all the same: said, nothing sent.
        s.answers = {QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Yes};
        // The erase handler still asks all three questions. It then logs that the command was not
        // sent instead of sending it.
        s.page->RzToolButton3Click();
        QCOMPARE(s.questions.size(), 3);
        QVERIFY(s.h.MemoHas(TformHistory::CommandNotSent));
        s.page->RzToolButton1Click();
        s.page->btNspointClick();
        // The back and pointer handlers each add one more line, three in all.
        QCOMPARE(s.h.MemoLines().filter(TformHistory::CommandNotSent).size(), 3);
        QVERIFY(s.Settle(30000));
        // After the read finishes, no erase has gone out, the page is whole and the buttons are
        // enabled again.
        QVERIFY(!s.Commands().contains("+erase"));
        QCOMPARE(s.Addresses().size(), 32);
        for (QAbstractButton *b : buttons)
            QVERIFY2(b->isEnabled(), qPrintable(b->text()));
    }

    void fieldsCarryTheirLabelsNames()
    {
        E2EHarness h;
        TformHistory *p = h.Window().formHistory;
        // The read-from edit takes its accessible name from its label's text; the other widgets
        // need only a name that is not blank.
        QCOMPARE(AccessibleName(p->etRPoint), p->lbRpoint->text());
        for (QWidget *w : std::initializer_list<QWidget *>{
                 p->etNspoint, p->lv1, p->cbFormat, p->RzToolButton1, p->RzToolButton2,
                 p->RzToolButton3, p->Button1, p->btNspoint})
            QVERIFY2(!AccessibleName(w).trimmed().isEmpty(), qPrintable(w->objectName()));
    }

    // The chosen filter picks the format when the name has none of the
    // four suffixes; a name with one keeps it.
    void exportFormatFollowsTheChosenFilter()
    {
        HistorySession s(Fill(0x100, false));
        QVERIFY(s.Read());
        const struct {
            QString filter;
            const char *name;
            const char *written;
            QByteArray head; // how the file starts; an XML root it holds
        } cases[] = {
            {TformHistory::GpxFilter, "трек 12.05.2024", "трек 12.05.2024.gpx", "<gpx"},
            {TformHistory::KmlFilter, "трек 12.05.2024", "трек 12.05.2024.kml", "<kml"},
            {TformHistory::CsvFilter, "page", "page.csv", "RID;"},
            {TformHistory::SpreadsheetFilter, "page", "page.xls", QByteArray::fromHex("0908")},
            {TformHistory::GpxFilter, "named.csv", "named.csv", "RID;"},
        };
        // For each case the dialog's filter is set to the case's filter and the chosen name is
        // returned. The file must then appear under the written name with no question asked.
        for (const auto &c : cases) {
            const QString chosen = s.h.dir.filePath(QString::fromUtf8(c.name));
            s.page->ExecFileDialog = [&](QFileDialog &d) {
                d.selectNameFilter(c.filter);
                return chosen;
            };
            s.questions.clear();
            s.page->Button1->click();
            QVERIFY2(s.questions.isEmpty(), qPrintable(s.questions.join(u' ')));
            QFile f(s.h.dir.filePath(QString::fromUtf8(c.written)));
            QVERIFY2(f.open(QIODevice::ReadOnly), c.written);
            const QByteArray bytes = f.readAll();
            // A head starting with '<' may appear anywhere in the file; any other head must be the
            // file's first bytes.
            QVERIFY2(c.head.startsWith("<") ? bytes.contains(c.head) : bytes.startsWith(c.head),
                     c.written);
            // Where a suffix was added, no file may exist under the bare chosen name.
            if (QString::fromUtf8(c.written) != QString::fromUtf8(c.name))
                QVERIFY(!QFile::exists(chosen));
        }
        // The suffix added names a file the dialog did not ask about: asked here.
        const QString chosen = s.h.dir.filePath(QStringLiteral("page"));
        s.page->ExecFileDialog = [&](QFileDialog &d) {
            d.selectNameFilter(TformHistory::CsvFilter);
            return chosen;
        };
        // page.csv already exists from the CSV case above, so its modification time is saved
        // first.
        const QDateTime before = QFileInfo(chosen + QStringLiteral(".csv")).lastModified();
        s.answers = {QMessageBox::No};
        s.questions.clear();
        // The short wait means that any rewrite would carry a later modification time than the
        // saved one.
        QTest::qWait(20);
        s.page->Button1->click();
        QCOMPARE(s.questions.size(), 1);
        QVERIFY(s.questions.first().contains(QStringLiteral("уже существует")));
        // Answering No to the overwrite question leaves the file untouched.
        QCOMPARE(QFileInfo(chosen + QStringLiteral(".csv")).lastModified(), before);
    }
};

QTEST_MAIN(HistoryPageTest)
#include "history_page_qtest.moc"
