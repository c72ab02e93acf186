// The measurement job against the station simulator: port search, sorting runs, retest and listed runs, the
// spectrometer check, relay reset and timings, fixture out, stop requests, failures, and every ending. The
// spectrometer is scripted from the position the simulator has lit; the boards are the simulator's.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "app/engine/measurement_job.h"
#include "app/engine/recording_host.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "sim/testing/sim_process.h"
#include "test_acquisition_fakes.h"
#include "test_boards_fakes.h"

namespace fs = std::filesystem;

namespace kqb {
namespace {

constexpr int kPositions = 20;

std::string FixtureText() {
  std::string s = "[sim]\nseed = 5\n[relay]\nport = 6\n[tester]\nport = 2\n[station1]\npositions = 20\n";
  s += "default = mono peak=450 width=20 vf=3.0 ir=0.02\n";
  for (int p = 1; p <= kPositions; ++p) {
    char line[80];
    std::snprintf(line, sizeof line, "p%d = vf=%.2f\n", p, 2.0 + 0.05 * p);
    s += line;
  }
  s += "[station2]\npositions = 20\ndefault = mono peak=530 width=30 vf=3.3\n";
  return s;
}

class SimProcess {
 public:
  SimProcess(const fs::path& dir, const std::string& binary) {
    const simtest::StationDir station(dir);
    simtest::SimOptions o;
    o.binary = binary;
    o.comDir = station.com;
    o.fixture = station.WriteFixture(FixtureText());
    o.socket = simtest::ShortSocketPath(dir.string());
    sim_.Start(o);
  }
  bool Ready() const { return sim_.Ready(); }
  std::string Ask(const std::string& line) const { return sim_.Control(line); }
  // The lit position of station 1 from STATE (0: nothing lit).
  int LitPosition() const {
    const std::string s = Ask("STATE");
    const auto at = s.find("position=");
    return at == std::string::npos ? -1 : std::atoi(s.c_str() + at + 9);
  }
  std::string Relay() const {
    const std::string s = Ask("STATE");
    const auto at = s.find("relay=");
    return at == std::string::npos ? "" : s.substr(at + 6, s.find(' ', at) - at - 6);
  }

 private:
  simtest::SimProcess sim_;
};

// Virtual time that moves by what is slept, with a short real pause so the serial peers keep pace. Waits of
// 2 ms or more are recorded (the 1-ms polls of the reply loops are not).
class PacedClock final : public Clock {
 public:
  long long NowMs() override { return now_.load(); }
  void SleepMs(int ms) override {
    if (ms <= 0) return;
    now_ += ms;
    if (ms >= 2) {
      std::lock_guard lk(mu_);
      waits_.push_back(ms);
    }
    // The boards' polls (20 ms) get 5 ms of real time, so a probe's 1000 ms leave the simulator a quarter of a
    // second to answer even on a busy machine.
    std::this_thread::sleep_for(std::chrono::microseconds(ms >= 20 ? 5000 : ms >= 2 ? 1000 : 700));
  }
  std::vector<int> Waits() {
    std::lock_guard lk(mu_);
    return waits_;
  }
  void ClearWaits() {
    std::lock_guard lk(mu_);
    waits_.clear();
  }

