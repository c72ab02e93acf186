// The lighting-order dialog offscreen over a scratch application folder: the grid per station, confirm (erased
// first, all-or-nothing on a bad cell), import, export and lighting a pair of channels through the relay board.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <filesystem>
#include <fstream>

#include "app/engine/boards.h"
#include "app/engine/config.h"
#include "app/engine/language.h"
#include "app/engine/measurement_job.h"
#include "app/engine/tests/test_boards_fakes.h"
#include "app/ui/settings/lighting_order_dialog.h"
#include "app/ui/tests/qt_app.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace kqb::ui {
namespace {

namespace fs = std::filesystem;

class LightingOrderDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    savedApp_ = AppPath();
    dir_ = fs::temp_directory_path() / ("kqb_tiaoxu_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetAppPath(dir_);
    std::string main = "[主]\r\n";
    for (int n = 1; n <= 22; ++n) main += "D" + std::to_string(n) + "=" + std::to_string(n + 100) + "\r\n";
    Put(dir_ / "KQB7100.ini", "[Dian]\r\nzhu=20\r\nfu=16\r\ngongwei=双\r\n" + main + "[副]\r\nD_3=77\r\n");
    LanguageSet.LoadChineseTexts();
    ConfigPara = TConfigPara{};
    ConfigPara.zhu = 20;
    ConfigPara.fu = 16;
    ConfigPara.gongwei = "双";
    ConfigPara.Language = "Chinese";
    TestBusy.store(0);
    relay_.ConnectAs("COM5");
    relay_.responder = [](testing::ScriptLine& l, const std::string&) { l.Arrive(2, "OKKQB-R8\r\n"); };
    boards_ = std::make_unique<Boards>(nullptr, nullptr, nullptr, &relay_, host_, testing::ChineseTexts(), &clock_);
    dialog_ = std::make_unique<LightingOrderDialog>();
    dialog_->SetBoards(boards_.get());
    LightingOrderDialog::Prompts p;
    p.warn = [this](const QString&, const QString& t) { warnings_.push_back(t); };
    p.askFile = [this](bool) { return answer_; };
    dialog_->SetPrompts(p);
  }
  void TearDown() override {
    dialog_.reset();
    SetAppPath(savedApp_);
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir_, ec);
  }
  static void Put(const fs::path& p, const std::string& utf8) { std::ofstream(p, std::ios::binary) << Utf8ToGbk(utf8); }
  std::string Settings() const { return ReadFileBytes(dir_ / "KQB7100.ini").value_or(""); }
  QTableWidget* Grid() const { return dialog_->Grid(); }
  void SelectStation(int i) {
    dialog_->StationBox()->setCurrentIndex(i);
    dialog_->RzComboBox1Change();
  }
  std::vector<std::string> Written() const {
    std::vector<std::string> w;
    for (const auto& x : relay_.writes) w.push_back(x.bytes);
    return w;
  }

  fs::path dir_, savedApp_;
  testing::FakeClock clock_;
  testing::ScriptLine relay_{clock_};
  testing::RecordingHost host_;
  std::unique_ptr<Boards> boards_;
  std::unique_ptr<LightingOrderDialog> dialog_;
  std::vector<QString> warnings_;
  QString answer_;
};

TEST_F(LightingOrderDialogTest, TwoStationsShowTheirOwnCounts) {
  dialog_->FormShow();
  ASSERT_EQ(dialog_->StationBox()->count(), 2);
  EXPECT_EQ(Grid()->rowCount(), 20);
  EXPECT_EQ(Grid()->item(4, 1)->text(), "105");
  EXPECT_EQ(Grid()->item(4, 2)->text(), "5");  // a missing key reads as the position
  EXPECT_TRUE(Grid()->horizontalHeaderItem(2)->text().endsWith("-"));
  SelectStation(1);
  EXPECT_EQ(Grid()->rowCount(), 16);
  EXPECT_EQ(Grid()->item(2, 2)->text(), "77");
  EXPECT_EQ(Grid()->horizontalHeaderItem(0)->text(), QString::fromUtf8("LED位置"));
  EXPECT_TRUE(Grid()->horizontalHeaderItem(2)->text().endsWith("-"));
  EXPECT_FALSE(Grid()->item(0, 0)->flags() & Qt::ItemIsEditable);
}

TEST_F(LightingOrderDialogTest, ConfirmErasesTheStationAndRefusesABadCell) {
  dialog_->FormShow();
  Grid()->item(0, 1)->setText("9");
  dialog_->RzButton3Click();
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], QString::fromUtf8("主工位设置成功！"));
  EXPECT_EQ(Written(), std::vector<std::string>{"close all\r\n"});  // channels off first
  {
    const IniFile ini(dir_ / "KQB7100.ini");
    EXPECT_EQ(ini.ReadInteger("主", "D1", 0), 9);
    EXPECT_EQ(ini.ReadInteger("主", "D_20", 20), 20);  // unchanged, so it reads as it did
    EXPECT_FALSE(ini.ValueExists("主", "D21"));        // beyond the count: gone
    EXPECT_EQ(ini.ReadInteger("副", "D_3", 0), 77);
  }
  // Switching stations and back shows what was saved.
  SelectStation(1);
  SelectStation(0);
  EXPECT_EQ(Grid()->item(0, 1)->text(), "9");

  const std::string before = Settings();
  Grid()->item(6, 2)->setText("x7");
  warnings_.clear();
  dialog_->RzButton3Click();
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_TRUE(warnings_[0].contains("7")) << warnings_[0].toStdString();
  EXPECT_EQ(Settings(), before);
}

