// Two real KQB7100D processes on the offscreen platform: the second hands over to the first and ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StationProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("KQB_TEST_BIN");
    ASSERT_NE(bin, nullptr) << "KQB_TEST_BIN names the folder of the built programs";
    exe_ = fs::path(bin) / "KQB7100D";
    ASSERT_TRUE(fs::exists(exe_));
    root_ = fs::path("/tmp") / ("kqbsp" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* d : {"run", "work", "c"}) fs::create_directories(root_ / d);
  }
  void TearDown() override {
    for (pid_t p : pids_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    fs::remove_all(root_);
  }

  pid_t Launch() {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
      ::setenv("KQB_DRIVE_C", (root_ / "c").c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("KQB_COMDIR", (root_ / "nocom").c_str(), 1);  // no serial port exists
      if (::chdir((root_ / "work").c_str()) != 0) ::_exit(120);
      ::execl(exe_.c_str(), exe_.c_str(), static_cast<char*>(nullptr));
      ::_exit(121);
    }
    pids_.push_back(pid);
    return pid;
  }
  // Exit status, or -1 while still running after the wait.
  int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(pids_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  bool WaitListening() {
    const fs::path sock = root_ / "run" / "kqb7050 korvane.sock";
    for (int i = 0; i < 500 && !fs::exists(sock); ++i) std::this_thread::sleep_for(20ms);
    return fs::exists(sock);
  }
  std::string Log() {
    std::ifstream in(root_ / "c" / "kqb7050.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path exe_, root_;
  std::vector<pid_t> pids_;
};

TEST_F(StationProcessTest, SecondStartEndsAndLogsWhileTheFirstRuns) {
  const pid_t first = Launch();
  ASSERT_TRUE(WaitListening());
  const pid_t second = Launch();
  EXPECT_EQ(WaitExit(second, 10s), 0);
  EXPECT_TRUE(
      std::regex_match(Log(), std::regex(R"(\[\d\d-\d\d \d\d:\d\d:\d\d\]  MultInst Terminate the Tarvelon\r\n)")))
      << Log();
  EXPECT_EQ(WaitExit(first, 200ms), -1) << "the first instance keeps running";
  EXPECT_FALSE(fs::exists(root_ / "work" / "KQB7100.ini")) << "the second start wrote no settings";
}

TEST_F(StationProcessTest, AKilledFirstInstanceLeavesNoLockBehind) {
  const pid_t first = Launch();
  ASSERT_TRUE(WaitListening());
  ::kill(first, SIGKILL);
  WaitExit(first, 5s);
  const pid_t next = Launch();
  EXPECT_EQ(WaitExit(next, 1500ms), -1) << "the next start runs as the first instance";
  const pid_t later = Launch();
  EXPECT_EQ(WaitExit(later, 10s), 0);
  EXPECT_FALSE(Log().empty());
}

// A process that holds the lock but answers nothing (a hung instance, or any other program): the start says so in
// a box and in the log, naming the lock file, instead of ending without a word, and ends with a failure when the box
// is closed.
TEST_F(StationProcessTest, ALockHeldByAProcessThatDoesNotAnswerIsReported) {
  const fs::path lock = root_ / "run" / "kqb7050 korvane.lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const pid_t start = Launch();
  const fs::path log = root_ / "work" / "log" / "system.log";
  std::string text;
  for (int i = 0; i < 600 && text.find(lock.string()) == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    std::ifstream in(log, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  }
  EXPECT_NE(text.find("the lock file " + lock.string() + " is held by a process that did not answer"),
            std::string::npos)
      << text;
  EXPECT_EQ(WaitExit(start, 500ms), -1) << "the box is shown until the operator closes it";
  EXPECT_FALSE(fs::exists(root_ / "work" / "KQB7100.ini")) << "the refused start wrote no settings";
  ::close(fd);
}

}  // namespace
