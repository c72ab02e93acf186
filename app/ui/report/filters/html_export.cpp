// HTML: one XHTML file; each page a block of its size with every memo, picture and frame placed absolutely in
// millimetres, lines and shapes as SVG. Pictures go as PNG files into "<base name>_files" beside the page (the
// folder replaced as a whole, together with the page: both or neither), or into the page itself as data: addresses.
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>

#include "app/ui/report/export_filters.h"
#include "app/ui/report/filters/export_common.h"

namespace kqb::ui::report {

using namespace detail;

namespace {

QString Mm(double v) { return QString::number(v, 'f', 2) + QStringLiteral("mm"); }
QString Num(double v) { return QString::number(v, 'f', 2); }
QString Css(const QColor& c) { return c.isValid() ? c.name(QColor::HexRgb) : QStringLiteral("transparent"); }

QString BoxStyle(const QRectF& r) {
  return QStringLiteral("position:absolute;left:%1;top:%2;width:%3;height:%4;")
      .arg(Mm(r.left()), Mm(r.top()), Mm(r.width()), Mm(r.height()));
}

QString FrameStyle(const PreparedFrame& f, const QColor& fill) {
  QString s;
  const QString border = Mm(f.widthMm) + QStringLiteral(" solid ") + Css(f.colour) + QLatin1Char(';');
  if (f.left) s += QStringLiteral("border-left:") + border;
  if (f.top) s += QStringLiteral("border-top:") + border;
  if (f.right) s += QStringLiteral("border-right:") + border;
  if (f.bottom) s += QStringLiteral("border-bottom:") + border;
  if (fill.isValid()) s += QStringLiteral("background-color:") + Css(fill) + QLatin1Char(';');
  return s;
}

QString TextStyle(const PreparedItem& item) {
  const PreparedFont& f = item.font;
  QString family = f.family;
  family.remove(QLatin1Char('\'')).remove(QLatin1Char('"')).remove(QLatin1Char(';'));
  QString s =
      QStringLiteral("font-family:'%1',sans-serif;font-size:%2pt;color:%3;").arg(family, Num(f.sizePt), Css(f.colour));
  if (f.bold) s += QStringLiteral("font-weight:bold;");
  if (f.italic) s += QStringLiteral("font-style:italic;");
  if (f.underline || f.strikeOut)
    s += QStringLiteral("text-decoration:%1;")
             .arg(QStringLiteral("%1 %2")
                      .arg(f.underline ? QStringLiteral("underline") : QString(),
                           f.strikeOut ? QStringLiteral("line-through") : QString())
                      .trimmed());
  static const char* const kAlign[] = {"left", "center", "right", "justify"};
  s += QStringLiteral("text-align:%1;").arg(QLatin1String(kAlign[static_cast<int>(item.hAlign)]));
  s += item.wordWrap ? QStringLiteral("white-space:pre-wrap;") : QStringLiteral("white-space:pre;");
  static const char* const kJustify[] = {"flex-start", "center", "flex-end"};
  s += QStringLiteral("display:flex;flex-direction:column;justify-content:%1;")
           .arg(QLatin1String(kJustify[static_cast<int>(item.vAlign)]));
  s += QStringLiteral("padding:%1 %2;overflow:hidden;").arg(Mm(1 / kPixelsPerMm), Mm(2 / kPixelsPerMm));
  return s;
}

// The SVG of a shape in its own box (0..w, 0..h).
void WriteShape(QXmlStreamWriter& w, const PreparedItem& item) {
  const QRectF r = item.rectMm.normalized();
  const double pw = item.penWidthMm, wd = r.width(), ht = r.height();
  auto common = [&] {
    w.writeAttribute(QStringLiteral("stroke"), Css(item.penColour));
    w.writeAttribute(QStringLiteral("stroke-width"), Num(pw));
    w.writeAttribute(QStringLiteral("fill"), item.fill.isValid() ? Css(item.fill) : QStringLiteral("none"));
  };
  auto polygon = [&](const QString& points) {
    w.writeStartElement(QStringLiteral("polygon"));
    w.writeAttribute(QStringLiteral("points"), points);
    common();
    w.writeEndElement();
  };
  auto line = [&](double x1, double y1, double x2, double y2) {
    w.writeStartElement(QStringLiteral("line"));
    w.writeAttribute(QStringLiteral("x1"), Num(x1));
    w.writeAttribute(QStringLiteral("y1"), Num(y1));
    w.writeAttribute(QStringLiteral("x2"), Num(x2));
    w.writeAttribute(QStringLiteral("y2"), Num(y2));
    common();
    w.writeEndElement();
  };
  switch (item.shape) {
    case PreparedItem::ShapeKind::Rectangle:
    case PreparedItem::ShapeKind::RoundRectangle:
      w.writeStartElement(QStringLiteral("rect"));
      w.writeAttribute(QStringLiteral("x"), Num(pw / 2));
      w.writeAttribute(QStringLiteral("y"), Num(pw / 2));
      w.writeAttribute(QStringLiteral("width"), Num(std::max(0.0, wd - pw)));
      w.writeAttribute(QStringLiteral("height"), Num(std::max(0.0, ht - pw)));
      if (item.shape == PreparedItem::ShapeKind::RoundRectangle)
        w.writeAttribute(QStringLiteral("rx"), Num(std::min(wd, ht) / 8));
      common();
      w.writeEndElement();
      break;
    case PreparedItem::ShapeKind::Ellipse:
      w.writeStartElement(QStringLiteral("ellipse"));
      w.writeAttribute(QStringLiteral("cx"), Num(wd / 2));
      w.writeAttribute(QStringLiteral("cy"), Num(ht / 2));
      w.writeAttribute(QStringLiteral("rx"), Num(std::max(0.0, (wd - pw) / 2)));
      w.writeAttribute(QStringLiteral("ry"), Num(std::max(0.0, (ht - pw) / 2)));
      common();
      w.writeEndElement();
      break;
    case PreparedItem::ShapeKind::Triangle:
      polygon(QStringLiteral("%1,0 %2,%3 0,%3").arg(Num(wd / 2), Num(wd), Num(ht)));
      break;
    case PreparedItem::ShapeKind::Diamond:
      polygon(QStringLiteral("%1,0 %2,%3 %1,%4 0,%3").arg(Num(wd / 2), Num(wd), Num(ht / 2), Num(ht)));
      break;
    case PreparedItem::ShapeKind::Diagonal1: line(0, ht, wd, 0); break;
    case PreparedItem::ShapeKind::Diagonal2: line(0, 0, wd, ht); break;
  }
}

struct Picture {
  QString fileName;
  QByteArray png;
};

class HtmlWriter {
 public:
  HtmlWriter(const PreparedReport& report, const HtmlOptions& options, QString folderName)
      : report_(report), options_(options), folder_(std::move(folderName)) {}

