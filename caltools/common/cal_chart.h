// The tools' chart: one red line over fixed axes, no legend, a red gauge along its top and, when asked for,
// a blue 2-pixel vertical marker that follows mouse presses.
#pragma once
#include <QChartView>
#include <QStringList>
#include <vector>

#include "caltools/common/plot_points.h"

class QLineSeries;
class QValueAxis;
class QProgressBar;
class QFrame;

namespace kqb::cal {

class CalChart : public QWidget {
  Q_OBJECT
 public:
  explicit CalChart(QWidget* parent = nullptr);

  // Clears the line, fixes both axes (no automatic scaling) and adds the zero line from xMin to xMax, one point
  // a nanometre labelled "%d".
  void InitChart(double xMin, double xMax, double yMax);
  // Replaces the points; labels run parallel to them.
  void SetPoints(const std::vector<PlotPoint>& points, const QStringList& labels);
  int PointCount() const;
  QPointF Point(int i) const;
  QString Label(int i) const { return i >= 0 && i < labels_.size() ? labels_[i] : QString(); }

  QProgressBar* Gauge() { return gauge_; }
  QChartView* View() { return view_; }
  QLineSeries* Series() { return series_; }

  // The marker line; hidden unless enabled. Its x position in view pixels.
  void EnableMarker(bool on);
  int MarkerX() const;
  // The bottom-axis value at a position of the view.
  double ValueAt(const QPoint& viewPos) const;

 signals:
  // A mouse press in the chart (any button), at view coordinates.
  void pressed(QPoint viewPos);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MoveMarker(int x);

  QChartView* view_;
  QChart* chart_;
  QLineSeries* series_;
  QValueAxis* axisX_;
  QValueAxis* axisY_;
  QProgressBar* gauge_;
  QFrame* marker_ = nullptr;
  QStringList labels_;
};

}  // namespace kqb::cal
