#include "app/ui/report/extra_objects.h"

#include <zint.h>

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>

#include "platform/debug_output.h"
#include "platform/numbers.h"

namespace kqb::ui::report {

namespace {

double Mm(double px) { return px / kPixelsPerMm; }

const ReportObject* RootOf(const ReportObject& o) {
  const ReportObject* r = &o;
  while (r->parent()) r = r->parent();
  return r;
}

const ReportObject* FindIn(const ReportObject& root, const QString& name) {
  if (root.name().compare(name, Qt::CaseInsensitive) == 0) return &root;
  for (const auto& c : root.children())
    if (const ReportObject* f = FindIn(*c, name)) return f;
  return nullptr;
}

PreparedItem GraphicOf(const ReportObject& o, const QRectF& rect) {
  PreparedItem it;
  it.kind = PreparedItem::Kind::Graphic;
  it.rectMm = rect;
  it.frame = FrameOfObject(o);
  it.fill = ColourFromTColor(o.property(QStringLiteral("Color")), QColor());
  return it;
}

// ---------------------------------------------------------------- bar codes

void DrawBarcode(const ReportObject& o, const QRectF& rect, std::vector<PreparedItem>& out) {
  const QString data = BarcodeDataOf(o);
  const QString barType = o.property(QStringLiteral("BarType"), QStringLiteral("bcCode39"));
  const BarcodeSymbol sym = EncodeBarcode(barType, data);
  PreparedItem it = GraphicOf(o, rect);
  if (!sym.error.isEmpty()) {
    LogReportOnce(QStringLiteral("bar code %1 (%2) draws nothing: %3").arg(o.name(), barType, sym.error));
    out.push_back(std::move(it));  // fill and frame only
    return;
  }
  const bool twoD = sym.matrix;
  const bool showText = !twoD && o.flag(QStringLiteral("ShowText"), true);
  const PreparedFont font = FontOfObject(o);
  it.paint = [sym, twoD, showText, data, font](QPainter& p, const QRectF& target) {
    QRectF area = target;
    QRectF textArea;
    if (showText) {
      const double th = std::min(target.height() * 0.25, target.height());
      textArea = QRectF(target.left(), target.bottom() - th, target.width(), th);
      area.setBottom(textArea.top());
    }
    if (sym.size.width() <= 0 || sym.size.height() <= 0 || area.width() <= 0 || area.height() <= 0) return;
    double sx = area.width() / sym.size.width(), sy = area.height() / sym.size.height();
    QPointF origin = area.topLeft();
    if (twoD) {  // square modules, centred
      sx = sy = std::min(sx, sy);
      origin += QPointF((area.width() - sym.size.width() * sx) / 2, (area.height() - sym.size.height() * sy) / 2);
    }
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (const QRectF& b : sym.bars)
      p.drawRect(QRectF(origin.x() + b.x() * sx, origin.y() + b.y() * sy, b.width() * sx, b.height() * sy));
    if (showText && textArea.height() > 1) {
      QFont f(font.family);
      f.setPixelSize(static_cast<int>(std::clamp(textArea.height() * 0.8, 1.0, 4096.0)));
      p.setFont(f);
      p.setPen(font.colour);
      p.drawText(textArea, Qt::AlignCenter, data);
    }
    p.restore();
  };
  out.push_back(std::move(it));
}

// ---------------------------------------------------------------- rich text

void DrawRich(const ReportObject& o, const QRectF& rect, std::vector<PreparedItem>& out) {
  PreparedItem it = GraphicOf(o, rect);
  const RichText text = ParseRtf(RtfOf(o));
  const double gapMm = Mm(std::max(0.0, o.number(QStringLiteral("GapX"), 2)));
  const double widthMm = rect.width();
  it.paint = [text, gapMm, widthMm](QPainter& p, const QRectF& target) {
    if (widthMm <= 0) return;
    const double perMm = target.width() / widthMm;
    QTextDocument doc;
    FillTextDocument(doc, text, perMm * 25.4 / 72.0);
    doc.setDocumentMargin(gapMm * perMm);
    doc.setTextWidth(target.width());
    p.save();
    p.translate(target.topLeft());
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = QRectF(0, 0, target.width(), target.height());
    doc.documentLayout()->draw(&p, ctx);
    p.restore();
  };
  out.push_back(std::move(it));
}

// ---------------------------------------------------------------- check box

void DrawCheckBox(const ReportObject& o, const QRectF& rect, std::vector<PreparedItem>& out) {
  PreparedItem it = GraphicOf(o, rect);
  const bool checked = o.flag(QStringLiteral("Checked"), true);
  const bool cross = o.property(QStringLiteral("CheckStyle"), QStringLiteral("csCross")) != u"csCheck";
  QColor colour = ColourFromTColor(o.property(QStringLiteral("CheckColor")), Qt::black);
  if (!colour.isValid()) colour = Qt::black;
  it.paint = [checked, cross, colour](QPainter& p, const QRectF& target) {
    const double side = std::min(target.width(), target.height()) * 0.8;
    const QRectF box(target.center().x() - side / 2, target.center().y() - side / 2, side, side);
    p.save();
    QPen pen(Qt::black);
    pen.setWidthF(std::max(1.0, side / 16));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(box);
    if (checked) {
      QPen mark(colour);
      mark.setWidthF(std::max(1.0, side / 8));
      mark.setCapStyle(Qt::RoundCap);
      p.setPen(mark);
      const QRectF in = box.adjusted(side * 0.2, side * 0.2, -side * 0.2, -side * 0.2);
      if (cross) {
        p.drawLine(in.topLeft(), in.bottomRight());
        p.drawLine(in.topRight(), in.bottomLeft());
      } else {
        QPainterPath tick;
        tick.moveTo(in.left(), in.center().y());
        tick.lineTo(in.left() + in.width() * 0.4, in.bottom());
        tick.lineTo(in.right(), in.top());
        p.drawPath(tick);
      }
    }
    p.restore();
  };
  out.push_back(std::move(it));
}

// ---------------------------------------------------------------- charts

struct Series {
  QString type;  // line, bar, point
  QColor colour;
  QVector<double> xs, ys;
};

QString Tick(double v) { return QString::fromStdString(FormatShortest(std::round(v * 1000) / 1000)); }

void PaintChart(QPainter& p, const QRectF& r, const std::vector<Series>& series, const QString& xTitle,
                const QString& yTitle) {
  double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin, ymin = 0, ymax = -xmin;
  bool anyBar = false;
  for (const Series& s : series) {
    anyBar = anyBar || s.type == u"bar";
    for (qsizetype i = 0; i < std::min(s.xs.size(), s.ys.size()); ++i)
      if (std::isfinite(s.xs[i]) && std::isfinite(s.ys[i])) {
        xmin = std::min(xmin, s.xs[i]);
        xmax = std::max(xmax, s.xs[i]);
        ymin = std::min(ymin, s.ys[i]);
        ymax = std::max(ymax, s.ys[i]);
      }
  }
  if (!(xmin <= xmax)) xmin = 0, xmax = 1;
  if (anyBar) xmin -= 0.5, xmax += 0.5;  // room for the outer bars
  if (!(xmin < xmax)) xmin -= 1, xmax += 1;
  if (!(ymax > ymin)) ymax = ymin + 1;
  const double ystep = NiceAxisStep(ymax - ymin, 5), xstep = NiceAxisStep(xmax - xmin, 8);
  ymax = std::ceil(ymax / ystep - 1e-9) * ystep;
  ymin = std::floor(ymin / ystep + 1e-9) * ystep;
  const double line = std::max(4.0, std::min(r.height() / 14, r.width() / 30));
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(line * 0.75))));
  p.save();
  p.setFont(f);
  const double left = line * 3.2 + (yTitle.isEmpty() ? 0 : line * 1.2);
  const double bottom = line * 1.5 + (xTitle.isEmpty() ? 0 : line * 1.2);
  const QRectF plot = r.adjusted(left, line * 0.6, -line, -bottom);
  if (plot.width() <= 0 || plot.height() <= 0) {
    p.restore();
    return;
  }
  auto px = [&](double x) { return plot.left() + (x - xmin) / (xmax - xmin) * plot.width(); };
  auto py = [&](double y) { return plot.bottom() - (y - ymin) / (ymax - ymin) * plot.height(); };
  p.setPen(Qt::black);
  for (int i = 0; i < 1000; ++i) {
    const double x = std::ceil(xmin / xstep - 1e-9) * xstep + i * xstep;
    if (x > xmax + 1e-9) break;
    p.drawText(QRectF(px(x) - line * 2, plot.bottom(), line * 4, line * 1.4), Qt::AlignHCenter | Qt::AlignTop, Tick(x));
  }
  for (int i = 0; i < 1000; ++i) {
    const double y = ymin + i * ystep;
    if (y > ymax + 1e-9) break;
    p.drawText(QRectF(plot.left() - line * 3.2, py(y) - line / 2, line * 2.9, line), Qt::AlignRight | Qt::AlignVCenter,
               Tick(y));
  }
  if (!xTitle.isEmpty())
    p.drawText(QRectF(plot.left(), r.bottom() - line * 1.3, plot.width(), line * 1.2), Qt::AlignCenter, xTitle);
  if (!yTitle.isEmpty()) {
    p.save();
    p.translate(r.left() + line * 0.6, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-plot.height() / 2, -line * 0.6, plot.height(), line * 1.2), Qt::AlignCenter, yTitle);
    p.restore();
  }
  p.setBrush(Qt::NoBrush);
  p.drawRect(plot);
  p.setClipRect(plot, Qt::IntersectClip);
  const double barWidth = std::max(1.0, plot.width() / (xmax - xmin) * 0.6 / std::max<std::size_t>(1, series.size()));
  int barIndex = 0;
  for (const Series& s : series) {
    const qsizetype n = std::min(s.xs.size(), s.ys.size());
    QPen pen(s.colour);
    pen.setWidthF(std::max(1.0, line / 8));
    p.setPen(pen);
    if (s.type == u"bar") {
      p.setBrush(s.colour);
      for (qsizetype i = 0; i < n; ++i)
        if (std::isfinite(s.xs[i]) && std::isfinite(s.ys[i])) {
          const double x = px(s.xs[i]) - barWidth * series.size() / 2 + barWidth * barIndex;
          p.drawRect(QRectF(QPointF(x, py(s.ys[i])), QPointF(x + barWidth, py(std::max(0.0, ymin)))).normalized());
        }
      ++barIndex;
    } else if (s.type == u"point") {
      p.setBrush(s.colour);
      for (qsizetype i = 0; i < n; ++i)
        if (std::isfinite(s.xs[i]) && std::isfinite(s.ys[i]))
          p.drawEllipse(QPointF(px(s.xs[i]), py(s.ys[i])), line / 4, line / 4);
    } else {
      p.setBrush(Qt::NoBrush);
      QPainterPath path;
      bool open = false;
      for (qsizetype i = 0; i < n; ++i) {
        if (!std::isfinite(s.xs[i]) || !std::isfinite(s.ys[i])) {
          open = false;
          continue;
        }
        const QPointF pt(px(s.xs[i]), py(s.ys[i]));
        if (open) path.lineTo(pt);
        else path.moveTo(pt);
        open = true;
      }
      p.drawPath(path);
    }
  }
  p.restore();
}

