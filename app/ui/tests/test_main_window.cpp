// The main window driven by its keys, buttons and the tester board's start frames against the station simulator:
// the port search at start, a full sorting run into the flow list, start frames after a button run and right
// after start-up, stop/reset in the middle of a run, every starter refusing while a job runs, and closing the
// window during a run. The boards are the simulator's; the spectrometer answers from a script, so the values of
// each position are known.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QInputDevice>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/binning/bin_model.h"
#include "app/engine/config.h"
#include "app/engine/language.h"
#include "app/engine/measurement_job.h"
#include "app/engine/power_supply.h"
#include "app/engine/product_types.h"
#include "app/ui/main/flow_list_model.h"
#include "app/ui/main/main_window.h"
#include "app/ui/main/qt_job_host.h"
#include "app/ui/main/second_screen.h"
#include "app/ui/main/station_maps_window.h"
#include "app/ui/main/window_set.h"
#include "app/ui/settings/measurement_settings_dialog.h"
#include "app/ui/tests/qt_app.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "sim/testing/sim_process.h"

namespace fs = std::filesystem;

namespace kqb::ui {
namespace {

constexpr int kPositions = 20;

[[maybe_unused]] ::testing::Environment* const kReleaseInputDevices =
    ::testing::AddGlobalTestEnvironment(new ReleaseInputDevices);

// kqbsim with a relay board on COM5, a tester board on COM3 and one 20-position fixture.
class Sim {
 public:
  // deputy: the fixture section of a second station, if any.
  explicit Sim(const fs::path& dir, const std::string& deputy = {}) {
    const char* bin = std::getenv("KQB_TEST_BIN");
    if (!bin) return;
    std::string fx = "[sim]\nseed = 3\n[relay]\nport = 5\n[tester]\nport = 3\nreply_delay = 3\n";
    fx += "[supply]\nport = 4\nmodel = it6200\n[station1]\n";
    fx += "positions = 20\ndefault = mono peak=450 width=20 vf=3.1 ir=0.02\np20 = none\n";
    fx += deputy;
    const kqb::simtest::StationDir station(dir);
    kqb::simtest::SimOptions o;
    o.binary = fs::path(bin) / "kqbsim";
    o.comDir = station.com;
    o.fixture = station.WriteFixture(fx);
    o.socket = kqb::simtest::ShortSocketPath(dir.string());
    sim_.Start(o);
  }
  bool Ready() const { return sim_.Ready(); }
  std::string Ask(const std::string& line) const { return sim_.Control(line); }
  int Count(const char* device) const { return std::atoi(Ask(std::string("COUNT ") + device).c_str() + 3); }

 private:
  kqb::simtest::SimProcess sim_;
};

// A serial spectrometer that answers every lit call with a white LED whose CCT follows the call number, and can
// hold each lit call for a while (so a run is still going when a test acts).
class ScriptedSpectrometer final : public SpectrometerCalls {
 public:
  std::atomic<int> lit{0};
  std::atomic<int> holdMs{0};
  int32_t SetInteTime(int32_t, int32_t) override { return 0; }
  int32_t GetBack(int32_t, int32_t, int32_t) override { return 0; }
  int32_t ColorTest(int32_t, double* rec, double, double, int32_t, int32_t) override {
    const int n = ++lit;
    if (holdMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs.load()));
    for (int i = 0; i < rr::kCount; ++i) rec[i] = 0;
    rec[rr::kPeak] = 450 + n % 5;
    rec[rr::kHalfWidth] = 20;
    rec[rr::kX] = 0.3127 + 0.001 * (n % 7);
    rec[rr::kY] = 0.3291;
    rec[rr::kDominant] = 470;
    rec[rr::kCct] = 5000 + 100 * (n % 9);
    rec[rr::kRa] = 80;
    rec[rr::kInteTime] = 50;
    rec[rr::kSaturation] = 0.6;
    for (int i = 0; i < rr::kSpectrumCount; ++i) {
      const double nm = rr::kSpectrumFirstNm + i;
      rec[rr::kSpectrum + i] =
          std::exp(-(nm - 450) * (nm - 450) / 200.0) + 0.6 * std::exp(-(nm - 570) * (nm - 570) / 3000.0);
    }
    rec[rr::kFlux] = 100 + n;
    rec[rr::kIntensity] = 30;
    rec[rr::kPower] = 300;
    for (int r = 1; r <= 15; ++r) rec[rr::kR1 + r - 1] = 70 + r;
    return 0;
  }
  int32_t usbColorTest(int32_t, int32_t, double*, double, double, int32_t) override { return kDeviceNotAvailable; }
  int32_t ucoreGetBack(int32_t, int32_t) override { return kDeviceNotAvailable; }
  int32_t ucoreColorTest(int32_t, int32_t, double*, double, double, int32_t) override { return kDeviceNotAvailable; }
  int32_t tormixGetBack(int32_t) override { return kDeviceNotAvailable; }
  int32_t tormixColorTest(int32_t, double*, double, double, int32_t) override { return kDeviceNotAvailable; }
  int32_t quarnelGetBack(int32_t, int32_t) override { return kDeviceNotAvailable; }
  int32_t quarnelColorTest(int32_t, int32_t, double*, double, double, int32_t) override { return kDeviceNotAvailable; }
  int32_t RQ_Emission_DarkStorage(float, int32_t, int32_t) override { return kDeviceNotAvailable; }
  int32_t RQ_Emission_GetData(float, int32_t, int32_t, float, float, float*) override { return kDeviceNotAvailable; }
};

void Pump(int ms) {
  WaitUntil([] { return false; }, ms);
}

// The process-wide record back to its empty state, so a later test in the same program does not open a
// spectrometer type or see positions these tests left behind.
void ResetGlobals() {
  ConfigPara = TConfigPara{};
  PositionArrays = TPositionArrays{};
  TestBusy.store(0);
  unsetenv("KQB_COMDIR");
}

class MainWindowTest : public ::testing::Test {
 protected:
  // The station keys of the settings file and the simulator's deputy station: one station by default.
  virtual std::string StationKeys() const { return "zhu=20\r\nfu=0\r\ngongwei=单\r\n"; }
  virtual std::string DeputyFixture() const { return {}; }

