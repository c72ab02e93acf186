// The tools as an outside program uses them: their export tables and linked libraries, the window rule with
// and without a QApplication, and both tools end to end against the station simulator's serial spectrometer.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/numbers.h"
#include "sim/testing/sim_process.h"

namespace fs = std::filesystem;

namespace {

std::string Bin() {
  const char* b = std::getenv("KQB_TEST_BIN");
  return b ? b : "";
}

std::vector<std::string> CommandLines(const std::string& cmd) {
  std::vector<std::string> out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    out.push_back(l);
  }
  ::pclose(p);
  return out;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using kqb::simtest::WriteLines;

std::set<std::string> Exports(const std::string& lib) {
  std::set<std::string> out;
  for (const auto& l : CommandLines("nm -D --defined-only '" + lib + "'")) {
    std::istringstream in(l);
    std::string addr, type, name;
    if (in >> addr >> type >> name) out.insert(name.substr(0, name.find('@')));
  }
  return out;
}

std::set<std::string> Needed(const std::string& lib) {
  std::set<std::string> out;
  for (const auto& l : CommandLines("readelf -d '" + lib + "'")) {
    const auto a = l.find("Shared library: [");
    if (a != std::string::npos) out.insert(l.substr(a + 17, l.find(']', a) - a - 17));
  }
  return out;
}

class ToolHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Bin().empty()) << "KQB_TEST_BIN is not set";
    root_ = fs::current_path() / ("caltools_" + std::to_string(::getpid()) + "_" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (const char* d : {"prog", "com"}) fs::create_directories(root_ / d);
    // The program folder holds the host, the tool's settings and the driver's files: the tools edit the files
    // of the working directory, the driver measures with those beside the program.
    for (const char* host : {"specal_host", "specalwave_host"}) {
      std::error_code ec;
      fs::create_hard_link(fs::path(Bin()).parent_path() / "tests" / host, root_ / "prog" / host, ec);
      if (ec) fs::copy_file(fs::path(Bin()).parent_path() / "tests" / host, root_ / "prog" / host);
    }
    WriteLines(Prog("Scalib_CIE.txt"), std::vector<std::string>(2048, " 1.00000"));
  }
  void TearDown() override {
    StopSim();
    std::error_code ec;
    fs::remove(Socket(), ec);
    if (!HasFailure()) fs::remove_all(root_, ec);
  }
  fs::path Prog(const std::string& name) const { return root_ / "prog" / name; }
  std::string Socket() const {
    return (fs::temp_directory_path() / ("kqbsim-cal-" + std::to_string(::getpid()) + ".sock")).string();
  }

  void StartSim(const std::vector<std::string>& fixture, const fs::path& transcript = {}) {
    WriteLines(root_ / "fixture.txt", fixture);
    kqb::simtest::SimOptions o;
    o.binary = Bin() + "/kqbsim";
    ASSERT_TRUE(fs::exists(o.binary)) << "build the kqbsim target";
    o.comDir = root_ / "com";
    o.fixture = root_ / "fixture.txt";
    o.socket = Socket();
    o.cwd = root_;
    o.transcript = transcript;
    o.env = {{"KQB_SIM", ""}};
    ASSERT_TRUE(sim_.Start(o)) << sim_.Output();
  }
  void StopSim() { sim_.Stop(); }

  // Runs a host from the program folder; its output lines.
  std::vector<std::string> Host(const std::string& host, const std::vector<std::string>& args, int* exitCode = nullptr,
                                const std::map<std::string, std::string>& moreEnv = {}) {
    std::vector<std::string> argv{Prog(host).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", "offscreen"},
                                           {"KQB_COMDIR", (root_ / "com").string()},
                                           {"KQB_SIM", sim_.Running() ? Socket() : ""},
                                           {"KQB_LOG_QUIET", "1"}};
    for (const auto& [k, v] : moreEnv) env[k] = v;
    kqb::simtest::ProcessRun run = kqb::simtest::RunToEnd(argv, root_ / "prog", env);
    if (run.started && exitCode) *exitCode = run.exitCode;
    return std::move(run.lines);
  }

  static std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  void UseDemoStation();
  // The number after a label in a result line ("x:0.4476," -> 0.4476).
  static double Field(const std::string& line, const std::string& label) {
    const auto at = line.find(label);
    if (at == std::string::npos) return -1;
    std::size_t from = at + label.size();
    while (from < line.size() && line[from] == ' ') ++from;
    std::size_t to = from;
    while (to < line.size() &&
           (std::isdigit(static_cast<unsigned char>(line[to])) || line[to] == '.' || line[to] == '-'))
      ++to;
    return kqb::ParseFloat(line.substr(from, to - from)).value_or(-1);
  }
  static double Peak(const std::vector<std::string>& lines, std::size_t n = 0) {
    const auto peaks = Starting(lines, "peak ");
    if (peaks.size() <= n) return -1;
    return kqb::ParseFloat(peaks[n].substr(5, peaks[n].find(' ', 5) - 5)).value_or(-1);
  }

  fs::path root_;
  kqb::simtest::SimProcess sim_;
};

}  // namespace