ObjectDrawer ChartDrawer(ObjectDrawer lineChart) {
  return [lineChart](const ReportObject& o, const QRectF& rect, std::vector<PreparedItem>& out) {
    std::vector<Series> series;
    static const QColor palette[] = {QColor(200, 0, 0), QColor(0, 90, 200), QColor(0, 150, 60), QColor(220, 140, 0)};
    for (const auto& c : o.children()) {
      if (c->className() != u"TfrxSeriesItem") continue;
      Series s;
      s.type = c->property(QStringLiteral("ChartType"), QStringLiteral("line")).toLower();
      s.colour = ColourFromTColor(c->property(QStringLiteral("SeriesColor")), palette[series.size() % 4]);
      if (!s.colour.isValid()) s.colour = palette[series.size() % 4];
      s.xs = ParseSemicolonList(c->property(QStringLiteral("XSource")));
      s.ys = ParseSemicolonList(c->property(QStringLiteral("YSource")));
      series.push_back(std::move(s));
    }
    const QString xTitle = o.property(QStringLiteral("BottomAxisTitle")),
                  yTitle = o.property(QStringLiteral("LeftAxisTitle"));
    // The spectrum's one line series keeps its own drawing.
    if (lineChart && series.size() <= 1 && (series.empty() || series[0].type == u"line") && xTitle.isEmpty() &&
        yTitle.isEmpty()) {
      lineChart(o, rect, out);
      return;
    }
    PreparedItem it = GraphicOf(o, rect);
    it.paint = [series, xTitle, yTitle](QPainter& p, const QRectF& target) {
      PaintChart(p, target, series, xTitle, yTitle);
    };
    out.push_back(std::move(it));
  };
}

