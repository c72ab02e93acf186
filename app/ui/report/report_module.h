// The report data module: the report component with its template, the test report of the last measured LED
// ("导出报告"), and the flow-list CSV export ("保存主流水表" / "保存副流水表").
//
// What the main window calls:
//   report command:  in = ReportInputsFrom(BiaoShi, handler->LastResult(), ConfigPara, cieDiagram.Picture()->Image());
//                    in.flowList = FlowListTableOf(*lstdata);
//                    frmreport->N13Click(in, ConfigPara.Language, this);
//   CSV commands:    frmreport->ExportFlowList(*lstdata, JobRunning(), this);           // main list
//                    frmreport->ExportFlowList(*screen1->lstdata(), JobRunning(), this); // second screen's list
// The templates (FastReport 3 .fr3) ship in app/ui/report/templates; the build puts them in <bin>/reports, from
// where a report whose template is missing copies them into AppPath()'s "reports" folder (ShippedTemplateFolders).
#pragma once
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/engine/config.h"
#include "app/engine/flow_list_csv.h"
#include "app/ui/main/result_handler.h"
#include "app/ui/report/report_engine.h"

class QAbstractItemModel;
class QWidget;

namespace kqb::ui {

using report::ReportDocument;
using report::ReportObject;

// What the report shows: the identification, the last result (a copy, never the record the job rewrites), the
// integration time and the CIE 1931 picture as drawn.
struct ReportInputs {
  TBiaoShi identification;
  LastResultSnapshot last;
  int jifentime = 0;  // [Dian] jifentime, ms
  QImage ciePicture;  // null: the picture stays as the template has it
  // The main window's flow list as shown (captions and rows, newest first), for cross-tables over "FlowList".
  FlowListCsvTable flowList;
};
ReportInputs ReportInputsFrom(const TBiaoShi& id, const LastResultSnapshot& last, const TConfigPara& cfg,
                              const QImage& ciePicture);

// The Chinese template and labels only for the language text "Chinese"; any other text takes the English ones.
bool ReportIsChinese(std::string_view language);
// AppPath + "\reports\SC7100.fr3" (Chinese) or "\reports\E7100.fr3"; an existing name of other case is found.
std::filesystem::path ReportTemplatePath(const std::filesystem::path& appPath, std::string_view language);

// The memo texts of the report, object name and text, in fill order.
std::vector<std::pair<QString, QString>> ReportMemoTexts(const ReportInputs& in, bool chinese);
// Fills the objects of the document that exist: the memos above, "Memo73" emptied, "Picture1", "chart1"; and gives
// it the flow list as the table "FlowList" for its cross-tables.
void FillReport(ReportDocument& doc, const ReportInputs& in, bool chinese);

// The names of the objects FillReport fills: the designer asks before one of them is renamed or deleted.
QStringList ReportFilledObjectNames();
// The designer on the template file the report came from (the file, not the filled document, so that saving never
// stores one LED's values in the template); its preview shows the edited template filled with in. When the template
// was changed, the document afterwards holds the edited template filled with in, and the result is true.
bool DesignReport(ReportDocument& doc, const QString& templatePath, const ReportInputs& in, bool chinese,
                  QWidget* parent);

// The flow list as the CSV file holds it: the header captions as shown, then the rows in list order.
FlowListCsvTable FlowListTableOf(const QAbstractItemModel& list);

// Where the shipped templates are looked for, in order: "reports" beside the program, "share/kqb7100d/reports"
// beside its folder, and the build's own "bin/reports" (the program placed in a station folder, as the demo and a
// station do, finds it there).
std::vector<std::filesystem::path> ShippedTemplateFolders();
// Copies every "*.fr3" of from that AppPath's "reports" folder does not have yet; returns how many were copied
// (none when from is that folder itself).
int InstallReportTemplates(const std::filesystem::path& from, const std::filesystem::path& appPath);

class ReportModule : public QObject {
  Q_OBJECT
 public:
  explicit ReportModule(QObject* parent = nullptr);

  // The operator's boxes and the engine's windows; tests put their own in place.
  struct Prompts {
    std::function<void(const QString& caption, const QString& text, QWidget* parent)> warn;  // warning icon
    std::function<void(const QString& text, QWidget* parent)> error;                         // application error box
    // The save dialog: the chosen path, empty when cancelled.
    std::function<QString(const QString& filter, const QString& defaultSuffix, QWidget* parent)> saveFile;
    std::function<void(ReportDocument& report, QWidget* parent)> preview;
  };
  void SetPrompts(Prompts p);
  // Folder whose "reports" holds the templates; default AppPath().
  void SetAppPath(std::filesystem::path p) { appPath_ = std::move(p); }
  // Where a missing template is copied from; default ShippedTemplateFolders().
  void SetShippedTemplateFolders(std::vector<std::filesystem::path> folders) { shipped_ = std::move(folders); }

  ReportDocument& frxReport1() { return report_; }

  // "导出报告": template by language, loaded, filled, shown in the preview. A template missing under AppPath is
  // first copied from the "reports" folder beside the program. False when nothing was shown (a missing template, or
  // one that is not well-formed or not a report: a warning says which).
  bool N13Click(const ReportInputs& in, std::string_view language, QWidget* parent = nullptr);

  // "保存主流水表" / "保存副流水表": nothing while a job runs; the save dialog; the file replaced whole; the success
  // box, or the error box with the reason (the old file then stays as it was). True when a file was written.
  bool ExportFlowList(const QAbstractItemModel& list, bool jobRunning, QWidget* parent = nullptr);

 private:
  std::filesystem::path AppDir() const;

  ReportDocument report_;
  Prompts prompts_;
  std::filesystem::path appPath_;
  std::vector<std::filesystem::path> shipped_ = ShippedTemplateFolders();
};

}  // namespace kqb::ui
