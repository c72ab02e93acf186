#include "app/ui/report/report_layout.h"

#include <QDate>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "app/ui/report/extra_objects.h"
#include "platform/debug_output.h"
#include "platform/numbers.h"

namespace kqb::ui::report {

// Each distinct thing left out of the drawing is logged once per run, not at every lay-out.
namespace {
std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}
std::function<void(const QString&)>& LogSink() {
  static std::function<void(const QString&)> sink;
  return sink;
}
}  // namespace

void LogReportOnce(const QString& what) {
  static std::set<QString> said;
  std::lock_guard lock(LogMutex());
  if (!said.insert(what).second) return;
  DebugOutput(("report: " + what + "\n").toStdString());
  if (LogSink()) LogSink()(what);
}

void SetReportLogSink(std::function<void(const QString&)> sink) {
  std::lock_guard lock(LogMutex());
  LogSink() = std::move(sink);
}

double NiceAxisStep(double span, int ticks) {
  if (!(span > 0)) return 1;
  const double raw = span / ticks;
  const double mag = std::pow(10, std::floor(std::log10(raw)));
  for (double f : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (raw <= f * mag) return f * mag;
  return 10 * mag;
}

namespace {

constexpr int kMaxRows = 10000;
constexpr std::size_t kMaxPages = 10000;

double Mm(double px) { return px / kPixelsPerMm; }

const std::set<QString>& CommonProperties() {
  static const std::set<QString> names = {
      "Name", "Left", "Top", "Width", "Height", "Visible", "ParentFont", "Font.Charset", "Font.Color", "Font.Height",
      "Font.Name", "Font.Style", "Frame.Typ", "Frame.Width", "Frame.Color", "Color", "HAlign", "VAlign", "WordWrap",
      "Text", "Memo.UTF8", "Memo.UTF8W", "GapX", "GapY", "Shape", "Picture.PropData", "KeepAspectRatio", "Stretched",
      "Center", "Diagonal", "AllowExpressions", "Memo.Text", "Memo.text", "AllowHTMLTags", "BeginColor", "EndColor",
      "Style", "Page", "FontStyle", "Zoom", "Rotation", "CalcCheckSum",
      // the extra kinds (extra_objects.h)
      "BarType", "Expression", "ShowText", "RichEdit.PropData", "PropData", "Checked", "CheckStyle", "CheckColor",
      "BottomAxisTitle", "LeftAxisTitle", "Cells", "CornerText", "TotalText", "CellWidth", "CellHeight", "ShowTotals",
      "DataSetName", "RowField", "ColumnField", "CellField", "CellFunction"};
  return names;
}

void LogUnknownProperties(const ReportObject& o) {
  for (const auto& [key, value] : o.properties())
    if (!CommonProperties().contains(key))
      LogReportOnce(QStringLiteral("property %1 of %2 is kept but not drawn").arg(key, o.className()));
}

// A font property from the object, else from the band or page it lies on.
QString FontProperty(const ReportObject& o, const QString& key) {
  for (const ReportObject* p = &o; p; p = p->parent())
    if (p->hasProperty(key)) return p->property(key);
  return {};
}

PreparedItem::ShapeKind ShapeOf(const QString& s) {
  if (s == u"skRoundRectangle") return PreparedItem::ShapeKind::RoundRectangle;
  if (s == u"skEllipse") return PreparedItem::ShapeKind::Ellipse;
  if (s == u"skTriangle") return PreparedItem::ShapeKind::Triangle;
  if (s == u"skDiamond") return PreparedItem::ShapeKind::Diamond;
  if (s == u"skDiagonal1") return PreparedItem::ShapeKind::Diagonal1;
  if (s == u"skDiagonal2") return PreparedItem::ShapeKind::Diagonal2;
  return PreparedItem::ShapeKind::Rectangle;
}

QString TickText(double v) { return QString::fromStdString(FormatShortest(std::round(v * 1000) / 1000)); }

// A line chart of one series: grid, ticks and the line, in the chart's rectangle.
void PaintLineChart(QPainter& p, const QRectF& r, const QVector<double>& xs, const QVector<double>& ys,
                    const QFont& baseFont) {
  double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin, ymax = 0;
  const qsizetype n = std::min(xs.size(), ys.size());
  for (qsizetype i = 0; i < n; ++i)
    if (std::isfinite(xs[i]) && std::isfinite(ys[i])) {
      xmin = std::min(xmin, xs[i]);
      xmax = std::max(xmax, xs[i]);
      ymax = std::max(ymax, ys[i]);
    }
  if (!(xmin < xmax)) xmin = 380, xmax = 780;
  const double ymin = 0;
  ymax = ymax <= 100 ? 100 : std::ceil(ymax / NiceAxisStep(ymax, 5)) * NiceAxisStep(ymax, 5);
  const double xstep = NiceAxisStep(xmax - xmin, 8), ystep = NiceAxisStep(ymax - ymin, 5);

  // Tick labels a little smaller than a memo's 10 points, scaled to the chart.
  QFont f = baseFont;
  const double line = std::max(4.0, std::min(r.height() / 14, r.width() / 30));
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(line * 0.75))));
  p.setFont(f);
  const QRectF plot = r.adjusted(line * 3.2, line * 0.6, -line, -line * 1.5);
  if (plot.width() <= 0 || plot.height() <= 0) return;
  auto px = [&](double x) { return plot.left() + (x - xmin) / (xmax - xmin) * plot.width(); };
  auto py = [&](double y) { return plot.bottom() - (y - ymin) / (ymax - ymin) * plot.height(); };
  QPen grid(QColor(190, 190, 190));
  grid.setWidthF(std::max(0.5, line / 20));
  grid.setStyle(Qt::DotLine);
  const double firstTick = std::ceil(xmin / xstep - 1e-9) * xstep;
  for (int i = 0; i < 1000; ++i) {
    const double x = firstTick + i * xstep;
    if (x > xmax + 1e-9) break;
    p.setPen(grid);
    p.drawLine(QPointF(px(x), plot.top()), QPointF(px(x), plot.bottom()));
    p.setPen(Qt::black);
    p.drawText(QRectF(px(x) - line * 2, plot.bottom(), line * 4, line * 1.4), Qt::AlignHCenter | Qt::AlignTop,
               TickText(x));
  }
  for (int i = 0; i < 1000; ++i) {
    const double y = ymin + i * ystep;
    if (y > ymax + 1e-9) break;
    p.setPen(grid);
    p.drawLine(QPointF(plot.left(), py(y)), QPointF(plot.right(), py(y)));
    p.setPen(Qt::black);
    p.drawText(QRectF(r.left(), py(y) - line / 2, plot.left() - r.left() - line * 0.3, line),
               Qt::AlignRight | Qt::AlignVCenter, TickText(y));
  }
  QPen axis(Qt::black);
  axis.setWidthF(std::max(0.5, line / 12));
  p.setPen(axis);
  p.setBrush(Qt::NoBrush);
  p.drawRect(plot);
  QPainterPath path;
  bool open = false;
  for (qsizetype i = 0; i < n; ++i) {
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) {
      open = false;
      continue;
    }
    const QPointF pt(px(xs[i]), py(std::clamp(ys[i], ymin, ymax)));
    if (open) {
      path.lineTo(pt);
    } else {
      path.moveTo(pt);
      open = true;
    }
  }
  p.save();
  p.setClipRect(plot, Qt::IntersectClip);
  QPen sp(QColor(200, 0, 0));
  sp.setWidthF(std::max(1.0, line / 8));
  p.setPen(sp);
  p.drawPath(path);
  p.restore();
}

