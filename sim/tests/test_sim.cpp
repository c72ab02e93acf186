// The simulator's peers, byte by byte, through the platform serial port on real pseudo-terminals.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/serial_port.h"
#include "sim/fixture.h"
#include "sim/simulator.h"
#include "sim/spectra.h"
#include "sim/testing/sim_process.h"

namespace fs = std::filesystem;
using kqb::SerialPort;
using namespace kqb::sim;

namespace {

const char* kFixture = R"(# two stations on one relay board and one tester board
[sim]
seed = 11
[relay]
port = 5
[tester]
port = 3
[spectrometer]
port = 1
coefficients = 1100, -0.4, 0, 0, 0, 0
responsivity = 10000
dark = 40000
[spectrometer sxa]
sign = direct
dark = 200
fullscale = 4095
saturation = 3895
responsivity = 1000
time_in_frame = no
[station1]
positions = 4
default = mono peak=450 width=20 vf=3.05 ir=0.02
p2 = white cct=5000 vf=2.9
p3 = mono peak=630 width=16 level=0.5
p4 = none
[station2]
positions = 2
default = mono peak=530 width=30 vf=3.3
)";

template <class F>
bool WaitFor(F cond, int ms = 2000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

// A port that records the size of every received batch.
struct Line {
  SerialPort port;
  std::mutex mu;
  std::vector<int> batches;
  int seen = 0;
  explicit Line(const std::string& com) {
    port.SetPort(com);
    port.SetOnRxChar([this](int waiting) {
      std::lock_guard<std::mutex> lk(mu);
      batches.push_back(waiting - seen);
      seen = waiting;
    });
  }
  void Send(const std::string& s) {
    {
      std::lock_guard<std::mutex> lk(mu);
      batches.clear();
      seen = 0;
    }
    port.ClearBuffer();
    ASSERT_EQ(port.WriteStr(s), int(s.size())) << port.LastError();
  }
  std::string Take(int n, int ms = 2000) {
    // Characters reach the buffer before their event is raised: wait for the event too, so that the batches
    // are complete when the buffer is read.
    WaitFor(
        [&] {
          const int have = port.InputCount();
          std::lock_guard<std::mutex> lk(mu);
          return have >= n && seen >= have;
        },
        ms);
    std::lock_guard<std::mutex> lk(mu);
    seen = 0;
    return port.ReadStr();
  }
  std::vector<int> Batches() {
    std::lock_guard<std::mutex> lk(mu);
    return batches;
  }
};

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kqb_sim_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "com");
    ::setenv("KQB_COMDIR", (dir_ / "com").c_str(), 1);
  }
  void TearDown() override {
    sim_.reset();
    ::unsetenv("KQB_COMDIR");
    fs::remove_all(dir_);
  }
  void StartSim(const std::string& text = kFixture) {
    Fixture f;
    std::string error;
    ASSERT_TRUE(ParseFixture(text, dir_.string(), f, error)) << error;
    fixture_ = f;
    sim_ = std::make_unique<Simulator>(std::move(f));
    ASSERT_TRUE(sim_->SetTranscript((dir_ / "transcript.txt").string(), error)) << error;
    ASSERT_TRUE(sim_->Start((dir_ / "com").string(), error)) << error;
  }
  std::string Ctl(const std::string& line) { return sim_->Control(line); }
  std::string StateField(const std::string& key) {
    const std::string s = Ctl("STATE");
    const auto at = s.find(" " + key + "=");
    if (at == std::string::npos) return "?";
    const auto from = at + key.size() + 2;
    return s.substr(from, s.find(' ', from) - from);
  }

  fs::path dir_;
  Fixture fixture_;
  std::unique_ptr<Simulator> sim_;
};