TEST(ToolLibraries, ExportExactlyTheirTableAndLinkTheirDrivers) {
  EXPECT_EQ(Exports(Bin() + "/libSpecal.so"), std::set<std::string>{"kqbSpecalC"});
  EXPECT_EQ(Exports(Bin() + "/libSpecalWave.so"), std::set<std::string>{"kqbSpecalW"});
  const auto specal = Needed(Bin() + "/libSpecal.so");
  for (const char* lib : {"libhalvex.so", "libledtormix.so", "libleducorespecal.so"})
    EXPECT_TRUE(specal.count(lib)) << lib;
  EXPECT_FALSE(specal.count("libleducore.so"));
  const auto wave = Needed(Bin() + "/libSpecalWave.so");
  for (const char* lib : {"libhalvex.so", "libleducore.so"}) EXPECT_TRUE(wave.count(lib)) << lib;
  EXPECT_FALSE(wave.count("libleducorespecal.so"));
  // Each tool asks for the OmniDriver calls of its own library by version, so a process holding both libraries
  // binds every call to the right one.
  const auto versioned = [](const std::string& lib) {
    std::map<std::string, std::string> out;
    for (const auto& l : CommandLines("nm -D --undefined-only '" + lib + "'")) {
      const auto at = l.find('@');
      const auto name = l.find_last_of(' ', at);
      if (at != std::string::npos && l.find("core", name) != std::string::npos)
        out[l.substr(name + 1, at - name - 1)] = l.substr(l.find_last_of('@') + 1);
    }
    return out;
  };
  EXPECT_EQ(versioned(Bin() + "/libSpecal.so"),
            (std::map<std::string, std::string>{{"UcoreOpen", "LEDUCORESPECAL_1.0"},
                                                {"ucoreColorTest", "LEDUCORESPECAL_1.0"},
                                                {"ucoreGetBack", "LEDUCORESPECAL_1.0"},
                                                {"ucoreconverion", "LEDUCORESPECAL_1.0"}}));
  EXPECT_EQ(
      versioned(Bin() + "/libSpecalWave.so"),
      (std::map<std::string, std::string>{
          {"UcoreOpen", "LEDUCORE_1.0"}, {"ucoreColorTest", "LEDUCORE_1.0"}, {"UcoreGetWaveData", "LEDUCORE_1.0"}}));
}

TEST_F(ToolHost, WindowRuleWithAndWithoutApplication) {
  for (const char* host : {"specal_host", "specalwave_host"}) {
    SCOPED_TRACE(host);
    const std::string title = std::string(host) == "specal_host" ? "光谱标定" : "光谱波长校准";
    int rc = -1;
    // No QApplication: the export makes one and returns once its window is closed, twice over.
    EXPECT_EQ(Host(host, {"bare"}, &rc),
              (std::vector<std::string>{"shown " + title, "returned 1", "shown " + title, "returned 2"}));
    EXPECT_EQ(rc, 0);
    // The host's application: the call returns at once with the window shown; every call adds a window.
    const auto lines = Host(host, {"drive", "windows", "call", "windows", "hide", "windows"}, &rc);
    EXPECT_EQ(lines, (std::vector<std::string>{"returned shown " + title, "windows 1", "windows 2", "windows 2"}));
    EXPECT_EQ(rc, 0);
  }
}