  void SetUp() override {
    EnsureQtApp();
    savedCwd_ = fs::current_path();
    savedApp_ = AppPath();
    dir_ = fs::temp_directory_path() / ("kqb_main_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    SetAppPath(dir_);
    {
      std::ofstream ini(dir_ / "KQB7100.ini", std::ios::binary);
      ini << "[ComPort]\r\nPort2=1\r\n[Other]\r\nShiJian=5\r\nshijian1=5\r\nshijian2=5\r\nLanguage=Chinese\r\n"
             "[Dian]\r\n"
          << StationKeys()
          << "testrow=2\r\ntestnum=10\r\njifentime=50\r\nAVG=1\r\n"
             "dianyuan=1\r\ngtlmin=1\r\nzuhe=2\r\nshowmoshi=1\r\n";
    }
    { std::ofstream(dir_ / "halvex.ini", std::ios::binary) << "[halvex]\r\nSetType=1\r\n"; }
    setenv("KQB_COMDIR", (dir_ / "com").c_str(), 1);
    setenv("KQB_LOG_QUIET", "1", 1);
    sim_ = std::make_unique<Sim>(dir_, DeputyFixture());
    ASSERT_TRUE(sim_->Ready()) << "kqbsim did not start (KQB_TEST_BIN set? kqbsim built?)";

    ConfigPara = TConfigPara{};
    PositionArrays = TPositionArrays{};
    LoadConfig(ConfigPara);
    TestBusy.store(0);

    screen_ = std::make_unique<SecondScreenWindow>();
    maps_ = std::make_unique<StationMapsWindow>();
    window_ = std::make_unique<MainWindow>();
    host_ = std::make_unique<QtJobHost>(window_.get(), screen_.get());
    MainWindow::Prompts p;
    p.warn = [this](const QString&, const QString& t) { warnings_.push_back(t); };
    p.info = [this](const QString&, const QString& t) { infos_.push_back(t); };
    p.confirm = [](const QString&, const QString&) { return true; };
    p.runDialog = [this](QDialog& d) {
      dialogs_.push_back(d.objectName());
      return 0;
    };
    window_->SetPrompts(p);
    window_->SetQuit([this] { ++quits_; });
    forms_.testSettings = new TestSettingsDialog();  // AppForms deletes what it holds
    forms_.testConditions = new TestConditionsDialog();
    forms_.report = new ReportModule();
    ReportModule::Prompts rp;
    rp.warn = [this](const QString&, const QString& t, QWidget*) { infos_.push_back(t); };
    rp.error = [this](const QString& t, QWidget*) { warnings_.push_back(t); };
    rp.saveFile = [this](const QString&, const QString&, QWidget*) {
      return QString::fromStdString((dir_ / "flow.csv").string());
    };
    forms_.report->SetPrompts(rp);
    MainWiring w;
    w.bins = &bins_;
    w.host = host_.get();
    w.forms = &forms_;
    w.screen = screen_.get();
    w.mapWindow = maps_.get();
    w.spectrometers = &spec_;
    window_->Attach(w);
    window_->show();
    // The port search of the start finds both boards.
    ASSERT_TRUE(WaitUntil([] { return !JobRunning(); }, 20000));
    ASSERT_EQ(ConfigPara.RelayPort, 5);
    ASSERT_EQ(ConfigPara.TesterPort, 3);
    ASSERT_EQ(TestBusy.load(), 0);
  }

  void TearDown() override {
    if (window_ && window_->isVisible()) window_->close();
    window_.reset();
    host_.reset();
    maps_.reset();
    screen_.reset();
    sim_.reset();
    fs::current_path(savedCwd_);
    SetAppPath(savedApp_);
    ResetGlobals();
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir_, ec);
  }

