// Window SortingEditor, the sorting-parameter editor ("分选设置" / "Sorting set"); created at start and kept for the
// whole process. Pages: 0 the combined list or rule grid SGrid1 with the reject row tsgrid, 1 the Vf grid with
// the forward-voltage window, 2 flux, 3 CIE-XY, 4 λd, 5 λp, 6 CCT, 7 Ra. The files are written by the writers of
// app/binning/sort_params_io.h; this window only collects the cells, asks, and shows the outcome.
//
// Entry: Attach() once (the bin model, the record, ExchangeFormatDialog), then Execute() from the commands that open it
// (they refuse while a job runs and set TestBusy). Showing the editor runs FormShow (so a plain exec() does too);
// Execute() shows it modally. Closing clears TestBusy unless the editor was opened from another job dialog
// (Execute(false)), which keeps the flag until it closes itself.
#pragma once
#include <QDialog>
#include <array>
#include <filesystem>
#include <functional>

#include "app/binning/grid_csv.h"
#include "app/engine/language.h"
#include "drivers/common/file_watch.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QGroupBox;
class QLabel;

namespace kqb {
class BinModel;
struct TConfigPara;
}  // namespace kqb

namespace kqb::ui {

class ExchangeFormatDialog;
class GridTable;

class SortingEditor : public QDialog {
  Q_OBJECT
 public:
  explicit SortingEditor(QWidget* parent = nullptr);

  struct Wiring {
    BinModel* bins = nullptr;               // the program's bin model (reloaded after a save)
    TConfigPara* cfg = nullptr;             // null: ConfigPara
    ExchangeFormatDialog* form5 = nullptr;  // the format dialog of export and import
    const TLanguageSet* lang = nullptr;     // captions; null: built from cfg->Language
  };
  void Attach(const Wiring& w);

  // What the operator is asked and shown; tests put their own in place.
  struct Prompts {
    std::function<bool(const QString& caption, const QString& text)> confirm;  // question, Yes/No
    std::function<void(const QString& caption, const QString& text)> info;
    std::function<void(const QString& caption, const QString& text)> warn;
    // File dialogs; an empty result means cancelled. filter in Qt's form, e.g. "zst(*.zst)".
    std::function<QString(const QString& title, const QString& filter, const QString& suffix)> saveFile;
    std::function<QString(const QString& title, const QString& filter)> openFile;
    // The format dialog; returns the format in force afterwards (default: form5->Execute()).
    std::function<int()> chooseFormat;
  };
  void SetPrompts(Prompts p);

  int Execute(bool clearsBusyOnClose = true);

  // ---- the handlers ----
  void FormShow();
  void btncloseClick();  // "保存并刷新参数": range and XY grids and the Vf window, then reload the bins
  void bitbtn6Click();   // "保存设置": combination mode, criterion switches, reject bins, rule table
  void BitBtn2Click();   // "参数导出"
  void BitBtn3Click();   // "参数导入"
  // The rule grid's rows by hand (the manual mode, also with no rule file): a new numbered row at the end, and
  // the current rule row removed (one rule row always stays).
  void AddRuleRowClick();
  void DeleteRuleRowClick();
  void InitCsEditGrids();
  void FillCsEditGrids();
  // The range grids and the XY grid from the bin model (chip 1); part of FillCsEditGrids, and of the showing in
  // the manual mode.
  void FillRangeGrids();
  // The captions that come from the language table (also applied by the main window's language switch).
  void ApplyLanguage(const TLanguageSet& lang);

  // ---- the controls ----
  QTabWidget* PageControl1 = nullptr;
  GridTable* SGrid1 = nullptr;
  GridTable* tsgrid = nullptr;
  GridTable* zygrid = nullptr;   // Vf
  GridTable* gtlgrid = nullptr;  // flux
  GridTable* spgrid = nullptr;   // XY
  GridTable* zbgrid = nullptr;   // λd
  GridTable* fbgrid = nullptr;   // λp
  GridTable* swgrid = nullptr;   // Tc
  GridTable* xsgrid = nullptr;   // Ra
  QLineEdit* edtVfmin = nullptr;
  QLineEdit* edtVfmax = nullptr;
  QLineEdit* edtVfbin = nullptr;
  QRadioButton* RadioButton1 = nullptr;  // "手动排列组合(Excel)", mode 1
  QRadioButton* RadioButton2 = nullptr;  // "自动排列组合", mode 2
  QPushButton* bitbtn6 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QPushButton* BitBtn3 = nullptr;
  QPushButton* addRuleRow = nullptr;          // "增加行"
  QPushButton* deleteRuleRow = nullptr;       // "删除行"
  std::array<QPushButton*, 7> saveButtons{};  // "保存并刷新参数" of pages 1 to 7

  // Cell text ("" for an empty cell) and cell writing, for the handlers and tests.
  static QString Cell(const GridTable* grid, int row, int col);
  // At least rows rows; the rows added are numbered in the first column.
  static void GrowNumberedRows(GridTable* g, int rows);
  static void SetCell(GridTable* grid, int row, int col, const QString& text, bool editable = true);
  // Every cell of a grid, all rows and columns.
  static GridRows GridContents(const GridTable* grid);
  // The grid of a page (SGrid1 for page 0).
  GridTable* PageGrid(int page) const;

 protected:
  void done(int r) override;
  void showEvent(QShowEvent* e) override;

 private:
  std::filesystem::path IniPath() const;
  TConfigPara& Cfg() const;
  bool English() const;       // the file-dialog titles: Language is "English"
  bool GridsEnglish() const;  // grid titles: Language is not "Chinese"
  QString Tip() const;
  const TLanguageSet& L() const;
  static QString Q(const std::string& s) { return QString::fromStdString(s); }
  void InitRangeGrid(GridTable* g, bool xy);
  void LoadIntoGrid(GridTable* g, const GridRows& rows);
  void PutRejectBins();
  // LoadRejectBins from the settings file, unless the model holds what this editor last loaded from it and the
  // file has not changed since: a settings file of a million [SysPara] keys is parsed once, not at every opening.
  void ReloadRejectBins(BinModel& bins, const std::filesystem::path& ini);
  void ShowLoadIssues(QString& message) const;

  Wiring w_;
  TLanguageSet ownLang_;
  Prompts prompts_;
  bool clearsBusy_ = true;
  QGroupBox* vfGroup_ = nullptr;
  QLabel* vfLabels_[3] = {};
  FileWatch rejectWatch_;         // the settings file as ReloadRejectBins last loaded it
  std::uint64_t rejectLoad_ = 0;  // the model's RejectLoadCount after that load
};

}  // namespace kqb::ui
