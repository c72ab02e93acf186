// The halvex exports in a host process against the station simulator (kqbsim), as the station runs them: the
// host program sits in its program folder with "Sensitive.txt" and "Scalib_CIE.txt", its working directory
// holds "halvex.ini", the spectrometer hangs on COM3 of $KQB_COMDIR and the SX-A is served on $KQB_SIM.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "drivers/common/result_record.h"
#include "drivers/halvex/tests/halvex_sim.h"
#include "outside/USB/usb.h"
#include "sim/spectra.h"

namespace {

namespace fs = std::filesystem;
using kqb::halvex_test::HalvexSim;
using kqb::halvex_test::HostRun;
using kqb::halvex_test::WriteLines;

using kqb::rr::kFlux;
using kqb::rr::kHalfWidth;
using kqb::rr::kInteTime;
using kqb::rr::kPeak;
using kqb::rr::kSpectrum;
using kqb::rr::kX;
using kqb::rr::kY;

TEST_F(HalvexSim, BackgroundThenMeasurementOfTheLitLed) {
  StartSim();
  const HostRun run =
      Host({"wavedata",  "halvex",   "ctl",    "LIGHT_off", "getback",   "3",        "100",    "2", "ctl",
            "LIGHT_1_1", "setinte",  "3",      "100",       "colortest", "3",        "0",      "0", "2",
            "2",         "wavedata", "halvex", "wavedata",  "tormix",    "wavedata", "quarnel"});
  ASSERT_EQ(run.exitCode, 0);
  // Before any measurement the pixel tables are all zero.
  EXPECT_EQ(run.lines.at(0), "wavedata halvex 0 nonzero=0 first=-1 last=-1");
  EXPECT_EQ(run.All("GetBack"), std::vector<int>{0});
  EXPECT_EQ(run.All("ColorTest"), std::vector<int>{0});
  ASSERT_EQ(run.records.size(), 1u);
  const auto& r = run.records[0];
  ASSERT_EQ(r.size(), 734u);
  EXPECT_NEAR(r[kPeak], 520, 1);
  EXPECT_NEAR(r[kHalfWidth], 25, 3);
  EXPECT_EQ(r[kInteTime], 100);  // the spectrometer was brought from 50 to 100 ms
  // The chromaticity the simulator's own colorimetry gives the LED it plays (the serial computation smooths
  // twice and weighs each pixel a pixel apart, which moves a steep green line by a few thousandths).
  const auto [x, y] = kqb::sim::Chromaticity(kqb::sim::Spd::Mono(520, 25));
  EXPECT_NEAR(r[kX], x, 0.008);
  EXPECT_NEAR(r[kY], y, 0.008);
  EXPECT_GT(r[kFlux], 0);
  EXPECT_NEAR(r[kSpectrum + 400 - 280], 0, 1e-3);  // dark level and background removed
  // The measurement filled halvex's pixel tables (wavelengths at 3 to 2040); the other libraries in the same
  // process keep their own, untouched state.
  std::string measured;
  for (const auto& l : run.lines)
    if (l.rfind("wavedata halvex", 0) == 0) measured = l;
  EXPECT_NE(measured.find("first=3 last=2040"), std::string::npos) << measured;
  EXPECT_NE(run.Find("wavedata tormix 0 nonzero=0 first=-1"), "");
  EXPECT_NE(run.Find("wavedata quarnel 0 nonzero=0 first=-1"), "");
}

TEST_F(HalvexSim, SettingsComeFromTheWorkingDirectoryAtLoad) {
  StartSim();
  WriteLines(root_ / "work/halvex.ini", {"[halvex]", "xPara=0.05", "yPara=-0.02"});
  const std::vector<std::string> calls{"ctl", "LIGHT_1_1", "setinte", "3", "100", "colortest", "3", "0", "0", "2", "2"};
  // The directory is the one at load: moving away afterwards changes nothing.
  std::vector<std::string> movingAway{"cd", (root_ / "other").string()};
  movingAway.insert(movingAway.end(), calls.begin(), calls.end());
  const HostRun shifted = Host(movingAway, "work");
  const HostRun plain = Host(calls, "other");  // no settings file there: defaults
  ASSERT_EQ(shifted.All("ColorTest"), std::vector<int>{0});
  ASSERT_EQ(plain.All("ColorTest"), std::vector<int>{0});
  EXPECT_NEAR(shifted.records[0][kX] - plain.records[0][kX], 0.05, 1e-3);
  EXPECT_NEAR(shifted.records[0][kY] - plain.records[0][kY], -0.02, 1e-3);
}

TEST_F(HalvexSim, DamagedSettingsFileFailsTheMeasurementNotTheHost) {
  StartSim();
  WriteLines(root_ / "work/halvex.ini", {"[Fct_Std_Xy]", "xFct=abcdef,0.3100,"});
  const HostRun run = Host({"ctl", "LIGHT_1_1", "setinte", "3", "100", "colortest", "3", "0", "0", "2", "2"});
  EXPECT_EQ(run.exitCode, 0);  // the library loaded
  EXPECT_EQ(run.All("ColorTest"), std::vector<int>{-3});
  // The load and the failed call are both in the library's system log, in the working directory at load.
  std::ifstream log(root_ / "work/log/system.log", std::ios::binary);
  ASSERT_TRUE(log) << "no log/system.log in the working directory";
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\][^\r\n]*\r\n)");
  std::size_t lines = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) ++lines;
  EXPECT_EQ(lines, 2u) << text;
  EXPECT_NE(text.find("]ColorTest: "), std::string::npos) << text;
}