 private:
  std::atomic<long long> now_{5000000};
  std::mutex mu_;
  std::vector<int> waits_;
};

// Records the message of every result as the main window would read it during the synchronous call.
class CapturingHost final : public RecordingHost {
 public:
  TTestMsg* msg = nullptr;
  std::function<void(int position)> onResult;
  std::function<void()> onTip;  // while the message box would wait for the operator
  void ShowTip(std::string_view text) override {
    RecordingHost::ShowTip(text);
    if (onTip) onTip();
  }
  void PositionResult(int position, int code) override {
    RecordingHost::PositionResult(position, code);
    {
      std::lock_guard lk(mu_);
      captured_.push_back(*msg);
    }
    if (onResult) onResult(position);
  }
  std::vector<TTestMsg> Captured() {
    std::lock_guard lk(mu_);
    return captured_;
  }
  std::vector<std::string> Statuses() const {
    std::vector<std::string> out;
    for (const auto& c : Of("status")) out.push_back(c.text);
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<TTestMsg> captured_;
};

class RecordingSupply final : public ExternalSupply {
 public:
  bool Open(const TConfigPara&) override {
    ++opens;
    return answers;
  }
  int SetTestCurrent(const TConfigPara&) override { return 1; }
  int ReadElectrical(const TConfigPara&, ElectricalValues& out) override {
    if (!readings) return 0;
    out.vf = 3.1f;
    out.current = 20;
    return 1;
  }
  bool answers = true;  // to the identity asked when a run starts
  std::atomic<bool> readings{true};
  int opens = 0;
  void SetOutput(bool on) override { outputs.push_back(on); }
  std::vector<bool> outputs;
};

bool WaitForJob(int ms = 30000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (!JobRunning()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kqb_job_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    savedApp_ = AppPath();
    SetAppPath(dir_);
    {
      IniFile ini(dir_ / "KQB7100.ini");
      ini.WriteInteger("Dian", "zhu", kPositions);
      ini.WriteInteger("Dian", "fu", kPositions);
      ini.WriteFloat("主", "k5", 1.5);
      ini.WriteFloat("主", "addx7", 0.01);
    }
    cfg_ = testing::DefaultConfig();
    cfg_.Station = 1;
    cfg_.zhu = cfg_.fu = kPositions;
    cfg_.Port2 = 1;
    cfg_.ledtype = 1;
    cfg_.jifentime = 50;
    cfg_.jifen_max = 8000;
    cfg_.ShiJian = 180;
    cfg_.dianyuan = 1;
    cfg_.num1 = kPositions;
    cfg_.offsetfeng = 1;
    cfg_.offsetzhu = 0.5;
    cfg_.offsetlm = 2;
    cfg_.rak = 1;
    cfg_.showmoshi = 1;
    cfg_.ifsewen = cfg_.ifciex = cfg_.ifciey = cfg_.ifldl = cfg_.ifra = cfg_.iflm = 0;
    cfg_.output_boolean = true;
    ResizePositionArrays(cfg_, arrays_);
    host_.msg = &msg_;
    spec_.lit = [this](int, int, ResultRecord& r) { return Lit(r); };
    env_.host = &host_;
    env_.spectrometers = &spec_;
    env_.supply = &supply_;
    env_.cfg = &cfg_;
    env_.arrays = &arrays_;
    env_.msg = &msg_;
    env_.texts = &testing::ChineseTexts();
    env_.clock = &clock_;
  }
  void TearDown() override {
    ShutdownJob();
    boards_.reset();
    ports_.reset();
    sim_.reset();
    ::unsetenv("KQB_COMDIR");
    SetAppPath(savedApp_);
    fs::remove_all(dir_);
  }
  // Starts the simulator and finds the boards through the job's port search.
  void WithSimulator() {
    const char* bin = std::getenv("KQB_TEST_BIN");
    const std::string binary = std::string(bin ? bin : ".") + "/kqbsim";
    if (!fs::exists(binary)) GTEST_SKIP() << "the station simulator is not built: " << binary;
    ::setenv("KQB_COMDIR", (dir_ / "com").c_str(), 1);
    sim_ = std::make_unique<SimProcess>(dir_, binary);
    ASSERT_TRUE(sim_->Ready());
    ports_ = std::make_unique<BoardPorts>();
    boards_ = std::make_unique<Boards>(*ports_, host_, testing::ChineseTexts(), &clock_);
    env_.boards = boards_.get();
    env_.testerLine = &ports_->testerLine;
    ASSERT_TRUE(StartJob(8, env_));
    ASSERT_TRUE(WaitForJob());
    ASSERT_EQ(cfg_.RelayPort, 6);
    ASSERT_EQ(cfg_.TesterPort, 2);
    host_.Clear();
    clock_.ClearWaits();
  }
  // The scripted spectrometer: the record of the LED the simulator has lit.
  int Lit(ResultRecord& r) {
    const int p = sim_ ? sim_->LitPosition() : 0;
    if (failAt.count(p)) return -1;
    if (onLit) onLit(p);
    if (darkAt.count(p)) {
      // What the drivers give for a frame without light: success, no colour of its own, the chromaticity of the
      // LED measured before, a small intensity from the noise.
      r = ResultRecord{};
      r[rr::kX] = 0.3 + 0.001 * (p - 1);
      r[rr::kY] = 0.3;
      r[rr::kIntensity] = 7;
      return 0;
    }
    r[rr::kPeak] = 400 + p;
    r[rr::kDominant] = 410 + p;
    r[rr::kCct] = 3000 + 10 * p;
    r[rr::kX] = 0.3 + 0.001 * p;
    r[rr::kY] = 0.3;
    r[rr::kRa] = 80;
    r[rr::kIntensity] = 100 + p;
    r[rr::kSaturation] = 0.5;
    return 0;
  }
  void Run(int mode) {
    ASSERT_TRUE(StartJob(mode, env_));
    ASSERT_TRUE(WaitForJob());
    EXPECT_EQ(TestBusy.load(), 0);
    EXPECT_FALSE(TesterPortOwnedByJob());
  }
  std::vector<std::pair<int, int>> Results() const {
    std::vector<std::pair<int, int>> out;
    for (const auto& c : host_.Of("result")) out.emplace_back(c.a, c.b);
    return out;
  }

  fs::path dir_, savedApp_;
  TConfigPara cfg_;
  TPositionArrays arrays_;
  TTestMsg msg_;
  CapturingHost host_;
  testing::FakeSpectrometer spec_;
  RecordingSupply supply_;
  PacedClock clock_;
  JobEnvironment env_;
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<BoardPorts> ports_;
  std::unique_ptr<Boards> boards_;
  std::set<int> failAt;
  std::set<int> darkAt;  // positions seating no LED
  std::function<void(int)> onLit;
};

TEST_F(JobTest, SortingRunReportsEveryPositionInOrderWithItsCorrectedValues) {
  WithSimulator();
  host_.topFlowRow = "17_20";
  Run(3);
  const auto results = Results();
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kPositions));
  const auto captured = host_.Captured();
  for (int p = 1; p <= kPositions; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(results[p - 1], std::make_pair(p, int(kPositionPassed)));
    const TTestMsg& m = captured[p - 1];
    EXPECT_DOUBLE_EQ(m.result[rr::kPeak], 400 + p + 1);
    EXPECT_DOUBLE_EQ(m.result[rr::kDominant], 410 + p + 0.5);
    EXPECT_DOUBLE_EQ(m.result[rr::kFlux], (100 + p) * (p == 5 ? 1.5 : 1.0) * 2);  // intensity x k<p> x offsetlm
    EXPECT_NEAR(m.vf, 2.0 + 0.05 * p, 1e-5);
    EXPECT_NEAR(m.current, cfg_.testdl, 1e-6);
    EXPECT_EQ(arrays_.Main.Tc[p - 1], 3000 + 10 * p);
    EXPECT_EQ(arrays_.Main.Retest[p - 1], 0);
    EXPECT_EQ(cfg_.MainTested[p - 1], 1);
  }
  // The x addition of position 7 from the settings file reached the spectrometer.
  bool sawAddition = false;
  for (const auto& c : spec_.Named("ColorTest")) sawAddition = sawAddition || std::abs(c.dx - 0.01) < 1e-12;
  EXPECT_TRUE(sawAddition);
  EXPECT_EQ(cfg_.RunNumber, 18);
  EXPECT_EQ(cfg_.RunSequence, kPositions);
  const auto st = host_.Statuses();
  ASSERT_FALSE(st.empty());
  EXPECT_EQ(st.front(), "测试中,请稍候...");
  EXPECT_EQ(st.back(), "分选测试完毕");
  EXPECT_EQ(sim_->Relay(), "closed");
  // Every position waited its light delay.
  const auto waits = clock_.Waits();
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 180), kPositions);
  EXPECT_EQ(host_.Of("finished").size(), 1u);
  EXPECT_TRUE(supply_.outputs.empty());  // the tester board is the supply
}

