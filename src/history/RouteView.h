#pragma once
#include <QList>
#include <QWidget>

#include "history/TrackExport.h"

// The History rows' points as a route: north up, a scale bar, the start and
// the end marked, the selected row's point highlighted. A click on a point
// tells its row.
class TRouteView : public QWidget
{
    Q_OBJECT
  public:
    explicit TRouteView(QWidget *parent = nullptr);

    void SetPoints(const QList<track::TPoint> &points);
    const QList<track::TPoint> &Points() const { return points_; }
    void SetSelectedRow(int row);
    int SelectedRow() const { return selectedRow_; }
    // Where a point is drawn now (widget pixels), for tests and clicks.
    QPointF PixelOf(int index) const;
    track::TScaleBar ScaleBar() const { return scale_; }

  signals:
    void rowClicked(int row);

  protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *) override;

  private:
    void layoutPoints();
    void updateAccessibleText();

    QList<track::TPoint> points_;
    QList<QPointF> metres_;
    QList<QPointF> pixels_;
    int selectedRow_ = -1;
    double pixelsPerMetre_ = 1;
    track::TScaleBar scale_;
};
