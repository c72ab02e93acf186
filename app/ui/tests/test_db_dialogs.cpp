// The database sorting-parameter dialog and the XY target-bin editor offscreen, over a temporary bin database:
// adding, saving and cancelling records, the box-number list, export and import of the workbooks, the target cells
// and their write, all through the dialogs' buttons; and the station attaching both at start.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/binning/bin_db.h"
#include "app/binning/bin_model.h"
#include "app/binning/db_params.h"
#include "app/engine/config.h"
#include "app/ui/charts/cie_diagram.h"
#include "app/ui/main/station.h"
#include "app/ui/sorting/database_bins_dialog.h"
#include "app/ui/sorting/target_bin_editor.h"
#include "app/ui/tests/qt_app.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/xls/xls.h"
#include "tests/support/artifacts.h"

namespace fs = std::filesystem;

namespace kqb::ui {
namespace {

class DbDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    dir_ = fs::temp_directory_path() / ("kqb_dbdlg_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    saved_ = AppPath();
    SetAppPath(dir_);
    cfg_.tempdb = 1;
    db_ = dir_ / "bins.db";
    conn_ = std::make_unique<BinDbConnection>(db_);
  }
  void TearDown() override {
    conn_.reset();
    SetAppPath(saved_);
    fs::remove_all(dir_);
  }
  template <class P>
  P Recording() {
    P p;
    p.confirm = [this](const QString&, const QString& t) {
      asked_.push_back(t);
      return true;
    };
    p.info = [this](const QString&, const QString& t) { shown_.push_back(t); };
    return p;
  }

  fs::path dir_, saved_, db_;
  std::unique_ptr<BinDbConnection> conn_;
  TConfigPara cfg_;
  BinModel bins_;
  std::vector<QString> asked_, shown_;
};

TEST_F(DbDialogTest, SortingParametersEditSaveAndBoxNumbers) {
  DatabaseBinsDialog dlg;
  dlg.Attach({&bins_, &cfg_, conn_.get()});
  auto p = Recording<DatabaseBinsDialog::Prompts>();
  p.warn = [this](const QString&, const QString& t) { shown_.push_back(t); };
  dlg.SetPrompts(p);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("分选参数设置"));
  EXPECT_EQ(dlg.PageControl1->count(), 7);
  EXPECT_EQ(dlg.PageControl1->tabText(6), QStringLiteral("箱号对应表"));
  EXPECT_FALSE(fs::exists(db_));  // attached, not yet opened
  dlg.show();
  ASSERT_TRUE(dlg.DatabaseOpen());
  EXPECT_TRUE(fs::exists(db_));

  // Page 0 (色温): two records, one name holding a quote.
  QTableWidget* g = dlg.Grid(0);
  EXPECT_TRUE(g->isColumnHidden(3));  // 对象
  dlg.btnAdd->click();
  dlg.btnAdd->click();
  EXPECT_EQ(g->item(0, 3)->text(), QStringLiteral("晶一"));
  g->item(0, 0)->setText(QStringLiteral("T'1"));
  g->item(0, 1)->setText("4000");
  g->item(0, 2)->setText("4500");
  g->item(1, 0)->setText("T2");
  g->item(1, 1)->setText("4500");
  g->item(1, 2)->setText("5000");
  dlg.btnSave->click();
  EXPECT_EQ(shown_.back(), QStringLiteral("保存成功！"));
  EXPECT_EQ(bins_.FindBinTc(1, 4200), "T'1");
  EXPECT_EQ(dlg.BoxLines(), (QStringList{"1,T'1,(te:4000.00-4500.00)", "2,T2,(te:4500.00-5000.00)"}));
  EXPECT_EQ(dlg.ListView1->topLevelItemCount(), 2);

  // Showing again lists every combined bin once.
  dlg.btnClose->click();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_FALSE(dlg.DatabaseOpen());
  dlg.show();
  EXPECT_EQ(dlg.ListView1->topLevelItemCount(), 2);
  EXPECT_EQ(dlg.Grid(0)->rowCount(), 2);

