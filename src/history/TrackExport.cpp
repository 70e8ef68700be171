/*
 * Turns History table rows into track points and writes them as GPX or KML, and supplies the flat
 * projection and scale-bar choice the route view draws with. PointsOfRows walks the rows from last
 * to first. It keeps only records that decode, pass the device checksum, carry a Fix of 2 or 3 and
 * have a usable time, and converts ddmm.mmmmm coordinates to signed decimal degrees. GpxBytes and
 * KmlBytes write that list as one track in the order given. TProjection is built once from the
 * whole list and then maps single points to metres, while ScaleBarFor rounds a length down to a
 * 1-2-5 step.
 */
#include "history/TrackExport.h"

#include <QTimeZone>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>

#include "device/DevTrevalo.h"

namespace track
{
namespace
{
// Mean Earth radius in metres; the projection treats the Earth as a sphere of this size.
constexpr double kEarthRadius = 6371000.0;
constexpr double kPi = 3.14159265358979323846;

// Into [-180, 180).
double Wrap180(double d)
{
    // fmod keeps the dividend's sign, so negative inputs need the +360 step: for -190, fmod(-10,
    // 360) = -10, plus 360 gives 350, and minus 180 gives 170; for 180 the result is -180.
    d = std::fmod(d + 180.0, 360.0);
    if (d < 0)
        d += 360.0;
    return d - 180.0;
}

QString Fixed6(double v)
{
    // Six decimals (about 0.1 m of latitude) in fixed notation, so no exponent ever appears.
    return QString::number(v, 'f', 6);
}

QString Iso(const QDateTime &utc)
{
    // Converted to UTC first, so the ISO text ends in Z whatever zone the time carried.
    return utc.toUTC().toString(Qt::ISODate);
}

QString Number(double v)
{
    // Up to 15 significant digits in shortest form, so whole altitudes print without decimals.
    return QString::number(v, 'g', 15);
}
} // namespace

double DecimalDegrees(int sign, double ddmm)
{
    // The hundreds are degrees and the rest is minutes: 5957.12345 gives 59 + 57.12345/60 ≈
    // 59.952058, negated for a negative sign.
    const double degrees = std::floor(ddmm / 100.0);
    return (sign < 0 ? -1.0 : 1.0) * (degrees + (ddmm - degrees * 100.0) / 60.0);
}

QList<TPoint> PointsOfRows(const QList<QStringList> &rows, int *skipped)
{
    // Day zero of a serial date; a record time equal to it counts as no time.
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc());
    QList<TPoint> out;
    int bad = 0;
    // Rows are walked from last to first, so the result is in reverse table order; with the table
    // newest first, that is oldest first.
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        const QStringList &r = rows[i];
        bool okAddress = false;
        // The caption is read as a hex address; a missing or unparsable one fails the check below.
        const int address = r.isEmpty() ? -1 : r.first().toInt(&okAddress, 16);
        const QString record = r.isEmpty() ? QString() : r.last();
        TrackPoint p;
        // Any failed test counts the row as skipped. Because the sign is held apart, ddmm values
        // above 9000 (90°) or 18000 (180°) are out of range.
        if (!okAddress || r.size() < 2 || record == TDevTrevalo::EmptyRecord ||
            !TDevTrevalo::DecodeRecord(record, p) || !TDevTrevalo::CheckRecord(address, record) ||
            (p.Fix != 2 && p.Fix != 3) || p.RecordTime == zero || !p.RecordTime.isValid() ||
            p.LatitudeValue > 9000.0 || p.LongitudeValue > 18000.0) {
            ++bad;
            continue;
        }
        TPoint t;
        // row keeps the table index, which the route view uses to select the row.
        t.row = i;
        t.address = r.first();
        t.lat = DecimalDegrees(p.LatitudeSign, p.LatitudeValue);
        t.lon = DecimalDegrees(p.LongitudeSign, p.LongitudeValue);
        t.utc = p.RecordTime;
        t.speedKmh = p.SpeedKmh;
        t.altitude = p.AltitudeMetres;
        // Satellite text that is not a number becomes 0.
        t.satellites = p.SatellitesText.toInt();
        t.fix = p.Fix;
        out << t;
    }
    if (skipped)
        *skipped = bad;
    return out;
}