  int Rows() const { return window_->FlowListWidget()->rowCount(); }
  bool Idle() const { return !JobRunning() && TestBusy.load() == 0; }
  QString RowText(int i, int col) const { return window_->FlowListWidget()->text(i, col); }

  fs::path savedCwd_, savedApp_, dir_;
  std::unique_ptr<Sim> sim_;
  ScriptedSpectrometer spec_;
  BinModel bins_;
  AppForms forms_;
  std::unique_ptr<SecondScreenWindow> screen_;
  std::unique_ptr<StationMapsWindow> maps_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<QtJobHost> host_;
  std::vector<QString> warnings_, infos_, dialogs_;
  int quits_ = 0;
};

// Two stations: the deputy's positions are lit on the relay channels after the main station's ([Dian] num1).
class TwoStationTest : public MainWindowTest {
 protected:
  static constexpr int kDeputy = 5;
  std::string StationKeys() const override { return "zhu=20\r\nfu=5\r\ngongwei=双\r\nnum1=20\r\n"; }
  std::string DeputyFixture() const override {
    return "[station2]\npositions = 5\ndefault = mono peak=620 width=20 vf=2.1 ir=0.02\n";
  }
};

TEST_F(TwoStationTest, ARunOnEachStationUpdatesThatStationsMaps) {
  // The sorting run of the main station from its key; then, with the second screen shown, the tester board's
  // "BON" repeats it on the deputy station, whose rows and maps are the second screen's.
  QTest::keyClick(window_.get(), Qt::Key_F2);
  ASSERT_TRUE(WaitUntil([&] { return Rows() == kPositions && Idle(); }, 60000)) << Rows();
  EXPECT_EQ(ConfigPara.Station, 1);
  const std::vector<int> deputyBefore = PositionArrays.Deputy.SortingState;
  for (int p = 0; p < kPositions; ++p) {
    SCOPED_TRACE(p + 1);
    EXPECT_NE(PositionArrays.Main.SortingState[static_cast<size_t>(p)], 0);
    EXPECT_NE(PositionArrays.Main.PhosphorState[static_cast<size_t>(p)], 0);
  }
  EXPECT_EQ(PositionArrays.Deputy.SortingState, deputyBefore);  // the main run touched no deputy cell

  screen_->show();
  auto* deputyList = screen_->findChild<FlowListView*>(QStringLiteral("lstdata"));
  ASSERT_NE(deputyList, nullptr);
  const std::vector<int> mainAfterFirst = PositionArrays.Main.SortingState;
  ASSERT_EQ(sim_->Ask("SEND BON"), "OK");
  ASSERT_TRUE(WaitUntil([&] { return deputyList->rowCount() == kDeputy && Idle(); }, 60000)) << deputyList->rowCount();
  EXPECT_EQ(ConfigPara.Station, 2);
  EXPECT_EQ(Rows(), kPositions);
  for (int p = 0; p < kDeputy; ++p) {
    SCOPED_TRACE(p + 1);
    EXPECT_NE(PositionArrays.Deputy.SortingState[static_cast<size_t>(p)], 0);
    EXPECT_NE(PositionArrays.Deputy.PhosphorState[static_cast<size_t>(p)], 0);
    EXPECT_EQ(ConfigPara.DeputyTested[static_cast<size_t>(p)], 1);
  }
  EXPECT_EQ(PositionArrays.Main.SortingState, mainAfterFirst);  // and the deputy run no main cell
  // The deputy's LEDs were lit on the channels after the main station's: their forward voltage is read.
  constexpr int kVfColumn = 12;
  EXPECT_EQ(deputyList->text(0, kVfColumn).trimmed().left(3), QStringLiteral("2.1"))
      << deputyList->text(0, kVfColumn).toStdString();
  EXPECT_EQ(RowText(1, kVfColumn).trimmed().left(3), QStringLiteral("3.1"));
  screen_->hide();
}

TEST_F(MainWindowTest, F2RunsEveryPositionIntoGradedRowsAndAScreenshotIsKept) {
  QTest::keyClick(window_.get(), Qt::Key_F2);
  EXPECT_EQ(window_->CurrentRunMode(), RunMode::Sorting);
  EXPECT_EQ(window_->StatusPanel(1)->text(), QStringLiteral("分光测试"));
  ASSERT_TRUE(WaitUntil([&] { return Idle() && Rows() == kPositions; }, 60000)) << Rows() << " rows";
  Pump(50);
  EXPECT_EQ(Rows(), kPositions);
  // Newest first: captions "1_20" ... "1_1"; every row carries its bin number, bin name column and time.
  EXPECT_EQ(RowText(0, 0), QStringLiteral("1_20"));
  EXPECT_EQ(RowText(kPositions - 1, 0), QStringLiteral("1_1"));
  for (int i = 0; i < kPositions; ++i) {
    EXPECT_FALSE(RowText(i, 18).isEmpty()) << "row " << i << " has no bin number";
    EXPECT_FALSE(RowText(i, 20).isEmpty()) << "row " << i << " has no time";
  }
  EXPECT_EQ(spec_.lit.load(), kPositions);
  for (int p = 0; p < kPositions; ++p) EXPECT_EQ(ConfigPara.MainTested.at(p), 1) << p;
  EXPECT_EQ(RowText(kPositions - 1, 1), QStringLiteral("5100"));    // first call: CCT 5000 + 100
  EXPECT_EQ(RowText(kPositions - 1, 12), QStringLiteral("3.100"));  // Vf from the tester board

  // The window after the run, for a look by eye.
  const fs::path shot = savedCwd_ / "main_window_after_run.png";
  EXPECT_TRUE(window_->grab().save(QString::fromStdString(shot.string())));
}

TEST_F(MainWindowTest, SavingATestTypeSaysWhatIsWrongWithTheName) {
  struct Case {
    QString name;
    QString said;
  };
  const Case cases[] = {{QString(), QStringLiteral("保存文件名不能为空")},  // the language table's text
                        {QStringLiteral(".."), QStringLiteral("名称不能是.或..，也不能含有/或\\")},
                        {QStringLiteral("../x"), QStringLiteral("名称不能是.或..，也不能含有/或\\")},
                        {QStringLiteral("a\\b"), QStringLiteral("名称不能是.或..，也不能含有/或\\")}};
  for (const Case& c : cases) {
    MainWindow::Prompts p;
    std::vector<QString> warned;
    p.warn = [&](const QString&, const QString& t) { warned.push_back(t); };
    p.confirm = [](const QString&, const QString&) { return true; };
    p.askTestType = [&](QString& name) {
      name = c.name;
      return true;
    };
    window_->SetPrompts(p);
    window_->SaveTestTypeClick();
    ASSERT_EQ(warned.size(), 1u) << c.name.toStdString();
    EXPECT_EQ(warned[0], c.said) << c.name.toStdString();
  }
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  EXPECT_TRUE(fs::is_empty(dir_ / "testtype"));
}

TEST_F(MainWindowTest, StartFrameStartsTheLastButtonRunButNothingRightAfterStartUp) {
  // Right after start-up no run mode is set: "AON" starts nothing, and the next frame is still handled.
  ASSERT_EQ(sim_->Ask("SEND AON"), "OK");
  Pump(400);
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(Idle());
  EXPECT_EQ(spec_.lit.load(), 0);

  // A frame split over two receptions starts nothing either.
  window_->Button5Click();
  ASSERT_TRUE(WaitUntil([&] { return Idle() && Rows() == kPositions; }, 60000));
  ASSERT_EQ(sim_->Ask("SEND AON split"), "OK");
  Pump(400);
  EXPECT_EQ(Rows(), kPositions);
  EXPECT_TRUE(Idle());

  // A whole "AON" after the sorting run starts the same run again.
  ASSERT_EQ(sim_->Ask("SEND AON"), "OK");
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 2 * kPositions && Idle(); }, 60000)) << Rows();
  EXPECT_EQ(RowText(0, 0), QStringLiteral("2_20"));
  EXPECT_EQ(ConfigPara.Station, 1);

  // With continuous testing off a frame starts nothing.
  window_->ContinuousBox()->setChecked(false);
  ASSERT_EQ(sim_->Ask("SEND AON"), "OK");
  Pump(400);
  EXPECT_EQ(Rows(), 2 * kPositions);
  EXPECT_TRUE(Idle());

  // "ASW" clears the retest flags and resets the relays (mode 7: "close all").
  PositionArrays.Main.Retest.assign(PositionArrays.Main.Retest.size(), 1);
  const int relayBefore = sim_->Count("relay");
  ASSERT_EQ(sim_->Ask("SEND ASW"), "OK");
  ASSERT_TRUE(WaitUntil([&] { return sim_->Count("relay") > relayBefore && Idle(); }, 10000));
  for (int f : PositionArrays.Main.Retest) EXPECT_EQ(f, 0);

  // With [Dian] switch 1, "BSW" means the main window's list: its flags are cleared and the relays reset too.
  ConfigPara.switch_ = 1;
  PositionArrays.Main.Retest.assign(PositionArrays.Main.Retest.size(), 1);
  const int relayBefore2 = sim_->Count("relay");
  ASSERT_EQ(sim_->Ask("SEND BSW"), "OK");
  ASSERT_TRUE(WaitUntil([&] { return sim_->Count("relay") > relayBefore2 && Idle(); }, 10000));
  for (int f : PositionArrays.Main.Retest) EXPECT_EQ(f, 0);
  EXPECT_EQ(Rows(), 2 * kPositions);  // a relay reset measures nothing
}

