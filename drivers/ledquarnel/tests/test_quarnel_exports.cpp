// The ledquarnel exports in a host process against the station simulator (kqbsim), through the EZ-USB stand-in:
// the host sits in its program folder with "Sensitive.txt" and "Scalib_CIE.txt", its working directory holds
// the settings and the log, and the spectrometer "ezusb0" is served on $KQB_SIM. Also the stand-in's own calls.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/common/result_record.h"
#include "outside/ezusb/ezusb.h"
#include "sim/spectra.h"
#include "sim/testing/sim_process.h"

namespace {

namespace fs = std::filesystem;

void WriteLines(const fs::path& p, const std::vector<std::string>& lines) {
  std::ofstream out(p, std::ios::binary);
  for (const auto& l : lines) out << l << "\r\n";
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One control command to the simulator; its answer line.
std::string Control(const std::string& socket, const std::string& line) {
  return kqb::simtest::Control(socket, line, "ERR no simulator");
}

fs::path SelfDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

using kqb::simtest::HostRun;

class QuarnelSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::getenv("KQB_TEST_BIN")) << "KQB_TEST_BIN is not set";
    sim_ = kqb::simtest::FindSimulator();
    ASSERT_TRUE(fs::exists(sim_)) << sim_ << " is missing: build the kqbsim target";
    root_ = fs::current_path() / ("quarnel_sim_" + std::to_string(::getpid()) + "_" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (const char* d : {"prog", "work", "com"}) fs::create_directories(root_ / d);
    std::error_code ec;
    fs::create_hard_link(SelfDir() / "quarnel_host", root_ / "prog/quarnel_host", ec);
    if (ec) fs::copy_file(SelfDir() / "quarnel_host", root_ / "prog/quarnel_host");
    WriteLines(root_ / "prog/Sensitive.txt", {"1100", "-0.4", "0", "0", "0", "0", "1", "38016"});
    WriteLines(root_ / "prog/Scalib_CIE.txt", std::vector<std::string>(2048, "1.000000000000000"));
    WriteFixture("ezusb0");
  }

  void WriteFixture(const std::string& name) {
    WriteLines(root_ / "fixture.txt", {
                                          "[sim]",
                                          "seed = 5",
                                          "[spectrometer " + name + "]",
                                          "sign = direct",
                                          "dark = 1000",
                                          "responsivity = 12000",
                                          "saturation = 60000",
                                          "fullscale = 65535",
                                          "time_in_frame = no",
                                          "[station1]",
                                          "positions = 3",
                                          "p1 = mono peak=520 width=25",
                                          "p2 = mono peak=450 width=20 level=0.5",
                                          "p3 = csv file=lamp.csv",
                                      });
    // A 2856 K lamp, Planck's law as the calibration evaluates it.
    std::ofstream lamp(root_ / "lamp.csv", std::ios::binary);
    lamp << "nm,value\n";
    for (int nm = 250; nm <= 1100; ++nm)
      lamp << nm << "," << 3.74177e20 / ((std::pow(2.7182, 1.4388e7 / (2856.0 * nm)) - 1) * std::pow(nm, 5.0)) << "\n";
  }

  void TearDown() override {
    StopSim();
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(root_, ec);
  }

  void StartSim() {
    kqb::simtest::SimOptions o;
    o.binary = sim_;
    o.comDir = root_ / "com";
    o.fixture = root_ / "fixture.txt";
    o.socket = Socket();
    o.cwd = root_;
    o.env = {{"KQB_SIM", ""}};
    ASSERT_TRUE(simProc_.Start(o)) << "kqbsim did not start: " << simProc_.Output();
  }

  void StopSim() { simProc_.Stop(); }

  std::string Socket() const { return kqb::simtest::ShortSocketPath(root_.string()); }

  HostRun Host(const std::vector<std::string>& calls, bool withSim = true) {
    std::vector<std::string> argv{(root_ / "prog/quarnel_host").string()};
    argv.insert(argv.end(), calls.begin(), calls.end());
    return kqb::simtest::RunHost(argv, root_ / "work", {{"KQB_SIM", withSim ? Socket() : ""}, {"KQB_LOG_QUIET", "1"}});
  }

  fs::path sim_, root_;
  kqb::simtest::SimProcess simProc_;
};

using namespace kqb::rr;

constexpr int kFrame = kCount;  // the processed frame follows the 734 result values
int PixelOf(double nm) { return static_cast<int>((1100 - nm) / 0.4); }