TEST_F(LightingOrderDialogTest, SingleStationLayouts) {
  ConfigPara.gongwei = "单";
  ConfigPara.zhu = 0;
  ConfigPara.fu = 4;
  dialog_->FormShow();
  ASSERT_EQ(dialog_->StationBox()->count(), 1);
  EXPECT_EQ(dialog_->StationBox()->currentText(), QString::fromUtf8("副"));
  EXPECT_EQ(Grid()->rowCount(), 4);
  Grid()->item(3, 1)->setText("14");
  dialog_->RzButton3Click();
  // The one channel that changed is written; the others read as n (or 77) already.
  EXPECT_EQ(IniFile(dir_ / "KQB7100.ini").ReadSection("副"), (std::vector<std::string>{"D_3", "D4"}));

  // No positions at all: nothing to show, and confirming erases nothing.
  ConfigPara.fu = 0;
  dialog_->FormShow();
  EXPECT_EQ(Grid()->rowCount(), 0);
  const std::string before = Settings();
  dialog_->RzButton3Click();
  EXPECT_EQ(Settings(), before);
}

TEST_F(LightingOrderDialogTest, ImportAndExport) {
  dialog_->FormShow();
  SelectStation(1);
  const fs::path src = dir_ / "other.ini";
  Put(src, "[主]\r\nD1=55\r\nD_1=66\r\n");  // no [副]
  answer_ = QString::fromStdString(src.string());
  dialog_->RzButton1Click();
  EXPECT_TRUE(warnings_.empty());
  EXPECT_EQ(Grid()->item(2, 2)->text(), "3");  // the deputy shown, now n/n
  {
    const IniFile ini(dir_ / "KQB7100.ini");
    EXPECT_EQ(ini.ReadInteger("主", "D_1", 0), 66);
    EXPECT_EQ(ini.ReadInteger("副", "D_3", 0), 3);
  }
  const fs::path out = dir_ / "export.ini";
  answer_ = QString::fromStdString(out.string());
  dialog_->RzButton2Click();
  EXPECT_EQ(ReadFileBytes(out).value_or("?"), Settings());
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], QString::fromUtf8("保存成功！\r\n") + answer_);
}

TEST_F(LightingOrderDialogTest, LightSwitchesThePairThenAllOff) {
  dialog_->FormShow();
  dialog_->PlusEdit()->setText("5");
  dialog_->MinusEdit()->setText("25");
  dialog_->RzButton5Click();
  EXPECT_EQ(Written(), (std::vector<std::string>{"open 5+25\r\n", "close all\r\n"}));
  dialog_->PlusEdit()->setText("five");
  dialog_->RzButton5Click();
  EXPECT_EQ(Written().size(), 2u);
  EXPECT_EQ(warnings_.size(), 1u);
}

TEST_F(LightingOrderDialogTest, EnglishStationNamesChooseTheSectionToo) {
  ConfigPara.Language = "English";
  LanguageSet.LoadEnglishTexts();
  dialog_->FormShow();
  ASSERT_EQ(dialog_->StationBox()->count(), 2);
  EXPECT_EQ(dialog_->StationBox()->itemText(0), "main");
  SelectStation(1);
  EXPECT_EQ(dialog_->StationBox()->currentText(), "deputy");
  Grid()->item(0, 1)->setText("61");
  dialog_->RzButton3Click();
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], "deputystation set succeed!");
  EXPECT_EQ(IniFile(dir_ / "KQB7100.ini").ReadInteger("副", "D1", 0), 61);
  EXPECT_EQ(IniFile(dir_ / "KQB7100.ini").ReadInteger("主", "D1", 0), 101);
  LanguageSet.LoadChineseTexts();
  // Any other spelling keeps the Chinese texts and with them the Chinese station names, so the name shown
  // and the success text never come from two languages.
  ConfigPara.Language = "english";
  dialog_->FormShow();
  EXPECT_EQ(dialog_->StationBox()->itemText(0), QString::fromUtf8("主"));
  warnings_.clear();
  Grid()->item(0, 1)->setText("62");
  dialog_->RzButton3Click();
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], QString::fromUtf8("主工位设置成功！"));
  EXPECT_EQ(IniFile(dir_ / "KQB7100.ini").ReadInteger("主", "D1", 0), 62);
}

TEST_F(LightingOrderDialogTest, BusyWhileShown) {
  dialog_->show();
  EXPECT_EQ(TestBusy.load(), 1);
  dialog_->RzButton4Click();
  EXPECT_EQ(TestBusy.load(), 0);
  EXPECT_EQ(Written().back(), "close all\r\n");
}

}  // namespace
}  // namespace kqb::ui
