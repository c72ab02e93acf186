// RTF: one section per page of the page's size; every memo a positioned frame (relative to the page) with its
// font, alignment and frame lines; pictures (and drawn objects as pictures) as PNG in frames; lines and shapes as
// drawing shapes anchored on the page's one plain paragraph after its frames.
#include <QBuffer>
#include <cmath>
#include <map>

#include "app/ui/report/export_filters.h"
#include "app/ui/report/filters/export_common.h"

namespace kqb::ui::report {

using namespace detail;

namespace {

long Twips(double mm) { return std::lround(mm * 1440.0 / 25.4); }
long Emu(double mm) { return std::lround(mm * 36000.0); }

// Text as RTF: the control characters escaped, everything outside ASCII as \uN with "?" for readers without Unicode.
QByteArray Escaped(const QString& text) {
  QByteArray out;
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  for (QChar c : t) {
    const ushort u = c.unicode();
    if (u == '\n') out += "\\line ";
    else if (u == '\t') out += "\\tab ";
    else if (u == '\\' || u == '{' || u == '}') out += '\\', out += static_cast<char>(u);
    else if (u < 0x20) out += ' ';
    else if (u < 0x80) out += static_cast<char>(u);
    else out += "\\u" + QByteArray::number(static_cast<short>(u)) + '?';
  }
  return out;
}

class RtfWriter {
 public:
  RtfWriter(const PreparedReport& report, const RtfOptions& options) : report_(report), options_(options) {}

  QByteArray Build() {
    QByteArray body;
    for (size_t i = 0; i < report_.pages.size(); ++i) body += Page(report_.pages[i], i == 0);
    QByteArray out = "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1\r\n{\\fonttbl";
    for (size_t i = 0; i < fonts_.size(); ++i)
      out += "{\\f" + QByteArray::number(static_cast<int>(i)) + "\\fnil\\fcharset134 " +
             Escaped(QString(fonts_[i]).remove(QLatin1Char(';'))) + ";}";
    if (fonts_.empty()) out += "{\\f0\\fnil\\fcharset134 Arial;}";
    out += "}\r\n{\\colortbl;";
    for (const QColor& c : colours_)
      out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
             QByteArray::number(c.blue()) + ';';
    out += "}\r\n{\\info{\\title " + Escaped(report_.name) + "}}\r\n\\viewkind1\r\n";
    out += body;
    out += "}\r\n";
    return out;
  }

 private:
  int Font(const QString& family) {
    const QString name = family.isEmpty() ? QStringLiteral("Arial") : family;
    for (size_t i = 0; i < fonts_.size(); ++i)
      if (fonts_[i] == name) return static_cast<int>(i);
    fonts_.push_back(name);
    return static_cast<int>(fonts_.size() - 1);
  }
  // Index in the colour table (from 1; 0 is the reader's default).
  int Colour(const QColor& colour) {
    const QColor c = colour.isValid() ? colour.toRgb() : QColor(Qt::black);
    for (size_t i = 0; i < colours_.size(); ++i)
      if (colours_[i].rgb() == c.rgb()) return static_cast<int>(i + 1);
    colours_.push_back(c);
    return static_cast<int>(colours_.size());
  }
  static long BgrOf(const QColor& c) { return c.red() + c.green() * 256L + c.blue() * 65536L; }

  QByteArray Page(const PreparedPage& page, bool first) {
    QByteArray out = first ? "\\sectd" : "\\sect\\sectd";
    out += "\\sbkpage\\pgwsxn" + QByteArray::number(Twips(page.sizeMm.width())) + "\\pghsxn" +
           QByteArray::number(Twips(page.sizeMm.height()));
    if (page.sizeMm.width() > page.sizeMm.height()) out += "\\lndscpsxn";
    const double margin = 5;  // the anchor paragraph's margins; everything is placed from the page's corner
    for (const char* m : {"\\marglsxn", "\\margrsxn", "\\margtsxn", "\\margbsxn"})
      out += m + QByteArray::number(Twips(margin));
    out += "\r\n";
    for (const PreparedItem& item : page.items) {
      if (item.kind == PreparedItem::Kind::Text) out += TextFrame(item);
      if (item.kind == PreparedItem::Kind::Picture || item.kind == PreparedItem::Kind::Graphic)
        out += PictureFrame(item);
    }
    // Frames belong to the paragraph after them: the page's one plain paragraph, which holds its shapes too.
    out += "\\pard\\plain\\fs2 ";
    for (const PreparedItem& item : page.items)
      if (item.kind == PreparedItem::Kind::Line || item.kind == PreparedItem::Kind::Shape) out += Shape(item);
    out += "\\par\r\n";
    return out;
  }