TEST_F(QuarnelSim, OpenBackgroundsAndMeasurementsPerChannel) {
  StartSim();
  const HostRun run =
      Host({"open", "ctl", "LIGHT_off", "getback",   "1", "100",      "ctl",   "LIGHT_1_2", "getback", "3",
            "100",  "ctl", "LIGHT_1_1", "colortest", "1", "100",      "0",     "0",         "2",       "colortest",
            "3",    "100", "0",         "0",         "2", "wavedata", "close", "close"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.All("quarnelopen"), std::vector<int>{0});
  EXPECT_EQ(run.All("quarnelGetBack"), (std::vector<int>{0, 0}));
  EXPECT_EQ(run.All("quarnelColorTest"), (std::vector<int>{0, 0}));
  EXPECT_EQ(run.All("quarnelClose"), (std::vector<int>{0, 0}));
  EXPECT_EQ(run.Count("guard ok"), 2);
  ASSERT_EQ(run.records.size(), 2u);

  // Channel 1 (background taken dark): the green LED with its whole record.
  const auto& r = run.records[0];
  ASSERT_EQ(r.size(), 2782u);
  EXPECT_NEAR(r[kPeak], 520, 1);
  EXPECT_NEAR(r[kHalfWidth], 25, 3);
  EXPECT_EQ(r[kInteTime], 100);
  const auto [x, y] = kqb::sim::Chromaticity(kqb::sim::Spd::Mono(520, 25));
  EXPECT_NEAR(r[kX], x, 0.005);
  EXPECT_NEAR(r[kY], y, 0.005);
  EXPECT_GT(r[kFlux], 0);
  EXPECT_GT(r[kIntensity], 0);
  EXPECT_NEAR(r[kSpectrum + 420 - 280], 0, 1e-3);
  // The processed frame: the dark level removed, the line at its pixel (12000 counts at 100 ms).
  EXPECT_NEAR(r[kFrame + PixelOf(520)], 12000, 600);
  EXPECT_NEAR(r[kFrame + PixelOf(420)], 0, 5);

  // Channel 3 took its background with the blue LED lit: that background is subtracted from the green LED,
  // which stays, while the blue band goes below zero and is floored.
  const auto& b = run.records[1];
  EXPECT_NEAR(b[kPeak], 520, 1);
  EXPECT_NEAR(b[kFrame + PixelOf(450)], 0, 5);
  EXPECT_LT(b[kX], r[kX] + 0.01);

  // The measurement filled the pixel tables: 2038 wavelengths and the signals beside them.
  int nonzero = -1;
  for (const auto& l : run.lines)
    if (std::sscanf(l.c_str(), "quarnelGetWaveData 0 nonzero=%d", &nonzero) == 1) break;
  EXPECT_GT(nonzero, 2038);
}

TEST_F(QuarnelSim, CalibrationsOnTheLamp) {
  StartSim();
  const fs::path table = root_ / "prog/Scalib_CIE.txt";
  // The standard-lamp calibration reads the device number from the working directory's copy.
  fs::copy_file(root_ / "prog/Sensitive.txt", root_ / "work/Sensitive.txt");
  const HostRun run =
      Host({"open", "ctl",      "LIGHT_off", "getback",   "1",      "100",   "ctl", "LIGHT_1_3", "converion", "1",
            "2856", "100",      "colortest", "1",         "100",    "0",     "0",   "2",         "verify",    "mcd",
            "1",    "1000",     "100",       "verify",    "mlm",    "1",     "50",  "100",       "verify",    "mcd",
            "18",   "1000",     "100",       "colortest", "1",      "100",   "0",   "0",         "2",         "readlm",
            "50",   "kqbspset", "1",         "100",       "0.4476", "0.4074"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.All("quarnelconverion"), std::vector<int>{0});
  // The table beside the executable: 2040 factors with fifteen decimals.
  const std::string text = ReadText(table);
  std::istringstream lines(text);
  std::string line, first;
  int count = 0;
  while (std::getline(lines, line)) {
    if (count++ == 0) first = line;
  }
  EXPECT_EQ(count, 2040);
  EXPECT_EQ(first.size(), std::string("0.000000000000000\r").size()) << first;

  // The lamp measured through its own table reads as the 2856 K blackbody.
  ASSERT_EQ(run.records.size(), 2u);
  const auto& r = run.records[0];
  EXPECT_NEAR(r[kX], 0.4476, 0.003);
  EXPECT_NEAR(r[kY], 0.4074, 0.003);
  EXPECT_NEAR(r[kCct], 2856, 30);
  EXPECT_GE(r[kRa], 97);

  // Factors of the main program's channel code (kmcd21) and of 0x12 (kmcd12); the next measurement reads the
  // standard values back.
  EXPECT_EQ(run.All("verify_mcd"), (std::vector<int>{0, 0}));
  EXPECT_EQ(run.All("verify_mlm"), std::vector<int>{0});
  const std::string ini = ReadText(root_ / "work/ledquarnel.ini");
  EXPECT_NE(ini.find("kmcd21="), std::string::npos) << ini;
  EXPECT_NE(ini.find("kmcd12="), std::string::npos) << ini;
  EXPECT_NE(ini.find("mcdtime12=100"), std::string::npos) << ini;
  const auto& m = run.records[1];
  EXPECT_NEAR(m[kIntensity], 1000, 10);
  EXPECT_NEAR(m[kFlux], 50, 0.5);

  double w = 0, all = 0, band = 0;
  for (const auto& l : run.lines) {
    std::sscanf(l.c_str(), "quarnelReadLmW %lf", &w);
    std::sscanf(l.c_str(), "quarnelReadLmS %lf %lf", &all, &band);
  }
  EXPECT_GT(w, 0);
  EXPECT_NEAR(all, 50, 1e-9);
  EXPECT_GT(band, 0);
  EXPECT_LT(band, 50);
  // No standard-lamp file for the device: 2, and the caller's values stay.
  EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "quarnelkqbspset 2 0.447600 0.407400 -1.0"), run.lines.end());
}

