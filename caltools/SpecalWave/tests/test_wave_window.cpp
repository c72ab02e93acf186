// The wavelength-offset window offscreen over scripted drivers: acquisition, the click read-out, the offset.
#include <gtest/gtest.h>

#include <QChartView>
#include <QCheckBox>
#include <QLineEdit>
#include <QLineSeries>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "caltools/SpecalWave/tests/fake_wave_drivers.h"
#include "caltools/SpecalWave/wave_window.h"
#include "caltools/common/cal_chart.h"
#include "caltools/common/tests/qt_app.h"
#include "caltools/common/tool_window.h"

namespace fs = std::filesystem;
using namespace kqb;
using namespace kqb::specalwave;
using kqb::specalwave::test::W;

namespace {
class WaveWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kqb::cal::test::App();
    dir_ = fs::temp_directory_path() / ("specalwave_window_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    W() = {};
    State() = {};
    cal::SetMessageSink([this](const QString& t, const QString& c, QMessageBox::Icon) { boxes_ << t + "|" + c; });
  }
  void TearDown() override {
    cal::SetMessageSink({});
    fs::remove_all(dir_);
  }
  fs::path dir_;
  QStringList boxes_;
};
}  // namespace

TEST_F(WaveWindowTest, AcquireClickAndApply) {
  WaveWindow w(test::FakeWaveDrivers(), dir_);
  w.resize(900, 600);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.windowTitle(), "光谱波长校准");
  EXPECT_EQ(w.SpinEdit1->value(), 300);
  EXPECT_EQ(w.Edit1->text(), "0.0");
  EXPECT_EQ(w.Chart1->PointCount(), 201);

  w.SpinEdit1->findChild<QLineEdit*>()->clear();
  QTest::mouseClick(w.bitbtn4, Qt::LeftButton);
  EXPECT_TRUE(W().log.empty()) << "an empty time box does nothing";

  w.SpinEdit1->setValue(5);
  QTest::mouseClick(w.bitbtn4, Qt::LeftButton);
  EXPECT_EQ(w.SpinEdit1->value(), 10);
  EXPECT_EQ(W().log.front(), "SetInteTime 1 10");
  EXPECT_EQ(w.Chart1->PointCount(), 501);
  EXPECT_EQ(w.Chart1->Label(0), "580.0");
  EXPECT_EQ(w.Chart1->Gauge()->value(), 42);
  W().saturation = 1.35;  // a saturated frame fills the gauge instead of leaving 42 standing
  QTest::mouseClick(w.bitbtn4, Qt::LeftButton);
  EXPECT_EQ(w.Chart1->Gauge()->value(), 100);
  W().saturation = 0.42;
  QTest::mouseClick(w.bitbtn4, Qt::LeftButton);
  EXPECT_EQ(w.Chart1->Gauge()->value(), 42);

  // A press at the pixel of 500 nm reads 500.0 and moves the marker there.
  QChart* chart = w.Chart1->View()->chart();
  const QPointF scene = chart->mapToScene(chart->mapToPosition(QPointF(500.0, 50.0), w.Chart1->Series()));
  const QPoint pos = w.Chart1->View()->mapFromScene(scene);
  QTest::mousePress(w.Chart1->View()->viewport(), Qt::RightButton, Qt::NoModifier, pos);
  EXPECT_NEAR(w.Edit2->text().toDouble(), 500.0, 0.15);
  EXPECT_EQ(w.Chart1->MarkerX(), pos.x());

  std::ofstream(dir_ / "Sensitive.txt", std::ios::binary) << "1100\r\n-0.4\r\n0\r\n";
  w.Edit1->setText("-0.7");
  QTest::mouseClick(w.Button1, Qt::LeftButton);
  EXPECT_EQ(boxes_.last(), "波长校准完成！|");
  w.Edit1->setText("3");
  QTest::mouseClick(w.Button1, Qt::LeftButton);
  EXPECT_EQ(boxes_.last(), "请输入范围在 -2.0 至 2.0 之间的实数值！|提示");

  w.CheckBox2->setChecked(true);
  QTest::mouseClick(w.bitbtn4, Qt::LeftButton);
  EXPECT_TRUE(w.Timer1->isActive());
  w.CheckBox2->setChecked(false);
  QMetaObject::invokeMethod(w.Timer1, "timeout");
  EXPECT_FALSE(w.Timer1->isActive());

  QTest::mouseClick(w.BitBtn3, Qt::LeftButton);
  EXPECT_FALSE(w.isVisible());
}
