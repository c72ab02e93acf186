// The external supplies: the supply branches of the current setting and the electrical reading with their
// offsets, the output switch, the test-conditions dialog's logic (boxes, programming, the keys it writes), and the
// test-conditions job (mode 9) with scripted boards and spectrometer on a virtual clock.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/engine/measurement_job.h"
#include "app/engine/power_supply.h"
#include "app/engine/recording_host.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "sim/testing/sim_process.h"
#include "test_acquisition_fakes.h"
#include "test_boards_fakes.h"
#include "test_supply_fakes.h"

namespace fs = std::filesystem;

namespace kqb {
namespace {

using testing::ChineseTexts;
using testing::DefaultConfig;
using testing::FakeClock;
using testing::RecordingSupplyCalls;
using testing::ScriptLine;

using Calls = std::vector<std::string>;

// ---- the supply branches ----------------------------------------------------------------------------------

TEST(PowerSupply, ReadingsOfTheThreeFamiliesWithTheirOffsets) {
  struct Case {
    const char* desc;
    int kind;
    int station;
    std::deque<double> first, second;  // the family's two reading queues (see below)
    double expectVf;
    double expectCurrent;
    Calls expectCalls;
  };
  // offdianya 0.1 (station 1), offdianya1 0.05 (station 2), off_vf 0.01, offdianliu 0.2 (IT62xx only).
  const Case cases[] = {
      {"88xx, a reading of 59 takes a second voltage reading",
       2,
       1,
       {59, 3.0},
       {},
       3.0 + 0.11,
       20.0,
       {"M88ReadVF", "M88ReadVF"}},
      {"88xx, a reading above 59 takes the output read-back",
       2,
       1,
       {60},
       {3.2},
       3.2 + 0.11,
       20.0,
       {"M88ReadVF", "M88ReadOutVF"}},
      {"IT62xx: current in A times 1000, Vf plus offdianliu, station 2",
       3,
       2,
       {3.0},
       {0.0201},
       3.0 + 0.2 + 0.06,
       20.1,
       {"IT6200readmA", "IT6200readVf"}},
      {"IT68xx: current in mA, station 2 adds 0.06 V",
       4,
       2,
       {3.1},
       {19.9},
       3.1 + 0.06,
       19.9,
       {"IT68xxreadmA", "IT68xxreadVF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desc);
    TConfigPara cfg = DefaultConfig();
    cfg.dianyuan = c.kind;
    cfg.Station = c.station;
    cfg.testdl = 20;
    cfg.offdianya = 0.1;
    cfg.offdianya1 = 0.05;
    cfg.off_vf = 0.01f;
    cfg.offdianliu = 0.2;
    RecordingSupplyCalls calls;
    if (c.kind == 2) calls.m88Vf = c.first, calls.m88OutVf = c.second;
    if (c.kind == 3) calls.it62Vf = c.first, calls.it62A = c.second;
    if (c.kind == 4) calls.it68Vf = c.first, calls.it68mA = c.second;
    PowerSupply psu(cfg, calls);
    ElectricalValues v;
    v.leakage = 99;
    EXPECT_EQ(psu.ReadElectrical(cfg, v), 1);
    EXPECT_FLOAT_EQ(v.vf, float(c.expectVf));
    EXPECT_FLOAT_EQ(v.current, float(c.expectCurrent));
    EXPECT_EQ(v.leakage, 0);
    EXPECT_EQ(calls.Texts(), c.expectCalls);
  }
}

TEST(PowerSupply, The88xxCurrentIsWhatTheCurrentBoxShows) {
  TConfigPara cfg = DefaultConfig();
  cfg.dianyuan = kSupplyM88;
  cfg.testdl = 20.04f;
  RecordingSupplyCalls calls;
  calls.m88Vf = {3.1, 3.1, 3.1, 3.1, 3.1, 3.1};
  PowerSupply psu(cfg, calls);
  ElectricalValues v;
  psu.ReadElectrical(cfg, v);
  EXPECT_FLOAT_EQ(v.current, 20.0f) << "the box shows the test current with one decimal";
  psu.SetCurrentBoxReader([] { return std::optional<double>(35.5); });
  psu.ReadElectrical(cfg, v);
  EXPECT_FLOAT_EQ(v.current, 35.5f);
  psu.SetCurrentBoxReader([] { return std::optional<double>(); });
  psu.ReadElectrical(cfg, v);
  EXPECT_FLOAT_EQ(v.current, 20.0f) << "a box without a number";
}

TEST(PowerSupply, CurrentAndOutputGoToTheSelectedFamilyOnly) {
  TConfigPara cfg = DefaultConfig();
  cfg.testdl = 20;
  RecordingSupplyCalls calls;
  PowerSupply psu(cfg, calls);
  const std::pair<int, Calls> cases[] = {
      {kSupplyM88, {"M88WriteMA(0.02)", "M88OutPutSet(1)", "M88OutPutSet(0)"}},
      {kSupplyIT6200, {"IT6200writemA(20)", "IT6200outputset(1)", "IT6200outputset(0)"}},
      {kSupplyIT68xx, {"IT68xxwritemA(0.02)", "IT68xxoutputset(1)", "IT68xxoutputset(0)"}},
  };
  for (const auto& [kind, expected] : cases) {
    calls.calls.clear();
    cfg.dianyuan = kind;
    EXPECT_EQ(psu.SetTestCurrent(cfg), 1);
    psu.SetOutput(true);
    psu.SetOutput(false);
    EXPECT_EQ(calls.Texts(), expected);
  }
  calls.calls.clear();
  cfg.dianyuan = kSupplyTesterBoard;
  psu.SetOutput(true);
  EXPECT_EQ(psu.SetTestCurrent(cfg), 0);
  ElectricalValues v;
  EXPECT_EQ(psu.ReadElectrical(cfg, v), 0);
  EXPECT_TRUE(calls.calls.empty()) << "the tester board as supply reaches no library";
}

// Opening asks the supply's identity through the library's open call on [ComPort] Port4 and takes remote control;
// a reading of exactly 0 is confirmed the same way, so a supply that stopped answering reads nothing.
TEST(PowerSupply, OpeningAndSilenceOfEachFamily) {
  struct Case {
    int kind;
    Calls open;  // the calls of a successful open on COM4
    Calls silentReading;
  } cases[] = {
      {kSupplyM88, {"M88_OpenCom(4)", "M88ControlMethod(1)"}, {"M88ReadVF", "M88ReadVF", "M88_OpenCom(4)"}},
      {kSupplyIT6200,
       {"IT6200comopen(4)", "IT6200ControlMethod(1)"},
       {"IT6200readmA", "IT6200readVf", "IT6200comopen(4)"}},
      {kSupplyIT68xx,
       {"IT68xxcomopen(4)", "IT68xxControlMethod(1)"},
       {"IT68xxreadmA", "IT68xxreadVF", "IT68xxcomopen(4)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TConfigPara cfg = DefaultConfig();
    cfg.dianyuan = c.kind;
    cfg.Port4 = 4;
    cfg.offdianya = 0.1;
    RecordingSupplyCalls calls;
    PowerSupply psu(cfg, calls);
    FakeClock pauses;
    calls.m88OutVf = {30};  // the 88xx reads back its voltage once its output is on
    ASSERT_EQ(ProgramSupply(c.kind, cfg, 30, 20, calls, pauses), SupplyProgramResult::Programmed);
    calls.calls.clear();
    EXPECT_TRUE(psu.Open(cfg)) << "set up by the dialog: the identity alone";
    EXPECT_EQ(calls.Texts(), c.open);
    calls.calls.clear();
    calls.openResult = 2;  // no answer to the identity
    EXPECT_FALSE(psu.Open(cfg));
    calls.calls.clear();
    ElectricalValues v;
    v.vf = 9;
    EXPECT_EQ(psu.ReadElectrical(cfg, v), 0);
    EXPECT_EQ(v.vf, 0) << "no offsets on nothing";
    EXPECT_EQ(calls.Texts(), c.silentReading);
    // A supply that answers its identity has read 0 V indeed: while it drives the LED that is no reading of it; set
    // to drive nothing (0 mA), 0 V is the reading.
    calls.openResult = 0;
    EXPECT_EQ(psu.ReadElectrical(cfg, v), kElectricalZeroVolts);
    EXPECT_EQ(v.vf, 0);
    cfg.testdl = 0;
    EXPECT_EQ(psu.ReadElectrical(cfg, v), 1);
    EXPECT_FLOAT_EQ(v.vf, 0.1f);
  }
  TConfigPara tester = DefaultConfig();
  RecordingSupplyCalls calls;
  EXPECT_FALSE(PowerSupply(tester, calls).Open(tester));
  EXPECT_TRUE(calls.calls.empty());
}

// After a start nothing has set the supply up: the first open (a run's or a calibration's) sets it up from the
// stored test conditions before it drives anything, and later opens only ask its identity. A supply that cannot be
// set up (the 88xx reading back 0 V) refuses the run.
TEST(PowerSupply, TheFirstUseAfterAStartSetsTheSupplyUpFromTheStoredConditions) {
  const struct {
    int kind;
    Calls firstOpen;
  } cases[] = {
      {kSupplyM88,
       {"M88_OpenCom(4)", "M88ControlMethod(1)", "M88_OpenCom(4)", "M88ControlMethod(1)", "M88WriteVF(24)",
        "M88OutPutSet(1)", "M88ReadOutVF", "M88WriteMA(0.015)"}},
      {kSupplyIT6200,
       {"IT6200comopen(4)", "IT6200ControlMethod(1)", "IT6200comopen(4)", "IT6200ControlMethod(1)",
        "IT6200writeMaxVF(24)", "IT6200writeMaxmA(16)", "IT6200writeVF(24)", "IT6200writemA(15)", "IT6200outputset(1)",
        "IT6200writemA(15)"}},
      {kSupplyIT68xx,
       {"IT68xxcomopen(4)", "IT68xxControlMethod(1)", "IT68xxcomopen(4)", "IT68xxControlMethod(1)",
        "IT68xxwriteMaxVF(24)", "IT68xxwritemA(0.015)", "IT68xxwriteVF(24)", "IT68xxoutputset(1)",
        "IT68xxwritemA(0.015)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ForgetSupplyProgramming();  // as at a start
    TConfigPara cfg = DefaultConfig();
    cfg.dianyuan = c.kind;
    cfg.Port4 = 4;
    cfg.xianya = 24;
    cfg.testdl = 15;
    RecordingSupplyCalls calls;
    calls.m88OutVf = {24};
    FakeClock pauses;
    PowerSupply psu(cfg, calls);
    psu.SetClock(&pauses);
    ASSERT_TRUE(psu.Open(cfg));
    EXPECT_EQ(calls.Texts(), c.firstOpen);
    calls.calls.clear();
    ASSERT_TRUE(psu.Open(cfg));
    EXPECT_EQ(calls.Texts().size(), 2u) << "set up once: the identity alone";
  }
  ForgetSupplyProgramming();
  TConfigPara cfg = DefaultConfig();
  cfg.dianyuan = kSupplyM88;
  cfg.Port4 = 4;
  RecordingSupplyCalls calls;
  calls.m88OutVf = {0};
  PowerSupply psu(cfg, calls);
  EXPECT_FALSE(psu.Open(cfg)) << "an 88xx reading back 0 V with its output on is not set up";
}

// The board routines hand kinds 2 to 4 to the supply: leakage 0, the fixture never reported out.
TEST(PowerSupply, BoardsReadTheExternalSupplyAndNeverReportTheFixtureOut) {
  FakeClock clock;
  ScriptLine tester(clock);
  tester.ConnectAs("COM2");
  tester.responder = [](ScriptLine& l, const std::string&) {
    l.Arrive(1, "2.0000000000E-08\r\n3.050000000000\t0.020000000000\tALBL\r\n");
  };
  testing::RecordingHost host;
  Boards boards(nullptr, nullptr, &tester, nullptr, host, ChineseTexts(), &clock);
  TConfigPara cfg = DefaultConfig();
  cfg.dianyuan = kSupplyIT68xx;
  RecordingSupplyCalls calls;
  calls.it68Vf = {3.05};
  calls.it68mA = {20};
  PowerSupply psu(cfg, calls);
  boards.SetExternalSupply(&psu);
  ElectricalValues v;
  v.leakage = 5;
  EXPECT_EQ(boards.ReadElectrical(cfg, v), 1);
  EXPECT_FLOAT_EQ(v.vf, 3.05f);
  EXPECT_EQ(v.leakage, 0);
  EXPECT_TRUE(tester.writes.empty()) << "the tester board is not asked";
}

// ---- the dialog's logic ----------------------------------------------------------------------------------

TEST(TestConditions, BoxesShowTheRecordAndTakeItBackAllOrNothing) {
  TConfigPara cfg = DefaultConfig();
  cfg.jifentime = 120;
  cfg.fdy = 5;
  cfg.testdl = 20;
  cfg.xianya = 30;
  cfg.Port4 = 3;
  cfg.RelayPort = 12;  // beyond the list: nothing selected
  cfg.shijian1 = 50;
  cfg.shijian2 = 20;
  cfg.fandysezhi = 2;
  cfg.output_boolean = true;
  cfg.dianyuan = kSupplyIT6200;
  TestConditionsForm f = ShownTestConditions(cfg);
  EXPECT_EQ(f.integrationTime, "120");
  EXPECT_EQ(f.reverseVoltage, "5.0");
  EXPECT_EQ(f.current, "20.0");
  EXPECT_EQ(f.voltageLimit, "30");
  EXPECT_EQ(f.supplyPortIndex, 2);
  EXPECT_EQ(f.relayPortIndex, -1);
  EXPECT_EQ(f.lightDelay, "50");
  EXPECT_EQ(f.reverseDelay, "20");
  EXPECT_FALSE(f.fiveVolt);
  EXPECT_TRUE(f.offAfterRun);
  EXPECT_EQ(f.supplyKind, kSupplyIT6200);

  f.integrationTime = "80";
  f.current = "35.5";
  f.supplyPortIndex = 6;
  f.fiveVolt = true;
  f.offAfterRun = false;
  ASSERT_TRUE(TakeTestConditions(f, cfg));
  EXPECT_EQ(cfg.jifentime, 80);
  EXPECT_FLOAT_EQ(cfg.testdl, 35.5f);
  EXPECT_EQ(cfg.Port4, 7);
  EXPECT_EQ(cfg.fandysezhi, 1);
  EXPECT_FALSE(cfg.output_boolean);
  EXPECT_EQ(cfg.dianyuan, kSupplyIT6200) << "the kind follows the supply's opening, not the boxes";

  // A box without a number changes nothing, also the boxes before it.
  const TConfigPara before = cfg;
  for (std::string TestConditionsForm::*box :
       {&TestConditionsForm::reverseVoltage, &TestConditionsForm::voltageLimit, &TestConditionsForm::reverseDelay}) {
    TestConditionsForm bad = f;
    bad.integrationTime = "99";
    bad.*box = "abc";
    EXPECT_FALSE(TakeTestConditions(bad, cfg));
    EXPECT_EQ(cfg.jifentime, before.jifentime);
  }
  TestConditionsForm frac = f;
  frac.voltageLimit = "30.5";
  EXPECT_FALSE(TakeTestConditions(frac, cfg)) << "the voltage limit is taken as an integer";

  TestConditionsForm unselected = f;
  unselected.supplyPortIndex = -1;
  cfg.Port4 = 10;
  ASSERT_TRUE(TakeTestConditions(unselected, cfg));
  EXPECT_EQ(cfg.Port4, 10) << "a port beyond the list is kept";
}

TEST(TestConditions, ProgrammingEachFamily) {
  TConfigPara cfg = DefaultConfig();
  cfg.Port4 = 4;
  cfg.xianya = 30;
  FakeClock clock;
  RecordingSupplyCalls calls(&clock);

  ASSERT_EQ(ProgramSupply(kSupplyIT6200, cfg, 30, 20, calls, clock), SupplyProgramResult::Programmed);
  EXPECT_EQ(calls.Texts(),
            (Calls{"IT6200comopen(4)", "IT6200ControlMethod(1)", "IT6200writeMaxVF(30)", "IT6200writeMaxmA(21)",
                   "IT6200writeVF(30)", "IT6200writemA(20)", "IT6200outputset(1)"}));
  for (size_t i = 2; i < calls.calls.size(); ++i) EXPECT_EQ(calls.calls[i].at - calls.calls[i - 1].at, 500) << i;

  calls.calls.clear();
  ASSERT_EQ(ProgramSupply(kSupplyIT68xx, cfg, 30, 20, calls, clock), SupplyProgramResult::Programmed);
  EXPECT_EQ(calls.Texts(), (Calls{"IT68xxcomopen(4)", "IT68xxControlMethod(1)", "IT68xxwriteMaxVF(30)",
                                  "IT68xxwritemA(0.02)", "IT68xxwriteVF(30)", "IT68xxoutputset(1)"}));
  for (size_t i = 2; i < calls.calls.size(); ++i) EXPECT_EQ(calls.calls[i].at - calls.calls[i - 1].at, 100) << i;

  calls.calls.clear();
  calls.m88OutVf = {30};
  ASSERT_EQ(ProgramSupply(kSupplyM88, cfg, 30, 20, calls, clock), SupplyProgramResult::Programmed);
  EXPECT_EQ(calls.Texts(),
            (Calls{"M88_OpenCom(4)", "M88ControlMethod(1)", "M88WriteVF(30)", "M88OutPutSet(1)", "M88ReadOutVF"}));

  calls.calls.clear();
  calls.m88OutVf = {0};
  EXPECT_EQ(ProgramSupply(kSupplyM88, cfg, 30, 20, calls, clock), SupplyProgramResult::Failed)
      << "reading back exactly 0 V";

  for (int kind : {kSupplyM88, kSupplyIT6200, kSupplyIT68xx}) {
    calls.calls.clear();
    calls.openResult = 2;
    EXPECT_EQ(ProgramSupply(kind, cfg, 30, 20, calls, clock), SupplyProgramResult::Failed);
    EXPECT_EQ(calls.calls.size(), 1u) << "nothing after a failed open";
  }
}

class SettingsDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kqb_psu_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    saved_ = AppPath();
    SetAppPath(dir_);
  }
  void TearDown() override {
    SetAppPath(saved_);
    fs::remove_all(dir_);
  }
  fs::path dir_, saved_;
};

TEST_F(SettingsDir, TheDialogWritesItsKeysAndNoOther) {
  {
    IniFile ini(dir_ / "KQB7100.ini");
    ini.WriteString("Dian", "jifentime", "77");
    ini.WriteString("other", "Language", "English");
  }
  TConfigPara cfg = DefaultConfig();
  cfg.fdy = 5.5f;
  cfg.testdl = 20.5f;
  cfg.fandysezhi = 2;
  cfg.Port4 = 6;
  cfg.xianya = 30;
  cfg.dianyuan = kSupplyIT68xx;
  cfg.output_boolean = false;
  cfg.shijian1 = 60;
  cfg.shijian2 = 25;
  cfg.jifentime = 300;  // written by the job, not by the dialog
  ASSERT_TRUE(WriteTestConditions(DefaultConfig(), cfg));
  TConfigPara back = DefaultConfig();
  LoadConfig(back);
  EXPECT_FLOAT_EQ(back.fdy, 5.5f);
  EXPECT_FLOAT_EQ(back.testdl, 20.5f);
  EXPECT_EQ(back.fandysezhi, 2);
  EXPECT_EQ(back.Port4, 6);
  EXPECT_EQ(back.xianya, 30);
  EXPECT_EQ(back.dianyuan, kSupplyIT68xx);
  EXPECT_FALSE(back.output_boolean);
  EXPECT_EQ(back.shijian1, 60);
  EXPECT_EQ(back.shijian2, 25);
  EXPECT_EQ(back.jifentime, 77);
  IniFile ini(dir_ / "KQB7100.ini");
  EXPECT_EQ(ini.ReadString("other", "Language", ""), "English");
  EXPECT_EQ(ini.ReadString("Dian", "dianyuan", ""), "4");
  EXPECT_EQ(ini.ReadString("ComPort", "port4", ""), "6");
}

// ---- job mode 9 ------------------------------------------------------------------------------------------

bool WaitForJob() {
  for (int i = 0; i < 6000; ++i) {
    if (!JobRunning()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class Mode9 : public SettingsDir {
 protected:
  void SetUp() override {
    SettingsDir::SetUp();
    cfg_ = DefaultConfig();
    cfg_.Port2 = 1;
    cfg_.ledtype = 1;
    cfg_.jifentime = 60;
    cfg_.jifen_max = 8000;
    cfg_.ShiJian = 10;
    cfg_.testdl = 20;
    cfg_.xianya = 30;
    cfg_.fdy = 5;
    ResizePositionArrays(cfg_, arrays_);
    tester_.ConnectAs("COM2");
    relay_.ConnectAs("COM6");
    relay_.responder = [this](ScriptLine& l, const std::string&) {
      if (relayAnswers_) l.Arrive(1, "OKKQB-R8\r\n");
    };
    boards_.SetExternalSupply(&psu_);
    env_.host = &host_;
    env_.boards = &boards_;
    env_.testerLine = &tester_;
    env_.spectrometers = &spec_;
    env_.supply = &psu_;
    env_.cfg = &cfg_;
    env_.arrays = &arrays_;
    env_.msg = &msg_;
    env_.texts = &ChineseTexts();
    env_.clock = &clock_;
    InstallTestConditionsJob();
  }
  void TearDown() override {
    SetJobBody(9, {});
    SettingsDir::TearDown();
  }
  void Run() {
    ASSERT_TRUE(StartJob(9, env_));
    ASSERT_TRUE(WaitForJob());
    EXPECT_EQ(TestBusy.load(), 0);
    ASSERT_FALSE(host_.Of("finished").empty());
  }
  std::vector<std::string> Statuses() const {
    std::vector<std::string> s;
    for (const auto& c : host_.Of("status")) s.push_back(c.text);
    return s;
  }
  std::vector<std::string> TesterWrites() const {
    std::vector<std::string> s;
    for (const auto& w : tester_.writes) s.push_back(w.bytes);
    return s;
  }
  bool DialogClosed() const {  // NOLINT
    for (const auto& c : host_.Of("closeDialog"))
      if (c.a == static_cast<int>(JobDialog::TestConditions)) return true;
    return false;
  }

 public:
  FakeClock clock_;
  ScriptLine tester_{clock_};
  ScriptLine relay_{clock_};
  bool relayAnswers_ = true;
  RecordingHost host_;
  Boards boards_{nullptr, nullptr, &tester_, &relay_, host_, ChineseTexts(), &clock_};
  TConfigPara cfg_;
  RecordingSupplyCalls calls_{&clock_};
  PowerSupply psu_{cfg_, calls_};
  testing::FakeSpectrometer spec_;
  TPositionArrays arrays_;
  TTestMsg msg_;
  JobEnvironment env_;
};

TEST_F(Mode9, TesterBoardTakesLimitCurrentReverseVoltageAndTimings) {
  Run();
  EXPECT_EQ(TesterWrites(),
            (std::vector<std::string>{VoltageLimitCommand(30), TestCurrentCommand(20), ReverseVoltageCommand(5),
                                      LightingTimeCommand(cfg_, false), ForwardDelayCommand(cfg_.shijian3),
                                      ReverseDelayCommand(cfg_.shijian2)}));
  for (size_t i = 1; i < 4; ++i)
    EXPECT_GE(tester_.writes[i].at - tester_.writes[i - 1].at, 100) << "100 ms before " << tester_.writes[i].bytes;
  EXPECT_EQ(relay_.writes.size(), 1u);
  EXPECT_EQ(relay_.writes[0].bytes, RelayCloseAllCommand());
  EXPECT_EQ(spec_.Named("GetBack").size(), 1u) << "the dark spectrum after the relays opened";
  EXPECT_EQ(Statuses().back(), "设置成功");
  EXPECT_TRUE(DialogClosed());
  ASSERT_EQ(host_.Of("integrationTime").size(), 1u);
  EXPECT_EQ(host_.Of("integrationTime")[0].a, cfg_.jifentime);
  EXPECT_EQ(IniFile(dir_ / "KQB7100.ini").ReadString("Dian", "jifentime", ""), std::to_string(cfg_.jifentime));
}

TEST_F(Mode9, ExternalSupplyTakesTheCurrentTheTesterOnlyTheTimings) {
  cfg_.dianyuan = kSupplyIT6200;
  Run();
  EXPECT_EQ(TesterWrites(),
            (std::vector<std::string>{LightingTimeCommand(cfg_, false), ForwardDelayCommand(cfg_.shijian3),
                                      ReverseDelayCommand(cfg_.shijian2)}));
  EXPECT_EQ(calls_.Texts(), Calls{"IT6200writemA(20)"});
  EXPECT_EQ(Statuses().back(), "设置成功");
}

TEST_F(Mode9, FailuresEndTheJobWithTheirText) {
  struct Case {
    const char* desc;
    std::function<void(Mode9&)> arrange;
    std::string status;
    bool closed;
  };
  const Case cases[] = {
      {"no spectrum: the dialog stays open", [](Mode9& t) { t.spec_.lit = [](int, int, ResultRecord&) { return -1; }; },
       "光谱读取失败", false},
      {"the relay board does not answer: the dialog closes", [](Mode9& t) { t.relayAnswers_ = false; }, "复位失败",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desc);
    host_.Clear();
    tester_.writes.clear();
    spec_.Reset();
    relayAnswers_ = true;
    c.arrange(*this);
    Run();
    EXPECT_EQ(Statuses().back(), c.status);
    EXPECT_EQ(DialogClosed(), c.closed);
    EXPECT_TRUE(tester_.writes.empty());
    EXPECT_TRUE(host_.Of("integrationTime").empty());
    EXPECT_FALSE(IniFile(dir_ / "KQB7100.ini").ValueExists("Dian", "jifentime"));
  }
}

// Without a tester board the timings cannot go out: the operator is told, and the supply output goes off.
TEST_F(Mode9, NoTesterBoardIsShownAndSwitchesTheSupplyOff) {
  cfg_.dianyuan = kSupplyIT68xx;
  tester_.Close();
  Run();
  EXPECT_EQ(calls_.Texts(), (Calls{"IT68xxwritemA(0.02)", "IT68xxoutputset(0)"}));
  ASSERT_FALSE(host_.Of("panel").empty());
  EXPECT_EQ(host_.Of("panel").back().text, "串口未打开");
  EXPECT_EQ(Statuses().back(), "测试失败");
  EXPECT_FALSE(DialogClosed());
}

// ---- through the linked libraries to the station simulator ------------------------------------------------

// kqbsim as a child process on its own port folder.
class SimProcess {
 public:
  SimProcess(const fs::path& dir, const std::string& fixture) {
    const char* bin = std::getenv("KQB_TEST_BIN");
    binary_ = std::string(bin ? bin : ".") + "/kqbsim";
    if (!fs::exists(binary_)) return;
    const simtest::StationDir station(dir);
    simtest::SimOptions o;
    o.binary = binary_;
    o.comDir = station.com;
    o.fixture = station.WriteFixture(fixture);
    o.socket = simtest::ShortSocketPath(dir.string());
    sim_.Start(o);
  }
  bool Built() const { return fs::exists(binary_); }
  bool Ready() const { return sim_.Ready(); }
  std::string Ask(const std::string& line) const { return sim_.Control(line); }

 private:
  std::string binary_;
  simtest::SimProcess sim_;
};

// The dialog's programming, the board routines' supply branches and the output switch, through the linked
// supply libraries to the simulator's supplies: units and offsets agree end to end.
TEST_F(SettingsDir, LinkedSuppliesDriveTheSimulatedLeds) {
  SimProcess sim(dir_,
                 "[relay]\nport = 6\n[supply]\nport = 4\nmodel = it6200\n[supply bench]\nport = 5\nmodel = m88\n"
                 "[station1]\npositions = 2\ndefault = mono vf=3.05\np2 = mono vf=2.9\n");
  if (!sim.Built()) GTEST_SKIP() << "the station simulator is not built";
  ASSERT_TRUE(sim.Ready());
  ::setenv("KQB_COMDIR", (dir_ / "com").c_str(), 1);

  BoardPorts ports;
  kqb::RecordingHost host;
  Boards boards(ports, host, ChineseTexts());
  ASSERT_EQ(Boards::OpenPortByNumber(ports.relayLine, 6), 0);
  TConfigPara cfg = DefaultConfig();
  cfg.RelayPlus = cfg.RelayMinus = {1, 2};
  cfg.xianya = 30;
  cfg.testdl = 20;
  cfg.offdianya = 0.01;
  cfg.offdianliu = 0.1;
  FakeClock pauses;  // the dialog's pauses need not be waited for here

  cfg.Port4 = 9;
  EXPECT_EQ(ProgramSupply(kSupplyIT6200, cfg, 30, 20, LinkedSupplies(), pauses), SupplyProgramResult::Failed)
      << "no supply on COM9";
  cfg.Port4 = 5;
  EXPECT_EQ(ProgramSupply(kSupplyM88, cfg, 30, 20, LinkedSupplies(), pauses), SupplyProgramResult::Programmed)
      << "the 88xx reads back the open-circuit voltage";
  cfg.Port4 = 4;
  ASSERT_EQ(ProgramSupply(kSupplyIT6200, cfg, 30, 20, LinkedSupplies(), pauses), SupplyProgramResult::Programmed);

  cfg.dianyuan = kSupplyIT6200;
  PowerSupply psu(cfg);
  boards.SetExternalSupply(&psu);
  ElectricalValues v;
  for (const auto& [position, vf] : {std::pair{1, 3.05}, std::pair{2, 2.9}}) {
    ASSERT_EQ(boards.SwitchRelay(cfg, position), 1);
    ASSERT_EQ(boards.ReadElectrical(cfg, v), 1);
    EXPECT_NEAR(v.vf, vf + 0.11, 1e-5) << position;
    EXPECT_NEAR(v.current, 20, 1e-4) << position;
    EXPECT_EQ(v.leakage, 0);
  }
  psu.SetOutput(false);
  v.vf = 7;
  ASSERT_EQ(boards.ReadElectrical(cfg, v), kElectricalZeroVolts) << "output off: 0 V is no reading of the LED";
  EXPECT_EQ(v.vf, 0);
  EXPECT_EQ(v.current, 0);

  cfg.dianyuan = kSupplyM88;
  psu.SetOutput(true);
  ASSERT_EQ(boards.ReadElectrical(cfg, v), 1);
  EXPECT_NEAR(v.vf, 2.9 + 0.01, 1e-5) << "the 88xx on the same LED, without the IT62xx's own offset";
  EXPECT_FLOAT_EQ(v.current, 20) << "the 88xx reports the configured current";

  // The 88xx stops answering: nothing is read, rather than a forward voltage of 0.
  cfg.Port4 = 5;
  ASSERT_EQ(sim.Ask("FAULT COM5 noreply"), "OK");
  v.vf = 7;
  EXPECT_EQ(boards.ReadElectrical(cfg, v), 0);
  EXPECT_EQ(v.vf, 0);
  ASSERT_EQ(sim.Ask("FAULT COM5 clear"), "OK");
  EXPECT_TRUE(psu.Open(cfg)) << "answering again";
  ASSERT_EQ(boards.ReadElectrical(cfg, v), 1);
  EXPECT_NEAR(v.vf, 2.9 + 0.01, 1e-5);
  ::unsetenv("KQB_COMDIR");
}

}  // namespace
}  // namespace kqb
