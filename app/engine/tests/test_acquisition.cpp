// Spectrum acquisition: the calls each spectrometer type makes, the clamps and the automatic integration time,
// the corrections of a position, the emission record's conversion and the optical power.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/engine/acquisition.h"
#include "app/engine/recording_host.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "test_acquisition_fakes.h"
#include "test_boards_fakes.h"

namespace fs = std::filesystem;

namespace kqb {
namespace {

using testing::FakeSpectrometer;

class AcquisitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kqb_acq_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    saved_ = AppPath();
    SetAppPath(dir_);
    cfg_ = testing::DefaultConfig();
    cfg_.Port2 = 1;
    cfg_.ledtype = 1;
    cfg_.guangputype = 1;
    cfg_.jifentime = 50;
    cfg_.jifen_max = 8000;
    cfg_.powermin = 40;
    cfg_.powermax = 60;
    cfg_.zhu = cfg_.fu = 4;
    cfg_.FluxFactor = {1, 1, 1, 1};
    cfg_.XYAddition = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
  }
  void TearDown() override {
    SetAppPath(saved_);
    fs::remove_all(dir_);
  }
  Acquisition Make() { return Acquisition(spec_, host_, testing::ChineseTexts(), &clock_); }

  fs::path dir_, saved_;
  TConfigPara cfg_;
  FakeSpectrometer spec_;
  RecordingHost host_;
  testing::FakeClock clock_;
};

// Saturation ratio per lit call, then how many lit calls and at which times.
TEST_F(AcquisitionTest, AutomaticTimeConvergesIntoTheBand) {
  struct Case {
    const char* name;
    std::vector<double> ratios;  // per call; the last repeats
    int calls;
    int finalTime;
  };
  const Case cases[] = {
      {"inside the band at once", {0.5}, 2, 50},
      {"no light", {0.005}, 2, 50},
      {"a quarter doubles the time", {0.25, 0.5}, 3, 100},
      {"saturated: clamped to 0.8, time x 0.625", {0.9, 0.5}, 3, 31},  // 31.25 -> 31
      {"never inside: 11 passes", {0.1}, 13, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spec_.Reset();
    spec_.lit = [&](int n, int, ResultRecord& r) {
      r[rr::kSaturation] = c.ratios[std::min<std::size_t>(n, c.ratios.size() - 1)];
      return 0;
    };
    cfg_.jifentime = 50;
    cfg_.AutoTime = 1;
    Acquisition a = Make();
    EXPECT_EQ(a.AcquireSpectrum(cfg_, 1), 0);
    EXPECT_EQ(spec_.LitCount(), c.calls);
    EXPECT_EQ(cfg_.jifentime, c.finalTime);
    const auto times = spec_.Named("SetInteTime");
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.back().b, c.finalTime);
    EXPECT_GE(cfg_.jifentime * 1.0, 1.0);
  }
}

TEST_F(AcquisitionTest, AutomaticTimeTreatsAnAdjustedZeroAsOneTenth) {
  // 0.25 doubles 50 to 100; the next answer 0 counts as 0.1, clamped to 0.2: x 2.5 -> 250; then inside.
  spec_.lit = [](int n, int, ResultRecord& r) {
    r[rr::kSaturation] = n == 0 ? 0.25 : n == 1 ? 0.0 : 0.5;
    return 0;
  };
  cfg_.AutoTime = 1;
  Acquisition a = Make();
  EXPECT_EQ(a.AcquireSpectrum(cfg_, 1), 0);
  EXPECT_EQ(cfg_.jifentime, 250);
  EXPECT_EQ(spec_.LitCount(), 4);
}

TEST_F(AcquisitionTest, AutomaticTimeFailureKeepsTheLastAcquisition) {
  LastAcquisition[rr::kPeak] = 123;
  spec_.lit = [](int n, int, ResultRecord& r) {
    r[rr::kSaturation] = 0.25;
    r[rr::kPeak] = 999;
    return n == 1 ? -1 : 0;
  };
  cfg_.AutoTime = 1;
  Acquisition a = Make();
  EXPECT_EQ(a.AcquireSpectrum(cfg_, 1), kAcquireDeviceFailed);
  EXPECT_EQ(LastAcquisition[rr::kPeak], 123);
}

