// The simulator client against a small fake service on a unix socket: no simulator, a service that does not take
// the connection, answers split over reads or several in one read, and a service that stays silent.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "outside/simclient/sim_client.h"

namespace {

using kqb::outside::SimClient;

// A listening socket at a fresh path, named by $KQB_SIM while the object lives.
class FakeService {
 public:
  explicit FakeService(int backlog = 4) {
    path_ = (std::filesystem::temp_directory_path() /
             ("kqb_simclient_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++)))
                .string();
    ::unlink(path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path_.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, backlog), 0);
    ::setenv("KQB_SIM", path_.c_str(), 1);
  }
  ~FakeService() {
    if (worker_.joinable()) worker_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
    ::unsetenv("KQB_SIM");
  }
  // Accepts one connection and runs `script` on it in a thread.
  void Serve(std::function<void(int)> script) {
    worker_ = std::thread([this, script] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      script(c);
      ::close(c);
    });
  }

 private:
  static inline int counter_ = 0;
  std::string path_;
  int fd_ = -1;
  std::thread worker_;
};

std::string ReadLine(int fd) {
  std::string line;
  char ch = 0;
  while (::recv(fd, &ch, 1, 0) == 1 && ch != '\n') line += ch;
  return line;
}

void Send(int fd, const std::string& s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

TEST(SimClient, NoSimulatorMeansNoConnection) {
  ::unsetenv("KQB_SIM");
  SimClient c;
  EXPECT_FALSE(c.Connect());
  ::setenv("KQB_SIM", "", 1);
  EXPECT_FALSE(c.Connect());
  ::setenv("KQB_SIM", "/nonexistent/kqb-sim-socket", 1);
  EXPECT_FALSE(c.Connect());
  EXPECT_FALSE(c.Connected());
  std::string answer;
  EXPECT_FALSE(c.Ask("DEVICES", answer, 100));
  ::unsetenv("KQB_SIM");
}

TEST(SimClient, ConnectToAServiceThatTakesNoConnectionGivesUp) {
  FakeService service(0);  // never accepts: one connection fills the queue, the next one waits
  SimClient first, second;
  ASSERT_TRUE(first.Connect(200));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(second.Connect(200));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(second.Connected());
}

TEST(SimClient, AnswersAreSplitIntoLinesWhateverTheReads) {
  FakeService service;
  service.Serve([](int c) {
    EXPECT_EQ(ReadLine(c), "DEVICES");
    Send(c, "OK sxa1 ");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Send(c, "omni1\r\nOK second\n");  // the second line arrives with the first and waits for its request
    EXPECT_EQ(ReadLine(c), "AGAIN");
  });
  SimClient c;
  ASSERT_TRUE(c.Connect());
  std::string answer;
  ASSERT_TRUE(c.Ask("DEVICES", answer, 5000));
  EXPECT_EQ(answer, "OK sxa1 omni1");
  EXPECT_TRUE(kqb::outside::SimListed(kqb::outside::SimWords(answer), "omni1"));
  EXPECT_FALSE(kqb::outside::SimListed(kqb::outside::SimWords(answer), "sxa2"));
  ASSERT_TRUE(c.Ask("AGAIN", answer, 5000));
  EXPECT_EQ(answer, "OK second");
}

TEST(SimClient, SilentOrLostServiceClosesTheConnection) {
  {
    FakeService service;
    service.Serve([](int c) { EXPECT_EQ(ReadLine(c), "INFO x"); });  // reads, never answers, hangs up
    SimClient c;
    ASSERT_TRUE(c.Connect());
    std::string answer;
    EXPECT_FALSE(c.Ask("INFO x", answer, 5000));
    EXPECT_FALSE(c.Connected());
  }
  {
    FakeService service;
    service.Serve([](int c) {
      EXPECT_EQ(ReadLine(c), "SPECTRUM x 2048 100");
      ReadLine(c);  // stays connected and silent until the client gives up
    });
    SimClient c;
    ASSERT_TRUE(c.Connect());
    std::string answer;
    EXPECT_FALSE(kqb::outside::SimSpectrumAnswer(c, "x", 2048, 100, 0, 100, answer));
    EXPECT_FALSE(c.Connected());
  }
}

TEST(SimClient, MovedClientKeepsTheConnection) {
  FakeService service;
  service.Serve([](int c) {
    EXPECT_EQ(ReadLine(c), "SPECTRUM x 0 5 2");
    Send(c, "OK 2 1.5 7\n");
  });
  SimClient a;
  ASSERT_TRUE(a.Connect());
  SimClient b(std::move(a));
  EXPECT_FALSE(a.Connected());
  ASSERT_TRUE(b.Connected());
  std::vector<double> v;
  ASSERT_TRUE(kqb::outside::SimSpectrum(b, "x", 5, 2, v));
  EXPECT_EQ(v, (std::vector<double>{1.5, 7}));
}

}  // namespace
