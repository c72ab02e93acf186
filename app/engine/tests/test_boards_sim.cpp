// The board routines against the station simulator kqbsim, started as a process on its own pseudo-terminals.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/boards.h"
#include "app/engine/startframe.h"
#include "sim/testing/sim_process.h"
#include "test_boards_fakes.h"

namespace fs = std::filesystem;

namespace kqb {
namespace {

const char* kFixture = R"([sim]
seed = 3
[relay]
port = 6
[tester]
port = 2
[spectrometer]
port = 1
coefficients = 1100, -0.4, 0, 0, 0, 0
[station1]
positions = 4
default = mono peak=450 width=20 vf=3.05 ir=0.02
p3 = mono peak=630 width=16 vf=2.1 ir=0.5
[station2]
positions = 2
default = mono peak=530 width=30 vf=3.3
)";

class Simulator {
 public:
  Simulator(const fs::path& dir, const std::string& binary) {
    const simtest::StationDir station(dir);
    simtest::SimOptions o;
    o.binary = binary;
    o.comDir = station.com;
    o.fixture = station.WriteFixture(kFixture);
    o.socket = simtest::ShortSocketPath(dir.string());
    o.transcript = dir / "transcript.txt";
    sim_.Start(o);
  }
  bool Ready() const { return sim_.Ready(); }
  std::string Ask(const std::string& line) const { return sim_.Control(line); }

