// The ledtormix exports in a host process against the station simulator (kqbsim) through the CH375 stand-in,
// as the station runs them: the host program sits in its program folder with "Sensitive.txt" and
// "Scalib_CIE.txt", its working directory holds "ledtormix.ini", and the SX-B is the simulator's spectrometer
// "ch3751" served on $KQB_SIM.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/common/result_record.h"
#include "sim/spectra.h"
#include "sim/testing/sim_process.h"

namespace {

namespace fs = std::filesystem;

void WriteLines(const fs::path& p, const std::vector<std::string>& lines) {
  std::ofstream out(p, std::ios::binary);
  for (const auto& l : lines) out << l << "\r\n";
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path SelfDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

using kqb::simtest::HostRun;

class TormixSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::getenv("KQB_TEST_BIN")) << "KQB_TEST_BIN is not set";
    sim_ = kqb::simtest::FindSimulator();
    ASSERT_TRUE(fs::exists(sim_)) << sim_ << " is missing: build the kqbsim target";
    root_ = fs::current_path() / ("tormix_sim_" + std::to_string(::getpid()) + "_" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (const char* d : {"prog", "work", "com"}) fs::create_directories(root_ / d);
    std::error_code ec;
    fs::create_hard_link(SelfDir() / "tormix_host", root_ / "prog/tormix_host", ec);
    if (ec) fs::copy_file(SelfDir() / "tormix_host", root_ / "prog/tormix_host");
    // Line 8: the SX-B's full-scale count.
    WriteLines(root_ / "prog/Sensitive.txt", {"1100", "-0.4", "0", "0", "0", "0", "1", "20000"});
    WriteLines(root_ / "prog/Scalib_CIE.txt", std::vector<std::string>(2048, " 1.00000"));
    WriteLines(root_ / "fixture.txt", {
                                          "[sim]",
                                          "seed = 5",
                                          "[spectrometer ch3751]",
                                          "coefficients = 1100, -0.4, 0, 0, 0, 0",
                                          "sign = inverted",
                                          "dark = 30000",
                                          "saturation = 20000",
                                          "fullscale = 65535",
                                          "responsivity = 6000",
                                          "time_in_frame = no",
                                          "[station1]",
                                          "positions = 1",
                                          "p1 = mono peak=450 width=20",
                                      });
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
    o.transcript = root_ / "transcript.txt";
    o.cwd = root_;
    o.env = {{"KQB_SIM", ""}};
    ASSERT_TRUE(simProc_.Start(o)) << "kqbsim did not start: " << simProc_.Output();
  }

  void StopSim() { simProc_.Stop(); }

  std::string Socket() const { return kqb::simtest::ShortSocketPath(root_.string()); }

  HostRun Host(const std::vector<std::string>& calls, bool withSim = true, const std::string& fault = "") {
    std::vector<std::string> argv{(root_ / "prog/tormix_host").string()};
    argv.insert(argv.end(), calls.begin(), calls.end());
    return kqb::simtest::RunHost(
        argv, root_ / "work",
        {{"KQB_SIM", withSim ? Socket() : ""}, {"KQB_CH375_FAULT", fault}, {"KQB_LOG_QUIET", "1"}});
  }

  fs::path sim_, root_;
  kqb::simtest::SimProcess simProc_;
};

namespace rr = kqb::rr;

TEST_F(TormixSim, BackgroundThenMeasurementOfTheLitLed) {
  StartSim();
  const HostRun run = Host({"wavedata", "open", "ctl", "LIGHT_off", "getback", "100", "ctl", "LIGHT_1_1", "colortest",
                            "100", "0", "0", "2", "wavedata", "close"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.lines.at(0), "tormixGetWaveData 0 nonzero=0 first=-1 last=-1");
  EXPECT_EQ(run.All("tormixopen"), std::vector<int>{0});
  EXPECT_EQ(run.All("tormixGetBack"), std::vector<int>{0});
  EXPECT_EQ(run.All("tormixColorTest"), std::vector<int>{0});
  EXPECT_EQ(run.All("tormixClose"), std::vector<int>{0});
  ASSERT_EQ(run.records.size(), 1u);
  const auto& r = run.records[0];
  ASSERT_EQ(r.size(), 734u);
  EXPECT_NEAR(r[rr::kPeak], 450, 1);
  EXPECT_NEAR(r[rr::kHalfWidth], 20, 2);
  EXPECT_EQ(r[rr::kInteTime], 100);
  const auto [x, y] = kqb::sim::Chromaticity(kqb::sim::Spd::Mono(450, 20));
  EXPECT_NEAR(r[rr::kX], x, 0.01);
  EXPECT_NEAR(r[rr::kY], y, 0.01);
  EXPECT_GT(r[rr::kFlux], 0);
  EXPECT_GT(r[rr::kSaturation], 0.2);  // 6000 counts at the peak against a full scale of 20000
  EXPECT_LT(r[rr::kSaturation], 0.4);
  EXPECT_NEAR(r[rr::kSpectrum + 650 - 280], 0, 1e-3);  // dark level and background removed
  std::string measured;
  for (const auto& l : run.lines)
    if (l.rfind("tormixGetWaveData", 0) == 0) measured = l;
  EXPECT_NE(measured.find("first=3 last=2040"), std::string::npos) << measured;
}

TEST_F(TormixSim, NoDeviceWithoutSimulator) {
  const HostRun run = Host({"open", "colortest", "100", "0", "0", "2", "getback", "100", "close", "close"},
                           /*withSim=*/false);
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.All("tormixopen"), std::vector<int>{-1});
  // Nothing can be written to a device that is not there; the record stays as the host passed it.
  EXPECT_EQ(run.All("tormixColorTest"), std::vector<int>{-2});
  ASSERT_EQ(run.records.size(), 1u);
  for (double v : run.records[0]) ASSERT_EQ(v, 0);
  EXPECT_EQ(run.All("tormixGetBack"), std::vector<int>{-2});
  EXPECT_EQ(run.All("tormixClose"), (std::vector<int>{0, 0}));
}

