// The simulated power supplies, and the three supply libraries' stand-ins speaking SCPI to them over real
// pseudo-terminals.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "outside/IT6200/IT6200.h"
#include "outside/IT6200/it6200_commands.h"
#include "outside/IT68xx/IT68xx.h"
#include "outside/IT68xx/it68xx_commands.h"
#include "outside/M88SCPI/M88SCPI.h"
#include "outside/M88SCPI/m88_commands.h"
#include "platform/scpi_line.h"
#include "sim/fixture.h"
#include "sim/simulator.h"
#include "sim/supply.h"

namespace fs = std::filesystem;
using namespace kqb::sim;

namespace {

// ---- the peer on its own -----------------------------------------------------------------------------------

std::vector<std::string> Feed(SupplyPeer& p, const std::string& text, SupplyLoad load = {},
                              std::vector<std::string>* ignoredOut = nullptr) {
  std::vector<std::string> ignored;
  auto r = p.Feed(text, load, ignored);
  if (ignoredOut) *ignoredOut = ignored;
  return r;
}

TEST(SupplyPeer, ReadingsFollowOutputLoadAndLimits) {
  SupplyConfig cfg;
  cfg.model = SupplyModel::IT6200;
  SupplyPeer p(cfg);
  const SupplyLoad led{true, 3.05}, open{false, 0};
  Feed(p, "SYST:REM\nVOLT:LIM 30\nCURR:LIM 0.021\nVOLT 30\nCURR 0.05\n");
  EXPECT_EQ(Feed(p, "MEAS:VOLT?\n", led), std::vector<std::string>{"0.0000\n"}) << "output off reads 0";
  Feed(p, "OUTP ON\n");
  EXPECT_EQ(Feed(p, "MEAS:VOLT?\nMEAS:CURR?\n", led), (std::vector<std::string>{"3.0500\n", "0.0210\n"}))
      << "the current limit caps the setting";
  EXPECT_EQ(Feed(p, "MEAS:VOLT?\nMEAS:CURR?\n", open), (std::vector<std::string>{"30.0000\n", "0.0000\n"}))
      << "open circuit: the voltage setting, no current";
  Feed(p, "VOLT 2.5\n");
  EXPECT_EQ(Feed(p, "meas:volt?\nmeas:curr?\n", led), (std::vector<std::string>{"2.5000\n", "0.0000\n"}))
      << "a setting below the LED's forward voltage drives no current";
  EXPECT_EQ(p.State(), "output=on remote=on volt=2.5 curr=0.05 vlimit=30 ilimit=0.021");
}

TEST(SupplyPeer, EachModelAnswersOnlyItsOwnCommandSet) {
  struct Case {
    SupplyModel model;
    std::string command;
    bool known;
  };
  const Case cases[] = {
      {SupplyModel::M88, "FETC:VOLT?", true},       {SupplyModel::M88, "VOLT:LIM 30", false},
      {SupplyModel::M88, "MEAS:CURR?", false},      {SupplyModel::IT6200, "CURR:LIM 0.02", true},
      {SupplyModel::IT6200, "VOLT:PROT 30", false}, {SupplyModel::IT68xx, "VOLT:PROT 30", true},
      {SupplyModel::IT68xx, "FETC:VOLT?", false},   {SupplyModel::IT68xx, "OUTP maybe", false},
      {SupplyModel::IT68xx, "VOLT abc", false},     {SupplyModel::M88, "VOLT -1", false},
  };
  for (const Case& c : cases) {
    SupplyConfig cfg;
    cfg.model = c.model;
    SupplyPeer p(cfg);
    std::vector<std::string> ignored;
    Feed(p, c.command + "\r\n", {}, &ignored);
    EXPECT_EQ(ignored.empty(), c.known) << SupplyModelName(c.model) << " " << c.command;
  }
  SupplyConfig m88;
  SupplyPeer p(m88);
  EXPECT_EQ(Feed(p, "*IDN?\n"), std::vector<std::string>{"KQB-SIM,8812,SIM0001,1.00\r\n"}) << "88xx ends with CR LF";
  EXPECT_TRUE(Feed(p, "*IDN").empty()) << "no reply before the line end";
  EXPECT_EQ(Feed(p, "?\n").size(), 1u) << "a command split over two writes";
}

TEST(SupplyFixture, SectionsAreCheckedLikeTheOtherDevices) {
  Fixture f;
  std::string err;
  ASSERT_TRUE(
      ParseFixture("[supply]\nport = 7\nmodel = IT68xx\n[supply bench]\nport = 8\nidn = X,Y\n"
                   "reply_delay = 3\n[station1]\npositions = 1\n",
                   "", f, err))
      << err;
  ASSERT_EQ(f.supplies.size(), 2u);
  EXPECT_EQ(f.supplies[0].name, "supply");
  EXPECT_EQ(f.supplies[0].model, SupplyModel::IT68xx);
  EXPECT_EQ(f.supplies[1].name, "bench");
  EXPECT_EQ(f.supplies[1].idn, "X,Y");
  EXPECT_EQ(f.supplies[1].replyDelayMs, 3);
  const std::pair<const char*, const char*> bad[] = {
      {"[supply]\nport = 7\nmodel = keithley\n[station1]\npositions = 1\n", "model must be"},
      {"[supply]\nmodel = m88\n[station1]\npositions = 1\n", "needs port"},
      {"[supply]\nport = 3\n[tester]\nport = 3\n[station1]\npositions = 1\n", "more than one device"},
      {"[supply]\nport = 3\nvoltage = 5\n[station1]\npositions = 1\n", "unknown key"},
  };
  for (const auto& [text, why] : bad) {
    Fixture g;
    EXPECT_FALSE(ParseFixture(text, "", g, err)) << text;
    EXPECT_NE(err.find(why), std::string::npos) << err;
  }
}

// ---- the stand-ins against the simulator -----------------------------------------------------------------

const char* kFixture = R"([relay]
port = 5
[supply m88]
port = 11
model = m88
[supply it62]
port = 12
model = it6200
[supply it68]
port = 13
model = it68xx
[station1]
positions = 2
default = mono peak=450 width=20 vf=3.05
p2 = none
)";

