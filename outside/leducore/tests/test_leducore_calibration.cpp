// The leducore calibrations against the station simulator's spectrometer omni1: the intensity factor is kept in
// the settings file and holds at another time, and the standard-lamp calibration changes the caller's values
// and the files only when it succeeds; the wave data are the pixels of the last measurement.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/common/result_record.h"
#include "outside/leducore/leducore.h"
#include "platform/ini.h"
#include "platform/numbers.h"
#include "sim/spectra.h"
#include "sim/testing/sim_process.h"

namespace {

namespace fs = std::filesystem;
namespace rr = kqb::rr;
using kqb::simtest::WriteLines;

std::string Text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One station folder per process: the library takes its working folder once, at its first call. "work" is the
// working folder (settings file, lamp data), "prog" stands for the program's folder (device files).
class LeducoreCalibration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("kqb_leducore_cal_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* d : {"work", "prog", "com"}) fs::create_directories(root_ / d);
    WriteLines(root_ / "prog/Sensitive.txt", {"1100", "-0.4", "0", "0", "0", "0", "1", "36660"});
    WriteLines(root_ / "prog/Scalib_CIE.txt", std::vector<std::string>(2048, " 1.00000"));
    saved_ = fs::current_path();
    fs::current_path(root_ / "work");
    ::setenv("KQB_LEDUCORE_DIR", (root_ / "prog").c_str(), 1);
  }
  static void TearDownTestSuite() {
    fs::current_path(saved_);
    ::unsetenv("KQB_LEDUCORE_DIR");
    ::unsetenv("KQB_SIM");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // fullScale: the device's counts (the USB-library computation takes counts above 4094 as saturated, the
  // standard-lamp calibration wants a smoothed peak of 6000 counts).
  void StartSim(int fullScale) {
    const int responsivity = fullScale > 4095 ? 10000 : 2000;
    WriteLines(root_ / "fixture.txt",
               {"[sim]", "seed = 7", "[spectrometer omni1]", "sign = direct", "dark = 200",
                "fullscale = " + std::to_string(fullScale), "saturation = " + std::to_string(fullScale * 93 / 100),
                "responsivity = " + std::to_string(responsivity), "time_in_frame = no", "[station1]", "positions = 2",
                "p1 = white cct=2856", "p2 = white cct=2856 level=0.1"});
    kqb::simtest::SimOptions o;
    o.binary = kqb::simtest::FindSimulator();
    o.comDir = root_ / "com";
    o.fixture = root_ / "fixture.txt";
    o.socket = kqb::simtest::ShortSocketPath("leducal");
    o.env = {{"KQB_SIM", ""}};
    ASSERT_TRUE(sim_.Start(o)) << sim_.Output();
    ::setenv("KQB_SIM", o.socket.c_str(), 1);
    ASSERT_NE(UcoreOpen(), 0);
  }
  void SetUp() override {
    if (!fs::exists(kqb::simtest::FindSimulator())) GTEST_SKIP() << "build the kqbsim target";
  }
  void TearDown() override {
    UcoreClose();
    sim_.Stop();
  }
  void Light(const std::string& what) { ASSERT_EQ(sim_.Control("LIGHT " + what).rfind("OK", 0), 0u) << what; }
  static fs::path Work(const std::string& name) { return root_ / "work" / name; }

  static inline fs::path root_, saved_;
  kqb::simtest::SimProcess sim_;
};

TEST_F(LeducoreCalibration, IntensityFactorIsKeptInTheSettingsFile) {
  ASSERT_NO_FATAL_FAILURE(StartSim(4095));
  Light("off");
  ASSERT_EQ(ucoreGetBack(1, 100000), 0);
  Light("1 1");
  ASSERT_EQ(UcoreMcdVerify(1, 500.0f, 100000), 0);
  const kqb::IniFile ini(Work("leducore.ini"));
  EXPECT_EQ(ini.ReadInteger("DINGBIAO", "mcdtime", 0), 100);
  EXPECT_GT(ini.ReadFloat("DINGBIAO", "kmcd", 0), 0);
  // The factor holds at another integration time.
  kqb::ResultRecord rec;
  ASSERT_EQ(ucoreColorTest(1, 50000, rec.data(), 0, 0, 2), 0);
  EXPECT_NEAR(rec[rr::kIntensity], 500, 500 * 0.02);

  // No light: the factor and the file stay.
  const std::string before = Text(Work("leducore.ini"));
  Light("off");
  EXPECT_NE(UcoreMcdVerify(1, 800.0f, 100000), 0);
  EXPECT_EQ(Text(Work("leducore.ini")), before);
}

TEST_F(LeducoreCalibration, StandardLampChangesValuesAndFilesOnlyOnSuccess) {
  ASSERT_NO_FATAL_FAILURE(StartSim(65535));
  fs::remove(Work("scalib_CIE.txt"));
  WriteLines(Work("Sensitive.txt"), {"1100", "-0.4", "0", "0", "0", "0", "1", "36660"});
  fs::remove(Work("1.kqbsp"));
  const auto [lx, ly] = kqb::sim::Chromaticity(kqb::sim::Spd::White(2856));
  Light("off");
  ASSERT_EQ(ucoreGetBack(1, 100000), 0);

  struct Case {
    const char* light;
    bool lampFile;
    int code;
  };
  for (const Case& c : {Case{"1 1", false, 2}, Case{"1 2", true, 4}}) {
    SCOPED_TRACE(c.light);
    if (c.lampFile)
      WriteLines(Work("1.kqbsp"),
                 {"[Sensitive]", "s1=1100", "s2=-0.4", "s3=0", "s4=0", "s5=0", "s6=0", "[condition]", "tc=2856"});
    Light(c.light);
    double x = lx, y = ly, extra = -1;
    EXPECT_EQ(ucorekqbspset(1, 100000, &x, &y, &extra), c.code);
    EXPECT_EQ(x, lx);
    EXPECT_EQ(y, ly);
    EXPECT_EQ(extra, -1);
    EXPECT_FALSE(fs::exists(Work("scalib_CIE.txt")));
  }
  // No pointers for the lamp's chromaticity: an error.
  EXPECT_EQ(ucorekqbspset(1, 100000, nullptr, nullptr, nullptr), 3);

  Light("1 1");
  double x = lx, y = ly, extra = -1;
  ASSERT_EQ(ucorekqbspset(1, 100000, &x, &y, &extra), 0) << Text(Work("log/system.log"));
  EXPECT_NEAR(x, lx, 0.0001 + 1e-6);
  EXPECT_NE(extra, -1);
  EXPECT_NEAR(extra, 2856, 150);
  EXPECT_TRUE(fs::exists(Work("scalib_CIE.txt")));
  const kqb::IniFile ini(Work("leducore.ini"));
  EXPECT_EQ(ini.ReadString("leducore", "xpara", ""), "0");
  EXPECT_NEAR(*kqb::ParseFloat(ini.ReadString("leducore", "ypara", "x")), ly - y, 0.00005 + 1e-9);
}

TEST_F(LeducoreCalibration, WaveDataHoldsThePixelsOfTheLastMeasurement) {
  ASSERT_NO_FATAL_FAILURE(StartSim(4095));
  std::vector<double> wave(2 * 2048, -1);
  ASSERT_EQ(UcoreGetWaveData(wave.data()), 0);
  kqb::ResultRecord rec;
  auto peakCount = [&] { return *std::max_element(wave.begin() + 2048, wave.end()); };

  // The wavelength-offset tool measures with device number 0 and reads the pixels back.
  Light("1 1");
  ASSERT_EQ(ucoreColorTest(0, 100000, rec.data(), 0, 0, 2), 0);
  ASSERT_EQ(UcoreGetWaveData(wave.data()), 0);
  for (int r : {0, 1000, 2047}) EXPECT_DOUBLE_EQ(wave[std::size_t(r)], 1100 - 0.4 * r) << r;  // "Sensitive.txt"
  const double lit = peakCount();
  EXPECT_GT(lit, 1000);
  EXPECT_LE(lit, 4095);

  Light("off");
  ASSERT_EQ(ucoreColorTest(0, 100000, rec.data(), 0, 0, 2), 0);
  ASSERT_EQ(UcoreGetWaveData(wave.data()), 0);
  EXPECT_LT(peakCount(), lit / 2) << "the dark frame's counts, not the lit one's";
}

}  // namespace
