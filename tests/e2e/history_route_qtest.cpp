// The History page's route and its track exports against the simulator's
// generated track: the route drawn from a page, a click on it selecting the
// row, and GPX and KML read back by readers that are not ours.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSplitter>

#include "HistoryHelpers.h"
#include "history/RouteView.h"
#include "history/TrackExport.h"
#include "pages/InputController.h"

using namespace history_e2e;

namespace
{
// Degrees from the table's ddmm.mmmmm text (the plain coordinate format).
double TableDegrees(QString text)
{
    // The sign is handled apart from the digits. For example, -3730.0 gives a = 3730 and d = 37,
    // so 37 + 30 / 60 = 37.5, returned as -37.5.
    text.replace(u',', u'.');
    const double v = text.toDouble();
    const double a = std::abs(v);
    const double d = std::floor(a / 100);
    return (v < 0 ? -1 : 1) * (d + (a - d * 100) / 60);
}

t3sim::HistoryFill Fill()
{
    t3sim::HistoryFill f;
    // Pointer 0x200 with the ring not wrapped, so the first page is 01E0 to 01FF.
    f.writePointer = 0x200;
    return f;
}
} // namespace

class HistoryRouteTest : public QObject
{
    Q_OBJECT

  private slots:
    void routeFollowsThePageAndSelectsRows()
    {
        HistorySession s(Fill());
        s.h.Window().resize(1400, 800);
        QVERIFY(s.Read());
        // The route is filled after the read completes, so QTRY waits until points appear.
        QTRY_COMPARE(s.page->route->Points().isEmpty(), false);
        const auto generated = s.h.sim->trackMemory().generated();
        int withFix = 0;
        // Only records whose fix field is not 1 become route points. Counted over the page's 32
        // slots, they must match the route's size.
        for (int a = 0x1E0; a < 0x200; ++a)
            withFix += generated[a].fix != 1 ? 1 : 0;
        QCOMPARE(int(s.page->route->Points().size()), withFix);
        QVERIFY(!s.page->route->ScaleBar().label.isEmpty());
        Screenshot(s.h.Window(), "history-route-1.png");

        // A click on a point selects its row; selecting a row marks the point.
        const int i = int(s.page->route->Points().size()) / 2;
        const track::TPoint pt = s.page->route->Points()[i];
        QTest::mouseClick(s.page->route, Qt::LeftButton, {}, s.page->route->PixelOf(i).toPoint());
        QTRY_COMPARE(s.page->lv1->indexOfTopLevelItem(s.page->lv1->currentItem()), pt.row);
        QCOMPARE(s.page->lv1->currentItem()->text(0), pt.address);
        QCOMPARE(s.page->route->SelectedRow(), pt.row);
        Screenshot(s.h.Window(), "history-route-selected.png");
        // The other direction: choosing row 0 in the table sets the route's selected row to 0.
        s.page->lv1->setCurrentItem(s.page->lv1->topLevelItem(0));
        QCOMPARE(s.page->route->SelectedRow(), 0);

        // Two pages back: the route is the third page's.
        QVERIFY(s.Click(s.page->RzToolButton1));
        QVERIFY(s.Click(s.page->RzToolButton1));
        QTRY_VERIFY(!s.page->route->Points().isEmpty());
        QCOMPARE(s.page->route->Points().last().address, QStringLiteral("01BF"));
        Screenshot(s.h.Window(), "history-route-3.png");
    }