TEST_F(MainWindowTest, StopResetMidRunEndsTheRunAndFlagsEveryPosition) {
  spec_.holdMs = 60;
  window_->Button5Click();
  ASSERT_TRUE(WaitUntil([&] { return Rows() >= 3; }, 30000));
  window_->N10Click();
  EXPECT_EQ(TestBusy.load(), 0);  // cleared at once
  // Right after the command every position is flagged and the main station's values are cleared.
  const std::vector<int> flagsAtStop = PositionArrays.Main.Retest;
  for (int f : flagsAtStop) EXPECT_EQ(f, 1);
  ASSERT_TRUE(WaitUntil([] { return !JobRunning(); }, 10000));
  Pump(100);
  EXPECT_LT(Rows(), kPositions);
  // The position being measured when the command came finishes with its values and its message; every other
  // position stays flagged with no values.
  int finishedAfterStop = 0;
  for (std::size_t i = 0; i < PositionArrays.Main.Tc.size(); ++i) {
    if (PositionArrays.Main.Retest[i] == 1 && PositionArrays.Main.Tc[i] == 0) continue;
    ++finishedAfterStop;
    EXPECT_EQ(ConfigPara.MainTested.at(i), 1) << "position " << i + 1 << " has values but was not measured";
  }
  EXPECT_LE(finishedAfterStop, 1);
  // Idle again: the next run starts and F3 with every position flagged retests them all (mode 5).
  spec_.holdMs = 0;
  const int before = Rows();
  QTest::keyClick(window_.get(), Qt::Key_F3);
  EXPECT_EQ(window_->CurrentRunMode(), RunMode::PhosphorSupplement);
  ASSERT_TRUE(WaitUntil([&] { return Idle() && Rows() == before + kPositions; }, 60000)) << Rows();
}

