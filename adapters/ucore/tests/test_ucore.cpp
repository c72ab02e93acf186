// ucore over the OmniDriver stand-in, served by the station simulator in this process.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/ucore/ucore.h"
#include "outside/omnidriver/omnidriver_simctl.h"
#include "sim/fixture.h"
#include "sim/simulator.h"
#include "tests/support/dynamic_symbols.h"

namespace fs = std::filesystem;

namespace {

// The debug texts are part of what is tested: keep the sink talking.
const bool kLoud = [] {
  ::unsetenv("KQB_LOG_QUIET");
  return true;
}();

constexpr unsigned char kSentinel = 0xA5;

bool Contains(const std::vector<std::string>& log, const std::vector<std::string>& seq) {
  std::size_t k = 0;
  for (const auto& l : log)
    if (k < seq.size() && l == seq[k]) ++k;
  return k == seq.size();
}

int Count(const std::vector<std::string>& log, const std::string& s) {
  int n = 0;
  for (const auto& l : log) n += l == s;
  return n;
}

class Ucore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kqb_ucore_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "com");
    saved_ = fs::current_path();
    fs::current_path(dir_);
    kqb::sim::Fixture fx;
    std::string err;
    const std::string text =
        "[spectrometer omni1]\nsign = direct\npixels = 2048\ncoefficients = 340, 0.3, 0.00002, 0, 0, 0\n"
        "dark = 1000\nsaturation = 60000\nfullscale = 65535\nresponsivity = 20000\ntime_in_frame = no\n"
        "[station1]\npositions = 1\np1 = mono peak=520 width=25\n";
    ASSERT_TRUE(kqb::sim::ParseFixture(text, dir_.string(), fx, err)) << err;
    sim_ = std::make_unique<kqb::sim::Simulator>(fx);
    ASSERT_TRUE(sim_->Start((dir_ / "com").string(), err)) << err;
    const std::string sock = (dir_ / "ctl.sock").string();
    ASSERT_TRUE(sim_->Listen(sock, err)) << err;
    ::setenv("KQB_SIM", sock.c_str(), 1);
    omni::simctl::Reset();
  }
  void TearDown() override {
    CloseUsbGpData();
    omni::simctl::Reset();
    ::unsetenv("KQB_SIM");
    if (sim_) sim_->Stop();
    fs::current_path(saved_);
    fs::remove_all(dir_);
  }
  void WriteIni(const std::string& body) {
    std::ofstream(dir_ / "leducore.ini") << "[leducore]\r\nSetType=1\r\n[USBDataPara]\r\n" << body;
  }
  static void Fill(void* p, std::size_t n) { std::memset(p, kSentinel, n); }
  static bool Untouched(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
      if (b[i] != kSentinel) return false;
    return true;
  }

  fs::path dir_, saved_;
  std::unique_ptr<kqb::sim::Simulator> sim_;
};

TEST(UcoreExports, ExactlyTheThreeCalls) {
  const char* bin = std::getenv("KQB_TEST_BIN");
  const std::string lib = std::string(bin ? bin : ".") + "/libucore.so";
  EXPECT_EQ(kqb::testing::DynamicSymbols(lib),
            (std::set<std::string>{"OpenUsbGpData", "GetUsbGpData", "CloseUsbGpData"}));
}