    void gpxAndKmlHoldEveryPointAsShown()
    {
        HistorySession s(Fill());
        QVERIFY(s.Read());
        const QList<QStringList> rows = s.page->TableRows();
        // Rows are keyed by their address in column 0, because the exports name each point by its
        // address.
        QHash<QString, QStringList> byAddress;
        for (const QStringList &r : rows)
            byAddress[r.first()] = r;
        // The exports skip rows whose column 10 reads "not available". The log must report
        // `expected` points saved and 32 - expected skipped.
        int expected = 0;
        for (const QStringList &r : rows)
            expected += r[10] != QStringLiteral("not available") ? 1 : 0;

        const QString gpx = s.h.dir.filePath("track.gpx");
        const QString kml = s.h.dir.filePath("track.kml");
        for (const QString &path : {gpx, kml}) {
            s.page->ExecFileDialog = [&](QFileDialog &d) {
                // QVERIFY returns nothing on failure, which does not fit a lambda that returns a
                // QString, so it runs in its own lambda that is called at once.
                [&] { QVERIFY(d.nameFilters().contains(TformHistory::GpxFilter)); }();
                return path;
            };
            s.page->Button1->click();
        }
        QVERIFY(s.h.MemoHas(
            QStringLiteral("Сохранено точек: %1, пропущено: %2").arg(expected).arg(32 - expected)));

        QByteArray out;
        QVERIFY(RunPython(QStringLiteral("import sys, json, gpxpy\n"
                                         "g = gpxpy.parse(open(sys.argv[1], encoding='utf-8'))\n"
                                         "print(json.dumps([[p.name, p.latitude, p.longitude, "
                                         "p.time.isoformat(), p.elevation] for t in g.tracks "
                                         "for s in t.segments for p in s.points]))"),
                          {gpx}, out));
        // Each GPX point is matched to its row by name. Latitude is checked against column 3,
        // longitude against column 4, the UTC time shown locally against column 2 and elevation
        // against column 8. Times must not decrease.
        const QJsonArray points = QJsonDocument::fromJson(out).array();
        QCOMPARE(points.size(), expected);
        QDateTime previous;
        for (const auto &v : points) {
            const QJsonArray p = v.toArray();
            const QStringList row = byAddress.value(p[0].toString());
            QVERIFY2(!row.isEmpty(), qPrintable(p[0].toString()));
            QVERIFY(std::abs(p[1].toDouble() - TableDegrees(row[3])) < 1e-6);
            QVERIFY(std::abs(p[2].toDouble() - TableDegrees(row[4])) < 1e-6);
            const QDateTime utc = QDateTime::fromString(p[3].toString(), Qt::ISODate);
            QVERIFY(utc.isValid());
            QCOMPARE(history::LocalDateText(UtcToLocal(utc.toUTC())), row[2]);
            QCOMPARE(QString::number(p[4].toDouble(), 'g', 15), row[8]);
            QVERIFY(!previous.isValid() || previous <= utc); // oldest first
            previous = utc;
        }

        // The first KML placemark holds the LineString of the whole track, and each later
        // placemark holds one point.
        QVERIFY(RunPython(
            QStringLiteral(
                "import sys, json, xml.etree.ElementTree as ET\n"
                "ns = {'k': 'http://www.opengis.net/kml/2.2'}\n"
                "d = ET.parse(sys.argv[1]).getroot().find('k:Document', ns)\n"
                "marks = d.findall('k:Placemark', ns)\n"
                "line = marks[0].find('k:LineString/k:coordinates', ns).text.split()\n"
                "pts = [[m.find('k:name', ns).text, m.find('k:TimeStamp/k:when', ns).text,\n"
                "        m.find('k:Point/k:coordinates', ns).text] for m in marks[1:]]\n"
                "print(json.dumps({'line': line, 'points': pts}))"),
            {kml}, out));
        const QJsonObject k = QJsonDocument::fromJson(out).object();
        const QJsonArray line = k[QStringLiteral("line")].toArray();
        const QJsonArray marks = k[QStringLiteral("points")].toArray();
        QCOMPARE(marks.size(), expected);
        QCOMPARE(line.size(), expected);
        for (int i = 0; i < marks.size(); ++i) {
            const QJsonArray m = marks[i].toArray();
            const QStringList row = byAddress.value(m[0].toString());
            QVERIFY(!row.isEmpty());
            // Each point's coordinates must equal, as text, the line's entry at the same index.
            // KML puts longitude first, so c[0] is checked against column 4.
            QCOMPARE(m[2].toString(), line[i].toString());
            const QStringList c = m[2].toString().split(u',');
            QVERIFY(std::abs(c[0].toDouble() - TableDegrees(row[4])) < 1e-6);
            QVERIFY(std::abs(c[1].toDouble() - TableDegrees(row[3])) < 1e-6);
            const QDateTime utc = QDateTime::fromString(m[1].toString(), Qt::ISODate);
            QCOMPARE(history::LocalDateText(UtcToLocal(utc.toUTC())), row[2]);
        }
    }

    void noValidPointOrNoFolderWritesNothing()
    {
        // Before any read the table is empty: the export shows NoTrackPoints and writes nothing.
        HistorySession s(Fill());
        // An empty table: said, nothing written.
        const QString gpx = s.h.dir.filePath("none.gpx");
        s.page->ExecFileDialog = [&](QFileDialog &) { return gpx; };
        s.page->Button1->click();
        QCOMPARE(s.questions, QStringList{TformHistory::NoTrackPoints});
        QVERIFY(!QFile::exists(gpx));

        QVERIFY(s.Read());
        const QString blocked = s.h.dir.filePath("blocked");
        {
            QFile f(blocked);
            // A file named "blocked" means its path cannot serve as a folder, so the KML write
            // under it fails.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        s.questions.clear();
        const QString target = blocked + QStringLiteral("/track.kml");
        s.page->ExecFileDialog = [&](QFileDialog &) { return target; };
        s.page->Button1->click();
        QCOMPARE(s.questions.size(), 1);
        QVERIFY(s.questions.first().startsWith(QStringLiteral("Не удалось сохранить файл ")));
        QVERIFY(!QFile::exists(target));
        // A failed write logs no saved-points count.
        QVERIFY(!s.h.MemoHas(QStringLiteral("Сохранено точек")));
    }
};

QTEST_MAIN(HistoryRouteTest)
#include "history_route_qtest.moc"
