// The report engine: a FastReport 3 template (report_template.h) filled by object name, laid out into a prepared
// report (report_layout.h) and drawn with QPainter on any paint device: the preview, a printer, a PDF file, a picture.
#pragma once
#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>
#include <map>
#include <optional>

#include "app/ui/report/extra_objects.h"
#include "app/ui/report/prepared_report.h"
#include "app/ui/report/report_layout.h"
#include "app/ui/report/report_template.h"

class QPainter;
class QPrinter;
class QWidget;

namespace kqb::ui::report {

class ReportDocument {
 public:
  ReportDocument() = default;
  ReportDocument(const ReportDocument&) = delete;
  ReportDocument& operator=(const ReportDocument&) = delete;

  // Replaces the whole document with the template; on failure the document is empty and error says why.
  bool loadFromFile(const QString& path, QString* error = nullptr);
  bool loadFromData(const QByteArray& xml, QString* error = nullptr);
  void clear();
  bool isEmpty() const { return tpl_.isEmpty(); }

  ReportTemplate& reportTemplate() { return tpl_; }
  const ReportTemplate& reportTemplate() const { return tpl_; }
  // The object of that name, or null.
  ReportObject* findObject(const QString& name) const { return tpl_.findObject(name); }

  // A page set-up for every page in place of the template's own (none: the template's).
  void setPageSetup(std::optional<PageSetup> setup) { setup_ = std::move(setup); }
  const std::optional<PageSetup>& pageSetup() const { return setup_; }

  // The values of the template's dialog pages ("Edit1.Text" -> text) that memos show in place of "[Edit1.Text]".
  void setVariables(std::map<QString, QString> values) { variables_ = std::move(values); }
  const std::map<QString, QString>& variables() const { return variables_; }

  // A table cross views take their cells from (DataSetName="name"; see extra_objects.h), filled in at each
  // prepare; the template itself keeps its own cells.
  void setTable(const QString& name, ReportTable table) { tables_[name] = std::move(table); }
  const std::map<QString, ReportTable>& tables() const { return tables_; }

  // The template as it is now, laid out.
  PreparedReport prepare() const;
  int pageCount() const { return static_cast<int>(prepare().pages.size()); }

  // The template's dialog pages first (nothing is shown when one is cancelled), then the engine's preview window
  // over the prepared report; modal.
  void showPreview(QWidget* parent);

 private:
  ReportTemplate tpl_;
  std::optional<PageSetup> setup_;
  std::map<QString, QString> variables_;
  std::map<QString, ReportTable> tables_;
};

class PreviewWindow;
// The zoom the template's preview options ask for (PreviewOptions.ZoomMode zmPageWidth: the page width; zmDefault
// with PreviewOptions.Zoom: that share of the real size; otherwise, or without options, the whole page) and a
// maximised window where PreviewOptions.Maximized is True.
void ApplyPreviewOptions(const ReportTemplate& tpl, PreviewWindow& preview);

// The report designer, once one is installed: edits the document's template (modal) and says whether it changed
// it. With one installed, the preview's editing command opens it and shows the report laid out again afterwards.
using ReportDesigner = std::function<bool(ReportDocument& document, QWidget* parent)>;
void SetReportDesigner(ReportDesigner designer);

// Every page of the range (1-based, inclusive; toPage 0: to the last) on the printer, each page at the size it was
// laid out for, as many copies as the printer asks for; false when the printer cannot be painted.
bool PrintReport(const PreparedReport& report, QPrinter& printer, int fromPage = 1, int toPage = 0);
// One page as a picture at the given resolution (dots per inch), on white (the thumbnails, the picture exports).
QImage PageImage(const PreparedPage& page, int dpi);

}  // namespace kqb::ui::report