// ---------------------------------------------------------------- cross-tables

// Captions in ascending order: numbers by value and before texts, texts as text.
void SortCaptions(std::vector<QString>& captions) {
  auto numberOf = [](const QString& s) { return ParseFloat(s.trimmed().toStdString()); };
  std::stable_sort(captions.begin(), captions.end(), [&](const QString& a, const QString& b) {
    const std::optional<double> x = numberOf(a), y = numberOf(b);
    if (x && y) return *x < *y;
    if (x || y) return x.has_value();
    return a.compare(b) < 0;
  });
}

void DrawCross(const ReportObject& o, const QRectF& rect, std::vector<PreparedItem>& out) {
  const std::vector<CrossCell> cells = CrossCellsOf(o);
  std::vector<QString> rows, cols;
  std::map<std::pair<QString, QString>, double> sums;
  for (const CrossCell& c : cells) {
    if (std::find(rows.begin(), rows.end(), c.row) == rows.end()) rows.push_back(c.row);
    if (std::find(cols.begin(), cols.end(), c.column) == cols.end()) cols.push_back(c.column);
    sums[{c.row, c.column}] += c.value;
  }
  if (!o.property(QStringLiteral("DataSetName")).isEmpty()) {  // cells from a table: in ascending order
    SortCaptions(rows);
    SortCaptions(cols);
  }
  const bool totals = o.flag(QStringLiteral("ShowTotals"), true);
  const double cw = Mm(std::clamp(o.number(QStringLiteral("CellWidth"), 80), 4.0, 2000.0));
  const double ch = Mm(std::clamp(o.number(QStringLiteral("CellHeight"), 20), 4.0, 2000.0));
  const PreparedFont font = FontOfObject(o);
  PreparedFrame frame;
  frame.left = frame.top = frame.right = frame.bottom = true;
  auto cell = [&](int r, int c, const QString& text, bool heading) {
    PreparedItem it;
    it.kind = PreparedItem::Kind::Text;
    it.rectMm = QRectF(rect.left() + c * cw, rect.top() + r * ch, cw, ch);
    it.text = text;
    it.font = font;
    it.font.bold = heading;
    it.frame = frame;
    it.hAlign = heading ? PreparedItem::HAlign::Center : PreparedItem::HAlign::Right;
    it.vAlign = PreparedItem::VAlign::Center;
    it.wordWrap = false;
    if (heading) it.fill = QColor(230, 230, 230);
    it.flowsOver = r > 0;  // the caption row stays with the band
    out.push_back(std::move(it));
  };
  auto number = [](double v) { return QString::fromStdString(FormatShortest(std::round(v * 1e6) / 1e6)); };
  const QString total = o.property(QStringLiteral("TotalText"), QStringLiteral("Total"));
  cell(0, 0, o.property(QStringLiteral("CornerText")), true);
  for (std::size_t c = 0; c < cols.size(); ++c) cell(0, static_cast<int>(c) + 1, cols[c], true);
  if (totals) cell(0, static_cast<int>(cols.size()) + 1, total, true);
  std::vector<double> colTotals(cols.size(), 0);
  double grand = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int y = static_cast<int>(r) + 1;
    cell(y, 0, rows[r], true);
    double rowTotal = 0;
    for (std::size_t c = 0; c < cols.size(); ++c) {
      auto it = sums.find({rows[r], cols[c]});
      if (it == sums.end()) {
        cell(y, static_cast<int>(c) + 1, QString(), false);
        continue;
      }
      cell(y, static_cast<int>(c) + 1, number(it->second), false);
      rowTotal += it->second;
      colTotals[c] += it->second;
    }
    grand += rowTotal;
    if (totals) cell(y, static_cast<int>(cols.size()) + 1, number(rowTotal), false);
  }
  if (totals) {
    const int y = static_cast<int>(rows.size()) + 1;
    cell(y, 0, total, true);
    for (std::size_t c = 0; c < cols.size(); ++c) cell(y, static_cast<int>(c) + 1, number(colTotals[c]), false);
    cell(y, static_cast<int>(cols.size()) + 1, number(grand), false);
  }
}

// ---------------------------------------------------------------- OLE

void DrawOle(const ReportObject& o, const QRectF& rect, std::vector<PreparedItem>& out) {
  PreparedItem it;
  it.kind = PreparedItem::Kind::Picture;
  it.rectMm = rect;
  it.picture = o.picture();
  it.fill = ColourFromTColor(o.property(QStringLiteral("Color")), QColor());
  it.frame = FrameOfObject(o);
  if (it.picture.isNull()) {  // no picture stored: an empty frame where the object would be
    LogReportOnce(QStringLiteral("OLE object %1 has no stored picture; drawn as an empty frame").arg(o.name()));
    it.frame.left = it.frame.top = it.frame.right = it.frame.bottom = true;
  }
  out.push_back(std::move(it));
}

}  // namespace

