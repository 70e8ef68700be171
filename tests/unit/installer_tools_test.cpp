// The pure parts of the installer's tools: number lists, console commands,
// the fleet report and the settings comparison.
#include <QObject>
#include <gtest/gtest.h>

#include "FakeExchange.h"
#include "platform/Cp1251.h"
#include "tools/ConsoleCommand.h"
#include "tools/FleetList.h"
#include "tools/FleetReport.h"
#include "tools/SettingsCompare.h"

namespace
{

using namespace settingscompare;

// Number lists in several layouts must give exactly these numbers, in file order.
TEST(FleetList, TypedAndFileListsGiveTheNumbersInOrder)
{
    const struct {
        const char *text;
        QStringList numbers;
    } cases[] = {
        {"89161234567\n89167654321\n", {"89161234567", "89167654321"}},
        {"\xEF\xBB\xBFНомер;Объект\r\n+7 (916) 123-45-67;bus 1\r\n\r\n8916000\r\n",
         {"+79161234567", "8916000"}},
        {"\"111\",a\n  222  \n", {"111", "222"}},
        {"\r333\r", {"333"}},
    };
    for (const auto &c : cases) {
        // ParseFleetList takes text; Ok() is checked before the numbers, and the errors are
        // printed if it fails.
        const TFleetList l = ParseFleetList(QString::fromUtf8(c.text));
        EXPECT_TRUE(l.Ok()) << c.text << " " << l.errors.join(';').toStdString();
        // Worked case: the byte order mark and the header "Номер;Объект" are skipped, "+7 (916)
        // 123-45-67" loses its blanks, brackets and dashes, the field after ";" is dropped, and
        // the empty line adds nothing.
        EXPECT_EQ(l.numbers, c.numbers) << c.text;
    }
}

// A bad list is refused, and the first error names the line it was found on.
TEST(FleetList, BadListsAreRefusedWithTheLine)
{
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"", "Список номеров пуст"},
        {"\n \n", "Список номеров пуст"},
        {"Номер\n", "Список номеров пуст"},
        {"111\n12a4\n", "Строка 2: \"12a4\" не номер телефона"},
        {"111\n1+2\n", "Строка 2: \"1+2\" не номер телефона"},
        {"111\n111\n", "Строка 2: номер 111 уже есть в списке"},
        {"111\n123456789012345678901\n", "Строка 2:"},
        {"111\n12\x01"
         "3\n",
         "Строка 2:"},
    };
    // Only the start of the first error is compared, so the last two cases need only the line
    // prefix.
    for (const auto &c : cases) {
        const TFleetList l = ParseFleetList(QString::fromUtf8(c.text));
        // Ok() must be false and at least one error present before its text can be read.
        EXPECT_FALSE(l.Ok()) << c.text;
        ASSERT_FALSE(l.errors.isEmpty()) << c.text;
        EXPECT_TRUE(l.errors.first().startsWith(QString::fromUtf8(c.error)))
            << l.errors.first().toStdString();
    }
}

// The same subscriber written as 8..., +7... or 7... is reported by line pair, yet all three
// entries stay in the list.
TEST(FleetList, NumbersThatDifferOnlyInTheCountryPrefixAreFlaggedAndKept)
{
    const struct {
        const char *text;
        QStringList numbers;
        QStringList flagged;
    } cases[] = {
        {"89161234567\n+79161234567\n79161234567\n",
         {"89161234567", "+79161234567", "79161234567"},
         {"Строки 1 и 2: 89161234567 и +79161234567", "Строки 1 и 3: 89161234567 и 79161234567"}},
        {"+7 (916) 123-45-67\n8 916 123 45 67\n",
         {"+79161234567", "89161234567"},
         {"Строки 1 и 2: +79161234567 и 89161234567"}},
        {"89161234567\n89161234568\n", {"89161234567", "89161234568"}, {}},
        // Another country's prefix, or not ten digits after it: not the same.
        {"89161234567\n+19161234567\n", {"89161234567", "+19161234567"}, {}},
        {"8916123456\n7916123456\n", {"8916123456", "7916123456"}, {}},
        // ";" ends the number's field: it never reaches the modem.
        {"89161234567;\n", {"89161234567"}, {}},
    };
    for (const auto &c : cases) {
        // Flagged duplicates do not make the list fail: Ok() stays true.
        const TFleetList l = ParseFleetList(QString::fromUtf8(c.text));
        EXPECT_TRUE(l.Ok()) << c.text;
        EXPECT_EQ(l.numbers, c.numbers) << c.text;
        EXPECT_EQ(l.probableDuplicates, c.flagged) << c.text;
    }
}