TEST_F(SimTest, FixtureErrorsNameTheirLine) {
  struct Case {
    const char* text;
    const char* expect;
  };
  const Case cases[] = {
      {"[station1]\npositions = 2\ncolour = red\n", "line 3: unknown key \"colour\""},
      {"[relay]\nport = 3\n[tester]\nport = 3\n[station1]\npositions=1\n", "COM3 is given to more than one device"},
      {"[relay]\nport = 3\n", "no [station1]"},
      {"[station1]\npositions = 2\np3 = mono\n", "line 3: position 3 lies beyond"},
      {"[station1]\npositions = 2\np1 = laser\n", "line 3: unknown LED kind"},
      {"[station1]\npositions = 2\np1 = csv file=missing.csv\n", "cannot read spectral file"},
      {"[station1]\npositions = 2\np1 = white cct=900\n", "2000 to 12000 K"},
      {"[station1]\npositions = 0\n", "whole number from 1 to 256"},
      {"[spectrometer]\ncoefficients = 1, 2\n[station1]\npositions=1\n", "six numbers"},
      {"[bogus]\n", "unknown section"},
  };
  for (const auto& c : cases) {
    Fixture f;
    std::string error;
    EXPECT_FALSE(ParseFixture(c.text, dir_.string(), f, error)) << c.text;
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.text << " -> " << error;
  }
}

TEST_F(SimTest, FixtureDefaultsChannelsAndCsvSpectra) {
  { std::ofstream(dir_ / "led.csv") << "wavelength,value\n500,0\n520,2\n540,0\n"; }
  Fixture f;
  std::string error;
  ASSERT_TRUE(
      ParseFixture("[station1]\npositions = 3\ndefault = mono peak=460\np2 = csv file=led.csv level=0.5\n"
                   "[station2]\npositions = 2\np2 = mono plus=40 minus=41\n",
                   dir_.string(), f, error))
      << error;
  ASSERT_EQ(f.stations.size(), 2u);
  const auto& s1 = f.stations[0].positions;
  EXPECT_EQ(s1[0].plus, 1);
  EXPECT_EQ(s1[2].minus, 3);
  EXPECT_EQ(s1[1].led.kind(), Spd::Kind::Table);
  EXPECT_DOUBLE_EQ(s1[1].led(520), 1.0);  // normalised to its maximum
  EXPECT_DOUBLE_EQ(s1[1].led(510), 0.5);
  EXPECT_DOUBLE_EQ(s1[1].level, 0.5);
  EXPECT_DOUBLE_EQ(s1[0].led(460), 1.0);
  // Station 2's channels follow station 1's unless given.
  EXPECT_EQ(f.stations[1].positions[0].plus, 4);
  EXPECT_EQ(f.stations[1].positions[1].plus, 40);
  EXPECT_EQ(f.stations[1].positions[1].minus, 41);
  EXPECT_EQ(f.stations[1].positions[0].led.kind(), Spd::Kind::None);
}

TEST(SpectraTest, WhiteLedsSitOnThePlanckianLocus) {
  // CIE 1931 chromaticity of blackbodies, for reference.
  struct Case {
    double cct, x, y;
  };
  for (const Case c : {Case{2700, 0.4599, 0.4106}, Case{5000, 0.3451, 0.3516}, Case{6500, 0.3135, 0.3237}}) {
    const auto xy = Chromaticity(Spd::White(c.cct));
    EXPECT_NEAR(xy.first, c.x, 0.002) << c.cct;
    EXPECT_NEAR(xy.second, c.y, 0.002) << c.cct;
  }
}

TEST(SpectraTest, StandardLampIsABlackbody) {
  // Illuminant A (CIE 15: x 0.44757, y 0.40745) is a 2856 K blackbody.
  const Spd a = Spd::Lamp(2856);
  const auto xy = Chromaticity(a);
  EXPECT_NEAR(xy.first, 0.44757, 0.0005);
  EXPECT_NEAR(xy.second, 0.40745, 0.0005);
  EXPECT_NEAR(a(1014.6), 1.0, 1e-6);                 // Wien: the maximum at 2.8978e6 / 2856 nm
  EXPECT_NEAR(a(560) / a(1014.6), 0.34435, 0.0001);  // (1014.6 / 560)^5 (e^4.9674 - 1) / (e^8.9961 - 1)
  EXPECT_NEAR(Spd::Lamp(2000)(1100), 1.0, 1e-9) << "a maximum beyond the range: normalised at its end";
  std::string why;
  EXPECT_EQ(Spd::Lamp(500, &why).kind(), Spd::Kind::None);
  EXPECT_FALSE(why.empty());

  Fixture f;
  std::string err;
  ASSERT_TRUE(ParseFixture("[station1]\npositions = 2\np1 = lamp\np2 = lamp cct=3200 level=0.5\n", ".", f, err)) << err;
  EXPECT_EQ(f.stations[0].positions[0].led.kind(), Spd::Kind::Lamp);
  EXPECT_NEAR(f.stations[0].positions[0].led(560), a(560), 1e-12) << "2856 K unless told";
  EXPECT_NEAR(Chromaticity(f.stations[0].positions[1].led).first, 0.4234, 0.001);
  EXPECT_FALSE(ParseFixture("[station1]\npositions = 1\np1 = lamp cct=20000\n", ".", f, err));
}

