#include "caltools/Specal/setup_picture.h"

#include <algorithm>

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace kqb::specal {

namespace {

void Caption(QPainter& p, const QRectF& box, const QString& text) {
  p.setPen(QColor(40, 40, 40));
  p.drawText(QRectF(box.left() - 50, box.bottom() + 1, box.width() + 100, 16), Qt::AlignHCenter | Qt::AlignTop, text);
}

}  // namespace

QPixmap CalibrationSetupPicture(QSize size) {
  QPixmap pix(size);
  pix.fill(Qt::white);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = size.width(), h = size.height();
  const double unit = std::min(w / 600.0, h / 150.0);
  p.scale(unit, unit);
  QFont f = p.font();
  f.setPixelSize(11);
  p.setFont(f);

  // Regulated supply with its current read-out.
  const QRectF supply(10, 60, 80, 50);
  p.setPen(QPen(QColor(60, 60, 60), 1.5));
  p.setBrush(QColor(210, 210, 215));
  p.drawRoundedRect(supply, 4, 4);
  p.setBrush(QColor(20, 60, 20));
  p.drawRect(QRectF(20, 70, 44, 16));
  p.setPen(QColor(120, 255, 120));
  p.drawText(QRectF(20, 70, 44, 16), Qt::AlignCenter, "5.00A");
  Caption(p, supply, "恒流电源");

  // Standard lamp: bulb, filament and glow.
  const QPointF bulb(160, 70);
  QRadialGradient glow(bulb, 42);
  glow.setColorAt(0, QColor(255, 220, 140, 230));
  glow.setColorAt(1, QColor(255, 220, 140, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(bulb, 42, 42);
  p.setPen(QPen(QColor(90, 90, 90), 1.5));
  p.setBrush(QColor(255, 250, 225));
  p.drawEllipse(bulb, 20, 24);
  p.setBrush(QColor(150, 150, 150));
  p.drawRect(QRectF(150, 93, 20, 14));
  p.setPen(QPen(QColor(200, 90, 0), 1.2));
  p.drawPolyline(QPolygonF({QPointF(152, 72), QPointF(156, 64), QPointF(160, 72), QPointF(164, 64), QPointF(168, 72)}));
  Caption(p, QRectF(140, 110, 40, 0), "标准色温灯 2856K");
  // Supply leads.
  p.setPen(QPen(QColor(180, 30, 30), 1.5));
  p.drawLine(QPointF(90, 80), QPointF(152, 100));
  p.setPen(QPen(QColor(30, 30, 30), 1.5));
  p.drawLine(QPointF(90, 95), QPointF(158, 106));

  // Light into the fibre's input optics.
  p.setPen(QPen(QColor(255, 190, 60), 1, Qt::DashLine));
  for (int dy : {-8, 0, 8}) p.drawLine(QPointF(184, 70 + dy), QPointF(236, 70 + dy / 3.0));
  p.setPen(QPen(QColor(60, 60, 60), 1.5));
  p.setBrush(QColor(90, 90, 100));
  p.drawRect(QRectF(236, 62, 18, 16));

  // Fibre.
  QPainterPath fibre(QPointF(254, 70));
  fibre.cubicTo(QPointF(290, 70), QPointF(290, 110), QPointF(330, 100));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(230, 140, 20), 3));
  p.drawPath(fibre);
  Caption(p, QRectF(250, 110, 60, 0), "光纤");

  // Spectrometer.
  const QRectF spec(330, 75, 100, 45);
  QLinearGradient body(spec.topLeft(), spec.bottomLeft());
  body.setColorAt(0, QColor(70, 110, 170));
  body.setColorAt(1, QColor(40, 70, 120));
  p.setPen(QPen(QColor(30, 40, 60), 1.5));
  p.setBrush(body);
  p.drawRoundedRect(spec, 5, 5);
  QLinearGradient rainbow(QPointF(345, 0), QPointF(415, 0));
  const QColor bands[] = {QColor(120, 0, 200), QColor(0, 80, 255),  QColor(0, 200, 80),
                          QColor(255, 230, 0), QColor(255, 120, 0), QColor(220, 0, 0)};
  for (int i = 0; i < 6; ++i) rainbow.setColorAt(i / 5.0, bands[i]);
  p.setPen(Qt::NoPen);
  p.setBrush(rainbow);
  p.drawRect(QRectF(345, 92, 70, 8));
  Caption(p, spec, "光谱仪");

  // Cable to the computer.
  p.setPen(QPen(QColor(40, 40, 40), 2));
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(430, 97), QPointF(480, 97));
  Caption(p, QRectF(430, 74, 50, 0), "串口/USB");

  // Computer: monitor with a spectrum on it, and its stand.
  const QRectF screen(480, 40, 100, 68);
  p.setPen(QPen(QColor(40, 40, 40), 2));
  p.setBrush(QColor(30, 30, 35));
  p.drawRoundedRect(screen, 4, 4);
  p.setBrush(QColor(235, 240, 250));
  p.drawRect(screen.adjusted(6, 6, -6, -6));
  QPainterPath curve(QPointF(490, 98));
  for (int i = 0; i <= 40; ++i) {
    const double t = i / 40.0;
    curve.lineTo(490 + 80 * t, 98 - 48 * t * t * (1.6 - 0.6 * t));
  }
  p.setPen(QPen(QColor(220, 0, 0), 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawPath(curve);
  p.setPen(QPen(QColor(40, 40, 40), 2));
  p.setBrush(QColor(120, 120, 125));
  p.drawRect(QRectF(522, 108, 16, 8));
  p.drawRect(QRectF(505, 116, 50, 5));
  Caption(p, QRectF(505, 122, 50, 0), "计算机");
  p.end();
  return pix;
}

}  // namespace kqb::specal
