#include "caltools/common/cal_chart.h"

#include <QChart>
#include <QFrame>
#include <QLineSeries>
#include <QMouseEvent>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QValueAxis>

namespace kqb::cal {

CalChart::CalChart(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  gauge_ = new QProgressBar(this);
  gauge_->setRange(0, 100);
  gauge_->setValue(0);
  gauge_->setMaximumHeight(12);
  gauge_->setTextVisible(false);
  gauge_->setStyleSheet("QProgressBar::chunk { background-color: red; }");
  layout->addWidget(gauge_);

  chart_ = new QChart();
  chart_->legend()->hide();
  series_ = new QLineSeries();
  series_->setPen(QPen(Qt::red, 1));
  series_->setUseOpenGL(false);
  chart_->addSeries(series_);
  axisX_ = new QValueAxis();
  axisY_ = new QValueAxis();
  axisX_->setLabelFormat("%d");
  axisY_->setLabelFormat("%d");
  chart_->addAxis(axisX_, Qt::AlignBottom);
  chart_->addAxis(axisY_, Qt::AlignLeft);
  series_->attachAxis(axisX_);
  series_->attachAxis(axisY_);
  view_ = new QChartView(chart_, this);
  view_->setRenderHint(QPainter::Antialiasing, false);
  view_->viewport()->installEventFilter(this);
  layout->addWidget(view_, 1);
}

void CalChart::InitChart(double xMin, double xMax, double yMax) {
  axisX_->setRange(xMin, xMax);
  axisY_->setRange(0, yMax);
  std::vector<PlotPoint> zero = ZeroLine(static_cast<int>(xMin), static_cast<int>(xMax));
  QStringList labels;
  for (const auto& p : zero) labels << QString::number(static_cast<int>(p.x));
  SetPoints(zero, labels);
}

void CalChart::SetPoints(const std::vector<PlotPoint>& points, const QStringList& labels) {
  QList<QPointF> list;
  list.reserve(static_cast<qsizetype>(points.size()));
  for (const auto& p : points) list.append(QPointF(p.x, p.y));
  series_->replace(list);
  labels_ = labels;
}

int CalChart::PointCount() const { return static_cast<int>(series_->count()); }
QPointF CalChart::Point(int i) const { return series_->at(i); }

void CalChart::EnableMarker(bool on) {
  if (on && !marker_) {
    marker_ = new QFrame(view_->viewport());
    marker_->setStyleSheet("background-color: blue;");
    marker_->setAttribute(Qt::WA_TransparentForMouseEvents);
    marker_->setGeometry(0, 0, 2, view_->viewport()->height());
  }
  if (marker_) marker_->setVisible(on);
}

int CalChart::MarkerX() const { return marker_ ? marker_->x() : 0; }

void CalChart::MoveMarker(int x) {
  if (!marker_) return;
  marker_->setGeometry(x, 0, 2, view_->viewport()->height());
  marker_->raise();
}

double CalChart::ValueAt(const QPoint& viewPos) const {
  const QPointF scene = view_->mapToScene(viewPos);
  const QPointF inChart = chart_->mapFromScene(scene);
  return chart_->mapToValue(inChart, series_).x();
}

bool CalChart::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      const auto* me = static_cast<QMouseEvent*>(event);
      const QPoint pos = me->position().toPoint();
      MoveMarker(pos.x());
      emit pressed(pos);
    } else if (event->type() == QEvent::Resize && marker_) {
      marker_->setGeometry(marker_->x(), 0, 2, view_->viewport()->height());
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kqb::cal