QByteArray GpxBytes(const QList<TPoint> &points, const QString &name)
{
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("gpx"));
    w.writeDefaultNamespace(QStringLiteral("http://www.topografix.com/GPX/1/1"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    w.writeAttribute(QStringLiteral("creator"), QStringLiteral("T3config"));
    w.writeStartElement(QStringLiteral("trk"));
    w.writeTextElement(QStringLiteral("name"), name);
    w.writeStartElement(QStringLiteral("trkseg"));
    for (const TPoint &p : points) {
        w.writeStartElement(QStringLiteral("trkpt"));
        w.writeAttribute(QStringLiteral("lat"), Fixed6(p.lat));
        w.writeAttribute(QStringLiteral("lon"), Fixed6(p.lon));
        // Children in the order the schema gives them.
        w.writeTextElement(QStringLiteral("ele"), Number(p.altitude));
        w.writeTextElement(QStringLiteral("time"), Iso(p.utc));
        w.writeTextElement(QStringLiteral("name"), p.address);
        w.writeTextElement(
            QStringLiteral("desc"),
            QStringLiteral("Скорость: %1 км/ч").arg(QString::number(p.speedKmh, 'f', 1)));
        // Only Fix values 2 and 3 reach this point, so anything other than 2 is written as 3d.
        w.writeTextElement(QStringLiteral("fix"),
                           p.fix == 2 ? QStringLiteral("2d") : QStringLiteral("3d"));
        w.writeTextElement(QStringLiteral("sat"), QString::number(p.satellites));
        w.writeEndElement();
    }
    w.writeEndElement(); // trkseg
    w.writeEndElement(); // trk
    w.writeEndElement(); // gpx
    w.writeEndDocument();
    return bytes;
}

QByteArray KmlBytes(const QList<TPoint> &points, const QString &name)
{
    const auto coordinates = [](const TPoint &p) {
        // KML orders each tuple as longitude, latitude, altitude, unlike GPX's lat and lon
        // attributes.
        return Fixed6(p.lon) + u',' + Fixed6(p.lat) + u',' + Number(p.altitude);
    };
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("kml"));
    w.writeDefaultNamespace(QStringLiteral("http://www.opengis.net/kml/2.2"));
    w.writeStartElement(QStringLiteral("Document"));
    w.writeTextElement(QStringLiteral("name"), name);
    w.writeStartElement(QStringLiteral("Placemark"));
    w.writeTextElement(QStringLiteral("name"), name);
    // First one line through all points in order, then one placemark per point with its time and
    // speed.
    w.writeStartElement(QStringLiteral("LineString"));
    w.writeTextElement(QStringLiteral("tessellate"), QStringLiteral("1"));
    w.writeTextElement(QStringLiteral("altitudeMode"), QStringLiteral("clampToGround"));
    QStringList line;
    for (const TPoint &p : points)
        line << coordinates(p);
    // The tuples are separated by single spaces.
    w.writeTextElement(QStringLiteral("coordinates"), line.join(u' '));
    w.writeEndElement(); // LineString
    w.writeEndElement(); // Placemark
    for (const TPoint &p : points) {
        w.writeStartElement(QStringLiteral("Placemark"));
        w.writeTextElement(QStringLiteral("name"), p.address);
        w.writeTextElement(
            QStringLiteral("description"),
            QStringLiteral("Скорость: %1 км/ч").arg(QString::number(p.speedKmh, 'f', 1)));
        w.writeStartElement(QStringLiteral("TimeStamp"));
        w.writeTextElement(QStringLiteral("when"), Iso(p.utc));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("Point"));
        w.writeTextElement(QStringLiteral("coordinates"), coordinates(p));
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement(); // Document
    w.writeEndElement(); // kml
    w.writeEndDocument();
    return bytes;
}

TProjection::TProjection(const QList<TPoint> &points)
{
    if (points.isEmpty())
        return;
    // Longitudes unwrapped around the first point, so a track across the
    // antimeridian is one short line and not one around the world.
    const double ref = points.first().lon;
    // The longitude range starts at 0 because the first point's offset from itself is 0.
    double minLat = points.first().lat, maxLat = minLat, minLon = 0, maxLon = 0;
    for (const TPoint &p : points) {
        minLat = std::min(minLat, p.lat);
        maxLat = std::max(maxLat, p.lat);
        // Each point's offset from the first point is wrapped: ref 179 and lon -179 give -358,
        // which wraps to 2.
        const double d = Wrap180(p.lon - ref);
        minLon = std::min(minLon, d);
        maxLon = std::max(maxLon, d);
    }
    lat0_ = (minLat + maxLat) / 2.0;
    // The centre is the middle of the unwrapped range, shifted back and wrapped: ref 179 with
    // offsets 0 to 2 gives 180, stored as -180.
    lon0_ = Wrap180(ref + (minLon + maxLon) / 2.0);
}

QPointF TProjection::Metres(double lat, double lon) const
{
    // Longitude degrees are shortened by the cosine of the centre latitude; one cosine for the
    // whole track is the equirectangular approximation.
    const double x = Wrap180(lon - lon0_) * kPi / 180.0 * std::cos(lat0_ * kPi / 180.0);
    const double y = (lat - lat0_) * kPi / 180.0;
    return QPointF(x * kEarthRadius, y * kEarthRadius);
}

TScaleBar ScaleBarFor(double maxMetres)
{
    TScaleBar bar;
    // Written negated so that NaN also returns the zero bar, which the view treats as no bar.
    if (!(maxMetres >= 1.0))
        return bar;
    // The largest power of ten not above maxMetres: 666.7 gives 100, and then 5 × 100 = 500 is the
    // first step that fits.
    const double power = std::pow(10.0, std::floor(std::log10(maxMetres)));
    for (double step : {5.0, 2.0, 1.0}) {
        // The tiny tolerance lets a value computed a hair below 2000 still pick the 2 × 1000 step.
        if (step * power <= maxMetres * (1 + 1e-12)) {
            bar.metres = step * power;
            break;
        }
    }
    // From 1000 m up the label is in kilometres: 2000 gives 2 км.
    if (bar.metres >= 1000.0)
        bar.label = QString::number(bar.metres / 1000.0, 'g', 6) + QStringLiteral(" км");
    else
        bar.label = QString::number(bar.metres, 'g', 6) + QStringLiteral(" м");
    return bar;
}
} // namespace track
