// Calibration jobs 10, 11 and 12 with a recording host, scripted relay board, supply and spectrometer, and a
// scripted set of driver calibration exports; the factors the calibration dialogs compute at once; the save of
// the per-position flux factors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/calibration_jobs.h"
#include "app/engine/measurement_job.h"
#include "app/engine/recording_host.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "test_acquisition_fakes.h"
#include "test_boards_fakes.h"

namespace fs = std::filesystem;

namespace kqb {
namespace {

using testing::FakeClock;
using testing::ScriptLine;

// The driver calibration exports: every call recorded as text, results scripted.
class FakeCalibrations final : public CalibrationCalls {
 public:
  int verifyResult = 0;
  int spsetResult = 0;
  std::vector<std::string> calls;

  int32_t McdVerify(int32_t port, float v, int32_t t, int32_t fm) override {
    return Rec("McdVerify(" + Args({double(port), v, double(t), double(fm)}) + ")", verifyResult);
  }
  int32_t UcoreMcdVerify(int32_t dev, float v, int32_t us) override {
    return Rec("UcoreMcdVerify(" + Args({double(dev), v, double(us)}) + ")", verifyResult);
  }
  int32_t tormixMlmVerify(float v, int32_t t) override {
    return Rec("tormixMlmVerify(" + Args({v, double(t)}) + ")", verifyResult);
  }
  int32_t quarnelMcdVerify(int32_t ch, float v, int32_t t) override {
    return Rec("quarnelMcdVerify(" + Args({double(ch), v, double(t)}) + ")", verifyResult);
  }
  int32_t kqbspset(int32_t port, int32_t t, double* x, double* y, double*) override {
    return Rec("kqbspset(" + Args({double(port), double(t), *x, *y}) + ")", spsetResult);
  }
  int32_t ucorekqbspset(int32_t dev, int32_t us, double* x, double* y, double*) override {
    return Rec("ucorekqbspset(" + Args({double(dev), double(us), *x, *y}) + ")", spsetResult);
  }
  int32_t tormixkqbspset(int32_t t, double* x, double* y, double*) override {
    return Rec("tormixkqbspset(" + Args({double(t), *x, *y}) + ")", spsetResult);
  }
  int32_t quarnelkqbspset(int32_t ch, int32_t t, double* x, double* y, double*) override {
    return Rec("quarnelkqbspset(" + Args({double(ch), double(t), *x, *y}) + ")", spsetResult);
  }

 private:
  static std::string Args(std::initializer_list<double> v) {
    std::string s;
    for (double d : v) s += (s.empty() ? "" : ",") + FormatShortest(d);
    return s;
  }
  int Rec(std::string text, int rc) {
    calls.push_back(std::move(text));
    return rc;
  }
};

// The fake spectrometer with a scripted result for the dark-spectrum calls of the calibrations.
class DarkScript final : public SpectrometerCalls {
 public:
  explicit DarkScript(testing::FakeSpectrometer& f) : f_(f) {}
  int darkResult = 0;
  int32_t SetInteTime(int32_t p, int32_t t) override { return f_.SetInteTime(p, t); }
  int32_t ColorTest(int32_t p, double* r, double dx, double dy, int32_t w, int32_t fm) override {
    return f_.ColorTest(p, r, dx, dy, w, fm);
  }
  int32_t GetBack(int32_t p, int32_t t, int32_t fm) override { return f_.GetBack(p, t, fm), darkResult; }
  int32_t usbColorTest(int32_t d, int32_t t, double* r, double dx, double dy, int32_t w) override {
    return f_.usbColorTest(d, t, r, dx, dy, w);
  }
  int32_t ucoreGetBack(int32_t d, int32_t us) override { return f_.ucoreGetBack(d, us), darkResult; }
  int32_t ucoreColorTest(int32_t d, int32_t us, double* r, double dx, double dy, int32_t w) override {
    return f_.ucoreColorTest(d, us, r, dx, dy, w);
  }
  int32_t tormixGetBack(int32_t t) override { return f_.tormixGetBack(t), darkResult; }
  int32_t tormixColorTest(int32_t t, double* r, double dx, double dy, int32_t w) override {
    return f_.tormixColorTest(t, r, dx, dy, w);
  }
  int32_t quarnelGetBack(int32_t d, int32_t t) override { return f_.quarnelGetBack(d, t), darkResult; }
  int32_t quarnelColorTest(int32_t d, int32_t t, double* r, double dx, double dy, int32_t w) override {
    return f_.quarnelColorTest(d, t, r, dx, dy, w);
  }
  int32_t RQ_Emission_DarkStorage(float t, int32_t a, int32_t h) override {
    return f_.RQ_Emission_DarkStorage(t, a, h), darkResult;
  }
  int32_t RQ_Emission_GetData(float t, int32_t a, int32_t h, float dx, float dy, float* r) override {
    return f_.RQ_Emission_GetData(t, a, h, dx, dy, r);
  }