TEST_F(JobTest, FixtureOutEndsTheRunWithoutAMessageForThatPosition) {
  WithSimulator();
  // Taking the fixture out while position 3's result is handled (its electrical reading is complete, position 4's
  // not yet asked for) makes position 4's reply the first to say so, however the threads are scheduled.
  host_.onResult = [this](int p) {
    if (p == 3) sim_->Ask("FIXTURE A out");
  };
  Run(3);
  EXPECT_EQ(Results(), (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {3, 2}}));
  const auto st = host_.Statuses();
  ASSERT_GE(st.size(), 2u);
  // The relays are closed and the run ends saying why it ended, not with the text of a finished run.
  EXPECT_EQ(st.back(), "夹具被抽出，测试失败");
  EXPECT_EQ(std::find(st.begin(), st.end(), "分选测试完毕"), st.end());
  const auto waits = clock_.Waits();
  EXPECT_NE(std::find(waits.begin(), waits.end(), 500), waits.end());
  EXPECT_EQ(sim_->Relay(), "closed");
  EXPECT_EQ(cfg_.MainTested[4], 0);  // position 5 was never reached
}

TEST_F(JobTest, StopRequestBetweenPositions) {
  WithSimulator();
  std::atomic<TTestThread*> job{nullptr};
  host_.onResult = [&](int p) {
    if (p == 3 && job.load()) job.load()->Terminate();
  };
  ASSERT_TRUE(StartJob(3, env_));
  job = TestThread.get();
  ASSERT_TRUE(WaitForJob());
  EXPECT_EQ(Results(), (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {3, 2}}));
  // No end step: the relays stay on the last position and no end text is shown.
  EXPECT_EQ(sim_->Relay(), "3+3");
  EXPECT_EQ(host_.Statuses().back(), "测试已停止");
  EXPECT_EQ(TestBusy.load(), 0);
  EXPECT_EQ(host_.Of("finished").size(), 1u);
  // A stop request after the job has ended reaches nothing.
  RequestStop();
  EXPECT_FALSE(JobRunning());
}

