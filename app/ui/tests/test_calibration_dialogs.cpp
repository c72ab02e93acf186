// The five calibration dialogs offscreen: captions, defaults, input filters, what each button hands to the
// engine or the job starter, refusals while a job runs, TestBusy on closing, the status labels the job host
// writes, and fixed sizes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/calibration_jobs.h"
#include "app/engine/measurement_job.h"
#include "app/engine/recording_host.h"
#include "app/engine/tests/test_acquisition_fakes.h"
#include "app/engine/tests/test_boards_fakes.h"
#include "app/ui/calibration/colour_calibration_dialog.h"
#include "app/ui/calibration/flux_calibration_dialog.h"
#include "app/ui/calibration/optical_power_dialog.h"
#include "app/ui/calibration/position_flux_dialog.h"
#include "app/ui/calibration/ra_factor_dialog.h"
#include "app/ui/main/qt_job_host.h"
#include "app/ui/tests/qt_app.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace kqb::ui {
namespace {

class CalibrationDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    dir_ = fs::temp_directory_path() / ("kqb_caldlg_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    saved_ = AppPath();
    SetAppPath(dir_);
    IniFile(dir_ / "KQB7100.ini").WriteInteger("Dian", "zhu", 8);
    cfg_.zhu = 8;
    cfg_.fu = 4;
    cfg_.Station = 1;
    ResizePositionArrays(cfg_, arrays_);
    texts_.LoadChineseTexts();
    TestBusy.store(0);
  }
  void TearDown() override {
    TestBusy.store(0);
    SetAppPath(saved_);
    fs::remove_all(dir_);
  }
  CalibrationLinks Links() {
    CalibrationLinks l;
    l.cfg = &cfg_;
    l.texts = &texts_;
    l.integrationTimeBox = [this] { return mainTime_; };
    l.showStatus = [this](const QString& s) { status_.push_back(s.toStdString()); };
    l.jobRunning = [this] { return running_; };
    l.startJob = [this](int mode) {
      started_.push_back(mode);
      return true;
    };
    l.showTip = [this](const QString& s) { tips_.push_back(s.toStdString()); };
    l.showInfo = [this](const QString& s) { infos_.push_back(s.toStdString()); };
    l.showError = [this](const QString& s) { errors_.push_back(s.toStdString()); };
    return l;
  }
  static void ExpectFixedSize(QDialog& d) {
    d.show();
    QApplication::processEvents();
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << d.objectName().toStdString();
    d.close();
  }

  fs::path dir_, saved_;
  TConfigPara cfg_;
  TPositionArrays arrays_;
  TLanguageSet texts_;
  QString mainTime_ = QStringLiteral("20");
  bool running_ = false;
  std::vector<int> started_;
  std::vector<std::string> status_, tips_, infos_, errors_;
};

TEST_F(CalibrationDialogs, FluxCalibrationHandsItsValuesToModeTen) {
  FluxCalibrationDialog d;
  d.SetLinks(Links());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("光通量/光强定标"));
  EXPECT_EQ(d.GroupBox1->title(), QStringLiteral("光谱法定标光通量"));
  EXPECT_EQ(d.Edit4->text(), QStringLiteral("50"));
  EXPECT_EQ(d.Edit5->text(), QStringLiteral("10"));
  EXPECT_FALSE(d.Edit5->isEnabled());
  EXPECT_TRUE(d.BitBtn1->isDefault());
  // Digits only.
  d.Edit4->clear();
  QTest::keyClicks(d.Edit4, "1a2.5");
  EXPECT_EQ(d.Edit4->text(), QStringLiteral("125"));

  TestBusy.store(1);
  d.show();
  EXPECT_EQ(d.Edit5->text(), QStringLiteral("20")) << "the main window's integration time on show";
  mainTime_ = QStringLiteral("30");
  d.BitBtn1Click();
  EXPECT_EQ(started_, std::vector<int>{10});
  EXPECT_EQ(cfg_.jifentime, 30);
  EXPECT_FLOAT_EQ(FluxCalibrationInput.standard, 125.0f);
  EXPECT_EQ(FluxCalibrationInput.timeMs, 20);
  EXPECT_EQ(status_, std::vector<std::string>{""});
  EXPECT_EQ(TestBusy.load(), 1);

  // An empty standard becomes "0"; while a job runs nothing starts.
  d.Edit4->clear();
  running_ = true;
  d.BitBtn1Click();
  EXPECT_EQ(d.Edit4->text(), QStringLiteral("0"));
  EXPECT_EQ(started_.size(), 1u);
  EXPECT_EQ(status_.back(), "测试中,请稍候...");

  // A main box that holds no number: an error box, no job.
  running_ = false;
  mainTime_ = QStringLiteral("abc");
  d.BitBtn1Click();
  EXPECT_EQ(started_.size(), 1u);
  ASSERT_EQ(errors_.size(), 1u);

  d.close();
  EXPECT_EQ(TestBusy.load(), 0);
}