  QByteArray Build() {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeDTD(QStringLiteral("<!DOCTYPE html>"));
    w.writeStartElement(QStringLiteral("html"));
    w.writeDefaultNamespace(QStringLiteral("http://www.w3.org/1999/xhtml"));
    w.writeStartElement(QStringLiteral("head"));
    w.writeEmptyElement(QStringLiteral("meta"));
    w.writeAttribute(QStringLiteral("charset"), QStringLiteral("utf-8"));
    w.writeTextElement(QStringLiteral("title"), options_.title.isEmpty() ? report_.name : options_.title);
    w.writeTextElement(QStringLiteral("style"),
                       QStringLiteral("body{background:#808080;margin:0;padding:5mm 0;}"
                                      "div.page{position:relative;margin:0 auto 5mm auto;background:#ffffff;"
                                      "overflow:hidden;}"
                                      "div.page *{box-sizing:border-box;}"
                                      "@media print{body{background:none;padding:0;}"
                                      "div.page{margin:0;page-break-after:always;}}"));
    w.writeEndElement();  // head
    w.writeStartElement(QStringLiteral("body"));
    for (size_t p = 0; p < report_.pages.size(); ++p) WritePage(w, report_.pages[p], static_cast<int>(p));
    w.writeEndElement();  // body
    w.writeEndElement();  // html
    w.writeEndDocument();
    return out;
  }

  const std::vector<Picture>& pictures() const { return pictures_; }

