// The same light through every spectrometer path of the simulated station, each path calibrated the way the
// station calibrates it: the serial spectrometer (halvex), the SX-A (halvex's USB library), the CH375 (ledtormix),
// the EZ-USB (ledquarnel), the OmniDriver-based library (leducore) and the emission spectrometer (LumivaneEmission).
// The detector is the demo station's (element r at 1100 - 0.4 r nm) on every transport but the emission
// spectrometer's own; the 2856 K standard lamp calibrates the responsivity of each, then its colour correction (the
// demo station's for the detector of the serial, CH375 and EZ-USB paths; the SX-A and leducore take x and y
// additions from the lamp's reading, as the station would; the emission spectrometer has none).
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

#include "sim/testing/sim_process.h"

namespace fs = std::filesystem;
using kqb::simtest::WriteLines;

namespace {

struct Xy {
  double x = 0, y = 0;
};
struct Reading {
  Xy lamp, white, mono, day, d65;
};

std::string Bin() {
  const char* b = std::getenv("KQB_TEST_BIN");
  return b ? b : "";
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CrossBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Bin().empty());
    root_ = fs::temp_directory_path() / ("kqb_cross_build_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "com");
    socket_ = kqb::simtest::ShortSocketPath("cross");
    WriteLines(root_ / "fixture.ini", {"[sim]",
                                       "seed = 3",
                                       "[spectrometer serial]",
                                       "port = 3",
                                       "initial_time = 50",
                                       "[spectrometer sxa1]",
                                       "sign = direct",
                                       "dark = 200",
                                       "saturation = 3800",
                                       "fullscale = 4095",
                                       "responsivity = 2000",
                                       "time_in_frame = no",
                                       "[spectrometer ch3751]",
                                       "sign = inverted",
                                       "dark = 30000",
                                       "saturation = 20000",
                                       "responsivity = 6000",
                                       "time_in_frame = no",
                                       "[spectrometer ezusb1]",
                                       "sign = direct",
                                       "dark = 1000",
                                       "saturation = 38000",
                                       "responsivity = 8000",
                                       "time_in_frame = no",
                                       "[spectrometer omni1]",
                                       "sign = direct",
                                       "dark = 200",
                                       "saturation = 3800",
                                       "fullscale = 4095",
                                       "responsivity = 2000",
                                       "time_in_frame = no",
                                       "[spectrometer lumivane]",
                                       "sign = direct",
                                       "pixels = 2048",
                                       "coefficients = 250, 0.36, 0, 0, 0, 0",
                                       "dark = 1000",
                                       "saturation = 65535",
                                       "fullscale = 65535",
                                       "responsivity = 50000",
                                       "time_in_frame = no",
                                       "[station1]",
                                       "positions = 5",
                                       "p1 = lamp cct=2856",
                                       "p2 = white cct=4000",
                                       "p3 = mono peak=660 width=20",
                                       "p4 = lamp cct=6500",
                                       "p5 = csv file=cie_d65_5nm.csv"});
    fs::copy_file(fs::path(KQB_FIXTURES_DIR) / "cie_d65_5nm.csv", root_ / "cie_d65_5nm.csv");
    kqb::simtest::SimOptions o;
    o.binary = Bin() + "/kqbsim";
    o.comDir = root_ / "com";
    o.fixture = root_ / "fixture.ini";
    o.socket = socket_;
    o.env = {{"KQB_SIM", ""}};
    ASSERT_TRUE(sim_.Start(o)) << sim_.Output();
  }
  void TearDown() override {
    sim_.Stop();
    std::error_code ec;
    fs::remove(socket_, ec);
    if (!HasFailure()) fs::remove_all(root_, ec);
  }

  std::map<std::string, std::string> Env() const {
    return {{"KQB_COMDIR", (root_ / "com").string()}, {"KQB_SIM", socket_}, {"KQB_LOG_QUIET", "1"}};
  }
  void Light(int position) {
    ASSERT_EQ(sim_.Control(position ? "LIGHT 1 " + std::to_string(position) : "LIGHT off").rfind("OK", 0), 0u);
  }