// The demo station as it ships: its wavelength coefficients, its colour correction and the lamp data of the
// simulator's 2856 K standard lamp (demo/README.md says how they were obtained).
void ToolHost::UseDemoStation() {
  for (const char* f : {"Sensitive.txt", "halvex.ini"})
    fs::copy_file(fs::path(KQB_DEMO_DIR) / f, Prog(f), fs::copy_options::overwrite_existing);
  // The CH375 build keeps its settings in its own file: the same colour correction under its own section.
  std::string tormix = Slurp(Prog("halvex.ini"));
  tormix.replace(tormix.find("[halvex]"), 8, "[ledtormix]");
  std::ofstream(Prog("ledtormix.ini"), std::ios::binary) << tormix;
  WriteLines(Prog("gpdb.kqb"), {"2856", "100"});
}

TEST_F(ToolHost, WizardCalibratesTheDemoStationAgainstTheLamp) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"[sim]", "seed = 3", "[spectrometer serial]", "port = 3", "pixels = 2048",
                                    "initial_time = 50", "[station1]", "positions = 1", "p1 = lamp cct=2856"}));
  UseDemoStation();
  WriteLines(Prog("Specal.ini"), {"[Specal]", "GpType=2"});
  const std::string before = Slurp(Prog("Scalib_CIE.txt"));

  const auto lines =
      Host("specal_host", {"drive",   "tabs",      "combo",   "ComboBox1", "2",         "click",
                           "btnext",  "tabs",      "enabled", "btnext",    "import",    Prog("gpdb.kqb").string(),
                           "ctl",     "LIGHT_1_1", "click",   "BitBtn4",   "points",    "Chart1",
                           "gauge",   "Chart1",    "enabled", "btnext",    "click",     "btnext",
                           "tabs",    "click",     "BitBtn5", "ctl",       "LIGHT_off", "click",
                           "BitBtn5", "enabled",   "btnext",  "click",     "btnext",    "tabs",
                           "click",   "BitBtn1",   "ctl",     "LIGHT_1_1", "click",     "BitBtn1",
                           "read",    "Memo2"});
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  const auto boxes = Starting(lines, "box ");
  ASSERT_EQ(boxes.size(), 4u) << all;
  EXPECT_EQ(boxes[0], "box 光谱标定文件导入成功！|提示");
  EXPECT_EQ(boxes[1], "box 请熄灭标准灯！|提示") << "the lamp was still lit at the first dark click";
  EXPECT_EQ(boxes[2], "box 请点亮标准灯！|提示") << "the lamp was out at the first calibration click";
  EXPECT_EQ(boxes[3], "box 定标成功！|提示") << all;
  // The calibrated station reads the lamp as illuminant A (x 0.4476, y 0.4074), within the wizard's 3 K.
  const auto memo = Starting(lines, "read ");
  ASSERT_EQ(memo.size(), 1u);
  EXPECT_NEAR(Field(memo[0], "x:"), 0.4476, 0.0002) << memo[0];
  EXPECT_NEAR(Field(memo[0], "y:"), 0.4074, 0.0002) << memo[0];
  EXPECT_NEAR(Field(memo[0], "Tc:"), 2856, 3) << memo[0];
  EXPECT_EQ(Starting(lines, "tabs"),
            (std::vector<std::string>{"tabs 光谱型号", "tabs 参数设置", "tabs 背景光", "tabs 标定"}));
  EXPECT_EQ(Starting(lines, "enabled"),
            (std::vector<std::string>{"enabled btnext 0", "enabled btnext 1", "enabled btnext 1"}));
  EXPECT_EQ(Starting(lines, "points"), std::vector<std::string>{"points 401"});
  const auto dialog = Starting(lines, "dialog ");
  ASSERT_EQ(dialog.size(), 1u);
  EXPECT_NE(dialog[0].find(fs::canonical(root_ / "prog").string()), std::string::npos) << dialog[0];
  EXPECT_NE(dialog[0].find("gpdb.kqb"), std::string::npos);

  // The responsivity table was rewritten beside the program: 2040 lines "%8.5f", the values the demo ships
  // (its table is this calibration's result).
  const std::string after = Slurp(Prog("Scalib_CIE.txt"));
  EXPECT_NE(after, before);
  std::istringstream in(after), shipped(Slurp(fs::path(KQB_DEMO_DIR) / "Scalib_CIE.txt"));
  std::string l, d;
  int n = 0;
  while (std::getline(in, l)) {
    ++n;
    ASSERT_TRUE(std::getline(shipped, d)) << n;
    EXPECT_NEAR(kqb::ParseFloat(l).value_or(0), kqb::ParseFloat(d).value_or(-1), 2e-5) << "line " << n;
  }
  EXPECT_EQ(n, 2040);
}

