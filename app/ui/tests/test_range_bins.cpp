// The range-bin generator group, offscreen: defaults per item, generated sections, refusals, and the reload.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <atomic>
#include <unistd.h>

#include "app/binning/bin_model.h"
#include "app/engine/config.h"
#include "app/ui/frm_rangebins.h"
#include "app/ui/tests/qt_app.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace kqb::ui {
namespace {

// The application object must exist before the fixture's widgets are built.
struct QtAppFirst {
  QtAppFirst() { EnsureQtApp(); }
};

class RangeBinGroup : public ::testing::Test, private QtAppFirst {
 protected:
  void SetUp() override {
    EnsureQtApp();
    static std::atomic<int> n{0};
    dir_ = std::filesystem::temp_directory_path() / ("kqb_rangebins_" + std::to_string(::getpid()) + "_" +
                                                      std::to_string(n++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    SetAppPath(dir_);
    WriteFileAtomic(dir_ / "KQB7100.ini", "[Dian]\r\ntempdb=1\r\n[SortTc]\r\nOLD=    1000,    2000,\r\n");
    cfg_.Language = "Chinese";
    bins_.LoadBinsFromIni(dir_ / "KQB7100.ini", BinOptions{1});
    g_.Attach(&bins_, &cfg_);
    TRangeBinGroup::Prompts p;
    p.confirm = [this](const QString&, const QString& t) {
      asked_ << t;
      return answer_;
    };
    p.info = [this](const QString&, const QString& t) { infos_ << t; };
    p.warn = [this](const QString&, const QString& t) { warns_ << t; };
    g_.SetPrompts(p);
    g_.ShowGroup();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string IniText() const { return GbkToUtf8(ReadFileBytes(dir_ / "KQB7100.ini").value_or("")); }

  std::filesystem::path dir_;
  TConfigPara cfg_;
  BinModel bins_;
  TRangeBinGroup g_;
  bool answer_ = true;
  QStringList asked_, infos_, warns_;
};

TEST_F(RangeBinGroup, ItemsSetMasksAndDefaults) {
  ASSERT_EQ(g_.ComboBox1->count(), 7);
  EXPECT_EQ(g_.ComboBox1->itemText(1), QStringLiteral("Φv (lm)"));
  EXPECT_EQ(g_.ComboBox2->currentText(), QStringLiteral("等差"));
  EXPECT_EQ(g_.edit9->text(), "2.00");
  EXPECT_EQ(g_.edit9->inputMask().section(';', 0, 0), "9.99");
  g_.ComboBox1->setCurrentIndex(4);
  EXPECT_EQ(g_.edit9->text(), "0.3200,0.4020");
  EXPECT_EQ(g_.edit10->text(), "0.0300,0.0400");
  EXPECT_EQ(g_.edit11->text(), "10,10");
  g_.ComboBox1->setCurrentIndex(3);
  EXPECT_EQ(g_.edit9->text(), "06000");
}

TEST_F(RangeBinGroup, TcDefaultsWriteTheSectionAndReload) {
  g_.ComboBox1->setCurrentIndex(3);
  g_.BitBtn7Click();
  ASSERT_TRUE(warns_.isEmpty()) << warns_.join("|").toStdString();
  EXPECT_EQ(asked_.value(0), QStringLiteral("该操作将更改当前参数设置，继续吗？"));
  EXPECT_EQ(infos_.value(0), QStringLiteral("更新参数成功！"));
  const std::string text = IniText();
  EXPECT_NE(text.find("[SortTc]\r\nT1=    6000,    6020,\r\nT2=    6020,    6040,\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("T10=    6180,    6200,\r\n"), std::string::npos);
  EXPECT_EQ(text.find("OLD"), std::string::npos);
  EXPECT_EQ(bins_.FindBinTc(1, 6030), "T2");
  EXPECT_EQ(bins_.FindBinTc(1, 1500), "");
}

TEST_F(RangeBinGroup, BadTextOrNoWritesNothing) {
  const std::string before = IniText();
  g_.ComboBox1->setCurrentIndex(3);
  answer_ = false;
  g_.BitBtn7Click();
  EXPECT_EQ(IniText(), before);
  answer_ = true;
  g_.edit10->setText("");  // mask positions left blank
  g_.BitBtn7Click();
  ASSERT_EQ(warns_.size(), 1);
  EXPECT_TRUE(warns_[0].startsWith(QStringLiteral("Error：")));
  EXPECT_EQ(IniText(), before);
  EXPECT_EQ(bins_.FindBinTc(1, 1500), "OLD");
}

TEST_F(RangeBinGroup, XYWithoutTheGradingDialogWritesTheCells) {
  g_.ComboBox1->setCurrentIndex(4);
  g_.edit11->setText("02,03");
  g_.BitBtn7Click();
  ASSERT_TRUE(warns_.isEmpty()) << warns_.join("|").toStdString();
  EXPECT_EQ(asked_.value(0), QStringLiteral("确认更新坐标分选参数吗？"));
  IniFile ini(dir_ / "KQB7100.ini");
  EXPECT_EQ(ini.ReadSection("SortXY").size(), 6u);
  EXPECT_EQ(ini.ReadString("SortXY", "XY0", ""), "0.3200,0.5220,0.3200,0.4820,0.3500,0.4820,0.3500,0.5220,");
  EXPECT_EQ(bins_.FindBinXY(1, 0.36, 0.41), "XY5");

  // Through the grading dialog's hooks: its builder gets the grid's corners, its writer writes.
  std::array<std::array<double, 2>, 4> got{};
  int cols = 0, rows = 0, writes = 0;
  g_.SetXYHooks({nullptr,
                 [&](int c, int r, const std::array<std::array<double, 2>, 4>& corners) {
                   cols = c;
                   rows = r;
                   got = corners;
                 },
                 [&] { ++writes; }});
  g_.edit11->setText("10,10");
  g_.BitBtn7Click();
  EXPECT_EQ(cols, 10);
  EXPECT_EQ(rows, 10);
  EXPECT_NEAR(got[0][1], 0.802, 1e-12);
  EXPECT_NEAR(got[2][0], 0.62, 1e-12);
  EXPECT_EQ(writes, 1);
}

}  // namespace
}  // namespace kqb::ui