TEST_F(JobTest, RelayAndSpectrometerFailuresReportNoResultWithoutThePreviousValues) {
  WithSimulator();
  host_.onResult = [this](int p) {
    if (p == 1) sim_->Ask("FAULT relay noreply once");
  };
  failAt = {10};
  Run(3);
  const auto results = Results();
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kPositions));
  const auto captured = host_.Captured();
  for (int p = 1; p <= kPositions; ++p) {
    SCOPED_TRACE(p);
    // The reply position 2's relay never got may still come: the replies after it confirm nothing until it is
    // given up (5 s of the paced clock: positions 3 to 6).
    const bool failed = (p >= 2 && p <= 6) || p == 10;
    EXPECT_EQ(results[p - 1].second, failed ? kPositionNoResult : kPositionPassed);
    if (failed) {
      EXPECT_EQ(captured[p - 1].result[rr::kPeak], 0);
      EXPECT_EQ(captured[p - 1].result[rr::kFlux], 0);
      EXPECT_EQ(captured[p - 1].vf, 0);
      EXPECT_EQ(arrays_.Main.Retest[p - 1], 1);
      EXPECT_EQ(arrays_.Main.Tc[p - 1], 0);
    }
  }
  const auto st = host_.Statuses();
  EXPECT_NE(std::find(st.begin(), st.end(), "点亮失败"), st.end());
  // The spectrometer's text is the last word on its position: nothing overwrites it before the next one.
  const auto noSpectrum = std::find(st.begin(), st.end(), "光谱读取失败");
  ASSERT_NE(noSpectrum, st.end());
  EXPECT_EQ(std::find(st.begin(), st.end(), "测试失败"), st.end());
  // The end says how many positions failed and the last failure's text.
  EXPECT_EQ(st.back(), "分选测试完毕，失败6颗：光谱读取失败");
  EXPECT_TRUE(host_.Of("tip").empty());  // failures apart are no silent spectrometer
}

// A spectrometer that stops answering: each position fails with "光谱读取失败" and a log line, and after three
// in a row the run stops with a message, closing the relays; a spectrum between failures starts the count anew.
TEST_F(JobTest, ThreeSpectrometerFailuresInARowStopTheRun) {
  struct Case {
    std::set<int> failAt;
    int reported;  // positions reported before the run ends
    bool stops;
  } cases[] = {
      {{2, 3, 4}, 4, true},
      {{2, 3, 5, 6}, kPositions, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt.size());
    WithSimulator();
    failAt = c.failAt;
    std::string relayAtTip;
    host_.onTip = [&] { relayAtTip = sim_->Relay(); };
    Run(3);
    host_.onTip = nullptr;
    const auto results = Results();
    ASSERT_EQ(results.size(), static_cast<std::size_t>(c.reported));
    const auto st = host_.Statuses();
    if (c.stops) {
      EXPECT_EQ(st.back(), "光谱仪连续3次读取失败，测试停止");
      const auto tips = host_.Of("tip");
      ASSERT_EQ(tips.size(), 1u);
      EXPECT_EQ(tips[0].text, "光谱仪连续3次读取失败，测试停止");
      EXPECT_EQ(relayAtTip, "closed") << "the relays stay switched while the message box waits";
      EXPECT_EQ(sim_->Relay(), "closed");
      EXPECT_EQ(cfg_.MainTested[4], 0);  // position 5 was never reached
    } else {
      EXPECT_EQ(st.back(), "分选测试完毕，失败4颗：光谱读取失败");
      EXPECT_TRUE(host_.Of("tip").empty());
    }
    std::ifstream log(dir_ / "log" / "system.log", std::ios::binary);
    std::size_t logged = 0;
    for (std::string line; std::getline(log, line);)
      logged += line.find("no spectrum from the spectrometer") != std::string::npos;
    EXPECT_EQ(logged, c.failAt.size());
    fs::remove_all(dir_ / "log");
    ShutdownJob();
    boards_.reset();
    ports_.reset();
    sim_.reset();
  }
}