void DrawMemo(const ReportObject& o, const QRectF& rect, std::vector<PreparedItem>& out) {
  PreparedItem it;
  it.kind = PreparedItem::Kind::Text;
  it.rectMm = rect;
  it.text = o.text();
  if (o.flag(QStringLiteral("AllowHTMLTags"), false)) {
    const MemoMarkup m = MemoMarkupOf(it.text);
    it.text = m.plain;
    if (m.tagged) it.html = m.html;
  }
  // Page numbers are put in once the whole report is laid out (below); a memo may turn expressions off.
  if (!o.flag(QStringLiteral("AllowExpressions"), true)) {
    it.text.replace(QLatin1Char('['), QChar(0xE000));
    it.html.replace(QLatin1Char('['), QChar(0xE000));
  }
  it.font = FontOfObject(o);
  it.frame = FrameOfObject(o);
  it.fill = ColourFromTColor(o.property(QStringLiteral("Color")), QColor());
  const QString h = o.property(QStringLiteral("HAlign"));
  it.hAlign = h == u"haRight"    ? PreparedItem::HAlign::Right
              : h == u"haCenter" ? PreparedItem::HAlign::Center
              : h == u"haBlock"  ? PreparedItem::HAlign::Justify
                                 : PreparedItem::HAlign::Left;
  const QString v = o.property(QStringLiteral("VAlign"));
  it.vAlign = v == u"vaBottom"   ? PreparedItem::VAlign::Bottom
              : v == u"vaCenter" ? PreparedItem::VAlign::Center
                                 : PreparedItem::VAlign::Top;
  it.wordWrap = o.flag(QStringLiteral("WordWrap"), true);
  it.autoWidth = o.flag(QStringLiteral("AutoWidth"), false);
  it.gapXMm = Mm(std::max(0.0, o.number(QStringLiteral("GapX"), 2)));
  it.gapYMm = Mm(std::max(0.0, o.number(QStringLiteral("GapY"), 1)));
  out.push_back(std::move(it));
}

// A dot-matrix memo: the printer's fixed-pitch characters (10 per inch), bold, italic and underline from its
// FontStyle bits.
void DrawDotMatrixMemo(const ReportObject& o, const QRectF& rect, std::vector<PreparedItem>& out) {
  const std::size_t first = out.size();
  DrawMemo(o, rect, out);
  for (std::size_t i = first; i < out.size(); ++i) {
    PreparedItem& it = out[i];
    it.font = PreparedFont{};
    it.font.family = QStringLiteral("Courier New");
    it.font.sizePt = 12;
    const int style = o.integer(QStringLiteral("FontStyle"), 0, 0, 0xFFFF);
    it.font.bold = style & 1;
    it.font.italic = style & 2;
    it.font.underline = style & 4;
    it.gapXMm = it.gapYMm = 0;
  }
}