TEST_F(Ucore, DefaultsOpenTheCoolerAndMeasureTheLitLed) {
  // No "leducore.ini": averaging 2, boxcar 3, cooler on at -20 °C.
  UsbGpInfo info;
  Fill(&info, sizeof info);
  testing::internal::CaptureStderr();
  ASSERT_EQ(OpenUsbGpData(&info), 1);  // one spectrometer found
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Set TE:-20"), std::string::npos);
  EXPECT_EQ(info.pixelCount, 2048);
  EXPECT_EQ(info.maximumIntensity, 65535);
  EXPECT_EQ(info.reserved, int32_t(0xA5A5A5A5));  // not written
  EXPECT_STREQ(info.name, "KQB-OMNI-SIM");
  EXPECT_STREQ(info.serial, "OMS-omni1");
  const double c[6] = {340, 0.3, 0.00002, 0, 0, 0};
  double got[6];
  std::memcpy(got, reinterpret_cast<const unsigned char*>(&info) + offsetof(UsbGpInfo, wavelengthCoefficients),
              sizeof got);
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(got[i], c[i]);
  const auto open = omni::simctl::CallLog();
  EXPECT_TRUE(Contains(open, {"Wrapper()", "openAllSpectrometers()", "setCorrectForDetectorNonlinearity(0,true)",
                              "getCalibrationCoefficientsFromBuffer(0)", "getSerialNumber(0)", "getName(0)",
                              "getNumberOfPixels(0)", "getMaximumIntensity(0)", "setScansToAverage(0,1)",
                              "setCorrectForElectricalDark(0,1)", "isFeatureSupportedThermoElectric(0)",
                              "setDetectorSetPointCelsius(-20)", "setTECEnable(true)", "setFanEnable(true)"}));
  EXPECT_EQ(Count(open, "getFeatureControllerThermoElectric(0)"), 3);  // one controller per call
  EXPECT_EQ(Count(open, "setCorrectForDetectorNonlinearity(0,false)"), 0);

  omni::simctl::ClearCallLog();
  ASSERT_EQ(sim_->Control("LIGHT 1 1").rfind("OK", 0), 0u);
  auto data = std::make_unique<UsbGpData>();
  testing::internal::CaptureStderr();
  ASSERT_EQ(GetUsbGpData(2048, 100000, data.get()), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("-20.00"), std::string::npos);
  EXPECT_TRUE(
      Contains(omni::simctl::CallLog(), {"setIntegrationTime(0,100000)", "setScansToAverage(0,2)",
                                         "setBoxcarWidth(0,3)", "getDetectorTemperatureCelsius()", "getSpectrum(0)"}));
  EXPECT_DOUBLE_EQ(data->temperature, -20.0);  // the cooled detector, not the board
  // The line at 520 nm: pixel (520 - 340) / 0.3 roughly; electrical dark taken off, so unlit pixels read ~0.
  int peak = 0;
  for (int i = 1; i < 2048; ++i)
    if (data->slot2048[i] > data->slot2048[peak]) peak = i;
  const double nm = 340 + 0.3 * peak + 0.00002 * peak * peak;
  EXPECT_NEAR(nm, 520, 1.5);
  EXPECT_NEAR(data->slot2048[peak], 20000, 1000);
  EXPECT_NEAR(data->slot2048[2000], 0, 1);
  EXPECT_EQ(CloseUsbGpData(), 0);
  EXPECT_TRUE(omni::simctl::CoolerOn());  // closing leaves the cooler as it was
}

TEST_F(Ucore, SettingsFromTheIniFile) {
  struct Case {
    std::string ini;
    bool thermoElectric;
    std::vector<std::string> openCalls;
    int avg, box;
    double temperature;
  };
  const std::vector<Case> cases = {
      {"dp_tec=0\r\ndp_avg=5\r\ndp_boxcar=0\r\n", true, {"setTECEnable(false)", "setFanEnable(false)"}, 5, 0, 24.5},
      {"dp_tec=1\r\ndp_tecvalue=-10\r\n", true, {"setDetectorSetPointCelsius(-10)", "setTECEnable(true)"}, 2, 3, -10},
      {"dp_tec=1\r\n", false, {}, 2, 3, 24.5},  // no cooler: the board sensor
      {"dp_tec=2\r\n", false, {}, 2, 3, 24.5},
      {"dp_avg=abc\r\n", true, {"setTECEnable(true)"}, 2, 3, -20},  // unconvertible: the default
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    omni::simctl::Reset();
    omni::simctl::Device d;
    d.thermoElectric = c.thermoElectric;
    omni::simctl::Configure(d);
    WriteIni(c.ini);
    UsbGpInfo info{};
    ASSERT_EQ(OpenUsbGpData(&info), 1);
    const auto log = omni::simctl::CallLog();
    EXPECT_TRUE(Contains(log, c.openCalls));
    if (!c.thermoElectric) {
      EXPECT_EQ(Count(log, "getFeatureControllerThermoElectric(0)"), 0);
    }
    if (c.openCalls.empty() || c.openCalls[0] == "setTECEnable(false)") {
      EXPECT_EQ(Count(log, "setTECEnable(true)"), 0);
    }
    omni::simctl::ClearCallLog();
    auto data = std::make_unique<UsbGpData>();
    ASSERT_EQ(GetUsbGpData(2048, 50000, data.get()), 0);
    EXPECT_TRUE(Contains(omni::simctl::CallLog(),
                         {"setIntegrationTime(0,50000)", "setScansToAverage(0," + std::to_string(c.avg) + ")",
                          "setBoxcarWidth(0," + std::to_string(c.box) + ")"}));
    EXPECT_DOUBLE_EQ(data->temperature, c.temperature);
    EXPECT_EQ(CloseUsbGpData(), 0);
  }
}