// A port search that finds no board says so at once, in the status bar, the status label and the log, rather
// than leaving it to the first run's "串口未打开".
TEST_F(JobTest, APortSearchWithoutBoardsSaysSoAtStart) {
  fs::create_directories(dir_ / "com");
  ::setenv("KQB_COMDIR", (dir_ / "com").c_str(), 1);
  ports_ = std::make_unique<BoardPorts>();
  boards_ = std::make_unique<Boards>(*ports_, host_, testing::ChineseTexts(), &clock_);
  env_.boards = boards_.get();
  env_.testerLine = &ports_->testerLine;
  Run(8);
  EXPECT_EQ(cfg_.RelayPort, 0);
  EXPECT_EQ(cfg_.TesterPort, 0);
  const auto panels = host_.Of("panel");
  ASSERT_FALSE(panels.empty());
  EXPECT_EQ(panels.back().text, "未找到继电器板，未找到主机串口");
  EXPECT_EQ(panels.back().a, 1);
  EXPECT_EQ(host_.Statuses().back(), "未找到继电器板，未找到主机串口");
  std::ifstream log(dir_ / "log" / "system.log", std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(body.find("no relay board, no tester board found"), std::string::npos) << body;
}

// Positions without a reading of their own: a frame without light (the drivers repeat the previous LED's x, y),
// and a tester reply whose numbers are not numbers. Each is the failed position, never a graded row.
TEST_F(JobTest, PositionsWithoutAReadingOfTheirOwnFail) {
  WithSimulator();
  darkAt = {3};
  host_.onResult = [this](int p) {
    if (p == 5) sim_->Ask("FAULT tester garbage once");
  };
  cfg_.ifciex = 1;  // x judged: 0.303 would pass
  cfg_.ciexmin = 0.2;
  cfg_.ciexmax = 0.4;
  Run(3);
  const auto results = Results();
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kPositions));
  const auto captured = host_.Captured();
  for (int p : {3, 6}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(results[p - 1].second, kPositionNoResult);
    const TTestMsg& m = captured[p - 1];
    EXPECT_EQ(m.result[rr::kX], 0);
    EXPECT_EQ(m.result[rr::kY], 0);
    EXPECT_EQ(m.result[rr::kFlux], 0);
    EXPECT_EQ(m.vf, 0);
    EXPECT_EQ(arrays_.Main.x[p - 1], 0);
    EXPECT_EQ(arrays_.Main.Retest[p - 1], 1);
  }
  EXPECT_EQ(results[3].second, kPositionPassed);
  EXPECT_EQ(results[6].second, kPositionPassed) << "the next reply belongs to its position again";
  EXPECT_NEAR(captured[6].vf, 2.0 + 0.05 * 7, 1e-5);
  const auto st = host_.Statuses();
  EXPECT_NE(std::find(st.begin(), st.end(), "测试失败"), st.end());
  EXPECT_EQ(st.back(), "分选测试完毕，失败2颗：测试失败");
}