  // A limit that is not a number: the database message, nothing stored; cancel brings the stored value back.
  dlg.Grid(0)->item(1, 1)->setText("abc");
  dlg.btnSave->click();
  EXPECT_TRUE(shown_.back().startsWith(QStringLiteral("数据库操作异常！错误信息：")));
  dlg.btnCancel->click();
  EXPECT_EQ(dlg.Grid(0)->item(1, 1)->text(), "4500");

  // Deleting asks, then the save removes the record and reloads the bins.
  dlg.Grid(0)->setCurrentCell(0, 0);
  dlg.btnDelete->click();
  EXPECT_EQ(asked_.size(), 1u);
  dlg.btnSave->click();
  EXPECT_EQ(bins_.FindBinTc(1, 4200), "");
  EXPECT_EQ(bins_.FindBinTc(1, 4700), "T2");

  // On the box-number page the save only reloads and rebuilds.
  dlg.PageControl1->setCurrentIndex(6);
  dlg.btnSave->click();
  EXPECT_EQ(shown_.back(), QStringLiteral("保存成功！"));
  EXPECT_EQ(dlg.ListView1->topLevelItemCount(), 1);
  dlg.btnClose->click();
  EXPECT_FALSE(dlg.DatabaseOpen());
}

TEST_F(DbDialogTest, SortingParametersExportAndImportWorkbooks) {
  DatabaseBinsDialog dlg;
  dlg.Attach({&bins_, &cfg_, conn_.get()});
  auto p = Recording<DatabaseBinsDialog::Prompts>();
  p.warn = [this](const QString&, const QString& t) { shown_.push_back("warn:" + t); };
  QString chosen;
  QStringList filters;
  p.saveFile = [&](const QString& dir, const QString& filter) {
    EXPECT_EQ(dir.toStdString(), (dir_ / "ExtFile").string());
    filters << filter;
    return chosen;
  };
  p.openFile = [&](const QString& dir, const QString& filter) {
    EXPECT_EQ(dir.toStdString(), (dir_ / "ExtFile").string());
    filters << filter;
    return chosen;
  };
  dlg.SetPrompts(p);
  dlg.show();
  dlg.PageControl1->setCurrentIndex(3);  // 主波长
  dlg.btnAdd->click();
  dlg.Grid(3)->item(0, 0)->setText("W1");
  dlg.Grid(3)->item(0, 1)->setText("450");
  dlg.Grid(3)->item(0, 2)->setText("455.5");
  dlg.btnSave->click();
  dlg.PageControl1->setCurrentIndex(5);  // 色品坐标
  dlg.btnAdd->click();
  const char* corners[] = {"XY中", "0.3", "0.3", "0.3", "0.32", "0.32", "0.32", "0.32", "0.3"};
  for (int c = 0; c < 9; ++c) dlg.Grid(5)->item(0, c)->setText(QString::fromUtf8(corners[c]));
  dlg.btnSave->click();

  // A cancelled choice does nothing.
  dlg.btnExport->click();
  EXPECT_EQ(shown_.back(), QStringLiteral("保存成功！"));
  EXPECT_TRUE(!fs::exists(dir_ / "ExtFile") || fs::is_empty(dir_ / "ExtFile"));

  chosen = QString::fromStdString((dir_ / "ExtFile" / "bins.xls").string());
  dlg.btnExport->click();
  EXPECT_EQ(shown_.back(), QStringLiteral("导出成功！"));
  EXPECT_EQ(filters.back(), QStringLiteral("Excel文件(*.xls)"));
  std::vector<fs::path> exported;
  for (const char* t : {"色温", "光通量", "正向电压", "主波长", "峰值波长", "色品坐标"}) {
    const fs::path file = dir_ / "ExtFile" / (std::string("bins@") + t + ".xls");
    exported.push_back(file);
    auto sheet = ReadXlsSheet(file, std::string("bins@") + t);
    ASSERT_TRUE(sheet) << t;
    EXPECT_EQ(sheet->rows[0][0], "名称");
  }
  auto wd = ReadXlsSheet(dir_ / "ExtFile" / "bins@主波长.xls", "bins@主波长");
  ASSERT_TRUE(wd);
  EXPECT_EQ(wd->rows,
            (std::vector<std::vector<std::string>>{{"名称", "起点", "终点", "对象"}, {"W1", "450", "455.5", "晶一"}}));
  EXPECT_TRUE(fs::exists(dir_ / "ExtFile" / "箱号.csv"));
  exported.push_back(dir_ / "ExtFile" / "箱号.csv");
  kqb::testing::KeepArtifacts(exported);

  // Empty two tables, then import any one of the files: both come back, the bins are reloaded.
  conn_->Open().ExecSql("DELETE FROM \"主波长\"");
  conn_->Open().ExecSql("DELETE FROM \"色品坐标\"");
  chosen = QString::fromStdString((dir_ / "ExtFile" / "bins@色温.xls").string());
  dlg.btnImport->click();
  EXPECT_EQ(shown_.back(), QStringLiteral("参数导入成功！"));
  EXPECT_EQ(filters.back(), QStringLiteral("Excel文件(*.xls)"));
  ASSERT_EQ(dlg.Grid(3)->rowCount(), 1);
  EXPECT_EQ(dlg.Grid(3)->item(0, 0)->text(), "W1");
  EXPECT_EQ(bins_.FindBinDominant(1, 452), "W1");
  EXPECT_EQ(bins_.FindBinXY(1, 0.31, 0.31), "XY中");

  // A damaged workbook: a message in the program's words, nothing imported, the grids as they were.
  ASSERT_TRUE(WriteFileAtomic(dir_ / "ExtFile" / "bins@正向电压.xls", "not a workbook"));
  conn_->Open().ExecSql("DELETE FROM \"主波长\"");
  dlg.btnImport->click();
  EXPECT_TRUE(shown_.back().startsWith(QStringLiteral("warn:参数导入失败，数据库未改变：")))
      << shown_.back().toStdString();
  EXPECT_EQ(ReadDbTable(conn_->Open().Handle(), "主波长").size(), 0u);
  EXPECT_EQ(bins_.FindBinDominant(1, 452), "W1");  // the model is not reloaded from a failed import

  // A file name that would leave the folder is refused.
  chosen = QString::fromStdString((dir_ / "ExtFile" / "..").string());
  dlg.btnExport->click();
  EXPECT_TRUE(shown_.back().startsWith("warn:"));
}

