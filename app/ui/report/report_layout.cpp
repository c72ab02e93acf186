#include "app/ui/report/report_layout.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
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
void LogReportOnce(const QString& what) {
  static std::mutex m;
  static std::set<QString> said;
  std::lock_guard lock(m);
  if (!said.insert(what).second) return;
  DebugOutput(("report: " + what + "\n").toStdString());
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
      "Name",        "Left",      "Top",         "Width",        "Height",      "Visible",    "ParentFont",
      "Font.Charset", "Font.Color", "Font.Height", "Font.Name",    "Font.Style",  "Frame.Typ",  "Frame.Width",
      "Frame.Color", "Color",     "HAlign",      "VAlign",       "WordWrap",    "Text",       "Memo.UTF8",
      "Memo.UTF8W",  "GapX",      "GapY",        "Shape",        "Picture.PropData", "KeepAspectRatio",
      "Stretched",   "Center",    "Diagonal",  "AllowExpressions",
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
  // Page numbers are put in once the whole report is laid out (below); a memo may turn expressions off.
  if (!o.flag(QStringLiteral("AllowExpressions"), true)) it.text.replace(QLatin1Char('['), QChar(0xE000));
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
  it.gapXMm = Mm(std::max(0.0, o.number(QStringLiteral("GapX"), 2)));
  it.gapYMm = Mm(std::max(0.0, o.number(QStringLiteral("GapY"), 1)));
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
    std::map<QString, ObjectDrawer> d = {
        {QStringLiteral("TfrxMemoView"), DrawMemo},         {QStringLiteral("TfrxSysMemoView"), DrawMemo},
        {QStringLiteral("TfrxPictureView"), DrawPictureView}, {QStringLiteral("TfrxLineView"), DrawLineView},
        {QStringLiteral("TfrxShapeView"), DrawShapeView},   {QStringLiteral("TfrxChartView"), DrawChartView}};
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

// Appends the drawing of one view at its place; unknown kinds are left out with a log line.
void PlaceObject(const ReportObject& o, QPointF originMm, const QString& bandName, PreparedPage& page) {
  if (!o.flag(QStringLiteral("Visible"), true)) return;
  const ObjectDrawer drawer = DrawerOf(o.className());
  if (!drawer) {
    LogReportOnce(QStringLiteral("object %1 (%2) is kept but not drawn").arg(o.name(), o.className()));
    return;
  }
  LogUnknownProperties(o);
  const QRectF rect(originMm.x() + Mm(o.number(QStringLiteral("Left"))), originMm.y() + Mm(o.number(QStringLiteral("Top"))),
                    Mm(o.number(QStringLiteral("Width"))), Mm(o.number(QStringLiteral("Height"))));
  const std::size_t first = page.items.size();
  drawer(o, rect, page.items);
  for (std::size_t i = first; i < page.items.size(); ++i) {
    page.items[i].objectName = o.name();
    page.items[i].bandName = bandName;
  }
}

void PlaceBand(const ReportObject& band, double yMm, const PageSetup& ps, PreparedPage& page) {
  const double h = Mm(std::max(0.0, band.number(QStringLiteral("Height"))));
  page.bands.push_back({band.name(), yMm, h});
  const QPointF origin(ps.marginLeftMm + Mm(band.number(QStringLiteral("Left"))), yMm);
  for (const auto& c : band.children()) PlaceObject(*c, origin, band.name(), page);
}

}  // namespace

