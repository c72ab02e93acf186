// The spectrum chart of the main window: one red line over fixed axes, no legend, with a label kept per point
// (the read-out of the chart shows them).
#pragma once
#include <QChartView>
#include <QString>
#include <QStringList>
#include <vector>

#include "app/ui/charts/colour_spectrum.h"

class QChart;
class QLineSeries;
class QValueAxis;

namespace kqb::ui {

class SpectrumChart : public QChartView {
  Q_OBJECT
 public:
  explicit SpectrumChart(QWidget* parent = nullptr);

  void Clear();
  // The curve's title as the language table gives it: a unit standing before a run of blanks ("(%)    ...") goes
  // to the vertical axis, the rest above the chart.
  void SetTitle(const QString& text);
  QString YTitle() const;
  void SetXRange(double lo, double hi);
  void SetYRange(double lo, double hi);
  double XMin() const;
  double XMax() const;
  double YMax() const;
  // The values the axes put their ticks and numbers on.
  std::vector<double> XTicks() const;
  std::vector<double> YTicks() const;
  // Adds points in one go, with their labels (labels may be shorter than the points: the rest get "").
  void AddPoints(const std::vector<double>& xs, const std::vector<double>& ys, const QStringList& labels = {});
  int PointCount() const;
  QPointF Point(int i) const;
  QString Label(int i) const { return i >= 0 && i < labels_.size() ? labels_[i] : QString(); }
  QLineSeries* Series() { return series_; }
  // The plotting rectangle in this view's coordinates.
  QRectF PlotRect() const;
  // The x value under a point of this view, on the series' axis.
  double XAt(const QPoint& viewPos) const;
  // The read-out text at x: for every point whose x rounds to the same integer as x, its label, " ", its y
  // rounded to a whole number and "%".
  QString ReadoutAt(double x) const;

  // Fixed axes by LED type (visible, infrared, ultraviolet) and 0 .. 110, with a zero point labelled with its
  // wavelength per nanometre. Any other type leaves the chart cleared, with whatever axes it had.
  void SetupSpectrumChart(int ledtype);
  // Shows a computed plot: clears, sets the vertical maximum and adds the points with empty labels.
  void ShowPlot(const SpectrumPlot& plot);

 signals:
  void mouseMoved(QPoint pos);
  void mousePressed(Qt::MouseButton button, QPoint pos);
  // A new curve is shown (ShowPlot, SetupSpectrumChart).
  void plotChanged();

 protected:
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QChart* chart_;
  QLineSeries* series_;
  QValueAxis* axisX_;
  QValueAxis* axisY_;
  QStringList labels_;
};

}  // namespace kqb::ui