TEST_F(TormixSim, AClosedDeviceMeasuresNothing) {
  StartSim();
  const HostRun run =
      Host({"open", "ctl", "LIGHT_1_1", "colortest", "50",   "0",         "0",  "2", "close", "colortest", "50",
            "0",    "0",   "2",         "close",     "open", "colortest", "50", "0", "0",     "2"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.All("tormixopen"), (std::vector<int>{0, 0}));
  EXPECT_EQ(run.All("tormixColorTest"), (std::vector<int>{0, -2, 0}));
  EXPECT_EQ(run.All("tormixClose"), (std::vector<int>{0, 0}));
  ASSERT_EQ(run.records.size(), 3u);
  EXPECT_NEAR(run.records[2][rr::kPeak], 450, 1);
}

TEST_F(TormixSim, FailedExchangesReturnTheirCodes) {
  StartSim();
  const struct {
    const char* fault;
    int code;
  } cases[] = {
      {"fail_set_time", -2}, {"never_ready", -5},          {"fail_read_command", -7},
      {"short_block", -8},   {"fail_first_block_read", 0},  // a failed read of the block goes on waiting and the next
                                                            // one succeeds
  };
  for (const auto& c : cases) {
    // A time of 1 ms lets the status poll give up after 2 s.
    const HostRun run = Host({"open", "ctl", "LIGHT_1_1", "colortest", "1", "0", "0", "2"}, true, c.fault);
    ASSERT_EQ(run.exitCode, 0) << c.fault;
    EXPECT_EQ(run.All("tormixopen"), std::vector<int>{0}) << c.fault;
    EXPECT_EQ(run.All("tormixColorTest"), std::vector<int>{c.code}) << c.fault;
    ASSERT_EQ(run.records.size(), 1u) << c.fault;
    if (c.code != 0) {
      for (double v : run.records[0]) ASSERT_EQ(v, 0) << c.fault;
    }
  }
  // The background export reports the same codes.
  EXPECT_EQ(Host({"open", "getback", "1"}, true, "short_block").All("tormixGetBack"), std::vector<int>{-8});
}

TEST_F(TormixSim, CalibrationsThroughTheChip) {
  StartSim();
  const HostRun run =
      Host({"open", "ctl",     "LIGHT_1_1", "mlmverify", "10", "100",     "colortest", "200",       "0",    "0",
            "2",    "readlms", "380",       "780",       "10", "readlmw", "10",        "converion", "2856", "100"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.All("tormixMlmVerify"), std::vector<int>{0});
  EXPECT_NE(ReadFile(root_ / "work/ledtormix.ini").find("mlmtime=100"), std::string::npos);
  // The factor taken at 100 ms gives the standard's flux at 200 ms too: the signal is linear in the time.
  ASSERT_EQ(run.records.size(), 1u);
  EXPECT_NEAR(run.records[0][rr::kFlux], 10, 0.2);
  EXPECT_EQ(run.Find("tormixReadLmS"), "tormixReadLmS 10.000000");
  EXPECT_GT(std::stod(run.Find("tormixReadLmW").substr(14)), 0);
  // The responsivity table beside the program: 2040 lines of "%8.5f".
  EXPECT_EQ(run.All("tormixconverion"), std::vector<int>{0});
  const std::string table = ReadFile(root_ / "prog/Scalib_CIE.txt");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2040);
  EXPECT_EQ(table.find("\r\n"), 8u);
}

TEST_F(TormixSim, CalibrationsWithoutDeviceWriteNothing) {
  const std::string before = ReadFile(root_ / "prog/Scalib_CIE.txt");
  const HostRun run =
      Host({"open", "converion", "2856", "100", "mlmverify", "10", "100", "kqbspset", "100", "0.4476", "0.4074"},
           /*withSim=*/false);
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.All("tormixconverion"), std::vector<int>{-1});
  EXPECT_EQ(run.All("tormixMlmVerify"), std::vector<int>{-1});
  EXPECT_EQ(run.Find("tormixkqbspset"), "tormixkqbspset 3 0.447600 0.407400 0.0");
  EXPECT_EQ(ReadFile(root_ / "prog/Scalib_CIE.txt"), before);
  EXPECT_FALSE(fs::exists(root_ / "work/ledtormix.ini"));
  EXPECT_FALSE(fs::exists(root_ / "work/scalib_CIE.txt"));
}

}  // namespace
