#pragma once
// A downloaded track for map tools (GPX 1.1, KML 2.2) and for the route view:
// the points of the History rows that carry a valid fix, in time order.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

namespace track
{
struct TPoint {
    int row = -1;    // index of the row in the table
    QString address; // "RID"
    double lat = 0;  // decimal degrees, south negative
    double lon = 0;  // decimal degrees, west negative
    QDateTime utc;
    double speedKmh = 0;
    double altitude = 0;
    int satellites = 0;
    int fix = 0; // 2 or 3
};

// ddmm.mmmmm with its sign as decimal degrees.
double DecimalDegrees(int sign, double ddmm);

// The points of table rows (caption then sub-items, the record text last,
// newest first as shown): a record that decodes, passes its checksum, has a
// 2D or 3D fix and a readable time. skipped counts the rest. The result is
// oldest first.
QList<TPoint> PointsOfRows(const QList<QStringList> &rows, int *skipped = nullptr);

QByteArray GpxBytes(const QList<TPoint> &points, const QString &name);
QByteArray KmlBytes(const QList<TPoint> &points, const QString &name);

// A plain local projection: equirectangular around the track's centre, in
// metres east and north of it.
class TProjection
{
  public:
    explicit TProjection(const QList<TPoint> &points);
    QPointF Metres(double lat, double lon) const;
    double CentreLat() const { return lat0_; }
    double CentreLon() const { return lon0_; }

  private:
    double lat0_ = 0, lon0_ = 0;
};

// The longest of 1, 2 or 5 times a power of ten metres not above maxMetres,
// and its label ("500 м", "2 км").
struct TScaleBar {
    double metres = 0;
    QString label;
};
TScaleBar ScaleBarFor(double maxMetres);
} // namespace track