class SupplySim : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kqb-supply-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ::setenv("KQB_COMDIR", dir_.c_str(), 1);
    Fixture f;
    std::string err;
    ASSERT_TRUE(ParseFixture(kFixture, "", f, err)) << err;
    sim_ = std::make_unique<Simulator>(std::move(f));
    ASSERT_TRUE(sim_->Start(dir_.string(), err)) << err;
  }
  void TearDown() override {
    M88_OpenCom(99);  // closes whatever the libraries hold before the terminals go away
    IT6200comopen(99);
    IT68xxcomopen(99);
    sim_.reset();
    fs::remove_all(dir_);
  }
  std::string Ctl(const std::string& c) { return sim_->Control(c); }
  // Commands without a reply are carried out when the simulator has read them: wait for the state.
  ::testing::AssertionResult HasState(const std::string& supply, const std::string& expected) {
    std::string s;
    for (int i = 0; i < 400; ++i) {
      s = Ctl("SUPPLY " + supply);
      if (s == "OK " + expected) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ::testing::AssertionFailure() << supply << ": " << s;
  }

  fs::path dir_;
  std::unique_ptr<Simulator> sim_;
};

TEST_F(SupplySim, M88ProgramsAndReadsTheLitLed) {
  ASSERT_EQ(M88_OpenCom(11), 0);
  M88ControlMethod(1);
  M88WriteVF(30);
  M88WriteMA(20 / 1000.0);
  M88OutPutSet(1);
  EXPECT_TRUE(HasState("m88", "output=on remote=on volt=30 curr=0.02 vlimit=- ilimit=-"));
  EXPECT_DOUBLE_EQ(M88ReadOutVF(), 30) << "nothing lit: open-circuit voltage";
  ASSERT_EQ(Ctl("LIGHT 1 1"), "OK");
  EXPECT_DOUBLE_EQ(M88ReadVF(), 3.05);
  EXPECT_DOUBLE_EQ(M88ReadOutVF(), 3.05);
  ASSERT_EQ(Ctl("LIGHT 1 2"), "OK");
  EXPECT_DOUBLE_EQ(M88ReadVF(), 30) << "an empty position is an open circuit";
  M88OutPutSet(0);
  EXPECT_DOUBLE_EQ(M88ReadVF(), 0);
  EXPECT_EQ(Ctl("LAST m88"), "OK MEAS:VOLT?");
}

TEST_F(SupplySim, IT6200TakesMilliamperesAndReadsAmperes) {
  ASSERT_EQ(IT6200comopen(12), 0);
  IT6200ControlMethod(1);
  IT6200writeMaxVF(30);
  IT6200writeMaxmA(21);
  IT6200writeVF(30);
  IT6200writemA(20);
  IT6200outputset(1);
  EXPECT_TRUE(HasState("it62", "output=on remote=on volt=30 curr=0.02 vlimit=30 ilimit=0.021"));
  ASSERT_EQ(Ctl("LIGHT 1 1"), "OK");
  EXPECT_DOUBLE_EQ(IT6200readVf(), 3.05);
  EXPECT_DOUBLE_EQ(IT6200readmA(), 0.02);
  IT6200outputset(0);
  EXPECT_DOUBLE_EQ(IT6200readmA(), 0);
}

