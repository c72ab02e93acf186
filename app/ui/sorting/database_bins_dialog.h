// Window DatabaseBinsDialog, the database sorting-parameter dialog ("分选参数设置"); created at start and kept for the
// whole process. No command of the main window opens it. Pages 0 to 5 edit the bin tables 色温, 光通量, 正向电压,
// 主波长, 峰值波长 and 色品坐标 of the bin database; page 6 lists the box numbers of the combined bins. The data
// operations are in app/binning/db_params.h; this window holds the pending edits of the grids and asks.
//
// Entry: Attach() with the bin model and the program's database connection (the station does so at start), then
// show it (showing runs FormShow: the connection opened on first use, the tables created where missing, the grids
// filled); closing closes the tables. The export writes the six grids as they show (edits not yet saved included)
// as Excel 97-2003 workbooks and "箱号.csv", all seven files or none; the import reads such workbooks back
// (app/binning/db_params.h). After a save and an import the bin loader's warnings follow the success text, and
// go to the system log.
#pragma once
#include <QDialog>
#include <QStringList>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;

struct sqlite3;

namespace kqb {
struct DbRecord;
class BinModel;
class BinDbConnection;
struct TConfigPara;
}  // namespace kqb

namespace kqb::ui {

class DatabaseBinsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DatabaseBinsDialog(QWidget* parent = nullptr);
  ~DatabaseBinsDialog() override;

  struct Wiring {
    BinModel* bins = nullptr;       // reloaded from the database after every save and import
    TConfigPara* cfg = nullptr;     // null: ConfigPara (tempdb)
    BinDbConnection* db = nullptr;  // null: a connection of its own to DefaultBinDatabaseFile()
  };
  void Attach(Wiring w);
  const Wiring& Attached() const { return w_; }

  struct Prompts {
    std::function<bool(const QString& caption, const QString& text)> confirm;
    std::function<void(const QString& caption, const QString& text)> info;
    std::function<void(const QString& caption, const QString& text)> warn;
    // Empty: cancelled. filter in Qt's form; dir the starting folder; the default suffix is "xls".
    std::function<QString(const QString& dir, const QString& filter)> saveFile;
    std::function<QString(const QString& dir, const QString& filter)> openFile;
  };
  void SetPrompts(Prompts p);

  // ---- the handlers ----
  void FormShow();
  void AddClick();     // "增加(&A)"
  void DeleteClick();  // "删除(&D)"
  void SaveClick();    // "保存(&S)"
  void CancelClick();  // "取消(&C)"
  void CloseClick();   // "关闭(&E)"
  void ExportClick();  // "导出参数(&P)"
  void ImportClick();  // "导入参数(&X)"
  void RebuildBoxList();

  // The grid of page 0 .. 5; its columns are DbRecordColumns of the page's table (对象 and X4 .. Y5 hidden).
  QTableWidget* Grid(int page) const { return grids_[static_cast<size_t>(page)]; }
  const QStringList& BoxLines() const { return boxLines_; }
  bool DatabaseOpen() const { return tablesOpen_; }

  QTabWidget* PageControl1 = nullptr;
  QTreeWidget* ListView1 = nullptr;  // page 6 "箱号对应表"
  QPushButton* btnExport = nullptr;
  QPushButton* btnImport = nullptr;
  QPushButton* btnAdd = nullptr;
  QPushButton* btnDelete = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnClose = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool OpenDatabase();
  void LoadPage(int page);
  void Failed(const std::exception& e);
  // Reloads the bin model from the database; the load's warnings, each logged, as lines to show after a success.
  QString ReloadBins();
  std::vector<DbRecord> GridRecords(int page) const;
  std::filesystem::path ExtFolder() const;
  TConfigPara& Cfg() const;

  Wiring w_;
  Prompts prompts_;
  BinDbConnection& Connection();
  sqlite3* Db();

  std::unique_ptr<BinDbConnection> ownDb_;
  bool tablesOpen_ = false;
  std::array<QTableWidget*, 6> grids_{};
  std::array<std::vector<long long>, 6> deleted_;
  QStringList boxLines_;
};

}  // namespace kqb::ui