// The export writes what the grids show, a typed row not yet saved included, with its texts whole as LibreOffice
// reads them; a text over a cell's limit is refused before any file is written.
TEST_F(DbDialogTest, ExportWritesTheGridsAsShownAndLibreOfficeReadsThemWhole) {
  DatabaseBinsDialog dlg;
  dlg.Attach({&bins_, &cfg_, conn_.get()});
  auto p = Recording<DatabaseBinsDialog::Prompts>();
  p.warn = [this](const QString&, const QString& t) { shown_.push_back("warn:" + t); };
  QString chosen = QString::fromStdString((dir_ / "ExtFile" / "grid.xls").string());
  p.saveFile = [&](const QString&, const QString&) { return chosen; };
  dlg.SetPrompts(p);
  dlg.show();
  QString name5000;
  for (int i = 0; i < 5000; ++i) name5000 += i % 2 ? QStringLiteral("温") : QStringLiteral("色");
  dlg.btnAdd->click();  // page 0, 色温: typed, never saved
  dlg.Grid(0)->item(0, 0)->setText(name5000);
  dlg.Grid(0)->item(0, 1)->setText("2600");
  dlg.Grid(0)->item(0, 2)->setText("2800.5");
  dlg.btnExport->click();
  ASSERT_EQ(shown_.back(), QStringLiteral("导出成功！"));
  EXPECT_TRUE(ReadDbTable(conn_->Open().Handle(), "色温").empty());  // exporting saves nothing

  const fs::path file = dir_ / "ExtFile" / "grid@色温.xls";
  const std::string cmd = "cd '" + file.parent_path().string() +
                          "' && '" KQB_SOFFICE "' -env:UserInstallation=file://" + (dir_ / "lo-profile").string() +
                          " --headless --norestore --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' "
                          "'grid@色温.xls' >convert.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFileBytes(file.parent_path() / "convert.log").value_or("");
  const std::string csv = ReadFileBytes(dir_ / "ExtFile" / "grid@色温.csv").value_or("");
  EXPECT_EQ(csv, "名称,起点,终点,对象\n" + name5000.toStdString() + ",2600,2800.5,晶一\n");

  // Over the limit: refused, naming the cell; the files of the first export stay as they were.
  const std::string before = *ReadFileBytes(file);
  dlg.Grid(0)->item(0, 0)->setText(QString(40000, QChar('x')));
  dlg.btnExport->click();
  EXPECT_TRUE(shown_.back().startsWith("warn:")) << shown_.back().toStdString();
  EXPECT_TRUE(shown_.back().contains("A2")) << shown_.back().toStdString();
  EXPECT_EQ(ReadFileBytes(file), before);
}

