// The driver libraries' own log writer: "[yyyy-MM-dd hh:mm:ss]text" lines with CR LF in DriverDir/log, one file
// per kind, GBK contents, and the 5000000-byte limit after which a file is deleted.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "drivers/common/driver_context.h"
#include "drivers/common/tests/driver_fixture.h"
#include "platform/clock.h"
#include "platform/codec.h"

namespace kqb {
namespace {

using test::ReadAll;
using test::TempFolders;
using test::WriteAll;

// A wall clock standing at 2024-03-05 14:07:09 local time.
class FixedWallClock final : public Clock {
 public:
  FixedWallClock() {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 7;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    wall_ = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  }
  long long NowMs() override { return 0; }
  void SleepMs(int) override {}
  std::chrono::system_clock::time_point WallNow() override { return wall_; }

 private:
  std::chrono::system_clock::time_point wall_;
};

struct LogFixture {
  LogFixture() : ctx(kHalvexSerial) {
    SetCurrentClock(&clock);
    ctx.DriverDir = folders.dir();
  }
  ~LogFixture() { SetCurrentClock(nullptr); }
  std::filesystem::path Log(const char* name) const { return folders.dir() / "log" / name; }

  FixedWallClock clock;
  TempFolders folders;
  DriverContext ctx;
};

constexpr const char* kStamp = "[2024-03-05 14:07:09]";

TEST(DriverLog, LinesGoToTheFileOfTheirKindInTheLogFolder) {
  LogFixture fx;
  const struct {
    int kind;
    const char* file;
  } kinds[] = {{1, "message.log"}, {2, "system.log"}, {3, "NetCall.log"}, {4, "Test201.log"}, {5, "Task201.log"}};
  for (const auto& k : kinds) {
    fx.ctx.WriteLog("line of kind " + std::to_string(k.kind), k.kind);
    EXPECT_EQ(ReadAll(fx.Log(k.file)), std::string(kStamp) + "line of kind " + std::to_string(k.kind) + "\r\n")
        << k.file;
  }
  // A second line is appended; the text is stored in GBK.
  fx.ctx.WriteLog("ucorekqbspset光谱仪校准失败！错误信息x", 2);
  EXPECT_EQ(GbkToUtf8(ReadAll(fx.Log("system.log"))),
            std::string(kStamp) + "line of kind 2\r\n" + kStamp + "ucorekqbspset光谱仪校准失败！错误信息x\r\n");

  // Other kinds write nothing.
  const auto entries = [&] { return std::distance(std::filesystem::directory_iterator(fx.folders.dir() / "log"), {}); };
  const auto before = entries();
  fx.ctx.WriteLog("nowhere", 0);
  fx.ctx.WriteLog("nowhere", 6);
  EXPECT_EQ(entries(), before);
}

TEST(DriverLog, AFileLongerThanFiveMillionBytesIsDeletedAfterTheLine) {
  LogFixture fx;
  const std::string line = std::string(kStamp) + "x\r\n";
  std::filesystem::create_directories(fx.folders.dir() / "log");
  // Exactly 5000000 bytes after the line: kept.
  WriteAll(fx.Log("system.log"), std::string(5000000 - line.size(), 'a'));
  fx.ctx.WriteLog("x", 2);
  EXPECT_EQ(std::filesystem::file_size(fx.Log("system.log")), 5000000u);
  // One more line makes it longer: the file goes, line included; the next line starts a new file.
  fx.ctx.WriteLog("x", 2);
  EXPECT_FALSE(std::filesystem::exists(fx.Log("system.log")));
  fx.ctx.WriteLog("y", 2);
  EXPECT_EQ(ReadAll(fx.Log("system.log")), std::string(kStamp) + "y\r\n");
}

TEST(DriverLog, ALogFolderThatCannotBeMadeLosesTheLineQuietly) {
  LogFixture fx;
  WriteAll(fx.folders.dir() / "log", "a file where the folder should be");
  EXPECT_NO_THROW(fx.ctx.WriteLog("lost", 2));
  EXPECT_EQ(ReadAll(fx.folders.dir() / "log"), "a file where the folder should be");
}

}  // namespace
}  // namespace kqb