TEST_F(CalibrationDialogs, ColourCalibrationNeedsBothCoordinates) {
  ColourCalibrationDialog d;
  d.SetLinks(Links());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("光谱仪颜色校准"));
  EXPECT_EQ(d.GroupBox1->title(), QStringLiteral("标准灯标准值"));
  EXPECT_EQ(d.stinfo->text(), QStringLiteral("测试空闲！"));
  d.Edit5->setText(QStringLiteral("0.3457"));
  d.Edit6->setText(QStringLiteral("  "));
  d.Button6Click();
  EXPECT_EQ(tips_, std::vector<std::string>{"标准灯x、y坐标值不能为空！"});
  EXPECT_TRUE(started_.empty());

  d.Edit6->setText(QStringLiteral("0.3585"));
  d.Button6Click();
  EXPECT_EQ(started_, std::vector<int>{11});
  EXPECT_DOUBLE_EQ(cfg_.StdX, 0.3457);
  EXPECT_DOUBLE_EQ(cfg_.StdY, 0.3585);

  running_ = true;
  d.Button6Click();
  EXPECT_EQ(started_.size(), 1u);
  EXPECT_EQ(d.stinfo->text(), QStringLiteral("测试中,请稍候..."));

  TestBusy.store(1);
  d.show();
  d.close();
  EXPECT_EQ(TestBusy.load(), 0);
}

TEST_F(CalibrationDialogs, PositionFluxChecksItsInputsAndStartsModeTwelve) {
  PositionFluxDialog d;
  d.SetLinks(Links());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("光通量整排校准"));
  EXPECT_EQ(d.ComboBox1->count(), 2);
  EXPECT_EQ(d.ComboBox1->itemText(1), QStringLiteral("副"));
  EXPECT_EQ(d.Edit3->text(), QStringLiteral("1"));
  EXPECT_EQ(d.RzLabel1->text(), QStringLiteral("测试空闲！"));
  EXPECT_TRUE(d.Label5->text().contains(QStringLiteral("\n2、校准过程中请勿将夹具抽出。")));

  d.Button1Click();
  d.Edit1->setText(QStringLiteral("100"));
  d.Edit3->clear();
  d.Button1Click();
  d.Edit3->setText(QStringLiteral("5"));  // the deputy has 4 positions
  d.ComboBox1->setCurrentIndex(1);
  d.Button1Click();
  d.Edit3->setText(QStringLiteral("2"));
  d.Edit1->setText(QStringLiteral("0"));
  d.Button1Click();
  EXPECT_EQ(tips_, (std::vector<std::string>{"标准光通量值不能为空", "点亮位置不能为空", "点亮位置必须在1到4之间",
                                             "标准光通量值必须大于0"}));
  d.Edit1->setText(QStringLiteral("100"));
  EXPECT_TRUE(started_.empty());

  d.Edit3->setText(QStringLiteral("3"));
  d.Button1Click();
  EXPECT_EQ(started_, std::vector<int>{12});
  EXPECT_EQ(cfg_.LmCalStation, 2);
  EXPECT_EQ(cfg_.LmCalPosition, 3);
  EXPECT_DOUBLE_EQ(cfg_.LmCalStandard, 100);
  EXPECT_EQ(d.RzLabel1->text(), QStringLiteral("测试中,请稍候..."));
  EXPECT_EQ(TestBusy.load(), 1);

  running_ = true;
  d.Button1Click();
  EXPECT_EQ(started_.size(), 1u) << "refused while a job runs";

  // "取消" closes and clears the busy flag, so start frames are taken again.
  d.show();
  d.Button2->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(TestBusy.load(), 0);
}