  // A program folder for one driver: its host, a flat responsivity table and the station's files.
  fs::path Folder(const std::string& name, const std::string& host, bool demoCoefficients,
                  const std::string& settingsSection) {
    const fs::path dir = root_ / name;
    fs::create_directories(dir);
    fs::copy_file(fs::path(KQB_HOSTS_DIR) / host, dir / host);
    WriteLines(dir / "Scalib_CIE.txt", std::vector<std::string>(2048, " 1.00000"));
    if (demoCoefficients) fs::copy_file(fs::path(KQB_DEMO_DIR) / "Sensitive.txt", dir / "Sensitive.txt");
    else  // the maker's coefficients: the USB-library build weights each pixel at its own wavelength
      WriteLines(dir / "Sensitive.txt", {"1100", "-0.4", "0", "0", "0", "0", "1", "36660"});
    if (!settingsSection.empty()) {  // the demo station's colour correction, in this driver's settings file
      std::string ini = Slurp(fs::path(KQB_DEMO_DIR) / "halvex.ini");
      ini.replace(ini.find("[halvex]"), 8, "[" + settingsSection + "]");
      std::ofstream(dir / (settingsSection + ".ini"), std::ios::binary) << ini;
    }
    return dir;
  }

  // Calibrates on the lamp, then reads the lamp, the white and the mono LED; x and y of each record.
  Reading ThroughHost(const fs::path& dir, const std::string& host, std::vector<std::string> calibrate,
                      const std::vector<std::string>& measure) {
    std::vector<std::string> argv{(dir / host).string()};
    argv.insert(argv.end(), calibrate.begin(), calibrate.end());
    for (const char* light : {"LIGHT_1_1", "LIGHT_1_2", "LIGHT_1_3", "LIGHT_1_4", "LIGHT_1_5"}) {
      argv.push_back("ctl");
      argv.push_back(light);
      argv.insert(argv.end(), measure.begin(), measure.end());
    }
    const kqb::simtest::HostRun run = kqb::simtest::RunHost(argv, dir, Env());
    std::string all;
    for (const auto& l : run.lines) all += l.substr(0, 120) + "\n";
    EXPECT_EQ(run.records.size(), 5u) << all;
    Reading r;
    Xy* slots[5] = {&r.lamp, &r.white, &r.mono, &r.day, &r.d65};
    for (std::size_t i = 0; i < run.records.size() && i < 5; ++i) *slots[i] = {run.records[i][2], run.records[i][3]};
    return r;
  }

  fs::path root_;
  std::string socket_;
  kqb::simtest::SimProcess sim_;
};

// The standard lamp is CIE illuminant A.
constexpr double kLampX = 0.44757, kLampY = 0.40745;

// A driver's x and y additions ([<stem>] xPara, yPara of its settings file; the USB-library colour stage has no
// band correction) taking the lamp as read to the lamp's standard, to four decimals, as the station's colour
// calibration sets them.
std::vector<std::string> CorrectionTowardsTheLamp(const std::string& section, Xy lamp) {
  char x[32], y[32];
  std::snprintf(x, sizeof x, "xPara=%.4f", kLampX - lamp.x);
  std::snprintf(y, sizeof y, "yPara=%.4f", kLampY - lamp.y);
  return {"[" + section + "]", x, y};
}

template <class F>
F Symbol(void* lib, const char* name) {
  return reinterpret_cast<F>(::dlsym(lib, name));
}

}  // namespace

