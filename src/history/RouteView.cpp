/*
 * Draws a list of track points as a north-up route and maps clicks back to table rows. SetPoints
 * projects each point to metres east and north of the track's centre through track::TProjection.
 * layoutPoints then turns those metres into widget pixels and a scale bar, and it runs again on
 * every resize so pixels_ follows the current size. paintEvent only reads pixels_, scale_ and
 * selectedRow_. mousePressEvent picks the nearest drawn point within eight pixels, selects its row
 * and emits rowClicked; points_, metres_ and pixels_ share one index per point.
 */
#include "history/RouteView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace
{
// Blank border in pixels on each side of the drawing area; the scale bar also starts at this x.
constexpr int kMargin = 30;
// Farthest a click may land from a point's centre, in pixels, and still hit that point.
constexpr double kHitPixels = 8;
} // namespace

TRouteView::TRouteView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RouteView"));
    setMinimumSize(240, 200);
    setAutoFillBackground(true);
    // Background is set through the palette and painted because autoFillBackground is on.
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(250, 250, 245));
    setPalette(p);
    updateAccessibleText();
}

void TRouteView::SetPoints(const QList<track::TPoint> &points)
{
    points_ = points;
    // The projection is centred on this set of points, so metres are relative to the track's own
    // middle and must be recomputed whenever the points change.
    const track::TProjection projection(points_);
    metres_.clear();
    for (const track::TPoint &pt : points_)
        metres_ << projection.Metres(pt.lat, pt.lon);
    // Layout runs before update so the repaint sees pixels for the new points; the accessible text
    // then names the new first and last addresses.
    layoutPoints();
    updateAccessibleText();
    update();
}

void TRouteView::SetSelectedRow(int row)
{
    // Repaints only on a real change; the click handler also calls this before emitting
    // rowClicked.
    if (row == selectedRow_)
        return;
    selectedRow_ = row;
    update();
}

QPointF TRouteView::PixelOf(int index) const
{
    // An out-of-range index gives a null point at (0,0) rather than failing.
    return index >= 0 && index < pixels_.size() ? pixels_[index] : QPointF();
}

void TRouteView::resizeEvent(QResizeEvent *)
{
    // The scale depends on the widget size, so pixels and the scale bar are recomputed at each
    // resize.
    layoutPoints();
}

void TRouteView::layoutPoints()
{
    // Cleared first so an empty track leaves no stale pixels and a zero-length scale bar, which
    // paintEvent then skips.
    pixels_.clear();
    scale_ = {};
    if (metres_.isEmpty())
        return;
    double minX = metres_.first().x(), maxX = minX, minY = metres_.first().y(), maxY = minY;
    for (const QPointF &m : metres_) {
        minX = std::min(minX, m.x());
        maxX = std::max(maxX, m.x());
        minY = std::min(minY, m.y());
        maxY = std::max(maxY, m.y());
    }
    // Clamped to 1 so a widget smaller than its margins still gives a positive scale.
    const double w = std::max(1.0, double(width() - 2 * kMargin));
    const double h = std::max(1.0, double(height() - 2 * kMargin - 20)); // room for the scale
    // A track standing still still gets a 100 m wide view.
    const double spanX = std::max(maxX - minX, 100.0), spanY = std::max(maxY - minY, 100.0);
    // One scale for both axes keeps distances true, and the tighter axis decides: w 400, h 300 and
    // spans 2000 m by 1000 m give min(0.2, 0.3) = 0.2 px/m.
    pixelsPerMetre_ = std::min(w / spanX, h / spanY);
    const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    const QPointF centre(kMargin + w / 2, kMargin + h / 2);
    // The bounding box's centre goes to the centre of the drawing area; y is negated because
    // widget y grows downward.
    for (const QPointF &m : metres_)
        pixels_ << QPointF(centre.x() + (m.x() - cx) * pixelsPerMetre_,
                           centre.y() - (m.y() - cy) * pixelsPerMetre_); // north up
    // The bar may take up to a third of the drawing width: with w 400 at 0.2 px/m that is 666.7 m,
    // which gives a 500 m bar 100 px long.
    scale_ = track::ScaleBarFor(w / 3 / pixelsPerMetre_);
}

