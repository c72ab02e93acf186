// The halvex calibration exports in a host process against the station simulator: the tables and factors they
// write, the dark-spectrum series with a spectrometer that stops answering, and what a failed call leaves alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/common/cie_tables.h"
#include "drivers/common/result_record.h"
#include "drivers/halvex/tests/halvex_sim.h"
#include "platform/ini.h"
#include "platform/numbers.h"
#include "sim/spectra.h"

namespace {

namespace fs = std::filesystem;
using kqb::halvex_test::HalvexSim;
using kqb::halvex_test::HostRun;
using kqb::halvex_test::WriteLines;
namespace rr = kqb::rr;

std::string Text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(Text(p));
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

double StationPlanck(double nm, double k) {
  return 3.74177e20 / ((std::pow(2.7182, 1.4388e7 / (k * nm)) - 1) * std::pow(nm, 5));
}

double Lambda(int n) { return 1100 - 0.4 * n; }

// The numbers of a host line "name v1 v2 ...".
std::vector<double> Numbers(const std::string& line) {
  std::istringstream in(line);
  std::string name;
  in >> name;
  std::vector<double> v;
  double d;
  while (in >> d) v.push_back(d);
  return v;
}

class HalvexCalibrationSim : public HalvexSim {
 protected:
  fs::path Work(const std::string& name) const { return root_ / "work" / name; }
  fs::path Prog(const std::string& name) const { return root_ / "prog" / name; }
};

// ------------------------------------------------------------------------------------ dark-spectrum series

TEST_F(HalvexCalibrationSim, ReadBackFilesAtTheirTimes) {
  StartSim();
  // A lit LED makes the time of each frame visible: its counts grow with the integration time.
  const HostRun run = Host({"ctl", "LIGHT_1_1", "readback", "3", "2", "ctl", "STATE"});
  ASSERT_EQ(run.All("ReadBack"), std::vector<int>{0});
  const int peakLine = 1450;  // pixel 1451 at 519.6 nm
  std::vector<double> perMs;
  for (int t : {10, 25, 50, 100, 200, 400, 800, 1200, 2400}) {
    const auto lines = Lines(Work("time_" + std::to_string(t) + ".jf"));
    ASSERT_EQ(lines.size(), 2042u) << t;
    EXPECT_TRUE(std::regex_match(lines[peakLine], std::regex(R"(\d+\.\d{5})"))) << lines[peakLine];
    EXPECT_EQ(lines[20], "0.00000") << "dark pixel";
    if (t <= 200) perMs.push_back(*kqb::ParseFloat(lines[peakLine]) / t);
  }
  for (double v : perMs) EXPECT_NEAR(v, perMs.back(), perMs.back() * 0.02);
  std::string state;
  for (const auto& l : run.lines)
    if (l.find(" time=") != std::string::npos) state = l;
  EXPECT_NE(state.find(" time=2400 "), std::string::npos) << state;
}

TEST_F(HalvexCalibrationSim, ReadBackFailingTime) {
  StartSim();
  // The spectrometer stops answering once it has been set to 100 ms, after the third file.
  std::string faultAnswer;
  const HostRun run = Host({"readback", "3", "2"}, "work", true, [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Control("STATE").find(" time=100 ") != std::string::npos) {
        faultAnswer = Control("FAULT serial NOREPLY");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  ASSERT_EQ(faultAnswer.rfind("OK", 0), 0u) << "the spectrometer was never set to 100 ms: " << faultAnswer;
  EXPECT_EQ(run.All("ReadBack"), std::vector<int>{100});
  for (int t : {10, 25, 50}) EXPECT_EQ(Lines(Work("time_" + std::to_string(t) + ".jf")).size(), 2042u) << t;
  for (int t : {100, 200, 400, 800, 1200, 2400})
    EXPECT_FALSE(fs::exists(Work("time_" + std::to_string(t) + ".jf"))) << t;
}

// ------------------------------------------------------------------------------------ responsivity tables

TEST_F(HalvexCalibrationSim, ConverionTableBesideTheProgram) {
  StartSim();
  const HostRun run = Host({"ctl", "LIGHT_1_1", "converion", "3", "2856", "100", "2"});
  ASSERT_EQ(run.All("converion"), std::vector<int>{0});
  const auto lines = Lines(Prog("Scalib_CIE.txt"));
  ASSERT_EQ(lines.size(), 2040u);
  for (const auto& l : lines) ASSERT_TRUE(std::regex_match(l, std::regex(R"( \d\.\d{5})"))) << l;
  // Pixels without light count as 15; near the LED's peak the factor is far below 1.
  EXPECT_EQ(lines[2039], kqb::FormatC("%8.5f", StationPlanck(Lambda(2040), 2856) / 15));
  EXPECT_EQ(lines[20], " 2.00000") << "a dark pixel at 1091.6 nm: above 2, stored as 2";
  EXPECT_LT(*kqb::ParseFloat(lines[1450]), 0.2);
  EXPECT_FALSE(fs::exists(Work("Scalib_CIE.txt")));

  // No spectrometer on the port, a lamp without temperature, the SX-A without a device: the table stays.
  const std::string before = Text(Prog("Scalib_CIE.txt"));
  const HostRun failed = Host({"ctl", "LIGHT_1_1", "converion", "5", "2856", "100", "2", "converion", "3", "0",
                               "100", "2",         "converion", "3", "-5",   "100", "2", "readback",  "5", "2"});
  EXPECT_EQ(failed.All("converion"), (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(failed.All("ReadBack"), std::vector<int>{10}) << "no spectrometer: the first time fails";
  EXPECT_FALSE(fs::exists(Work("time_10.jf")));
  const HostRun noUsb = Host({"usbconverion", "2856", "100"}, "work", /*withSim=*/false);
  EXPECT_EQ(noUsb.All("usbconverion"), std::vector<int>{-1});
  EXPECT_EQ(Text(Prog("Scalib_CIE.txt")), before);

  // The SX-A with its device writes its own table.
  const HostRun usb = Host({"ctl", "LIGHT_1_1", "usbconverion", "2856", "100"});
  EXPECT_EQ(usb.All("usbconverion"), std::vector<int>{0});
  EXPECT_EQ(Lines(Prog("Scalib_CIE.txt")).size(), 2040u);
  EXPECT_NE(Text(Prog("Scalib_CIE.txt")), before);
}

// ------------------------------------------------------------------------------------ photometric factors

TEST_F(HalvexCalibrationSim, VerifyFactorsHoldAtAnotherTime) {
  StartSim();
  // The main program passes its frame mode (2 for this 2048-pixel spectrometer) as the fourth argument.
  const HostRun run =
      Host({"ctl", "LIGHT_1_1", "mcdverify", "3",   "500",       "100", "2", "mlmverify", "3", "1.25", "100",
            "2",   "setinte",   "3",         "200", "colortest", "3",   "0", "0",         "2", "2"});
  ASSERT_EQ(run.All("McdVerify"), std::vector<int>{0});
  ASSERT_EQ(run.All("MlmVerify"), std::vector<int>{0});
  ASSERT_EQ(run.records.size(), 1u);
  const auto& r = run.records[0];
  EXPECT_EQ(r[rr::kInteTime], 200);
  EXPECT_NEAR(r[rr::kIntensity], 500, 500 * 1e-3);
  EXPECT_NEAR(r[rr::kFlux], 1.25, 1.25 * 1e-3);
  const kqb::IniFile ini(Work("halvex.ini"));
  EXPECT_EQ(ini.ReadInteger("DINGBIAO", "mcdtime", 0), 100);
  EXPECT_EQ(ini.ReadInteger("DINGBIAO", "mlmtime", 0), 100);
  EXPECT_GT(ini.ReadFloat("DINGBIAO", "kmcd", 0), 0);

  // A measurement that fails (no spectrometer) or sees no light changes no factor.
  const std::string before = Text(Work("halvex.ini"));
  const HostRun failed =
      Host({"mlmverify", "5", "1", "100", "2", "ctl", "LIGHT_off", "mwverify", "3", "1", "100", "2"});
  EXPECT_EQ(failed.All("MlmVerify"), std::vector<int>{-1});
  EXPECT_EQ(failed.All("MwVerify"), std::vector<int>{-1});
  EXPECT_EQ(Text(Work("halvex.ini")), before);
}

// ------------------------------------------------------------------------------------ standard lamp

TEST_F(HalvexCalibrationSim, KqbspsetOnAStandardLamp) {
  WriteLines(root_ / "fixture.txt",
             {"[sim]", "seed = 7", "[spectrometer serial]", "port = 3", "initial_time = 100", "[station1]",
              "positions = 2", "p1 = white cct=2856", "p2 = white cct=2856 level=0.5"});
  StartSim();
  // The working folder's own "Sensitive.txt" names the standard-lamp file "1.kqbsp": the device's wavelength
  // polynomial, reference factors 1 at 2856 K.
  WriteLines(Work("Sensitive.txt"), {"1100", "-0.4", "0", "0", "0", "0", "1", "36660"});
  WriteLines(Work("1.kqbsp"),
             {"[Sensitive]", "s1=1100", "s2=-0.4", "s3=0", "s4=0", "s5=0", "s6=0", "[condition]", "tc=2856"});
  const auto [lx, ly] = kqb::sim::Chromaticity(kqb::sim::Spd::White(2856));
  const std::string xs = kqb::FormatC("%.6f", lx), ys = kqb::FormatC("%.6f", ly);
  // As the colour calibration job runs it: the dark spectrum first (which also sets the frame mode), then the
  // lamp; the half-bright lamp is too weak.
  const HostRun run =
      Host({"ctl", "LIGHT_off", "getback", "3",   "100",       "2",        "ctl", "LIGHT_1_2", "kqbspset", "3",
            "100", xs,          ys,        "ctl", "LIGHT_1_1", "kqbspset", "3",   "100",       xs,         ys});
  ASSERT_EQ(run.All("GetBack"), std::vector<int>{0});
  ASSERT_EQ(run.All("kqbspset"), (std::vector<int>{4, 0})) << Text(Work("log/system.log"));
  std::vector<std::vector<double>> calls;
  for (const auto& l : run.lines)
    if (l.rfind("kqbspset", 0) == 0) calls.push_back(Numbers(l));
  ASSERT_EQ(calls.size(), 2u);
  // Too weak: the caller's values are left as they were.
  EXPECT_DOUBLE_EQ(calls[0][1], std::stod(xs));
  EXPECT_EQ(calls[0][3], -1);
  // Calibrated: the measured x lies within the tolerance of the lamp's, the temperature near the lamp's.
  EXPECT_NEAR(calls[1][1], lx, 0.0001 + 1e-6);
  EXPECT_NEAR(calls[1][2], ly, 0.01);
  EXPECT_NEAR(calls[1][3], 2856, 150);

  const auto table = Lines(Work("scalib_CIE.txt"));
  ASSERT_EQ(table.size(), 2048u);
  for (const auto& l : table) ASSERT_TRUE(std::regex_match(l, std::regex(R"(\d\.\d{8})"))) << l;
  const kqb::IniFile ini(Work("halvex.ini"));
  EXPECT_EQ(ini.ReadString("halvex", "xpara", ""), "0");
  const std::string ypara = ini.ReadString("halvex", "ypara", "");
  EXPECT_TRUE(std::regex_match(ypara, std::regex(R"(-?0(\.\d{1,4})?)"))) << ypara;
  EXPECT_NEAR(*kqb::ParseFloat(ypara), std::stod(ys) - calls[1][2], 0.00005 + 1e-9);
}

TEST_F(HalvexCalibrationSim, KqbspsetWithoutLampFileOrFrame) {
  StartSim();
  WriteLines(Work("Sensitive.txt"), {"1100", "-0.4", "0", "0", "0", "0", "7", "36660"});  // "7.kqbsp" is missing
  const HostRun run = Host({"ctl", "LIGHT_off", "getback", "3", "100", "2", "ctl", "LIGHT_1_1", "kqbspset", "3", "100",
                            "0.3", "0.3", "kqbspset", "5", "100", "0.3", "0.3"});
  EXPECT_EQ(run.All("kqbspset"), (std::vector<int>{2, 3}));
  EXPECT_FALSE(fs::exists(Work("scalib_CIE.txt")));
  EXPECT_FALSE(fs::exists(Work("halvex.ini")));
  // Straight after load no frame mode is known yet: an error, not a calibration from nothing.
  const HostRun fresh = Host({"ctl", "LIGHT_1_1", "kqbspset", "3", "100", "0.3", "0.3"});
  EXPECT_EQ(fresh.All("kqbspset"), std::vector<int>{3});
  const std::string log = Text(Work("log/system.log"));
  EXPECT_NE(log.find("ucorekqbspset"), std::string::npos) << log;
}

// ------------------------------------------------------------------------------------ read-outs by value

TEST_F(HalvexCalibrationSim, ReadLmRecordByValue) {
  StartSim();
  const HostRun run =
      Host({"ctl", "LIGHT_1_1", "setinte", "3",       "100", "colortest", "3",   "0",       "0",   "2",
            "2",   "readlmw",   "1.5",     "readlms", "380", "780",       "2.5", "readlms", "500", "600",
            "2.5", "readlms",   "500",     "500",     "1",   "readlms",   "370", "500",     "1"});
  ASSERT_EQ(run.records.size(), 1u);
  const auto& r = run.records[0];
  auto at = [&](int nm) { return r[static_cast<std::size_t>(rr::kSpectrum + nm - 280)]; };
  double s = 0, w = 0, band = 0;
  for (int nm = 380; nm <= 780; nm += 10) {
    s += kqb::cie::PhotopicV(nm) * at(nm);
    w += at(nm);
    if (nm >= 500 && nm <= 600) band += kqb::cie::PhotopicV(nm) * at(nm);
  }
  for (int nm = 781; nm <= 980; ++nm) w += at(nm);
  ASSERT_GT(s, 0);
  std::vector<double> lms;
  for (const auto& l : run.lines)
    if (l.rfind("ReadLmS", 0) == 0) lms.push_back(Numbers(l).at(0));
  ASSERT_EQ(lms.size(), 4u);
  EXPECT_NEAR(Numbers(run.Find("ReadLmW")).at(0), w * 1.5 * 1000 / s / 683, 1e-9 * w * 1.5 * 1000 / s / 683);
  EXPECT_NEAR(lms[0], 2.5, 1e-12);
  EXPECT_NEAR(lms[1], band * 2.5 / s, 1e-12);
  EXPECT_EQ(lms[2], -1);
  EXPECT_EQ(lms[3], -2);
}

}  // namespace