// An external supply that does not answer when the run starts (nothing opened it since the program started) or
// stops answering during the run: the run stops with a message naming the supply and its port, and no row is
// recorded from it.
TEST_F(JobTest, AnExternalSupplyThatDoesNotAnswerStopsTheRun) {
  WithSimulator();
  boards_->SetExternalSupply(&supply_);
  cfg_.dianyuan = 2;
  cfg_.Port4 = 4;
  const std::string message = "电源无响应，测试停止：88xx COM4";
  supply_.answers = false;
  Run(3);
  EXPECT_TRUE(Results().empty());
  ASSERT_EQ(host_.Of("tip").size(), 1u);
  EXPECT_EQ(host_.Of("tip")[0].text, message);
  EXPECT_EQ(host_.Statuses().back(), message);
  EXPECT_TRUE(supply_.outputs.empty()) << "a supply that did not answer is not switched on";
  EXPECT_EQ(cfg_.MainTested[0], 0);

  host_.Clear();
  supply_.answers = true;
  host_.onResult = [this](int p) {
    if (p == 2) supply_.readings = false;
  };
  // Nothing stays lit while the message box waits for the operator.
  std::string relayAtTip;
  std::vector<bool> outputsAtTip;
  host_.onTip = [&] {
    relayAtTip = sim_->Relay();
    outputsAtTip = supply_.outputs;
  };
  Run(3);
  host_.onTip = nullptr;
  EXPECT_EQ(relayAtTip, "closed");
  EXPECT_EQ(outputsAtTip, (std::vector<bool>{true, false}));
  EXPECT_EQ(Results(), (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  ASSERT_EQ(host_.Of("tip").size(), 1u);
  EXPECT_EQ(host_.Of("tip")[0].text, message);
  EXPECT_EQ(host_.Statuses().back(), message);
  EXPECT_EQ(sim_->Relay(), "closed");
  EXPECT_EQ(supply_.outputs.front(), true);
  EXPECT_EQ(supply_.outputs.back(), false);
  EXPECT_EQ(supply_.opens, 2);
}

TEST_F(JobTest, DeputyStationRelayFailureTouchesOnlyItsOwnArrays) {
  WithSimulator();
  cfg_.Station = 2;
  std::fill(arrays_.Main.Tc.begin(), arrays_.Main.Tc.end(), 77);
  host_.positionList = "1,2";
  sim_->Ask("FAULT relay MODEL once");  // position 1's relay answers as another board
  Run(6);
  EXPECT_EQ(Results(), (std::vector<std::pair<int, int>>{{1, 5}, {2, 2}}));
  EXPECT_EQ(arrays_.Deputy.Tc[0], 0);
  EXPECT_EQ(arrays_.Deputy.Tc[1], 3000 + 10 * 2);  // lit through channel 2 + num1 = 22
  EXPECT_EQ(arrays_.Main.Tc[0], 77);
  EXPECT_EQ(cfg_.DeputyTested[0], 1);
  EXPECT_EQ(cfg_.MainTested[0], 0);
}

TEST_F(JobTest, RetestAndListedRuns) {
  WithSimulator();
  // Mode 5: only the flagged positions are lit and reported; every tested flag is set.
  std::fill(arrays_.Main.Retest.begin(), arrays_.Main.Retest.end(), 0);
  arrays_.Main.Retest[1] = arrays_.Main.Retest[9] = 1;
  Run(5);
  EXPECT_EQ(Results(), (std::vector<std::pair<int, int>>{{2, 2}, {10, 2}}));
  EXPECT_EQ(arrays_.Main.Retest[1], 0);
  EXPECT_EQ(std::count(cfg_.MainTested.begin(), cfg_.MainTested.end(), 1), kPositions);
  EXPECT_EQ(host_.Statuses().back(), "补粉测试完毕");
  EXPECT_EQ(cfg_.RunSequence, kPositions);
  // Mode 5 with nothing flagged: no relay but "close all", no message.
  host_.Clear();
  Run(5);
  EXPECT_TRUE(Results().empty());
  EXPECT_EQ(host_.Statuses().back(), "补粉测试完毕");
  // Mode 6: the listed numbers in order; above 1000 and beyond the fixture refused; retest flags untouched.
  host_.Clear();
  arrays_.Main.Retest[2] = 1;
  host_.positionList = "3,,12,2000, 0,21";
  std::vector<int> sequence;
  host_.onResult = [&](int) { sequence.push_back(cfg_.RunSequence); };
  Run(6);
  EXPECT_EQ(Results(), (std::vector<std::pair<int, int>>{{3, 2}, {12, 2}}));
  EXPECT_EQ(sequence, (std::vector<int>{3, 12}));
  EXPECT_EQ(arrays_.Main.Retest[2], 1);
  const auto st = host_.Statuses();
  EXPECT_NE(std::find(st.begin(), st.end(), "测试颗号不能大于1000"), st.end());
  EXPECT_EQ(st.back(), "单颗测试完毕");
  // An empty list ends at once: no message, no end text.
  host_.Clear();
  host_.positionList = "";
  Run(6);
  EXPECT_TRUE(Results().empty());
  EXPECT_EQ(host_.Statuses().back(), "测试中,请稍候...");
  // A top row without a run number ends the run at once.
  host_.Clear();
  host_.topFlowRow = "garbage";
  Run(3);
  EXPECT_TRUE(Results().empty());
}

TEST_F(JobTest, CheckResetAndTimings) {
  WithSimulator();
  // The spectrometer check: one lit measurement reported as position 1 with code 1, the 100-ms pause.
  msg_.vf = 9;
  Run(2);
  EXPECT_EQ(Results(), (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_EQ(host_.Captured().at(0).vf, 0);  // no stale electrical values
  EXPECT_EQ(host_.Statuses().back(), "光谱仪通讯正常");
  const auto waits = clock_.Waits();
  EXPECT_NE(std::find(waits.begin(), waits.end(), 100), waits.end());
  EXPECT_EQ(host_.Of("integrationTime").size(), 1u);
  failAt = {0};
  Run(2);
  EXPECT_EQ(host_.Statuses().back(), "光谱仪通讯失败");
  // Relay reset.
  sim_->Ask("LIGHT 1 4");
  Run(7);
  EXPECT_EQ(host_.Statuses().back(), "复位成功");
  EXPECT_EQ(sim_->Relay(), "closed");
  // Tester timings.
  Run(13);
  EXPECT_EQ(host_.Statuses().back(), "设置成功");
  EXPECT_NE(sim_->Ask("STATE").find("ptmw="), std::string::npos);
  EXPECT_EQ(sim_->Ask("STATE").find("ptmw=-"), std::string::npos);
}

TEST_F(JobTest, TheSpectrometerCheckWithoutLightShowsNoChromaticity) {
  WithSimulator();
  darkAt = {0};  // nothing lit: the drivers repeat the last LED's x, y
  Run(2);
  ASSERT_EQ(Results(), (std::vector<std::pair<int, int>>{{1, 1}}));
  const TTestMsg m = host_.Captured().at(0);
  EXPECT_EQ(m.result[rr::kX], 0);
  EXPECT_EQ(m.result[rr::kY], 0);
  EXPECT_EQ(host_.Statuses().back(), "光谱仪通讯正常") << "the spectrometer did answer";
}

TEST_F(JobTest, EveryEndingClearsThePointerAndTheFlag) {
  Boards boards(nullptr, nullptr, nullptr, nullptr, host_, testing::ChineseTexts(), &clock_);
  env_.boards = &boards;
  cfg_.dianyuan = 2;  // an external supply
  // A body that escapes with an error: the supply output goes off.
  SetJobBody(9, [](TTestThread&, JobEnvironment&) { throw std::runtime_error("supply library failed"); });
  Run(9);
  EXPECT_EQ(supply_.outputs, (std::vector<bool>{false}));
  // A mode whose body is not installed ends cleanly.
  SetJobBody(9, {});
  Run(10);
  Run(9);
  // A run whose board routine raises ends with its text, the supply on then off.
  supply_.outputs.clear();
  Run(3);
  EXPECT_EQ(supply_.outputs, (std::vector<bool>{true, false}));
  // Tester commands with no tester board found: the job ends with the serial-port text, never with "设置成功".
  cfg_.dianyuan = 1;
  host_.Clear();
  Run(13);
  EXPECT_EQ(host_.Of("panel").size(), 1u);
  EXPECT_EQ(host_.Of("panel").at(0).text, "串口未打开");
  EXPECT_TRUE(host_.Statuses().empty());
  cfg_.dianyuan = 2;
  // One job at a time: a second starter is refused while the first runs; the stop request reaches it.
  std::atomic<bool> release{false};
  SetJobBody(11, [&](TTestThread& job, JobEnvironment&) {
    while (!release.load() && !job.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(StartJob(11, env_));
  EXPECT_TRUE(TesterPortOwnedByJob());
  EXPECT_FALSE(StartJob(7, env_));
  EXPECT_EQ(TestBusy.load(), 1);
  // The stop/reset command clears the busy flag at once; the start-frame handler still leaves the tester port
  // to the job, so the reply of the position being finished is not taken.
  TestBusy.store(0);
  testing::ScriptLine line(clock_);
  line.Open("COM2", true);
  line.Arrive(0, "3.050000000000\t");
  EXPECT_FALSE(TakeStartFrameBesideJob(line, TestBusy).taken);
  EXPECT_GT(line.InputCount(), 0);
  // Closing the main window: the stop request and the wait; nothing is left running.
  ShutdownJob();
  EXPECT_FALSE(JobRunning());
  EXPECT_EQ(TestBusy.load(), 0);
  SetJobBody(11, {});
  // A job in a long device call that does not notice the stop request: closing waits for it, serving the window
  // meanwhile, and frees nothing before it has ended.
  release = false;
  host_.Clear();
  SetJobBody(12, [&](TTestThread&, JobEnvironment& env) {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    env.host->ShowStatus("still here");  // the job's last use of its environment
  });
  ASSERT_TRUE(StartJob(12, env_));
  int served = 0;
  ShutdownJob([&] {
    if (++served == 20) release = true;
  });
  EXPECT_GE(served, 20);
  EXPECT_FALSE(JobRunning());
  EXPECT_EQ(TestBusy.load(), 0);
  EXPECT_FALSE(TesterPortOwnedByJob());
  EXPECT_EQ(host_.Statuses().back(), "still here");
  EXPECT_EQ(host_.Of("finished").size(), 1u) << "the job had told the host before the wait ended";
  SetJobBody(12, {});
}

TEST_F(JobTest, ThePrologueRunsOnTheStartingThreadBeforeTheWorker) {
  // The counts grew in the settings file: StartJob has resized the arrays and re-read the station's values before
  // it returns, so no window can read them while the worker resizes them.
  {
    IniFile ini(dir_ / "KQB7100.ini");
    ini.WriteInteger("Dian", "zhu", kPositions + 4);
    ini.WriteFloat("主", "k3", 2.5);
  }
  std::atomic<bool> release{false};
  std::thread::id worker;
  SetJobBody(11, [&](TTestThread&, JobEnvironment&) {
    worker = std::this_thread::get_id();
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(StartJob(11, env_));
  EXPECT_EQ(cfg_.zhu, kPositions + 4);
  EXPECT_EQ(arrays_.Main.BinNo.size(), static_cast<size_t>(kPositions + 4));
  EXPECT_EQ(cfg_.FluxFactor.at(2), 2.5);
  release = true;
  ASSERT_TRUE(WaitForJob());
  EXPECT_NE(worker, std::this_thread::get_id());
  SetJobBody(11, {});
}

TEST(RetestTest, ARetestRunIsDueOnlyForAFlagOfTheCurrentStationWithinItsCount) {
  TConfigPara cfg;
  TPositionArrays arrays;
  cfg.zhu = 4;
  cfg.fu = 8;
  ResizePositionArrays(cfg, arrays);
  struct Case {
    int station;
    bool mainFlag, deputyFlag;  // flag set on the main station's position 6 (beyond zhu) / the deputy's position 2
    bool due;
  };
  const Case cases[] = {{1, false, false, false},
                        {1, true, false, false},
                        {1, false, true, false},
                        {2, false, true, true},
                        {2, true, false, false}};
  for (const Case& c : cases) {
    cfg.Station = c.station;
    arrays.Main.Retest.assign(arrays.Main.Retest.size(), 0);
    arrays.Deputy.Retest.assign(arrays.Deputy.Retest.size(), 0);
    if (c.mainFlag) arrays.Main.Retest[5] = 1;
    if (c.deputyFlag) arrays.Deputy.Retest[1] = 1;
    EXPECT_EQ(AnyPositionToRetest(cfg, arrays), c.due) << c.station << c.mainFlag << c.deputyFlag;
  }
  cfg.Station = 1;
  arrays.Main.Retest.assign(arrays.Main.Retest.size(), 0);
  arrays.Main.Retest[3] = 1;  // the last main position
  EXPECT_TRUE(AnyPositionToRetest(cfg, arrays));
}

TEST(JudgementTest, LimitAndDeviationModes) {
  TConfigPara c = testing::DefaultConfig();
  TStationResults res;
  for (auto* v : {&res.Tc, &res.x, &res.y, &res.Leakage, &res.Ra, &res.R9, &res.Flux}) v->assign(1, -1);
  TTestMsg m;
  m.result[rr::kCct] = 2999.5;
  m.result[rr::kX] = 0.31;
  m.result[rr::kY] = 0.32;
  m.result[rr::kRa] = 80;
  m.result[rr::kFlux] = 120;
  m.result.R(9) = 20;
  m.leakage = 0.5f;
  c.sewen = 2999.5;
  c.sewen2 = 3500;
  c.lmmin = 0;
  c.lmmax = 100;
  c.ramin = 70;
  c.ramax = 90;
  struct Case {
    const char* name;
    int mode;
    int ifsewen, iflm, ifra;
    bool passed;
  };
  const Case cases[] = {
      {"nothing judged", 1, 0, 0, 0, true},
      {"CCT at its minimum passes", 1, 1, 0, 1, true},
      {"flux above its maximum fails", 1, 1, 1, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c.showmoshi = k.mode;
    c.ifsewen = k.ifsewen;
    c.iflm = k.iflm;
    c.ifra = k.ifra;
    c.ifciex = c.ifciey = c.ifldl = 0;
    EXPECT_EQ(JudgeAndStore(c, m, res, 0), k.passed);
    EXPECT_EQ(res.Tc[0], 3000);  // half to even
    EXPECT_EQ(res.Flux[0], 120);
    EXPECT_EQ(res.R9[0], 20);
    EXPECT_FLOAT_EQ(static_cast<float>(res.Leakage[0]), 0.5f);
  }
  // Deviation mode: exactly standard + deviation passes; the stored values are the differences.
  c.showmoshi = 2;
  c.ifsewen = 0;
  c.ifra = 0;
  c.iflm = 1;
  c.lmstand = 100;
  c.lmpiancha = 20;
  c.sewenstand = 3000;
  c.r9stand = 15;
  EXPECT_TRUE(JudgeAndStore(c, m, res, 0));
  EXPECT_EQ(res.Tc[0], 0);
  EXPECT_EQ(res.Flux[0], 20);
  EXPECT_EQ(res.R9[0], 5);
  c.lmpiancha = 19.99;
  EXPECT_FALSE(JudgeAndStore(c, m, res, 0));
}

}  // namespace
}  // namespace kqb
