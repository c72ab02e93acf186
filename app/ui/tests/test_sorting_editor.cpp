// The sorting-parameter editor and its format dialog, offscreen: what opening shows, what editing a cell and
// saving writes, refusals that write nothing, export and import, and the busy flag.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <atomic>
#include <fstream>

#include "app/binning/bin_model.h"
#include "app/engine/config.h"
#include "app/engine/language.h"
#include "app/engine/measurement_job.h"
#include "app/ui/sorting/exchange_format_dialog.h"
#include "app/ui/sorting/grid_table.h"
#include "app/ui/sorting/sorting_editor.h"
#include "app/ui/tests/qt_app.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace kqb::ui {
namespace {

const char* kIni =
    "[Dian]\r\nzuhe=2\r\ntempdb=1\r\ngeshi=1\r\n"
    "[SortVF]\r\nV1=    3.00,    3.20,\r\nV2=    3.20,    3.40,\r\n"
    "[SortRa]\r\nR1=      70,      80,\r\nR2=      80,      90,\r\nR3=      90,     100,\r\n"
    "[Substandard]\r\nVf=61\r\n";

// The application object must exist before the fixture's widgets are built.
struct QtAppFirst {
  QtAppFirst() { EnsureQtApp(); }
};

class SortingEditorTest : public ::testing::Test, private QtAppFirst {
 protected:
  void SetUp() override {
    EnsureQtApp();
    static std::atomic<int> n{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("kqb_csedit_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    SetAppPath(dir_);
    WriteFileAtomic(Ini(), Utf8ToGbk(kIni));
    cfg_.Language = "Chinese";
    cfg_.zuhe = 2;
    cfg_.tempdb = 1;
    cfg_.Vfmin = 3;
    cfg_.vfmax = 3.5;
    cfg_.vfbin = 80;
    cfg_.geshi = 1;
    bins_.LoadBinsFromIni(Ini(), BinOptions{1});
    bins_.LoadRejectBins(Ini());
    lang_.LoadChineseTexts();
    form5_.Attach(&cfg_, &lang_);
    form5_.writeGeshi = [](const TConfigPara& c) {
      IniFile ini(AppPath() / "KQB7100.ini");
      ini.WriteInteger("Dian", "geshi", c.geshi);
      return ini.LastWriteOk();
    };
    ed_.Attach({&bins_, &cfg_, &form5_, &lang_});
    SortingEditor::Prompts p;
    p.confirm = [this](const QString&, const QString& t) {
      asked_ << t;
      return answer_;
    };
    p.info = [this](const QString&, const QString& t) { infos_ << t; };
    p.warn = [this](const QString&, const QString& t) { warns_ << t; };
    p.saveFile = [this](const QString& title, const QString&, const QString&) {
      titles_ << title;
      return file_;
    };
    p.openFile = [this](const QString& title, const QString&) {
      titles_ << title;
      return file_;
    };
    p.chooseFormat = [this] { return format_; };
    ed_.SetPrompts(p);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path Ini() const { return dir_ / "KQB7100.ini"; }
  std::string IniText() const { return GbkToUtf8(ReadFileBytes(Ini()).value_or("")); }
  static QString Cell(const GridTable* g, int r, int c) { return SortingEditor::Cell(g, r, c); }

  std::filesystem::path dir_;
  TConfigPara cfg_;
  BinModel bins_;
  TLanguageSet lang_;
  ExchangeFormatDialog form5_;
  SortingEditor ed_;
  bool answer_ = true;
  int format_ = 1;
  QString file_;
  QStringList asked_, infos_, warns_, titles_;
};

TEST_F(SortingEditorTest, OpeningInAutomaticModeShowsTheCombinedBins) {
  ed_.FormShow();
  EXPECT_EQ(ed_.windowTitle(), QStringLiteral("分选设置"));
  EXPECT_EQ(ed_.PageControl1->currentIndex(), 0);
  EXPECT_TRUE(ed_.RadioButton2->isChecked());
  EXPECT_EQ(ed_.edtVfmin->text(), "3");
  EXPECT_EQ(ed_.edtVfmax->text(), "3.5");
  EXPECT_EQ(ed_.edtVfbin->text(), "80");
  ASSERT_EQ(ed_.SGrid1->rowCount(), 8);
  EXPECT_EQ(Cell(ed_.SGrid1, 0, 6), QStringLiteral("Φv(lm)"));
  EXPECT_EQ(Cell(ed_.SGrid1, 1, 19), "Y5");
  EXPECT_EQ(Cell(ed_.SGrid1, 5, 3), "V2R1");  // ordinal 4
  EXPECT_EQ(Cell(ed_.SGrid1, 5, 4), "3.20");
  EXPECT_EQ(Cell(ed_.SGrid1, 5, 26), "70");
  EXPECT_EQ(Cell(ed_.zygrid, 2, 1), "V2");
  EXPECT_EQ(Cell(ed_.zygrid, 2, 3), "3.40");
  EXPECT_EQ(Cell(ed_.xsgrid, 3, 3), "100.00");
  EXPECT_EQ(Cell(ed_.tsgrid, 0, 0), QStringLiteral("等外BIN设置"));
  EXPECT_EQ(Cell(ed_.tsgrid, 0, 3), QStringLiteral("Φv："));
  EXPECT_EQ(Cell(ed_.tsgrid, 0, 2), "61");
  EXPECT_EQ(Cell(ed_.tsgrid, 0, 4), "70");
  // Only the value cells of the reject row take edits.
  ed_.tsgrid->setCurrentCell(0, 3);
  EXPECT_EQ(ed_.tsgrid->editTriggers(), QAbstractItemView::NoEditTriggers);
  ed_.tsgrid->setCurrentCell(0, 4);
  EXPECT_NE(ed_.tsgrid->editTriggers(), QAbstractItemView::NoEditTriggers);
  // Every free number is the row's own ordinal, which is what a file without [SysPara] gives: nothing written.
  EXPECT_TRUE(bins_.SysParaKeys().empty());
  EXPECT_FALSE(IniFile(dir_ / "KQB7100.ini").SectionExists("SysPara"));
  // A typed free number is kept in [SysPara] by the rule save.
  SortingEditor::SetCell(ed_.SGrid1, 5, 1, "41");
  ed_.bitbtn6Click();
  ed_.FormShow();
  ASSERT_EQ(bins_.SysParaKeys().size(), 6u);
  EXPECT_EQ(bins_.SysParaKeys()[3], "V2R1");
  EXPECT_EQ(bins_.SysParaList()[3], "41");
  EXPECT_EQ(Cell(ed_.SGrid1, 5, 1), "41");

  cfg_.Language = "English";
  ed_.FormShow();
  EXPECT_EQ(Cell(ed_.SGrid1, 0, 6), "Flux(lm)");
  EXPECT_EQ(ed_.PageControl1->tabText(4), "Wd");
}

// A station of 21 x 1000 = 21,000 combined bins whose [SysPara] holds a free number per code: opening lists every
// code and keeps every number, the last one included; a cell edited in a listed row is what the grid reads back.
TEST_F(SortingEditorTest, OpeningAStationOf21000CodesKeepsEveryFreeNumber) {
  std::string ini = "[Dian]\r\nzuhe=2\r\ntempdb=1\r\n[SortVF]\r\n";
  for (int v = 1; v <= 21; ++v)
    ini += "V" + std::to_string(v) + "=" + std::to_string(v) + "," + std::to_string(v + 1) + ",\r\n";
  ini += "[SortRa]\r\n";
  for (int r = 1; r <= 1000; ++r)
    ini += "R" + std::to_string(r) + "=" + std::to_string(r) + "," + std::to_string(r + 1) + ",\r\n";
  ini += "[SysPara]\r\n";
  for (int v = 1; v <= 21; ++v)
    for (int r = 1; r <= 1000; ++r)
      ini +=
          "V" + std::to_string(v) + "R" + std::to_string(r) + "=" + std::to_string(90000 + (v - 1) * 1000 + r) + "\r\n";
  ini += "[Substandard]\r\nVf=61\r\n";
  WriteFileAtomic(Ini(), ini);
  bins_.LoadBinsFromIni(Ini(), BinOptions{1});
  bins_.LoadRejectBins(Ini());
  ASSERT_EQ(bins_.Combined().Count(), 21000u);

  ed_.FormShow();
  EXPECT_TRUE(warns_.isEmpty()) << warns_.join("|").toStdString();
  ASSERT_EQ(ed_.SGrid1->rowCount(), 21002);
  EXPECT_EQ(Cell(ed_.SGrid1, 21001, 0), "21000");
  EXPECT_EQ(Cell(ed_.SGrid1, 21001, 1), "111000");
  EXPECT_EQ(Cell(ed_.SGrid1, 21001, 3), "V21R1000");
  EXPECT_EQ(Cell(ed_.SGrid1, 21001, 4), "21.00");
  EXPECT_EQ(Cell(ed_.SGrid1, 20002, 1), "110001");  // the first code past 20,000
  const IniFile after(Ini());
  EXPECT_EQ(after.ReadString("SysPara", "V21R1000", ""), "111000");
  EXPECT_EQ(after.ReadString("SysPara", "V21R1", ""), "110001");
  EXPECT_EQ(after.ReadSectionValues("SysPara").size(), 21000u);

  // Reopening keeps them too, and an edit in a listed row is read back (and saved with the rules).
  ed_.FormShow();
  EXPECT_EQ(IniFile(Ini()).ReadString("SysPara", "V21R1000", ""), "111000");
  SortingEditor::SetCell(ed_.SGrid1, 21001, 1, "7");
  EXPECT_EQ(Cell(ed_.SGrid1, 21001, 1), "7");
  EXPECT_EQ(Cell(ed_.SGrid1, 21001, 3), "V21R1000");
  EXPECT_EQ(Cell(ed_.SGrid1, 21000, 1), "110999");

  // A number changed in the file between two openings is what the next opening lists.
  IniFile(Ini()).WriteString("SysPara", "V21R1000", "42");
  ed_.FormShow();
  EXPECT_EQ(Cell(ed_.SGrid1, 21001, 1), "42");
  EXPECT_EQ(IniFile(Ini()).ReadString("SysPara", "V21R1000", ""), "42");
}

// The grid's generated rows: cells come from the source until written; rows before the run stay where they are
// when the run is replaced, rows after it follow it, and cutting the grid inside the run shortens the run.
TEST(GridModelTest, GeneratedRowsReadWriteAndResize) {
  EnsureQtApp();
  GridModel m(3, 3);
  m.SetText(0, 0, "title", false);
  m.SetText(2, 1, "gone", true);
  int asked = 0;
  m.GenerateRows(1, 1000000,
                 [&asked](std::size_t i, int c) {
                   ++asked;
                   return QString("%1:%2").arg(i).arg(c);
                 },
                 {0, 1, 1});
  ASSERT_EQ(m.rowCount(), 1000001);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(m.Text(0, 0), "title");
  EXPECT_EQ(m.Text(1, 2), "0:2");
  EXPECT_EQ(m.Text(1000000, 1), "999999:1");
  EXPECT_FALSE(m.flags(m.index(5, 0)) & Qt::ItemIsEditable);
  EXPECT_TRUE(m.flags(m.index(5, 1)) & Qt::ItemIsEditable);
  m.SetText(5, 1, "edited", true);
  EXPECT_EQ(m.Text(5, 1), "edited");
  EXPECT_EQ(m.Text(5, 2), "4:2") << "the rest of the written row keeps its generated cells";
  EXPECT_FALSE(m.flags(m.index(5, 0)) & Qt::ItemIsEditable);
  m.SetRowCount(1000003);  // two stored rows after the run
  m.SetText(1000002, 0, "tail", true);
  EXPECT_EQ(m.Text(1000002, 0), "tail");
  EXPECT_EQ(m.Text(1000000, 1), "999999:1");
  m.InsertRow(0);
  EXPECT_EQ(m.Text(1, 0), "title");
  EXPECT_EQ(m.Text(6, 1), "edited");
  EXPECT_EQ(m.Text(1000003, 0), "tail");
  m.SetRowCount(7);  // cut inside the run
  EXPECT_EQ(m.rowCount(), 7);
  EXPECT_EQ(m.Text(6, 1), "edited");
  EXPECT_EQ(m.Text(6, 2), "4:2");
  m.RemoveRow(6);  // a generated row: the run is stored first
  EXPECT_EQ(m.rowCount(), 6);
  EXPECT_EQ(m.Text(5, 2), "3:2");
  EXPECT_EQ(m.GeneratedRowCount(), 0);
  m.ClearContents();
  EXPECT_EQ(m.Text(5, 2), "");
}

TEST_F(SortingEditorTest, EditingACellAndSavingWritesTheKeysAndReloads) {
  ed_.FormShow();
  SortingEditor::SetCell(ed_.zygrid, 2, 3, "3.3");
  SortingEditor::SetCell(ed_.swgrid, 1, 1, "T1");
  SortingEditor::SetCell(ed_.swgrid, 1, 2, "6000");
  SortingEditor::SetCell(ed_.swgrid, 1, 3, "6500");
  SortingEditor::SetCell(ed_.xsgrid, 3, 3, "");  // R3 without MAX: dropped
  ed_.edtVfmax->setText("3.6");
  ed_.PageControl1->setCurrentIndex(1);
  ed_.btncloseClick();

  ASSERT_TRUE(warns_.isEmpty()) << warns_.join("|").toStdString();
  EXPECT_EQ(asked_.value(0), QStringLiteral("该操作将更改当前分选参数设置，继续吗？"));
  EXPECT_EQ(infos_.value(0), QStringLiteral("更新参数成功！"));
  const std::string text = IniText();
  EXPECT_NE(text.find("[SortVF]\r\nV1=    3.00,    3.20,\r\nV2=    3.20,    3.30,\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[SortTc]\r\nT1=    6000,    6500,\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[SortRa]\r\nR1=      70,      80,\r\nR2=      80,      90,\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("R3="), std::string::npos) << text;
  EXPECT_NE(text.find("vfmax=3.6\r\n"), std::string::npos);
  EXPECT_DOUBLE_EQ(cfg_.vfmax, 3.6);
  // The bin model was reloaded and the grids refilled from it.
  EXPECT_EQ(bins_.FindBinVf(1, 3.25), "V2");
  EXPECT_EQ(bins_.Combined().Count(), 2u * 1 * 2);
  EXPECT_EQ(ed_.SGrid1->rowCount(), 6);
  EXPECT_EQ(Cell(ed_.SGrid1, 2, 3), "V1T1R1");
  EXPECT_EQ(ed_.PageControl1->currentIndex(), 0);
}

TEST_F(SortingEditorTest, ARefusedSaveWritesNothingAndKeepsTheBins) {
  ed_.FormShow();
  const std::string before = IniText();
  SortingEditor::SetCell(ed_.zygrid, 1, 3, "3.3");
  SortingEditor::SetCell(ed_.xsgrid, 1, 2, "7O");  // not a number, in the last grid written
  ed_.btncloseClick();
  ASSERT_EQ(warns_.size(), 1);
  EXPECT_TRUE(warns_[0].startsWith("Error")) << warns_[0].toStdString();
  EXPECT_TRUE(warns_[0].contains("7O"));
  EXPECT_TRUE(infos_.isEmpty());
  EXPECT_EQ(IniText(), before);
  EXPECT_EQ(bins_.FindBinVf(1, 3.1), "V1");

  // Answering No writes nothing either.
  SortingEditor::SetCell(ed_.xsgrid, 1, 2, "70");
  answer_ = false;
  ed_.btncloseClick();
  EXPECT_EQ(IniText(), before);
}

TEST_F(SortingEditorTest, RuleSaveInManualModeWritesTheRuleTableAndSwitches) {
  ed_.FormShow();
  ed_.RadioButton1->setChecked(true);
  SortingEditor::SetCell(ed_.tsgrid, 0, 4, "72");
  ed_.bitbtn6Click();
  ASSERT_TRUE(warns_.isEmpty()) << warns_.join("|").toStdString();
  EXPECT_EQ(infos_.value(0), QStringLiteral("参数设置保存成功！"));
  const auto lines = ReadFileBytes(dir_ / "sdfenxuan.csv");
  ASSERT_TRUE(lines);
  const std::string csv = GbkToUtf8(*lines);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), ",BIN NO.,,,VF(v),,Φv(lm),,\"X,Y\",,,,,,,,,,,,λd(nm),,λp(nm),,Tc(k),,Ra,");
  EXPECT_NE(csv.find("\r\n6,6,6,V2R3,3.20,3.40,,,,,,,,,,,,,,,,,,,,,90,100\r\n"), std::string::npos) << csv;
  IniFile ini(Ini());
  EXPECT_EQ(ini.ReadInteger("Dian", "zuhe", 0), 1);
  EXPECT_EQ(ini.ReadString("Dian", "bj5", ""), "1");
  EXPECT_EQ(ini.ReadString("Dian", "bj7", ""), "1");
  EXPECT_FALSE(ini.ReadBool("Dian", "bj1", false));  // absent: it was never on
  EXPECT_EQ(ini.ReadString("Substandard", "Φv", ""), "72");
  EXPECT_EQ(cfg_.zuhe, 1);
  EXPECT_TRUE(cfg_.bj5);
  EXPECT_EQ(bins_.RejectBin(RejectKind::Flux), 72);

  // Reopened in manual mode, the rule grid shows the rules in force.
  ed_.SGrid1->clearContents();
  ed_.FormShow();
  EXPECT_TRUE(ed_.RadioButton1->isChecked());
  EXPECT_EQ(Cell(ed_.SGrid1, 7, 3), "V2R3");
}

// The manual mode with no rule file: the grid opens with its one rule row, and the operator adds and deletes rule
// rows by hand; the save writes every row entered.
TEST_F(SortingEditorTest, ManualRulesWithoutARuleFileTakeRowsAddedByHand) {
  cfg_.zuhe = 1;
  ed_.FormShow();
  ASSERT_TRUE(ed_.RadioButton1->isChecked());
  ASSERT_FALSE(std::filesystem::exists(dir_ / "sdfenxuan.csv"));
  ASSERT_EQ(ed_.SGrid1->rowCount(), 3);  // the two title rows and one rule row
  ASSERT_TRUE(ed_.addRuleRow->isEnabled());
  ed_.addRuleRow->click();
  ed_.addRuleRow->click();
  ed_.addRuleRow->click();
  ASSERT_EQ(ed_.SGrid1->rowCount(), 6);
  EXPECT_EQ(Cell(ed_.SGrid1, 5, 0), "4");  // numbered, and the number is not editable
  EXPECT_FALSE(ed_.SGrid1->Model().flags(ed_.SGrid1->Model().index(5, 0)) & Qt::ItemIsEditable);
  EXPECT_TRUE(ed_.SGrid1->Model().flags(ed_.SGrid1->Model().index(5, 4)) & Qt::ItemIsEditable);
  const char* const rules[4][5] = {{"1", "1", "A", "3.0", "3.2"},
                                   {"2", "2", "B", "3.2", "3.4"},
                                   {"9", "9", "X", "0", "1"},
                                   {"3", "3", "C", "3.4", "3.6"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c) SortingEditor::SetCell(ed_.SGrid1, 2 + r, c + 1, QString::fromLatin1(rules[r][c]));
  // The third rule row is deleted: the rows after it move up and are numbered again.
  ed_.SGrid1->setCurrentCell(4, 2);
  ed_.deleteRuleRow->click();
  ASSERT_EQ(ed_.SGrid1->rowCount(), 5);
  EXPECT_EQ(Cell(ed_.SGrid1, 4, 3), "C");
  EXPECT_EQ(Cell(ed_.SGrid1, 4, 0), "3");
  // Title rows and the last rule row are never deleted.
  ed_.SGrid1->setCurrentCell(1, 2);
  ed_.deleteRuleRow->click();
  EXPECT_EQ(ed_.SGrid1->rowCount(), 5);

  ed_.bitbtn6Click();
  ASSERT_TRUE(warns_.isEmpty()) << warns_.join("|").toStdString();
  const std::string csv = GbkToUtf8(ReadFileBytes(dir_ / "sdfenxuan.csv").value_or(""));
  EXPECT_NE(csv.find("\r\n1,1,1,A,3.0,3.2,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n2,2,2,B,3.2,3.4,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n3,3,3,C,3.4,3.6,"), std::string::npos) << csv;
  EXPECT_EQ(csv.find(",X,"), std::string::npos) << csv;

  // The automatic list is generated: no rows by hand there.
  ed_.RadioButton2->setChecked(true);
  EXPECT_FALSE(ed_.addRuleRow->isEnabled());
  EXPECT_FALSE(ed_.deleteRuleRow->isEnabled());
}

TEST_F(SortingEditorTest, ExportAndImport) {
  ed_.FormShow();
  // ".zst": a byte copy of the settings file; the default extension is added.
  file_ = QString::fromStdString((dir_ / "lot").string());
  ed_.BitBtn2Click();
  ASSERT_TRUE(warns_.isEmpty()) << warns_.join("|").toStdString();
  EXPECT_EQ(ReadFileBytes(dir_ / "lot.zst"), ReadFileBytes(Ini()));
  EXPECT_TRUE(infos_.value(0).startsWith(QStringLiteral("分选参数成功保存！\r\n")));

  // An unsafe name is refused.
  file_ = QString::fromStdString((dir_ / "..").string());
  ed_.BitBtn2Click();
  EXPECT_EQ(warns_.size(), 1);

  // Grid CSV of the Ra page, then imported into the Ra page: only that grid changes, spath stays.
  format_ = 2;
  ed_.PageControl1->setCurrentIndex(7);
  file_ = QString::fromStdString((dir_ / "ra.csv").string());
  ed_.BitBtn2Click();
  EXPECT_EQ(titles_.last(), QStringLiteral("另存显色指数分选参数"));
  const std::string raCsv = GbkToUtf8(ReadFileBytes(dir_ / "ra.csv").value_or(""));
  EXPECT_EQ(raCsv.substr(0, 40), ",NAME,MIN,MAX\r\n1,R1,70.00,80.00\r\n2,R2,80");
  std::ofstream(dir_ / "ra2.csv", std::ios::binary) << ",NAME,MIN,MAX\r\n1,RX,1,2\r\n";
  file_ = QString::fromStdString((dir_ / "ra2.csv").string());
  ed_.BitBtn3Click();
  EXPECT_EQ(Cell(ed_.xsgrid, 1, 1), "RX");
  EXPECT_EQ(Cell(ed_.xsgrid, 2, 1), "");
  EXPECT_EQ(Cell(ed_.zygrid, 1, 1), "V1");
  EXPECT_EQ(cfg_.spath, "");
  EXPECT_EQ(infos_.last(), QStringLiteral("参数导入成功！"));

  // ".zst" import: into memory only; a missing file keeps the bins.
  format_ = 1;
  file_ = QString::fromStdString((dir_ / "missing.zst").string());
  ed_.BitBtn3Click();
  EXPECT_EQ(bins_.FindBinVf(1, 3.1), "V1");
  EXPECT_EQ(warns_.size(), 2);
  std::ofstream(dir_ / "other.zst", std::ios::binary) << "[SortVF]\r\nW1=1,2,\r\n";
  const std::string before = IniText();
  file_ = QString::fromStdString((dir_ / "other.zst").string());
  ed_.BitBtn3Click();
  EXPECT_EQ(bins_.FindBinVf(1, 1.5), "W1");
  EXPECT_EQ(Cell(ed_.zygrid, 1, 1), "W1");
  EXPECT_EQ(Cell(ed_.SGrid1, 2, 3), "W1");
  const std::string after = IniText();
  EXPECT_EQ(after.substr(0, after.find("[SysPara]")), before.substr(0, before.find("[SysPara]")));
}

TEST_F(SortingEditorTest, FormatDialogKeepsTheLastConfirmedFormat) {
  form5_.FormShow();
  EXPECT_TRUE(form5_.RadioButton1->isChecked());
  EXPECT_EQ(form5_.size(), QSize(310, 185));
  form5_.RadioButton2->setChecked(true);
  form5_.Button1Click();
  EXPECT_EQ(cfg_.geshi, 2);
  EXPECT_EQ(IniFile(Ini()).ReadInteger("Dian", "geshi", 0), 2);
  form5_.FormShow();
  EXPECT_TRUE(form5_.RadioButton2->isChecked());
  form5_.RadioButton1->setChecked(true);
  form5_.Button2Click();  // cancel
  EXPECT_EQ(form5_.Format(), 2);
}

TEST_F(SortingEditorTest, ClosingClearsTheBusyFlagUnlessOpenedFromAnotherJobDialog) {
  TestBusy.store(1);
  ed_.FormShow();
  ed_.reject();
  EXPECT_EQ(TestBusy.load(), 0);
  TestBusy.store(1);
  ed_.SGrid1->setRowCount(3);
  QMetaObject::invokeMethod(
      &ed_, [this] { ed_.reject(); }, Qt::QueuedConnection);
  ed_.Execute(false);
  EXPECT_EQ(TestBusy.load(), 1);
  EXPECT_EQ(ed_.SGrid1->rowCount(), 8);  // showing ran FormShow
  TestBusy.store(0);

  // The format dialog shown by a plain exec() shows the stored format.
  cfg_.geshi = 2;
  QMetaObject::invokeMethod(
      &form5_, [this] { form5_.Button2Click(); }, Qt::QueuedConnection);
  EXPECT_EQ(form5_.Execute(), 2);
  EXPECT_TRUE(form5_.RadioButton2->isChecked());
}

}  // namespace
}  // namespace kqb::ui