void TRouteView::updateAccessibleText()
{
    setAccessibleName(QStringLiteral("Маршрут"));
    if (points_.isEmpty()) {
        setAccessibleDescription(QStringLiteral("Нет точек"));
        return;
    }
    setAccessibleDescription(QStringLiteral("Точек: %1, начало %2, конец %3")
                                 .arg(points_.size())
                                 .arg(points_.first().address, points_.last().address));
}

void TRouteView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(160, 160, 160), 1));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // North arrow.
    p.setPen(QPen(Qt::darkGray, 1));
    // The north arrow sits at the top right and is drawn before the empty check, so it shows even
    // without points.
    p.drawLine(width() - 16, 26, width() - 16, 10);
    p.drawLine(width() - 16, 10, width() - 20, 16);
    p.drawLine(width() - 16, 10, width() - 12, 16);
    p.drawText(QRect(width() - 24, 26, 16, 14), Qt::AlignCenter, QStringLiteral("С"));
    if (pixels_.isEmpty()) {
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Нет точек для маршрута"));
        return;
    }
    // One path through the points in list order, then a small dot on each point.
    QPainterPath path(pixels_.first());
    for (int i = 1; i < pixels_.size(); ++i)
        path.lineTo(pixels_[i]);
    p.setPen(QPen(QColor(30, 90, 200), 2));
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 90, 200));
    for (const QPointF &px : pixels_)
        p.drawEllipse(px, 2.5, 2.5);
    const auto mark = [&](const QPointF &at, const QColor &c, const QString &text) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(c);
        p.drawEllipse(at, 6, 6);
        // Beside the mark, on whichever side the text fits.
        const int w = p.fontMetrics().horizontalAdvance(text);
        // Text goes right of the mark if it then ends at least 4 px inside the right edge,
        // otherwise left; it goes above unless that comes within 12 px of the top, otherwise
        // below.
        const double x = at.x() + 8 + w <= width() - 4 ? at.x() + 8 : at.x() - 8 - w;
        const double y = at.y() - 8 >= 12 ? at.y() - 6 : at.y() + 18;
        p.drawText(QPointF(x, y), text);
    };
    // The end is drawn after the start, so with a single point the end mark covers the start mark.
    mark(pixels_.first(), QColor(40, 170, 60), QStringLiteral("Начало"));
    mark(pixels_.last(), QColor(210, 40, 40), QStringLiteral("Конец"));
    // Every point whose row equals the selected row gets a ring; a selected row with no point gets
    // none.
    for (int i = 0; i < points_.size(); ++i) {
        if (points_[i].row != selectedRow_)
            continue;
        p.setPen(QPen(QColor(255, 140, 0), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(pixels_[i], 9, 9);
    }
    // Scale bar, bottom left.
    if (scale_.metres > 0) {
        // Bar length in pixels under the current scale; it is drawn only when ScaleBarFor returned
        // a positive length.
        const double len = scale_.metres * pixelsPerMetre_;
        const int y = height() - 14;
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(kMargin, y), QPointF(kMargin + len, y));
        p.drawLine(QPointF(kMargin, y - 4), QPointF(kMargin, y + 2));
        p.drawLine(QPointF(kMargin + len, y - 4), QPointF(kMargin + len, y + 2));
        p.drawText(QPointF(kMargin + len + 6, y + 4), scale_.label);
    }
}

void TRouteView::mousePressEvent(QMouseEvent *event)
{
    int best = -1;
    double bestDistance = kHitPixels;
    // The nearest point wins, and because the test is <=, a tie goes to the later index.
    for (int i = 0; i < pixels_.size(); ++i) {
        const QPointF d = pixels_[i] - event->position();
        const double distance = std::hypot(d.x(), d.y());
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    if (best >= 0) {
        // Selects before emitting, so a listener that reads SelectedRow sees the new row.
        SetSelectedRow(points_[best].row);
        emit rowClicked(points_[best].row);
    }
}