TEST_F(SimTest, RelayAnswersEveryCommandInOneWriteAndLightsThatPosition) {
  StartSim();
  Line relay("COM5");
  ASSERT_TRUE(relay.port.Open()) << relay.port.LastError();

  struct Case {
    std::string command;
    std::string station, position, relayField;
  };
  const Case cases[] = {
      {"open 2+2\r\n", "1", "2", "2+2"},
      {"open 5+5\r\n", "2", "1", "5+5"},  // station 2 channels follow station 1's
      {"open 9+9\n", "0", "0", "9+9"},    // a lone LF ends a command too; no position on 9+9
      {":SN?;close all\r\n", "0", "0", "closed"},
  };
  for (const auto& c : cases) {
    relay.Send(c.command);
    EXPECT_EQ(relay.Take(10), "OKKQB-R8\r\n") << c.command;
    EXPECT_EQ(relay.Batches(), std::vector<int>{10}) << c.command;
    EXPECT_EQ(StateField("station"), c.station) << c.command;
    EXPECT_EQ(StateField("position"), c.position) << c.command;
    EXPECT_EQ(StateField("relay"), c.relayField) << c.command;
  }
  EXPECT_EQ(Ctl("LAST relay"), "OK :SN?;close all");
  relay.Send("reset\r\n");
  EXPECT_EQ(relay.Take(1, 200), "");
  EXPECT_EQ(Ctl("COUNT relay"), "OK 5");
}

TEST_F(SimTest, RelayFaults) {
  StartSim();
  Line relay("COM5");
  ASSERT_TRUE(relay.port.Open()) << relay.port.LastError();

  ASSERT_EQ(Ctl("FAULT relay model once"), "OK");
  relay.Send("open 1+1\r\n");
  EXPECT_EQ(relay.Take(10), "OKKQB-R7\r\n");
  relay.Send("open 1+1\r\n");
  EXPECT_EQ(relay.Take(10), "OKKQB-R8\r\n");  // once: used up

  ASSERT_EQ(Ctl("FAULT relay split 60"), "OK");
  relay.Send("open 1+1\r\n");
  EXPECT_EQ(relay.Take(10), "OKKQB-R8\r\n");
  EXPECT_EQ(relay.Batches(), (std::vector<int>{2, 8}));  // two characters first, the rest 60 ms later

  ASSERT_EQ(Ctl("FAULT relay late 400"), "OK");
  relay.Send("close all\r\n");
  EXPECT_EQ(relay.Take(10, 200), "");
  EXPECT_EQ(relay.Take(10, 1000), "OKKQB-R8\r\n");

  ASSERT_EQ(Ctl("FAULT relay noreply"), "OK");
  relay.Send("open 1+1\r\n");
  EXPECT_EQ(relay.Take(1, 300), "");
  EXPECT_EQ(StateField("position"), "1");  // switched, but silent

  ASSERT_EQ(Ctl("FAULT relay garbage"), "OK");
  relay.Send("open 1+1\r\n");
  const std::string g = relay.Take(10);
  ASSERT_EQ(g.size(), 10u);
  EXPECT_NE(g.substr(2, 6), "KQB-R8");

  ASSERT_EQ(Ctl("FAULT relay clear"), "OK");
  relay.Send("open 1+1\r\n");
  EXPECT_EQ(relay.Take(10), "OKKQB-R8\r\n");
  EXPECT_EQ(Ctl("FAULT relay sideways").rfind("ERR", 0), 0u);
  EXPECT_EQ(Ctl("FAULT nowhere noreply").rfind("ERR", 0), 0u);
}

