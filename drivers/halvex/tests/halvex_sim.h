// The halvex exports in a host process against the station simulator (kqbsim): the folders, the simulator
// and the host program of one test. The host program sits in its program folder with "Sensitive.txt" and
// "Scalib_CIE.txt", its working directory holds "halvex.ini", the spectrometer hangs on COM3 of $KQB_COMDIR
// and the SX-A is served on $KQB_SIM.
#pragma once
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/common/result_record.h"
#include "outside/USB/usb.h"
#include "sim/spectra.h"
#include "sim/testing/sim_process.h"

namespace kqb::halvex_test {

namespace fs = std::filesystem;

using simtest::WriteLines;

inline fs::path SelfDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// What one host run printed: its lines, the result of every call by name (in call order) and the records.
using simtest::HostRun;

class HalvexSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::getenv("KQB_TEST_BIN")) << "KQB_TEST_BIN is not set";
    sim_ = simtest::FindSimulator();
    ASSERT_TRUE(fs::exists(sim_)) << sim_ << " is missing: build the kqbsim target";
    root_ = fs::current_path() / ("halvex_sim_" + std::to_string(::getpid()) + "_" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    std::error_code stale;
    fs::remove(Socket(), stale);  // left by a run that was killed
    for (const char* d : {"prog", "work", "other", "com"}) fs::create_directories(root_ / d);
    // The program folder: the host with the device files beside it.
    std::error_code ec;
    fs::create_hard_link(SelfDir() / "halvex_host", root_ / "prog/halvex_host", ec);
    if (ec) fs::copy_file(SelfDir() / "halvex_host", root_ / "prog/halvex_host");
    WriteLines(root_ / "prog/Sensitive.txt", {"1100", "-0.4", "0", "0", "0", "0", "1", "36660"});
    WriteLines(root_ / "prog/Scalib_CIE.txt", std::vector<std::string>(2048, " 1.00000"));
    WriteLines(root_ / "fixture.txt", {
                                          "[sim]",
                                          "seed = 7",
                                          "[spectrometer serial]",
                                          "port = 3",
                                          "initial_time = 50",
                                          "[spectrometer half]",
                                          "port = 4",
                                          "pixels = 1024",
                                          "[spectrometer quarter]",
                                          "port = 6",
                                          "pixels = 512",
                                          "[spectrometer sxa1]",
                                          "sign = direct",
                                          "dark = 200",
                                          "saturation = 3800",
                                          "fullscale = 4095",
                                          "responsivity = 2000",
                                          "time_in_frame = no",
                                          "[station1]",
                                          "positions = 1",
                                          "p1 = mono peak=520 width=25",
                                      });
  }

  void TearDown() override {
    StopSim();
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(root_, ec);
  }

  void StartSim() {
    simtest::SimOptions o;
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

  // Unix socket paths are limited to 107 bytes: the control socket lies in the temporary folder under a short
  // name of this process and test, whatever the depth of the build folder and the length of the test's name.
  std::string Socket() const {
    return simtest::ShortSocketPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // One control command to the simulator from the test itself; its answer line.
  std::string Control(const std::string& command) const { return simtest::Control(Socket(), command, "ERR connect"); }

  // Runs the host on the calls; `during`, when given, runs in the test while the host works.
  HostRun Host(const std::vector<std::string>& calls, const std::string& cwd = "work", bool withSim = true,
               const std::function<void()>& during = {}) {
    std::vector<std::string> argv{(root_ / "prog/halvex_host").string()};
    argv.insert(argv.end(), calls.begin(), calls.end());
    return simtest::RunHost(
        argv, root_ / cwd,
        {{"KQB_COMDIR", (root_ / "com").string()}, {"KQB_SIM", withSim ? Socket() : ""}, {"KQB_LOG_QUIET", "1"}},
        during);
  }

  fs::path sim_, root_;
  simtest::SimProcess simProc_;
};

}  // namespace kqb::halvex_test
