#include "app/engine/datamodule.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/fileio.h"
#include "platform/paths.h"

namespace kqb {
namespace {

namespace fs = std::filesystem;

// Runs in a scratch working directory; the data module takes it as the application path.
class DataModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedApp_ = AppPath();
    savedCwd_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("kqb_dm_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(savedCwd_);
    SetAppPath(savedApp_);
    fs::remove_all(dir_);
  }
  void Write(const char* name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }

  // Loaders that record the order they run in; the configuration loader sets the spectrometer type.
  DataModuleLoaders Recording(int port2 = 2) {
    return {[this, port2] {
              calls_.push_back("config sdcm=" + std::to_string(sdcm_.Count) + " app=" + AppPath().string());
              port2_ = port2;
            },
            [this](const fs::path& p) { calls_.push_back("bins " + p.filename().string()); },
            [this] { calls_.push_back("reject"); }, [this] { return port2_; }, [this](int n) { device_ = n; }};
  }

  fs::path savedApp_, savedCwd_, dir_;
  std::vector<std::string> calls_;
  int port2_ = 0;
  int device_ = 0;
  TSdcmTable sdcm_;
};

TEST_F(DataModuleTest, RunsItsStepsInOrderFromTheWorkingDirectory) {
  Write("SDCM.txt", "A,0.3,0.3,1,2,3\r\nB,0.3,0.3,1,2,3\r\n");
  TDataModule1 dm(sdcm_, Recording());
  ASSERT_TRUE(dm.DataModuleCreate()) << dm.FailureMessage();
  EXPECT_EQ(AppPath(), dir_);
  EXPECT_EQ(calls_, (std::vector<std::string>{"config sdcm=2 app=" + dir_.string(), "bins KQB7100.ini", "reject"}));
  EXPECT_EQ(dm.ADOConnection1.Provider, "Microsoft.Jet.OLEDB.4.0");
  EXPECT_TRUE(dm.ADOConnection1.ConnectionString.empty());
}

// A start after a save of several files was killed: before the configuration is read, the committed save is
// completed and what an unfinished one left is removed, each with a line in the system log.
TEST_F(DataModuleTest, InterruptedSavesAreClearedUpBeforeTheConfigurationLoads) {
  Write("KQB7100.ini", "[Dian]\r\nzuhe=1\r\n");
  Write("sdfenxuan.csv", "old rules\r\n");
  fs::create_directories(dir_ / "testtype" / "A");
  // Left by a save killed before its journal: a temporary of a process that has ended.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string tmpTag = ".tmp" + std::to_string(ended) + "_0";
  Write(("testtype/A/.KQB7100.ini" + tmpTag).c_str(), "half a save");
  // A save killed after its journal, before its renames: the new rule table waits under its temporary name.
  Write((".sdfenxuan.csv" + tmpTag).c_str(), "new rules\r\n");
  Write((".kqb-save-" + std::to_string(ended) + "_0.journal").c_str(),
        "KQB multi-file save 1\n" + std::to_string((".sdfenxuan.csv" + tmpTag).size()) + ":.sdfenxuan.csv" + tmpTag +
            "\n13:sdfenxuan.csv\n");
  std::string seenByConfig;
  DataModuleLoaders l = Recording();
  l.loadConfig = [&] {
    seenByConfig = ReadFileBytes(dir_ / "sdfenxuan.csv").value_or("");
    port2_ = 2;
  };
  TDataModule1 dm(sdcm_, l);
  ASSERT_TRUE(dm.DataModuleCreate()) << dm.FailureMessage();
  EXPECT_EQ(seenByConfig, "new rules\r\n");
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    if (e.path().filename().string()[0] == '.') left.push_back(e.path().string());
  EXPECT_TRUE(left.empty()) << left.front();
  const std::string log = ReadFileBytes(dir_ / "log" / "system.log").value_or("");
  EXPECT_NE(log.find("an interrupted save was completed"), std::string::npos) << log;
  EXPECT_NE(log.find("left by an interrupted save, removed: " + (dir_ / "testtype" / "A").string()), std::string::npos)
      << log;
}

TEST_F(DataModuleTest, AFailureStopsTheStepsAndKeepsItsMessage) {
  const struct {
    const char* desc;
    const char* sdcm;  // nullptr: no file
    int failingStep;   // 1 config, 2 bins, 3 reject bins, 0 none
    const char* message;
    std::vector<std::string> calls;
  } cases[] = {
      {"damaged SDCM line",
       "A,0.3,x,1,2,3\r\n",
       0,
       "SDCM.txt line 1, field 3: 'x' is not a valid floating point value",
       {}},
      {"configuration load raises", nullptr, 1, "out of memory", {"config"}},
      {"damaged sorting section", nullptr, 2, "[SortVF] A: damaged", {"config", "bins"}},
      {"reject bins raise", nullptr, 3, "[Substandard] damaged", {"config", "bins", "reject"}},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "SDCM.txt");
    if (c.sdcm) Write("SDCM.txt", c.sdcm);
    std::vector<std::string> calls;
    int device = 0;
    DataModuleLoaders l{[&] {
                          calls.push_back("config");
                          if (c.failingStep == 1) throw std::runtime_error(c.message);
                        },
                        [&](const fs::path&) {
                          calls.push_back("bins");
                          if (c.failingStep == 2) throw std::runtime_error(c.message);
                        },
                        [&] {
                          calls.push_back("reject");
                          if (c.failingStep == 3) throw std::runtime_error(c.message);
                        },
                        [] { return 9; },  // the device number step must not run after a failure
                        [&](int n) { device = n; }};
    TDataModule1 dm(sdcm_, l);
    EXPECT_FALSE(dm.DataModuleCreate()) << c.desc;
    EXPECT_EQ(dm.FailureMessage(), c.message) << c.desc;
    EXPECT_EQ(calls, c.calls) << c.desc;
    EXPECT_EQ(device, 0) << c.desc;
  }
}

