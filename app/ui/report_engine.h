// The report engine: a template of named objects on pages (memos, pictures, a spectrum chart, lines and frames),
// filled by name and drawn with QPainter on any paint device: the print preview, a printer, a PDF file, an image.
//
// Template format (XML, UTF-8), all lengths in millimetres, font sizes in points:
//   <report>
//     <page width="210" height="297">
//       <memo name="Memo44" x="15" y="40" w="90" h="6" size="10" bold="1" align="left|center|right|topleft"
//             frame="1">static text</memo>
//       <picture name="Picture1" x=".." y=".." w=".." h=".." frame="1"/>
//       <chart name="chart1" x=".." y=".." w=".." h=".." title=".." xmin="380" xmax="780" ymin="0" ymax="100"
//              xstep="50" ystep="20"/>   (xmin="auto": the x axis spans the series)
//       <line x1=".." y1=".." x2=".." y2=".." width="0.3"/>
//       <rect x=".." y=".." w=".." h=".." width="0.3"/>
//     </page>
//   </report>
// A memo without a name is a fixed label. Object names are found without regard to case.
#pragma once
#include <QImage>
#include <QRectF>
#include <QString>
#include <QVector>
#include <memory>
#include <vector>

class QPainter;
class QPrinter;
class QWidget;

namespace kqb::ui {

class ReportObject {
 public:
  enum class Kind { Memo, Picture, Chart, Line, Rect };

  Kind kind() const { return kind_; }
  const QString& name() const { return name_; }

  // Memo text (a picture or chart ignores it).
  const QString& text() const { return text_; }
  void setText(const QString& t) { text_ = t; }
  // Picture contents.
  const QImage& picture() const { return picture_; }
  void setPicture(const QImage& img) { picture_ = img; }
  // The chart's (first and only) series.
  void setSeries(QVector<double> xs, QVector<double> ys);
  const QVector<double>& seriesX() const { return xs_; }
  const QVector<double>& seriesY() const { return ys_; }
  const QString& title() const { return title_; }

 private:
  friend class ReportDocument;
  Kind kind_ = Kind::Memo;
  QString name_;
  QRectF rect_;           // mm; for a line: x1,y1 as topLeft, x2,y2 as bottomRight
  QString text_;
  double fontSize_ = 10;  // pt
  bool bold_ = false;
  int align_ = 0;         // Qt::Alignment flags
  bool frame_ = false;
  double penWidth_ = 0.3;  // mm
  QImage picture_;
  QVector<double> xs_, ys_;
  QString title_;
  bool xAuto_ = false;
  double xmin_ = 380, xmax_ = 780, ymin_ = 0, ymax_ = 100, xstep_ = 50, ystep_ = 20;
};

class ReportDocument {
 public:
  ReportDocument();
  ~ReportDocument();
  ReportDocument(const ReportDocument&) = delete;
  ReportDocument& operator=(const ReportDocument&) = delete;

  // Replaces the whole document with the template; on failure the document is empty and error says why.
  bool loadFromFile(const QString& path, QString* error = nullptr);
  bool loadFromData(const QByteArray& xml, QString* error = nullptr);
  void clear();

  // The object of that name, or null.
  ReportObject* findObject(const QString& name);
  int pageCount() const { return static_cast<int>(pages_.size()); }
  QSizeF pageSizeMm(int page) const;

  // Draws a page into target (device coordinates of the painter), scaled from millimetres.
  void renderPage(QPainter& painter, int page, const QRectF& target) const;

  // Every page on the printer (page size taken from the first page); false when the printer cannot be painted.
  bool print(QPrinter& printer) const;
  // Every page into a PDF file, written whole or not at all.
  bool exportPdf(const QString& path, QString* error = nullptr) const;
  // One page as an image at the given resolution (dots per inch).
  QImage renderImage(int page, int dpi) const;
  // Every page as a picture file of the format ("BMP", "JPEG", ...): the first page at path, page n (from 2) at
  // "<name>_<n>.<suffix>" beside it; each file written whole or not at all.
  bool exportImages(const QString& path, const QByteArray& format, int dpi, QString* error = nullptr) const;
  // The texts of a page line by line, top to bottom: the memos whose tops lie within the upper half of a line's
  // first memo make one line, left to right, joined by separator; line breaks inside a memo become blanks.
  QStringList textLines(int page, const QString& separator) const;
  // Every page's lines as a GBK text file with CR LF, pages parted by an empty line; ";" as separator gives the
  // CSV export, a blank the plain text export.
  bool exportText(const QString& path, const QString& separator, QString* error = nullptr) const;

  // The engine's preview window (print, page set-up, zoom, page navigation, and the exports of
  // ReportExportFilters); modal.
  void showPreview(QWidget* parent, const QString& pdfFilter = QStringLiteral("PDF(*.pdf)"));

 private:
  struct Page {
    QSizeF sizeMm{210, 297};
    std::vector<std::unique_ptr<ReportObject>> objects;
  };
  std::vector<Page> pages_;
};

// An export the preview offers: its button, the save dialog's filter and the suffix a name without one gets.
struct ReportExportFilter {
  enum class Kind { Pdf, Image, Text, Csv };
  Kind kind;
  QString button;
  QString filter;
  QString suffix;
  QByteArray imageFormat;  // Image only
};
// PDF, the picture formats this installation can write (BMP, JPEG, TIFF, GIF), plain text, CSV with ";".
std::vector<ReportExportFilter> ReportExportFilters(const QString& pdfFilter = QStringLiteral("PDF(*.pdf)"));

// Numbers of a ";"-terminated list ("380;381;"), read under "C" conventions; an unreadable item gives NaN (the
// chart leaves such a point out, so the two lists stay paired by index).
QVector<double> ParseSemicolonList(const QString& list);

}  // namespace kqb::ui
