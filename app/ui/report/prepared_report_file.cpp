#include "app/ui/report/prepared_report_file.h"

#include "app/ui/report/report_compression.h"

#include <QBuffer>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

#include "platform/fileio.h"
#include "platform/numbers.h"

namespace kqb::ui::report {

namespace {

constexpr qint64 kMaxFileBytes = 512LL * 1024 * 1024;
constexpr int kStoredDpi = 300;

QString Num(double v) { return QString::fromStdString(FormatShortest(std::round(v * 10000) / 10000)); }
QString Bool(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }
QString Colour(const QColor& c) {
  return c.isValid() ? c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb) : QString();
}

const char* const kShapes[] = {"rectangle", "roundRectangle", "ellipse",  "triangle",
                               "diamond",   "diagonal1",      "diagonal2"};
const char* const kHAligns[] = {"left", "center", "right", "justify"};
const char* const kVAligns[] = {"top", "center", "bottom"};

template <std::size_t N>
int IndexOf(const char* const (&names)[N], QStringView v, int fallback) {
  for (std::size_t i = 0; i < N; ++i)
    if (v == QLatin1String(names[i])) return static_cast<int>(i);
  return fallback;
}

QString Png(const QImage& img) {
  QByteArray bytes;
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "PNG");
  return QString::fromLatin1(bytes.toBase64());
}

void WriteRect(QXmlStreamWriter& w, const QRectF& r) {
  w.writeAttribute(QStringLiteral("x"), Num(r.x()));
  w.writeAttribute(QStringLiteral("y"), Num(r.y()));
  w.writeAttribute(QStringLiteral("w"), Num(r.width()));
  w.writeAttribute(QStringLiteral("h"), Num(r.height()));
}

void WriteBoxAttributes(QXmlStreamWriter& w, const PreparedItem& it) {
  WriteRect(w, it.rectMm);
  if (it.fill.isValid()) w.writeAttribute(QStringLiteral("fill"), Colour(it.fill));
  if (it.frame.any()) {
    QString f;
    if (it.frame.left) f += QLatin1Char('l');
    if (it.frame.top) f += QLatin1Char('t');
    if (it.frame.right) f += QLatin1Char('r');
    if (it.frame.bottom) f += QLatin1Char('b');
    w.writeAttribute(QStringLiteral("frame"), f);
    w.writeAttribute(QStringLiteral("frameWidth"), Num(it.frame.widthMm));
    w.writeAttribute(QStringLiteral("frameColour"), Colour(it.frame.colour));
  }
}

double D(const QXmlStreamAttributes& a, const char* key, double fallback) {
  const QStringView v = a.value(QLatin1String(key));
  if (v.isEmpty()) return fallback;
  const std::optional<double> d = ParseFloat(v.toString().toStdString());
  return d && std::isfinite(*d) ? *d : fallback;
}
bool B(const QXmlStreamAttributes& a, const char* key, bool fallback) {
  const QStringView v = a.value(QLatin1String(key));
  return v.isEmpty() ? fallback : v == u"1";
}
QColor C(const QXmlStreamAttributes& a, const char* key, const QColor& fallback) {
  const QStringView v = a.value(QLatin1String(key));
  if (v.isEmpty()) return fallback;
  const QColor c = QColor::fromString(v);
  return c.isValid() ? c : fallback;
}

}  // namespace