TEST_F(AcquisitionTest, ClampsOfTheIntegrationTime) {
  struct Case {
    int type;
    int time;
    double max;
    const char* call;
    int sent;  // time argument the lit call received
  };
  const Case cases[] = {
      {9, 0, 8000, "ucoreColorTest", 0},  // not raised to 1 ms, sent as µs
      {9, 7, 8000, "ucoreColorTest", 7000},
      {1, 0, 8000, "SetInteTime", 1},
      {11, 0, 8000, "tormixColorTest", 1},
      {12, 3000, 2000.4, "quarnelColorTest", 2000},
      {13, 0, 8000, "RQ_Emission_GetData", 0},
      {1, 5, 0, "SetInteTime", 0},  // an upper bound of 0 holds for every type
      // A damaged settings file: µs beyond the int range are held to it instead of overflowing.
      {9, 3000000, 1e7, "ucoreColorTest", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call + std::to_string(c.time));
    spec_.Reset();
    cfg_.Port2 = c.type;
    cfg_.jifentime = c.time;
    cfg_.jifen_max = c.max;
    Acquisition a = Make();
    a.AcquireSpectrum(cfg_, 1);
    const auto calls = spec_.Named(c.call);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].b, c.sent);
  }
}

TEST_F(AcquisitionTest, CallArgumentsByType) {
  cfg_.AddX = 0.01;
  cfg_.AddY = -0.02;
  cfg_.ledtype = 2;      // window code 1
  cfg_.guangputype = 2;  // frame mode 2
  cfg_.DeviceNumber = 1;
  {
    cfg_.Port2 = 3;
    Acquisition a = Make();
    ASSERT_EQ(a.AcquireSpectrum(cfg_, 1), 0);
    const auto c = spec_.Named("ColorTest");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].a, 3);
    EXPECT_EQ(c[0].window, 1);
    EXPECT_EQ(c[0].frameMode, 2);
    EXPECT_DOUBLE_EQ(c[0].dx, 0.01);
    EXPECT_DOUBLE_EQ(c[0].dy, -0.02);
    ASSERT_EQ(a.AcquireSpectrum(cfg_, 0), 0);
    const auto d = spec_.Named("GetBack");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].a, 3);
    EXPECT_EQ(d[0].frameMode, 2);
  }
  {
    cfg_.Port2 = 9;
    Acquisition a = Make();
    a.AcquireSpectrum(cfg_, 0);
    ASSERT_EQ(spec_.Named("ucoreGetBack").size(), 1u);
    EXPECT_EQ(spec_.Named("ucoreGetBack")[0].a, 1);
    EXPECT_EQ(spec_.Named("ucoreGetBack")[0].b, 50000);
  }
  {
    cfg_.Port2 = 13;
    Acquisition a = Make();
    a.AcquireSpectrum(cfg_, 1);
    const auto e = spec_.Named("RQ_Emission_GetData");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].a, 2);
    EXPECT_EQ(e[0].window, 5);
    EXPECT_FLOAT_EQ(static_cast<float>(e[0].dx), 0.01f);
  }
}

TEST_F(AcquisitionTest, SxaReadsItsDeviceNumberAtEveryMeasurement) {
  cfg_.Port2 = 10;
  Acquisition a = Make();
  EXPECT_EQ(a.AcquireSpectrum(cfg_, 1), kAcquireRaised);  // no "Sensitive.txt"
  EXPECT_TRUE(spec_.Named("usbColorTest").empty());
  { std::ofstream(dir_ / "sensitive.TXT") << "1\n2\n3\n4\n5\n6\n4\n"; }
  EXPECT_EQ(a.AcquireSpectrum(cfg_, 1), 0);
  { std::ofstream(dir_ / "sensitive.TXT") << "1\n2\n3\n4\n5\n6\n2\n"; }
  EXPECT_EQ(a.AcquireSpectrum(cfg_, 1), 0);
  const auto c = spec_.Named("usbColorTest");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].a, 4);
  EXPECT_EQ(c[1].a, 2);
  EXPECT_TRUE(spec_.Named("GetBack").empty());
  EXPECT_EQ(a.AcquireSpectrum(cfg_, 0), 0);  // the SX-A has no dark call
}