// Every type of the wizard, with the demo station's detector on its own transport, against the 2856 K lamp:
// lit, dark, calibration, and the verdict 定标成功.
TEST_F(ToolHost, WizardSucceedsForEveryTypeOnTheDemoStation) {
  struct Case {
    int type;
    std::vector<std::string> device;
  };
  const std::vector<std::string> usb{"sign = direct",    "dark = 200",          "saturation = 3800",
                                     "fullscale = 4095", "responsivity = 2000", "time_in_frame = no"};
  const auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Case cases[] = {
      {1, {"[spectrometer serial]", "port = 3", "pixels = 1024", "initial_time = 50"}},
      {2, {"[spectrometer serial]", "port = 3", "pixels = 2048", "initial_time = 50"}},
      {3,
       {"[spectrometer ch3751]", "sign = inverted", "dark = 30000", "saturation = 20000", "responsivity = 6000",
        "time_in_frame = no"}},
      {4, with({"[spectrometer omni1]"}, usb)},
      {5, with({"[spectrometer sxa1]"}, usb)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    StopSim();
    WriteLines(Prog("Scalib_CIE.txt"), std::vector<std::string>(2048, " 1.00000"));
    std::vector<std::string> fixture{"[sim]", "seed = 3"};
    fixture.insert(fixture.end(), c.device.begin(), c.device.end());
    for (const char* l : {"[station1]", "positions = 1", "p1 = lamp cct=2856"}) fixture.push_back(l);
    ASSERT_NO_FATAL_FAILURE(StartSim(fixture));
    UseDemoStation();
    WriteLines(Prog("Specal.ini"), {"[Specal]", "GpType=" + std::to_string(c.type)});
    const std::string before = Slurp(Prog("Scalib_CIE.txt"));
    const auto lines =
        Host("specal_host",
             {"drive", "combo",     "ComboBox1", "2",       "click", "btnext", "import", Prog("gpdb.kqb").string(),
              "ctl",   "LIGHT_1_1", "click",     "BitBtn4", "click", "btnext", "ctl",    "LIGHT_off",
              "click", "BitBtn5",   "enabled",   "btnext",  "click", "btnext", "ctl",    "LIGHT_1_1",
              "click", "BitBtn1",   "read",      "Memo2"});
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    EXPECT_EQ(Starting(lines, "enabled"), std::vector<std::string>{"enabled btnext 1"}) << all;
    const auto boxes = Starting(lines, "box ");
    ASSERT_FALSE(boxes.empty()) << all;
    EXPECT_EQ(boxes.back(), "box 定标成功！|提示") << all;
    const auto memo = Starting(lines, "read ");
    ASSERT_EQ(memo.size(), 1u) << all;
    EXPECT_NEAR(Field(memo[0], "Tc:"), 2856, 3) << memo[0];
    EXPECT_NEAR(Field(memo[0], "x:"), 0.4476, 0.0003) << memo[0];
    EXPECT_NEAR(Field(memo[0], "y:"), 0.4074, 0.0003) << memo[0];
    // The responsivity was written beside the program.
    const std::string after = Slurp(Prog("Scalib_CIE.txt"));
    EXPECT_NE(after, before);
    std::istringstream in(after);
    std::string l;
    int n = 0;
    while (std::getline(in, l)) ++n;
    EXPECT_EQ(n, 2040);
  }
}

// An SX-A whose dark pixels see light (no shielded elements beside them, so the USB library's boxcar takes the
// lamp into pixels 12 and 29): the driver refuses the calibration, the wizard says so and the table stays.
TEST_F(ToolHost, WizardFailsWhenLightReachesTheDarkPixels) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"[sim]", "seed = 3", "[spectrometer sxa1]", "shielded = 12-29", "sign = direct",
                                    "dark = 200", "saturation = 3800", "fullscale = 4095", "responsivity = 2000",
                                    "time_in_frame = no", "[station1]", "positions = 1", "p1 = lamp cct=2856"}));
  UseDemoStation();
  WriteLines(Prog("Specal.ini"), {"[Specal]", "GpType=5"});
  const std::string before = Slurp(Prog("Scalib_CIE.txt"));
  const auto lines = Host("specal_host", {"drive",  "click",     "btnext",    "import",    Prog("gpdb.kqb").string(),
                                          "ctl",    "LIGHT_1_1", "click",     "BitBtn4",   "click",
                                          "btnext", "ctl",       "LIGHT_off", "click",     "BitBtn5",
                                          "click",  "btnext",    "ctl",       "LIGHT_1_1", "click",
                                          "BitBtn1"});
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  const auto boxes = Starting(lines, "box ");
  ASSERT_FALSE(boxes.empty()) << all;
  EXPECT_EQ(boxes.back(), "box 定标失败，请重新定标！|提示") << all;
  EXPECT_EQ(Slurp(Prog("Scalib_CIE.txt")), before);
  // The driver's log says why.
  const std::string log = Slurp(Prog("log/system.log"));
  EXPECT_NE(log.find("the dark pixels 12 to 29 span"), std::string::npos) << log;
}