bool IsBandClass(const QString& c) {
  static const std::set<QString> bands = {
      "TfrxReportTitle", "TfrxReportSummary", "TfrxPageHeader", "TfrxPageFooter", "TfrxHeader",
      "TfrxFooter",      "TfrxMasterData",    "TfrxDetailData", "TfrxSubdetailData", "TfrxDataBand4",
      "TfrxDataBand5",   "TfrxDataBand6",     "TfrxGroupHeader", "TfrxGroupFooter", "TfrxChild",
      "TfrxColumnHeader", "TfrxColumnFooter", "TfrxOverlay"};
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

PreparedFont FontOfObject(const ReportObject& o) {
  PreparedFont f;
  const QString name = FontProperty(o, QStringLiteral("Font.Name"));
  if (!name.isEmpty()) f.family = name;
  const std::optional<double> height = ParseFloat(FontProperty(o, QStringLiteral("Font.Height")).toStdString());
  // The height in pixels at 96 dpi; negative for the character height without the leading, as the format writes it.
  if (height && std::isfinite(*height) && *height != 0) f.sizePt = std::clamp(std::abs(*height) * 72.0 / 96.0, 1.0, 500.0);
  const int style = FontProperty(o, QStringLiteral("Font.Style")).toInt();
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
  const int typ = o.property(QStringLiteral("Frame.Typ")).toInt();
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
    case 1:
      pw = 215.9, ph = 279.4;
      break;
    case 8:
      pw = 297, ph = 420;
      break;
    case 11:
      pw = 148, ph = 210;
      break;
    case 13:
      pw = 182, ph = 257;
      break;
    default:
      break;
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
  page.setProperty(QStringLiteral("Orientation"), ps.landscape ? QStringLiteral("poLandscape") : QStringLiteral("poPortrait"));
  page.setNumber(QStringLiteral("LeftMargin"), ps.marginLeftMm);
  page.setNumber(QStringLiteral("TopMargin"), ps.marginTopMm);
  page.setNumber(QStringLiteral("RightMargin"), ps.marginRightMm);
  page.setNumber(QStringLiteral("BottomMargin"), ps.marginBottomMm);
}

PreparedReport LayOutReport(const ReportTemplate& tpl, const std::optional<PageSetup>& setup) {
  PreparedReport out;
  out.name = tpl.reportName();
  for (const ReportObject* tp : tpl.pages()) {
    if (!tp->flag(QStringLiteral("Visible"), true)) continue;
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
        case BandRole::Title:
          titles.push_back(c.get());
          break;
        case BandRole::Summary:
          summaries.push_back(c.get());
          break;
        case BandRole::PageHeader:
          if (!header) header = c.get();
          break;
        case BandRole::PageFooter:
          if (!footer) footer = c.get();
          break;
        case BandRole::Overlay:
          if (!overlay) overlay = c.get();
          break;
        case BandRole::Body:
          body.push_back(c.get());
          break;
      }
    }
    std::stable_sort(body.begin(), body.end(), [](const ReportObject* a, const ReportObject* b) {
      return a->number(QStringLiteral("Top")) < b->number(QStringLiteral("Top"));
    });
    std::vector<const ReportObject*> sequence;
    for (const ReportObject* b : body) {
      int rows = 1;
      if (b->className() == u"TfrxMasterData" || b->className() == u"TfrxDetailData")
        rows = b->integer(QStringLiteral("RowCount"), 1, 1, kMaxRows);
      for (int i = 0; i < rows; ++i) sequence.push_back(b);
    }
    sequence.insert(sequence.end(), summaries.begin(), summaries.end());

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
      for (const ReportObject* o : loose) PlaceObject(*o, QPointF(ps.marginLeftMm, ps.marginTopMm), QString(), pg);
      y = ps.marginTopMm;
      const bool first = out.pages.size() - 1 == firstOfTemplatePage;
      auto place = [&](const ReportObject& band) {
        PlaceBand(band, y, ps, pg);
        y += Mm(std::max(0.0, band.number(QStringLiteral("Height"))));
      };
      // On the first page the report title comes above the page header, unless the page says otherwise.
      const bool titleFirst = tp->flag(QStringLiteral("TitleBeforeHeader"), true);
      if (first && titleFirst)
        for (const ReportObject* t : titles) place(*t);
      if (header && (!first || header->flag(QStringLiteral("PrintOnFirstPage"), true))) place(*header);
      if (first && !titleFirst)
        for (const ReportObject* t : titles) place(*t);
      if (footer) PlaceBand(*footer, bodyBottom, ps, pg);
      if (overlay) PlaceBand(*overlay, ps.marginTopMm, ps, pg);
      // A band that does not fit below the title goes to the next page; one that does not fit below the header
      // alone stays, cut at the foot, since no page would hold it.
      bodyOnPage = first && !titles.empty();
      bodyTop = y;
    };
    startPage();
    for (const ReportObject* band : sequence) {
      const double h = Mm(std::max(0.0, band->number(QStringLiteral("Height"))));
      if (y + h > bodyBottom + 1e-6 && bodyOnPage) {
        if (out.pages.size() >= kMaxPages) break;
        startPage();
      }
      PlaceBand(*band, y, ps, out.pages.back());
      y += h;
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
  }
  // The page-number variables of memos: "[Page#]" the page's number, "[TotalPages#]" the number of pages.
  const QString total = QString::number(out.pages.size());
  for (std::size_t i = 0; i < out.pages.size(); ++i)
    for (PreparedItem& it : out.pages[i].items) {
      if (it.kind != PreparedItem::Kind::Text) continue;
      it.text.replace(QLatin1String("[Page#]"), QString::number(i + 1));
      it.text.replace(QLatin1String("[TotalPages#]"), total);
      it.text.replace(QChar(0xE000), QLatin1Char('['));
    }
  return out;
}

}  // namespace kqb::ui::report