// The parse of the electrical reply, as the main program does it.
struct Electrical {
  double leakageA = 0, vf = 0;
  std::string status;
};
Electrical ParseReply(const std::string& r, bool leakage) {
  Electrical e;
  size_t from = 0;
  if (leakage) {
    const size_t cr = r.find('\r');
    e.leakageA = std::stod(r.substr(0, cr));
    from = cr + 2;
  }
  const size_t tab = r.find('\t', from);
  e.vf = std::stod(r.substr(from, tab - from));
  e.status = r.substr(tab + 16, 4);  // characters t+16 to t+19, t the 1-based position of the TAB
  return e;
}

TEST_F(SimTest, TesterIdentificationSettingsAndElectricalReplies) {
  StartSim();
  Line relay("COM5"), tester("COM3");
  ASSERT_TRUE(relay.port.Open()) << relay.port.LastError();
  ASSERT_TRUE(tester.port.Open()) << tester.port.LastError();

  tester.Send(":SN?;");
  EXPECT_EQ(tester.Take(17), "SN:KQB-SIM-0001\r\n");

  tester.Send(":LVFW 30;:DACI 0.02;:LVRW 5.09999990463257;");
  tester.Send(":PTMW 120;");
  tester.Send("close all\r\n:TVFW 4;junk:PTRW 20;");
  ASSERT_TRUE(WaitFor([&] { return StateField("ptrw") == "20"; }));
  EXPECT_EQ(Ctl("STATE"),
            "OK station=0 position=0 relay=closed leakage=off lvfw=30 daci=0.02 lvrw=5.09999990463257 "
            "ptmw=120 tvfw=4 ptrw=20 time=100 fixtureA=in fixtureB=in");
  EXPECT_EQ(tester.Take(1, 100), "");  // set commands have no reply

  relay.Send("open 1+1\r\n");
  ASSERT_EQ(relay.Take(10), "OKKQB-R8\r\n");
  struct Case {
    std::string command;
    bool leakage;
    const char* fixture;
    double vf, leakageA;
    std::string status;
  };
  const Case cases[] = {
      {":MUBW!;", false, nullptr, 3.05, 0, "AKBK"},
      {":MUAW!;", true, nullptr, 3.05, 2e-8, "AKBK"},
      {":MUBW!;", false, "FIXTURE A out", 3.05, 0, "ALBK"},
      {":MUAW!;", true, "FIXTURE B out", 3.05, 2e-8, "ALBL"},
  };
  for (const auto& c : cases) {
    if (c.fixture) {
      ASSERT_EQ(Ctl(c.fixture), "OK");
    }
    const auto t0 = std::chrono::steady_clock::now();
    tester.Send(c.command);
    const std::string r = tester.Take(c.leakage ? 50 : 35);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(110)) << "the reply comes after the programmed lighting time";
    ASSERT_GE(r.size(), c.leakage ? 50u : 35u) << r;
    const Electrical e = ParseReply(r, c.leakage);
    EXPECT_DOUBLE_EQ(e.vf, c.vf) << r;
    EXPECT_DOUBLE_EQ(e.leakageA, c.leakageA) << r;
    EXPECT_EQ(e.status, c.status) << r;
    EXPECT_EQ(StateField("leakage"), c.leakage ? "on" : "off");
  }
  ASSERT_EQ(Ctl("FIXTURE A in"), "OK");
  ASSERT_EQ(Ctl("FIXTURE 2 in"), "OK");
  // An empty position: open circuit at the voltage limit, no leakage.
  relay.Send("open 4+4\r\n");
  ASSERT_EQ(relay.Take(10), "OKKQB-R8\r\n");
  tester.Send(":MUAW!;");
  const Electrical open = ParseReply(tester.Take(50), true);
  EXPECT_DOUBLE_EQ(open.vf, 30);
  EXPECT_DOUBLE_EQ(open.leakageA, 0);
  EXPECT_EQ(open.status, "AKBK");
}

