#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace kqb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short folder: a socket path must stay under 108 bytes.
    dir_ = fs::path("/tmp") / ("kqbsi" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  SingleInstanceGuard::Options Opts(std::chrono::milliseconds wait = 3000ms) {
    SingleInstanceGuard::Options o;
    o.folder = dir_;
    o.logFile = dir_ / "kqb7050.txt";
    o.answerWait = wait;
    return o;
  }
  std::string Log() {
    std::ifstream in(dir_ / "kqb7050.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static inline const std::regex kLine{R"(\[\d\d-\d\d \d\d:\d\d:\d\d\]  MultInst Terminate the Tarvelon\r\n)"};

  fs::path dir_;
  static inline int counter_ = 0;
};

TEST_F(SingleInstanceTest, SecondStartHandsOverToTheFirstAndLogsOneLine) {
  SingleInstanceGuard first(Opts());
  ASSERT_EQ(first.Start(), SingleInstanceGuard::Role::kFirst);
  std::atomic<int> announced{0};
  first.Listen([&] { ++announced; });

  SingleInstanceGuard second(Opts());
  EXPECT_EQ(second.Start(), SingleInstanceGuard::Role::kSecond);
  EXPECT_TRUE(second.Answered());
  EXPECT_EQ(announced.load(), 1);
  EXPECT_TRUE(std::regex_match(Log(), kLine)) << Log();

  SingleInstanceGuard third(Opts());
  EXPECT_EQ(third.Start(), SingleInstanceGuard::Role::kSecond);
  EXPECT_EQ(announced.load(), 2);
  EXPECT_TRUE(std::regex_match(
      Log(),
      std::regex("(" + std::string(R"(\[\d\d-\d\d \d\d:\d\d:\d\d\]  MultInst Terminate the Tarvelon\r\n)") + "){2}")));
}

TEST_F(SingleInstanceTest, SecondWaitsABoundedTimeWhenTheFirstDoesNotAnswer) {
  // Case 1: the first holds the lock but never listens. Case 2: something accepts on the socket but stays silent.
  for (int silentListener = 0; silentListener < 2; ++silentListener) {
    fs::remove(dir_ / "kqb7050.txt");
    SingleInstanceGuard first(Opts());
    ASSERT_EQ(first.Start(), SingleInstanceGuard::Role::kFirst);
    int sock = -1;
    if (silentListener) {
      sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, first.SocketPath().c_str());
      ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      ASSERT_EQ(::listen(sock, 4), 0);
    }
    SingleInstanceGuard second(Opts(300ms));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(second.Start(), SingleInstanceGuard::Role::kSecond);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(second.Answered());
    EXPECT_GE(waited, 250ms) << "case " << silentListener;
    EXPECT_LT(waited, 3s) << "case " << silentListener;
    EXPECT_TRUE(std::regex_match(Log(), kLine)) << "the line is written without an answer too";
    if (sock >= 0) ::close(sock);
  }
}

TEST_F(SingleInstanceTest, LockOfAKilledFirstInstanceDoesNotBlock) {
  const fs::path lock = dir_ / (std::string(kSingleInstanceName) + ".lock");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(3);
    // Leave a socket file behind, as a crashed instance does.
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (dir_ / (std::string(kSingleInstanceName) + ".sock")).c_str());
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
  ASSERT_TRUE(fs::exists(lock));

  SingleInstanceGuard next(Opts());
  ASSERT_EQ(next.Start(), SingleInstanceGuard::Role::kFirst);
  std::atomic<int> announced{0};
  next.Listen([&] { ++announced; });
  SingleInstanceGuard later(Opts());
  EXPECT_EQ(later.Start(), SingleInstanceGuard::Role::kSecond);
  EXPECT_TRUE(later.Answered());
  EXPECT_EQ(announced.load(), 1);
}

TEST_F(SingleInstanceTest, FirstEndingReleasesTheGuardAndAnUnusableFolderStartsUnguarded) {
  {
    SingleInstanceGuard first(Opts());
    ASSERT_EQ(first.Start(), SingleInstanceGuard::Role::kFirst);
    first.Listen([] {});
  }
  EXPECT_FALSE(fs::exists(dir_ / (std::string(kSingleInstanceName) + ".sock")));
  SingleInstanceGuard again(Opts());
  EXPECT_EQ(again.Start(), SingleInstanceGuard::Role::kFirst);

  auto o = Opts();
  o.folder = dir_ / "missing";
  SingleInstanceGuard nowhere(o);
  EXPECT_EQ(nowhere.Start(), SingleInstanceGuard::Role::kUnguarded);
}

TEST(SecondInstanceLogLine, FormatsMonthDayAndTime) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(SecondInstanceLogLine(when), "[03-07 14:05:09]  MultInst Terminate the Tarvelon\r\n");
}

}  // namespace
}  // namespace kqb

namespace kqb {
namespace {

// Without a usable $XDG_RUNTIME_DIR the lock goes to a folder only this user may write, never to /tmp itself.
TEST(SingleInstanceFolder, OnlyAFolderNoOneElseMayWriteHoldsTheLock) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved ? saved : "";
  char tmpl[] = "/tmp/kqb_guard_XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  struct Case {
    const char* what;
    mode_t mode;  // of the runtime folder; 0: unset
    bool runtimeUsed;
  };
  for (const Case& c :
       {Case{"private", 0700, true}, Case{"read by others", 0755, true}, Case{"written by the group", 0770, false},
        Case{"written by anyone", 0777, false}, Case{"unset", 0, false}}) {
    if (c.mode) {
      ::chmod(dir.c_str(), c.mode);
      ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    SingleInstanceGuard guard;
    const std::filesystem::path folder = guard.LockPath().parent_path();
    if (c.runtimeUsed) {
      EXPECT_EQ(folder, dir) << c.what;
    } else {
      EXPECT_EQ(folder, GuardFolderOfOurOwn()) << c.what;
      struct stat st {};
      ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << c.what;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
      EXPECT_EQ(st.st_uid, ::geteuid()) << c.what;
    }
  }
  if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
  ::chmod(dir.c_str(), 0700);
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(IsPrivateFolder("/tmp/kqb_no_such_folder_here"));
}

}  // namespace
}  // namespace kqb