  static QByteArray FramePosition(const QRectF& r) {
    return "\\pvpg\\phpg\\posx" + QByteArray::number(Twips(r.left())) + "\\posy" + QByteArray::number(Twips(r.top())) +
           "\\absw" + QByteArray::number(std::max(1L, Twips(r.width()))) + "\\absh-" +
           QByteArray::number(std::max(1L, Twips(r.height()))) + "\\nowrap\\dxfrtext0\\dfrmtxtx0\\dfrmtxty0";
  }

  QByteArray Borders(const PreparedFrame& f) {
    if (!f.any()) return {};
    const QByteArray line = "\\brdrs\\brdrw" + QByteArray::number(std::clamp(Twips(f.widthMm), 1L, 75L)) + "\\brdrcf" +
                            QByteArray::number(Colour(f.colour)) + "\\brsp0";
    QByteArray out;
    if (f.top) out += "\\brdrt" + line;
    if (f.left) out += "\\brdrl" + line;
    if (f.bottom) out += "\\brdrb" + line;
    if (f.right) out += "\\brdrr" + line;
    return out;
  }

  QByteArray TextFrame(const PreparedItem& item) {
    const QRectF r = item.rectMm.normalized();
    const PreparedFont& f = item.font;
    QByteArray out = "\\pard\\plain" + FramePosition(r) + Borders(item.frame);
    if (item.fill.isValid()) out += "\\cbpat" + QByteArray::number(Colour(item.fill));
    static const char* const kAlign[] = {"\\ql", "\\qc", "\\qr", "\\qj"};
    out += kAlign[static_cast<int>(item.hAlign)];
    const long pad = Twips(2 / kPixelsPerMm);
    out += "\\li" + QByteArray::number(pad) + "\\ri" + QByteArray::number(pad);
    // The frame has no vertical alignment of its own: space before the text centres or lowers it.
    const int lines = static_cast<int>(item.text.count(QLatin1Char('\n'))) + 1;
    const double textMm = lines * f.sizePt * 1.2 * 25.4 / 72;
    const double room = std::max(0.0, r.height() - textMm);
    const double before = item.vAlign == PreparedItem::VAlign::Center   ? room / 2
                          : item.vAlign == PreparedItem::VAlign::Bottom ? room
                                                                        : 0;
    if (before > 0.1) out += "\\sb" + QByteArray::number(Twips(before));
    out += "\\f" + QByteArray::number(Font(f.family)) + "\\fs" +
           QByteArray::number(std::max(2L, std::lround(f.sizePt * 2))) + "\\cf" + QByteArray::number(Colour(f.colour));
    if (f.bold) out += "\\b";
    if (f.italic) out += "\\i";
    if (f.underline) out += "\\ul";
    if (f.strikeOut) out += "\\strike";
    out += ' ' + Escaped(item.text) + "\\par\r\n";
    return out;
  }

