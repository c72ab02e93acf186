// The library as the main program loads it, over the Lumivane and colour-library stand-ins, with the station
// simulator in this process: a 2856 K lamp for the calibration, then a white LED.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/LumivaneEmission/LumivaneEmission.h"
#include "outside/vlt/vlt.h"
#include "platform/numbers.h"
#include "sim/fixture.h"
#include "sim/simulator.h"
#include "sim/spectra.h"
#include "tests/support/dynamic_symbols.h"

namespace fs = std::filesystem;

namespace {

double Planck(double cct, double nm) { return 4.442991e19 / std::pow(nm, 5) / (std::exp(14388330.0 / cct / nm) - 1); }

// Our own colorimetry of a spectrum given at 1 nm from 280 nm.
std::vector<float> ColourOf(const std::vector<double>& g) {
  std::vector<float> wl(701), val(701), er(30);
  double m = 0;
  for (double v : g) m = std::max(m, v);
  for (int j = 0; j < 701; ++j) {
    wl[std::size_t(j)] = float(280 + j);
    val[std::size_t(j)] = float(g[std::size_t(j)] / m);
  }
  VLT_Ord3_ColorPara(wl.data(), val.data(), 701, er.data(), 0, 0.3f, 0.3f);
  return er;
}

// What a call writes on stderr: without a QApplication the adapter's message box is a line there.
template <class Call>
std::string Stderr(Call&& call) {
  std::fflush(stderr);
  char name[] = "/tmp/kqb_emission_stderr_XXXXXX";
  const int fd = ::mkstemp(name);
  const int saved = ::dup(2);
  ::dup2(fd, 2);
  call();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(fd);
  std::ifstream in(name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(name);
  return text;
}

TEST(EmissionExports, ExactlyTheTable) {
  const char* bin = std::getenv("KQB_TEST_BIN");
  const std::string lib = std::string(bin ? bin : ".") + "/libLumivaneEmission.so";
  EXPECT_EQ(
      kqb::testing::DynamicSymbols(lib),
      (std::set<std::string>{"RQ_Emission_Init", "RQ_Emission_Close", "RQ_Emission_DarkStorage", "RQ_Emission_GetData",
                             "RQ_Emission_DarkStorage_3LED", "RQ_Emission_GetData_3LED", "RQ_Emission_Calib"}));
}

TEST(EmissionColourLibrary, ReferenceSpectraAndNoLight) {
  std::vector<float> wl(701), val(701), er(30, -1.0f);
  for (int j = 0; j < 701; ++j) wl[std::size_t(j)] = float(280 + j);
  // Equal energy: x = y = 1/3.
  std::fill(val.begin(), val.end(), 1.0f);
  ASSERT_EQ(VLT_Ord3_ColorPara(wl.data(), val.data(), 701, er.data(), 0, 0.3f, 0.3f), 0);
  EXPECT_NEAR(er[0], 1.0 / 3, 1e-4);
  EXPECT_NEAR(er[1], 1.0 / 3, 1e-4);
  EXPECT_NEAR(er[4], 5455, 15);
  // No light: zeros, never NaN.
  std::fill(val.begin(), val.end(), 0.0f);
  ASSERT_EQ(VLT_Ord3_ColorPara(wl.data(), val.data(), 701, er.data(), 0, 0.3f, 0.3f), 0);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(er[std::size_t(i)], 0.0f) << i;
  // Mode 1: the chromaticity values from the x, y given; the peak and half width from the table.
  for (int j = 0; j < 701; ++j) val[std::size_t(j)] = float(std::exp(-0.5 * std::pow((280 + j - 530) / 10.0, 2)));
  ASSERT_EQ(VLT_Ord3_ColorPara(wl.data(), val.data(), 701, er.data(), 1, 0.3127f, 0.3290f), 0);
  EXPECT_FLOAT_EQ(er[0], 0.3127f);
  EXPECT_NEAR(er[4], 6504, 30);
  EXPECT_FLOAT_EQ(er[8], 530.0f);
  EXPECT_NEAR(er[9], 23.55, 0.1);  // 2.355 sigma
  // The weighting is V(λ) with its peak 1 at 555 nm.
  EXPECT_FLOAT_EQ(VLT_Ord4_Weight(555), 1.0f);
  EXPECT_NEAR(VLT_Ord4_Weight(555.5f), (1.0 + VLT_Ord4_Weight(556)) / 2, 1e-6);
  EXPECT_EQ(VLT_Ord4_Weight(300), 0.0f);
}

TEST(EmissionSim, NoSimulatorNoDevice) {
  ::unsetenv("KQB_SIM");
  EXPECT_EQ(RQ_Emission_Init(), -1);
  std::vector<float> er(7038, -7.0f);
  EXPECT_EQ(RQ_Emission_GetData(100, 2, 5, 0, 0, er.data()), -1);
  EXPECT_EQ(RQ_Emission_DarkStorage(100, 2, 5), -1);
  EXPECT_EQ(er[0], -7.0f);
}

TEST(EmissionSim, CalibratesOnALampAndMeasuresTheLedHonestly) {
  const fs::path dir = fs::temp_directory_path() / ("kqb_emission_sim_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "com");
  {
    std::ofstream lamp(dir / "lamp.csv");
    lamp << "wavelength,value\n";
    for (int nm = 240; nm <= 1000; ++nm) lamp << nm << "," << kqb::FormatShortest(Planck(2856, nm)) << "\n";
  }
  const std::string fixture =
      "[spectrometer lumivane]\nsign = direct\npixels = 2048\ncoefficients = 250, 0.36, 0, 0, 0, 0\n"
      "dark = 1000\nsaturation = 65535\nfullscale = 65535\nresponsivity = 50000\ntime_in_frame = no\n"
      "[station1]\npositions = 2\np1 = csv file=lamp.csv\np2 = white cct=4000\n";
  kqb::sim::Fixture fx;
  std::string err;
  ASSERT_TRUE(kqb::sim::ParseFixture(fixture, dir.string(), fx, err)) << err;
  kqb::sim::Simulator sim(fx);
  ASSERT_TRUE(sim.Start((dir / "com").string(), err)) << err;
  ASSERT_TRUE(sim.Listen((dir / "ctl.sock").string(), err)) << err;
  ::setenv("KQB_SIM", (dir / "ctl.sock").c_str(), 1);
  ::setenv("KQB_EMISSION_DIR", dir.c_str(), 1);

  // No calibration file yet: -1, but the device is open for the calibration.
  EXPECT_EQ(RQ_Emission_Init(), -1);
  ASSERT_EQ(RQ_Emission_DarkStorage(50, 2, 5), 0);
  float raw = 0;
  int rc = 0;
  // The lamp is out: the message box, here (no QApplication) one line on stderr.
  EXPECT_EQ(Stderr([&] { rc = RQ_Emission_Calib(50, 2, 5, 0, 2856, 1000, 0, nullptr, nullptr, &raw); }),
            "请增大积分时间!\n");
  EXPECT_EQ(rc, -1);
  ASSERT_EQ(sim.Control("LIGHT 1 1").rfind("OK", 0), 0u);
  ASSERT_EQ(RQ_Emission_Calib(50, 2, 5, 0, 2856, 1000, 0, nullptr, nullptr, &raw), 0);
  EXPECT_GT(raw, 21000);
  EXPECT_TRUE(fs::exists(dir / "Calibration/Cal_standard.vlt"));

  // The lamp again, at the calibration's time and at twice it.
  std::vector<double> planck(701);
  for (int j = 0; j < 701; ++j) planck[std::size_t(j)] = Planck(2856, 280 + j);
  const auto lampColour = ColourOf(planck);
  for (float t : {50.0f, 100.0f}) {
    SCOPED_TRACE(t);
    std::vector<float> er(7038);
    ASSERT_EQ(RQ_Emission_GetData(t, 2, 5, 0, 0, er.data()), 0);
    EXPECT_NEAR(er[kqb::er::kX], 0.4476, 0.002);  // illuminant A
    EXPECT_NEAR(er[kqb::er::kY], 0.4074, 0.002);
    EXPECT_NEAR(er[kqb::er::kX], lampColour[0], 0.0005);
    EXPECT_NEAR(er[kqb::er::kY], lampColour[1], 0.0005);
    EXPECT_NEAR(er[kqb::er::kCct], 2856, 15);
    EXPECT_GT(er[kqb::er::kRa], 98);
    EXPECT_NEAR(er[kqb::er::kWeightedSum], 1000, 5);        // the lamp's value, whatever the time
    EXPECT_NEAR(er[kqb::er::kSpectrum + 7000], 1.0, 0.02);  // the blackbody rises to 980 nm
    EXPECT_NEAR(er[kqb::er::kSpectrum + 2200] / er[kqb::er::kSpectrum + 7000], Planck(2856, 500) / Planck(2856, 980),
                0.01);
  }

  // The white LED against our own colorimetry of the simulated spectrum.
  ASSERT_EQ(sim.Control("LIGHT 1 2").rfind("OK", 0), 0u);
  const kqb::sim::Spd led = kqb::sim::Spd::White(4000);
  std::vector<double> g(701);
  for (int j = 0; j < 701; ++j) g[std::size_t(j)] = led(280 + j);
  const auto ledColour = ColourOf(g);
  std::vector<float> er(7038);
  ASSERT_EQ(RQ_Emission_GetData(50, 2, 5, 0, 0, er.data()), 0);
  EXPECT_NEAR(er[kqb::er::kX], ledColour[0], 0.002);
  EXPECT_NEAR(er[kqb::er::kY], ledColour[1], 0.002);
  EXPECT_NEAR(er[kqb::er::kCct], ledColour[4], 40);
  EXPECT_NEAR(er[kqb::er::kCct], 4000, 100);
  EXPECT_NEAR(er[kqb::er::kRa], ledColour[11], 1.5);
  EXPECT_NEAR(er[kqb::er::kDominant], ledColour[6], 1.0);
  EXPECT_GT(er[kqb::er::kRawPeak], 1000);
  EXPECT_FLOAT_EQ(er[kqb::er::kGridStep], 0.1f);

  // With an offset, x and y are exactly the target.
  std::vector<float> shifted(7038);
  ASSERT_EQ(RQ_Emission_GetData(50, 2, 5, 0.01f, -0.005f, shifted.data()), 0);
  EXPECT_EQ(shifted[kqb::er::kX], er[kqb::er::kX] + 0.01f);
  EXPECT_EQ(shifted[kqb::er::kY], er[kqb::er::kY] + -0.005f);

  // Reopened, the calibration comes from the file.
  EXPECT_EQ(RQ_Emission_Close(), 0);
  ASSERT_EQ(RQ_Emission_Init(), 0);
  std::vector<float> again(7038);
  ASSERT_EQ(RQ_Emission_GetData(50, 2, 5, 0, 0, again.data()), 0);
  EXPECT_NEAR(again[kqb::er::kX], er[kqb::er::kX], 1e-4);
  EXPECT_NEAR(again[kqb::er::kWeightedSum], er[kqb::er::kWeightedSum], er[kqb::er::kWeightedSum] * 1e-3);
  RQ_Emission_Close();

  ::unsetenv("KQB_SIM");
  ::unsetenv("KQB_EMISSION_DIR");
  sim.Stop();
  fs::remove_all(dir);
}

}  // namespace