TEST_F(MainWindowTest, EveryStarterAndJobDialogRefusesWhileARunGoes) {
  spec_.holdMs = 40;
  QTest::keyClick(window_.get(), Qt::Key_F2);
  ASSERT_TRUE(WaitUntil([&] { return spec_.lit.load() >= 2; }, 30000));
  const std::weak_ptr<TTestThread> job = TestThread;
  const QString testing = QStringLiteral("测试中,请稍候...");

  window_->StatusLabel()->clear();
  QTest::keyClick(window_.get(), Qt::Key_F1);
  EXPECT_EQ(window_->StatusLabel()->text(), testing);
  window_->StatusLabel()->clear();
  QTest::keyClick(window_.get(), Qt::Key_F2);
  EXPECT_EQ(window_->StatusLabel()->text(), testing);
  window_->StatusLabel()->clear();
  QTest::keyClick(window_.get(), Qt::Key_F3);
  EXPECT_EQ(window_->StatusLabel()->text(), testing);
  window_->StatusLabel()->clear();
  window_->Button2Click();
  EXPECT_EQ(window_->StatusLabel()->text(), testing);
  window_->LeakageBox()->setChecked(true);
  window_->CheckBox2Click();
  ASSERT_EQ(sim_->Ask("SEND AON"), "OK");
  Pump(100);
  // The dialogs of jobs are refused silently.
  window_->Command(QStringLiteral("acttestset"))->trigger();
  EXPECT_TRUE(dialogs_.empty());
  // Still the one job of the F2 run.
  EXPECT_EQ(TestThread, job.lock());
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }, 60000));
  EXPECT_EQ(Rows(), kPositions);

  // Idle: the same command opens its dialog, with the busy flag set while it is open.
  int busyInside = -1;
  MainWindow::Prompts p;
  p.runDialog = [&](QDialog& d) {
    busyInside = TestBusy.load();
    dialogs_.push_back(d.objectName());
    return 0;
  };
  window_->SetPrompts(p);
  window_->Command(QStringLiteral("acttestset"))->trigger();
  EXPECT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(busyInside, 1);
  EXPECT_EQ(TestBusy.load(), 0);
}