// ParseFleetFile takes raw bytes, so a file saved in Windows-1251 must decode to the same text.
TEST(FleetList, AFileInWindows1251IsRead)
{
    // The header line "Номер" is skipped here as well, leaving only 111.
    const QByteArray bytes = cp1251::fromUnicode(QStringLiteral("Номер\r\n111\r\n"));
    const TFleetList l = ParseFleetFile(bytes);
    EXPECT_TRUE(l.Ok());
    EXPECT_EQ(l.numbers, QStringList{"111"});
}

// ConsoleCommandBody gives the body to send, or false with a reason for the refusal.
TEST(ConsoleCommand, BodiesAndRefusals)
{
    const struct {
        const char *typed;
        bool ok;
        const char *body;
    } cases[] = {
        {"object", true, "object"},     {"+object", true, "object"},
        {" object0051 ", true, "object0051"}, {"", false, ""},
        {"+", false, ""},               {"obj\tect", false, ""},
        {"object\r", false, ""},        {"ob\x7F", false, ""},
        {"+++", false, ""},             {"a+++", false, ""},
        {"объект日", false, ""},
        // The loader's commands belong to the firmware update.
        {"BL", false, ""},              {"+BL", false, ""},
        {"bl", false, ""},              {"BE", false, ""},
        {"EE", false, ""},              {"W0001:0A", false, ""},
        {"enaing", true, "enaing"},     {"v", true, "v"},
    };
    for (const auto &c : cases) {
        QString body, reason;
        // Worked cases: one leading "+" and the blanks around the text are removed; a tab, CR,
        // 0x7F, text beyond ASCII, "+++", and the loader commands in any letter case are refused.
        EXPECT_EQ(ConsoleCommandBody(QString::fromUtf8(c.typed), body, reason), c.ok) << c.typed;
        // Only an accepted command has a body to compare; a refused one must have a reason.
        if (c.ok)
            EXPECT_EQ(body, QString::fromUtf8(c.body));
        else
            EXPECT_FALSE(reason.isEmpty()) << c.typed;
    }
}

// ConsoleReplyText keeps only the answer between the echo of the command and the final OK line.
TEST(ConsoleCommand, ReplyWithoutEchoAndOk)
{
    EXPECT_EQ(ConsoleReplyText("+object", "+object\r\nobject>0050\r\nOK\r\n"), "object>0050");
    // A reply without the echo still gives the answer line.
    EXPECT_EQ(ConsoleReplyText("+object", "\r\nobject>0050\r\nOK\r\n"), "object>0050");
    // ERROR is not removed the way OK is, so it stays as the answer.
    EXPECT_EQ(ConsoleReplyText("+x", "+x\r\nERROR\r\n"), "ERROR");
    // A reply that holds nothing but OK gives empty text.
    EXPECT_EQ(ConsoleReplyText("+object0051", "OK\r\n"), "");
}

TEST(FleetReport, RowsCsvAndSummary)
{
    const QDateTime t0(QDate(2026, 5, 16), QTime(9, 0, 5));
    TFleetResult a;
    a.number = "111";
    a.version = "REV 07.600.070";
    a.outcome = TFleetResult::Verified;
    a.port = "/dev/ttyUSB0";
    a.start = t0;
    // The end time is the start plus 95 seconds, which the CSV shows as the end column.
    a.end = t0.addSecs(95);
    // Worked number: 95000 ms shows as "1 мин 35 с" in the duration column.
    a.durationMs = 95000;
    a.tries = 1;
    TFleetResult b;
    b.number = "222";
    b.outcome = TFleetResult::Failed;
    b.reason = "ОШИБКА! Линия занята(BUSY)!";
    b.port = "/dev/ttyUSB0, /dev/ttyUSB1";
    b.start = t0;
    b.end = t0.addSecs(20);
    // The duration column comes from durationMs, not from end minus start: 9400 ms shows as "9 с"
    // although the two times are 20 seconds apart.
    b.durationMs = 9400;
    b.tries = 2;
    // A copy of a, so c differs only in number, outcome and the list of differences.
    TFleetResult c = a;
    c.number = "333";
    c.outcome = TFleetResult::Differences;
    // The second difference holds a quote and a ";", which force CSV quoting of the result cell
    // below.
    c.differences = QStringList{"Общие: Номер объекта", "GPRS: \"APN\"; x"};
    EXPECT_EQ(a.ResultText(), "записано и проверено");
    EXPECT_EQ(b.ResultText(), "ошибка: ОШИБКА! Линия занята(BUSY)!");
    // The CSV is Windows-1251 bytes, so the check decodes them before comparing.
    const QByteArray csv = FleetReport::Csv({a, b, c});
    // In row 333 the result cell is enclosed in quotes and its inner quotes are doubled, because
    // it holds ";" and quotes; the differences are joined with "; ".
    EXPECT_EQ(cp1251::toUnicode(csv),
              "Номер;Версия прошивки;Результат;Попыток;Порт;Начало;Конец;Длительность\r\n"
              "111;REV 07.600.070;записано и проверено;1;/dev/ttyUSB0;16.05.2026 09:00:05;"
              "16.05.2026 09:01:40;1 мин 35 с\r\n"
              "222;;ошибка: ОШИБКА! Линия занята(BUSY)!;2;/dev/ttyUSB0, /dev/ttyUSB1;"
              "16.05.2026 09:00:05;16.05.2026 09:00:25;9 с\r\n"
              "333;REV 07.600.070;\"отличия: Общие: Номер объекта; GPRS: \"\"APN\"\"; x\";1;"
              "/dev/ttyUSB0;16.05.2026 09:00:05;16.05.2026 09:01:40;1 мин 35 с\r\n");
    // With three numbers in all and two results, the one number left is counted as not processed.
    EXPECT_EQ(FleetReport::Summary({a, b}, 3),
              "Записано и проверено: 1 из 3; с отличиями: 0; с ошибкой: 1; не обработано "
              "(отменено): 1");
}

