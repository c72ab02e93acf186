// A prepared report: the pages a report template gives once it is filled and laid out, as positioned drawing items.
// The preview draws it, the printer prints it, every export filter writes it, and a prepared-report file stores it.
// Lengths in millimetres from the page's top-left corner, font sizes in points.
#pragma once
#include <QColor>
#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <vector>

class QPainter;

namespace kqb::ui::report {

// The template's units: 96 pixels per inch.
constexpr double kPixelsPerMm = 96.0 / 25.4;

struct PreparedFrame {
  bool left = false, top = false, right = false, bottom = false;
  double widthMm = 0.26;  // one pixel
  QColor colour = Qt::black;
  bool any() const { return left || top || right || bottom; }
};

struct PreparedFont {
  QString family = QStringLiteral("Arial");
  double sizePt = 10;
  bool bold = false, italic = false, underline = false, strikeOut = false;
  QColor colour = Qt::black;
};

struct PreparedItem {
  enum class Kind { Text, Picture, Line, Shape, Graphic };
  enum class HAlign { Left, Center, Right, Justify };
  enum class VAlign { Top, Center, Bottom };
  enum class ShapeKind { Rectangle, RoundRectangle, Ellipse, Triangle, Diamond, Diagonal1, Diagonal2 };

  Kind kind = Kind::Text;
  QString objectName;  // the template object it came from ("Memo44", "Picture1", ...)
  QString bandName;    // the band it was laid out in ("ReportTitle1", ...)
  QRectF rectMm;       // Text, Picture, Shape, Graphic
  QLineF lineMm;       // Line

  // Text
  QString text;  // as shown, line breaks as '\n'
  QString html;  // when the memo has formatting tags: the same text as rich text (bold, italic, colour, sub, sup)
  QByteArray printerCommand;  // a dot-matrix page's printer command (no text): sent as it is by the dot-matrix export
  PreparedFont font;
  HAlign hAlign = HAlign::Left;
  VAlign vAlign = VAlign::Top;
  bool wordWrap = true;
  bool autoWidth = false;  // the box takes the width of its text once the text is final (the layout's last step)
  double gapXMm = 2 / kPixelsPerMm, gapYMm = 1 / kPixelsPerMm;  // space between the frame and the text

  // Text, Picture, Shape, Graphic
  PreparedFrame frame;
  QColor fill;  // invalid: no fill

  // Picture (also the raster fallback of a Graphic for filters that can only place pictures)
  QImage picture;
  bool keepAspect = true;

  // Line and Shape
  double penWidthMm = 0.26;
  QColor penColour = Qt::black;
  ShapeKind shape = ShapeKind::Rectangle;

  // Graphic: drawn by the object itself (chart, bar code, rich text, check box, ...) into target (device
  // coordinates of the painter, the item's rectangle). Filters that cannot draw vectors use
  // RasterOf(item, dpi).
  std::function<void(QPainter&, const QRectF& target)> paint;

  // Set by the drawer of a table whose rows may reach below the page (a cross-table): those rows are laid out on the
  // following pages instead of being cut at the foot.
  bool flowsOver = false;
};

// A band as laid out on a page (the preview's outline jumps to it).
struct PreparedBand {
  QString name;
  double topMm = 0, heightMm = 0;
};

struct PreparedPage {
  QSizeF sizeMm{210, 297};
  bool landscape = false;
  double marginLeftMm = 10, marginTopMm = 10, marginRightMm = 10, marginBottomMm = 10;
  std::vector<PreparedItem> items;  // in drawing order
  std::vector<PreparedBand> bands;  // top to bottom as laid out (empty for a page that was not laid out by bands)
};

struct PreparedReport {
  QString name;  // the template's report name or file name, for titles of exported documents
  std::vector<PreparedPage> pages;
};

// Draws one page into target (device coordinates), scaled from millimetres with one scale for both directions, the
// page at target's top-left corner; the page background is white, nothing is drawn outside the page.
void PaintPage(QPainter& painter, const PreparedPage& page, const QRectF& target);
// One item as a picture at the given resolution (a Graphic through its paint, a Picture scaled, text drawn), its
// top-left corner at BoundsOf(item)'s; transparent where the item draws nothing. Null for a resolution of 0 or less.
QImage RasterOf(const PreparedItem& item, int dpi);
// The rectangle an item covers on its page, in millimetres (a line's with half its pen width around it).
QRectF BoundsOf(const PreparedItem& item);
// The width a text item's text takes on one line per line break, its gaps included, in millimetres.
double TextWidthMm(const PreparedItem& item);

}  // namespace kqb::ui::report