  QByteArray PictureFrame(const PreparedItem& item) {
    QRectF r = item.rectMm.normalized();
    const QImage image = PictureOf(item, options_.pictureDpi);
    if (r.isEmpty()) return {};
    if (image.isNull()) {  // nothing to show: the frame and fill stay
      if (!item.frame.any() && !item.fill.isValid()) return {};
      QByteArray out = "\\pard\\plain" + FramePosition(r) + Borders(item.frame);
      if (item.fill.isValid()) out += "\\cbpat" + QByteArray::number(Colour(item.fill));
      return out + "\\fs2\\par\r\n";
    }
    if (item.kind == PreparedItem::Kind::Picture && item.keepAspect) {
      const QSizeF fit = QSizeF(image.size()).scaled(r.size(), Qt::KeepAspectRatio);
      r = QRectF(r.center().x() - fit.width() / 2, r.center().y() - fit.height() / 2, fit.width(), fit.height());
    }
    const QByteArray png = PngBytes(image);
    if (png.isEmpty()) return {};
    QByteArray out = "\\pard\\plain" + FramePosition(r) + Borders(item.frame) + "\\ql{\\pict\\pngblip\\picw" +
                     QByteArray::number(image.width()) + "\\pich" + QByteArray::number(image.height()) + "\\picwgoal" +
                     QByteArray::number(Twips(r.width())) + "\\pichgoal" + QByteArray::number(Twips(r.height())) +
                     "\r\n";
    const QByteArray hex = png.toHex();
    for (qsizetype i = 0; i < hex.size(); i += 128) out += hex.mid(i, 128) + "\r\n";
    out += "}\\par\r\n";
    return out;
  }

  static QByteArray Property(const char* name, long value) {
    return QByteArray("{\\sp{\\sn ") + name + "}{\\sv " + QByteArray::number(static_cast<qlonglong>(value)) + "}}";
  }

  QByteArray Shape(const PreparedItem& item) {
    QRectF box;
    int type = 1;
    bool flip = false, filled = false;
    if (item.kind == PreparedItem::Kind::Line) {
      box = QRectF(item.lineMm.p1(), item.lineMm.p2()).normalized();
      type = 20;
      flip = item.lineMm.dx() * item.lineMm.dy() < 0;
    } else {
      box = item.rectMm.normalized();
      filled = item.fill.isValid();
      switch (item.shape) {
        case PreparedItem::ShapeKind::Rectangle: type = 1; break;
        case PreparedItem::ShapeKind::RoundRectangle: type = 2; break;
        case PreparedItem::ShapeKind::Ellipse: type = 3; break;
        case PreparedItem::ShapeKind::Diamond: type = 4; break;
        case PreparedItem::ShapeKind::Triangle: type = 5; break;
        case PreparedItem::ShapeKind::Diagonal1: type = 20, flip = true; break;
        case PreparedItem::ShapeKind::Diagonal2: type = 20; break;
      }
    }
    ++shapes_;
    QByteArray out = "{\\shp{\\*\\shpinst\\shpleft" + QByteArray::number(Twips(box.left())) + "\\shptop" +
                     QByteArray::number(Twips(box.top())) + "\\shpright" + QByteArray::number(Twips(box.right())) +
                     "\\shpbottom" + QByteArray::number(Twips(box.bottom())) +
                     "\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr3\\shpwrk0\\shpfblwtxt0\\shpz" +
                     QByteArray::number(shapes_) + "\\shplid" + QByteArray::number(1024 + shapes_);
    out += Property("shapeType", type) + Property("posrelh", 1) + Property("posrelv", 1);
    if (flip) out += Property("fFlipV", 1);
    out += Property("lineColor", BgrOf(item.penColour.isValid() ? item.penColour : QColor(Qt::black))) +
           Property("lineWidth", Emu(item.penWidthMm)) + Property("fFilled", filled ? 1 : 0);
    if (filled) out += Property("fillColor", BgrOf(item.fill));
    out += "}}";
    return out;
  }

  const PreparedReport& report_;
  const RtfOptions& options_;
  std::vector<QString> fonts_;
  std::vector<QColor> colours_;
  int shapes_ = 0;
};

}  // namespace

bool ExportRtf(const PreparedReport& report, const QString& path, const RtfOptions& options, QString* error) {
  if (!CheckReport(report, error)) return false;
  RtfWriter writer(report, options);
  return WriteWhole(path, writer.Build(), error);
}

}  // namespace kqb::ui::report
