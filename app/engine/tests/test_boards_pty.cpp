// Board protocols end to end over pseudo-terminals: scripted relay and tester peers on the master sides, the real
// serial ports on the slaves, linked as $KQB_COMDIR/COM<n>.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/boards.h"
#include "app/engine/startframe.h"
#include "test_boards_fakes.h"

namespace fs = std::filesystem;

namespace kqb {
namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A device on the master side of a pty pair. The handler sees every chunk the computer wrote and may answer
// through Send().
class PtyPeer {
 public:
  using Handler = std::function<void(PtyPeer&, const std::string& chunk)>;

  PtyPeer(const fs::path& dir, int com, Handler handler) : handler_(std::move(handler)) {
    char name[256];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    fs::create_symlink(name, dir / ("COM" + std::to_string(com)));
    thread_ = std::thread([this] { Loop(); });
  }
  ~PtyPeer() {
    stop_ = true;
    thread_.join();
    ::close(master_);
    ::close(slave_);
  }
  void Send(const std::string& s) {
    std::lock_guard<std::mutex> lk(writeMu_);
    size_t done = 0;
    while (done < s.size()) {
      ssize_t n = ::write(master_, s.data() + done, s.size() - done);
      if (n > 0) done += size_t(n);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::string Received() {
    std::lock_guard<std::mutex> lk(mu_);
    return received_;
  }

 private:
  void Loop() {
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buf[1024];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no opener on the slave side right now
        continue;
      }
      std::string chunk(buf, size_t(n));
      {
        std::lock_guard<std::mutex> lk(mu_);
        received_ += chunk;
      }
      if (handler_) handler_(*this, chunk);
    }
  }

  int master_ = -1, slave_ = -1;
  Handler handler_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_, writeMu_;
  std::string received_;
};

// Relay board: answers each CR LF line with its model reply, optionally in two pieces.
PtyPeer::Handler RelayBoard(bool split = false) {
  auto line = std::make_shared<std::string>();
  return [line, split](PtyPeer& peer, const std::string& chunk) {
    *line += chunk;
    size_t end;
    while ((end = line->find("\r\n")) != std::string::npos) {
      line->erase(0, end + 2);
      if (split) {
        peer.Send("OK");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        peer.Send("KQB-R8\r\n");
      } else {
        peer.Send("OKKQB-R8\r\n");
      }
    }
  };
}

// Tester board: frames run from ':' to ';', bytes outside frames are ignored. SN? answers the identity, the
// leakage switches start a measurement whose reply follows after a short while.
PtyPeer::Handler TesterBoard(std::string vfReply) {
  auto frame = std::make_shared<std::string>();
  auto inFrame = std::make_shared<bool>(false);
  return [frame, inFrame, vfReply](PtyPeer& peer, const std::string& chunk) {
    for (char c : chunk) {
      if (c == ':') {
        *inFrame = true;
        frame->clear();
      } else if (c == ';' && *inFrame) {
        *inFrame = false;
        if (*frame == "SN?") peer.Send("SN:PTY-0001\r\n");
        if (*frame == "MUAW!" || *frame == "MUBW!") {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          peer.Send(vfReply);
        }
      } else if (*inFrame) {
        *frame += c;
      }
    }
  };
}

class BoardsPty : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kqb_boards_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    env_ = std::make_unique<ScopedEnv>("KQB_COMDIR", dir_.string());
  }
  void TearDown() override {
    env_.reset();
    fs::remove_all(dir_);
  }
  template <class F>
  static bool WaitFor(F cond) {
    for (int i = 0; i < 400; ++i) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
  }

  fs::path dir_;
  std::unique_ptr<ScopedEnv> env_;
};

const std::string kVfReply = "3.0512\t" + std::string(15, '0') + "AKBK" + std::string(10, ' ');

