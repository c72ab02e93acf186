#include "app/engine/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/paths.h"

namespace kqb {
namespace {

namespace fs = std::filesystem;

class WriteLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = AppPath();
    dir_ = fs::temp_directory_path() / ("kqb_log_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetAppPath(dir_);
  }
  void TearDown() override {
    SetAppPath(saved_);
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path saved_, dir_;
};

TEST_F(WriteLogTest, FirstCallCreatesFolderAndFileWithStampedLine) {
  WriteLog("abc", kLogSystem);
  WriteLog("主工位", kLogSystem);
  const std::string body = Read(dir_ / "log" / "system.log");
  // Second line is the GBK form of the UTF-8 text.
  const std::regex line(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]abc\r\n\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\xD6\xF7\xB9\xA4\xCE\xBB\r\n)");
  EXPECT_TRUE(std::regex_match(body, line)) << body;
}

TEST_F(WriteLogTest, EachKindHasItsFileAndOthersWriteNothing) {
  const struct {
    int kind;
    const char* file;
  } cases[] = {{1, "message.log"}, {2, "system.log"}, {3, "NetCall.log"}, {4, "Test201.log"}, {5, "Task201.log"}};
  for (const auto& c : cases) {
    WriteLog("x", c.kind);
    EXPECT_TRUE(fs::exists(dir_ / "log" / c.file)) << c.file;
  }
  WriteLog("x", 0);
  WriteLog("x", 6);
  WriteLog("x", -1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "log"), fs::directory_iterator()), 5);
}

TEST_F(WriteLogTest, FileOverLimitAfterWriteIsDeletedAtLimitIsKept) {
  fs::create_directories(dir_ / "log");
  const std::string sample = "[2026-01-01 00:00:00]x\r\n";  // the size of the line WriteLog adds for "x"
  const auto prefill = [&](const char* name, long long size) {
    std::ofstream(dir_ / "log" / name, std::ios::binary) << std::string(static_cast<size_t>(size), 'a');
  };
  prefill("message.log", kLogMaxBytes - static_cast<long long>(sample.size()));
  prefill("system.log", kLogMaxBytes - static_cast<long long>(sample.size()) + 1);
  WriteLog("x", kLogMessage);
  WriteLog("x", kLogSystem);
  ASSERT_TRUE(fs::exists(dir_ / "log" / "message.log"));
  EXPECT_EQ(static_cast<long long>(fs::file_size(dir_ / "log" / "message.log")), kLogMaxBytes);
  EXPECT_FALSE(fs::exists(dir_ / "log" / "system.log"));
  // The next write starts a fresh file.
  WriteLog("x", kLogSystem);
  EXPECT_EQ(fs::file_size(dir_ / "log" / "system.log"), sample.size());
}

TEST_F(WriteLogTest, UnwritableFolderLosesTheLineWithoutThrowing) {
  if (::geteuid() == 0) {
    // root writes through permissions; a file in place of the folder blocks it for everybody.
    std::ofstream(dir_ / "log") << "not a folder";
  } else {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_NO_THROW(WriteLog("lost", kLogSystem));
  EXPECT_FALSE(fs::exists(dir_ / "log" / "system.log"));
}

TEST_F(WriteLogTest, ConcurrentWritersNeverInterleaveLines) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) WriteLog(std::string(50, static_cast<char>('a' + t)), kLogTest201);
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream in(Read(dir_ / "log" / "Test201.log"));
  const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\](a{50}|b{50}|c{50}|d{50})\r)");
  int count = 0;
  for (std::string l; std::getline(in, l); ++count) ASSERT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_EQ(count, 800);
}

}  // namespace
}  // namespace kqb