 private:
  testing::FakeSpectrometer& f_;
};

// An external supply that records its output switching.
class FakeSupply final : public ExternalSupply {
 public:
  int currentResult = 1;
  bool answers = true;
  std::vector<bool> outputs;
  bool Open(const TConfigPara&) override { return answers; }
  int SetTestCurrent(const TConfigPara&) override { return currentResult; }
  int ReadElectrical(const TConfigPara&, ElectricalValues&) override { return 1; }
  void SetOutput(bool on) override { outputs.push_back(on); }
};

bool WaitForJob() {
  for (int i = 0; i < 6000; ++i) {
    if (!JobRunning()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class CalibrationJob : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kqb_cal_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    saved_ = AppPath();
    SetAppPath(dir_);
    {
      IniFile ini(dir_ / "KQB7100.ini");
      ini.WriteInteger("Dian", "zhu", 8);
      ini.WriteInteger("Dian", "fu", 8);
      ini.WriteInteger("主", "D3", 13);
      ini.WriteInteger("主", "D_3", 14);
      ini.WriteInteger("副", "D3", 5);
      ini.WriteInteger("副", "D_3", 6);
    }
    // The SX-A's device number is line 7 of "Sensitive.txt".
    std::ofstream(dir_ / "Sensitive.txt") << "1\n2\n3\n4\n5\n6\n1\n";
    cfg_ = testing::DefaultConfig();
    cfg_.Station = 1;
    cfg_.Port2 = 1;
    cfg_.ledtype = 1;
    cfg_.guangputype = 1;
    cfg_.jifentime = 20;
    cfg_.jifen_max = 8000;
    cfg_.AutoTime = 0;
    cfg_.ShiJian = 30.4f;
    cfg_.dianyuan = 2;
    cfg_.num1 = 20;
    relay_.ConnectAs("COM6");
    relay_.responder = [this](ScriptLine& l, const std::string&) {
      if (relayAnswers_) l.Arrive(1, "OKKQB-R8\r\n");
    };
    boards_.SetExternalSupply(&psu_);
    host_.positionList = "3,4,5";
    env_.host = &host_;
    env_.boards = &boards_;
    env_.testerLine = &tester_;
    env_.spectrometers = &dark_;
    env_.supply = &psu_;
    env_.cfg = &cfg_;
    env_.arrays = &arrays_;
    env_.msg = &msg_;
    env_.texts = &testing::ChineseTexts();
    env_.clock = &clock_;
    FluxCalibrationInput = {50.0f, 20};
    InstallCalibrationJobs(cal_);
  }
  void TearDown() override {
    for (int m = 10; m <= 12; ++m) SetJobBody(m, {});
    SetAppPath(saved_);
    fs::remove_all(dir_);
  }
  void Run(int mode) {
    ASSERT_TRUE(StartJob(mode, env_));
    ASSERT_TRUE(WaitForJob());
    EXPECT_EQ(TestBusy.load(), 0);
    EXPECT_FALSE(host_.Of("finished").empty());
  }
  std::vector<std::string> Texts(const std::string& what) const {
    std::vector<std::string> out;
    for (const auto& c : host_.Of(what)) out.push_back(c.text);
    return out;
  }
  std::vector<std::string> RelayWrites() const {
    std::vector<std::string> out;
    for (const auto& w : relay_.writes) out.push_back(w.bytes);
    return out;
  }
  bool Closed(JobDialog d) const {
    for (const auto& c : host_.Of("closeDialog"))
      if (c.a == static_cast<int>(d)) return true;
    return false;
  }
  std::vector<std::string> DialogTexts(JobDialog d) const {
    std::vector<std::string> out;
    for (const auto& c : host_.Of("dialogStatus"))
      if (c.a == static_cast<int>(d)) out.push_back(c.text);
    return out;
  }
  std::string Ini(const std::string& file, const std::string& sec, const std::string& key) const {
    return IniFile(dir_ / file).ReadString(sec, key, "<none>");
  }
  void FailAcquisition() {
    spec_.lit = [](int, int, ResultRecord&) { return -2; };
    spec_.emission = [](int, int, EmissionRecord&) { return -2; };
  }

  fs::path dir_, saved_;
  FakeClock clock_;
  ScriptLine tester_{clock_};
  ScriptLine relay_{clock_};
  bool relayAnswers_ = true;
  RecordingHost host_;
  Boards boards_{nullptr, nullptr, &tester_, &relay_, host_, testing::ChineseTexts(), &clock_};
  TConfigPara cfg_;
  FakeSupply psu_;
  testing::FakeSpectrometer spec_;
  DarkScript dark_{spec_};
  FakeCalibrations cal_;
  TPositionArrays arrays_;
  TTestMsg msg_;
  JobEnvironment env_;
};

// ---- mode 10 -------------------------------------------------------------------------------------------------

TEST_F(CalibrationJob, FluxCalibrationCallsTheTypesExportAndReportsSuccess) {
  struct Case {
    int type, guangputype;
    std::string call;
  } cases[] = {
      {1, 1, "McdVerify(1,50,20,1)"},    {4, 2, "McdVerify(4,50,20,2)"},       {9, 1, "UcoreMcdVerify(1,50,20000)"},
      {11, 1, "tormixMlmVerify(50,20)"}, {12, 1, "quarnelMcdVerify(1,50,20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    cfg_.Port2 = c.type;
    cfg_.guangputype = c.guangputype;
    cal_.calls.clear();
    host_.Clear();
    relay_.writes.clear();
    psu_.outputs.clear();
    clock_.sleeps.clear();
    Run(10);
    EXPECT_EQ(cal_.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(RelayWrites(),
              (std::vector<std::string>{RelayOpenCommand(13, 14), RelayCloseAllCommand(), RelayCloseAllCommand()}));
    EXPECT_EQ(Texts("tip"), std::vector<std::string>{"光通量定标成功"});
    EXPECT_EQ(Texts("status").back(), "光通量定标成功");
    EXPECT_TRUE(Closed(JobDialog::FluxCalibration));
    ASSERT_FALSE(psu_.outputs.empty());
    EXPECT_TRUE(psu_.outputs.front());
    EXPECT_FALSE(psu_.outputs.back());
    EXPECT_NE(std::find(clock_.sleeps.begin(), clock_.sleeps.end(), 30), clock_.sleeps.end()) << "light delay";
  }
}

TEST_F(CalibrationJob, FluxCalibrationThatSavedNothingIsReportedAsFailed) {
  cal_.verifyResult = -1;
  Run(10);
  EXPECT_EQ(Texts("tip"), std::vector<std::string>{"光通量定标失败"});
  EXPECT_EQ(Texts("status").back(), "光通量定标失败");

  // A frame mode that names no pixel kind calls nothing and is no success either.
  cal_.verifyResult = 0;
  cal_.calls.clear();
  host_.Clear();
  cfg_.guangputype = 3;
  Run(10);
  EXPECT_TRUE(cal_.calls.empty());
  EXPECT_EQ(Texts("tip"), std::vector<std::string>{"光通量定标失败"});
}

TEST_F(CalibrationJob, FluxCalibrationEndsEarlyOnEachFailure) {
  // Types without a flux export: the dialog closes with the failure, the supply ends off.
  for (int type : {10, 13}) {
    cfg_.Port2 = type;
    host_.Clear();
    psu_.outputs.clear();
    Run(10);
    EXPECT_TRUE(cal_.calls.empty());
    EXPECT_EQ(Texts("tip"), std::vector<std::string>{"光通量定标失败"});
    EXPECT_TRUE(Closed(JobDialog::FluxCalibration));
    EXPECT_FALSE(psu_.outputs.back());
  }
  // No spectrum: the status text, nothing lit, nothing calibrated.
  cfg_.Port2 = 1;
  FailAcquisition();
  host_.Clear();
  relay_.writes.clear();
  Run(10);
  EXPECT_EQ(Texts("status"), std::vector<std::string>{"光谱读取失败"});
  EXPECT_TRUE(RelayWrites().empty());
  EXPECT_TRUE(Texts("tip").empty());
  EXPECT_TRUE(cal_.calls.empty());
  spec_.Reset();
  // No current.
  psu_.currentResult = 0;
  host_.Clear();
  Run(10);
  EXPECT_EQ(Texts("tip"), std::vector<std::string>{"光通量定标失败"});
  EXPECT_TRUE(Closed(JobDialog::FluxCalibration));
  EXPECT_TRUE(RelayWrites().empty());
  psu_.currentResult = 1;
  // The relay does not switch: supply off again at the end.
  relayAnswers_ = false;
  host_.Clear();
  psu_.outputs.clear();
  Run(10);
  EXPECT_EQ(Texts("status").back(), "点亮失败");
  EXPECT_EQ(Texts("tip"), std::vector<std::string>{"光通量定标失败"});
  EXPECT_EQ(psu_.outputs, (std::vector<bool>{true, false}));
  EXPECT_TRUE(cal_.calls.empty());
}

TEST_F(CalibrationJob, PositionsOutsideTheStationLightNothing) {
  for (const std::string list : {"", "x,1", "0", "9", "-1"}) {
    SCOPED_TRACE(list);
    host_.positionList = list;
    host_.Clear();
    relay_.writes.clear();
    Run(10);
    EXPECT_EQ(Texts("tip"), std::vector<std::string>{"点亮位置不能为空"});
    EXPECT_TRUE(RelayWrites().empty());
    EXPECT_TRUE(cal_.calls.empty());
  }
  EXPECT_EQ(FirstListedPosition(" 7 ,2"), 7);
  EXPECT_EQ(FirstListedPosition("12"), 12);
}

// ---- mode 11 -------------------------------------------------------------------------------------------------

TEST_F(CalibrationJob, ColourCalibrationCodesGiveTheirBoxes) {
  cfg_.StdX = 0.4476;
  cfg_.StdY = 0.4074;
  const struct {
    int code;
    std::vector<std::string> tips;
  } cases[] = {
      {0, {"校准完成！"}},
      {1, {"校准失败！请适当调整积分时间后再试！"}},
      {2, {"校准失败！光谱仪校准文件不存在！"}},
      {3, {"校准异常！请联系厂商！"}},
      {4, {"校准失败！光谱相对能量百分比低于30%，请确认标准灯是否已经点亮！"}},
      {5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    cal_.spsetResult = c.code;
    cal_.calls.clear();
    host_.Clear();
    relay_.writes.clear();
    psu_.outputs.clear();
    spec_.Reset();
    Run(11);
    EXPECT_EQ(cal_.calls, std::vector<std::string>{"kqbspset(1,20,0.4476,0.4074)"});
    EXPECT_EQ(Texts("tip"), c.tips);
    EXPECT_EQ(RelayWrites(), (std::vector<std::string>{RelayCloseAllCommand(), RelayOpenCommand(13, 14)}));
    EXPECT_EQ(spec_.Named("GetBack").size(), 1u);
    EXPECT_EQ(psu_.outputs, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(DialogTexts(JobDialog::ColourCalibration), std::vector<std::string>{"测试空闲"});
  }
}

TEST_F(CalibrationJob, ColourCalibrationCallsPerType) {
  cfg_.StdX = 0.31;
  cfg_.StdY = 0.32;
  const struct {
    int type;
    std::string call, dark;
  } cases[] = {
      {9, "ucorekqbspset(1,20000,0.31,0.32)", "ucoreGetBack"},
      {11, "tormixkqbspset(20,0.31,0.32)", "tormixGetBack"},
      {12, "quarnelkqbspset(1,20,0.31,0.32)", "quarnelGetBack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    cfg_.Port2 = c.type;
    cal_.calls.clear();
    spec_.Reset();
    Run(11);
    EXPECT_EQ(cal_.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(spec_.Named(c.dark).size(), 1u);
  }
}

TEST_F(CalibrationJob, EmissionColourCalibrationWritesRoundedOffsets) {
  cfg_.Port2 = 13;
  cfg_.StdX = 0.3457;
  cfg_.StdY = 0.3585;
  spec_.emission = [](int, int, EmissionRecord& e) {
    e[0] = 0.34561f;
    e[1] = 0.35872f;
    e[30] = 0.9f * 65535;
    return 0;
  };
  Run(11);
  EXPECT_EQ(Ini("ledt4.ini", "offset", "xpara"), "0.0001");
  EXPECT_EQ(Ini("ledt4.ini", "offset", "ypara"), "-0.0002");
  EXPECT_EQ(Texts("tip"), std::vector<std::string>{"校准完成！"});
  EXPECT_EQ(spec_.Named("RQ_Emission_DarkStorage").size(), 1u);
  EXPECT_DOUBLE_EQ(RoundTo4Decimals(0.000049), 0.0);
  EXPECT_DOUBLE_EQ(RoundTo4Decimals(-0.00009), -0.0001);
}

TEST_F(CalibrationJob, EmissionColourCalibrationWritesNothingFromAWeakOrFailedMeasurement) {
  cfg_.Port2 = 13;
  cfg_.StdX = 0.3457;
  cfg_.StdY = 0.3585;
  // Weak signal: the acquisition passes, the calibration's own measurement is below 30 % of full scale.
  spec_.emission = [](int n, int, EmissionRecord& e) {
    e[0] = 0.3f;
    e[30] = (n == 0 ? 0.9f : 0.29f) * 65535;
    return 0;
  };
  Run(11);
  EXPECT_FALSE(fs::exists(dir_ / "ledt4.ini"));
  EXPECT_EQ(Texts("tip"), std::vector<std::string>{"校准失败！光谱相对能量百分比低于30%，请确认标准灯是否已经点亮！"});
  // The calibration's measurement fails.
  host_.Clear();
  spec_.emission = [](int n, int, EmissionRecord& e) {
    e[30] = 0.9f * 65535;
    return n == 0 ? 0 : -2;
  };
  spec_.Reset();
  Run(11);
  EXPECT_FALSE(fs::exists(dir_ / "ledt4.ini"));
  EXPECT_EQ(Texts("tip"), std::vector<std::string>{"校准失败！请适当调整积分时间后再试！"});
}

TEST_F(CalibrationJob, ColourCalibrationOfTheSxaIsRefusedAndTheNextJobStarts) {
  cfg_.Port2 = 10;
  Run(11);
  EXPECT_EQ(Texts("tip"), std::vector<std::string>{"不支持该光谱类型"});
  EXPECT_FALSE(psu_.outputs.back());
  EXPECT_EQ(DialogTexts(JobDialog::ColourCalibration), std::vector<std::string>{"测试空闲"});
  EXPECT_TRUE(cal_.calls.empty());
  host_.Clear();
  Run(11);  // not refused
  EXPECT_EQ(Texts("tip"), std::vector<std::string>{"不支持该光谱类型"});
}

TEST_F(CalibrationJob, ColourCalibrationCallsNothingAfterAFailedAcquisitionOrDark) {
  FailAcquisition();
  Run(11);
  EXPECT_EQ(Texts("status"), std::vector<std::string>{"光谱读取失败"});
  EXPECT_TRUE(cal_.calls.empty());
  EXPECT_TRUE(RelayWrites().empty());

  spec_.Reset();
  dark_.darkResult = -2;
  host_.Clear();
  psu_.outputs.clear();
  Run(11);
  EXPECT_TRUE(cal_.calls.empty());
  EXPECT_EQ(Texts("tip"), std::vector<std::string>{"光谱扣背景光失败"});
  EXPECT_EQ(RelayWrites(), std::vector<std::string>{RelayCloseAllCommand()}) << "nothing lit after it";

  dark_.darkResult = 0;
  host_.Clear();
  psu_.currentResult = 0;
  Run(11);
  EXPECT_EQ(Texts("tip"), std::vector<std::string>{"光谱校准失败"});
  EXPECT_TRUE(cal_.calls.empty());
}

// ---- mode 12 -------------------------------------------------------------------------------------------------

TEST_F(CalibrationJob, PositionFluxFactorGoesToTheChosenStationSection) {
  spec_.lit = [](int, int, ResultRecord& r) {
    r[rr::kSaturation] = 0.5;
    r[rr::kIntensity] = 80;
    return 0;
  };
  cfg_.LmCalStation = 1;
  cfg_.LmCalPosition = 3;
  cfg_.LmCalStandard = 100;
  Run(12);
  EXPECT_EQ(Ini("KQB7100.ini", "主", "k3"), "1.25");
  EXPECT_EQ(Ini("KQB7100.ini", "副", "k3"), "<none>");
  EXPECT_EQ(Texts("tip"), std::vector<std::string>{"校准完成！"});
  EXPECT_EQ(RelayWrites(),
            (std::vector<std::string>{RelayCloseAllCommand(), RelayOpenCommand(13, 14), RelayCloseAllCommand()}));
  EXPECT_EQ(DialogTexts(JobDialog::PositionFlux), std::vector<std::string>{"测试空闲"});
  EXPECT_EQ(psu_.outputs.back(), false);

  // The deputy chosen while the main station is current: lit on the deputy's channels (raised by num1).
  relay_.writes.clear();
  cfg_.LmCalStation = 2;
  Run(12);
  EXPECT_EQ(Ini("KQB7100.ini", "副", "k3"), "1.25");
  EXPECT_EQ(RelayWrites()[1], RelayOpenCommand(25, 26));

  // The next job start reads the factor for the current station.
  ReadJobSettings(cfg_, arrays_);
  EXPECT_DOUBLE_EQ(cfg_.FluxFactor[2], 1.25);
}

// An external supply that does not answer its identity (nothing has opened it since the program started): no
// calibration lights an LED it cannot supply, and none writes a factor from the dark position.
TEST_F(CalibrationJob, ASupplyThatDoesNotAnswerStopsEveryCalibration) {
  spec_.lit = [](int, int, ResultRecord& r) {
    r[rr::kSaturation] = 0.5;
    r[rr::kIntensity] = 80;
    return 0;
  };
  cfg_.Port4 = 7;
  cfg_.LmCalStation = 1;
  cfg_.LmCalPosition = 3;
  cfg_.LmCalStandard = 100;
  psu_.answers = false;
  for (int mode : {10, 11, 12}) {
    SCOPED_TRACE(mode);
    host_.Clear();
    Run(mode);
    EXPECT_EQ(Texts("tip"), std::vector<std::string>{"电源无响应，测试停止：88xx COM7"});
    EXPECT_TRUE(relay_.writes.empty());
    EXPECT_TRUE(psu_.outputs.empty());
  }
  EXPECT_EQ(Ini("KQB7100.ini", "主", "k3"), "<none>");
  psu_.answers = true;
  Run(12);
  EXPECT_EQ(Ini("KQB7100.ini", "主", "k3"), "1.25");
}

TEST_F(CalibrationJob, PositionFluxFactorWritesNothingFromAFailedMeasurement) {
  cfg_.LmCalStation = 1;
  cfg_.LmCalPosition = 2;
  cfg_.LmCalStandard = 100;
  const struct {
    const char* what;
    std::function<int(int, int, ResultRecord&)> lit;
  } cases[] = {
      {"zero", [](int, int, ResultRecord& r) { return r[rr::kSaturation] = 0.5, 0; }},
      {"failed measurement",
       [](int n, int, ResultRecord& r) {
         r[rr::kIntensity] = 80;
         return n == 0 ? 0 : -2;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spec_.Reset();
    spec_.lit = c.lit;
    host_.Clear();
    psu_.outputs.clear();
    Run(12);
    EXPECT_EQ(Ini("KQB7100.ini", "主", "k2"), "<none>");
    EXPECT_EQ(Texts("tip"), std::vector<std::string>{"光通量定标失败"});
    EXPECT_FALSE(psu_.outputs.back());
  }
  // A failed acquisition: nothing lit, nothing measured.
  FailAcquisition();
  host_.Clear();
  relay_.writes.clear();
  Run(12);
  EXPECT_EQ(Texts("status"), std::vector<std::string>{"光谱读取失败"});
  EXPECT_TRUE(RelayWrites().empty());
  // A position beyond the station.
  spec_.Reset();
  cfg_.LmCalPosition = 9;
  host_.Clear();
  Run(12);
  EXPECT_EQ(Texts("tip"), std::vector<std::string>{"点亮位置不能为空"});
  EXPECT_TRUE(RelayWrites().empty());
}

// With the tester board as supply and no tester board found, the test current cannot be sent: each job fails
// at that step with its own box and the port's text, lights nothing and calibrates nothing.
TEST_F(CalibrationJob, NoTesterBoardFailsTheCurrentStepWithItsBox) {
  cfg_.dianyuan = 1;  // the tester port (never opened) takes the current
  cfg_.LmCalStation = 1;
  cfg_.LmCalPosition = 3;
  cfg_.LmCalStandard = 100;
  cfg_.StdX = 0.33;
  cfg_.StdY = 0.33;
  const struct {
    int mode;
    const char* box;
  } cases[] = {{10, "光通量定标失败"}, {11, "光谱校准失败"}, {12, "光通量定标失败"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    host_.Clear();
    relay_.writes.clear();
    Run(c.mode);
    EXPECT_EQ(Texts("tip"), std::vector<std::string>{c.box});
    EXPECT_EQ(Texts("panel"), std::vector<std::string>{"串口未打开"});
    EXPECT_TRUE(RelayWrites().empty());
    EXPECT_TRUE(cal_.calls.empty());
  }
  EXPECT_EQ(Ini("KQB7100.ini", "主", "k3"), "<none>");
}

// ---- factors computed at once --------------------------------------------------------------------------------

class CalibrationFactors : public CalibrationJob {};

TEST_F(CalibrationFactors, RaFactorFromTwoNumbers) {
  EXPECT_EQ(CalibrateRaFactor(cfg_, "80", "82"), FactorResult::Written);
  EXPECT_DOUBLE_EQ(cfg_.rak, 80.0 / 82.0);
  EXPECT_DOUBLE_EQ(*ParseFloat(Ini("KQB7100.ini", "Dian", "rak")), 80.0 / 82.0);
  for (const auto& [s, m] : std::vector<std::pair<std::string, std::string>>{
           {"", "82"}, {"80", ""}, {"80", "0"}, {"80", "-3"}, {"abc", "82"}, {"80", "8x"}}) {
    SCOPED_TRACE(s + "/" + m);
    EXPECT_EQ(CalibrateRaFactor(cfg_, s, m), FactorResult::Ignored);
    EXPECT_DOUBLE_EQ(cfg_.rak, 80.0 / 82.0);
  }
}

TEST_F(CalibrationFactors, OpticalPowerFactorFromTheLastSpectrum) {
  LastAcquisition = ResultRecord{};
  for (int i = 0; i < 100; ++i) LastAcquisition[rr::kSpectrum + i] = 250;  // sum 25000
  cfg_.jifentime = 20;
  cfg_.powerrate = 7;
  double rate = 0;
  EXPECT_EQ(CalibrateOpticalPower(cfg_, "50", &rate), FactorResult::Written);
  EXPECT_DOUBLE_EQ(rate, 0.04);
  EXPECT_EQ(cfg_.powerrate, 7) << "the record's field is left alone";
  EXPECT_EQ(Ini("KQB7100.ini", "Dian", "powerrate"), "0.04");
  EXPECT_DOUBLE_EQ(OpticalPowerFromSpectrum(cfg_), 50.0);

  EXPECT_EQ(CalibrateOpticalPower(cfg_, "5o"), FactorResult::Ignored);
  cfg_.jifentime = 0;
  EXPECT_EQ(CalibrateOpticalPower(cfg_, "60"), FactorResult::Ignored);
  cfg_.jifentime = 20;
  LastAcquisition = ResultRecord{};
  EXPECT_EQ(CalibrateOpticalPower(cfg_, "60"), FactorResult::Ignored);
  EXPECT_EQ(Ini("KQB7100.ini", "Dian", "powerrate"), "0.04");
}

TEST_F(CalibrationFactors, FluxFactorSaveChecksTheNameAndCopiesTheSettings) {
  EXPECT_EQ(SaveFluxFactors(dir_, ""), FluxFactorSave::EmptyName);
  for (const char* bad : {".", "..", "a/b", "a\\b", "../x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(SaveFluxFactors(dir_, bad), FluxFactorSave::BadName);
  }
  EXPECT_FALSE(fs::exists(dir_ / "testtype"));
  EXPECT_EQ(SaveFluxFactors(dir_, "白光5730"), FluxFactorSave::Saved);
  EXPECT_EQ(ReadFileBytes(dir_ / "testtype" / "白光5730" / "KQB7100.ini"), ReadFileBytes(dir_ / "KQB7100.ini"));
  // Saved again over the old copy.
  IniFile(dir_ / "KQB7100.ini").WriteString("主", "k1", "1.5");
  EXPECT_EQ(SaveFluxFactors(dir_, "白光5730"), FluxFactorSave::Saved);
  EXPECT_EQ(IniFile(dir_ / "testtype" / "白光5730" / "KQB7100.ini").ReadString("主", "k1", ""), "1.5");
  // No settings file to copy.
  fs::remove(dir_ / "KQB7100.ini");
  std::string detail;
  EXPECT_EQ(SaveFluxFactors(dir_, "other", &detail), FluxFactorSave::CopyFailed);
  EXPECT_FALSE(detail.empty());
  // The failed save leaves no folder that would be offered as a test type; an existing type keeps its files.
  EXPECT_FALSE(fs::exists(dir_ / "testtype" / "other"));
  EXPECT_EQ(SaveFluxFactors(dir_, "白光5730", &detail), FluxFactorSave::CopyFailed);
  EXPECT_TRUE(fs::exists(dir_ / "testtype" / "白光5730" / "KQB7100.ini"));
}

}  // namespace
}  // namespace kqb