// Workbooks of other programs through the import button: a LibreOffice workbook whose limits, names and chip kinds
// are partly formulas imports their results, and the loader's warning follows the success text; a formula whose
// result is an error, a password-protected workbook and an Excel workbook without the sheet each get their own
// message and change nothing.
TEST_F(DbDialogTest, ImportOfWorkbooksOfOtherProgramsShowsResultsAndWarnings) {
  DatabaseBinsDialog dlg;
  dlg.Attach({&bins_, &cfg_, conn_.get()});
  auto p = Recording<DatabaseBinsDialog::Prompts>();
  p.warn = [this](const QString&, const QString& t) { shown_.push_back("warn:" + t); };
  QString chosen;
  p.openFile = [&](const QString&, const QString&) { return chosen; };
  dlg.SetPrompts(p);
  dlg.show();
  const fs::path fixtures = KQB_XLS_FIXTURES, ext = dir_ / "ExtFile";
  fs::create_directories(ext);
  fs::copy_file(fixtures / "libreoffice_formulas.xls", ext / "外部@色温.xls");
  chosen = QString::fromStdString((ext / "外部@色温.xls").string());
  dlg.btnImport->click();
  EXPECT_EQ(
      shown_.back(),
      QStringLiteral("参数导入成功！\r\n数据库中晶二、晶三或混光的BIN不参与组合BIN代码，组合BIN只由晶一的BIN组成。"));
  const auto tc = ReadDbTable(conn_->Open().Handle(), "色温");
  ASSERT_EQ(tc.size(), 4u);
  EXPECT_EQ(tc[0].values, (std::vector<std::string>{"2700K", "2600", "2700", "晶二"}));  // =B2+100, ="晶"&"二"
  EXPECT_EQ(tc[1].values, (std::vector<std::string>{"3000K", "2900", "3000", "晶一"}));  // the name a formula
  EXPECT_EQ(tc[3].values, (std::vector<std::string>{"3600K", "3500", "3600", "晶一"}));
  EXPECT_EQ(dlg.Grid(0)->rowCount(), 4);
  EXPECT_EQ(bins_.FindBinTc(2, 2650), "2700K");
  EXPECT_EQ(bins_.FindBinTc(1, 2950), "3000K");

  // More bins than the loader reads: its warning follows the success text.
  XlsSheet many;
  many.name = "多@正向电压";
  many.rows.push_back({"名称", "起点", "终点"});
  for (int i = 0; i < 5010; ++i) many.rows.push_back({"V" + std::to_string(i), 2 + i * 0.001, 2.001 + i * 0.001});
  ASSERT_TRUE(WriteXlsWorkbook(ext / "多@正向电压.xls", many));
  chosen = QString::fromStdString((ext / "多@正向电压.xls").string());
  dlg.btnImport->click();
  EXPECT_TRUE(shown_.back().startsWith(QStringLiteral("参数导入成功！\r\n"))) << shown_.back().toStdString();
  EXPECT_TRUE(shown_.back().contains(QStringLiteral("其后的 8 个未读入。"))) << shown_.back().toStdString();

  struct Case {
    const char* fixture;
    const char* as;
    const char* message;
  } cases[] = {
      {"excel_rc4_password.xls", "密码@色温.xls", "工作簿有密码保护，无法读取"},
      {"excel_formate.xls", "四页@色温.xls", "没有名为“四页@色温”的工作表"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto before = ReadDbTable(conn_->Open().Handle(), "色温").size();
    fs::copy_file(fixtures / c.fixture, ext / c.as);
    chosen = QString::fromStdString((ext / c.as).string());
    dlg.btnImport->click();
    EXPECT_TRUE(shown_.back().startsWith(QStringLiteral("warn:参数导入失败，数据库未改变：")))
        << shown_.back().toStdString();
    EXPECT_TRUE(shown_.back().contains(QString::fromUtf8(c.message))) << shown_.back().toStdString();
    EXPECT_EQ(ReadDbTable(conn_->Open().Handle(), "色温").size(), before);
  }
}

// The dialog's own file choice: Excel files, default suffix "xls", starting in "ExtFile"; cancelling does nothing.
TEST_F(DbDialogTest, FileChoiceOffersExcelFilesFromExtFile) {
  DatabaseBinsDialog dlg;
  dlg.Attach({&bins_, &cfg_, conn_.get()});
  auto p = Recording<DatabaseBinsDialog::Prompts>();
  p.warn = [this](const QString&, const QString& t) { shown_.push_back(t); };
  p.saveFile = nullptr;  // keep the dialog's own choices
  p.openFile = nullptr;
  dlg.SetPrompts(p);
  dlg.show();
  for (QPushButton* button : {dlg.btnExport, dlg.btnImport}) {
    QString suffix, folder;
    QStringList filters;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QTimer::singleShot(0, &dlg, [&] {
      auto* fd = dlg.findChild<QFileDialog*>();
      ASSERT_NE(fd, nullptr);
      suffix = fd->defaultSuffix();
      filters = fd->nameFilters();
      folder = fd->directory().absolutePath();
      mode = fd->acceptMode();
      fd->reject();
    });
    button->click();
    EXPECT_EQ(suffix, "xls");
    EXPECT_EQ(filters, QStringList{QStringLiteral("Excel文件(*.xls)")});
    EXPECT_EQ(fs::path(folder.toStdString()), dir_ / "ExtFile");
    EXPECT_EQ(mode, button == dlg.btnExport ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  }
  EXPECT_TRUE(shown_.empty());  // cancelled: no message, nothing written
  EXPECT_TRUE(fs::is_empty(dir_ / "ExtFile"));
}

TEST_F(DbDialogTest, TargetBinEditorCellsAndWrite) {
  TargetBinEditor dlg;
  dlg.Attach({&bins_, &cfg_, conn_.get(), {}});
  auto p = Recording<TargetBinEditor::Prompts>();
  std::vector<QString> errors;
  p.error = [&](const QString&, const QString& t) { errors.push_back(t); };
  dlg.SetPrompts(p);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("打靶分选设置"));
  dlg.show();
  EXPECT_EQ(dlg.Image1->Image().size(), QSize(328, 382));

  dlg.btnCompute->click();
  ASSERT_EQ(dlg.ListView1->topLevelItemCount(), 25);
  EXPECT_EQ(dlg.ListView1->topLevelItem(24)->text(0), "24");
  EXPECT_EQ(dlg.ListView1->topLevelItem(0)->text(4), "0.6400");

  // Another chip's rows stay; 晶一's are replaced.
  SaveDbTable(conn_->Open().Handle(), "色品坐标",
              {{0, {"old", "0", "0", "0", "0", "0", "0", "0", "0", "", "", "", "", "晶一"}},
               {0, {"two", "0", "0", "0", "0", "0", "0", "0", "0", "", "", "", "", "晶二"}}},
              {});
  dlg.btnUpdate->click();
  EXPECT_EQ(asked_.back(), QStringLiteral("确认更新坐标分选参数吗？"));
  EXPECT_TRUE(errors.empty());
  // The loader's warning (a bin of 晶二 takes no part in the combined codes) follows the success text.
  EXPECT_EQ(
      shown_.back(),
      QStringLiteral("更新参数成功！\r\n数据库中晶二、晶三或混光的BIN不参与组合BIN代码，组合BIN只由晶一的BIN组成。"));
  auto rows = ReadDbTable(conn_->Open().Handle(), "色品坐标");
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[0].values[0], "two");
  EXPECT_EQ(rows[25].values[0], "XY25");
  EXPECT_EQ(rows[25].values[13], "晶一");
  ASSERT_EQ(bins_.Tables().aryFxSp[0].size(), 25u);

  // Focusing corner 1's edit and releasing the mouse over the picture's pixel (24, 352) sets that corner.
  dlg.cornerY[1]->setFocus();
  QApplication::processEvents();
  QFocusEvent focus(QEvent::FocusIn);
  QApplication::sendEvent(dlg.cornerY[1], &focus);
  EXPECT_EQ(dlg.ActiveCorner(), 1);
  QTest::mouseRelease(dlg.Image1, Qt::LeftButton, {}, QPoint(24, 352));
  EXPECT_EQ(dlg.cornerX[1]->text(), "0.0000");
  EXPECT_EQ(dlg.cornerY[1]->text(), "0.0000");
  // Two decimal points stop the drawing without a message; "计算" reports it.
  dlg.cornerX[2]->setText("0.8.0");
  EXPECT_FALSE(dlg.DrawQuadrilateral());
  EXPECT_TRUE(errors.empty());
  dlg.btnCompute->click();
  EXPECT_EQ(errors.size(), 1u);
}