// A dot-matrix line is a row (or column) of line characters: drawn through the middle of its box, across its
// longer side.
void DrawDotMatrixLine(const ReportObject& o, const QRectF& rect, std::vector<PreparedItem>& out) {
  PreparedItem it;
  it.kind = PreparedItem::Kind::Line;
  it.rectMm = rect;
  it.lineMm = rect.width() >= rect.height() ? QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y())
                                            : QLineF(rect.center().x(), rect.top(), rect.center().x(), rect.bottom());
  it.penWidthMm = Mm(1);
  it.penColour = ColourFromTColor(o.property(QStringLiteral("Frame.Color")), Qt::black);
  out.push_back(std::move(it));
}

// A printer command: nothing on paper; the dot-matrix export sends its bytes where it lies ("#27#64" is ESC @; other
// characters stand for themselves).
void DrawDotMatrixCommand(const ReportObject& o, const QRectF& rect, std::vector<PreparedItem>& out) {
  const QString command = o.property(QStringLiteral("Command"));
  QByteArray bytes;
  for (qsizetype i = 0; i < command.size(); ++i) {
    if (command[i] == u'#' && i + 1 < command.size() && command[i + 1].isDigit()) {
      int code = 0;
      while (i + 1 < command.size() && command[i + 1].isDigit() && code < 256)
        code = code * 10 + command[++i].digitValue();
      if (code < 256) bytes.append(static_cast<char>(code));
      continue;
    }
    const QChar c = command[i];
    if (c.unicode() < 0x80) bytes.append(static_cast<char>(c.unicode()));
  }
  if (bytes.isEmpty()) return;
  PreparedItem it;
  it.kind = PreparedItem::Kind::Text;
  it.rectMm = rect;
  it.printerCommand = bytes;
  out.push_back(std::move(it));
}

// A gradient: BeginColor to EndColor, left to right (gsHorizontal), top to bottom (gsVertical), to the middle and
// back (gsHorizCenter, gsVertCenter), from the middle out (gsElliptic, gsRectangle).
void DrawGradientView(const ReportObject& o, const QRectF& rect, std::vector<PreparedItem>& out) {
  PreparedItem it;
  it.kind = PreparedItem::Kind::Graphic;
  it.rectMm = rect;
  it.frame = FrameOfObject(o);
  const QColor begin = ColourFromTColor(o.property(QStringLiteral("BeginColor")), Qt::white);
  const QColor end = ColourFromTColor(o.property(QStringLiteral("EndColor")), QColor(128, 128, 128));
  const QString style = o.property(QStringLiteral("Style"), QStringLiteral("gsHorizontal"));
  it.paint = [begin, end, style](QPainter& p, const QRectF& r) {
    const QColor b = begin.isValid() ? begin : QColor(Qt::white), e = end.isValid() ? end : QColor(Qt::white);
    if (style == u"gsElliptic" || style == u"gsRectangle") {
      QRadialGradient g(r.center(), std::hypot(r.width(), r.height()) / 2);
      g.setColorAt(0, e);
      g.setColorAt(1, b);
      p.fillRect(r, g);
      return;
    }
    const bool vertical = style == u"gsVertical" || style == u"gsVertCenter";
    QLinearGradient g(r.topLeft(), vertical ? r.bottomLeft() : r.topRight());
    g.setColorAt(0, b);
    if (style == u"gsVertCenter" || style == u"gsHorizCenter") {
      g.setColorAt(0.5, e);
      g.setColorAt(1, b);
    } else {
      g.setColorAt(1, e);
    }
    p.fillRect(r, g);
  };
  out.push_back(std::move(it));
}

void DrawPictureView(const ReportObject& o, const QRectF& rect, std::vector<PreparedItem>& out) {
  PreparedItem it;
  it.kind = PreparedItem::Kind::Picture;
  it.rectMm = rect;
  it.picture = o.picture();
  it.keepAspect = o.flag(QStringLiteral("KeepAspectRatio"), true);
  it.frame = FrameOfObject(o);
  it.fill = ColourFromTColor(o.property(QStringLiteral("Color")), QColor());
  out.push_back(std::move(it));
}

void DrawLineView(const ReportObject& o, const QRectF& rect, std::vector<PreparedItem>& out) {
  PreparedItem it;
  it.kind = PreparedItem::Kind::Line;
  it.rectMm = rect;
  it.lineMm = QLineF(rect.topLeft(), rect.bottomRight());
  it.penWidthMm = Mm(std::max(0.1, o.number(QStringLiteral("Frame.Width"), 1)));
  it.penColour = ColourFromTColor(o.property(QStringLiteral("Frame.Color")), Qt::black);
  out.push_back(std::move(it));
}

void DrawShapeView(const ReportObject& o, const QRectF& rect, std::vector<PreparedItem>& out) {
  PreparedItem it;
  it.kind = PreparedItem::Kind::Shape;
  it.rectMm = rect;
  it.shape = ShapeOf(o.property(QStringLiteral("Shape")));
  it.penWidthMm = Mm(std::max(0.1, o.number(QStringLiteral("Frame.Width"), 1)));
  it.penColour = ColourFromTColor(o.property(QStringLiteral("Frame.Color")), Qt::black);
  it.fill = ColourFromTColor(o.property(QStringLiteral("Color")), QColor());
  out.push_back(std::move(it));
}