TEST_F(SupplySim, IT68xxTakesAmperesAndReadsMilliamperes) {
  ASSERT_EQ(IT68xxcomopen(13), 0);
  IT68xxControlMethod(1);
  IT68xxwriteMaxVF(30);
  IT68xxwritemA(0.02);
  IT68xxwriteVF(30);
  IT68xxoutputset(1);
  EXPECT_TRUE(HasState("it68", "output=on remote=on volt=30 curr=0.02 vlimit=30 ilimit=-"));
  ASSERT_EQ(Ctl("LIGHT 1 1"), "OK");
  EXPECT_DOUBLE_EQ(IT68xxreadVF(), 3.05);
  EXPECT_NEAR(IT68xxreadmA(), 20, 1e-9);
}

TEST_F(SupplySim, MissingSilentOrGarbledSuppliesFailCleanly) {
  EXPECT_EQ(M88_OpenCom(20), 1) << "no device on COM20";
  EXPECT_EQ(IT6200comopen(0), 1);
  EXPECT_DOUBLE_EQ(M88ReadVF(), 0) << "nothing open: reads 0, no crash";
  M88OutPutSet(1);  // does nothing

  ASSERT_EQ(Ctl("FAULT it68 noreply"), "OK");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(IT68xxcomopen(13), 2) << "a silent supply is not opened";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_DOUBLE_EQ(IT68xxreadVF(), 0);

  ASSERT_EQ(IT6200comopen(12), 0);
  IT6200outputset(1);
  ASSERT_EQ(Ctl("FAULT it62 garbage once"), "OK");
  EXPECT_DOUBLE_EQ(IT6200readVf(), 0) << "a reply that is no number reads 0";
  EXPECT_DOUBLE_EQ(IT6200readVf(), 0) << "open circuit with the voltage setting at 0";
  ASSERT_EQ(Ctl("FAULT it62 late 800 once"), "OK");
  IT6200writeVF(12);
  EXPECT_DOUBLE_EQ(IT6200readVf(), 0) << "a reply after the time-out is not waited for";
  EXPECT_DOUBLE_EQ(IT6200readVf(), 12) << "nor taken for the next query's";
}

// The texts of each command table, as the simulated supply of that model understands them.
TEST(SupplyCommandTables, EveryCommandIsOneTheModelKnows) {
  using kqb::ScpiNumber;
  const auto known = [](SupplyModel m, const std::vector<std::string>& lines) {
    SupplyConfig cfg;
    cfg.model = m;
    SupplyPeer p(cfg);
    std::vector<std::string> ignored;
    for (const auto& l : lines) p.Feed(l + "\n", {}, ignored);
    return ignored;
  };
  namespace m88 = kqb::m88;
  namespace i62 = kqb::it6200;
  namespace i68 = kqb::it68xx;
  const auto& a = m88::kCommands;
  EXPECT_TRUE(
      known(SupplyModel::M88, {a.identify, a.remote, a.local, a.voltage + ScpiNumber(30), a.current + ScpiNumber(0.02),
                               a.outputOn, a.outputOff, a.readVoltage, a.readOutputVoltage})
          .empty());
  const auto& b = i62::kCommands;
  EXPECT_TRUE(
      known(SupplyModel::IT6200, {b.identify, b.remote, b.local, b.voltageLimit + ScpiNumber(30),
                                  b.currentLimit + ScpiNumber(0.021), b.voltage + ScpiNumber(30),
                                  b.current + ScpiNumber(0.02), b.outputOn, b.outputOff, b.readVoltage, b.readCurrent})
          .empty());
  const auto& c = i68::kCommands;
  EXPECT_TRUE(known(SupplyModel::IT68xx,
                    {c.identify, c.remote, c.local, c.voltageProtection + ScpiNumber(30), c.voltage + ScpiNumber(30),
                     c.current + ScpiNumber(0.02), c.outputOn, c.outputOff, c.readVoltage, c.readCurrent})
                  .empty());
  EXPECT_EQ(ScpiNumber(0.02), "0.02");
  EXPECT_EQ(ScpiNumber(30), "30");
}

}  // namespace