// The station attaches both dialogs to its bin model and its one database connection at start; a change made
// through either dialog reloads the station's bin model.
TEST_F(DbDialogTest, StationAttachesBothDialogsToItsBinsAndConnection) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  DataModuleLoaders l;
  l.loadConfig = [] {};
  ConfigPara.Port2 = 1;
  {
    Station station(l);
    ASSERT_TRUE(station.Start([](const QString&, const QString&) {}));
    AppForms* f = station.Forms();
    ASSERT_NE(station.BinDb(), nullptr);
    EXPECT_EQ(station.BinDb()->File(), dir_ / "KQB7100.db");
    EXPECT_EQ(f->databaseBins->Attached().bins, &station.Bins());
    EXPECT_EQ(f->databaseBins->Attached().db, station.BinDb());
    EXPECT_EQ(f->targetBinEditor->Attached().bins, &station.Bins());
    EXPECT_EQ(f->targetBinEditor->Attached().db, station.BinDb());
    EXPECT_FALSE(f->databaseBins->isVisible());
    EXPECT_FALSE(fs::exists(dir_ / "KQB7100.db"));  // nothing opened until a dialog is used

    auto p = Recording<TargetBinEditor::Prompts>();
    p.error = [](const QString&, const QString& t) { ADD_FAILURE() << t.toStdString(); };
    f->targetBinEditor->SetPrompts(p);
    f->targetBinEditor->show();
    f->targetBinEditor->btnCompute->click();
    f->targetBinEditor->btnUpdate->click();
    EXPECT_EQ(station.Bins().Tables().aryFxSp[0].size(), 25u);

    auto q = Recording<DatabaseBinsDialog::Prompts>();
    q.warn = [](const QString&, const QString& t) { ADD_FAILURE() << t.toStdString(); };
    f->databaseBins->SetPrompts(q);
    f->databaseBins->show();
    EXPECT_EQ(f->databaseBins->Grid(5)->rowCount(), 25);  // the cells the editor wrote, on the same connection
    f->databaseBins->Grid(5)->setCurrentCell(0, 0);
    f->databaseBins->PageControl1->setCurrentIndex(5);
    f->databaseBins->btnDelete->click();
    f->databaseBins->btnSave->click();
    EXPECT_EQ(station.Bins().Tables().aryFxSp[0].size(), 24u);
    f->databaseBins->btnClose->click();
  }
  fs::current_path(cwd);
}

}  // namespace
}  // namespace kqb::ui
