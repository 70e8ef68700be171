// The route's projection and scale bar, and which rows become track points.
#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <cmath>

#include "history/TrackExport.h"

namespace
{
// Checks how track points are projected to metres, how a scale bar length is picked, which table
// rows become track points, and what GPX and KML are written from them. At, Record and Row build
// the inputs. Record encodes each field byte by byte, independently of the code under test, so
// decoding in PointsOfRows is checked against a separate encoder. Row pairs a record with its
// address as the table shows it.
track::TPoint At(double lat, double lon)
{
    track::TPoint p;
    p.lat = lat;
    p.lon = lon;
    return p;
}

// A record built from the format apart from the tool: latitude and longitude
// as ddmm.mmmmm x 100000 with the hemisphere bit, the last byte balancing.
QString Record(int address, double lat, double lon, quint32 date, quint32 time, int fix)
{
    // Degrees become ddmm.mmmmm scaled by 100000, with the top bit for south or west. For example,
    // 59.95 gives 5900 + 0.95*60 = 5957, stored as 595700000.
    const auto raw = [](double deg) {
        const double a = std::abs(deg);
        const double ddmm = std::floor(a) * 100 + (a - std::floor(a)) * 60;
        return quint32(std::llround(ddmm * 100000)) | (deg < 0 ? 0x80000000u : 0u);
    };
    QByteArray b;
    // Appends the low n bytes of v, most significant first.
    const auto be = [&](quint64 v, int n) {
        for (int i = n - 1; i >= 0; --i)
            b += char((v >> (8 * i)) & 0xFF);
    };
    be(raw(lat), 4);
    be(raw(lon), 4);
    be(date, 3);
    be(time, 3);
    be(5000, 4); // speed
    be(123, 2);  // 12.3 m
    be(8, 1);    // satellites
    be(fix, 1);
    be(40, 1);
    be(0, 1);
    be(1, 1);
    be(1, 1);
    // Both address bytes count toward the sum along with the 26 record bytes. The last byte brings
    // the total to a multiple of 256, and the outer % 256 makes it 0 rather than 256 when the sum
    // is already a multiple. That makes 27 bytes, or 54 hex digits, the same length as the all-F
    // empty slot.
    unsigned sum = unsigned(address >> 8) + unsigned(address & 0xFF);
    for (char c : b)
        sum += quint8(c);
    b += char((256 - sum % 256) % 256);
    return QString::fromLatin1(b.toHex().toUpper());
}

QStringList Row(int address, const QString &record)
{
    // The address becomes four uppercase hex digits, so 6 gives "0006".
    return {QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper(), record};
}
} // namespace

TEST(RouteProjection, MetresAroundTheCentreNorthUp)
{
    const track::TProjection p({At(59.90, 30.30), At(60.00, 30.50)});
    EXPECT_NEAR(p.CentreLat(), 59.95, 1e-9);
    EXPECT_NEAR(p.CentreLon(), 30.40, 1e-9);
    // 0.05 degrees of latitude: about 5560 m north; east shrinks with cos(lat).
    const QPointF ne = p.Metres(60.00, 30.50);
    EXPECT_NEAR(ne.y(), 5559.9, 1.0);
    EXPECT_NEAR(ne.x(), 0.1 * 111194.9 * std::cos(59.95 * M_PI / 180), 1.0);
    EXPECT_LT(p.Metres(59.90, 30.30).x(), 0);
    EXPECT_LT(p.Metres(59.90, 30.30).y(), 0);

    // Across the antimeridian the two points are 222 m apart, not the world.
    const track::TProjection am({At(0.0, 179.999), At(0.0, -179.999)});
    const QPointF a = am.Metres(0.0, 179.999), b = am.Metres(0.0, -179.999);
    // 0.002 degrees of longitude at the equator, at about 111194.9 m per degree, is about 222.4 m.
    EXPECT_NEAR(b.x() - a.x(), 222.4, 0.5);
    EXPECT_NEAR(std::abs(am.CentreLon()), 180.0, 1e-9);
    // Across the equator south is below.
    const track::TProjection eq({At(-0.001, 10.0), At(0.001, 10.0)});
    EXPECT_NEAR(eq.CentreLat(), 0.0, 1e-12);
    EXPECT_LT(eq.Metres(-0.001, 10.0).y(), 0);
    EXPECT_GT(eq.Metres(0.001, 10.0).y(), 0);
}