// leducore and leducorespecal export the same names with other arguments (ucoreGetBack takes the device first in
// one, only the time in the other). With leducore loaded globally ahead of the wizard, each of the wizard's calls
// must still reach its own library: its dark spectrum is taken at the lamp's 100 ms, not at a device number
// read as a time.
TEST_F(ToolHost, WizardKeepsItsOwnLibraryWithTheOtherLoadedGlobally) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"[sim]", "seed = 3", "[spectrometer omni1]", "sign = direct", "dark = 200",
                                    "saturation = 3800", "fullscale = 4095", "responsivity = 2000",
                                    "time_in_frame = no", "[station1]", "positions = 1", "p1 = white cct=3000"},
                                   root_ / "transcript.txt"));
  WriteLines(Prog("Sensitive.txt"), {"1100", "-0.4", "0", "0", "0", "0", "1", "36660"});
  WriteLines(Prog("Specal.ini"), {"[Specal]", "GpType=4"});
  WriteLines(Prog("gpdb.kqb"), {"2856", "100"});
  const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  const auto lines = Host("specal_host",
                          {"drive", "click", "btnext", "import", Prog("gpdb.kqb").string(), "ctl", "LIGHT_off", "click",
                           "BitBtn5", "enabled", "btnext"},
                          nullptr,
                          {{"LD_PRELOAD", Bin() + "/libleducore.so"},
                           {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"}});
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_EQ(Starting(lines, "enabled"), std::vector<std::string>{"enabled btnext 1"}) << all;
  StopSim();
  // Every frame the simulator served went out at the lamp's time: measurement, dark, measurement.
  std::vector<std::string> frames;
  std::istringstream in(Slurp(root_ / "transcript.txt"));
  for (std::string l; std::getline(in, l);) {
    const auto at = l.find("SPECTRUM omni1 ");
    if (at == std::string::npos) continue;
    std::string f = l.substr(at);
    while (!f.empty() && (f.back() == '\r' || f.back() == ' ')) f.pop_back();
    frames.push_back(f);
  }
  ASSERT_EQ(frames.size(), 3u) << Slurp(root_ / "transcript.txt");
  for (const auto& f : frames) EXPECT_EQ(f, "SPECTRUM omni1 2048 100");
}

TEST_F(ToolHost, WaveOffsetMovesThePeakOntoTheKnownLine) {
  // The detector's element r lies at 1100 - 0.4 r nm; "Sensitive.txt" holds the maker's 1100. The 546.07 nm line
  // is brightest on element 1385 (546.0 nm), which the chart shows at the next pixel's wavelength,
  // 1100 - 0.4 * 1386 = 545.6 nm: the operator reads 545.6 and enters 546.07 - 545.6 = 0.47.
  ASSERT_NO_FATAL_FAILURE(StartSim({"[sim]", "seed = 5", "[spectrometer serial]", "port = 3", "pixels = 2048",
                                    "coefficients = 1100, -0.4, 0, 0, 0, 0", "initial_time = 50", "[station1]",
                                    "positions = 1", "p1 = mono peak=546.07 width=2"}));
  WriteLines(Prog("Sensitive.txt"), {"1100", "-0.4", "0", "0", "0", "0", "1", "36660"});
  WriteLines(Prog("Specal.ini"), {"[Specal]", "GpType=2"});
  const std::vector<std::string> acquire{"ctl", "LIGHT_1_1", "combo",   "ComboBox1", "2",      "spin",  "SpinEdit1",
                                         "100", "click",     "bitbtn4", "peak",      "Chart1", "gauge", "Chart1"};
  std::vector<std::string> first{"drive"};
  first.insert(first.end(), acquire.begin(), acquire.end());
  for (const char* s : {"press", "Chart1", "500", "read", "Edit2"}) first.push_back(s);
  const auto one = Host("specalwave_host", first);
  std::string all;
  for (const auto& l : one) all += l + "\n";
  EXPECT_NEAR(Peak(one), 545.6, 1e-6) << all;
  EXPECT_EQ(Starting(one, "read "), std::vector<std::string>{"read 500.0"}) << all;
  const auto gauge = Starting(one, "gauge ");
  ASSERT_EQ(gauge.size(), 1u);
  EXPECT_NE(gauge[0], "gauge 0");

  // The offset applied, the line reads where it is.
  std::vector<std::string> second{"drive", "text", "Edit1", "0.47", "click", "Button1"};
  second.insert(second.end(), acquire.begin(), acquire.end());
  const auto two = Host("specalwave_host", second);
  all.clear();
  for (const auto& l : two) all += l + "\n";
  EXPECT_EQ(Starting(two, "box "), std::vector<std::string>{"box 波长校准完成！|"}) << all;
  EXPECT_NEAR(Peak(two), 546.07, 1e-6) << all;
  EXPECT_EQ(Slurp(Prog("Sensitive.txt")), "1100.4700000000\r\n-0.4\r\n0\r\n0\r\n0\r\n0\r\n1\r\n36660\r\n");

  // The demo station ships with this calibration: on its coefficients the tool finds the line within 0.1 nm,
  // so the offset left to enter is below 0.1 nm.
  fs::copy_file(fs::path(KQB_DEMO_DIR) / "Sensitive.txt", Prog("Sensitive.txt"), fs::copy_options::overwrite_existing);
  std::vector<std::string> demo{"drive"};
  demo.insert(demo.end(), acquire.begin(), acquire.end());
  const auto three = Host("specalwave_host", demo);
  all.clear();
  for (const auto& l : three) all += l + "\n";
  EXPECT_LT(std::abs(546.07 - Peak(three)), 0.1) << all;

  // At 1000 ms the line is clipped and reads a wrong peak: the offset taken from it is refused, the file kept.
  const std::string calibrated = Slurp(Prog("Sensitive.txt"));
  const auto clipped =
      Host("specalwave_host", {"drive", "ctl", "LIGHT_1_1", "combo", "ComboBox1", "2", "spin", "SpinEdit1", "1000",
                               "click", "bitbtn4", "peak", "Chart1", "text", "Edit1", "-0.7", "click", "Button1"});
  all.clear();
  for (const auto& l : clipped) all += l + "\n";
  EXPECT_GT(std::abs(546.07 - Peak(clipped)), 0.3) << all;
  EXPECT_EQ(Starting(clipped, "box "), std::vector<std::string>{"box 谱线饱和，请减小积分时间后重新采集！|提示"})
      << all;
  EXPECT_EQ(Slurp(Prog("Sensitive.txt")), calibrated);

  // A damaged first line is refused and the file kept.
  WriteLines(Prog("Sensitive.txt"), {"abc", "-0.4", "0", "0", "0", "0", "1", "36660"});
  const std::string damaged = Slurp(Prog("Sensitive.txt"));
  const auto four = Host("specalwave_host", {"drive", "text", "Edit1", "0.5", "click", "Button1"});
  EXPECT_EQ(Starting(four, "box "), std::vector<std::string>{"box 请输入范围在 -2.0 至 2.0 之间的实数值！|提示"});
  EXPECT_EQ(Slurp(Prog("Sensitive.txt")), damaged);
  fs::remove(Prog("Sensitive.txt"));
  const auto five = Host("specalwave_host", {"drive", "text", "Edit1", "0.5", "click", "Button1"});
  EXPECT_EQ(Starting(five, "box "),
            std::vector<std::string>{"box 系统文件丢失！\\r\\n" + (fs::current_path() / root_ / "prog").string() +
                                     "/Sensitive.txt|提示"});
}

TEST_F(ToolHost, NoSpectrometerOnThePortShowsNothingAndWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartSim(
      {"[sim]", "[spectrometer serial]", "port = 3", "[station1]", "positions = 1", "p1 = mono peak=546.07 width=3"}));
  WriteLines(Prog("Sensitive.txt"), {"1100", "-0.4", "0", "0", "0", "0", "1", "36660"});
  WriteLines(Prog("Specal.ini"), {"[Specal]", "GpType=2"});
  WriteLines(Prog("gpdb.kqb"), {"2856", "100"});
  const std::string table = Slurp(Prog("Scalib_CIE.txt"));
  // COM5 has no device: the driver fails at once. (The host clicks the calibration button directly: the next
  // button stays disabled after the failed acquisition.)
  const auto wizard = Host(
      "specal_host", {"drive", "combo", "ComboBox1", "4", "click", "btnext", "import", Prog("gpdb.kqb").string(), "ctl",
                      "LIGHT_1_1", "click", "BitBtn4", "enabled", "btnext", "read", "Memo1", "click", "BitBtn1"});
  std::string all;
  for (const auto& l : wizard) all += l + "\n";
  EXPECT_EQ(Starting(wizard, "enabled"), std::vector<std::string>{"enabled btnext 0"}) << all;
  EXPECT_EQ(Starting(wizard, "read "),
            std::vector<std::string>{"read λd:  0.0nm,λp:  0.0nm,x:0.0000,y:0.0000,Tc:    0K,Ra: 0.0"});
  const auto boxes = Starting(wizard, "box ");
  ASSERT_FALSE(boxes.empty()) << all;
  EXPECT_EQ(boxes.back(), "box 请点亮标准灯！|提示") << "a failed measurement is no lit lamp";
  EXPECT_EQ(Slurp(Prog("Scalib_CIE.txt")), table);

  const auto wave = Host("specalwave_host", {"drive", "ctl", "LIGHT_1_1", "combo", "ComboBox1", "4", "click", "bitbtn4",
                                             "points", "Chart1", "gauge", "Chart1"});
  EXPECT_EQ(Starting(wave, "points"), std::vector<std::string>{"points 0"});
  EXPECT_EQ(Starting(wave, "gauge"), std::vector<std::string>{"gauge 0"});
}
