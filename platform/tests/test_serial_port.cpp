// Serial port on pseudo-terminal pairs: the test holds the master side, the port opens the slave through a COM link.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kqb::SerialPort;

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

// One pty pair whose slave is linked as <dir>/COM<n>.
struct PtyPair {
  int master = -1;
  int slave = -1;  // kept open, as the station simulator does, so the master never sees a hang-up
  PtyPair(const fs::path& dir, int n) {
    char name[256];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    fs::create_symlink(name, dir / ("COM" + std::to_string(n)));
  }
  ~PtyPair() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  void Send(const std::string& s) const { ASSERT_EQ(::write(master, s.data(), s.size()), ssize_t(s.size())); }
  // Reads what reaches the master until want bytes arrived or about two seconds passed.
  std::string Receive(size_t want) const {
    std::string out;
    for (int i = 0; i < 200 && out.size() < want; ++i) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        char buf[4096];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) out.append(buf, size_t(n));
      }
    }
    return out;
  }
};

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kqb_serial_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    env_ = std::make_unique<ScopedEnv>("KQB_COMDIR", dir_.string());
  }
  void TearDown() override {
    env_.reset();
    fs::remove_all(dir_);
  }
  // Waits until cond() holds or about two seconds passed.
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

TEST_F(SerialPortTest, RoundTripKeepsEveryByteUnchanged) {
  PtyPair pty(dir_, 3);
  SerialPort port;
  port.SetPort("COM3");
  ASSERT_TRUE(port.Open()) << port.LastError();
  EXPECT_TRUE(port.Connected());
  EXPECT_EQ(port.Port(), "COM3");

  // CR, LF, XON/XOFF, Ctrl-C, NUL and high bytes must pass raw in both directions.
  std::string bytes = "open 3+3\r\n";
  bytes += std::string("\x11\x13\x03\x00\x7f\xff\x1e\x1b\x43\x34\x33\x05", 12);
  EXPECT_EQ(port.WriteStr(bytes), int(bytes.size()));
  EXPECT_EQ(pty.Receive(bytes.size()), bytes);

  pty.Send(bytes);
  ASSERT_TRUE(WaitFor([&] { return port.InputCount() == int(bytes.size()); }));
  EXPECT_EQ(port.ReadStr(), bytes);
  EXPECT_EQ(port.InputCount(), 0);
  EXPECT_EQ(port.WriteStr(""), 0);
}

TEST_F(SerialPortTest, SecondOpenOfAnOpenPortFailsUntilTheFirstCloses) {
  PtyPair pty(dir_, 5);
  SerialPort first, second;
  first.SetPort("COM5");
  second.SetPort("COM5");
  ASSERT_TRUE(first.Open()) << first.LastError();
  EXPECT_FALSE(second.Open());
  EXPECT_FALSE(second.Connected());
  EXPECT_NE(second.LastError().find("in use"), std::string::npos) << second.LastError();

  // Reopening the holder itself works, and the port keeps working.
  ASSERT_TRUE(first.Open()) << first.LastError();
  EXPECT_EQ(first.WriteStr("x"), 1);
  EXPECT_EQ(pty.Receive(1), "x");

  first.Close();
  EXPECT_FALSE(first.Connected());
  ASSERT_TRUE(second.Open()) << second.LastError();
  EXPECT_EQ(second.WriteStr("y"), 1);
  EXPECT_EQ(pty.Receive(1), "y");
}

TEST_F(SerialPortTest, ReadStrTakesFromTheFrontAndClearBufferDropsEverything) {
  PtyPair pty(dir_, 1);
  SerialPort port;
  port.SetPort("COM1");
  ASSERT_TRUE(port.Open()) << port.LastError();
  pty.Send("OKKQB-R8\r\n");
  ASSERT_TRUE(WaitFor([&] { return port.InputCount() == 10; }));
  EXPECT_EQ(port.ReadStr(2), "OK");
  EXPECT_EQ(port.InputCount(), 8);
  EXPECT_EQ(port.ReadStr(0), "");
  EXPECT_EQ(port.ReadStr(100), "KQB-R8\r\n");
  EXPECT_EQ(port.ReadStr(), "");

  pty.Send("stale");
  ASSERT_TRUE(WaitFor([&] { return port.InputCount() == 5; }));
  port.ClearBuffer();
  EXPECT_EQ(port.InputCount(), 0);
  pty.Send("fresh");
  ASSERT_TRUE(WaitFor([&] { return port.InputCount() == 5; }));
  EXPECT_EQ(port.ReadStr(), "fresh");
}

TEST_F(SerialPortTest, RxEventReportsTheCharactersWaitingOncePerBatch) {
  PtyPair pty(dir_, 2);
  SerialPort port;
  port.SetPort("COM2");
  std::mutex mu;
  std::vector<int> counts;
  port.SetOnRxChar([&](int n) {
    std::lock_guard<std::mutex> lk(mu);
    counts.push_back(n);
  });
  ASSERT_TRUE(port.Open()) << port.LastError();
  auto snapshot = [&] {
    std::lock_guard<std::mutex> lk(mu);
    return counts;
  };

  pty.Send("AON");
  ASSERT_TRUE(WaitFor([&] { return !snapshot().empty() && snapshot().back() == 3; }));
  // Nothing was read: the next batch reports all that is waiting, and no event fires without new data.
  pty.Send("BS");
  ASSERT_TRUE(WaitFor([&] { return snapshot().back() == 5; }));
  const size_t events = snapshot().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(snapshot().size(), events);
  EXPECT_EQ(port.ReadStr(), "AONBS");

  // A handler replaced from inside the handler takes over from the next batch.
  std::atomic<int> second{0};
  port.SetOnRxChar([&](int n) {
    port.SetOnRxChar([&](int) { ++second; });
    std::lock_guard<std::mutex> lk(mu);
    counts.push_back(-n);
  });
  pty.Send("1");
  ASSERT_TRUE(WaitFor([&] { return snapshot().back() == -1; }));
  pty.Send("2");
  ASSERT_TRUE(WaitFor([&] { return second.load() == 1; }));
  port.Close();
}

