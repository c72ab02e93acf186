// The database sorting-parameter dialog and the XY target-bin editor offscreen, over a temporary bin database:
// adding, saving and cancelling records, the box-number list, export and import, the target cells and their write.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <filesystem>

#include "app/binning/bin_db.h"
#include "app/binning/bin_model.h"
#include "app/binning/db_params.h"
#include "app/engine/config.h"
#include "app/ui/charts/cie_diagram.h"
#include "app/ui/sorting/target_bin_editor.h"
#include "app/ui/sorting/database_bins_dialog.h"
#include "app/ui/tests/qt_app.h"
#include "platform/paths.h"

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
  }
  void TearDown() override {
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
  TConfigPara cfg_;
  BinModel bins_;
  std::vector<QString> asked_, shown_;
};

TEST_F(DbDialogTest, SortingParametersEditSaveAndBoxNumbers) {
  DatabaseBinsDialog dlg;
  dlg.Attach({&bins_, &cfg_, db_});
  auto p = Recording<DatabaseBinsDialog::Prompts>();
  p.warn = [this](const QString&, const QString& t) { shown_.push_back(t); };
  dlg.SetPrompts(p);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("分选参数设置"));
  EXPECT_EQ(dlg.PageControl1->count(), 7);
  EXPECT_EQ(dlg.PageControl1->tabText(6), QStringLiteral("箱号对应表"));
  dlg.FormShow();
  ASSERT_TRUE(dlg.DatabaseOpen());

  // Page 0 (色温): two records, one name holding a quote.
  QTableWidget* g = dlg.Grid(0);
  EXPECT_TRUE(g->isColumnHidden(3));  // 对象
  dlg.AddClick();
  dlg.AddClick();
  EXPECT_EQ(g->item(0, 3)->text(), QStringLiteral("晶一"));
  g->item(0, 0)->setText(QStringLiteral("T'1"));
  g->item(0, 1)->setText("4000");
  g->item(0, 2)->setText("4500");
  g->item(1, 0)->setText("T2");
  g->item(1, 1)->setText("4500");
  g->item(1, 2)->setText("5000");
  dlg.SaveClick();
  EXPECT_EQ(shown_.back(), QStringLiteral("保存成功！"));
  EXPECT_EQ(bins_.FindBinTc(1, 4200), "T'1");
  EXPECT_EQ(dlg.BoxLines(), (QStringList{"1,T'1,(te:4000.00-4500.00)", "2,T2,(te:4500.00-5000.00)"}));
  EXPECT_EQ(dlg.ListView1->topLevelItemCount(), 2);

  // Showing again lists every combined bin once.
  dlg.FormShow();
  EXPECT_EQ(dlg.ListView1->topLevelItemCount(), 2);
  EXPECT_EQ(dlg.Grid(0)->rowCount(), 2);

  // A limit that is not a number: the database message, nothing stored.
  dlg.Grid(0)->item(1, 1)->setText("abc");
  dlg.SaveClick();
  EXPECT_TRUE(shown_.back().startsWith(QStringLiteral("数据库操作异常！错误信息：")));
  dlg.CancelClick();
  EXPECT_EQ(dlg.Grid(0)->item(1, 1)->text(), "4500");

  // Deleting asks, then the save removes the record.
  dlg.Grid(0)->setCurrentCell(0, 0);
  dlg.DeleteClick();
  EXPECT_EQ(asked_.size(), 1u);
  dlg.SaveClick();
  EXPECT_EQ(bins_.FindBinTc(1, 4200), "");
  dlg.CloseClick();
  EXPECT_FALSE(dlg.DatabaseOpen());
}