TEST_F(MainWindowTest, ClosingDuringARunStopsTheJobAndWritesTheDriverSettingsBack) {
  spec_.holdMs = 30;
  window_->Button5Click();
  ASSERT_TRUE(WaitUntil([&] { return Rows() >= 2; }, 30000));
  // The driver file changed behind the program's back; closing writes back the value read at start.
  { std::ofstream(dir_ / "halvex.ini", std::ios::binary) << "[halvex]\r\nSetType=7\r\n"; }
  const auto t0 = std::chrono::steady_clock::now();
  window_->close();
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_FALSE(JobRunning());
  EXPECT_EQ(TestBusy.load(), 0);
  EXPECT_EQ(quits_, 1);
  EXPECT_LT(Rows(), kPositions);
  IniFile ini(dir_ / "halvex.ini");
  EXPECT_EQ(ini.ReadString("halvex", "SetType", ""), "1");
}

// Closing while one position takes longer than the light delay, the integration time and 3 s together: the window
// waits for the job, saying so, and only then goes; the job never reads the boards and ports of a window that is
// gone (AddressSanitizer would stop the test on it).
TEST_F(MainWindowTest, ClosingWhileALongPositionRunsWaitsForTheJobToEnd) {
  spec_.holdMs = 3600;
  window_->Button5Click();
  ASSERT_TRUE(WaitUntil([&] { return spec_.lit.load() >= 1; }, 10000));
  window_->close();
  EXPECT_FALSE(JobRunning()) << "the window closed while the job still ran";
  EXPECT_EQ(TestBusy.load(), 0);
  EXPECT_EQ(window_->StatusLabel()->text(), QStringLiteral("正在关闭，请稍候..."));
  EXPECT_EQ(spec_.lit.load(), 1) << "no position after the one being measured";
  window_.reset();
  Pump(50);
}

TEST_F(MainWindowTest, TestConditionsProgrammeTheSupplyAndRunMode9) {
  InstallTestConditionsJob();
  ASSERT_NE(window_->Environment().supply, nullptr);
  TestConditionsDialog* d = forms_.testConditions;
  window_->Command(QStringLiteral("Button11"))->trigger();
  ASSERT_EQ(dialogs_, std::vector<QString>{QStringLiteral("Form2")});
  d->show();                                                                      // as the dialog runs modally
  d->findChild<QRadioButton*>(QStringLiteral("RadioButton5"))->setChecked(true);  // IT62xx
  d->findChild<QComboBox*>(QStringLiteral("cb2"))->setCurrentIndex(3);            // COM4
  window_->LeakageBox()->setChecked(true);
  d->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  ASSERT_TRUE(WaitUntil([] { return !JobRunning(); }, 20000));
  Pump(50);
  EXPECT_EQ(ConfigPara.dianyuan, 3);
  EXPECT_EQ(ConfigPara.Port4, 4);
  EXPECT_FALSE(window_->LeakageBox()->isChecked());
  EXPECT_EQ(window_->StatusLabel()->text(), QStringLiteral("设置成功"));
  EXPECT_FALSE(d->isVisible()) << "the job closes the dialog";
  EXPECT_EQ(TestBusy.load(), 0);
  EXPECT_GE(spec_.lit.load(), 1) << "mode 9 takes a lit spectrum";
  const std::string state = sim_->Ask("SUPPLY COM4");
  EXPECT_NE(state.find("output=on"), std::string::npos) << state;
  EXPECT_NE(state.find("remote=on"), std::string::npos) << state;
  EXPECT_EQ(IniFile(dir_ / "KQB7100.ini").ReadString("Dian", "dianyuan", "-"), "3");
}

TEST_F(MainWindowTest, SecondScreenSettingsOpenTheDialogsUnlessARunGoes) {
  emit screen_->phosphorSettingsRequested();
  EXPECT_EQ(dialogs_, std::vector<QString>{QStringLiteral("testset")});
  EXPECT_EQ(TestBusy.load(), 0);
  spec_.holdMs = 40;
  window_->Button5Click();
  ASSERT_TRUE(WaitUntil([&] { return spec_.lit.load() >= 1; }, 30000));
  emit screen_->phosphorSettingsRequested();
  EXPECT_EQ(dialogs_.size(), 1u) << "refused while the run goes";
  window_->N10Click();
  ASSERT_TRUE(WaitUntil([] { return !JobRunning(); }, 10000));
}