TEST_F(AcquisitionTest, FailuresAndTheLastAcquisition) {
  // A lit failure still leaves its record as the last acquisition.
  spec_.lit = [](int, int, ResultRecord& r) {
    r[rr::kPeak] = 555;
    return -1;
  };
  Acquisition a = Make();
  EXPECT_EQ(a.AcquireSpectrum(cfg_, 1), kAcquireDeviceFailed);
  EXPECT_EQ(LastAcquisition[rr::kPeak], 555);
  // A serial spectrometer that did not take the time measures nothing and leaves the last acquisition alone.
  spec_.setInteTimeResult = 1;
  spec_.lit = [](int, int, ResultRecord& r) {
    r[rr::kPeak] = 777;
    return 0;
  };
  EXPECT_EQ(a.AcquireSpectrum(cfg_, 1), kAcquireDeviceFailed);
  EXPECT_EQ(LastAcquisition[rr::kPeak], 555);
  EXPECT_TRUE(spec_.Named("ColorTest").size() == 1u);
  EXPECT_EQ(a.MeasureForCalibration(cfg_), -2);
  // A window code the drivers do not know calls nothing.
  spec_.setInteTimeResult = 0;
  cfg_.ledtype = 4;
  const auto before = spec_.Calls().size();
  EXPECT_EQ(a.AcquireSpectrum(cfg_, 1), kAcquireDeviceFailed);
  EXPECT_EQ(spec_.Calls().size(), before);
  // An exception inside a driver call is -3.
  cfg_.ledtype = 1;
  spec_.lit = [](int, int, ResultRecord&) -> int { throw std::runtime_error("driver"); };
  EXPECT_EQ(a.AcquireSpectrum(cfg_, 1), kAcquireRaised);
  // ... and the log says what was raised, where: never a silent failure.
  const std::string log = ReadFileBytes(dir_ / "log" / "system.log").value_or("");
  EXPECT_NE(log.find("spectrum acquisition (spectrometer type " + std::to_string(cfg_.Port2) +
                     ", lit 1) failed: std::runtime_error: driver"),
            std::string::npos)
      << log;
}

TEST_F(AcquisitionTest, AFailedDarkSpectrumIsReported) {
  // Types whose dark call reports a result: a failure there is a device failure, never a silent success.
  spec_.darkResult = -2;
  for (int type : {1, 11, 12, 13}) {
    SCOPED_TRACE(type);
    cfg_.Port2 = type;
    Acquisition a = Make();
    EXPECT_EQ(a.AcquireSpectrum(cfg_, 0), kAcquireDeviceFailed);
  }
  // The leducore dark call's result is not used; the SX-A has no dark call.
  for (int type : {9, 10}) {
    SCOPED_TRACE(type);
    cfg_.Port2 = type;
    Acquisition a = Make();
    EXPECT_EQ(a.AcquireSpectrum(cfg_, 0), kAcquireOk);
  }
}

TEST_F(AcquisitionTest, TypesWithoutADeviceReportADeviceFailure) {
  RecordingHost host;
  ::unsetenv("KQB_SIM");  // no device: the linked libraries find nothing
  for (int type : {11, 12, 13, 14, 0}) {
    SCOPED_TRACE(type);
    cfg_.Port2 = type;
    Acquisition a(LinkedSpectrometers(), host, testing::ChineseTexts(), &clock_);
    EXPECT_EQ(a.AcquireSpectrum(cfg_, 1), kAcquireDeviceFailed);
  }
}