TEST_F(DbDialogTest, SortingParametersExportAndImport) {
  DatabaseBinsDialog dlg;
  dlg.Attach({&bins_, &cfg_, db_});
  auto p = Recording<DatabaseBinsDialog::Prompts>();
  p.warn = [this](const QString&, const QString& t) { shown_.push_back("warn:" + t); };
  QString chosen;
  p.saveFile = [&](const QString& dir, const QString&) {
    EXPECT_EQ(dir.toStdString(), (dir_ / "ExtFile").string());
    return chosen;
  };
  p.openFile = [&](const QString&, const QString&) { return chosen; };
  dlg.SetPrompts(p);
  dlg.FormShow();
  dlg.PageControl1->setCurrentIndex(3);  // 主波长
  dlg.AddClick();
  dlg.Grid(3)->item(0, 0)->setText("W1");
  dlg.Grid(3)->item(0, 1)->setText("450");
  dlg.Grid(3)->item(0, 2)->setText("455");
  dlg.SaveClick();

  chosen = QString::fromStdString((dir_ / "ExtFile" / "bins.xls").string());
  dlg.ExportClick();
  EXPECT_EQ(shown_.back(), QStringLiteral("导出成功！"));
  EXPECT_TRUE(fs::is_directory(dir_ / "ExtFile"));
  EXPECT_TRUE(fs::exists(dir_ / "ExtFile" / "bins@主波长.csv"));
  EXPECT_TRUE(fs::exists(dir_ / "ExtFile" / "箱号.csv"));

  // Empty the table, then import any one of the files.
  {
    BinDatabase db(db_);
    db.ExecSql("DELETE FROM \"主波长\"");
  }
  chosen = QString::fromStdString((dir_ / "ExtFile" / "bins@色温.csv").string());
  dlg.ImportClick();
  EXPECT_EQ(shown_.back(), QStringLiteral("参数导入成功！"));
  ASSERT_EQ(dlg.Grid(3)->rowCount(), 1);
  EXPECT_EQ(dlg.Grid(3)->item(0, 0)->text(), "W1");
  EXPECT_EQ(bins_.FindBinDominant(1, 452), "W1");

  // A file name that would leave the folder is refused.
  chosen = QString::fromStdString((dir_ / "ExtFile" / "..").string());
  dlg.ExportClick();
  EXPECT_TRUE(shown_.back().startsWith("warn:"));
}

TEST_F(DbDialogTest, TargetBinEditorCellsAndWrite) {
  TargetBinEditor dlg;
  dlg.Attach({&bins_, &cfg_, db_, {}});
  auto p = Recording<TargetBinEditor::Prompts>();
  std::vector<QString> errors;
  p.error = [&](const QString&, const QString& t) { errors.push_back(t); };
  dlg.SetPrompts(p);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("打靶分选设置"));
  dlg.FormShow();
  EXPECT_EQ(dlg.Image1->Image().size(), QSize(328, 382));

  dlg.ComputeClick();
  ASSERT_EQ(dlg.ListView1->topLevelItemCount(), 25);
  EXPECT_EQ(dlg.ListView1->topLevelItem(24)->text(0), "24");
  EXPECT_EQ(dlg.ListView1->topLevelItem(0)->text(4), "0.6400");

  // Another chip's rows stay; 晶一's are replaced.
  {
    BinDatabase db(db_);
    db.CreateBinTables();
    SaveDbTable(db.Handle(), "色品坐标",
                {{0, {"old", "0", "0", "0", "0", "0", "0", "0", "0", "", "", "", "", "晶一"}},
                 {0, {"two", "0", "0", "0", "0", "0", "0", "0", "0", "", "", "", "", "晶二"}}},
                {});
  }
  dlg.UpdateClick();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(shown_.back(), QStringLiteral("更新参数成功！"));
  {
    BinDatabase db(db_);
    auto rows = ReadDbTable(db.Handle(), "色品坐标");
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_EQ(rows[0].values[0], "two");
    EXPECT_EQ(rows[25].values[0], "XY25");
  }
  ASSERT_EQ(bins_.Tables().aryFxSp[0].size(), 25u);

  // Clicking the picture while corner 1 is active; two decimal points stop the drawing without a message.
  dlg.CornerEnter(1);
  dlg.ImageMouseUp(24, 352);
  EXPECT_EQ(dlg.cornerX[1]->text(), "0.0000");
  EXPECT_EQ(dlg.cornerY[1]->text(), "0.0000");
  dlg.cornerX[2]->setText("0.8.0");
  EXPECT_FALSE(dlg.DrawQuadrilateral());
  EXPECT_TRUE(errors.empty());
  dlg.ComputeClick();
  EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
}  // namespace kqb::ui