void DrawChartView(const ReportObject& o, const QRectF& rect, std::vector<PreparedItem>& out) {
  PreparedItem it;
  it.kind = PreparedItem::Kind::Graphic;
  it.rectMm = rect;
  it.frame = FrameOfObject(o);
  it.fill = ColourFromTColor(o.property(QStringLiteral("Color")), QColor());
  const QVector<double> xs = o.seriesX(), ys = o.seriesY();
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei")});
  it.paint = [xs, ys, font](QPainter& p, const QRectF& target) { PaintLineChart(p, target, xs, ys, font); };
  out.push_back(std::move(it));
}

std::map<QString, ObjectDrawer>& Drawers() {
  static std::map<QString, ObjectDrawer> drawers = [] {
    std::map<QString, ObjectDrawer> d = {{QStringLiteral("TfrxMemoView"), DrawMemo},
                                         {QStringLiteral("TfrxSysMemoView"), DrawMemo},
                                         {QStringLiteral("TfrxPictureView"), DrawPictureView},
                                         {QStringLiteral("TfrxLineView"), DrawLineView},
                                         {QStringLiteral("TfrxShapeView"), DrawShapeView},
                                         {QStringLiteral("TfrxChartView"), DrawChartView},
                                         {QStringLiteral("TfrxGradientView"), DrawGradientView},
                                         {QStringLiteral("TfrxDMPMemoView"), DrawDotMatrixMemo},
                                         {QStringLiteral("TfrxDMPLineView"), DrawDotMatrixLine},
                                         {QStringLiteral("TfrxDMPCommand"), DrawDotMatrixCommand}};
    AddExtraObjectKinds(d, DrawChartView);
    return d;
  }();
  return drawers;
}

std::mutex& DrawersMutex() {
  static std::mutex m;
  return m;
}

ObjectDrawer DrawerOf(const QString& className) {
  std::lock_guard lock(DrawersMutex());
  auto it = Drawers().find(className);
  return it == Drawers().end() ? ObjectDrawer() : it->second;
}

enum class BandRole { Title, Summary, PageHeader, PageFooter, Overlay, Body };

BandRole RoleOf(const QString& c) {
  if (c == u"TfrxReportTitle") return BandRole::Title;
  if (c == u"TfrxReportSummary") return BandRole::Summary;
  if (c == u"TfrxPageHeader") return BandRole::PageHeader;
  if (c == u"TfrxPageFooter") return BandRole::PageFooter;
  if (c == u"TfrxOverlay") return BandRole::Overlay;
  return BandRole::Body;
}

// What the placing of bands needs besides the band: the template (for the pages subreports name), the data row a
// band prints ([Line]) and how deep subreports nest.
struct PlaceContext {
  const ReportTemplate* tpl = nullptr;
  int line = 0;                    // the data band's row, from 1; 0 outside data bands
  int depth = 0;                   // subreports inside subreports
  long* subreportBands = nullptr;  // bands subreports may still place in this lay-out
};

constexpr int kMaxSubreportDepth = 8;
// Subreports of subreports, each with data bands of many rows, multiply: the lay-out stops placing them here.
constexpr long kMaxSubreportBands = 100000;

bool IsDataBand(const QString& c) {
  return c == u"TfrxMasterData" || c == u"TfrxDetailData" || c == u"TfrxSubdetailData" || c == u"TfrxDataBand4" ||
         c == u"TfrxDataBand5" || c == u"TfrxDataBand6";
}

int RowsOf(const ReportObject& band) {
  return IsDataBand(band.className()) ? band.integer(QStringLiteral("RowCount"), 1, 1, kMaxRows) : 1;
}

const ReportObject* PageNamed(const ReportTemplate& tpl, const QString& name) {
  for (const ReportObject* p : tpl.pages())
    if (p->name().compare(name, Qt::CaseInsensitive) == 0) return p;
  return nullptr;
}

double PlaceSubreport(const ReportObject& sub, QPointF originMm, PreparedPage& page, const PlaceContext& ctx);

// Appends the drawing of one view at its place; unknown kinds are left out with a log line. Returns how far below
// the origin the view reaches (a subreport as far as its bands go).
double PlaceObject(const ReportObject& o, QPointF originMm, const QString& bandName, PreparedPage& page,
                   const PlaceContext& ctx) {
  if (!o.flag(QStringLiteral("Visible"), true)) return 0;
  const double top = Mm(o.number(QStringLiteral("Top"))), height = Mm(o.number(QStringLiteral("Height")));
  if (o.className() == u"TfrxSubreport") {
    const double used = PlaceSubreport(o, originMm + QPointF(Mm(o.number(QStringLiteral("Left"))), top), page, ctx);
    return top + std::max(height, used);
  }
  const ObjectDrawer drawer = DrawerOf(o.className());
  if (!drawer) {
    LogReportOnce(QStringLiteral("object %1 (%2) is kept but not drawn").arg(o.name(), o.className()));
    return 0;
  }
  LogUnknownProperties(o);
  const QRectF rect(originMm.x() + Mm(o.number(QStringLiteral("Left"))), originMm.y() + top,
                    Mm(o.number(QStringLiteral("Width"))), height);
  const std::size_t first = page.items.size();
  drawer(o, rect, page.items);
  for (std::size_t i = first; i < page.items.size(); ++i) {
    PreparedItem& it = page.items[i];
    it.objectName = o.name();
    it.bandName = bandName;
    if (ctx.line > 0 && it.kind == PreparedItem::Kind::Text) {
      // The row number of the data band: [Line] and [Line#] (one numbering: there are no groups to restart it).
      for (QString* t : {&it.text, &it.html}) {
        t->replace(QLatin1String("[Line#]"), QString::number(ctx.line));
        t->replace(QLatin1String("[Line]"), QString::number(ctx.line));
      }
    }
  }
  return top + height;
}