TEST_F(SimTest, TesterFaults) {
  StartSim("[tester]\nport = 3\nreply_delay = 0\n[station1]\npositions = 1\ndefault = mono vf=3.1 ir=0.5\n");
  Line tester("COM3");
  ASSERT_TRUE(tester.port.Open()) << tester.port.LastError();
  ASSERT_EQ(Ctl("LIGHT 1 1"), "OK");

  ASSERT_EQ(Ctl("FAULT tester split 80"), "OK");
  tester.Send(":MUBW!;");
  const std::string split = tester.Take(36);
  EXPECT_EQ(tester.Batches().size(), 2u);
  EXPECT_DOUBLE_EQ(ParseReply(split, false).vf, 3.1);

  ASSERT_EQ(Ctl("FAULT tester short"), "OK");
  tester.Send(":MUBW!;");
  EXPECT_EQ(tester.Take(35, 300).size(), 34u);  // one short of what the program waits for
  tester.Send(":MUAW!;");
  EXPECT_EQ(tester.Take(50, 300).size(), 49u);

  ASSERT_EQ(Ctl("FAULT tester negative"), "OK");
  tester.Send(":MUAW!;");
  EXPECT_DOUBLE_EQ(ParseReply(tester.Take(50), true).leakageA, -5e-7);

  ASSERT_EQ(Ctl("FAULT tester garbage once"), "OK");
  tester.Send(":MUBW!;");
  const std::string g = tester.Take(36);
  EXPECT_EQ(g.size(), 36u);
  EXPECT_THROW(ParseReply(g, false), std::invalid_argument);

  ASSERT_EQ(Ctl("FAULT tester model NO-ID"), "OK");
  tester.Send(":SN?;");
  EXPECT_EQ(tester.Take(7), "NO-ID\r\n");
  ASSERT_EQ(Ctl("FAULT tester late 300"), "OK");
  tester.Send(":SN?;");
  EXPECT_EQ(tester.Take(1, 150), "");
  EXPECT_EQ(tester.Take(17, 1000), "SN:KQB-SIM-0001\r\n");
}

TEST_F(SimTest, StartFramesOnCommand) {
  StartSim();
  Line tester("COM3");
  ASSERT_TRUE(tester.port.Open()) << tester.port.LastError();
  for (const char* frame : {"AON", "BON", "ASW", "BSW"}) {
    tester.Send("");
    ASSERT_EQ(Ctl(std::string("SEND ") + frame), "OK");
    EXPECT_EQ(tester.Take(3), frame);
    EXPECT_EQ(tester.Batches(), std::vector<int>{3});
  }
  tester.Send("");
  ASSERT_EQ(Ctl("SEND AON split"), "OK");
  EXPECT_EQ(tester.Take(3), "AON");
  EXPECT_EQ(tester.Batches(), (std::vector<int>{2, 1}));
  EXPECT_EQ(Ctl("SEND XON").rfind("ERR", 0), 0u);
}

std::vector<int> Decode(const std::string& frame) {
  std::vector<int> v;
  for (size_t i = 2; i + 1 < frame.size(); i += 2)
    v.push_back((unsigned char)frame[i] * 256 + (unsigned char)frame[i + 1]);
  return v;
}