TEST(RouteProjection, ScaleBarTakesARoundLength)
{
    struct Case {
        double max;
        double metres;
        const char *label;
    } cases[] = {{1.0, 1, "1 м"},      {7.5, 5, "5 м"},           {19.9, 10, "10 м"},
                 {250, 200, "200 м"},  {999, 500, "500 м"},       {1000, 1000, "1 км"},
                 {4999, 2000, "2 км"}, {123456, 100000, "100 км"}};
    for (const Case &c : cases) {
        const track::TScaleBar bar = track::ScaleBarFor(c.max);
        EXPECT_DOUBLE_EQ(bar.metres, c.metres) << c.max;
        EXPECT_EQ(bar.label, QString::fromUtf8(c.label)) << c.max;
    }
    // Below 1 m there is no round length to offer, so the bar has zero length.
    EXPECT_EQ(track::ScaleBarFor(0.5).metres, 0);
}

TEST(TrackPoints, OnlyValidFixesInTimeOrderWithSignedDegrees)
{
    QString corrupt = Record(3, 10, 10, 160511, 120003, 3);
    // Hex digit 20 lies in byte 10, the last byte of the date, so flipping it unbalances the
    // checksum.
    corrupt[20] = corrupt[20] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    // As the table shows them: newest first.
    const QList<QStringList> rows{
        Row(6, Record(6, -33.5, -70.25, 160511, 120006, 3)), // south, west
        Row(5, QString(54, QLatin1Char('F'))),               // empty slot
        Row(4, Record(4, 1, 2, 160511, 120004, 1)),          // no fix
        Row(3, corrupt),                                     // checksum "НЕТ"
        Row(2, Record(2, 0.5, 179.5, 0, 120002, 3)),         // date unreadable
        Row(1, Record(1, 59.95, 30.31, 160511, 120001, 2)),
        Row(0, Record(0, 59.95, 30.31, 160511, 120001, 3)), // the same time twice
    };
    int skipped = -1;
    const QList<track::TPoint> pts = track::PointsOfRows(rows, &skipped);
    // Four rows are dropped: the empty slot, the fix of 1, the bad checksum and the zero date. A
    // fix of 2 is kept.
    EXPECT_EQ(skipped, 4);
    ASSERT_EQ(pts.size(), 3);
    EXPECT_EQ(pts[0].address, QStringLiteral("0000"));
    // row is the index within the list, so address 0, listed last, is row 6.
    EXPECT_EQ(pts[0].row, 6);
    EXPECT_EQ(pts[1].address, QStringLiteral("0001"));
    EXPECT_EQ(pts[0].utc, pts[1].utc);
    EXPECT_EQ(pts[2].address, QStringLiteral("0006"));
    EXPECT_NEAR(pts[2].lat, -33.5, 1e-6);
    EXPECT_NEAR(pts[2].lon, -70.25, 1e-6);
    EXPECT_NEAR(pts[0].lat, 59.95, 1e-6);
    EXPECT_EQ(pts[1].fix, 2);
    // The stored 123 comes back as tenths of a metre.
    EXPECT_NEAR(pts[0].altitude, 12.3, 1e-9);
}

TEST(TrackPoints, GpxAndKmlCarryEveryPoint)
{
    const QList<QStringList> rows{Row(1, Record(1, -0.25, -179.75, 160511, 120001, 3)),
                                  Row(0, Record(0, 0.25, 179.75, 160511, 120000, 3))};
    const QList<track::TPoint> pts = track::PointsOfRows(rows);
    ASSERT_EQ(pts.size(), 2);
    QXmlStreamReader gpx(track::GpxBytes(pts, QStringLiteral("Трек")));
    QStringList seen;
    while (!gpx.atEnd()) {
        if (gpx.readNext() == QXmlStreamReader::StartElement && gpx.name() == u"trkpt")
            seen << gpx.attributes().value(QStringLiteral("lat")).toString() + u' ' +
                        gpx.attributes().value(QStringLiteral("lon")).toString();
        if (gpx.isStartElement() && gpx.name() == u"time")
            seen << gpx.readElementText();
    }
    EXPECT_FALSE(gpx.hasError());
    // Coordinates carry six decimals. The date 160511 and time 120000 read as ddmmyy and hhmmss,
    // which gives 2011-05-16T12:00:00Z.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("0.250000 179.750000"),
                                 QStringLiteral("2011-05-16T12:00:00Z"),
                                 QStringLiteral("-0.250000 -179.750000"),
                                 QStringLiteral("2011-05-16T12:00:01Z")}));
    const QString kml = QString::fromUtf8(track::KmlBytes(pts, QStringLiteral("Трек")));
    // KML puts longitude first, then latitude and altitude.
    EXPECT_TRUE(kml.contains(QStringLiteral(
        "<coordinates>179.750000,0.250000,12.3 -179.750000,-0.250000,12.3</coordinates>")));
    EXPECT_EQ(kml.count(QStringLiteral("<when>")), 2);
}