TEST_F(QuarnelSim, LegacyDeviceNameOpensAndQuarnelCloseLeavesIt) {
  StartSim();
  const HostRun run = Host({"openusb", "close", "ctl", "LIGHT_1_1", "colortest", "1", "100", "0", "0", "2", "colortest",
                            "1", "70000", "0", "0", "2", "getback", "1", "65536"});
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.All("OpenUsbDriver").size(), 1u);
  EXPECT_GT(run.All("OpenUsbDriver")[0], 0);
  // Still open after quarnelClose; a time beyond the command's 16 bits is refused, not cut.
  EXPECT_EQ(run.All("quarnelColorTest"), (std::vector<int>{0, -5}));
  EXPECT_EQ(run.All("quarnelGetBack"), std::vector<int>{-5});
  EXPECT_NEAR(run.records.at(0)[kPeak], 520, 1);
  EXPECT_EQ(run.records.at(1)[kPeak], -12345.678);
}

TEST_F(QuarnelSim, NoDeviceWithoutSimulatorOrWithoutTheSpectrometer) {
  WriteFixture("serialonly");  // a simulator that plays no EZ-USB spectrometer
  StartSim();
  for (bool withSim : {false, true}) {
    const HostRun run =
        Host({"open",  "getback",   "1", "100",  "colortest", "1",      "100", "0", "0",    "2",  "openusb",
              "close", "converion", "1", "2856", "100",       "verify", "mcd", "1", "1000", "100"},
             withSim);
    ASSERT_EQ(run.exitCode, 0) << withSim;
    EXPECT_EQ(run.All("quarnelopen"), std::vector<int>{-1}) << withSim;
    EXPECT_EQ(run.All("quarnelGetBack"), std::vector<int>{-1});
    EXPECT_EQ(run.All("quarnelColorTest"), std::vector<int>{-1});
    EXPECT_EQ(run.All("OpenUsbDriver"), std::vector<int>{-1});
    EXPECT_EQ(run.All("quarnelClose"), std::vector<int>{0});
    ASSERT_EQ(run.records.size(), 1u);
    EXPECT_EQ(run.records[0][kPeak], -12345.678);  // the caller's record untouched
    // Calibrations from no spectrum change nothing.
    EXPECT_EQ(run.All("quarnelconverion"), std::vector<int>{-1});
    EXPECT_EQ(run.All("verify_mcd"), std::vector<int>{-1});
  }
  EXPECT_FALSE(fs::exists(root_ / "work/ledquarnel.ini"));
  EXPECT_EQ(ReadText(root_ / "prog/Scalib_CIE.txt").substr(0, 19), "1.000000000000000\r\n");
  // The lookup's text went to the library's system log (and its debug output); the host went on.
  const std::string log = ReadText(root_ / "work/log/system.log");
  EXPECT_NE(log.find("]cy usb device not install\r\n"), std::string::npos) << log;
}