TEST_F(MainWindowTest, ExportCommandWritesTheFlowList) {
  window_->Button5Click();
  ASSERT_TRUE(WaitUntil([&] { return Idle() && Rows() == kPositions; }, 60000));
  window_->Command(QStringLiteral("actexport"))->trigger();
  ASSERT_TRUE(fs::exists(dir_ / "flow.csv"));
  std::ifstream in(dir_ / "flow.csv", std::ios::binary);
  std::string first, line;
  std::getline(in, first);
  EXPECT_EQ(first.rfind("  NO,Tc(k),", 0), 0u) << first;
  int lines = 0;
  while (std::getline(in, line)) ++lines;
  EXPECT_EQ(lines, kPositions);
  EXPECT_EQ(infos_.back(), QStringLiteral("导出成功！"));

  // The report command hands the same list to the report, for its cross-tables.
  fs::create_directories(dir_ / "reports");
  std::ofstream(dir_ / "reports" / "SC7100.fr3") << "<TfrxReport><TfrxReportPage/></TfrxReport>";
  std::ofstream(dir_ / "reports" / "E7100.fr3") << "<TfrxReport><TfrxReportPage/></TfrxReport>";
  forms_.report->SetAppPath(dir_);
  ReportModule::Prompts rp;
  report::ReportTable given;
  rp.preview = [&](ReportDocument& doc, QWidget*) { given = doc.tables().at(QStringLiteral("FlowList")); };
  forms_.report->SetPrompts(rp);
  window_->Command(QStringLiteral("N13"))->trigger();
  ASSERT_EQ(given.rows.size(), static_cast<std::size_t>(kPositions));
  EXPECT_EQ(given.captions.value(18), QStringLiteral("BIN NO."));
  EXPECT_EQ(given.rows.front().value(0), RowText(0, 0));
  EXPECT_EQ(given.rows.back().value(18), RowText(kPositions - 1, 18));
}

// A station-simulator socket that only notes the first line of each connection and answers "OK" (no devices).
class NotingSocket {
 public:
  NotingSocket() : path_("/tmp/kqb_open_" + std::to_string(::getpid()) + ".sock") {
    ::unlink(path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0) return;
    thread_ = std::thread([this] {
      while (!stop_) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string line;
        char ch;
        while (::read(c, &ch, 1) == 1 && ch != '\n') line += ch;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (!line.empty()) lines_.push_back(line);
        }
        (void)!::write(c, "OK\n", 3);
        ::close(c);
      }
    });
  }
  ~NotingSocket() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
    ::unlink(path_.c_str());
  }
  const std::string& Path() const { return path_; }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The window's open call goes to the library of each type: with no device each asks the simulator for its
// devices and reports the failure in its own way; a serial type opens nothing.
TEST(SpectrometerOpen, EachTypeOpensThroughItsLibrary) {
  NotingSocket sim;
  setenv("KQB_SIM", sim.Path().c_str(), 1);
  setenv("KQB_LOG_QUIET", "1", 1);
  const struct {
    int type;
    bool asks;
  } cases[] = {{1, false}, {10, false}, {9, true}, {11, true}, {12, true}, {13, true}};
  for (const auto& c : cases) {
    const int r = OpenLinkedSpectrometer(c.type);
    const std::vector<std::string> lines = sim.Take();
    if (!c.asks) {
      EXPECT_EQ(r, kDeviceNotAvailable) << c.type;
      EXPECT_TRUE(lines.empty()) << c.type;
      continue;
    }
    EXPECT_EQ(r == 0, c.type == 9) << c.type << ": no device opened (" << r << ")";
    ASSERT_FALSE(lines.empty()) << c.type << " asked the simulator nothing";
    EXPECT_EQ(lines.front(), "DEVICES") << c.type;
  }
  unsetenv("KQB_SIM");
}