TEST_F(Ucore, TextsAreCutAndCoefficientsPadded) {
  struct Case {
    std::vector<double> coefficients;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {{1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6}},
      {{1, 2, 3, 4}, {1, 2, 3, 4, 0, 0}},
      {{}, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    omni::simctl::Device d;
    d.name = "ABCDEFGHIJKLMNOPQRSTUVWXY";  // 25 characters
    d.serial = "0123456789012345678";      // exactly 19
    d.coefficients = c.coefficients;
    omni::simctl::Configure(d);
    UsbGpInfo info;
    Fill(&info, sizeof info);
    ASSERT_EQ(OpenUsbGpData(&info), 1);
    EXPECT_EQ(std::string(info.name), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(std::string(info.serial), "0123456789012345678");
    double got[6];
    std::memcpy(got, reinterpret_cast<const unsigned char*>(&info) + offsetof(UsbGpInfo, wavelengthCoefficients),
                sizeof got);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], c.expected[std::size_t(i)]) << i;
    EXPECT_EQ(CloseUsbGpData(), 0);
  }
}

TEST_F(Ucore, OnlyTheChosenSlotIsWritten) {
  struct Case {
    int pixelCount;
    std::size_t offset, written;  // bytes from the start, doubles written (the device delivers 2048)
  };
  const std::vector<Case> cases = {
      {3648, 0, 2048},      // fewer delivered than the slot holds: the rest keeps its contents
      {1024, 29184, 1024},  // more delivered: cut to the slot
      {0, 29184, 1024},    {4096, 29184, 1024}, {1044, 37376, 1044},
      {2048, 45728, 2048}, {651, 62112, 651},   {2068, 67320, 2048},
  };
  WriteIni("dp_tec=0\r\n");
  UsbGpInfo info{};
  ASSERT_EQ(OpenUsbGpData(&info), 1);
  ASSERT_EQ(sim_->Control("LIGHT 1 1").rfind("OK", 0), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pixelCount);
    auto data = std::make_unique<UsbGpData>();
    Fill(data.get(), sizeof *data);
    ASSERT_EQ(GetUsbGpData(c.pixelCount, 20000, data.get()), 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.get());
    const std::size_t end = c.offset + c.written * sizeof(double);
    EXPECT_TRUE(Untouched(bytes, c.offset));
    EXPECT_TRUE(Untouched(bytes + end, offsetof(UsbGpData, temperature) - end));
    EXPECT_FALSE(Untouched(bytes + end - sizeof(double), sizeof(double)));  // the last value written
    EXPECT_EQ(data->temperature, 24.5);
  }
}

TEST_F(Ucore, OpenStateMachine) {
  auto data = std::make_unique<UsbGpData>();
  EXPECT_EQ(GetUsbGpData(2048, 1000, data.get()), -1);
  EXPECT_EQ(CloseUsbGpData(), -1);

  WriteIni("dp_avg=4\r\n");
  UsbGpInfo info{};
  ASSERT_EQ(OpenUsbGpData(&info), 1);
  WriteIni("dp_avg=9\r\n");  // not reread by a second open
  UsbGpInfo again;
  Fill(&again, sizeof again);
  omni::simctl::ClearCallLog();
  EXPECT_EQ(OpenUsbGpData(&again), 1);
  EXPECT_TRUE(Untouched(&again, sizeof again));
  EXPECT_TRUE(omni::simctl::CallLog().empty());
  ASSERT_EQ(GetUsbGpData(2048, 1000, data.get()), 0);
  EXPECT_EQ(Count(omni::simctl::CallLog(), "setScansToAverage(0,4)"), 1);
  EXPECT_EQ(CloseUsbGpData(), 0);
  EXPECT_EQ(CloseUsbGpData(), -1);

  // No spectrometer found: the count, nothing kept, the record untouched.
  omni::simctl::Device none;
  none.count = 0;
  omni::simctl::Configure(none);
  Fill(&info, sizeof info);
  EXPECT_EQ(OpenUsbGpData(&info), 0);
  EXPECT_TRUE(Untouched(&info, sizeof info));
  EXPECT_EQ(GetUsbGpData(2048, 1000, data.get()), -1);
  EXPECT_EQ(CloseUsbGpData(), -1);
}