// Each outcome gets its own result text, and a number never dialled has empty time columns.
TEST(FleetReport, EachJobsResultAndTheNumbersNeverReached)
{
    struct Case {
        TFleetResult::Outcome outcome;
        QString reason, file, newVersion, text;
    } cases[] = {
        {TFleetResult::Saved, "", "/b/111_2026.ini", "", "настройки сохранены: /b/111_2026.ini"},
        {TFleetResult::Saved, "не прочитано настроек: 2", "/b/1.ini", "",
         "настройки сохранены: /b/1.ini; не прочитано настроек: 2"},
        {TFleetResult::Updated, "", "/b/1.ini", "REV 07.600.070",
         "обновлено до REV 07.600.070; настройки сохранены перед перепрошивкой: /b/1.ini"},
        {TFleetResult::Skipped, "прошивка старше 600.29", "", "",
         "пропущено: прошивка старше 600.29"},
        {TFleetResult::NotReached, "запуск отменён", "", "", "не обработано: запуск отменён"},
    };
    QList<TFleetResult> all;
    for (const Case &c : cases) {
        // A fresh result with only the outcome fields set; tries, port and times stay at their
        // defaults.
        TFleetResult r;
        r.number = "1";
        r.outcome = c.outcome;
        r.reason = c.reason;
        r.file = c.file;
        r.newVersion = c.newVersion;
        EXPECT_EQ(r.ResultText(), c.text);
        // A number never dialled has no times and no duration.
        EXPECT_EQ(FleetReport::Row(r).mid(3), (QStringList{"0", "", "", "", ""}));
        all << r;
    }
    // The first two cases are both Saved, so the summary counts two of two saved with no errors.
    EXPECT_EQ(FleetReport::Summary(all.mid(0, 2), 2, 2),
              "Настройки сохранены: 2 из 2; с ошибкой: 0");
    // The last three cases give one updated, one skipped and one not processed out of three.
    EXPECT_EQ(FleetReport::Summary(all.mid(2), 3, 3),
              "Обновлено: 1 из 3; пропущено: 1; с ошибкой: 0; не обработано (отменено): 1");
}

// Both "in" and "ing1" begin with the same letters, so the longest match decides which setting a
// command sets.
const QStringList kNames = {"object", "latit", "alphon1", "alphon2", "allogic", "ing1", "in"};

// SettingOf matches known names only after a leading "+".
TEST(SettingsCompare, TheLongestKnownNameWins)
{
    EXPECT_EQ(SettingOf("+object0050", kNames), "object");
    // Worked case: "+ing11234" begins with both "in" and "ing1", and the longer "ing1" is chosen.
    EXPECT_EQ(SettingOf("+ing11234", kNames), "ing1");
    EXPECT_EQ(SettingOf("+in5", kNames), "in");
    // Without the leading "+" no setting is found.
    EXPECT_EQ(SettingOf("object0050", kNames), "");
    EXPECT_EQ(SettingOf("+zz", kNames), "");
}