TEST_F(SimTest, SerialSpectrometerFrameFollowsTheLitLed) {
  StartSim();
  Line relay("COM5"), spec("COM1");
  ASSERT_TRUE(relay.port.Open()) << relay.port.LastError();
  ASSERT_TRUE(spec.port.Open()) << spec.port.LastError();
  const std::string start("\x1e\x1b\x43\x34\x33\x05", 6);
  auto frame = [&] {
    spec.Send(start);
    return Decode(spec.Take(4098, 3000));
  };

  // Dark: every value at the dark level, the time in value 2047.
  auto dark = frame();
  ASSERT_EQ(dark.size(), 2048u);
  EXPECT_EQ(dark[2046], 100);
  for (int r : {0, 12, 29, 500, 2045, 2047}) EXPECT_EQ(dark[size_t(r)], 40000) << r;

  // The set-time command for 200 ms: 1E 1B 52 30 30 43 38 ...; a bad checksum is ignored.
  spec.Send(std::string("\x1e\x1b\x52\x30\x30\x43\x38\x30\x30\x05", 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(StateField("time"), "100");
  spec.Send(std::string("\x1e\x1b\x52\x30\x30\x36\x34\x31\x43\x05", 10));  // 100 ms, checksum 1C
  spec.Send(std::string("\x1e\x1b\x52\x30\x30\x43\x38\x32\x44\x05", 10));  // 200 ms, checksum 2D
  ASSERT_TRUE(WaitFor([&] { return StateField("time") == "200"; }));

  struct Case {
    int channel;
    double peakNm;
  };
  const DeviceModel& dev = fixture_.spectrometers[0];
  for (const Case c : {Case{1, 450}, Case{3, 630}, Case{5, 530}}) {
    relay.Send("open " + std::to_string(c.channel) + "+" + std::to_string(c.channel) + "\r\n");
    ASSERT_EQ(relay.Take(10), "OKKQB-R8\r\n");
    const auto v = frame();
    ASSERT_EQ(v.size(), 2048u);
    EXPECT_EQ(v[2046], 200);
    // Inverted: the brightest pixel has the lowest value; its wavelength through the polynomial is the LED's peak.
    size_t peak = 0;
    for (size_t r = 0; r < 2042; ++r)
      if (v[r] < v[peak]) peak = r;
    EXPECT_NEAR(dev.Wavelength(double(peak)), c.peakNm, 0.4) << c.channel;
    for (size_t r = 12; r <= 29; ++r) EXPECT_EQ(v[r], 40000);
  }
  // Position 3 at level 0.5 and 200 ms: the peak signal is the responsivity.
  relay.Send("open 3+3\r\n");
  relay.Take(10);
  const auto at200 = frame();
  const size_t p630 = size_t(std::lround((1100 - 630) / 0.4));
  EXPECT_NEAR(40000 - at200[p630], 10000, 5);
  EXPECT_EQ(Ctl("COUNT spectrometer"), "OK 8");
}

TEST_F(SimTest, SpectrometerFaultsAndTheSpectrumService) {
  StartSim();
  Line spec("COM1");
  ASSERT_TRUE(spec.port.Open()) << spec.port.LastError();
  const std::string start("\x1e\x1b\x43\x34\x33\x05", 6);

  ASSERT_EQ(Ctl("FAULT spectrometer short once"), "OK");
  spec.Send(start);
  EXPECT_EQ(spec.Take(4098, 500).size(), 4096u);
  ASSERT_EQ(Ctl("FAULT spectrometer split 50 once"), "OK");
  spec.Send(start);
  EXPECT_EQ(spec.Take(4098).size(), 4098u);
  ASSERT_EQ(Ctl("FAULT spectrometer stuck once"), "OK");
  spec.Send(std::string("\x1e\x1b\x52\x30\x30\x43\x38\x32\x44\x05", 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(StateField("time"), "100");

  // The service: lit through the control channel, direct sign, clamped at full scale, no time slot.
  ASSERT_EQ(Ctl("LIGHT 1 1"), "OK");
  const std::string a = Ctl("SPECTRUM sxa 2048 100 1");
  ASSERT_EQ(a.rfind("OK 2048 ", 0), 0u) << a.substr(0, 80);
  std::vector<long> v;
  {
    const char* p = a.c_str() + 3;
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    for (long i = 0; i < n; ++i) v.push_back(std::strtol(end, &end, 10));
  }
  ASSERT_EQ(v.size(), 2048u);
  EXPECT_EQ(v[20], 200);
  EXPECT_EQ(v[2046], 200);
  EXPECT_EQ(v[size_t(std::lround((1100 - 450) / 0.4))], 1200);
  EXPECT_EQ(Ctl("SPECTRUM sxa 2048 1000 1").find(" 4095 ") != std::string::npos, true);  // saturated
  const std::string small = Ctl("SPECTRUM sxa 512 100 4");
  EXPECT_EQ(small.rfind("OK 512 ", 0), 0u);
  EXPECT_EQ(Ctl("SPECTRUM nothing 2048 100").rfind("ERR", 0), 0u);
  EXPECT_EQ(Ctl("SPECTRUM sxa 2048 -5").rfind("ERR", 0), 0u);
}

// A USB-type spectrometer (no port) faulted by its name: gone, garbage values, a value short; once and clear.
TEST_F(SimTest, UsbSpectrometerFaults) {
  StartSim();
  ASSERT_EQ(Ctl("LIGHT 1 1"), "OK");
  auto frameOk = [&] {
    const std::string a = Ctl("SPECTRUM sxa 2048 100 1");
    return a.rfind("OK 2048 ", 0) == 0 && std::count(a.begin(), a.end(), ' ') == 2049;
  };
  ASSERT_TRUE(frameOk());
  const std::string gone = "ERR sxa does not answer";

  ASSERT_EQ(Ctl("FAULT sxa noreply"), "OK");
  EXPECT_EQ(Ctl("SPECTRUM sxa 2048 100 1"), gone);
  EXPECT_EQ(Ctl("SPECTRUM sxa 512 10"), gone);
  EXPECT_EQ(Ctl("INFO sxa"), gone);
  EXPECT_EQ(Ctl("DEVICES"), "OK serial sxa");
  EXPECT_EQ(Ctl("SPECTRUM serial 2048 100 1").rfind("OK 2048 ", 0), 0u) << "another device is not touched";
  ASSERT_EQ(Ctl("FAULT sxa clear"), "OK");
  EXPECT_TRUE(frameOk());
  EXPECT_EQ(Ctl("INFO sxa").rfind("OK pixels=2048 ", 0), 0u);

  // once: the next SPECTRUM or INFO only
  ASSERT_EQ(Ctl("FAULT sxa noreply once"), "OK");
  EXPECT_EQ(Ctl("SPECTRUM sxa 2048 100 1"), gone);
  EXPECT_TRUE(frameOk());
  ASSERT_EQ(Ctl("FAULT sxa noreply once"), "OK");
  EXPECT_EQ(Ctl("INFO sxa"), gone);
  EXPECT_TRUE(frameOk());

  // garbage: as many words as announced, none a number; INFO is not touched
  ASSERT_EQ(Ctl("FAULT sxa garbage"), "OK");
  const std::string g = Ctl("SPECTRUM sxa 512 100");
  ASSERT_EQ(g.rfind("OK 512 #", 0), 0u) << g.substr(0, 40);
  EXPECT_EQ(std::count(g.begin(), g.end(), ' '), 513);
  EXPECT_EQ(g.find_first_of("0123456789", 7), std::string::npos);
  EXPECT_EQ(Ctl("INFO sxa").rfind("OK ", 0), 0u);
  // short, once: one value fewer than announced, then whole frames again
  ASSERT_EQ(Ctl("FAULT sxa short once"), "OK");
  const std::string sh = Ctl("SPECTRUM sxa 512 100");
  EXPECT_EQ(sh.rfind("OK 512 ", 0), 0u);
  EXPECT_EQ(std::count(sh.begin(), sh.end(), ' '), 512);
  EXPECT_TRUE(frameOk());

  // refused: kinds that need a port, bad words, unknown devices
  for (const char* c : {"FAULT sxa late 100", "FAULT sxa split", "FAULT sxa stuck", "FAULT sxa model"}) {
    const std::string a = Ctl(c);
    EXPECT_EQ(a.rfind("ERR ", 0), 0u) << c;
    EXPECT_NE(a.find("does not apply to a USB spectrometer"), std::string::npos) << a;
  }
  EXPECT_EQ(Ctl("FAULT sxa noreply twice").rfind("ERR unexpected", 0), 0u);
  EXPECT_EQ(Ctl("FAULT nothing noreply").rfind("ERR no device", 0), 0u);
  EXPECT_TRUE(frameOk());
}

TEST(SpectraTest, NoiseIsSeededAndAveragingReducesIt) {
  DeviceModel dev;
  dev.noise = 50;
  const Spd led = Spd::Mono(500, 20);
  auto spread = [&](int avg, uint64_t seed) {
    Rng rng(seed);
    const auto v = SynthesiseFrame(dev, &led, 1, 100, avg, rng);
    double s = 0;
    for (int r = 100; r < 600; ++r) s += (v[size_t(r)] - 40000) * (v[size_t(r)] - 40000);  // 860..1060 nm: dark
    return std::sqrt(s / 500);
  };
  Rng a(5), b(5), c(6);
  EXPECT_EQ(SynthesiseFrame(dev, &led, 1, 100, 1, a), SynthesiseFrame(dev, &led, 1, 100, 1, b));
  EXPECT_NE(SynthesiseFrame(dev, &led, 1, 100, 1, a), SynthesiseFrame(dev, &led, 1, 100, 1, c));
  EXPECT_NEAR(spread(1, 9), 50, 8);
  EXPECT_NEAR(spread(16, 9), 12.5, 4);
}

TEST_F(SimTest, TranscriptHoldsTimeStampedTrafficPerPort) {
  StartSim();
  {
    Line relay("COM5");
    ASSERT_TRUE(relay.port.Open());
    relay.Send("open 1+1\r\n");
    ASSERT_EQ(relay.Take(10), "OKKQB-R8\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Ctl("PING");
  }
  sim_->Stop();
  std::ifstream in(dir_ / "transcript.txt");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(23), " COM5 < open 1+1\\r\\n");
  EXPECT_EQ(lines[1].substr(23), " COM5 > OKKQB-R8\\r\\n");
  EXPECT_EQ(lines[2].substr(23), " CTL < PING");
  EXPECT_EQ(lines[0][4], '-');
  EXPECT_EQ(lines[0][19], '.');
}

// ---- kqbsim as a process

std::string Ask(const std::string& socketPath, const std::string& line) {
  return kqb::simtest::Control(socketPath, line);
}

TEST_F(SimTest, ProgramSaysReadyServesAndCleansUpOnSigterm) {
  { std::ofstream(dir_ / "fixture.ini") << kFixture; }
  const std::string com = (dir_ / "com").string();
  const std::string sock = kqb::simtest::ShortSocketPath(dir_.string() + "/ctl"),
                    envSock = kqb::simtest::ShortSocketPath(dir_.string() + "/env");
  kqb::simtest::SimProcess c;
  kqb::simtest::SimOptions o;
  o.comDir = com;
  o.fixture = dir_ / "fixture.ini";
  o.socket = sock;
  o.transcript = dir_ / "t.txt";
  o.env = {{"KQB_SIM", envSock}};
  ASSERT_TRUE(c.Start(o)) << c.Output();
  EXPECT_EQ(c.Output(), "ready\n");
  for (const char* n : {"COM1", "COM3", "COM5"}) EXPECT_TRUE(fs::is_symlink(dir_ / "com" / n)) << n;
  EXPECT_EQ(SerialPort::ListPorts(), (std::vector<std::string>{"COM1", "COM3", "COM5"}));
  EXPECT_EQ(Ask(sock, "PING"), "OK pong");
  EXPECT_EQ(Ask(envSock, "DEVICES"), "OK serial sxa");
  {
    Line relay("COM5");
    ASSERT_TRUE(relay.port.Open()) << relay.port.LastError();
    relay.Send("open 2+2\r\n");
    EXPECT_EQ(relay.Take(10), "OKKQB-R8\r\n");
    EXPECT_EQ(Ask(sock, "LAST relay"), "OK open 2+2");
  }
  const int status = c.Stop();
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const char* n : {"COM1", "COM3", "COM5"}) EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "com" / n))) << n;
  EXPECT_FALSE(fs::exists(sock));
  EXPECT_FALSE(fs::exists(envSock));
}

TEST_F(SimTest, ProgramRefusesABadFixture) {
  { std::ofstream(dir_ / "bad.ini") << "[station1]\npositions = x\n"; }
  kqb::simtest::SimProcess c;
  kqb::simtest::SimOptions o;
  o.comDir = dir_ / "com";
  o.fixture = dir_ / "bad.ini";
  o.env = {{"KQB_SIM", ""}};
  EXPECT_FALSE(c.Start(o));  // never ready
  ASSERT_TRUE(c.Running()) << c.Output();
  EXPECT_EQ(c.Output(), "");
  const int status = c.Wait();
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_TRUE(fs::is_empty(dir_ / "com"));
}

}  // namespace
