/*
 * Turns an XML page template into a list of pages holding drawable objects, and sends those pages
 * to a printer, a PDF, image files, plain text or a preview dialog. Loading comes first and
 * replaces whatever was held; objects can then be looked up by name and filled before output.
 * Positions stay in millimetres until drawing, where one routine scales them to the target, so
 * paper, PDF and images share the same layout code. Text output skips painting and rebuilds lines
 * from the positions of the memo objects. Output functions that find no pages report failure or
 * return without doing anything.
 */
#include "app/ui/report_engine.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QBuffer>
#include <QImageWriter>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QToolBar>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/codec.h"
#include "platform/numbers.h"

namespace kqb::ui {

namespace {

// A point is 1/72 inch, so 10 pt comes to about 3.53 mm.
constexpr double kMmPerPoint = 25.4 / 72.0;

// A missing, empty or unparsable attribute falls back to def without raising an error, so a
// mistyped number in a template shows up as the default value.
double Attr(const QXmlStreamAttributes& a, const char* name, double def) {
  const QStringView v = a.value(QLatin1String(name));
  if (v.isEmpty()) return def;
  const std::optional<double> d = ParseFloat(v.toString().toStdString());
  return d ? *d : def;
}

// Text is centred vertically except for "topleft". An absent or unknown value gives left aligned
// and vertically centred.
int Align(QStringView v) {
  if (v == u"center") return Qt::AlignHCenter | Qt::AlignVCenter;
  if (v == u"right") return Qt::AlignRight | Qt::AlignVCenter;
  if (v == u"topleft") return Qt::AlignLeft | Qt::AlignTop;
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// Rounding to three decimals drops binary noise from the tick sums: 3 * 0.1 is 0.30000000000000004
// and is formatted as 0.3.
QString TickText(double v) { return QString::fromStdString(FormatShortest(std::round(v * 1000) / 1000)); }

}  // namespace

// The two lists are paired by index when drawn. They may differ in length, since renderPage stops
// at the shorter one, and non-finite entries are allowed and break the curve.
void ReportObject::setSeries(QVector<double> xs, QVector<double> ys) {
  xs_ = std::move(xs);
  ys_ = std::move(ys);
}

ReportDocument::ReportDocument() = default;
ReportDocument::~ReportDocument() = default;

// Destroys the objects too, so pointers obtained from findObject dangle afterwards. Both load
// functions start with this call.
void ReportDocument::clear() { pages_.clear(); }

// Clears before opening, so a file that cannot be opened leaves an empty document, not the
// previous report.
bool ReportDocument::loadFromFile(const QString& path, QString* error) {
  clear();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = f.errorString();
    return false;
  }
  return loadFromData(f.readAll(), error);
}

// Pages are collected in a local vector and moved into the document after the whole template has
// passed, so a failed load leaves the document empty, not half filled. Errors found here go
// through raiseError, which ends the loop through atEnd() and lets one block at the end report
// them together with XML syntax errors.
bool ReportDocument::loadFromData(const QByteArray& xml, QString* error) {
  clear();
  std::vector<Page> pages;
  QXmlStreamReader r(xml);
  bool inReport = false;
  // Points into the pages vector, whose growth can move its elements. It must be set again after
  // each emplace_back, as the page branch does.
  Page* page = nullptr;
  while (!r.atEnd()) {
    r.readNext();
    // Forgetting the page at its end tag makes an object placed between two pages an error;
    // otherwise it would land on the previous page.
    if (r.isEndElement() && r.name() == u"page") page = nullptr;
    if (!r.isStartElement()) continue;
    const QStringView tag = r.name();
    const QXmlStreamAttributes a = r.attributes();
    // The first element must be the report root. It carries no data used here, so reading goes on
    // with its children.
    if (!inReport) {
      if (tag != u"report") {
        r.raiseError(QStringLiteral("not a report template"));
        break;
      }
      inReport = true;
      continue;
    }
    if (tag == u"page") {
      pages.emplace_back();
      page = &pages.back();
      page->sizeMm = QSizeF(Attr(a, "width", 210), Attr(a, "height", 297));
      if (page->sizeMm.width() <= 0 || page->sizeMm.height() <= 0) r.raiseError(QStringLiteral("bad page size"));
      continue;
    }
    if (!page) {
      r.raiseError(QStringLiteral("object outside a page: ") + tag.toString());
      break;
    }
    auto o = std::make_unique<ReportObject>();
    o->name_ = a.value(QLatin1String("name")).toString();
    o->penWidth_ = Attr(a, "width", 0.3);
    if (tag == u"line") {
      o->kind_ = ReportObject::Kind::Line;
      // The rectangle just carries two end points and must not be normalized: a line from (10,20)
      // to (50,5) has height -15, and renderPage draws from topLeft to bottomRight to get its
      // direction back.
      o->rect_ = QRectF(QPointF(Attr(a, "x1", 0), Attr(a, "y1", 0)), QPointF(Attr(a, "x2", 0), Attr(a, "y2", 0)));
    } else {
      o->rect_ = QRectF(Attr(a, "x", 0), Attr(a, "y", 0), Attr(a, "w", 0), Attr(a, "h", 0));
      o->frame_ = Attr(a, "frame", 0) == 1;
      if (tag == u"memo") {
        o->kind_ = ReportObject::Kind::Memo;
        o->fontSize_ = Attr(a, "size", 10);
        o->bold_ = Attr(a, "bold", 0) == 1;
        o->align_ = Align(a.value(QLatin1String("align")));
        // Reads up to the memo's end tag, so nested elements add their text and do not become
        // objects. The reader has moved on after this, and tag, a view of its current name, may no
        // longer be valid.
        o->text_ = r.readElementText(QXmlStreamReader::IncludeChildElements);
      } else if (tag == u"picture") {
        o->kind_ = ReportObject::Kind::Picture;
      } else if (tag == u"chart") {
        o->kind_ = ReportObject::Kind::Chart;
        o->title_ = a.value(QLatin1String("title")).toString();
        o->fontSize_ = Attr(a, "size", 8);
        o->xmin_ = Attr(a, "xmin", 380);
        o->xmax_ = Attr(a, "xmax", 780);
        o->ymin_ = Attr(a, "ymin", 0);
        o->ymax_ = Attr(a, "ymax", 100);
        o->xstep_ = Attr(a, "xstep", 50);
        o->xAuto_ = a.value(QLatin1String("xmin")) == u"auto";
        // With "auto" the real range is taken from the data in renderPage. This placeholder keeps
        // xmax above xmin so that the axis check below passes.
        if (o->xAuto_) o->xmax_ = o->xmin_ + 1;
        o->ystep_ = Attr(a, "ystep", 20);
        // Written as negated comparisons so that NaN fails as well. The drawing code divides by
        // these ranges and steps, so a zero range or step must not get through.
        if (!(o->xmax_ > o->xmin_) || !(o->ymax_ > o->ymin_) || !(o->xstep_ > 0) || !(o->ystep_ > 0))
          r.raiseError(QStringLiteral("bad chart axes: ") + o->name_);
      } else if (tag == u"rect") {
        o->kind_ = ReportObject::Kind::Rect;
      } else {
        r.raiseError(QStringLiteral("unknown object: ") + tag.toString());
        break;
      }
    }
    // An object with bad axes is still added here, but the raised error ends the loop and the
    // local pages are dropped.
    page->objects.push_back(std::move(o));
  }
  // Checks hasError first so that an earlier, more precise message is not overwritten.
  if (!r.hasError() && (!inReport || pages.empty())) r.raiseError(QStringLiteral("the template has no page"));
  if (r.hasError()) {
    if (error) *error = QStringLiteral("%1 (line %2)").arg(r.errorString()).arg(r.lineNumber());
    return false;
  }
  pages_ = std::move(pages);
  return true;
}

// Case is ignored and the first match in page order wins, so a duplicate name on a later page is
// not reachable this way. Unnamed objects are skipped, hence an empty name gives null. The
// document keeps ownership; the pointer lasts until the next clear or load.
ReportObject* ReportDocument::findObject(const QString& name) {
  for (Page& p : pages_)
    for (auto& o : p.objects)
      if (!o->name_.isEmpty() && o->name_.compare(name, Qt::CaseInsensitive) == 0) return o.get();
  return nullptr;
}

// An index out of range gives a default QSizeF, which counts as empty; renderImage relies on that
// to reject bad pages.
QSizeF ReportDocument::pageSizeMm(int page) const {
  if (page < 0 || page >= pageCount()) return {};
  return pages_[page].sizeMm;
}

// The scale comes from the target's width alone and its height is not looked at, so callers pass a
// rectangle with the page's proportions. Objects are painted in template order, later ones over
// earlier ones.
void ReportDocument::renderPage(QPainter& p, int page, const QRectF& target) const {
  if (page < 0 || page >= pageCount()) return;
  const Page& pg = pages_[page];
  // Device units per millimetre: a 210 mm page on a target 1240 wide gives about 5.9.
  const double s = target.width() / pg.sizeMm.width();
  auto map = [&](const QRectF& mm) {
    return QRectF(target.left() + mm.left() * s, target.top() + mm.top() * s, mm.width() * s, mm.height() * s);
  };
  auto pen = [&](double widthMm) {
    QPen pn(Qt::black);
    // Never thinner than one device unit. At 5.9 units per mm a 0.1 mm line would be 0.59 wide and
    // is raised to 1.
    pn.setWidthF(std::max(1.0, widthMm * s));
    return pn;
  };
  auto font = [&](double pt, bool bold) {
    // A face with the signs the CJK face lacks ("℃") first; Chinese characters come from the CJK face.
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setStyleHint(QFont::SansSerif);
    // Sized in pixels from the page scale, not in points, so that text shrinks and grows with the
    // page whatever resolution the device reports. At 5.9 units per mm, 10 pt becomes 21 pixels.
    // The lower bound of 1 is there because QFont needs a positive pixel size.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pt * kMmPerPoint * s))));
    f.setBold(bold);
    return f;
  };
  // Paired with the restore at the end, so the caller's painter keeps its own pen, brush, font and
  // hints.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  for (const auto& op : pg.objects) {
    const ReportObject& o = *op;
    const QRectF r = map(o.rect_);
    switch (o.kind_) {
      case ReportObject::Kind::Line:
        p.setPen(pen(o.penWidth_));
        p.drawLine(r.topLeft(), r.bottomRight());
        break;
      case ReportObject::Kind::Rect:
        p.setPen(pen(o.penWidth_));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        break;
      case ReportObject::Kind::Memo: {
        if (o.frame_) {
          p.setPen(pen(o.penWidth_));
          p.setBrush(Qt::NoBrush);
          p.drawRect(r);
        }
        p.setPen(Qt::black);
        p.setFont(font(o.fontSize_, o.bold_));
        // Keeps the text 0.8 mm away from the left and right edges, where a frame may run.
        const double pad = 0.8 * s;
        p.drawText(r.adjusted(pad, 0, -pad, 0), o.align_ | Qt::TextWordWrap, o.text_);
        break;
      }
      case ReportObject::Kind::Picture: {
        if (!o.picture_.isNull()) {
          // Fits the picture inside the box without distortion and centres it: a 400x200 image in
          // a 100x100 box is drawn 100x50, starting 25 below the top. With no picture set, just
          // the optional frame appears.
          QSizeF sz = QSizeF(o.picture_.size()).scaled(r.size(), Qt::KeepAspectRatio);
          QRectF dst(QPointF(r.center().x() - sz.width() / 2, r.center().y() - sz.height() / 2), sz);
          p.drawImage(dst, o.picture_);
        }
        if (o.frame_) {
          p.setPen(pen(o.penWidth_));
          p.setBrush(Qt::NoBrush);
          p.drawRect(r);
        }
        break;
      }
      case ReportObject::Kind::Chart: {
        const QFont f = font(o.fontSize_, false);
        p.setFont(f);
        const double line = f.pixelSize() * 1.4;
        // Margins are multiples of the text line height, so they follow the font: left for the y
        // labels, bottom for the x labels, top for the title if there is one. A chart too small
        // for them draws nothing, and the other objects still follow.
        QRectF plot = r.adjusted(line * 2.8, o.title_.isEmpty() ? line * 0.5 : line * 1.5, -line, -line * 1.5);
        if (plot.width() <= 0 || plot.height() <= 0) break;
        double xmin = o.xmin_, xmax = o.xmax_;
        if (o.xAuto_) {
          // Starting from inverted infinities leaves lo < hi false when there is no finite x, and
          // equally when all finite values are the same. Both cases fall back to 380..780, which
          // avoids a division by zero in px.
          double lo = std::numeric_limits<double>::infinity(), hi = -lo;
          for (double x : o.xs_)
            if (std::isfinite(x)) lo = std::min(lo, x), hi = std::max(hi, x);
          if (lo < hi) {
            xmin = lo;
            xmax = hi;
          } else {
            xmin = 380, xmax = 780;
          }
        }
        p.setPen(Qt::black);
        if (!o.title_.isEmpty())
          p.drawText(QRectF(r.left(), r.top(), r.width(), line * 1.4), Qt::AlignCenter, o.title_);
        auto px = [&](double x) { return plot.left() + (x - xmin) / (xmax - xmin) * plot.width(); };
        // Device y grows downwards, so values are measured up from the bottom edge of the plot.
        auto py = [&](double y) { return plot.bottom() - (y - o.ymin_) / (o.ymax_ - o.ymin_) * plot.height(); };
        QPen grid(QColor(190, 190, 190));
        grid.setWidthF(std::max(1.0, 0.1 * s));
        grid.setStyle(Qt::DotLine);
        // x ticks on whole steps inside the axis (the axis itself may start between two).
        const double firstTick = std::ceil(xmin / o.xstep_ - 1e-9) * o.xstep_;
        // With xmin 410 and xstep 50 the first tick is 450. Each position is computed from the
        // index, not by repeated adding, so errors do not build up. The small tolerance keeps a
        // tick that lies on xmax, and the limit on i stops a tiny step from drawing lines without
        // end.
        for (int i = 0;; ++i) {
          const double x = firstTick + i * o.xstep_;
          if (x > xmax + 1e-9 || i > 1000) break;
          p.setPen(grid);
          p.drawLine(QPointF(px(x), plot.top()), QPointF(px(x), plot.bottom()));
          p.setPen(Qt::black);
          p.drawText(QRectF(px(x) - line * 2, plot.bottom(), line * 4, line), Qt::AlignHCenter | Qt::AlignTop,
                     TickText(x));
        }
        // Unlike the x ticks, these count from ymin itself: ymin 5 with ystep 20 gives 5, 25, 45
        // and so on.
        for (int i = 0;; ++i) {
          const double y = o.ymin_ + i * o.ystep_;
          if (y > o.ymax_ + 1e-9 || i > 1000) break;
          p.setPen(grid);
          p.drawLine(QPointF(plot.left(), py(y)), QPointF(plot.right(), py(y)));
          p.setPen(Qt::black);
          p.drawText(QRectF(r.left(), py(y) - line / 2, plot.left() - r.left() - line * 0.3, line),
                     Qt::AlignRight | Qt::AlignVCenter, TickText(y));
        }
        p.setPen(pen(0.2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(plot);
        QPainterPath path;
        // True while the last point can be joined to the next. A non-finite value resets it, so y
        // values 1, 2, NaN, 4, 5 give two separate strokes with a gap between them.
        bool open = false;
        const qsizetype n = std::min(o.xs_.size(), o.ys_.size());
        for (qsizetype i = 0; i < n; ++i) {
          const double x = o.xs_[i], y = o.ys_[i];
          if (!std::isfinite(x) || !std::isfinite(y)) {
            open = false;
            continue;
          }
          // A y outside the axis is pinned to its edge, so with ymax 100 a value of 130 runs along
          // the top border. x is not clamped; the clip rectangle below cuts off what falls
          // outside.
          const QPointF pt(px(x), py(std::clamp(y, o.ymin_, o.ymax_)));
          if (open) {
            path.lineTo(pt);
          } else {
            path.moveTo(pt);
            open = true;
          }
        }
        // Confines the clip to the curve. Without this inner save and restore, objects painted
        // later would be cut to this plot.
        p.save();
        p.setClipRect(plot);
        QPen sp(QColor(200, 0, 0));
        sp.setWidthF(std::max(1.0, 0.3 * s));
        p.setPen(sp);
        p.drawPath(path);
        p.restore();
        break;
      }
    }
  }
  p.restore();
}

namespace {

void SetupPageLayout(QPagedPaintDevice& dev, QSizeF mm) {
  QPageSize size(mm, QPageSize::Millimeter);
  // Margins are zero because template coordinates count from the edge of the sheet.
  dev.setPageLayout(QPageLayout(size, mm.width() > mm.height() ? QPageLayout::Landscape : QPageLayout::Portrait,
                                QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

bool PaintAll(const ReportDocument& doc, QPagedPaintDevice& dev, QPainter& painter) {
  for (int i = 0; i < doc.pageCount(); ++i) {
    // Beginning the painter already opens the first page, so a new one is requested just before
    // the later pages.
    if (i > 0 && !dev.newPage()) return false;
    const QRectF full(QPointF(0, 0), QSizeF(dev.width(), dev.height()));
    // The page keeps its proportions inside the printable area.
    const QSizeF mm = doc.pageSizeMm(i);
    // The device layout is not changed between pages, so a page of another shape is scaled to fit:
    // a 297x210 page on a 210x297 area is drawn 210 wide and about 148.5 high, from the top left
    // corner.
    QSizeF fit = mm.scaled(full.size(), Qt::KeepAspectRatio);
    doc.renderPage(painter, i, QRectF(QPointF(0, 0), fit));
  }
  return true;
}

}  // namespace

// Uses the printer's layout as it stands, so the caller sets paper size and margins beforehand, as
// showPreview does.
bool ReportDocument::print(QPrinter& printer) const {
  if (pages_.empty()) return false;
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const bool ok = PaintAll(*this, printer, painter);
  painter.end();
  return ok;
}

bool ReportDocument::exportPdf(const QString& path, QString* error) const {
  if (pages_.empty()) {
    if (error) *error = QStringLiteral("no report loaded");
    return false;
  }
  // QSaveFile writes to a temporary file and replaces the target on commit, so a failed export
  // leaves an existing PDF as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  bool ok = false;
  {
    // The writer and painter live in this inner scope so that both are finished with the file
    // before it is committed.
    QPdfWriter writer(&file);
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("KQB7100D"));
    SetupPageLayout(writer, pages_.front().sizeMm);
    QPainter painter;
    if (painter.begin(&writer)) {
      ok = PaintAll(*this, writer, painter);
      // end() stands first in the condition so that it runs even when a page failed.
      ok = painter.end() && ok;
    }
  }
  if (!ok) {
    file.cancelWriting();
    if (error) *error = QStringLiteral("the PDF could not be drawn");
    return false;
  }
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

// An A4 page at 150 dpi becomes 1240x1754 pixels. A page index out of range gives a null image.
QImage ReportDocument::renderImage(int page, int dpi) const {
  const QSizeF mm = pageSizeMm(page);
  if (mm.isEmpty()) return {};
  const QSize px(static_cast<int>(std::lround(mm.width() / 25.4 * dpi)),
                 static_cast<int>(std::lround(mm.height() / 25.4 * dpi)));
  QImage img(px, QImage::Format_RGB32);
  // A new QImage has undefined contents, and renderPage paints no background of its own.
  img.fill(Qt::white);
  // Stores the resolution as dots per metre, 5906 for 150 dpi, so that programs honouring it show
  // the page at its real size.
  img.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
  img.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
  QPainter painter(&img);
  renderPage(painter, page, QRectF(QPointF(0, 0), QSizeF(px)));
  return img;
}

namespace {

// Writes all bytes or leaves the target untouched; a short write counts as a failure.
bool SaveWhole(const QString& path, const QByteArray& bytes, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    if (error) *error = file.errorString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

// The first page keeps the chosen name and later ones get their number, counted from 1: for
// "rep.v2.png" the second page is "rep.v2_2.png". Using the complete base name keeps the inner
// dot.
QString PagePath(const QString& path, int page) {
  if (page == 0) return path;
  const QFileInfo info(path);
  const QString base = info.completeBaseName() + QStringLiteral("_%1").arg(page + 1);
  return info.dir().filePath(info.suffix().isEmpty() ? base : base + QLatin1Char('.') + info.suffix());
}

}  // namespace

// Each page is encoded in memory before its file is opened, so an encoding error does not touch
// that file. Pages saved before a failure stay on disk.
bool ReportDocument::exportImages(const QString& path, const QByteArray& format, int dpi, QString* error) const {
  if (pages_.empty()) {
    if (error) *error = QStringLiteral("no report loaded");
    return false;
  }
  for (int i = 0; i < pageCount(); ++i) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(renderImage(i, dpi))) {
      if (error) *error = writer.errorString();
      return false;
    }
    if (!SaveWhole(PagePath(path, i), bytes, error)) return false;
  }
  return true;
}

// Memos are sorted by top edge and grouped into lines. A line takes in those starting above the
// middle of its topmost memo: with tops 10, 12 and 16 and a height of 8 the limit is 14, so the
// first two share a line and the third starts another. Inside a line they run from left to right.
QStringList ReportDocument::textLines(int page, const QString& separator) const {
  QStringList lines;
  if (page < 0 || page >= pageCount()) return lines;
  std::vector<const ReportObject*> memos;
  for (const auto& o : pages_[static_cast<size_t>(page)].objects)
    if (o->kind() == ReportObject::Kind::Memo && !o->text().trimmed().isEmpty()) memos.push_back(o.get());
  // The sort makes each line a consecutive run. Being stable, it keeps template order for memos
  // with equal tops, and the sort by left edge does the same.
  std::stable_sort(memos.begin(), memos.end(), [](const ReportObject* a, const ReportObject* b) {
    return a->rect_.top() < b->rect_.top();
  });
  std::size_t i = 0;
  while (i < memos.size()) {
    const double limit = memos[i]->rect_.top() + memos[i]->rect_.height() / 2;
    std::size_t j = i;
    while (j < memos.size() && memos[j]->rect_.top() < limit) ++j;
    std::vector<const ReportObject*> row(memos.begin() + static_cast<std::ptrdiff_t>(i),
                                         memos.begin() + static_cast<std::ptrdiff_t>(j));
    std::stable_sort(row.begin(), row.end(), [](const ReportObject* a, const ReportObject* b) {
      return a->rect_.left() < b->rect_.left();
    });
    QStringList texts;
    for (const ReportObject* m : row) {
      QString t = m->text();
      // The pair is replaced first so that it yields one space; taken singly, the two characters
      // would give two.
      t.replace(QLatin1String("\r\n"), QLatin1String(" "));
      t.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
      texts.push_back(t.trimmed());
    }
    lines.push_back(texts.join(separator));
    i = j;
  }
  return lines;
}

bool ReportDocument::exportText(const QString& path, const QString& separator, QString* error) const {
  if (pages_.empty()) {
    if (error) *error = QStringLiteral("no report loaded");
    return false;
  }
  QString all;
  for (int i = 0; i < pageCount(); ++i) {
    // Each line already ends with a break, so this extra one leaves an empty line between pages.
    if (i > 0) all += QStringLiteral("\r\n");
    for (const QString& line : textLines(i, separator)) all += line + QStringLiteral("\r\n");
  }
  // The text is converted once as a whole, and the file holds GBK bytes, not UTF-8.
  const std::string gbk = Utf8ToGbk(all.toStdString());
  return SaveWhole(path, QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size())), error);
}

// Builds the export choices in the order in which the preview shows them as buttons. The caller
// supplies the PDF filter text.
std::vector<ReportExportFilter> ReportExportFilters(const QString& pdfFilter) {
  std::vector<ReportExportFilter> out;
  out.push_back({ReportExportFilter::Kind::Pdf, QStringLiteral("PDF"), pdfFilter, QStringLiteral("pdf"), {}});
  const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
  const std::pair<const char*, const char*> pictures[] = {{"bmp", "BMP"}, {"jpg", "JPEG"}, {"tif", "TIFF"},
                                                          {"gif", "GIF"}};
  for (const auto& [suffix, name] : pictures) {
    const QByteArray fmt = QByteArray(name).toLower();
    // A picture format is offered if the installed image plugins can write it under either its
    // name or its suffix, such as "jpeg" or "jpg".
    if (!writable.contains(fmt) && !writable.contains(QByteArray(suffix))) continue;
    out.push_back({ReportExportFilter::Kind::Image, QString::fromLatin1(name),
                   QStringLiteral("%1(*.%2)").arg(QString::fromLatin1(name), QString::fromLatin1(suffix)),
                   QString::fromLatin1(suffix), QByteArray(suffix)});
  }
  out.push_back({ReportExportFilter::Kind::Text, QStringLiteral("Text"), QStringLiteral("Text(*.txt)"),
                 QStringLiteral("txt"), {}});
  out.push_back({ReportExportFilter::Kind::Csv, QStringLiteral("CSV"), QStringLiteral("CSV(*.csv)"),
                 QStringLiteral("csv"), {}});
  return out;
}

// Blocks in exec() until the dialog closes, which is why the handlers may hold references to the
// dialog and this document. The document must stay alive and loaded meanwhile.
void ReportDocument::showPreview(QWidget* parent, const QString& pdfFilter) {
  if (pages_.empty()) return;
  QPrinter printer(QPrinter::HighResolution);
  SetupPageLayout(printer, pages_.front().sizeMm);
  QPrintPreviewDialog dialog(&printer, parent);
  // The dialog asks for painting whenever it needs the pages, so the report is drawn anew from the
  // current objects each time.
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [this](QPrinter* pr) { print(*pr); });
  // Relies on finding a toolbar among the dialog's children; if there is none, the preview still
  // opens, without export buttons.
  if (QToolBar* bar = dialog.findChild<QToolBar*>()) {
    bar->addSeparator();
    for (const ReportExportFilter& f : ReportExportFilters(pdfFilter)) {
      QAction* a = bar->addAction(f.button);
      a->setObjectName(QStringLiteral("export") + f.button);
      // f is captured by value because the list it refers to is gone by the time a button is
      // clicked.
      QObject::connect(a, &QAction::triggered, &dialog, [this, &dialog, f] {
        QString path = QFileDialog::getSaveFileName(&dialog, QString(), QString(), f.filter);
        if (path.isEmpty()) return;
        if (QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + f.suffix;
        QString err;
        bool ok = false;
        switch (f.kind) {
          case ReportExportFilter::Kind::Pdf:
            ok = exportPdf(path, &err);
            break;
          case ReportExportFilter::Kind::Image:
            ok = exportImages(path, f.imageFormat, 150, &err);
            break;
          case ReportExportFilter::Kind::Text:
            // Text and CSV share one writer and differ just in the separator between memos on a
            // line.
            ok = exportText(path, QStringLiteral(" "), &err);
            break;
          case ReportExportFilter::Kind::Csv:
            ok = exportText(path, QStringLiteral(";"), &err);
            break;
        }
        if (!ok) QMessageBox::critical(&dialog, QString(), err);
      });
    }
  }
  dialog.exec();
}

// Keeps one entry per item, so indexes still match a parallel list. An item without a readable
// number becomes NaN, which the chart draws as a gap. A closing semicolon adds nothing: "1;2;"
// gives two values, and an empty string gives none.
QVector<double> ParseSemicolonList(const QString& list) {
  QVector<double> out;
  const QStringList items = list.split(QLatin1Char(';'));
  for (qsizetype i = 0; i < items.size(); ++i) {
    const QString t = items[i].trimmed();
    if (t.isEmpty() && i == items.size() - 1) break;  // after the last ";"
    const std::optional<double> v = ParseFloat(t.toStdString());
    out.push_back(v ? *v : std::numeric_limits<double>::quiet_NaN());
  }
  return out;
}

}  // namespace kqb::ui