TEST_F(QuarnelSim, DamagedDeviceFileFailsTheOpen) {
  StartSim();
  WriteLines(root_ / "prog/Scalib_CIE.txt", {"1.0", "abc"});
  const HostRun run = Host({"open", "colortest", "1", "100", "0", "0", "2", "openusb"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.All("quarnelopen"), std::vector<int>{-3});
  EXPECT_EQ(run.All("quarnelColorTest"), std::vector<int>{-3});  // the measurement reads the table again
  EXPECT_EQ(run.All("OpenUsbDriver"), std::vector<int>{-1});
  const std::string log = ReadText(root_ / "work/log/system.log");
  EXPECT_NE(log.find("]quarnelopen: "), std::string::npos) << log;
}

// The stand-in's device calls, made from this process.
TEST_F(QuarnelSim, StandInPlaysTheEndpointCommands) {
  StartSim();
  ::setenv("KQB_SIM", Socket().c_str(), 1);
  char path[256];
  EXPECT_EQ(EZUSB_FindInterface("{00000000-0000-0000-0000-000000000000}", 0, path, sizeof path), EZUSB_NO_INFO_SET);
  EXPECT_EQ(EZUSB_FindInterface(EZUSB_CYUSB_GUID, 1, path, sizeof path), EZUSB_NO_INTERFACE);
  ASSERT_EQ(EZUSB_FindInterface("ae18aa60-7f6a-11d4-97dd-00010229b959", 0, path, sizeof path), EZUSB_FOUND);
  EXPECT_EQ(EZUSB_Open("\\\\.\\EZUSB-1"), EZUSB_INVALID_HANDLE);
  const int32_t h = EZUSB_Open(path);
  ASSERT_GT(h, 0);

  uint8_t header[38] = {};
  header[13] = 0x86;
  std::vector<uint8_t> block(4160, 0xEE);
  uint32_t got = 99;
  // A read with no spectrum taken does not complete.
  EXPECT_EQ(EZUSB_IoControl(h, EZUSB_IOCTL_BULK_TRANSFER, header, 38, block.data(), 4160, &got), 0);
  EXPECT_EQ(got, 0u);

  // 02 33 at 300 ms, the start command, the read: a lit LED at three times the counts of 100 ms, above 32767
  // at its peak, so those words arrive negative as on the device.
  ASSERT_EQ(Control(Socket(), "LIGHT 1 1"), "OK");
  uint8_t outHeader[46] = {};
  outHeader[13] = 0x02;
  uint8_t time[4] = {0x02, 0x33, 0x2C, 0x01};
  EXPECT_EQ(EZUSB_IoControl(h, EZUSB_IOCTL_BULK_TRANSFER, outHeader, 46, time, 4, &got), 1);
  EXPECT_EQ(got, 4u);
  uint8_t start[8] = {0x01, 0x55, 0x00, 0x04, 0x01, 0x77, 0x00, 0x01};
  uint8_t startHeader[54] = {};
  startHeader[13] = 0x02;
  EXPECT_EQ(EZUSB_IoControl(h, EZUSB_IOCTL_BULK_TRANSFER, startHeader, 54, start, 8, &got), 1);
  EXPECT_EQ(EZUSB_IoControl(h, EZUSB_IOCTL_BULK_TRANSFER, header, 38, block.data(), 4160, &got), 1);
  EXPECT_EQ(got, 4160u);
  auto word = [&](int k) { return static_cast<int16_t>(block[2 * k] | (block[2 * k + 1] << 8)); };
  for (int d = 0; d < 18; ++d) EXPECT_EQ(word(2048 + d), 1000) << d;
  EXPECT_EQ(word(100), 1000);        // 1060 nm: dark
  EXPECT_LT(word(PixelOf(520)), 0);  // 37000 counts
  EXPECT_GT(word(PixelOf(510)), 20000);
  for (int i = 4132; i < 4160; ++i) EXPECT_EQ(block[static_cast<std::size_t>(i)], 0) << i;
  // The block is read once per spectrum taken.
  EXPECT_EQ(EZUSB_IoControl(h, EZUSB_IOCTL_BULK_TRANSFER, header, 38, block.data(), 4160, &got), 0);
  // Wrong control code, short header, closed handle.
  EXPECT_EQ(EZUSB_IoControl(h, 0x00220000, header, 38, block.data(), 4160, &got), 0);
  EXPECT_EQ(EZUSB_IoControl(h, EZUSB_IOCTL_BULK_TRANSFER, header, 20, block.data(), 4160, &got), 0);
  EXPECT_EQ(EZUSB_Close(h), 1);
  EXPECT_EQ(EZUSB_Close(h), 0);
  EXPECT_EQ(EZUSB_IoControl(h, EZUSB_IOCTL_BULK_TRANSFER, outHeader, 46, time, 4, &got), 0);

  // Without the simulator there is no device.
  StopSim();
  EXPECT_EQ(EZUSB_FindInterface(EZUSB_CYUSB_GUID, 0, path, sizeof path), EZUSB_NO_INTERFACE);
  EXPECT_EQ(EZUSB_Open("\\\\.\\EZUSB-0"), EZUSB_INVALID_HANDLE);
  ::unsetenv("KQB_SIM");
  EXPECT_EQ(EZUSB_Open("\\\\.\\EZUSB-0"), EZUSB_INVALID_HANDLE);
}

}  // namespace