QByteArray SavePreparedReportXml(const PreparedReport& report) {
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.setAutoFormatting(true);
  w.writeStartDocument();
  w.writeStartElement(QStringLiteral("PreparedReport"));
  w.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
  w.writeAttribute(QStringLiteral("name"), report.name);
  for (const PreparedPage& p : report.pages) {
    w.writeStartElement(QStringLiteral("Page"));
    w.writeAttribute(QStringLiteral("width"), Num(p.sizeMm.width()));
    w.writeAttribute(QStringLiteral("height"), Num(p.sizeMm.height()));
    w.writeAttribute(QStringLiteral("landscape"), Bool(p.landscape));
    w.writeAttribute(QStringLiteral("marginLeft"), Num(p.marginLeftMm));
    w.writeAttribute(QStringLiteral("marginTop"), Num(p.marginTopMm));
    w.writeAttribute(QStringLiteral("marginRight"), Num(p.marginRightMm));
    w.writeAttribute(QStringLiteral("marginBottom"), Num(p.marginBottomMm));
    for (const PreparedBand& b : p.bands) {
      w.writeEmptyElement(QStringLiteral("Band"));
      w.writeAttribute(QStringLiteral("name"), b.name);
      w.writeAttribute(QStringLiteral("top"), Num(b.topMm));
      w.writeAttribute(QStringLiteral("height"), Num(b.heightMm));
    }
    for (const PreparedItem& it : p.items) {
      w.writeStartElement(QStringLiteral("Item"));
      if (!it.objectName.isEmpty()) w.writeAttribute(QStringLiteral("object"), it.objectName);
      if (!it.bandName.isEmpty()) w.writeAttribute(QStringLiteral("band"), it.bandName);
      switch (it.kind) {
        case PreparedItem::Kind::Text:
          w.writeAttribute(QStringLiteral("kind"), QStringLiteral("text"));
          WriteBoxAttributes(w, it);
          w.writeAttribute(QStringLiteral("font"), it.font.family);
          w.writeAttribute(QStringLiteral("size"), Num(it.font.sizePt));
          w.writeAttribute(QStringLiteral("bold"), Bool(it.font.bold));
          w.writeAttribute(QStringLiteral("italic"), Bool(it.font.italic));
          w.writeAttribute(QStringLiteral("underline"), Bool(it.font.underline));
          w.writeAttribute(QStringLiteral("strike"), Bool(it.font.strikeOut));
          w.writeAttribute(QStringLiteral("colour"), Colour(it.font.colour));
          w.writeAttribute(QStringLiteral("hAlign"), QLatin1String(kHAligns[static_cast<int>(it.hAlign)]));
          w.writeAttribute(QStringLiteral("vAlign"), QLatin1String(kVAligns[static_cast<int>(it.vAlign)]));
          w.writeAttribute(QStringLiteral("wrap"), Bool(it.wordWrap));
          w.writeAttribute(QStringLiteral("gapX"), Num(it.gapXMm));
          w.writeAttribute(QStringLiteral("gapY"), Num(it.gapYMm));
          if (!it.html.isEmpty()) w.writeAttribute(QStringLiteral("html"), it.html);
          if (!it.printerCommand.isEmpty())
            w.writeAttribute(QStringLiteral("command"), QString::fromLatin1(it.printerCommand.toHex()));
          w.writeCharacters(it.text);
          break;
        case PreparedItem::Kind::Line:
          w.writeAttribute(QStringLiteral("kind"), QStringLiteral("line"));
          w.writeAttribute(QStringLiteral("x1"), Num(it.lineMm.x1()));
          w.writeAttribute(QStringLiteral("y1"), Num(it.lineMm.y1()));
          w.writeAttribute(QStringLiteral("x2"), Num(it.lineMm.x2()));
          w.writeAttribute(QStringLiteral("y2"), Num(it.lineMm.y2()));
          w.writeAttribute(QStringLiteral("penWidth"), Num(it.penWidthMm));
          w.writeAttribute(QStringLiteral("penColour"), Colour(it.penColour));
          break;
        case PreparedItem::Kind::Shape:
          w.writeAttribute(QStringLiteral("kind"), QStringLiteral("shape"));
          WriteBoxAttributes(w, it);
          w.writeAttribute(QStringLiteral("shape"), QLatin1String(kShapes[static_cast<int>(it.shape)]));
          w.writeAttribute(QStringLiteral("penWidth"), Num(it.penWidthMm));
          w.writeAttribute(QStringLiteral("penColour"), Colour(it.penColour));
          break;
        case PreparedItem::Kind::Picture:
        case PreparedItem::Kind::Graphic: {
          w.writeAttribute(QStringLiteral("kind"), QStringLiteral("picture"));
          WriteBoxAttributes(w, it);
          const bool graphic = it.kind == PreparedItem::Kind::Graphic && it.paint;
          w.writeAttribute(QStringLiteral("keepAspect"), Bool(graphic ? false : it.keepAspect));
          PreparedItem bare = it;
          bare.frame = PreparedFrame{};
          bare.fill = QColor();
          const QImage img = graphic ? RasterOf(bare, kStoredDpi) : it.picture;
          if (!img.isNull()) w.writeCharacters(Png(img));
          break;
        }
      }
      w.writeEndElement();
    }
    w.writeEndElement();
  }
  w.writeEndElement();
  w.writeEndDocument();
  return out;
}