// A calibration job that does not start leaves no busy flag behind: no job would clear it, and the tester's start
// frames would be ignored until the dialog closes.
TEST_F(CalibrationDialogs, AJobThatDoesNotStartLeavesTheBusyFlagCleared) {
  FluxCalibrationDialog flux;
  ColourCalibrationDialog colour;
  PositionFluxDialog position;
  CalibrationLinks refusing = Links();
  refusing.startJob = [this](int mode) {
    started_.push_back(mode);
    return false;
  };
  flux.SetLinks(refusing);
  colour.SetLinks(refusing);
  position.SetLinks(refusing);
  colour.Edit5->setText(QStringLiteral("0.3457"));
  colour.Edit6->setText(QStringLiteral("0.3585"));
  position.Edit1->setText(QStringLiteral("100"));
  position.Edit3->setText(QStringLiteral("2"));
  const std::pair<int, std::function<void()>> starts[] = {
      {10, [&] { flux.BitBtn1Click(); }},
      {11, [&] { colour.Button6Click(); }},
      {12, [&] { position.Button1Click(); }},
  };
  for (const auto& [mode, click] : starts) {
    SCOPED_TRACE(mode);
    TestBusy.store(0);
    click();
    ASSERT_EQ(started_.back(), mode);
    EXPECT_EQ(TestBusy.load(), 0);
  }
  EXPECT_EQ(colour.stinfo->text(), QStringLiteral("测试中,请稍候..."));
  EXPECT_EQ(status_.back(), "测试中,请稍候...");
}

TEST_F(CalibrationDialogs, PositionFluxSaveRefusesEmptyAndUnsafeNames) {
  PositionFluxDialog d;
  d.SetLinks(Links());
  d.Edit1->setText(QStringLiteral("100"));
  for (const char* bad : {"", ".", "..", "../up", "a/b"}) {
    d.Edit2->setText(QString::fromUtf8(bad));
    d.Button3Click();
  }
  EXPECT_EQ(tips_, (std::vector<std::string>{"保存文件名不能为空", "保存文件名不能是.或..，也不能含有/或\\",
                                             "保存文件名不能是.或..，也不能含有/或\\",
                                             "保存文件名不能是.或..，也不能含有/或\\",
                                             "保存文件名不能是.或..，也不能含有/或\\"}));
  EXPECT_FALSE(fs::exists(dir_ / "testtype"));
  EXPECT_FALSE(fs::exists(dir_ / "up"));

  d.show();
  d.Edit2->setText(QStringLiteral("暖白3000K"));
  d.Button3Click();
  EXPECT_EQ(infos_, std::vector<std::string>{"保存成功！"});
  EXPECT_EQ(ReadFileBytes(dir_ / "testtype" / "暖白3000K" / "KQB7100.ini"), ReadFileBytes(dir_ / "KQB7100.ini"));
  EXPECT_FALSE(d.isVisible());

  // A failed copy is reported, never shown as saved.
  fs::remove(dir_ / "KQB7100.ini");
  d.Button3Click();
  EXPECT_EQ(infos_.size(), 1u);
  EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(CalibrationDialogs, RaFactorWritesAndStaysOpen) {
  RaFactorDialog d;
  d.SetLinks(Links());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("显指校准"));
  EXPECT_EQ(d.Label2->text(), QStringLiteral("实测值："));
  d.show();
  d.Edit1->setText(QStringLiteral("80"));
  d.Button1Click();  // measured empty: nothing
  EXPECT_FALSE(IniFile(dir_ / "KQB7100.ini").ValueExists("Dian", "rak"));
  d.Edit2->setText(QStringLiteral("82"));
  d.Button1->click();
  EXPECT_DOUBLE_EQ(cfg_.rak, 80.0 / 82.0);
  EXPECT_DOUBLE_EQ(*ParseFloat(IniFile(dir_ / "KQB7100.ini").ReadString("Dian", "rak", "")), 80.0 / 82.0);
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(tips_.empty() && infos_.empty() && errors_.empty());
  d.Edit2->setText(QStringLiteral("0"));
  d.Button1Click();
  EXPECT_DOUBLE_EQ(cfg_.rak, 80.0 / 82.0);
  d.Button2->click();
  EXPECT_FALSE(d.isVisible());
}

