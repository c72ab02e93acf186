// A report template in the FastReport 3 XML format (.fr3), held as the tree its file has: every element an object
// of its class ("TfrxReport", "TfrxReportPage", "TfrxMasterData", "TfrxMemoView", ...) with its properties in file
// order, so that whatever this program does not interpret (object kinds, properties, the data page, scripts) is
// written back unchanged when the template is saved.
//
// The parts the engine draws:
//   <TfrxReport>                                   the root; ReportOptions.Name names the report
//     <TfrxReportPage (or TfrxDMPPage) PaperWidth="210" PaperHeight="297" Orientation="poPortrait|poLandscape"
//                     LeftMargin="10" TopMargin="10" RightMargin="10" BottomMargin="10">     (millimetres)
//       <TfrxReportTitle|TfrxPageHeader|TfrxMasterData|TfrxPageFooter|... Name= Top= Height= [RowCount=]>
//         <TfrxMemoView Name= Left= Top= Width= Height= Text="line 1&#13;&#10;line 2" Font.Name= Font.Height=
//                       Font.Style= Font.Color= Font.Charset= Frame.Typ= Frame.Width= Frame.Color= Color=
//                       HAlign= VAlign= WordWrap= GapX= GapY=/>
//         <TfrxPictureView Picture.PropData="hex"/>  <TfrxLineView/>  <TfrxShapeView Shape=/>
//         <TfrxChartView><TfrxSeriesItem XSource="380;381;" YSource="0.5;0.7;"/></TfrxChartView>
// Positions and sizes of bands and views are in the format's own unit, pixels at 96 dpi, a view's relative to its
// band, written with a decimal point or comma; colours are Windows colour numbers (0x00BBGGRR). Objects are found
// by name without regard to case.
#pragma once
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kqb::ui::report {

class ReportObject {
 public:
  using Properties = std::vector<std::pair<QString, QString>>;

  explicit ReportObject(QString className) : className_(std::move(className)) {}
  ReportObject(const ReportObject&) = delete;
  ReportObject& operator=(const ReportObject&) = delete;

  const QString& className() const { return className_; }
  QString name() const { return property(QStringLiteral("Name")); }

  // Properties as the file has them, in file order.
  const Properties& properties() const { return properties_; }
  bool hasProperty(const QString& key) const;
  QString property(const QString& key, const QString& fallback = {}) const;
  // Replaces the value in place, or appends the property when it is new.
  void setProperty(const QString& key, const QString& value);
  void removeProperty(const QString& key);
  // A number property under "C" conventions; fallback when missing or not a number.
  double number(const QString& key, double fallback = 0) const;
  // A number property truncated to a whole number and held within [lo, hi] (a count, an index, a result code);
  // fallback when missing or not a number.
  int integer(const QString& key, int fallback, int lo, int hi) const;
  void setNumber(const QString& key, double value);
  // "True"/"False" (any case; "1"/"0" too).
  bool flag(const QString& key, bool fallback) const;

  // Character data of the element (the format uses none; kept when some file has it).
  const QString& content() const { return content_; }
  void setContent(QString c) { content_ = std::move(c); }

  ReportObject* parent() const { return parent_; }
  const std::vector<std::unique_ptr<ReportObject>>& children() const { return children_; }
  // Inserts at index (appended when out of range); returns the object.
  ReportObject* addChild(std::unique_ptr<ReportObject> child, int index = -1);
  std::unique_ptr<ReportObject> takeChild(const ReportObject* child);
  // The object and everything below it, depth first.
  void forEach(const std::function<void(ReportObject&)>& f);
  // A deep copy (the run-time picture included).
  std::unique_ptr<ReportObject> clone() const;
  // Same class, properties, content and children (the run-time picture aside).
  bool sameTree(const ReportObject& other) const;

  // A memo's text, line breaks as '\n', from whichever form the template holds it in: the attribute Text (later
  // versions), Memo.Text or Memo.text (FastReport 3), Memo.UTF8W, Memo.UTF8 (UTF-8 bytes), a child element <Memo>
  // (or <Text>, <Memo.Text>), or the element's own character data. setText writes it back into the same form (Text
  // when there is none yet; the UTF-8 byte forms become Text).
  QString text() const;
  void setText(const QString& text);
  // The form the text is held in: the attribute's name, "<Memo>" and the like for a child element, "<>" for the
  // character data, empty when there is no text.
  QString textSource() const;

  // A picture view's picture: the one set at run time, else the template's embedded one (null when it has none or
  // it cannot be decoded). setPicture changes only what is drawn; storePicture also embeds it in the template.
  QImage picture() const;
  void setPicture(const QImage& image) { picture_ = image; }
  void storePicture(const QImage& image);

  // A chart's first series as fixed data: the ";"-terminated X and Y lists (created when the chart has none).
  void setSeriesSource(const QString& xs, const QString& ys);
  QString seriesXSource() const;
  QString seriesYSource() const;
  QVector<double> seriesX() const;
  QVector<double> seriesY() const;

 private:
  const ReportObject* firstSeries() const;
  ReportObject* textElement() const;

  QString className_;
  Properties properties_;
  QString content_;
  ReportObject* parent_ = nullptr;
  std::vector<std::unique_ptr<ReportObject>> children_;
  QImage picture_;
};

class ReportTemplate {
 public:
  ReportTemplate() = default;
  ReportTemplate(const ReportTemplate&) = delete;
  ReportTemplate& operator=(const ReportTemplate&) = delete;

  // Replaces the template with the file's; on failure the template is empty and error says why (the XML fault and
  // its line, or what makes it no report).
  bool load(const QByteArray& bytes, QString* error = nullptr);
  bool loadFile(const QString& path, QString* error = nullptr);
  void clear() {
    root_.reset();
    compressed_ = false;
    codePage_.clear();
    declaredCodePage_ = false;
  }
  bool isEmpty() const { return !root_; }
  // Replaces this template with a deep copy of other (run-time pictures included).
  void copyFrom(const ReportTemplate& other) {
    root_ = other.root_ ? other.root_->clone() : nullptr;
    compressed_ = other.compressed_;
    codePage_ = other.codePage_;
    declaredCodePage_ = other.declaredCodePage_;
  }

  // The file's bytes (XML, two-space indentation): UTF-8, or the code page the loaded file was in (then under the
  // declaration it had).
  QByteArray save() const;
  // The code page the loaded file's text was in; empty for UTF-8.
  const QByteArray& codePage() const { return codePage_; }
  // Whether saveFile writes the XML zlib-compressed: as the loaded file was (load recognises both forms).
  bool compressed() const { return compressed_; }
  void setCompressed(bool on) { compressed_ = on; }
  // Written whole or not at all (temporary file, then rename).
  bool saveFile(const QString& path, QString* error = nullptr) const;

  ReportObject* root() const { return root_.get(); }
  std::vector<ReportObject*> pages() const;  // the TfrxReportPage objects in order
  // The first object of that name anywhere in the template, or null.
  ReportObject* findObject(const QString& name) const;
  // The report's name (ReportOptions.Name), or empty.
  QString reportName() const;

  // The message of a template that is not well-formed or not a report.
  static QString InvalidMessage(bool chinese);

 private:
  std::unique_ptr<ReportObject> root_;
  bool compressed_ = false;
  QByteArray codePage_;            // empty: UTF-8
  bool declaredCodePage_ = false;  // the declaration named it
};

// The page classes: the graphic page and the dot-matrix page.
bool IsPageClass(const QString& className);

// A template's text. UTF-8 (with or without a byte-order mark) or UTF-16 with a mark, or the encoding its
// declaration names; a file whose bytes are no UTF-8 whatever its declaration says (FastReport 3 wrote the local
// code page under encoding="utf-8") is read in the code page its fonts' character sets point to (134 GBK, 0
// cp1252, ...), else in the station's code page (SetTemplateCodePage), else cp1252. codePage gets the one used
// (empty for UTF-8). nullopt only when nothing reads it.
std::optional<QString> DecodeTemplateText(const QByteArray& bytes, QByteArray* codePage = nullptr);
// The station's code page for such templates (iconv name; default "GBK").
void SetTemplateCodePage(const QByteArray& codePage);
QByteArray TemplateCodePage();

// A number as templates write it: "C" conventions, or a decimal comma ("3,77953") as a template saved under a
// locale with one has it; nullopt for no number.
std::optional<double> ParseReportNumber(const QString& text);

// Numbers of a ";"-terminated list ("380;381;"), read under "C" conventions; an unreadable item gives NaN (the
// chart leaves such a point out, so the two lists stay paired by index).
QVector<double> ParseSemicolonList(const QString& list);

// Windows colour numbers (0x00BBGGRR; the system colours of text black, of windows white); clNone and clDefault
// give an invalid colour (nothing drawn).
QColor ColourFromTColor(const QString& value, const QColor& fallback);
QString TColorOf(const QColor& colour);

}  // namespace kqb::ui::report