 private:
  void WritePage(QXmlStreamWriter& w, const PreparedPage& page, int index) {
    w.writeStartElement(QStringLiteral("div"));
    w.writeAttribute(QStringLiteral("class"), QStringLiteral("page"));
    w.writeAttribute(QStringLiteral("id"), QStringLiteral("page%1").arg(index + 1));
    w.writeAttribute(QStringLiteral("style"),
                     QStringLiteral("width:%1;height:%2;").arg(Mm(page.sizeMm.width()), Mm(page.sizeMm.height())));
    for (const PreparedItem& item : page.items) {
      switch (item.kind) {
        case PreparedItem::Kind::Text:
          w.writeStartElement(QStringLiteral("div"));
          if (!item.objectName.isEmpty()) w.writeAttribute(QStringLiteral("title"), item.objectName);
          w.writeAttribute(QStringLiteral("style"),
                           BoxStyle(item.rectMm.normalized()) + FrameStyle(item.frame, item.fill) + TextStyle(item));
          w.writeTextElement(QStringLiteral("span"), item.text);
          w.writeEndElement();
          break;
        case PreparedItem::Kind::Picture:
        case PreparedItem::Kind::Graphic: WritePicture(w, item); break;
        case PreparedItem::Kind::Shape:
          w.writeStartElement(QStringLiteral("svg"));
          w.writeDefaultNamespace(QStringLiteral("http://www.w3.org/2000/svg"));
          WriteSvgBox(w, item.rectMm.normalized());
          WriteShape(w, item);
          w.writeEndElement();
          break;
        case PreparedItem::Kind::Line: {
          const QLineF l = item.lineMm;
          const double pad = item.penWidthMm;
          const QRectF box = QRectF(l.p1(), l.p2()).normalized().adjusted(-pad, -pad, pad, pad);
          w.writeStartElement(QStringLiteral("svg"));
          w.writeDefaultNamespace(QStringLiteral("http://www.w3.org/2000/svg"));
          WriteSvgBox(w, box);
          w.writeStartElement(QStringLiteral("line"));
          w.writeAttribute(QStringLiteral("x1"), Num(l.x1() - box.left()));
          w.writeAttribute(QStringLiteral("y1"), Num(l.y1() - box.top()));
          w.writeAttribute(QStringLiteral("x2"), Num(l.x2() - box.left()));
          w.writeAttribute(QStringLiteral("y2"), Num(l.y2() - box.top()));
          w.writeAttribute(QStringLiteral("stroke"), Css(item.penColour));
          w.writeAttribute(QStringLiteral("stroke-width"), Num(item.penWidthMm));
          w.writeEndElement();
          w.writeEndElement();
          break;
        }
      }
    }
    w.writeEndElement();
  }

  static void WriteSvgBox(QXmlStreamWriter& w, const QRectF& box) {
    w.writeAttribute(QStringLiteral("style"), BoxStyle(box));
    w.writeAttribute(QStringLiteral("width"), Mm(box.width()));
    w.writeAttribute(QStringLiteral("height"), Mm(box.height()));
    w.writeAttribute(QStringLiteral("viewBox"), QStringLiteral("0 0 %1 %2").arg(Num(box.width()), Num(box.height())));
  }

  void WritePicture(QXmlStreamWriter& w, const PreparedItem& item) {
    const QRectF r = item.rectMm.normalized();
    const QImage image = PictureOf(item, options_.pictureDpi);
    const QByteArray png = image.isNull() ? QByteArray() : PngBytes(image);
    w.writeStartElement(QStringLiteral("div"));
    w.writeAttribute(QStringLiteral("style"), BoxStyle(r) + FrameStyle(item.frame, item.fill));
    if (!png.isEmpty()) {
      QString src;
      if (options_.embedPictures) {
        src = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
      } else {
        Picture pic{QStringLiteral("picture%1.png").arg(pictures_.size() + 1), png};
        src = QString::fromLatin1(QUrl::toPercentEncoding(folder_)) + QLatin1Char('/') + pic.fileName;
        pictures_.push_back(std::move(pic));
      }
      w.writeEmptyElement(QStringLiteral("img"));
      w.writeAttribute(QStringLiteral("src"), src);
      w.writeAttribute(QStringLiteral("alt"), item.objectName);
      const bool contain = item.kind == PreparedItem::Kind::Picture && item.keepAspect;
      // The box inside the frame, in millimetres: office programs that open the page take no percentages here.
      const PreparedFrame& f = item.frame;
      const double width = r.width() - (f.left ? f.widthMm : 0) - (f.right ? f.widthMm : 0);
      const double height = r.height() - (f.top ? f.widthMm : 0) - (f.bottom ? f.widthMm : 0);
      w.writeAttribute(QStringLiteral("style"), QStringLiteral("display:block;width:%1;height:%2;object-fit:%3;")
                                                    .arg(Mm(std::max(0.0, width)), Mm(std::max(0.0, height)),
                                                         contain ? QStringLiteral("contain") : QStringLiteral("fill")));
    }
    w.writeEndElement();
  }

  const PreparedReport& report_;
  const HtmlOptions& options_;
  QString folder_;
  std::vector<Picture> pictures_;
};

}  // namespace

bool ExportHtml(const PreparedReport& report, const QString& path, const HtmlOptions& options, QString* error) {
  if (!CheckReport(report, error)) return false;
  const QFileInfo info(path);
  const QString folderName = info.completeBaseName() + QStringLiteral("_files");
  HtmlWriter writer(report, options, folderName);
  std::vector<ExportOutput> outputs(1);
  outputs[0].path = path;
  outputs[0].bytes = writer.Build();
  if (!writer.pictures().empty()) {
    ExportOutput folder;
    folder.path = info.dir().filePath(folderName);
    folder.isFolder = true;
    for (const Picture& pic : writer.pictures()) folder.folderFiles.emplace_back(pic.fileName, pic.png);
    outputs.insert(outputs.begin(), std::move(folder));
  }
  // The page and its pictures together or not at all.
  return WriteAllOrNothing(outputs, error);
}

}  // namespace kqb::ui::report