// One band at yMm; returns the height it takes (more than its own where a subreport in it reaches further).
double PlaceBand(const ReportObject& band, double yMm, double leftMm, PreparedPage& page, const PlaceContext& ctx) {
  const double h = Mm(std::max(0.0, band.number(QStringLiteral("Height"))));
  page.bands.push_back({band.name(), yMm, h});
  const QPointF origin(leftMm + Mm(band.number(QStringLiteral("Left"))), yMm);
  double used = h;
  for (const auto& c : band.children()) used = std::max(used, PlaceObject(*c, origin, band.name(), page, ctx));
  return used;
}

double PlaceBand(const ReportObject& band, double yMm, const PageSetup& ps, PreparedPage& page,
                 const PlaceContext& ctx) {
  return PlaceBand(band, yMm, ps.marginLeftMm, page, ctx);
}

// The page a subreport names, drawn in place band by band: its titles, its body bands in design order (data bands
// as many times as their rows), its summaries; page headers and footers belong to pages and are left out.
double PlaceSubreport(const ReportObject& sub, QPointF originMm, PreparedPage& page, const PlaceContext& ctx) {
  const QString pageName = sub.property(QStringLiteral("Page"));
  const ReportObject* sp = ctx.tpl && !pageName.isEmpty() ? PageNamed(*ctx.tpl, pageName) : nullptr;
  if (!sp) {
    LogReportOnce(
        QStringLiteral("subreport %1 names no page of the report (\"%2\"); nothing drawn").arg(sub.name(), pageName));
    return 0;
  }
  if (ctx.depth >= kMaxSubreportDepth) {
    LogReportOnce(QStringLiteral("subreport %1 nests too deep (a page that holds itself); left out").arg(sub.name()));
    return 0;
  }
  std::vector<const ReportObject*> titles, body, summaries;
  for (const auto& c : sp->children()) {
    if (!IsBandClass(c->className()) || !c->flag(QStringLiteral("Visible"), true)) continue;
    const QString& k = c->className();
    if (k == u"TfrxReportTitle") titles.push_back(c.get());
    else if (k == u"TfrxReportSummary") summaries.push_back(c.get());
    else if (k != u"TfrxPageHeader" && k != u"TfrxPageFooter" && k != u"TfrxOverlay") body.push_back(c.get());
  }
  std::stable_sort(body.begin(), body.end(), [](const ReportObject* a, const ReportObject* b) {
    return a->number(QStringLiteral("Top")) < b->number(QStringLiteral("Top"));
  });
  PlaceContext inner = ctx;
  inner.depth = ctx.depth + 1;
  double y = 0;
  auto place = [&](const ReportObject* band, int line) {
    if (ctx.subreportBands) {
      if (*ctx.subreportBands <= 0) {
        LogReportOnce(
            QStringLiteral("subreports place more than %1 bands; the rest is left out").arg(kMaxSubreportBands));
        return;
      }
      --*ctx.subreportBands;
    }
    inner.line = line;
    y += PlaceBand(*band, originMm.y() + y, originMm.x(), page, inner);
  };
  for (const ReportObject* t : titles) place(t, 0);
  for (const ReportObject* b : body) {
    const int rows = RowsOf(*b);
    for (int i = 0; i < rows; ++i) place(b, IsDataBand(b->className()) ? i + 1 : 0);
  }
  for (const ReportObject* t : summaries) place(t, 0);
  return y;
}

// Whether an item puts anything on paper.
bool DrawsSomething(const PreparedItem& it) {
  switch (it.kind) {
    case PreparedItem::Kind::Text:
      return !it.text.trimmed().isEmpty() || it.frame.any() || (it.fill.isValid() && it.fill.alpha() > 0);
    case PreparedItem::Kind::Picture: return !it.picture.isNull() || it.frame.any();
    case PreparedItem::Kind::Graphic: return static_cast<bool>(it.paint) || !it.picture.isNull() || it.frame.any();
    case PreparedItem::Kind::Line:
    case PreparedItem::Kind::Shape: return true;
  }
  return false;
}

}  // namespace