TEST_F(HalvexSim, SilentSpectrometerTimesOutThenRecovers) {
  StartSim();
  const auto t0 = std::chrono::steady_clock::now();
  const HostRun run = Host({"ctl", "LIGHT_1_1", "setinte", "3", "100", "ctl", "FAULT_serial_NOREPLY_once", "colortest",
                            "3", "0", "0", "2", "2", "colortest", "3", "0", "0", "2", "2"});
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.All("ColorTest"), (std::vector<int>{-1, 0}));
  ASSERT_EQ(run.records.size(), 2u);
  EXPECT_EQ(run.records[0][kPeak], 0);  // untouched
  EXPECT_NEAR(run.records[1][kPeak], 520, 1);
  EXPECT_GE(elapsed, std::chrono::seconds(30));  // the frame was awaited for its full time-out
}

TEST_F(HalvexSim, FrameModesAndSplitFramesOnTheLine) {
  StartSim();
  // Frame modes 1 and 3 (1024 and 512 values, each stored two or four times), and a mode 2 frame that arrives in
  // two pieces 200 ms apart.
  const HostRun run = Host({"ctl",       "LIGHT_1_1",
                            "setinte",   "4",
                            "100",       "colortest",
                            "4",         "0",
                            "0",         "2",
                            "1",         "setinte",
                            "6",         "100",
                            "colortest", "6",
                            "0",         "0",
                            "2",         "3",
                            "ctl",       "FAULT_serial_split_200_once",
                            "setinte",   "3",
                            "100",       "colortest",
                            "3",         "0",
                            "0",         "2",
                            "2"});
  ASSERT_EQ(run.All("ColorTest"), (std::vector<int>{0, 0, 0}));
  for (const auto& r : run.records) {
    EXPECT_NEAR(r[kPeak], 520, 2);
    EXPECT_EQ(r[kInteTime], 100);
  }
}

TEST_F(HalvexSim, NoSpectrometerOnThePort) {
  StartSim();
  const HostRun run = Host({"setinte", "5", "100", "colortest", "5", "0", "0", "2", "2", "getback", "5", "100", "2"});
  EXPECT_EQ(run.All("ColorTest"), std::vector<int>{-1});
  EXPECT_EQ(run.All("GetBack"), std::vector<int>{-1});
}

TEST_F(HalvexSim, SxaThroughTheUsbLibrary) {
  StartSim();
  const HostRun run = Host(
      {"ctl", "LIGHT_1_1", "usbsetinte", "1", "100", "usbcolortest", "100", "0", "0", "2", "usbsetinte", "2", "100"});
  EXPECT_EQ(run.All("usbSetInteTime"), (std::vector<int>{0, -1}));  // device 2 does not exist
  ASSERT_EQ(run.All("usbColorTest"), std::vector<int>{0});
  const auto& r = run.records.at(0);
  EXPECT_NEAR(r[kPeak], 520, 1.5);
  EXPECT_EQ(r[kInteTime], 100);
  EXPECT_EQ(r[kFlux], 0);
  const auto [x, y] = kqb::sim::Chromaticity(kqb::sim::Spd::Mono(520, 25));
  EXPECT_NEAR(r[kX], x, 0.005);
  EXPECT_NEAR(r[kY], y, 0.005);
}

TEST_F(HalvexSim, SxaWithoutSimulatorReportsNoDevice) {
  const HostRun run = Host({"usbcolortest", "100", "0", "0", "2", "usbgetback", "100", "usbsetinte", "1", "100"},
                           "work", /*withSim=*/false);
  EXPECT_EQ(run.All("usbColorTest"), std::vector<int>{-1});
  EXPECT_EQ(run.All("usbGetBack"), std::vector<int>{0});
  EXPECT_EQ(run.All("usbSetInteTime"), std::vector<int>{-1});
}

TEST(UsbStandIn, NoDeviceWithoutSimulator) {
  for (const char* sim : {"", "/nonexistent/kqb-sim.sock"}) {
    if (*sim) ::setenv("KQB_SIM", sim, 1);
    else ::unsetenv("KQB_SIM");
    EXPECT_EQ(USB_OPEN(1), 0) << sim;
    EXPECT_EQ(USB_SET_INTE(100), 0);
    EXPECT_EQ(USB_SET_AVER(1), 0);
    EXPECT_EQ(USB_SET_BOXCAR(3), 0);
    std::vector<double> a(2048, -1), b(2048, -1);
    EXPECT_EQ(USB_READ(a.data(), b.data()), 0);
    EXPECT_EQ(a[0], -1);
    EXPECT_TRUE(USB_CLOSE());
  }
  ::unsetenv("KQB_SIM");
}

}  // namespace