TEST_F(AcquisitionTest, PositionCorrections) {
  spec_.lit = [](int, int, ResultRecord& r) {
    r[rr::kPeak] = 450;
    r[rr::kDominant] = 455;
    r[rr::kRa] = 80;
    r.R(9) = 10;
    r[rr::kFlux] = 3;  // replaced by the intensity except for types 11 and 13
    r[rr::kIntensity] = 20;
    r[rr::kCct] = 3000;
    r[rr::kX] = 0.3;
    r[rr::kSaturation] = 0.5;
    return 0;
  };
  cfg_.offsetzhu = 1.5;
  cfg_.offsetfeng = -2;
  cfg_.rak = 1.1;
  cfg_.offra = 0.5f;
  cfg_.off_ra = 1.0f;
  cfg_.offr9 = 3;
  cfg_.offsetlm = 2;
  cfg_.offsetx = 0.001;
  cfg_.offsety = 0.002;
  cfg_.FluxFactor = {1, 1, 1.5, 1};
  cfg_.XYAddition[2] = {0.01, 0.02};
  cfg_.ShiJian = 180.5f;  // rounds half to even: 180
  struct Case {
    int type;
    bool leakage;
    double flux;
    int sleep;
  };
  for (const Case c : {Case{1, false, 20 * 1.5 * 2, 180}, Case{11, true, 3 * 1.5 * 2, 230}}) {
    SCOPED_TRACE(c.type);
    cfg_.Port2 = c.type;
    clock_.sleeps.clear();
    TTestMsg msg;
    Acquisition a = Make();
    ASSERT_EQ(a.MeasurePosition(cfg_, 3, c.leakage, msg), 1);
    ASSERT_FALSE(clock_.sleeps.empty());
    EXPECT_EQ(clock_.sleeps.front(), c.sleep);
    EXPECT_DOUBLE_EQ(msg.result[rr::kPeak], 448);
    EXPECT_DOUBLE_EQ(msg.result[rr::kDominant], 456.5);
    EXPECT_DOUBLE_EQ(msg.result[rr::kRa], 80 * 1.1 + 1.5);
    EXPECT_DOUBLE_EQ(msg.result.R(9), 13);
    EXPECT_DOUBLE_EQ(msg.result[rr::kFlux], c.flux);
    EXPECT_DOUBLE_EQ(msg.result[rr::kCct], 3000);
    EXPECT_DOUBLE_EQ(cfg_.AddX, 0.011);
    EXPECT_DOUBLE_EQ(cfg_.AddY, 0.022);
  }
  // The integration time goes to the box and the settings file.
  EXPECT_EQ(host_.Of("integrationTime").size(), 2u);
  IniFile ini(dir_ / "KQB7100.ini");
  EXPECT_EQ(ini.ReadInteger("Dian", "jifentime", -1), 50);
}

// The integration time found is written for the first position of a job and again whenever it changes; the
// positions between leave the settings file alone (the same value would be written again).
TEST_F(AcquisitionTest, TheIntegrationTimeIsWrittenWhenItChanges) {
  cfg_.Port2 = 1;
  const auto file = dir_ / "KQB7100.ini";
  Acquisition a = Make();
  TTestMsg msg;
  ASSERT_EQ(a.MeasurePosition(cfg_, 1, false, msg), 1);
  EXPECT_EQ(IniFile(file).ReadInteger("Dian", "jifentime", -1), 50);
  // Marked by hand: a position at the same time does not write the file.
  IniFile(file).WriteInteger("Dian", "jifentime", 7);
  ASSERT_EQ(a.MeasurePosition(cfg_, 2, false, msg), 1);
  EXPECT_EQ(IniFile(file).ReadInteger("Dian", "jifentime", -1), 7);
  cfg_.jifentime = 60;
  ASSERT_EQ(a.MeasurePosition(cfg_, 3, false, msg), 1);
  EXPECT_EQ(IniFile(file).ReadInteger("Dian", "jifentime", -1), 60);
  // A new job writes its first time in any case.
  IniFile(file).WriteInteger("Dian", "jifentime", 7);
  Acquisition next = Make();
  ASSERT_EQ(next.MeasurePosition(cfg_, 1, false, msg), 1);
  EXPECT_EQ(IniFile(file).ReadInteger("Dian", "jifentime", -1), 60);
}

TEST_F(AcquisitionTest, PositionMeasurementDetails) {
  // The QUARNEL measures twice; a failure shows the read-failure text.
  cfg_.Port2 = 12;
  TTestMsg msg;
  Acquisition a = Make();
  ASSERT_EQ(a.MeasurePosition(cfg_, 1, false, msg), 1);
  EXPECT_EQ(spec_.Named("quarnelColorTest").size(), 2u);
  spec_.lit = [](int, int, ResultRecord&) { return -1; };
  EXPECT_EQ(a.MeasurePosition(cfg_, 1, false, msg), 0);
  ASSERT_FALSE(host_.Of("status").empty());
  EXPECT_EQ(host_.Of("status").back().text, "光谱读取失败");
  // A position outside the arrays measures nothing.
  EXPECT_EQ(a.MeasurePosition(cfg_, 5, false, msg), 0);
  EXPECT_EQ(a.MeasurePosition(cfg_, 0, false, msg), 0);
  // The emission spectrometer adds its own offsets to the position's.
  { std::ofstream(dir_ / "ledt4.ini") << "[offset]\r\nxpara=0.003\r\nypara=-0.001\r\n"; }
  cfg_.Port2 = 13;
  cfg_.offsetx = 0.001;
  cfg_.XYAddition[1] = {0.01, 0};
  ASSERT_EQ(a.MeasurePosition(cfg_, 2, false, msg), 1);
  EXPECT_NEAR(cfg_.AddX, 0.014, 1e-12);
  EXPECT_NEAR(cfg_.AddY, -0.001, 1e-12);
}

