#include "app/ui/charts/spectrum_chart.h"

#include <QChart>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPen>
#include <QValueAxis>
#include <cmath>

namespace kqb::ui {

SpectrumChart::SpectrumChart(QWidget* parent)
    : QChartView(parent), chart_(new QChart), series_(new QLineSeries), axisX_(new QValueAxis), axisY_(new QValueAxis) {
  setObjectName(QStringLiteral("Chart1"));
  series_->setObjectName(QStringLiteral("Series1"));
  series_->setPen(QPen(Qt::red, 1));
  chart_->addSeries(series_);
  chart_->addAxis(axisX_, Qt::AlignBottom);
  chart_->addAxis(axisY_, Qt::AlignLeft);
  series_->attachAxis(axisX_);
  series_->attachAxis(axisY_);
  chart_->legend()->hide();
  axisX_->setRange(380, 780);
  axisY_->setRange(0, 110);
  axisX_->setLabelFormat(QStringLiteral("%d"));
  axisY_->setLabelFormat(QStringLiteral("%d"));
  setChart(chart_);
}

void SpectrumChart::Clear() {
  series_->clear();
  labels_.clear();
}

void SpectrumChart::SetXRange(double lo, double hi) { axisX_->setRange(lo, hi); }
void SpectrumChart::SetYRange(double lo, double hi) { axisY_->setRange(lo, hi); }
double SpectrumChart::XMin() const { return axisX_->min(); }
double SpectrumChart::XMax() const { return axisX_->max(); }
double SpectrumChart::YMax() const { return axisY_->max(); }

void SpectrumChart::AddPoints(const std::vector<double>& xs, const std::vector<double>& ys, const QStringList& labels) {
  QList<QPointF> pts = series_->points();
  const size_t n = std::min(xs.size(), ys.size());
  pts.reserve(pts.size() + static_cast<qsizetype>(n));
  for (size_t i = 0; i < n; ++i) {
    pts.append(QPointF(xs[i], ys[i]));
    const qsizetype li = static_cast<qsizetype>(i);
    labels_.append(li < labels.size() ? labels[li] : QString());
  }
  series_->replace(pts);
}

QRectF SpectrumChart::PlotRect() const {
  const QRectF area = chart_->plotArea();
  const QPolygonF scene = chart_->mapToScene(area);
  return mapFromScene(scene).boundingRect();
}

double SpectrumChart::XAt(const QPoint& viewPos) const {
  const QPointF inChart = chart_->mapFromScene(mapToScene(viewPos));
  return chart_->mapToValue(inChart, series_).x();
}

QString SpectrumChart::ReadoutAt(double x) const {
  QString text;
  if (!std::isfinite(x)) return text;
  const double cursor = std::nearbyint(x);
  const QList<QPointF> pts = series_->points();
  for (qsizetype i = 0; i < pts.size(); ++i) {
    if (std::nearbyint(pts[i].x()) != cursor) continue;
    const double y = pts[i].y();
    if (!std::isfinite(y)) continue;
    text += Label(static_cast<int>(i)) + QStringLiteral(" ") + QString::number(static_cast<long long>(std::nearbyint(y))) +
            QStringLiteral("%");
  }
  return text;
}

void SpectrumChart::mouseMoveEvent(QMouseEvent* e) {
  emit mouseMoved(e->position().toPoint());
  QChartView::mouseMoveEvent(e);
}

void SpectrumChart::mousePressEvent(QMouseEvent* e) {
  emit mousePressed(e->button(), e->position().toPoint());
  QChartView::mousePressEvent(e);
}

int SpectrumChart::PointCount() const { return static_cast<int>(series_->count()); }
QPointF SpectrumChart::Point(int i) const { return series_->at(i); }

void SpectrumChart::SetupSpectrumChart(int ledtype) {
  Clear();
  const auto range = SpectrumRange(ledtype);
  if (!range) return;
  SetXRange(range->first, range->second);
  SetYRange(0, 110);
  std::vector<double> xs, ys;
  QStringList labels;
  for (int nm = range->first; nm <= range->second; ++nm) {
    xs.push_back(nm);
    ys.push_back(0);
    labels.append(QString::number(nm));
  }
  AddPoints(xs, ys, labels);
}

void SpectrumChart::ShowPlot(const SpectrumPlot& plot) {
  Clear();
  if (plot.yMax != YMax()) SetYRange(axisY_->min(), plot.yMax);
  AddPoints(plot.wavelengths, plot.percents);
}

}  // namespace kqb::ui