bool LoadPreparedReportXml(const QByteArray& xml, PreparedReport* report, QString* error) {
  QXmlStreamReader r(xml);
  PreparedReport out;
  bool root = false;
  PreparedPage* page = nullptr;
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  while (!r.atEnd()) {
    r.readNext();
    if (r.isEndElement() && r.name() == u"Page") page = nullptr;
    if (!r.isStartElement()) continue;
    const QXmlStreamAttributes a = r.attributes();
    if (!root) {
      if (r.name() != u"PreparedReport") return fail(QStringLiteral("not a prepared report"));
      root = true;
      out.name = a.value(QLatin1String("name")).toString();
      continue;
    }
    if (r.name() == u"Page") {
      if (out.pages.size() >= 100000) return fail(QStringLiteral("too many pages"));
      page = &out.pages.emplace_back();
      page->sizeMm = QSizeF(D(a, "width", 210), D(a, "height", 297));
      if (!(page->sizeMm.width() > 0 && page->sizeMm.width() < 10000 && page->sizeMm.height() > 0 &&
            page->sizeMm.height() < 10000))
        return fail(QStringLiteral("a page of impossible size (line %1)").arg(r.lineNumber()));
      page->landscape = B(a, "landscape", false);
      page->marginLeftMm = D(a, "marginLeft", 10);
      page->marginTopMm = D(a, "marginTop", 10);
      page->marginRightMm = D(a, "marginRight", 10);
      page->marginBottomMm = D(a, "marginBottom", 10);
      continue;
    }
    if (!page)
      return fail(QStringLiteral("<%1> outside a page (line %2)").arg(r.name().toString()).arg(r.lineNumber()));
    if (r.name() == u"Band") {
      page->bands.push_back({a.value(QLatin1String("name")).toString(), D(a, "top", 0), D(a, "height", 0)});
      continue;
    }
    if (r.name() != u"Item") continue;  // kept for later versions: skipped
    PreparedItem it;
    it.objectName = a.value(QLatin1String("object")).toString();
    it.bandName = a.value(QLatin1String("band")).toString();
    it.rectMm = QRectF(D(a, "x", 0), D(a, "y", 0), D(a, "w", 0), D(a, "h", 0));
    it.fill = C(a, "fill", QColor());
    const QStringView frame = a.value(QLatin1String("frame"));
    it.frame.left = frame.contains(u'l');
    it.frame.top = frame.contains(u't');
    it.frame.right = frame.contains(u'r');
    it.frame.bottom = frame.contains(u'b');
    it.frame.widthMm = D(a, "frameWidth", it.frame.widthMm);
    it.frame.colour = C(a, "frameColour", Qt::black);
    it.penWidthMm = D(a, "penWidth", it.penWidthMm);
    it.penColour = C(a, "penColour", Qt::black);
    const QStringView kind = a.value(QLatin1String("kind"));
    if (kind == u"text") {
      it.kind = PreparedItem::Kind::Text;
      it.font.family = a.value(QLatin1String("font")).toString();
      it.font.sizePt = D(a, "size", 10);
      it.font.bold = B(a, "bold", false);
      it.font.italic = B(a, "italic", false);
      it.font.underline = B(a, "underline", false);
      it.font.strikeOut = B(a, "strike", false);
      it.font.colour = C(a, "colour", Qt::black);
      it.hAlign = static_cast<PreparedItem::HAlign>(IndexOf(kHAligns, a.value(QLatin1String("hAlign")), 0));
      it.vAlign = static_cast<PreparedItem::VAlign>(IndexOf(kVAligns, a.value(QLatin1String("vAlign")), 0));
      it.wordWrap = B(a, "wrap", true);
      it.gapXMm = D(a, "gapX", it.gapXMm);
      it.gapYMm = D(a, "gapY", it.gapYMm);
      it.html = a.value(QLatin1String("html")).toString();
      it.printerCommand = QByteArray::fromHex(a.value(QLatin1String("command")).toLatin1());
      it.text = r.readElementText();
    } else if (kind == u"line") {
      it.kind = PreparedItem::Kind::Line;
      it.lineMm = QLineF(D(a, "x1", 0), D(a, "y1", 0), D(a, "x2", 0), D(a, "y2", 0));
      it.rectMm = QRectF(it.lineMm.p1(), it.lineMm.p2());
    } else if (kind == u"shape") {
      it.kind = PreparedItem::Kind::Shape;
      it.shape = static_cast<PreparedItem::ShapeKind>(IndexOf(kShapes, a.value(QLatin1String("shape")), 0));
    } else if (kind == u"picture") {
      it.kind = PreparedItem::Kind::Picture;
      it.keepAspect = B(a, "keepAspect", true);
      const QString data = r.readElementText();
      if (!data.isEmpty()) it.picture = QImage::fromData(QByteArray::fromBase64(data.toLatin1()), "PNG");
    } else {
      continue;  // a kind of a later version
    }
    page->items.push_back(std::move(it));
  }
  if (r.hasError()) return fail(QStringLiteral("%1 (line %2)").arg(r.errorString()).arg(r.lineNumber()));
  if (!root) return fail(QStringLiteral("not a prepared report"));
  *report = std::move(out);
  return true;
}

bool SavePreparedReportFile(const PreparedReport& report, const QString& path, QString* error, bool compressed) {
  const QByteArray bytes = compressed ? Compress(SavePreparedReportXml(report)) : SavePreparedReportXml(report);
  if (bytes.isEmpty() ||
      !WriteFileAtomic(path.toStdString(), std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) {
    if (error) *error = QStringLiteral("cannot write %1").arg(path);
    return false;
  }
  return true;
}

bool LoadPreparedReportFile(const QString& path, PreparedReport* report, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = f.errorString();
    return false;
  }
  if (f.size() > kMaxFileBytes) {
    if (error) *error = QStringLiteral("the file is too large");
    return false;
  }
  QByteArray bytes = f.readAll();
  if (LooksCompressed(bytes)) {
    std::optional<QByteArray> plain = Decompress(bytes, kMaxFileBytes);
    if (!plain) {
      if (error) *error = QStringLiteral("the compressed prepared report is damaged");
      return false;
    }
    bytes = std::move(*plain);
  }
  return LoadPreparedReportXml(bytes, report, error);
}

}  // namespace kqb::ui::report