TEST_F(AcquisitionTest, EmissionRecordConversion) {
  EmissionRecord e;
  for (int i = 0; i < EmissionRecord::kCount; ++i) e[i] = static_cast<float>(i);
  e[30] = 32767.5f;
  ResultRecord r;
  r[rr::kWindowMax] = 9;
  ConvertEmissionRecord(e, r);
  EXPECT_EQ(r[rr::kPeak], 8);
  EXPECT_EQ(r[rr::kHalfWidth], 9);
  EXPECT_EQ(r[rr::kX], 0);
  EXPECT_EQ(r[rr::kV], 3);
  EXPECT_EQ(r[rr::kDominant], 6);
  EXPECT_EQ(r[rr::kPurity], 7);
  EXPECT_EQ(r[rr::kCct], 4);
  EXPECT_EQ(r[rr::kWindowMax], 0);
  EXPECT_EQ(r[rr::kRa], 11);
  EXPECT_EQ(r[rr::kInteTime], 0);
  EXPECT_DOUBLE_EQ(r[rr::kSaturation], 32767.5 / 65535);
  EXPECT_EQ(r[rr::kSpectrum], 37);
  EXPECT_EQ(r[rr::kSpectrum + 700], 7037);
  EXPECT_EQ(r[rr::kFlux], 31);
  EXPECT_EQ(r[rr::kIntensity], 32000);
  EXPECT_EQ(r.R(1), 15);
  EXPECT_EQ(r.R(15), 29);
  // The emission spectrometer keeps its own flux; the calibration figure is its optical power x 1000.
  spec_.emission = [](int, int, EmissionRecord& x) {
    x[31] = 12;
    x[32] = 0.5f;
    x[30] = 0.5f * 65535;
    return 0;
  };
  cfg_.Port2 = 13;
  Acquisition a = Make();
  ASSERT_EQ(a.AcquireSpectrum(cfg_, 1), 0);
  EXPECT_EQ(LastAcquisition[rr::kFlux], 12);
  EXPECT_EQ(a.MeasureForCalibration(cfg_), 500);
}

TEST_F(AcquisitionTest, CalibrationMeasurementNeverTakesAFailedFigure) {
  spec_.lit = [](int n, int, ResultRecord& r) {
    r[rr::kIntensity] = 42;
    return n == 0 ? 0 : -1;
  };
  cfg_.jifentime = 0;  // no clamp for the calibration measurement
  Acquisition a = Make();
  EXPECT_EQ(a.MeasureForCalibration(cfg_), 42);
  EXPECT_EQ(spec_.Named("SetInteTime")[0].b, 0);
  EXPECT_EQ(a.MeasureForCalibration(cfg_), 0);
}

TEST_F(AcquisitionTest, OpticalPower) {
  LastAcquisition = ResultRecord{};
  for (int i = 0; i < 500; ++i) LastAcquisition[rr::kSpectrum + i] = 50;  // sum 25000
  cfg_.jifentime = 20;
  const double rate = PowerCalibrationRate(cfg_, 50);
  EXPECT_DOUBLE_EQ(rate, 0.04);
  IniFile ini(dir_ / "KQB7100.ini");
  ini.WriteFloat("dian", "powerrate", rate);
  EXPECT_DOUBLE_EQ(OpticalPowerFromSpectrum(cfg_), 50);
  EXPECT_DOUBLE_EQ(cfg_.powerrate, 0.04);
  // Nothing to divide by: 0, never infinity.
  cfg_.jifentime = 0;
  EXPECT_EQ(PowerCalibrationRate(cfg_, 50), 0);
  EXPECT_EQ(OpticalPowerFromSpectrum(cfg_), 0);
  cfg_.jifentime = 20;
  LastAcquisition = ResultRecord{};
  EXPECT_EQ(PowerCalibrationRate(cfg_, 50), 0);
}

}  // namespace
}  // namespace kqb