TEST_F(DataModuleTest, DeviceNumberBySpectrometerType) {
  const struct {
    const char* desc;
    int port2;
    const char* sensitive;  // nullptr: no file
    bool ok;
    int device;
  } cases[] = {
      {"type 10, line 7 holds 3", 10, "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n3\r\n8\r\n", true, 3},
      {"type 10, blanks around the number", 10, "a\nb\nc\nd\ne\nf\n12 \n", true, 12},
      {"type 10, only six lines", 10, "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n", true, 0},
      {"type 10, no file", 10, nullptr, false, 0},
      {"type 10, line 7 not a number", 10, "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n3.5\r\n", false, 0},
      {"type 9, whatever the file holds", 9, "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n3\r\n", true, 1},
      {"type 9, no file", 9, nullptr, true, 1},
      {"type 2 leaves it", 2, "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n3\r\n", true, 0},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "Sensitive.txt");
    if (c.sensitive) Write("Sensitive.txt", c.sensitive);
    device_ = 0;
    TDataModule1 dm(sdcm_, Recording(c.port2));
    EXPECT_EQ(dm.DataModuleCreate(), c.ok) << c.desc << ": " << dm.FailureMessage();
    EXPECT_EQ(device_, c.device) << c.desc;
  }
  // A file named in other case is the same file, as for the driver libraries and the acquisition.
  fs::remove(dir_ / "Sensitive.txt");
  Write("sensitive.TXT", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n4\r\n");
  device_ = 0;
  TDataModule1 dm(sdcm_, Recording(10));
  EXPECT_TRUE(dm.DataModuleCreate()) << dm.FailureMessage();
  EXPECT_EQ(device_, 4);
}

TEST_F(DataModuleTest, StartupErrorTextFollowsTheLanguageSetting) {
  SetAppPath(dir_);
  EXPECT_EQ(StartupErrorText("boom").caption, "提示");
  EXPECT_EQ(StartupErrorText("boom").text, "系统启动出错，程序将退出！\r\nboom");
  Write("KQB7100.ini", "[other]\r\nLanguage=English\r\n");
  EXPECT_EQ(StartupErrorText("boom").caption, "tip");
  EXPECT_EQ(StartupErrorText("boom").text, "Start the system error, the program will quit\r\nboom");
}

}  // namespace
}  // namespace kqb