// A recorded run becomes the order of the writes, their values, the labels marked after each, and
// the labels that were refused.
TEST(SettingsCompare, AWriteRunGivesValuesLabelsAndRefusals)
{
    QObject lbObj, lbLat, lbP1, lbP2;
    // Each Mark after a Sent belongs to that write; a Mark with false goes to the refused set
    // instead, and a Memo adds nothing.
    const QList<TEvent> events = {
        {TEvent::Sent, "+object0050", nullptr, false},
        {TEvent::Mark, {}, &lbObj, true},
        {TEvent::Mark, {}, &lbLat, false}, // refused: letters
        {TEvent::Memo, "Поле ...", nullptr, false},
        {TEvent::Sent, "+alphon1123", nullptr, false},
        {TEvent::Mark, {}, &lbP1, true},
        {TEvent::Sent, "+allogic05", nullptr, false},
        {TEvent::Mark, {}, &lbP1, true},
        {TEvent::Mark, {}, &lbP2, true},
    };
    // AnalyseWrite splits each sent command into the setting name and the value that follows it.
    const TWriteImage w = AnalyseWrite(events, kNames);
    // Only settings that were sent appear, in send order.
    EXPECT_EQ(w.order, (QStringList{"object", "alphon1", "allogic"}));
    EXPECT_EQ(w.settings["object"].value, "0050");
    EXPECT_EQ(w.settings["object"].labels, QList<QObject *>{&lbObj});
    // Two marks after one write give that setting both labels, in order.
    EXPECT_EQ(w.settings["allogic"].labels, (QList<QObject *>{&lbP1, &lbP2}));
    // The refused label is not tied to any written setting, so latit has no entry.
    EXPECT_EQ(w.refused, QSet<QObject *>{&lbLat});
    EXPECT_FALSE(w.settings.contains("latit"));
}

// Compare turns the reads and the two write images into rows, one for each setting that either
// side wrote.
TEST(SettingsCompare, StatesOfTheRows)
{
    QObject lbObj, lbLat, lbP1, lbIng;
    TWriteImage ref, trk;
    ref.settings["object"] = {"0050", {&lbObj}};
    trk.settings["object"] = {"0051", {&lbObj}};
    ref.settings["alphon1"] = {"123", {&lbP1}};
    trk.settings["alphon1"] = {"123", {&lbP1}};
    // The reference refused the latit label while the tracker side has a value for it.
    ref.refused = {&lbLat};
    // Only the tracker side writes latit.
    trk.settings["latit"] = {"00E6", {&lbLat}};
    // The second field of ing1 is false, and its row must come out as NotRead.
    const QList<TRead> reads = {
        {"object", true, {&lbObj}, {}},  {"latit", true, {&lbLat}, {}},
        {"alphon1", true, {&lbP1}, {}}, {"ing1", false, {&lbIng}, {}},
        {"allogic", true, {&lbP1}, {}},
    };
    // Rows keep the order of the reads that produced them.
    const QList<TRow> rows = Compare(reads, ref, trk);
    ASSERT_EQ(rows.size(), 4) << "allogic is written by neither side";
    EXPECT_EQ(rows[0].state, TState::Differs); // values differ
    EXPECT_EQ(rows[1].state, TState::Differs); // the page's value is refused
    EXPECT_EQ(rows[2].state, TState::Equal);
    EXPECT_EQ(rows[3].state, TState::NotRead); // never equal
    // LabelsOf gives the labels of the named rows from the reference image.
    EXPECT_EQ(LabelsOf(rows, {"object", "latit"}, ref), (QSet<QObject *>{&lbObj, &lbLat}));
}

// TDiffWriteExchange passes to the line only writes of the chosen settings, and every read.
TEST(SettingsCompare, OnlyTheChosenWritesReachTheLine)
{
    FakeExchange line;
    // The fake line accepts only these two writes, so any other write sent to it fails.
    line.AcceptWrites({"+object0051", "+alphon1999"});
    line.values["+object"] = "0051";
    // Only object and alphon1 are chosen; writes of any other setting go no further than the
    // filter.
    TDiffWriteExchange filter(&line, kNames, {"object", "alphon1"});
    QString reply;
    // The filter's arguments after the reply are passed as they stand to the wrapped exchange.
    EXPECT_TRUE(filter.Exchange("+object0051", reply, "OK", 3, 4500, true));
    // A write of a setting that was not chosen reports success without reaching the line.
    EXPECT_TRUE(filter.Exchange("+latit00E6", reply, "OK", 3, 4500, true)); // not chosen
    EXPECT_TRUE(filter.Exchange("+object", reply, "OK", 3, 4500, true));    // a read passes
    // No value was given for "+alphon2", so this read reaches the line and fails there.
    EXPECT_FALSE(filter.Exchange("+alphon2", reply, "OK", 3, 4500, true));  // a read passes
    // A command that matches no known name is not sent, yet reports success.
    EXPECT_TRUE(filter.Exchange("+unknown1", reply, "OK", 3, 4500, true));  // never sent
    // The line does not accept 123 for alphon1, so this chosen write fails.
    EXPECT_FALSE(filter.Exchange("+alphon1123", reply, "OK", 3, 4500, true));
    EXPECT_EQ(line.sent, (QStringList{"+object0051", "+object", "+alphon2", "+alphon1123"}));
    // Results keeps one entry per chosen setting that was written, with the outcome of that write.
    EXPECT_EQ(filter.Results(), (QHash<QString, bool>{{"object", true}, {"alphon1", false}}));
}

} // namespace
