// The wizard window offscreen over scripted drivers, driven through its pages as an operator would.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "caltools/Specal/specal_window.h"
#include "caltools/Specal/tests/fake_drivers.h"
#include "caltools/common/cal_chart.h"
#include "caltools/common/tests/qt_app.h"
#include "caltools/common/tool_window.h"

namespace fs = std::filesystem;
using namespace kqb;
using namespace kqb::specal;
using kqb::specal::test::S;

namespace {
class SpecalWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kqb::cal::test::App();
    dir_ = fs::temp_directory_path() / ("specal_window_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    S() = {};
    State() = {};
    boxes_.clear();
    cal::SetMessageSink([this](const QString& t, const QString&, QMessageBox::Icon) { boxes_ << t; });
  }
  void TearDown() override {
    cal::SetMessageSink({});
    fs::remove_all(dir_);
  }
  std::vector<int> VisibleTabs(SpecalWindow& w) {
    std::vector<int> v;
    for (int i = 0; i < w.pg1->count(); ++i)
      if (w.pg1->isTabVisible(i)) v.push_back(i);
    return v;
  }
  fs::path dir_;
  QStringList boxes_;
};
}  // namespace

TEST_F(SpecalWindowTest, ThroughAllPages) {
  std::ofstream(dir_ / "Specal.ini", std::ios::binary) << "[Specal]\r\nGpType=2\r\n";
  std::ofstream(dir_ / "gpdb.kqb", std::ios::binary) << "2856\r\n100\r\n";
  SpecalWindow w(test::FakeDrivers(), dir_);
  w.show();
  EXPECT_EQ(w.windowTitle(), "光谱标定");
  // Page 0 shows the set-up picture: a drawing, not an empty frame.
  const QPixmap picture = w.Image1->pixmap();
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), QSize(600, 150));
  const QImage image = picture.toImage();
  int inked = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) inked += image.pixel(x, y) != qRgb(255, 255, 255);
  EXPECT_GT(inked, 1000);
  EXPECT_TRUE(w.Image1->isVisible());
  EXPECT_TRUE(w.gp_rb[1]->isChecked());
  EXPECT_FALSE(w.typeGroup->isEnabled());
  EXPECT_EQ(w.ComboBox1->count(), 8);
  EXPECT_EQ(VisibleTabs(w), std::vector<int>{0});
  EXPECT_FALSE(w.btlast->isEnabled());
  EXPECT_EQ(w.Chart1->PointCount(), 401);
  EXPECT_EQ(w.Chart1->Label(0), "380");

  w.ComboBox1->setCurrentIndex(3);
  QTest::mouseClick(w.btnext, Qt::LeftButton);
  EXPECT_EQ(State().specPort, 4);
  EXPECT_EQ(VisibleTabs(w), std::vector<int>{1});
  EXPECT_FALSE(w.btnext->isEnabled());

  QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
  EXPECT_EQ(boxes_, QStringList{"请先导入光谱标定数据！"});
  EXPECT_TRUE(S().log.empty());
  w.ImportFile(QString::fromStdString((dir_ / "gpdb.kqb").string()));
  EXPECT_EQ(boxes_.last(), "光谱标定文件导入成功！");

  S().readings = {{0.555, 2856}};
  QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
  EXPECT_EQ(w.Chart1->PointCount(), 401);
  EXPECT_DOUBLE_EQ(w.Chart1->Point(100).y(), 100.0);  // 480 nm holds the one value
  EXPECT_EQ(w.Chart1->Gauge()->value(), 56);
  EXPECT_EQ(w.Memo1->toPlainText(), "λd:  0.0nm,λp:  0.0nm,x:0.0000,y:0.0000,Tc: 2856K,Ra: 0.0");
  EXPECT_TRUE(w.btnext->isEnabled());
  EXPECT_FALSE(w.Timer1->isActive());
  S().readings = {{1.25, 2856}};  // a saturated lamp fills the gauge rather than leaving 56 standing
  QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
  EXPECT_EQ(w.Chart1->Gauge()->value(), 100);

  QTest::mouseClick(w.btnext, Qt::LeftButton);
  EXPECT_EQ(VisibleTabs(w), std::vector<int>{2});
  S().readings = {{0.3}};
  QTest::mouseClick(w.BitBtn5, Qt::LeftButton);
  EXPECT_EQ(boxes_.last(), "请熄灭标准灯！");
  EXPECT_FALSE(w.btnext->isEnabled());
  S().readings = {{0.01}, {0.01}};
  QTest::mouseClick(w.BitBtn5, Qt::LeftButton);
  EXPECT_TRUE(w.btnext->isEnabled());
  EXPECT_EQ(w.Chart2->PointCount(), 401);

  QTest::mouseClick(w.btnext, Qt::LeftButton);
  EXPECT_EQ(VisibleTabs(w), std::vector<int>{3});
  EXPECT_FALSE(w.btnext->isEnabled());
  S().readings = {{0.5}, {0.5, 2857.2}};
  S().log.clear();
  QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(boxes_.last(), "定标成功！");
  EXPECT_EQ(S().log[1], "converion 4 2856 100 2");
  EXPECT_EQ(w.Chart3->Gauge()->value(), 50);
  EXPECT_EQ(w.Memo2->toPlainText().count('\n'), 0);
  EXPECT_TRUE(w.Memo2->toPlainText().contains("Tc: 2857K"));

  // Double-clicking the calibration page's box clears it alone.
  w.Memo2->viewport()->show();
  QTest::mouseDClick(w.Memo2->viewport(), Qt::LeftButton);
  EXPECT_TRUE(w.Memo2->toPlainText().isEmpty());
  EXPECT_FALSE(w.Memo1->toPlainText().isEmpty());

  QTest::mouseClick(w.btlast, Qt::LeftButton);
  EXPECT_EQ(VisibleTabs(w), std::vector<int>{2});
  EXPECT_TRUE(w.btnext->isEnabled());

  // Closing hides; showing again starts over on page 0 with the acquisition box cleared.
  QTest::mouseClick(w.BitBtn3, Qt::LeftButton);
  EXPECT_FALSE(w.isVisible());
  w.show();
  EXPECT_EQ(VisibleTabs(w), std::vector<int>{0});
  EXPECT_TRUE(w.Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(w.btnext->isEnabled());
}

TEST_F(SpecalWindowTest, RepetitionFollowsTheCheckBox) {
  SpecalWindow w(test::FakeDrivers(), dir_);
  w.show();
  State().lampCct = 2856;
  State().specTime = 50;
  QTest::mouseClick(w.btnext, Qt::LeftButton);
  w.CheckBox1->setChecked(true);
  QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
  EXPECT_TRUE(w.Timer1->isActive());
  EXPECT_EQ(w.Timer1->interval(), 1000);
  S().log.clear();
  QMetaObject::invokeMethod(w.Timer1, "timeout");
  EXPECT_EQ(S().log.size(), 2u) << "the timer acquires like the button";
  w.CheckBox1->setChecked(false);
  QMetaObject::invokeMethod(w.Timer1, "timeout");
  EXPECT_FALSE(w.Timer1->isActive()) << "stops after the next acquisition";
}