TEST(MainTestType, FilesByTypeNamesAndCopies) {
  struct Case {
    int type;
    std::vector<std::string> first;
  };
  const Case cases[] = {{8, {"halvex.ini"}},      {10, {"halvex.ini"}},
                        {9, {"leducore.ini"}},    {11, {"ledtormix.ini"}},
                        {12, {"ledquarnel.ini"}}, {13, {"ledt4.ini", "Calibration\\Cal_standard.vlt"}}};
  for (const Case& c : cases) {
    const auto files = TestTypeSaveFiles(c.type);
    ASSERT_EQ(files.size(), c.first.size() + 3) << c.type;
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(files[i].appFile, c.first[i]) << c.type;
    EXPECT_EQ(files.back().appFile, "KQB7100.ini");
  }
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", " x", "x ", "x\n"})
    EXPECT_FALSE(IsSafeTestTypeName(bad)) << bad;
  EXPECT_TRUE(IsSafeTestTypeName("白光 5000K"));

  const fs::path dir = fs::temp_directory_path() / ("kqb_testtype_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "Calibration");
  { std::ofstream(dir / "KQB7100.ini") << "[Dian]\n"; }
  { std::ofstream(dir / "Scalib_CIE.txt") << "1\n"; }  // found whatever the case of its name
  { std::ofstream(dir / "ledt4.ini") << "[offset]\n"; }
  { std::ofstream(dir / "Calibration/Cal_standard.vlt") << "lamp"; }
  EXPECT_EQ(SaveTestType(dir, "../x", 13), TestTypeResult::BadName);
  EXPECT_FALSE(fs::exists(dir / "x"));
  ASSERT_EQ(SaveTestType(dir, "T1", 13), TestTypeResult::Done);
  for (const char* f : {"KQB7100.ini", "scalib_CIE.txt", "ledt4.ini", "Cal_standard.vlt"}) {
    EXPECT_TRUE(fs::exists(ResolveNoCase(dir / "testtype/T1" / f))) << f;
  }
  EXPECT_FALSE(fs::exists(dir / "testtype/T1/Sensitive.txt"));  // missing source skipped
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kqb::ui

namespace kqb::ui {
namespace {

// Showing the window: the spectrometer opened by its type, the commands hidden for type 13 and for one station,
// the leakage box without the tester board as supply; no boards are attached (empty port folder).
TEST(MainWindowShow, OpensTheSpectrometerByTypeAndHidesCommands) {
  EnsureQtApp();
  const fs::path dir = fs::temp_directory_path() / ("kqb_main_show_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "com");
  const fs::path savedApp = AppPath();
  SetAppPath(dir);
  setenv("KQB_COMDIR", (dir / "com").c_str(), 1);
  struct Case {
    int type;
    int openResult;
    bool opened;  // the open call is made
    bool warned;
    std::string gongwei;
    int dianyuan;
  };
  const Case cases[] = {{1, 0, false, false, "双", 1}, {10, 0, false, false, "单", 2}, {9, 0, true, true, "双", 1},
                        {9, 1, true, false, "双", 1},  {11, -1, true, true, "双", 1},  {12, 0, true, false, "双", 1},
                        {13, 0, true, false, "双", 1}, {13, -5, true, true, "双", 1}};
  for (const Case& c : cases) {
    ConfigPara = TConfigPara{};
    PositionArrays = TPositionArrays{};
    LoadConfig(ConfigPara);
    ConfigPara.Port2 = c.type;
    ConfigPara.gongwei = c.gongwei;
    ConfigPara.dianyuan = c.dianyuan;
    ConfigPara.fu = 20;
    TestBusy.store(0);
    std::vector<int> opened;
    std::vector<QString> warnings;
    {
      MainWindow w;
      QtJobHost host(&w, nullptr);
      MainWindow::Prompts p;
      p.warn = [&](const QString&, const QString& t) { warnings.push_back(t); };
      w.SetPrompts(p);
      w.SetQuit([] {});
      w.SetSpectrometerOpener([&](int type) {
        opened.push_back(type);
        return c.openResult;
      });
      w.LeakageBox()->setChecked(true);
      MainWiring wiring;
      wiring.host = &host;
      w.Attach(wiring);
      w.show();
      EXPECT_EQ(opened.size(), c.opened ? 1u : 0u) << c.type;
      EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.type << " " << c.openResult;
      if (c.warned && !warnings.empty()) {
        EXPECT_EQ(warnings[0], QStringLiteral("光谱读取失败"));
      }
      for (const char* name : {"dxBarLargeButton11", "dxBarLargeButton5", "dxBarLargeButton34"}) {
        EXPECT_EQ(w.Command(QString::fromLatin1(name))->isVisible(), c.type != 13) << c.type << " " << name;
      }
      // The tools menu's colour calibration stays: it is how the emission spectrometer's offsets are set.
      EXPECT_TRUE(w.Command(QStringLiteral("mnLargeButton5"))->isVisible()) << c.type;
      const bool single = c.gongwei == "单";
      EXPECT_EQ(w.Command(QStringLiteral("actbiaoshi"))->isVisible(), !single);
      EXPECT_EQ(w.Command(QStringLiteral("dxBarLargeButton13"))->isVisible(), !single);
      EXPECT_EQ(ConfigPara.fu, single ? 0 : 20);
      EXPECT_EQ(w.LeakageBox()->isChecked(), c.dianyuan == 1);  // unchecked without starting the timings job
      EXPECT_EQ(w.Pages()->currentIndex(), 0);
      EXPECT_TRUE(WaitUntil([] { return !JobRunning(); }, 20000));  // the port search finds nothing
      // A text in the integration-time box that is no whole number is refused.
      w.IntegrationTimeBox()->setText(QStringLiteral("5x"));
      EXPECT_TRUE(w.IntegrationTimeBox()->text().isEmpty());
      EXPECT_EQ(w.StatusLabel()->text(), QStringLiteral("Error!"));
      w.close();
    }
  }
  SetAppPath(savedApp);
  ResetGlobals();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kqb::ui