MemoMarkup MemoMarkupOf(const QString& text) {
  static const QRegularExpression tag(QStringLiteral(R"(<\s*(/?)\s*(b|i|u|s|strike|sub|sup|font)\b([^<>]*)>)"),
                                      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression colour(QStringLiteral(R"(color\s*=\s*["']?\s*([#\w]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
  MemoMarkup m;
  qsizetype pos = 0;
  auto addText = [&](const QString& t) {
    m.plain += t;
    QString escaped = t.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    m.html += escaped;
  };
  for (auto it = tag.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch t = it.next();
    addText(text.mid(pos, t.capturedStart() - pos));
    pos = t.capturedEnd();
    m.tagged = true;
    QString name = t.captured(2).toLower();
    if (name == u"strike") name = QStringLiteral("s");
    if (!t.captured(1).isEmpty()) {
      m.html += QStringLiteral("</%1>").arg(name);
      continue;
    }
    if (name != u"font") {
      m.html += QStringLiteral("<%1>").arg(name);
      continue;
    }
    QColor c;
    if (const QRegularExpressionMatch cm = colour.match(t.captured(3)); cm.hasMatch()) {
      const QString v = cm.captured(1);
      c = v.startsWith(QLatin1Char('#')) ? QColor(v) : ColourFromTColor(v, QColor(v));
    }
    m.html += c.isValid() ? QStringLiteral("<font color=\"%1\">").arg(c.name()) : QStringLiteral("<font>");
  }
  addText(text.mid(pos));
  return m;
}

bool IsBandClass(const QString& c) {
  static const std::set<QString> bands = {
      "TfrxReportTitle",  "TfrxReportSummary", "TfrxPageHeader",  "TfrxPageFooter",    "TfrxHeader",
      "TfrxFooter",       "TfrxMasterData",    "TfrxDetailData",  "TfrxSubdetailData", "TfrxDataBand4",
      "TfrxDataBand5",    "TfrxDataBand6",     "TfrxGroupHeader", "TfrxGroupFooter",   "TfrxChild",
      "TfrxColumnHeader", "TfrxColumnFooter",  "TfrxOverlay"};
  return bands.contains(c);
}

void RegisterObjectKind(const QString& className, ObjectDrawer drawer) {
  std::lock_guard lock(DrawersMutex());
  Drawers()[className] = std::move(drawer);
}

bool IsKnownObjectKind(const QString& className) { return static_cast<bool>(DrawerOf(className)); }

bool DrawObject(const ReportObject& object, const QRectF& rectMm, std::vector<PreparedItem>& out) {
  const ObjectDrawer drawer = DrawerOf(object.className());
  if (!drawer) return false;
  const std::size_t first = out.size();
  drawer(object, rectMm, out);
  for (std::size_t i = first; i < out.size(); ++i) out[i].objectName = object.name();
  return true;
}

int SetBits(const QString& value, std::initializer_list<std::pair<const char*, int>> names) {
  // A set property as a number ("5") or, as later versions write it, by its members ("[ftLeft,ftTop]").
  bool ok = false;
  const int n = value.trimmed().toInt(&ok);
  if (ok) return n;
  int bits = 0;
  for (const auto& [name, bit] : names)
    if (value.contains(QLatin1String(name), Qt::CaseInsensitive)) bits |= bit;
  return bits;
}

PreparedFont FontOfObject(const ReportObject& o) {
  PreparedFont f;
  const QString name = FontProperty(o, QStringLiteral("Font.Name"));
  if (!name.isEmpty()) f.family = name;
  const std::optional<double> height = ParseFloat(FontProperty(o, QStringLiteral("Font.Height")).toStdString());
  // The height in pixels at 96 dpi; negative for the character height without the leading, as the format writes it.
  if (height && std::isfinite(*height) && *height != 0)
    f.sizePt = std::clamp(std::abs(*height) * 72.0 / 96.0, 1.0, 500.0);
  const int style = SetBits(FontProperty(o, QStringLiteral("Font.Style")),
                            {{"fsBold", 1}, {"fsItalic", 2}, {"fsUnderline", 4}, {"fsStrikeOut", 8}});
  f.bold = style & 1;
  f.italic = style & 2;
  f.underline = style & 4;
  f.strikeOut = style & 8;
  f.colour = ColourFromTColor(FontProperty(o, QStringLiteral("Font.Color")), Qt::black);
  if (!f.colour.isValid()) f.colour = Qt::black;
  return f;
}

PreparedFrame FrameOfObject(const ReportObject& o) {
  PreparedFrame fr;
  const int typ =
      SetBits(o.property(QStringLiteral("Frame.Typ")), {{"ftLeft", 1}, {"ftRight", 2}, {"ftTop", 4}, {"ftBottom", 8}});
  fr.left = typ & 1;
  fr.right = typ & 2;
  fr.top = typ & 4;
  fr.bottom = typ & 8;
  fr.widthMm = Mm(std::clamp(o.number(QStringLiteral("Frame.Width"), 1), 0.1, 100.0));
  fr.colour = ColourFromTColor(o.property(QStringLiteral("Frame.Color")), Qt::black);
  if (!fr.colour.isValid()) fr.colour = Qt::black;
  return fr;
}

PageSetup PageSetupOf(const ReportObject& page) {
  PageSetup ps;
  // Without a size of its own, the paper number says it (the printer paper numbers: 1 Letter, 8 A3, 9 A4, 11 A5,
  // 13 B5).
  double pw = 210, ph = 297;
  // A paper number no printer has (a damaged template's 1e89 included) is no paper: the A4 default stands.
  const double paper = page.number(QStringLiteral("PaperSize"), 9);
  switch (paper >= 0 && paper <= 1000 ? static_cast<int>(paper) : 9) {
    case 1: pw = 215.9, ph = 279.4; break;
    case 8: pw = 297, ph = 420; break;
    case 11: pw = 148, ph = 210; break;
    case 13: pw = 182, ph = 257; break;
    default: break;
  }
  double w = page.number(QStringLiteral("PaperWidth"), pw), h = page.number(QStringLiteral("PaperHeight"), ph);
  if (!(w >= 10 && w <= 5000) || !(h >= 10 && h <= 5000)) w = 210, h = 297;
  ps.landscape = page.property(QStringLiteral("Orientation")) == u"poLandscape";
  if (ps.landscape && w < h) std::swap(w, h);
  ps.sizeMm = QSizeF(w, h);
  auto margin = [&](const char* key, double limit) {
    return std::clamp(page.number(QString::fromLatin1(key), 10), 0.0, limit);
  };
  ps.marginLeftMm = margin("LeftMargin", w / 3);
  ps.marginRightMm = margin("RightMargin", w / 3);
  ps.marginTopMm = margin("TopMargin", h / 3);
  ps.marginBottomMm = margin("BottomMargin", h / 3);
  return ps;
}

void ApplyPageSetup(ReportObject& page, const PageSetup& ps) {
  page.setNumber(QStringLiteral("PaperWidth"), ps.sizeMm.width());
  page.setNumber(QStringLiteral("PaperHeight"), ps.sizeMm.height());
  page.setProperty(QStringLiteral("Orientation"),
                   ps.landscape ? QStringLiteral("poLandscape") : QStringLiteral("poPortrait"));
  page.setNumber(QStringLiteral("LeftMargin"), ps.marginLeftMm);
  page.setNumber(QStringLiteral("TopMargin"), ps.marginTopMm);
  page.setNumber(QStringLiteral("RightMargin"), ps.marginRightMm);
  page.setNumber(QStringLiteral("BottomMargin"), ps.marginBottomMm);
}

PreparedReport LayOutReport(const ReportTemplate& tpl, const std::optional<PageSetup>& setup) {
  PreparedReport out;
  out.name = tpl.reportName();
  // Pages that subreports draw in place are not printed on their own.
  std::set<QString> subreportPages;
  if (tpl.root())
    tpl.root()->forEach([&](ReportObject& o) {
      if (o.className() == u"TfrxSubreport" && o.hasProperty(QStringLiteral("Page")))
        subreportPages.insert(o.property(QStringLiteral("Page")).toLower());
    });
  long subreportBands = kMaxSubreportBands;
  PlaceContext ctx;
  ctx.tpl = &tpl;
  ctx.subreportBands = &subreportBands;
  int templatePageNumber = 0;
  for (const ReportObject* tp : tpl.pages()) {
    ++templatePageNumber;
    if (!tp->flag(QStringLiteral("Visible"), true)) continue;
    if (subreportPages.contains(tp->name().toLower())) continue;
    const PageSetup ps = setup ? *setup : PageSetupOf(*tp);
    const ReportObject *header = nullptr, *footer = nullptr, *overlay = nullptr;
    std::vector<const ReportObject*> titles, body, summaries, loose;
    for (const auto& c : tp->children()) {
      if (!IsBandClass(c->className())) {
        if (c->hasProperty(QStringLiteral("Left")) || DrawerOf(c->className())) loose.push_back(c.get());
        continue;
      }
      if (!c->flag(QStringLiteral("Visible"), true)) continue;
      switch (RoleOf(c->className())) {
        case BandRole::Title: titles.push_back(c.get()); break;
        case BandRole::Summary: summaries.push_back(c.get()); break;
        case BandRole::PageHeader:
          if (!header) header = c.get();
          break;
        case BandRole::PageFooter:
          if (!footer) footer = c.get();
          break;
        case BandRole::Overlay:
          if (!overlay) overlay = c.get();
          break;
        case BandRole::Body: body.push_back(c.get()); break;
      }
    }
    std::stable_sort(body.begin(), body.end(), [](const ReportObject* a, const ReportObject* b) {
      return a->number(QStringLiteral("Top")) < b->number(QStringLiteral("Top"));
    });
    struct Step {
      const ReportObject* band;
      int line;
    };
    std::vector<Step> sequence;
    for (const ReportObject* b : body) {
      const int rows = RowsOf(*b);
      for (int i = 0; i < rows; ++i) sequence.push_back({b, IsDataBand(b->className()) ? i + 1 : 0});
    }
    for (const ReportObject* s : summaries) sequence.push_back({s, 0});

    const double pageBottom = ps.sizeMm.height() - ps.marginBottomMm;
    const double footerHeight = footer ? Mm(std::max(0.0, footer->number(QStringLiteral("Height")))) : 0;
    const double bodyBottom = pageBottom - footerHeight;
    double y = 0, bodyTop = 0;
    bool bodyOnPage = false;
    const std::size_t firstOfTemplatePage = out.pages.size();
    auto startPage = [&] {
      PreparedPage& pg = out.pages.emplace_back();
      pg.sizeMm = ps.sizeMm;
      pg.landscape = ps.landscape;
      pg.marginLeftMm = ps.marginLeftMm;
      pg.marginTopMm = ps.marginTopMm;
      pg.marginRightMm = ps.marginRightMm;
      pg.marginBottomMm = ps.marginBottomMm;
      for (const ReportObject* o : loose) PlaceObject(*o, QPointF(ps.marginLeftMm, ps.marginTopMm), QString(), pg, ctx);
      y = ps.marginTopMm;
      const bool first = out.pages.size() - 1 == firstOfTemplatePage;
      auto place = [&](const ReportObject& band) { y += PlaceBand(band, y, ps, pg, ctx); };
      // On the first page the report title comes above the page header, unless the page says otherwise.
      const bool titleFirst = tp->flag(QStringLiteral("TitleBeforeHeader"), true);
      if (first && titleFirst)
        for (const ReportObject* t : titles) place(*t);
      if (header && (!first || header->flag(QStringLiteral("PrintOnFirstPage"), true))) place(*header);
      if (first && !titleFirst)
        for (const ReportObject* t : titles) place(*t);
      if (footer) PlaceBand(*footer, bodyBottom, ps, pg, ctx);
      if (overlay) PlaceBand(*overlay, ps.marginTopMm, ps, pg, ctx);
      // A band that does not fit below the title goes to the next page; one that does not fit below the header
      // alone stays, cut at the foot, since no page would hold it.
      bodyOnPage = first && !titles.empty();
      bodyTop = y;
    };
    startPage();
    for (const Step& step : sequence) {
      const ReportObject* band = step.band;
      const double h = Mm(std::max(0.0, band->number(QStringLiteral("Height"))));
      if (y + h > bodyBottom + 1e-6 && bodyOnPage) {
        if (out.pages.size() >= kMaxPages) break;
        startPage();
      }
      PlaceContext rowCtx = ctx;
      rowCtx.line = step.line;
      y += PlaceBand(*band, y, ps, out.pages.back(), rowCtx);
      bodyOnPage = true;
      // Rows of a table that reach below the body (a cross-table longer than its band) go on to the next pages.
      for (;;) {
        std::vector<PreparedItem>& items = out.pages.back().items;
        double firstTop = std::numeric_limits<double>::infinity();
        for (const PreparedItem& it : items)
          if (it.flowsOver && it.rectMm.bottom() > bodyBottom + 1e-6) firstTop = std::min(firstTop, it.rectMm.top());
        // A row that already starts at the top of the body would not fit on any page: it stays, cut at the foot.
        if (!std::isfinite(firstTop) || firstTop <= bodyTop + 1e-6 || out.pages.size() >= kMaxPages) break;
        std::vector<PreparedItem> moved;
        std::erase_if(items, [&](PreparedItem& it) {
          if (!it.flowsOver || it.rectMm.top() < firstTop - 1e-6) return false;
          moved.push_back(std::move(it));
          return true;
        });
        startPage();
        const double shift = y - firstTop;
        double bottom = y;
        for (PreparedItem& it : moved) {
          it.rectMm.translate(0, shift);
          bottom = std::max(bottom, it.rectMm.bottom());
          out.pages.back().items.push_back(std::move(it));
        }
        y = std::min(bottom, bodyBottom);
      }
    }
    // Why a page of this template page shows nothing: said once, so a blank page is never a silent one.
    for (std::size_t i = firstOfTemplatePage; i < out.pages.size(); ++i) {
      const auto& items = out.pages[i].items;
      if (std::none_of(items.begin(), items.end(), DrawsSomething))
        LogReportOnce(body.empty() && titles.empty() && summaries.empty() && !header && !footer && loose.empty()
                          ? QStringLiteral("page %1 (%2) has no band and no view: it prints blank")
                                .arg(templatePageNumber)
                                .arg(tp->name())
                          : QStringLiteral("page %1 (%2) prints blank: none of its views draws anything (see the lines "
                                           "above for the ones left out)")
                                .arg(templatePageNumber)
                                .arg(tp->name()));
    }
  }
  // The outline lists the bands as they lie on the page, top to bottom (the footer is placed first, at the foot).
  for (PreparedPage& pg : out.pages)
    std::stable_sort(pg.bands.begin(), pg.bands.end(),
                     [](const PreparedBand& a, const PreparedBand& b) { return a.topMm < b.topMm; });
  // The system variables of memos: [Page] / [Page#] the page's number, [TotalPages] / [TotalPages#] the number of
  // pages, [Date] and [Time] when the report was prepared.
  const QString total = QString::number(out.pages.size());
  const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  const QString time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
  for (std::size_t i = 0; i < out.pages.size(); ++i)
    for (PreparedItem& it : out.pages[i].items) {
      if (it.kind != PreparedItem::Kind::Text) continue;
      for (QString* t : {&it.text, &it.html}) {
        if (t->contains(QLatin1Char('['))) {
          t->replace(QLatin1String("[Page#]"), QString::number(i + 1));
          t->replace(QLatin1String("[Page]"), QString::number(i + 1));
          t->replace(QLatin1String("[TotalPages#]"), total);
          t->replace(QLatin1String("[TotalPages]"), total);
          t->replace(QLatin1String("[Date]"), date);
          t->replace(QLatin1String("[Time]"), time);
        }
        t->replace(QChar(0xE000), QLatin1Char('['));
      }
      // A memo that takes the width of its text (AutoWidth; often saved with no width at all) grows from its left
      // edge, or about its middle or from its right edge as it is aligned.
      if (it.autoWidth && !it.text.isEmpty()) {
        const double w = TextWidthMm(it);
        const double grow = w - it.rectMm.width();
        if (it.hAlign == PreparedItem::HAlign::Right) it.rectMm.setLeft(it.rectMm.left() - grow);
        else if (it.hAlign == PreparedItem::HAlign::Center) it.rectMm.adjust(-grow / 2, 0, grow / 2, 0);
        else it.rectMm.setWidth(w);
        it.wordWrap = false;
      }
    }
  return out;
}

}  // namespace kqb::ui::report