TEST_F(BoardsPty, SearchSwitchMeasureAndStartFrameOnTheSharedTesterPort) {
  PtyPeer silent(dir_, 1, nullptr);  // some other device that never answers
  PtyPeer tester(dir_, 3, TesterBoard(kVfReply));
  PtyPeer relay(dir_, 5, RelayBoard());

  testing::RecordingHost host;
  BoardPorts ports;
  std::atomic<int> rxEvents{0};
  ports.tester.SetOnRxChar([&](int) { ++rxEvents; });  // the main window's start-frame handler
  Boards boards(ports, host, testing::ChineseTexts());

  BoardSearchResult r = boards.FindBoards();
  EXPECT_EQ(r.relayPort, 5);
  EXPECT_EQ(r.testerPort, 3);
  EXPECT_EQ(host.status, (std::vector<std::string>{"继电器板连接成功", "主机串口连接成功"}));
  EXPECT_TRUE(ports.relay.Connected());
  EXPECT_TRUE(ports.tester.Connected());
  EXPECT_FALSE(ports.relayProbe.Connected());
  EXPECT_FALSE(ports.testerProbe.Connected());
  EXPECT_EQ(relay.Received().find(":SN?;"), std::string::npos);  // the tester probe left the relay board alone
  EXPECT_NE(tester.Received().find(":SN?;"), std::string::npos);

  // Relay switching on the working port.
  TConfigPara s = testing::DefaultConfig();
  s.Station = 2;
  s.num1 = 20;
  s.RelayPlus = {1, 2, 3};
  s.RelayMinus = {21, 22, 23};
  const size_t before = relay.Received().size();
  EXPECT_EQ(boards.SwitchRelay(s, 3), 1);
  EXPECT_EQ(relay.Received().substr(before), "open 23+43\r\n");
  EXPECT_EQ(boards.SwitchRelay(s, 0), 1);
  EXPECT_EQ(relay.Received().substr(before + 12), "close all\r\n");

  // Tester commands and the electrical reading.
  s.Station = 1;
  boards.SendTimings(s);
  boards.SendLeakageSwitch();
  ElectricalValues v;
  EXPECT_EQ(boards.ReadElectrical(s, v), 1);
  EXPECT_FLOAT_EQ(v.vf, 3.0512f);
  EXPECT_FLOAT_EQ(v.current, 20.0f);
  const std::string sent = tester.Received();
  EXPECT_NE(sent.find(":PTMW 330;:TVFW 4;:PTRW 20;:MUBW!;"), std::string::npos) << sent;

  // The reader thread raises the event on the tester port that the search opened by number.
  rxEvents = 0;
  std::atomic<int> busy{0};
  tester.Send("AON");
  ASSERT_TRUE(WaitFor([&] { return rxEvents.load() > 0 && ports.tester.InputCount() >= 3; }));
  StartFrameTake t = TakeStartFrame(ports.testerLine, busy);
  EXPECT_EQ(t.frame, StartFrame::AON);
  EXPECT_EQ(busy.load(), 1);
}

TEST_F(BoardsPty, RelayReplySplitAcrossReadsStillSwitches) {
  PtyPeer relay(dir_, 4, RelayBoard(/*split=*/true));
  testing::RecordingHost host;
  BoardPorts ports;
  Boards boards(ports, host, testing::ChineseTexts());
  ASSERT_EQ(Boards::OpenPortByNumber(ports.relayLine, 4), 0);
  TConfigPara s = testing::DefaultConfig();
  s.RelayPlus = {7};
  s.RelayMinus = {8};
  EXPECT_EQ(boards.SwitchRelay(s, 1), 1);
  EXPECT_EQ(relay.Received(), "open 7+8\r\n");
  EXPECT_TRUE(host.status.empty());
}

TEST_F(BoardsPty, OpeningRoutinesReportMissingAndHeldPorts) {
  PtyPeer relay(dir_, 2, RelayBoard());
  BoardPorts ports;
  EXPECT_EQ(Boards::OpenPortByNumber(ports.relayLine, 9), -1);  // no such port
  EXPECT_EQ(Boards::OpenPortByNumber(ports.relayLine, 0), -1);
  EXPECT_EQ(Boards::OpenPortByNumber(ports.relayLine, 2), 0);
  EXPECT_EQ(Boards::OpenPortByName(ports.testerProbeLine, "COM2"), -1);  // the relay port holds it
  ports.relay.Close();
  EXPECT_EQ(Boards::OpenPortByName(ports.testerProbeLine, "COM2"), 0);
}

}  // namespace
}  // namespace kqb