TEST_F(CalibrationDialogs, OpticalPowerFactorFromTheLastSpectrum) {
  OpticalPowerDialog d;
  d.SetLinks(Links());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("光功率定标"));
  EXPECT_EQ(d.Edit1->text(), QStringLiteral("50"));
  EXPECT_EQ(d.Edit2->text(), QStringLiteral("mw"));
  EXPECT_TRUE(d.Edit2->isReadOnly());
  EXPECT_EQ(d.Edit4->text(), QStringLiteral("ms"));
  LastAcquisition = ResultRecord{};
  for (int i = 0; i < 50; ++i) LastAcquisition[rr::kSpectrum + i] = 500;  // sum 25000
  cfg_.jifentime = 20;
  mainTime_ = QStringLiteral("999");  // shown only; the record's time is used
  d.show();
  EXPECT_EQ(d.Edit3->text(), QStringLiteral("999"));

  d.Edit1->setText(QStringLiteral("abc"));
  d.RzButton1Click();
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(infos_.empty());
  EXPECT_FALSE(IniFile(dir_ / "KQB7100.ini").ValueExists("dian", "powerrate"));

  d.Edit1->setText(QStringLiteral("50"));
  d.RzButton1->click();
  EXPECT_EQ(IniFile(dir_ / "KQB7100.ini").ReadString("dian", "powerrate", ""), "0.04");
  EXPECT_EQ(infos_, std::vector<std::string>{"校准完成！"});
  EXPECT_FALSE(d.isVisible());
  EXPECT_DOUBLE_EQ(OpticalPowerFromSpectrum(cfg_), 50.0);
  LastAcquisition = ResultRecord{};
}

TEST_F(CalibrationDialogs, JobHostWritesTheStatusLabelsAndClosesTheDialogs) {
  QWidget main;
  QtJobHost host(&main, nullptr);
  ColourCalibrationDialog colour;
  PositionFluxDialog flux;
  host.SetDialog(JobDialog::ColourCalibration, &colour, QStringLiteral("stinfo"));
  host.SetDialog(JobDialog::PositionFlux, &flux, QStringLiteral("RzLabel1"));
  host.ShowDialogStatus(JobDialog::ColourCalibration, "测试空闲");
  host.ShowDialogStatus(JobDialog::PositionFlux, "测试空闲");
  EXPECT_EQ(colour.stinfo->text(), QStringLiteral("测试空闲"));
  EXPECT_EQ(flux.RzLabel1->text(), QStringLiteral("测试空闲"));
  TestBusy.store(1);
  flux.show();
  host.CloseDialog(JobDialog::PositionFlux);
  EXPECT_FALSE(flux.isVisible());
  EXPECT_EQ(TestBusy.load(), 0);
}

TEST_F(CalibrationDialogs, EnglishTextsReplaceTheFormsCaptionsChineseKeepsThem) {
  TLanguageSet english;
  english.LoadEnglishTexts();
  PositionFluxDialog lm;
  ColourCalibrationDialog colour;
  lm.Retranslate(english);
  colour.Retranslate(english);
  EXPECT_EQ(lm.Button3->text(), QStringLiteral("lumen calibration index save"));
  EXPECT_TRUE(lm.Label5->text().contains(QStringLiteral("calibrating.\n2. Please"))) << lm.Label5->text().toStdString();
  EXPECT_EQ(colour.Button6->text(), QStringLiteral("calibrate"));
  lm.Retranslate(texts_);
  colour.Retranslate(texts_);
  EXPECT_EQ(lm.Button3->text(), QStringLiteral("光通量校准系数保存"));
  EXPECT_EQ(colour.GroupBox1->title(), QStringLiteral("标准灯标准值"));

  // Every label and button of the five dialogs speaks English, and goes back to the form's Chinese.
  FluxCalibrationDialog flux;
  RaFactorDialog ra;
  OpticalPowerDialog power;
  auto all = [&](const TLanguageSet& t) {
    lm.Retranslate(t);
    colour.Retranslate(t);
    flux.Retranslate(t);
    ra.Retranslate(t);
    power.Retranslate(t);
  };
  all(english);
  EXPECT_EQ(flux.Label1->text(), QStringLiteral("reference standard(lm)"));
  EXPECT_EQ(flux.Label2->text(), QString::fromStdString(english.TextIntegrationTimeMs));
  EXPECT_EQ(colour.windowTitle(), QStringLiteral("Spectrum calibration"));
  EXPECT_EQ(lm.Label3->text(), QString::fromStdString(english.TextFluxLm));
  EXPECT_EQ(lm.Button1->text(), QStringLiteral("Set"));
  EXPECT_EQ(power.Label1->text(), QString::fromStdString(english.TextPMw));
  EXPECT_EQ(power.RzButton1->text(), QStringLiteral("Confirm"));
  const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
  for (QDialog* d : std::initializer_list<QDialog*>{&lm, &colour, &flux, &ra, &power}) {
    SCOPED_TRACE(d->objectName().toStdString());
    EXPECT_FALSE(d->windowTitle().contains(chinese)) << d->windowTitle().toStdString();
    for (QLabel* l : d->findChildren<QLabel*>()) {
      if (l == lm.RzLabel1 || l == colour.stinfo) continue;  // status labels: the job writes them
      EXPECT_FALSE(l->text().contains(chinese)) << l->text().toStdString();
    }
    for (QPushButton* b : d->findChildren<QPushButton*>())
      EXPECT_FALSE(b->text().contains(chinese)) << b->text().toStdString();
    for (QGroupBox* g : d->findChildren<QGroupBox*>())
      EXPECT_FALSE(g->title().contains(chinese)) << g->title().toStdString();
  }
  all(texts_);
  EXPECT_EQ(flux.Label1->text(), QStringLiteral("标准值(lm)"));
  EXPECT_EQ(lm.Label3->text(), QStringLiteral("光通量标准值："));
  EXPECT_EQ(lm.Button1->text(), QStringLiteral("设定"));
  EXPECT_EQ(power.Label2->text(), QStringLiteral("积分时间："));
  EXPECT_EQ(power.RzButton1->text(), QStringLiteral("定标确认"));
  EXPECT_EQ(colour.windowTitle(), QStringLiteral("光谱仪颜色校准"));
}