TEST_F(CrossBuild, EveryPathReadsTheSameLightOnceCalibrated) {
  std::map<std::string, Reading> got;

  // Serial spectrometer, COM3: the wizard's responsivity calibration, then ColorTest.
  got["serial"] = ThroughHost(Folder("serial", "halvex_host", true, "halvex"), "halvex_host",
                              {"ctl", "LIGHT_1_1", "converion", "3", "2856", "100", "2", "setinte", "3", "100"},
                              {"colortest", "3", "0", "0", "2", "2"});
  // SX-A: the wizard's responsivity calibration, then the x and y additions from the lamp's reading,
  // as the station takes it for its own detector (the serial path above uses the demo station's).
  {
    const fs::path dir = Folder("sxa", "halvex_host", false, "");
    const std::vector<std::string> measure{"usbcolortest", "100", "0", "0", "2"};
    const Reading first = ThroughHost(dir, "halvex_host", {"ctl", "LIGHT_1_1", "usbconverion", "2856", "100"}, measure);
    WriteLines(dir / "halvex.ini", CorrectionTowardsTheLamp("halvex", first.lamp));
    got["sxa"] = ThroughHost(dir, "halvex_host", {}, measure);
  }
  got["ch375"] =
      ThroughHost(Folder("ch375", "tormix_host", true, "ledtormix"), "tormix_host",
                  {"open", "ctl", "LIGHT_1_1", "converion", "2856", "100"}, {"colortest", "100", "0", "0", "2"});
  got["ezusb"] = ThroughHost(Folder("ezusb", "quarnel_host", true, "ledquarnel"), "quarnel_host",
                             {"open", "openusb", "ctl", "LIGHT_1_1", "converion", "1", "2856", "100"},
                             {"colortest", "1", "100", "0", "0", "2"});

  // leducore: the wizard's library calibrates, the station's library measures (one program folder).
  {
    const fs::path dir = root_ / "leducore";
    fs::create_directories(dir);
    WriteLines(dir / "Scalib_CIE.txt", std::vector<std::string>(2048, " 1.00000"));
    WriteLines(dir / "Sensitive.txt", {"1100", "-0.4", "0", "0", "0", "0", "1", "36660"});
    ::setenv("KQB_LEDUCORE_DIR", dir.c_str(), 1);
    ::setenv("KQB_SIM", socket_.c_str(), 1);
    void* specal = ::dlopen((Bin() + "/libleducorespecal.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(specal, nullptr) << ::dlerror();
    Light(1);
    ASSERT_EQ(Symbol<int32_t (*)(int32_t, int32_t)>(specal, "ucoreconverion")(2856, 100000), 0);
    // The station's library keeps "leducore.ini" in the folder current when it starts: the program folder.
    struct Cwd {
      fs::path was = fs::current_path();
      ~Cwd() { fs::current_path(was); }
    } restore;
    fs::current_path(dir);
    void* core = ::dlopen((Bin() + "/libleducore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(core, nullptr) << ::dlerror();
    auto colorTest = Symbol<int32_t (*)(int32_t, int32_t, double*, double, double, int32_t)>(core, "ucoreColorTest");
    const auto read = [&](int p) {
      Light(p);
      std::vector<double> rec(734);
      EXPECT_EQ(colorTest(1, 100000, rec.data(), 0, 0, 2), 0);
      return Xy{rec[2], rec[3]};
    };
    // The x and y additions from the lamp's reading, as for the SX-A.
    WriteLines(dir / "leducore.ini", CorrectionTowardsTheLamp("leducore", read(1)));
    got["leducore"] = Reading{read(1), read(2), read(3), read(4), read(5)};
  }

  // Emission spectrometer: dark, the standard-lamp calibration (blackbody mode), then GetData.
  {
    const fs::path dir = root_ / "emission";
    fs::create_directories(dir);
    ::setenv("KQB_EMISSION_DIR", dir.c_str(), 1);
    void* lib = ::dlopen((Bin() + "/libLumivaneEmission.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    EXPECT_EQ(Symbol<int (*)()>(lib, "RQ_Emission_Init")(), -1);  // no calibration file yet; the device is open
    Light(0);
    ASSERT_EQ(Symbol<int (*)(float, int, int)>(lib, "RQ_Emission_DarkStorage")(50, 2, 5), 0);
    Light(1);
    float raw = 0;
    ASSERT_EQ((Symbol<int (*)(float, int, int, int, float, float, int, const float*, const float*, float*)>(
                  lib, "RQ_Emission_Calib")(50, 2, 5, 0, 2856, 1000, 0, nullptr, nullptr, &raw)),
              0);
    auto getData = Symbol<int (*)(float, int, int, float, float, float*)>(lib, "RQ_Emission_GetData");
    Reading r;
    Xy* slots[5] = {&r.lamp, &r.white, &r.mono, &r.day, &r.d65};
    for (int p = 1; p <= 5; ++p) {
      Light(p);
      std::vector<float> er(7038);
      ASSERT_EQ(getData(50, 2, 5, 0, 0, er.data()), 0);
      *slots[p - 1] = {er[0], er[1]};
    }
    got["emission"] = r;
  }

  std::string table;
  for (const auto& [name, r] : got)
    table += name + ": lamp " + std::to_string(r.lamp.x) + " " + std::to_string(r.lamp.y) + ", white " +
             std::to_string(r.white.x) + " " + std::to_string(r.white.y) + ", mono " + std::to_string(r.mono.x) + " " +
             std::to_string(r.mono.y) + ", 6500 K " + std::to_string(r.day.x) + " " + std::to_string(r.day.y) +
             ", D65 " + std::to_string(r.d65.x) + " " + std::to_string(r.d65.y) + "\n";
  const auto agree = [&](const char* what, Xy Reading::*item, const std::vector<std::string>& paths,
                         double within = 0.0005) {
    for (const auto& a : paths)
      for (const auto& b : paths) {
        EXPECT_NEAR((got[a].*item).x, (got[b].*item).x, within) << what << ": " << a << " against " << b << "\n"
                                                                << table;
        EXPECT_NEAR((got[a].*item).y, (got[b].*item).y, within) << what << ": " << a << " against " << b << "\n"
                                                                << table;
      }
  };
  const std::vector<std::string> all{"serial", "sxa", "ch375", "ezusb", "leducore", "emission"};
  agree("the standard lamp", &Reading::lamp, all);
  agree("the 660 nm LED", &Reading::mono, all);
  agree("the 4000 K white", &Reading::white, all);
  // A blackbody of daylight's colour temperature: most of its light at the blue end, where the lamp is weakest.
  agree("the 6500 K blackbody", &Reading::day, all);
  // CIE illuminant D65 (from the daylight components, as CIE 15 computes it): x 0.3127, y 0.3290. The SX-A and
  // leducore paths read it 0.0005 to 0.0006 higher in y than the others: their USB-library colour stage weights
  // each pixel with the next pixel's factor, and the x/y additions taken at the lamp cancel that only at the
  // lamp's colour (the gap grows with the light's blue share: 0.0002 at 4000 K, 0.0003 at 6500 K blackbody).
  agree("illuminant D65", &Reading::d65, {"serial", "ch375", "ezusb", "emission"});
  agree("illuminant D65", &Reading::d65, {"sxa", "leducore"});
  agree("illuminant D65", &Reading::d65, all, 0.0006);
  // The lamp is illuminant A, the white lies on the Planckian locus at 4000 K (x 0.3805, y 0.3768).
  EXPECT_NEAR(got["emission"].lamp.x, kLampX, 0.0003) << table;
  EXPECT_NEAR(got["emission"].lamp.y, kLampY, 0.0003) << table;
  EXPECT_NEAR(got["serial"].white.x, 0.3805, 0.001) << table;
  EXPECT_NEAR(got["serial"].white.y, 0.3768, 0.001) << table;
  EXPECT_NEAR(got["serial"].d65.x, 0.3127, 0.001) << table;
  EXPECT_NEAR(got["serial"].d65.y, 0.3290, 0.001) << table;
}

// The demo station's photometric factors carry the integration time they were taken at: the same white read at
// 50, 60 and 100 ms gives the same flux, intensity and power. Without the times the factors would hold for every
// time alike and the readings would grow with it.
TEST_F(CrossBuild, TheDemoStationsPhotometryDoesNotFollowTheIntegrationTime) {
  const fs::path dir = root_ / "demo";
  fs::create_directories(dir);
  fs::copy_file(fs::path(KQB_HOSTS_DIR) / "halvex_host", dir / "halvex_host");
  for (const char* f : {"Sensitive.txt", "Scalib_CIE.txt", "halvex.ini"})
    fs::copy_file(fs::path(KQB_DEMO_DIR) / f, dir / f);
  const auto readAt = [&](const std::vector<int>& times) {
    std::vector<std::string> argv{(dir / "halvex_host").string(), "ctl", "LIGHT_1_2"};
    for (int t : times)
      for (const char* a : {"setinte", "3", "", "colortest", "3", "0", "0", "2", "2"})
        argv.push_back(*a ? a : std::to_string(t));
    const kqb::simtest::HostRun run = kqb::simtest::RunHost(argv, dir, Env());
    EXPECT_EQ(run.records.size(), times.size()) << (run.lines.empty() ? "" : run.lines.front());
    return run.records;
  };
  const std::vector<int> times{50, 60, 100};
  const auto records = readAt(times);
  ASSERT_EQ(records.size(), 3u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i][13], times[i]);
    for (int field : {716, 717, 718}) {
      EXPECT_GT(records[0][field], 0) << field;
      EXPECT_NEAR(records[i][field], records[0][field], records[0][field] * 0.002) << field << " at " << times[i];
    }
  }
  // The same factors without their times: the flux grows with the time.
  std::string ini = Slurp(dir / "halvex.ini");
  for (const char* key : {"mlmtime=50\r\n", "mcdtime=50\r\n", "mwtime=50\r\n"}) {
    const auto at = ini.find(key);
    ASSERT_NE(at, std::string::npos) << key << " in demo/halvex.ini";
    ini.erase(at, std::strlen(key));
  }
  std::ofstream(dir / "halvex.ini", std::ios::binary) << ini;
  const auto untimed = readAt({50, 60});
  ASSERT_EQ(untimed.size(), 2u);
  EXPECT_NEAR(untimed[0][716], records[0][716], records[0][716] * 0.002);
  EXPECT_NEAR(untimed[1][716] / untimed[0][716], 1.2, 0.01);
}