 private:
  simtest::SimProcess sim_;
};

class BoardsSim : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("KQB_TEST_BIN");
    const std::string binary = std::string(bin ? bin : ".") + "/kqbsim";
    if (!fs::exists(binary)) GTEST_SKIP() << "the station simulator is not built: " << binary;
    dir_ = fs::temp_directory_path() / ("kqb_boards_sim_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("KQB_COMDIR", (dir_ / "com").c_str(), 1);
    sim_ = std::make_unique<Simulator>(dir_, binary);
    ASSERT_TRUE(sim_->Ready());
    ports_ = std::make_unique<BoardPorts>();
    boards_ = std::make_unique<Boards>(*ports_, host_, testing::ChineseTexts());
    boards_->SetLogSink(host_.LogSink());
    found_ = boards_->FindBoards();
  }
  void TearDown() override {
    boards_.reset();
    ports_.reset();
    sim_.reset();
    ::unsetenv("KQB_COMDIR");
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  TConfigPara Station(int station) {
    TConfigPara s = testing::DefaultConfig();
    s.Station = station;
    s.num1 = 4;  // the simulator numbers station 2's channels on from station 1's four
    s.RelayPlus = {1, 2, 3, 4};
    s.RelayMinus = {1, 2, 3, 4};
    return s;
  }

  fs::path dir_;
  std::unique_ptr<Simulator> sim_;
  testing::RecordingHost host_;
  std::unique_ptr<BoardPorts> ports_;
  std::unique_ptr<Boards> boards_;
  BoardSearchResult found_;
};

TEST_F(BoardsSim, SearchFindsBothBoardsBesideTheSpectrometer) {
  EXPECT_EQ(found_.relayPort, 6);
  EXPECT_EQ(found_.testerPort, 2);
  EXPECT_EQ(host_.status, (std::vector<std::string>{"继电器板连接成功", "主机串口连接成功"}));
  EXPECT_TRUE(ports_->relay.Connected());
  EXPECT_TRUE(ports_->tester.Connected());
  EXPECT_EQ(sim_->Ask("COUNT relay"), "OK 2");  // only the probe's two "close all"
}

TEST_F(BoardsSim, PositionsLightAndReadTheirOwnValues) {
  TConfigPara s = Station(1);
  host_.leakage = true;
  boards_->SendTimings(s);
  for (int p : {1, 3}) {
    SCOPED_TRACE(p);
    ASSERT_EQ(boards_->SwitchRelay(s, p), 1);
    EXPECT_EQ(sim_->Ask("LAST relay"), "OK open " + std::to_string(p) + "+" + std::to_string(p));
    boards_->SendLeakageSwitch();
    ElectricalValues v;
    ASSERT_EQ(boards_->ReadElectrical(s, v), 1);
    EXPECT_NEAR(v.vf, p == 3 ? 2.1 : 3.05, 1e-6);
    EXPECT_NEAR(v.leakage, p == 3 ? 0.5 : 0.02, 1e-6);
  }
  s = Station(2);
  ASSERT_EQ(boards_->SwitchRelay(s, 2), 1);
  EXPECT_EQ(sim_->Ask("LAST relay"), "OK open 6+6");
  host_.leakage = false;
  boards_->SendLeakageSwitch();
  ElectricalValues v;
  ASSERT_EQ(boards_->ReadElectrical(s, v), 1);
  EXPECT_NEAR(v.vf, 3.3, 1e-6);
  EXPECT_EQ(boards_->SwitchRelay(s, 0), 1);
  EXPECT_EQ(sim_->Ask("LAST relay"), "OK close all");
}

TEST_F(BoardsSim, FixtureOutAndTesterFaults) {
  TConfigPara s = Station(1);
  boards_->SendTimings(s);
  ASSERT_EQ(boards_->SwitchRelay(s, 1), 1);
  ElectricalValues v;

  ASSERT_EQ(sim_->Ask("FIXTURE A out"), "OK");
  boards_->SendLeakageSwitch();
  EXPECT_EQ(boards_->ReadElectrical(s, v), -1);
  ASSERT_EQ(sim_->Ask("FIXTURE A in"), "OK");

  ASSERT_EQ(sim_->Ask("FAULT tester GARBAGE once"), "OK");
  boards_->SendLeakageSwitch();
  EXPECT_EQ(boards_->ReadElectrical(s, v), kElectricalUnreadable);
  EXPECT_EQ(v.vf, 0.0f);
  EXPECT_FALSE(host_.logs.empty());

  ASSERT_EQ(sim_->Ask("FAULT tester SHORT once"), "OK");
  boards_->SendLeakageSwitch();
  EXPECT_EQ(boards_->ReadElectrical(s, v), 0);

  boards_->SendLeakageSwitch();  // the next reply belongs to this command again
  EXPECT_EQ(boards_->ReadElectrical(s, v), 1);
  EXPECT_NEAR(v.vf, 3.05, 1e-6);
}

TEST_F(BoardsSim, RelayFaults) {
  TConfigPara s = Station(1);
  ASSERT_EQ(sim_->Ask("FAULT relay SPLIT 30 once"), "OK");
  EXPECT_EQ(boards_->SwitchRelay(s, 2), 1);
  EXPECT_TRUE(host_.status.size() == 2);

  ASSERT_EQ(sim_->Ask("FAULT relay MODEL once"), "OK");
  EXPECT_EQ(boards_->SwitchRelay(s, 2), 0);
  EXPECT_EQ(host_.status.back(), "点亮失败");

  ASSERT_EQ(sim_->Ask("FAULT relay NOREPLY once"), "OK");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(boards_->SwitchRelay(s, 2), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  EXPECT_EQ(host_.status.size(), 3u);  // no text for a missing reply

  // The next reply may be the missing one: it confirms nothing until the owed reply is given up.
  EXPECT_EQ(boards_->SwitchRelay(s, 2), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
  EXPECT_EQ(boards_->SwitchRelay(s, 2), 1);
  EXPECT_EQ(boards_->SwitchRelay(s, 2), 1);
}

TEST_F(BoardsSim, StartFramesArriveOnTheSharedTesterPort) {
  std::mutex mu;
  std::vector<StartFrame> frames;
  std::atomic<int> busy{0};
  ports_->tester.SetOnRxChar([&](int) {
    StartFrameTake t = TakeStartFrame(ports_->testerLine, busy);
    std::lock_guard<std::mutex> lk(mu);
    if (t.taken) frames.push_back(t.frame);
    busy = 0;  // the handler of the test starts nothing
  });
  auto snapshot = [&] {
    std::lock_guard<std::mutex> lk(mu);
    return frames;
  };
  auto waitFor = [&](size_t n) {
    for (int i = 0; i < 400 && snapshot().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  ASSERT_EQ(sim_->Ask("SEND BON"), "OK");
  waitFor(1);
  ASSERT_EQ(sim_->Ask("SEND AON split"), "OK");
  waitFor(3);
  ASSERT_EQ(sim_->Ask("SEND ASW"), "OK");
  waitFor(4);
  EXPECT_EQ(snapshot(),
            (std::vector<StartFrame>{StartFrame::BON, StartFrame::None, StartFrame::None, StartFrame::ASW}));
}

}  // namespace
}  // namespace kqb