// The whole line: the dialog's inputs reach job mode 12, which writes the factor into the chosen station's
// section and gives the dialog back its idle text; TestBusy is clear once the job ended.
TEST_F(CalibrationDialogs, WholeLineDialogRunsModeTwelve) {
  testing::FakeClock clock;
  testing::ScriptLine tester(clock), relay(clock);
  tester.ConnectAs("COM2");
  relay.ConnectAs("COM6");
  relay.responder = [](testing::ScriptLine& l, const std::string&) { l.Arrive(1, "OKKQB-R8\r\n"); };
  RecordingHost host;
  Boards boards(nullptr, nullptr, &tester, &relay, host, texts_, &clock);
  testing::FakeSpectrometer spec;
  spec.lit = [](int, int, ResultRecord& r) {
    r[rr::kSaturation] = 0.5;
    r[rr::kIntensity] = 80;
    return 0;
  };
  TTestMsg msg;
  cfg_.Port2 = 1;
  cfg_.ledtype = 1;
  cfg_.guangputype = 1;
  cfg_.jifentime = 20;
  cfg_.jifen_max = 8000;
  cfg_.dianyuan = 1;
  JobEnvironment env;
  env.host = &host;
  env.boards = &boards;
  env.testerLine = &tester;
  env.spectrometers = &spec;
  env.cfg = &cfg_;
  env.arrays = &arrays_;
  env.msg = &msg;
  env.texts = &texts_;
  env.clock = &clock;
  InstallCalibrationJobs();

  PositionFluxDialog d;
  CalibrationLinks links = Links();
  links.jobRunning = {};
  links.startJob = [&](int mode) { return StartJob(mode, env); };
  d.SetLinks(links);
  d.Edit1->setText(QStringLiteral("100"));
  d.Edit3->setText(QStringLiteral("2"));
  d.Button1Click();
  for (int i = 0; i < 3000 && JobRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_FALSE(JobRunning());
  EXPECT_EQ(TestBusy.load(), 0);
  EXPECT_EQ(IniFile(dir_ / "KQB7100.ini").ReadString("主", "k2", ""), "1.25");
  std::vector<std::string> tips;
  for (const auto& c : host.Of("tip")) tips.push_back(c.text);
  EXPECT_EQ(tips, std::vector<std::string>{"校准完成！"});
  ASSERT_FALSE(host.Of("dialogStatus").empty());
  EXPECT_EQ(host.Of("dialogStatus").back().text, "测试空闲");
  for (int m = 10; m <= 12; ++m) SetJobBody(m, {});
}

TEST_F(CalibrationDialogs, NoneOfTheWindowsCanBeResized) {
  FluxCalibrationDialog a;
  ColourCalibrationDialog b;
  PositionFluxDialog c;
  RaFactorDialog d;
  OpticalPowerDialog e;
  for (QDialog* w : std::initializer_list<QDialog*>{&a, &b, &c, &d, &e}) ExpectFixedSize(*w);
}

}  // namespace
}  // namespace kqb::ui