void AddExtraObjectKinds(std::map<QString, ObjectDrawer>& drawers, const ObjectDrawer& lineChart) {
  drawers[QStringLiteral("TfrxBarCodeView")] = DrawBarcode;
  drawers[QStringLiteral("TfrxBarcode2DView")] = DrawBarcode;
  drawers[QStringLiteral("TfrxRichView")] = DrawRich;
  drawers[QStringLiteral("TfrxCheckBoxView")] = DrawCheckBox;
  drawers[QStringLiteral("TfrxChartView")] = ChartDrawer(lineChart);
  drawers[QStringLiteral("TfrxCrossView")] = DrawCross;
  drawers[QStringLiteral("TfrxDBCrossView")] = DrawCross;
  drawers[QStringLiteral("TfrxOLEView")] = DrawOle;
}

namespace {

bool AllDigits(const QByteArray& b) {
  return !b.isEmpty() && std::all_of(b.begin(), b.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct BarTypeInfo {
  const char* name;  // the format's BarType, compared without regard to case
  int symbology;     // zint's; 0: none
  bool matrix;       // a two-dimensional symbol (square modules)
};

// The bar types of TfrxBarCodeView (FastReport 3: bcCode_2_5_interleaved ... bcCodeEAN128C) and the ones later
// versions added, each with the zint symbology that draws it.
const BarTypeInfo kBarTypes[] = {
    {"bcCode_2_5_interleaved", BARCODE_C25INTER, false},
    {"bcCode_2_5_industrial", BARCODE_C25IND, false},
    {"bcCode_2_5_matrix", BARCODE_C25STANDARD, false},
    {"bcCode39", BARCODE_CODE39, false},
    {"bcCode39Extended", BARCODE_EXCODE39, false},
    {"bcCode128", BARCODE_CODE128, false},
    {"bcCode128A", BARCODE_CODE128, false},
    {"bcCode128B", BARCODE_CODE128B, false},
    {"bcCode128C", BARCODE_CODE128, false},
    {"bcCode93", BARCODE_CODE93, false},
    {"bcCode93Extended", BARCODE_CODE93, false},  // Code 93 as zint draws it holds all of ASCII
    {"bcCodeMSI", BARCODE_MSI_PLESSEY, false},
    {"bcCodePostNet", BARCODE_POSTNET, false},
    {"bcCodeCodabar", BARCODE_CODABAR, false},
    {"bcCodeEAN8", BARCODE_EANX, false},
    {"bcCodeEAN13", BARCODE_EANX, false},
    {"bcCodeUPC_A", BARCODE_UPCA, false},
    {"bcCodeUPC_E0", BARCODE_UPCE, false},
    {"bcCodeUPC_E1", BARCODE_UPCE, false},
    {"bcCodeUPC_Supp2", BARCODE_EANX, false},
    {"bcCodeUPC_Supp5", BARCODE_EANX, false},
    {"bcCodeEAN128", BARCODE_GS1_128, false},
    {"bcCodeEAN128A", BARCODE_GS1_128, false},
    {"bcCodeEAN128B", BARCODE_GS1_128, false},
    {"bcCodeEAN128C", BARCODE_GS1_128, false},
    {"bcGS1Code128", BARCODE_GS1_128, false},
    {"bcCode11", BARCODE_CODE11, false},
    {"bcCodeUSPSIntelligentMail", BARCODE_USPS_IMAIL, false},
    {"bcCodePlessey", BARCODE_PLESSEY, false},
    {"bcCodeTelepen", BARCODE_TELEPEN, false},
    {"bcCodeQR", BARCODE_QRCODE, true},
    {"bcQR", BARCODE_QRCODE, true},
    {"bcCodeDataMatrix", BARCODE_DATAMATRIX, true},
    {"bcDataMatrix", BARCODE_DATAMATRIX, true},
    {"bcCodePDF417", BARCODE_PDF417, true},
    {"bcPDF417", BARCODE_PDF417, true},
    {"bcCodeAztec", BARCODE_AZTEC, true},
    {"bcAztec", BARCODE_AZTEC, true},
    {"bcCodeMaxiCode", BARCODE_MAXICODE, true},
    {"bcMaxiCode", BARCODE_MAXICODE, true},
};

const BarTypeInfo* BarTypeOf(const QString& barType) {
  for (const BarTypeInfo& t : kBarTypes)
    if (barType.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0) return &t;
  return nullptr;
}

// The data as zint takes it for the type (with the symbology to use), or an error: the EAN and UPC types take
// their digits with or without the check digit (a wrong one is refused), UPC-E1 gets its number system 1, Codabar
// its start and stop characters when the data has none, EAN-128 its application identifiers in brackets.
struct PreparedData {
  int symbology = 0;
  QByteArray bytes;
  bool gs1Parentheses = false;
  QString error;
};

PreparedData PrepareBarcodeData(const QString& barType, int symbology, const QString& data) {
  PreparedData out;
  out.symbology = symbology;
  out.bytes = data.toUtf8();
  const QByteArray& b = out.bytes;
  const QString t = barType.toLower();
  auto need = [&](const char* what) {
    out.error = QStringLiteral("%1 needs %2, not \"%3\"").arg(barType, QLatin1String(what), data);
  };
  if (t == u"bccodeean13") {
    if (!AllDigits(b) || (b.size() != 12 && b.size() != 13)) need("12 or 13 digits");
    else if (b.size() == 13) out.symbology = BARCODE_EANX_CHK;
  } else if (t == u"bccodeean8") {
    if (!AllDigits(b) || (b.size() != 7 && b.size() != 8)) need("7 or 8 digits");
    else if (b.size() == 8) out.symbology = BARCODE_EANX_CHK;
  } else if (t == u"bccodeupc_a") {
    if (!AllDigits(b) || (b.size() != 11 && b.size() != 12)) need("11 or 12 digits");
    else if (b.size() == 12) out.symbology = BARCODE_UPCA_CHK;
  } else if (t == u"bccodeupc_e0" || t == u"bccodeupc_e1") {
    const char system = t == u"bccodeupc_e1" ? '1' : '0';
    // Six digits, or seven with the number system first, or eight with the check digit last.
    if (AllDigits(b) && b.size() == 6) out.bytes.prepend(system);
    if (!AllDigits(out.bytes) || out.bytes.size() < 7 || out.bytes.size() > 8 || out.bytes[0] != system) {
      need(system == '1' ? "6 digits (or 7 starting with 1, 8 with the check digit)"
                         : "6 digits (or 7 starting with 0, 8 with the check digit)");
    } else if (out.bytes.size() == 8) {
      out.symbology = BARCODE_UPCE_CHK;
    }
  } else if (t == u"bccodeupc_supp2") {
    if (!AllDigits(b) || b.size() != 2) need("2 digits");
  } else if (t == u"bccodeupc_supp5") {
    if (!AllDigits(b) || b.size() != 5) need("5 digits");
  } else if (t.startsWith(u"bccode_2_5") || t == u"bccodepostnet" || t == u"bccodemsi") {
    if (!AllDigits(b)) need("digits");
  } else if (t == u"bccodecodabar") {
    auto startStop = [](char c) { return (c >= 'A' && c <= 'D') || (c >= 'a' && c <= 'd'); };
    if (!b.isEmpty() && !(startStop(b.front()) && startStop(b.back()) && b.size() >= 2)) {
      out.bytes.prepend('A');
      out.bytes.append('B');
    }
  } else if (out.symbology == BARCODE_GS1_128) {
    // Application identifiers as "(01)..." or "[01]..."; plain data is drawn as Code 128.
    if (b.startsWith('(')) out.gs1Parentheses = true;
    else if (!b.startsWith('[')) out.symbology = BARCODE_CODE128;
  }
  return out;
}

}  // namespace

bool IsKnownBarType(const QString& barType) { return BarTypeOf(barType) != nullptr; }

BarcodeSymbol EncodeBarcode(const QString& barType, const QString& data) {
  BarcodeSymbol out;
  const BarTypeInfo* type = BarTypeOf(barType);
  if (!type || !type->symbology) {
    out.error = QStringLiteral("bar type \"%1\" is not one this program can draw").arg(barType);
    return out;
  }
  out.matrix = type->matrix;
  if (data.isEmpty()) {
    out.error = QStringLiteral("no data");
    return out;
  }
  const PreparedData prepared = PrepareBarcodeData(barType, type->symbology, data);
  if (!prepared.error.isEmpty()) {
    out.error = prepared.error;
    return out;
  }
  std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> sym(ZBarcode_Create(), ZBarcode_Delete);
  if (!sym) {
    out.error = QStringLiteral("out of memory");
    return out;
  }
  sym->symbology = prepared.symbology;
  sym->show_hrt = 0;
  sym->input_mode = prepared.symbology == BARCODE_GS1_128 ? GS1_MODE : UNICODE_MODE;
  if (prepared.gs1Parentheses) sym->input_mode |= GS1PARENS_MODE;
  const QByteArray& bytes = prepared.bytes;
  const int rc = ZBarcode_Encode_and_Buffer_Vector(sym.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                   static_cast<int>(bytes.size()), 0);
  if (rc >= ZINT_ERROR || !sym->vector) {
    out.error = QString::fromUtf8(sym->errtxt);
    if (out.error.isEmpty()) out.error = QStringLiteral("the data cannot be encoded");
    return out;
  }
  out.size = QSizeF(sym->vector->width, sym->vector->height);
  for (const zint_vector_rect* r = sym->vector->rectangles; r; r = r->next)
    if (r->colour == -1 || r->colour == 7) out.bars.emplace_back(r->x, r->y, r->width, r->height);
  // MaxiCode draws hexagons, not rectangles.
  for (const zint_vector_hexagon* h = sym->vector->hexagons; h; h = h->next) {
    const double d = h->diameter;
    out.bars.emplace_back(h->x - d / 2, h->y - d / 2, d, d);
  }
  return out;
}

QString BarcodeDataOf(const ReportObject& view) {
  QString expr = view.property(QStringLiteral("Expression")).trimmed();
  // A string constant of the script: 'text' (a quote inside written twice) or "text".
  if (expr.size() >= 2 &&
      ((expr.front() == u'\'' && expr.back() == u'\'') || (expr.front() == u'"' && expr.back() == u'"'))) {
    const QChar q = expr.front();
    return expr.mid(1, expr.size() - 2).replace(QString(2, q), QString(q));
  }
  if (expr.startsWith(QLatin1Char('[')) && expr.endsWith(QLatin1Char(']')))
    expr = expr.mid(1, expr.size() - 2).trimmed();
  if (expr.startsWith(QLatin1Char('<')) && expr.endsWith(QLatin1Char('>')))
    expr = expr.mid(1, expr.size() - 2).trimmed();
  if (!expr.isEmpty()) {
    if (const ReportObject* memo = FindIn(*RootOf(view), expr); memo && memo != &view) return memo->text();
    LogReportOnce(QStringLiteral("bar code %1: the expression %2 names nothing this report has; its Text is drawn")
                      .arg(view.name(), view.property(QStringLiteral("Expression"))));
  }
  return view.text();
}

// ---------------------------------------------------------------- RTF

namespace {

struct RtfState {
  bool bold = false, italic = false, underline = false;
  double sizePt = 12;
  int colour = 0;
  PreparedItem::HAlign align = PreparedItem::HAlign::Left;
  bool skip = false;     // a destination whose text is not shown
  bool colours = false;  // inside the colour table
};

}  // namespace

RichText ParseRtf(const QByteArray& rtf) {
  RichText out;
  std::vector<QColor> table;
  int red = 0, green = 0, blue = 0;
  bool anyComponent = false;
  std::vector<RtfState> stack{RtfState{}};
  RichParagraph para;
  QByteArray ansi;  // \'hh bytes waiting to be decoded as GBK
  int ucSkip = 1, pendingSkip = 0;
  auto emitRun = [&](const QString& t) {
    const RtfState& st = stack.back();
    if (t.isEmpty() || st.skip || st.colours) return;
    RichRun run;
    run.text = t;
    run.bold = st.bold, run.italic = st.italic, run.underline = st.underline, run.sizePt = st.sizePt;
    if (st.colour > 0 && st.colour < static_cast<int>(table.size())) run.colour = table[st.colour];
    if (!para.runs.empty()) {
      RichRun probe = para.runs.back();
      probe.text = run.text;
      if (probe == run) {
        para.runs.back().text += run.text;
        return;
      }
    }
    para.runs.push_back(std::move(run));
  };
  // Text bytes and \'hh escapes are the document's code page (GBK; ASCII the same).
  auto flushAnsi = [&] {
    if (ansi.isEmpty()) return;
    QStringDecoder gbk("GB18030");
    const QString t = gbk(ansi);
    ansi.clear();
    emitRun(t);
  };
  auto addText = [&](const QString& t) {
    flushAnsi();
    emitRun(t);
  };
  auto endParagraph = [&] {
    flushAnsi();
    para.align = stack.back().align;
    out.push_back(std::move(para));
    para = RichParagraph{};
  };
  static const std::set<QByteArray> skipped = {
      "fonttbl",   "stylesheet",        "info",      "pict",      "object",      "header", "footer",
      "listtable", "listoverridetable", "generator", "themedata", "latentstyles"};
  const qsizetype n = rtf.size();
  bool groupStart = false;
  constexpr std::size_t kMaxRtfDepth = 200;
  qsizetype tooDeep = 0;
  for (qsizetype i = 0; i < n;) {
    const char c = rtf[i];
    if (c == '{') {
      flushAnsi();
      // Groups nested deeper than any document has share their parent's state (a damaged file is not walked into).
      if (stack.size() < kMaxRtfDepth) stack.push_back(stack.back());
      else ++tooDeep;
      groupStart = true;
      ++i;
      continue;
    }
    if (c == '}') {
      flushAnsi();
      if (tooDeep > 0) --tooDeep;
      else if (stack.size() > 1) stack.pop_back();
      groupStart = false;
      ++i;
      continue;
    }
    if (c == '\\') {
      ++i;
      if (i >= n) break;
      const char d = rtf[i];
      if (d == '\'') {
        if (i + 2 < n) {
          bool ok = false;
          const int v = rtf.mid(i + 1, 2).toInt(&ok, 16);
          if (ok) {
            if (pendingSkip > 0) --pendingSkip;
            else ansi.append(static_cast<char>(v));
          }
        }
        i += 3;
        groupStart = false;
        continue;
      }
      if (d == '*') {
        stack.back().skip = true;
        ++i;
        continue;
      }
      if (!std::isalpha(static_cast<unsigned char>(d))) {  // a control symbol
        flushAnsi();
        if (d == '\\' || d == '{' || d == '}') addText(QString(QLatin1Char(d)));
        else if (d == '~') addText(QString(QChar(0xA0)));
        else if (d == '\n' || d == '\r') endParagraph();
        ++i;
        groupStart = false;
        continue;
      }
      qsizetype j = i;
      while (j < n && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
      const QByteArray word = rtf.mid(i, j - i);
      bool hasParam = false;
      int param = 0;
      qsizetype k = j;
      if (k < n && (rtf[k] == '-' || std::isdigit(static_cast<unsigned char>(rtf[k])))) {
        const bool negative = rtf[k] == '-';
        qsizetype m = negative ? k + 1 : k;
        long long v = 0;
        for (; m < n && std::isdigit(static_cast<unsigned char>(rtf[m])); ++m)
          v = std::min(v * 10 + (rtf[m] - '0'), 1LL << 31);
        param = static_cast<int>(std::clamp(negative ? -v : v, -(1LL << 31), (1LL << 31) - 1));
        hasParam = m > (negative ? k + 1 : k);
        k = m;
      }
      if (k < n && rtf[k] == ' ') ++k;
      i = k;
      if (word != "u" && word != "uc") flushAnsi();
      RtfState& st = stack.back();
      const bool on = !hasParam || param != 0;
      if (groupStart && skipped.contains(word)) st.skip = true;
      groupStart = false;
      if (word == "colortbl") {
        st.colours = true;
        red = green = blue = 0;
        anyComponent = false;
      } else if (word == "red") red = param, anyComponent = true;
      else if (word == "green") green = param, anyComponent = true;
      else if (word == "blue") blue = param, anyComponent = true;
      else if (word == "b") st.bold = on;
      else if (word == "i") st.italic = on;
      else if (word == "ul") st.underline = on;
      else if (word == "ulnone") st.underline = false;
      else if (word == "fs" && hasParam && param > 0) st.sizePt = std::clamp(param / 2.0, 1.0, 500.0);
      else if (word == "cf") st.colour = std::max(0, param);
      else if (word == "plain") {
        st.bold = st.italic = st.underline = false;
        st.sizePt = 12;
        st.colour = 0;
      } else if (word == "pard") st.align = PreparedItem::HAlign::Left;
      else if (word == "ql") st.align = PreparedItem::HAlign::Left;
      else if (word == "qc") st.align = PreparedItem::HAlign::Center;
      else if (word == "qr") st.align = PreparedItem::HAlign::Right;
      else if (word == "qj") st.align = PreparedItem::HAlign::Justify;
      else if (word == "par") endParagraph();
      else if (word == "line") addText(QStringLiteral("\n"));
      else if (word == "tab") addText(QStringLiteral("\t"));
      else if (word == "uc") ucSkip = std::max(0, param);
      else if (word == "u" && hasParam) {
        flushAnsi();
        addText(QString(QChar(static_cast<char16_t>(param < 0 ? param + 65536 : param))));
        pendingSkip = ucSkip;
      }
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    groupStart = false;
    RtfState& st = stack.back();
    if (st.colours) {
      if (c == ';') {
        table.push_back(anyComponent ? QColor(red, green, blue) : QColor());
        red = green = blue = 0;
        anyComponent = false;
      }
      ++i;
      continue;
    }
    // Plain text up to the next control character.
    qsizetype j = i;
    while (j < n && rtf[j] != '\\' && rtf[j] != '{' && rtf[j] != '}' && rtf[j] != '\r' && rtf[j] != '\n') ++j;
    QByteArray chunk = rtf.mid(i, j - i);
    if (pendingSkip > 0) {
      const qsizetype drop = std::min<qsizetype>(pendingSkip, chunk.size());
      chunk.remove(0, drop);
      pendingSkip -= static_cast<int>(drop);
    }
    ansi.append(chunk);
    i = j;
  }
  flushAnsi();
  if (!para.runs.empty()) endParagraph();
  // The default colour of entry 0 ("auto") is black.
  for (RichParagraph& p : out)
    for (RichRun& r : p.runs)
      if (!r.colour.isValid()) r.colour = Qt::black;
  return out;
}

QByteArray WriteRtf(const RichText& text, const QString& fontFamily) {
  std::vector<QColor> colours;
  for (const RichParagraph& p : text)
    for (const RichRun& r : p.runs)
      if (std::find(colours.begin(), colours.end(), r.colour) == colours.end()) colours.push_back(r.colour);
  QByteArray out = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 ";
  out += fontFamily.toUtf8() + ";}}\r\n{\\colortbl ;";
  for (const QColor& c : colours)
    out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
           QByteArray::number(c.blue()) + ";";
  out += "}\r\n\\uc1";
  for (const RichParagraph& p : text) {
    out += "\\pard";
    switch (p.align) {
      case PreparedItem::HAlign::Center: out += "\\qc"; break;
      case PreparedItem::HAlign::Right: out += "\\qr"; break;
      case PreparedItem::HAlign::Justify: out += "\\qj"; break;
      default: out += "\\ql"; break;
    }
    for (const RichRun& r : p.runs) {
      const int ci = static_cast<int>(std::find(colours.begin(), colours.end(), r.colour) - colours.begin()) + 1;
      out += "{\\plain\\f0\\fs" + QByteArray::number(std::lround(r.sizePt * 2)) + "\\cf" + QByteArray::number(ci);
      if (r.bold) out += "\\b";
      if (r.italic) out += "\\i";
      if (r.underline) out += "\\ul";
      out += ' ';
      for (QChar ch : r.text) {
        const char16_t u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') out += '\\', out += static_cast<char>(u);
        else if (u == '\n') out += "\\line ";
        else if (u == '\t') out += "\\tab ";
        else if (u >= 0x20 && u < 0x80) out += static_cast<char>(u);
        else out += "\\u" + QByteArray::number(static_cast<qint16>(u)) + "?";
      }
      out += '}';
    }
    out += "\\par\r\n";
  }
  out += "}";
  return out;
}

// A rich view keeps its text the way the format stores what a view writes itself: "PropData", the hex of a stream of
// entries, each a name (a length byte, then the name), a value-type byte and the value. The text is the entry
// "RichEdit", binary (type 0x0A: a 32-bit little-endian length, then that many bytes): the RTF as the rich-edit
// control streams it, a NUL byte last. A zero length byte ends the stream. Templates of our own earlier builds held
// the bare RTF's hex in "RichEdit.PropData" instead.
namespace {

constexpr char kBinaryValue = 0x0A;
const QByteArray kRichEditEntry = QByteArrayLiteral("RichEdit");

quint32 LittleEndian32(const QByteArray& data, qsizetype at) {
  quint32 v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(data[at + i]);
  return v;
}

QByteArray WithoutTrailingNuls(QByteArray rtf) {
  while (rtf.endsWith('\0')) rtf.chop(1);
  return rtf;
}

// The RichEdit entry's bytes; what a damaged stream still holds of them, with one log line.
QByteArray RtfOfPropertyStream(const QByteArray& data, const QString& viewName) {
  auto damaged = [&](const char* what) {
    LogReportOnce(
        QStringLiteral("rich text %1: its stored text is damaged (%2)").arg(viewName, QString::fromLatin1(what)));
  };
  if (data.startsWith('{')) return WithoutTrailingNuls(data);  // bare RTF, as some writers leave it
  qsizetype at = 0;
  while (at < data.size()) {
    const int nameLength = static_cast<unsigned char>(data[at]);
    if (nameLength == 0) break;  // the end of the entries
    if (at + 1 + nameLength + 1 > data.size()) {
      damaged("an entry is cut off");
      return {};
    }
    const QByteArray name = data.mid(at + 1, nameLength);
    const char type = data[at + 1 + nameLength];
    at += 1 + nameLength + 1;
    if (type != kBinaryValue) {
      damaged("an entry of a kind that is not read");
      return {};
    }
    if (at + 4 > data.size()) {
      damaged("a length is cut off");
      return {};
    }
    const quint32 length = LittleEndian32(data, at);
    at += 4;
    const qsizetype available = data.size() - at;
    if (name == kRichEditEntry) {
      if (length > static_cast<quint32>(available)) damaged("the text is shorter than its length says");
      return WithoutTrailingNuls(data.mid(at, std::min<qsizetype>(available, length)));
    }
    if (length > static_cast<quint32>(available)) break;
    at += length;
  }
  damaged("no RichEdit entry");
  return {};
}

}  // namespace

QByteArray RtfOf(const ReportObject& view) {
  if (view.hasProperty(QStringLiteral("PropData")))
    return RtfOfPropertyStream(QByteArray::fromHex(view.property(QStringLiteral("PropData")).toLatin1()), view.name());
  return WithoutTrailingNuls(QByteArray::fromHex(view.property(QStringLiteral("RichEdit.PropData")).toLatin1()));
}

void SetRtf(ReportObject& view, const QByteArray& rtf) {
  QByteArray text = rtf;
  if (!text.endsWith('\0')) text.append('\0');
  const quint32 length = static_cast<quint32>(text.size());
  QByteArray stream;
  stream.append(static_cast<char>(kRichEditEntry.size()));
  stream.append(kRichEditEntry);
  stream.append(kBinaryValue);
  for (int i = 0; i < 4; ++i) stream.append(static_cast<char>(length >> (8 * i) & 0xFF));
  stream.append(text);
  view.removeProperty(QStringLiteral("RichEdit.PropData"));
  view.setProperty(QStringLiteral("PropData"), QString::fromLatin1(stream.toHex().toUpper()));
}

void FillTextDocument(QTextDocument& doc, const RichText& text, double pixelsPerPt) {
  doc.clear();
  QTextCursor cur(&doc);
  bool first = true;
  for (const RichParagraph& p : text) {
    QTextBlockFormat bf;
    switch (p.align) {
      case PreparedItem::HAlign::Center: bf.setAlignment(Qt::AlignHCenter); break;
      case PreparedItem::HAlign::Right: bf.setAlignment(Qt::AlignRight); break;
      case PreparedItem::HAlign::Justify: bf.setAlignment(Qt::AlignJustify); break;
      default: bf.setAlignment(Qt::AlignLeft); break;
    }
    if (first) cur.setBlockFormat(bf);
    else cur.insertBlock(bf);
    first = false;
    for (const RichRun& r : p.runs) {
      QTextCharFormat cf;
      QFont f(QStringLiteral("DejaVu Sans"));
      f.setPixelSize(std::max(1, static_cast<int>(std::lround(r.sizePt * pixelsPerPt))));
      f.setBold(r.bold);
      f.setItalic(r.italic);
      f.setUnderline(r.underline);
      cf.setFont(f);
      cf.setForeground(r.colour);
      QString t = r.text;
      t.replace(QLatin1Char('\n'), QChar(0x2028));
      cur.insertText(t, cf);
    }
  }
}

std::vector<CrossCell> CrossCellsOf(const ReportObject& view) {
  std::vector<CrossCell> out;
  for (const QString& entry : view.property(QStringLiteral("Cells")).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QStringList f = entry.split(QLatin1Char('|'));
    if (f.size() != 3) continue;
    const std::optional<double> v = ParseFloat(f[2].trimmed().toStdString());
    if (!v || !std::isfinite(*v)) continue;
    out.push_back({f[0], f[1], *v});
  }
  return out;
}

void SetCrossCells(ReportObject& view, const std::vector<CrossCell>& cells) {
  QStringList parts;
  auto clean = [](QString s) {
    return s.replace(QLatin1Char('|'), QLatin1Char('/')).replace(QLatin1Char(';'), QLatin1Char(','));
  };
  for (const CrossCell& c : cells)
    parts << clean(c.row) + QLatin1Char('|') + clean(c.column) + QLatin1Char('|') +
                 QString::fromStdString(FormatShortest(c.value));
  view.setProperty(QStringLiteral("Cells"),
                   parts.join(QLatin1Char(';')) + (parts.isEmpty() ? QString() : QStringLiteral(";")));
}

namespace {

// The column whose caption is field (case and surrounding spaces aside), or -1.
int ColumnOf(const ReportTable& table, const QString& field) {
  const QString want = field.trimmed();
  for (int i = 0; i < table.captions.size(); ++i)
    if (table.captions[i].trimmed().compare(want, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

}  // namespace

std::vector<CrossCell> CrossCellsFromTable(const ReportObject& view, const ReportTable& table) {
  const QString rowField = view.property(QStringLiteral("RowField"));
  const QString columnField = view.property(QStringLiteral("ColumnField"));
  const QString cellField = view.property(QStringLiteral("CellField"));
  const QString function = view.property(QStringLiteral("CellFunction"),
                                         cellField.isEmpty() ? QStringLiteral("Count") : QStringLiteral("Sum"));
  const bool sum = function.compare(QStringLiteral("Sum"), Qt::CaseInsensitive) == 0;
  if (!sum && function.compare(QStringLiteral("Count"), Qt::CaseInsensitive) != 0) {
    LogReportOnce(
        QStringLiteral("cross-table %1: cell function \"%2\" is not known (Sum or Count)").arg(view.name(), function));
    return {};
  }
  const QString source = view.property(QStringLiteral("DataSetName"));
  auto missing = [&](const QString& what, const QString& field) {
    LogReportOnce(
        QStringLiteral("cross-table %1: %2 has no column \"%3\" for its %4").arg(view.name(), source, field, what));
  };
  const int rowColumn = ColumnOf(table, rowField);
  if (rowColumn < 0) {
    missing(QStringLiteral("rows"), rowField);
    return {};
  }
  const int columnColumn = columnField.trimmed().isEmpty() ? -1 : ColumnOf(table, columnField);
  if (!columnField.trimmed().isEmpty() && columnColumn < 0) {
    missing(QStringLiteral("columns"), columnField);
    return {};
  }
  const int cellColumn = cellField.trimmed().isEmpty() ? -1 : ColumnOf(table, cellField);
  if (sum && cellColumn < 0) {
    missing(QStringLiteral("cells"), cellField);
    return {};
  }
  const QString single = cellColumn >= 0 ? table.captions[cellColumn].trimmed() : QStringLiteral("Count");
  auto textAt = [](const QStringList& row, int column) {
    return column >= 0 && column < row.size() ? row[column] : QString();
  };
  std::vector<CrossCell> out;
  out.reserve(table.rows.size());
  for (const QStringList& row : table.rows) {
    CrossCell c;
    c.row = textAt(row, rowColumn).trimmed();
    c.column = columnColumn >= 0 ? textAt(row, columnColumn).trimmed() : single;
    c.value = 1;
    if (sum) {
      const std::optional<double> v = ParseFloat(textAt(row, cellColumn).trimmed().toStdString());
      if (!v || !std::isfinite(*v)) continue;  // no measurement to add
      c.value = *v;
    }
    out.push_back(std::move(c));
  }
  return out;
}

int FillCrossTables(ReportTemplate& tpl, const std::map<QString, ReportTable>& tables) {
  if (tpl.isEmpty() || tables.empty()) return 0;
  int filled = 0;
  tpl.root()->forEach([&](ReportObject& o) {
    if (o.className() != u"TfrxCrossView" && o.className() != u"TfrxDBCrossView") return;
    const QString source = o.property(QStringLiteral("DataSetName"));
    if (source.isEmpty()) return;
    const auto it = tables.find(source);
    if (it == tables.end()) {
      LogReportOnce(QStringLiteral("cross-table %1: the report has no data set \"%2\"").arg(o.name(), source));
      return;
    }
    SetCrossCells(o, CrossCellsFromTable(o, it->second));
    ++filled;
  });
  return filled;
}

}  // namespace kqb::ui::report