// Two writers keep writing to a port whose far end never reads, so the line's output queue is full and every
// write waits for room; meanwhile the reader raises events. Close must return while they go on writing. The
// writers are bounded by the test, not by Close: a Close that waits for them fails here instead of hanging.
TEST_F(SerialPortTest, CloseWhileDataFlowsReturnsAndStopsEvents) {
  PtyPair pty(dir_, 4);
  SerialPort port;
  port.SetPort("COM4");
  std::atomic<int> events{0};
  port.SetOnRxChar([&](int) {
    ++events;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(port.Open()) << port.LastError();
  std::atomic<bool> run{true};
  std::thread feeder([&] {
    const std::string chunk(256, 'z');
    while (run.load()) {
      (void)::write(pty.master, chunk.data(), chunk.size());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::atomic<int> writes{0};
  const std::string block(4096, 'p');
  auto writeLoop = [&] {
    while (run.load()) {
      (void)port.WriteStr(block);
      ++writes;
    }
  };
  std::thread writer1(writeLoop), writer2(writeLoop);
  ASSERT_TRUE(WaitFor([&] { return events.load() > 5 && writes.load() > 2; }));
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    port.Close();
    closed.store(true);
  });
  const auto t0 = std::chrono::steady_clock::now();
  while (!closed.load() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool closedInTime = closed.load();
  const auto closeMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  // From here on the writers stop whatever Close did, so every thread can be joined.
  const int after = events.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (closedInTime) {
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(events.load(), after) << "events after Close returned";
    EXPECT_EQ(port.WriteStr("late"), -1);
  }
  run.store(false);
  feeder.join();
  writer1.join();
  writer2.join();
  closer.join();
  EXPECT_TRUE(closedInTime) << "Close did not return within 5 s while other threads kept writing";
  std::printf("[ close    ] returned after %lld ms\n", static_cast<long long>(closeMs));
}

TEST_F(SerialPortTest, OpenFailuresSayWhy) {
  struct Case {
    const char* name;
    const char* expect;
  };
  const Case cases[] = {
      {"COM9", "no such serial port"},  // no link in the folder
      {"COM0", "not a serial port name"}, {"COM257", "not a serial port name"},
      {"LPT1", "not a serial port name"}, {"", "not a serial port name"},
  };
  for (const auto& c : cases) {
    SerialPort port;
    port.SetPort(c.name);
    EXPECT_FALSE(port.Open()) << c.name;
    EXPECT_FALSE(port.Connected());
    EXPECT_NE(port.LastError().find(c.expect), std::string::npos) << c.name << ": " << port.LastError();
    EXPECT_EQ(port.WriteStr("x"), -1);
    EXPECT_NE(port.LastError().find("not open"), std::string::npos);
  }
  // A regular file is not a serial device.
  { std::ofstream(dir_ / "COM7") << "x"; }
  SerialPort port;
  port.SetPort("COM7");
  EXPECT_FALSE(port.Open());
  EXPECT_NE(port.LastError().find("not a serial device"), std::string::npos) << port.LastError();
  PtyPair pty(dir_, 8);
  port.SetPort("COM8");
  port.SetBaudRate(12345);
  EXPECT_FALSE(port.Open());
  EXPECT_NE(port.LastError().find("baud rate"), std::string::npos) << port.LastError();
}

TEST_F(SerialPortTest, LostDeviceIsReportedNotFatal) {
  auto pty = std::make_unique<PtyPair>(dir_, 6);
  SerialPort port;
  port.SetPort("COM6");
  ASSERT_TRUE(port.Open()) << port.LastError();
  ::close(pty->master);
  pty->master = -1;
  ASSERT_TRUE(WaitFor([&] { return !port.Connected(); }));
  EXPECT_NE(port.LastError().find("connection lost"), std::string::npos) << port.LastError();
  EXPECT_EQ(port.WriteStr("x"), -1);
  port.Close();
}

TEST_F(SerialPortTest, DevicePathsAndPortList) {
  EXPECT_EQ(SerialPort::DevicePath("COM3"), dir_.string() + "/COM3");
  EXPECT_EQ(SerialPort::DevicePath("com12"), dir_.string() + "/COM12");
  EXPECT_EQ(SerialPort::DevicePath("COM03"), "");
  EXPECT_EQ(SerialPort::DevicePath("COM3x"), "");
  EXPECT_EQ(SerialPort::DevicePath("COM"), "");
  {
    ScopedEnv none("KQB_COMDIR", "");
    EXPECT_EQ(SerialPort::DevicePath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(SerialPort::DevicePath("COM16"), "/dev/ttyS15");
  }
  PtyPair a(dir_, 12), b(dir_, 2);
  fs::create_symlink(dir_ / "gone", dir_ / "COM4");  // dangling: no device
  { std::ofstream(dir_ / "COM5") << "x"; }           // not a device
  EXPECT_EQ(SerialPort::ListPorts(), (std::vector<std::string>{"COM2", "COM12"}));
}

}  // namespace
