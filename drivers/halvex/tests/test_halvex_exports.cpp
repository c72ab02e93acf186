// The halvex exports in a host process against the station simulator (kqbsim), as the station runs them: the
// host program sits in its program folder with "Sensitive.txt" and "Scalib_CIE.txt", its working directory
// holds "halvex.ini", the spectrometer hangs on COM3 of $KQB_COMDIR and the SX-A is served on $KQB_SIM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/common/result_record.h"
#include "outside/USB/usb.h"
#include "sim/spectra.h"

namespace {

namespace fs = std::filesystem;

void WriteLines(const fs::path& p, const std::vector<std::string>& lines) {
  std::ofstream out(p, std::ios::binary);
  for (const auto& l : lines) out << l << "\r\n";
}

fs::path SelfDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// What one host run printed: the result of every call by name (in call order) and the records.
struct HostRun {
  int exitCode = -1;
  std::multimap<std::string, int> results;
  std::vector<std::vector<double>> records;
  std::vector<std::string> lines;
  std::string Find(const std::string& prefix) const {
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return l;
    return "";
  }
  std::vector<int> All(const std::string& call) const {
    std::vector<int> out;
    for (const auto& l : lines) {
      std::istringstream in(l);
      std::string name;
      int rc;
      if (in >> name >> rc && name == call) out.push_back(rc);
    }
    return out;
  }
};

// Reads what a child writes to fd until it closes or the deadline passes.
std::string ReadAll(int fd, int timeoutMs, const std::string& until = "") {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (!until.empty() && out.find(until) != std::string::npos) return out;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return out;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

pid_t Spawn(const std::vector<std::string>& argv, const fs::path& cwd, const std::map<std::string, std::string>& env,
            int& outFd) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFd[1], 1);
    ::close(pipeFd[0]);
    ::close(pipeFd[1]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [k, v] : env) {
      if (v.empty()) ::unsetenv(k.c_str());
      else ::setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipeFd[1]);
  outFd = pipeFd[0];
  return pid;
}

class HalvexSim : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("KQB_TEST_BIN");
    ASSERT_TRUE(bin) << "KQB_TEST_BIN is not set";
    sim_ = fs::path(bin) / "kqbsim";
    ASSERT_TRUE(fs::exists(sim_)) << sim_ << " is missing: build the kqbsim target";
    root_ = fs::current_path() / ("halvex_sim_" + std::to_string(::getpid()) + "_" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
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
    int fd = -1;
    simPid_ = Spawn({sim_.string(), "--comdir", (root_ / "com").string(), "--fixture", (root_ / "fixture.txt").string(),
                     "--socket", Socket(), "--transcript", (root_ / "transcript.txt").string()},
                    root_, {{"KQB_SIM", ""}}, fd);
    ASSERT_GT(simPid_, 0);
    const std::string out = ReadAll(fd, 10000, "ready\n");
    ::close(fd);
    ASSERT_NE(out.find("ready"), std::string::npos) << "kqbsim did not start: " << out;
  }

  void StopSim() {
    if (simPid_ > 0) {
      ::kill(simPid_, SIGTERM);
      int st;
      ::waitpid(simPid_, &st, 0);
      simPid_ = -1;
    }
  }

  std::string Socket() const { return (root_ / "sim.sock").string(); }

  HostRun Host(const std::vector<std::string>& calls, const std::string& cwd = "work", bool withSim = true) {
    std::vector<std::string> argv{(root_ / "prog/halvex_host").string()};
    argv.insert(argv.end(), calls.begin(), calls.end());
    int fd = -1;
    const pid_t pid = Spawn(argv, root_ / cwd,
                            {{"KQB_COMDIR", (root_ / "com").string()}, {"KQB_SIM", withSim ? Socket() : ""},
                             {"KQB_LOG_QUIET", "1"}},
                            fd);
    HostRun run;
    if (pid <= 0) return run;
    const std::string out = ReadAll(fd, 120000);
    ::close(fd);
    int st = 0;
    ::waitpid(pid, &st, 0);
    run.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      run.lines.push_back(line);
      std::istringstream w(line);
      std::string name;
      w >> name;
      if (name == "record") {
        std::vector<double> r;
        double v;
        while (w >> v) r.push_back(v);
        run.records.push_back(r);
      }
    }
    return run;
  }

  fs::path sim_, root_;
  pid_t simPid_ = -1;
};

using kqb::rr::kFlux;
using kqb::rr::kHalfWidth;
using kqb::rr::kInteTime;
using kqb::rr::kPeak;
using kqb::rr::kSpectrum;
using kqb::rr::kX;
using kqb::rr::kY;

TEST_F(HalvexSim, BackgroundThenMeasurementOfTheLitLed) {
  StartSim();
  const HostRun run = Host({"wavedata", "halvex", "ctl", "LIGHT_off", "getback", "3", "100", "2", "ctl", "LIGHT_1_1",
                            "setinte", "3", "100", "colortest", "3", "0", "0", "2", "2", "wavedata", "halvex",
                            "wavedata", "tormix", "wavedata", "quarnel"});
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
  const HostRun run = Host({"ctl", "LIGHT_1_1", "setinte", "4", "100", "colortest", "4", "0", "0", "2", "1",
                            "setinte", "6", "100", "colortest", "6", "0", "0", "2", "3", "ctl",
                            "FAULT_serial_split_200_once", "setinte", "3", "100", "colortest", "3", "0", "0", "2", "2"});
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
  const HostRun run = Host({"ctl", "LIGHT_1_1", "usbsetinte", "1", "100", "usbcolortest", "100", "0", "0", "2",
                            "usbsetinte", "2", "100"});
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
