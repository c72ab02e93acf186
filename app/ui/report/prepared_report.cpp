#include "app/ui/report/prepared_report.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPolygonF>
#include <QTextDocument>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace kqb::ui::report {

namespace {

constexpr double kMmPerPoint = 25.4 / 72.0;

// Millimetres to device coordinates: origin and device units per millimetre.
struct MmMap {
  QPointF origin;
  double scale = 1;
  QPointF point(QPointF mm) const { return origin + mm * scale; }
  QRectF rect(const QRectF& mm) const { return QRectF(point(mm.topLeft()), mm.size() * scale); }
  double length(double mm) const { return mm * scale; }
};

QPen PenOf(const QColor& colour, double widthMm, const MmMap& m) {
  QPen pen(colour.isValid() ? colour : QColor(Qt::black));
  pen.setWidthF(std::max(0.5, m.length(widthMm)));
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

// The faces that take the widths of the Windows faces templates name, so that a text laid out on Windows for its
// box fits it here too (a wider face wraps a label into a second line its box cannot show).
QStringList MetricCompatibleFaces(const QString& family) {
  const QString f = family.trimmed().toLower();
  if (f == u"arial" || f == u"helvetica" || f == u"ms sans serif" || f == u"microsoft sans serif" ||
      f == u"arial unicode ms")
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")};
  if (f == u"arial narrow") return {QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Liberation Sans")};
  if (f == u"times new roman" || f == u"times" || f == u"ms serif")
    return {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos")};
  if (f == u"courier new" || f == u"courier") return {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine")};
  return {};
}

// The item's font at the painter's scale. The family asked for comes first, then a face of the same widths where
// the Windows one is missing; faces of this installation follow, so a Windows face name ("Arial", "宋体") falls back
// to one that has the characters (the first has the signs a CJK face lacks, such as "℃").
QFont FontOf(const PreparedFont& f, const MmMap& m, const QPaintDevice* device) {
  QFont font;
  QStringList families;
  if (!f.family.isEmpty()) families << f.family << MetricCompatibleFaces(f.family);
  families << QStringLiteral("DejaVu Sans") << QStringLiteral("WenQuanYi Micro Hei")
           << QStringLiteral("Noto Sans CJK SC");
  font.setFamilies(families);
  font.setStyleHint(QFont::SansSerif);
  const double px = m.length(std::max(0.1, f.sizePt) * kMmPerPoint);
  const int dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96;
  font.setPointSizeF(std::max(0.1, px * 72.0 / dpi));
  font.setBold(f.bold);
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strikeOut);
  return font;
}

void DrawFrame(QPainter& p, const PreparedFrame& frame, const QRectF& r, const MmMap& m) {
  if (!frame.any()) return;
  p.setPen(PenOf(frame.colour, frame.widthMm, m));
  p.setBrush(Qt::NoBrush);
  if (frame.left && frame.top && frame.right && frame.bottom) {
    p.drawRect(r);
    return;
  }
  if (frame.left) p.drawLine(r.topLeft(), r.bottomLeft());
  if (frame.top) p.drawLine(r.topLeft(), r.topRight());
  if (frame.right) p.drawLine(r.topRight(), r.bottomRight());
  if (frame.bottom) p.drawLine(r.bottomLeft(), r.bottomRight());
}

void DrawFill(QPainter& p, const QColor& fill, const QRectF& r) {
  if (!fill.isValid() || fill.alpha() == 0) return;
  p.fillRect(r, fill);
}

void DrawPicture(QPainter& p, const QImage& picture, bool keepAspect, const QRectF& r) {
  if (picture.isNull() || r.isEmpty()) return;
  if (!keepAspect) {
    p.drawImage(r, picture);
    return;
  }
  const QSizeF sz = QSizeF(picture.size()).scaled(r.size(), Qt::KeepAspectRatio);
  p.drawImage(QRectF(QPointF(r.center().x() - sz.width() / 2, r.center().y() - sz.height() / 2), sz), picture);
}

QPainterPath ShapePath(PreparedItem::ShapeKind kind, const QRectF& r) {
  QPainterPath path;
  switch (kind) {
    case PreparedItem::ShapeKind::Rectangle: path.addRect(r); break;
    case PreparedItem::ShapeKind::RoundRectangle: {
      const double radius = std::min(r.width(), r.height()) / 8;
      path.addRoundedRect(r, radius, radius);
      break;
    }
    case PreparedItem::ShapeKind::Ellipse: path.addEllipse(r); break;
    case PreparedItem::ShapeKind::Triangle:
      path.addPolygon(QPolygonF({QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()}));
      path.closeSubpath();
      break;
    case PreparedItem::ShapeKind::Diamond:
      path.addPolygon(QPolygonF({QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                                 QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())}));
      path.closeSubpath();
      break;
    case PreparedItem::ShapeKind::Diagonal1:
      path.moveTo(r.bottomLeft());
      path.lineTo(r.topRight());
      break;
    case PreparedItem::ShapeKind::Diagonal2:
      path.moveTo(r.topLeft());
      path.lineTo(r.bottomRight());
      break;
  }
  return path;
}

int TextFlags(const PreparedItem& item) {
  int flags = 0;
  switch (item.hAlign) {
    case PreparedItem::HAlign::Left: flags |= Qt::AlignLeft; break;
    case PreparedItem::HAlign::Center: flags |= Qt::AlignHCenter; break;
    case PreparedItem::HAlign::Right: flags |= Qt::AlignRight; break;
    case PreparedItem::HAlign::Justify: flags |= Qt::AlignJustify; break;
  }
  switch (item.vAlign) {
    case PreparedItem::VAlign::Top: flags |= Qt::AlignTop; break;
    case PreparedItem::VAlign::Center: flags |= Qt::AlignVCenter; break;
    case PreparedItem::VAlign::Bottom: flags |= Qt::AlignBottom; break;
  }
  if (item.wordWrap) flags |= Qt::TextWordWrap;
  return flags;
}

// A memo's formatted text in inner, with the painter's font and pen as the defaults.
void DrawRichText(QPainter& p, const PreparedItem& item, const QRectF& inner) {
  QTextDocument doc;
  doc.documentLayout()->setPaintDevice(p.device());
  doc.setDefaultFont(p.font());
  doc.setDocumentMargin(0);
  QTextOption option;
  option.setAlignment(static_cast<Qt::Alignment>(TextFlags(item) & Qt::AlignHorizontal_Mask));
  option.setWrapMode(item.wordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
  doc.setDefaultTextOption(option);
  doc.setDefaultStyleSheet(QStringLiteral("body { color: %1; }").arg(p.pen().color().name()));
  doc.setHtml(QStringLiteral("<body>") + item.html + QStringLiteral("</body>"));
  doc.setTextWidth(inner.width());
  double dy = 0;
  const double spare = inner.height() - doc.size().height();
  if (item.vAlign == PreparedItem::VAlign::Center) dy = spare / 2;
  if (item.vAlign == PreparedItem::VAlign::Bottom) dy = spare;
  p.translate(inner.left(), inner.top() + std::max(0.0, dy));
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, p.pen().color());
  doc.documentLayout()->draw(&p, context);
}

void DrawItem(QPainter& p, const PreparedItem& item, const MmMap& m) {
  switch (item.kind) {
    case PreparedItem::Kind::Line:
      p.setPen(PenOf(item.penColour, item.penWidthMm, m));
      p.drawLine(m.point(item.lineMm.p1()), m.point(item.lineMm.p2()));
      return;
    case PreparedItem::Kind::Shape: {
      const QRectF r = m.rect(item.rectMm);
      const QPainterPath path = ShapePath(item.shape, r);
      if (item.fill.isValid() && item.fill.alpha() > 0) p.fillPath(path, item.fill);
      p.setPen(PenOf(item.penColour, item.penWidthMm, m));
      p.setBrush(Qt::NoBrush);
      p.drawPath(path);
      DrawFrame(p, item.frame, r, m);
      return;
    }
    case PreparedItem::Kind::Text: {
      const QRectF r = m.rect(item.rectMm);
      DrawFill(p, item.fill, r);
      if (!item.text.isEmpty()) {
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        p.setFont(FontOf(item.font, m, p.device()));
        p.setPen(item.font.colour.isValid() ? item.font.colour : QColor(Qt::black));
        const QRectF inner =
            r.adjusted(m.length(item.gapXMm), m.length(item.gapYMm), -m.length(item.gapXMm), -m.length(item.gapYMm));
        if (item.html.isEmpty()) p.drawText(inner, TextFlags(item), item.text);
        else DrawRichText(p, item, inner);
        p.restore();
      }
      DrawFrame(p, item.frame, r, m);
      return;
    }
    case PreparedItem::Kind::Picture: {
      const QRectF r = m.rect(item.rectMm);
      DrawFill(p, item.fill, r);
      DrawPicture(p, item.picture, item.keepAspect, r);
      DrawFrame(p, item.frame, r, m);
      return;
    }
    case PreparedItem::Kind::Graphic: {
      const QRectF r = m.rect(item.rectMm);
      DrawFill(p, item.fill, r);
      if (item.paint) {
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        item.paint(p, r);
        p.restore();
      } else {
        DrawPicture(p, item.picture, item.keepAspect, r);
      }
      DrawFrame(p, item.frame, r, m);
      return;
    }
  }
}

}  // namespace

void PaintPage(QPainter& painter, const PreparedPage& page, const QRectF& target) {
  if (page.sizeMm.width() <= 0 || page.sizeMm.height() <= 0 || target.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // The page keeps its proportions: one scale for both directions, the smaller of the two, from the top-left corner.
  const MmMap m{target.topLeft(),
                std::min(target.width() / page.sizeMm.width(), target.height() / page.sizeMm.height())};
  const QRectF paper = m.rect(QRectF(QPointF(0, 0), page.sizeMm));
  painter.fillRect(paper, Qt::white);
  painter.setClipRect(paper, Qt::IntersectClip);
  for (const PreparedItem& item : page.items) {
    painter.save();
    DrawItem(painter, item, m);
    painter.restore();
  }
  painter.restore();
}

QRectF BoundsOf(const PreparedItem& item) {
  if (item.kind == PreparedItem::Kind::Line) {
    const double half = std::max(item.penWidthMm, 0.1) / 2;
    return QRectF(item.lineMm.p1(), item.lineMm.p2()).normalized().adjusted(-half, -half, half, half);
  }
  return item.rectMm.normalized();
}

QImage RasterOf(const PreparedItem& item, int dpi) {
  if (dpi <= 0) return {};
  const QRectF bounds = BoundsOf(item);
  const double perMm = dpi / 25.4;
  const QSize px(std::max(1, static_cast<int>(std::ceil(bounds.width() * perMm))),
                 std::max(1, static_cast<int>(std::ceil(bounds.height() * perMm))));
  // A picture of an absurd size (a damaged rectangle) is refused rather than allocated.
  if (static_cast<double>(px.width()) * px.height() > 200e6) return {};
  QImage img(px, QImage::Format_ARGB32_Premultiplied);
  if (img.isNull()) return {};
  img.fill(Qt::transparent);
  const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
  QPainter painter(&img);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  DrawItem(painter, item, MmMap{-bounds.topLeft() * perMm, perMm});
  painter.end();
  return img;
}

double TextWidthMm(const PreparedItem& item) {
  QImage probe(1, 1, QImage::Format_ARGB32);
  probe.setDotsPerMeterX(3780);  // 96 dpi
  probe.setDotsPerMeterY(3780);
  MmMap m;
  m.scale = 10;  // device units per millimetre: fine enough for the width of a label
  const QFontMetricsF fm(FontOf(item.font, m, &probe), &probe);
  double widest = 0;
  for (const QString& line : item.text.split(QLatin1Char('\n'))) widest = std::max(widest, fm.horizontalAdvance(line));
  return widest / m.scale + 2 * item.gapXMm;
}

}  // namespace kqb::ui::report
