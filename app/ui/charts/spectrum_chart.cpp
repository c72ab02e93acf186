#include "app/ui/charts/spectrum_chart.h"

#include <QRegularExpression>
#include "platform/numbers.h"

#include <QChart>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPen>
#include <QValueAxis>
#include <cmath>

namespace kqb::ui {

namespace {

// The smallest step of 1, 2 or 5 times a power of ten that cuts the range into at most six intervals.
double RoundTickStep(double span) {
  if (!(span > 0) || !std::isfinite(span)) return 1;
  const double raw = span / 6;
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (raw <= m * decade * 1.0000001) return m * decade;
  return 10 * decade;
}

// Ticks on round values (0, 20, 40 ... on 0 to 110), whatever the ends of the range are.
void SetRoundTicks(QValueAxis* axis, double lo, double hi) {
  axis->setRange(lo, hi);
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(0);
  axis->setTickInterval(RoundTickStep(hi - lo));
}

std::vector<double> TicksOf(const QValueAxis* axis) {
  std::vector<double> out;
  const double step = axis->tickInterval();
  if (!(step > 0)) return out;
  for (double v = axis->tickAnchor() + std::ceil((axis->min() - axis->tickAnchor()) / step - 1e-9) * step;
       v <= axis->max() + 1e-9 && out.size() < 1000; v += step)
    out.push_back(v);
  return out;
}

}  // namespace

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
  SetRoundTicks(axisX_, 380, 780);
  SetRoundTicks(axisY_, 0, 110);
  axisX_->setLabelFormat(QStringLiteral("%d"));
  axisY_->setLabelFormat(QStringLiteral("%d"));
  setChart(chart_);
}

void SpectrumChart::Clear() {
  series_->clear();
  labels_.clear();
}

void SpectrumChart::SetTitle(const QString& text) {
  static const QRegularExpression unitThenBlanks(QStringLiteral("^(\\S+)\\s{3,}(.*)$"));
  const QRegularExpressionMatch m = unitThenBlanks.match(text);
  axisY_->setTitleText(m.hasMatch() ? m.captured(1) : QString());
  chart_->setTitle(m.hasMatch() ? m.captured(2).trimmed() : text.trimmed());
}

QString SpectrumChart::YTitle() const { return axisY_->titleText(); }

void SpectrumChart::SetXRange(double lo, double hi) { SetRoundTicks(axisX_, lo, hi); }
void SpectrumChart::SetYRange(double lo, double hi) { SetRoundTicks(axisY_, lo, hi); }
double SpectrumChart::XMin() const { return axisX_->min(); }
double SpectrumChart::XMax() const { return axisX_->max(); }
double SpectrumChart::YMax() const { return axisY_->max(); }
std::vector<double> SpectrumChart::XTicks() const { return TicksOf(axisX_); }
std::vector<double> SpectrumChart::YTicks() const { return TicksOf(axisY_); }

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
    text += Label(static_cast<int>(i)) + QStringLiteral(" ") + QString::fromStdString(FormatDecimal(y, 0)) +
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
  emit plotChanged();
}

void SpectrumChart::ShowPlot(const SpectrumPlot& plot) {
  Clear();
  if (plot.yMax != YMax()) SetYRange(axisY_->min(), plot.yMax);
  AddPoints(plot.wavelengths, plot.percents);
  emit plotChanged();
}

}  // namespace kqb::ui