TEST_F(Ucore, NoSimulatorNoDevice) {
  ::unsetenv("KQB_SIM");
  UsbGpInfo info;
  Fill(&info, sizeof info);
  EXPECT_EQ(OpenUsbGpData(&info), 0);
  EXPECT_TRUE(Untouched(&info, sizeof info));
  auto data = std::make_unique<UsbGpData>();
  EXPECT_EQ(GetUsbGpData(2048, 1000, data.get()), -1);
}

TEST_F(Ucore, BoardSensorErrorGivesZeroAndADebugText) {
  omni::simctl::Device d;
  d.boardTemperatureError = "boom";
  omni::simctl::Configure(d);
  WriteIni("dp_tec=0\r\n");
  UsbGpInfo info{};
  ASSERT_EQ(OpenUsbGpData(&info), 1);
  auto data = std::make_unique<UsbGpData>();
  data->temperature = 99;
  testing::internal::CaptureStderr();
  ASSERT_EQ(GetUsbGpData(2048, 1000, data.get()), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Get PCB temprature failed :boom"), std::string::npos);
  EXPECT_EQ(data->temperature, 0.0);
  EXPECT_EQ(CloseUsbGpData(), 0);

  // A long message: the debug text is cut to 255 characters in all. The cooler's reading still wins.
  d.boardTemperatureError = std::string(400, 'x');
  omni::simctl::Configure(d);
  WriteIni("dp_tec=1\r\n");
  ASSERT_EQ(OpenUsbGpData(&info), 1);
  testing::internal::CaptureStderr();
  ASSERT_EQ(GetUsbGpData(2048, 1000, data.get()), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  const auto at = err.find("Get PCB temprature failed :");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(err.find('\n', at) - at, 255u);
  EXPECT_EQ(data->temperature, -20.0);
}

TEST_F(Ucore, KitErrorsEndAtTheBoundary) {
  // A raised error during the open: -3, nothing kept open, the record untouched.
  omni::simctl::Device d;
  d.raiseIn = "getName";
  omni::simctl::Configure(d);
  UsbGpInfo info;
  Fill(&info, sizeof info);
  EXPECT_EQ(OpenUsbGpData(&info), -3);
  EXPECT_TRUE(Untouched(&info, sizeof info));
  EXPECT_EQ(CloseUsbGpData(), -1);
  EXPECT_EQ(omni::simctl::CallLog().back(), "~Wrapper()");

  // A raised error during an acquisition: -3 and the record untouched; the device stays open.
  d.raiseIn.clear();
  d.spectrumError = "line lost";
  omni::simctl::Configure(d);
  ASSERT_EQ(OpenUsbGpData(&info), 1);
  auto data = std::make_unique<UsbGpData>();
  Fill(data.get(), sizeof *data);
  EXPECT_EQ(GetUsbGpData(2048, 1000, data.get()), -3);
  EXPECT_TRUE(Untouched(data.get(), sizeof *data));
  d.spectrumError.clear();
  omni::simctl::Configure(d);
  // The largest integration time the caller can pass: the kit rounds it to milliseconds without overflowing,
  // and the spectrometer refuses a time that long.
  EXPECT_EQ(GetUsbGpData(2048, std::numeric_limits<int>::max(), data.get()), -3);
  EXPECT_TRUE(Untouched(data.get(), sizeof *data));
  d.raiseIn = "closeAllSpectrometers";
  omni::simctl::Configure(d);
  EXPECT_EQ(CloseUsbGpData(), -3);
  EXPECT_EQ(CloseUsbGpData(), -1);  // released anyway
}

}  // namespace
