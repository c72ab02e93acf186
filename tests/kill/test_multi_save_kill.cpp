// Saves of several files killed at random points: the rule table with its settings ("sdfenxuan.csv" and
// "KQB7100.ini"), the test-type save (a type's files, and a new type's folder) and the test-type choice (the type's
// files copied back with the choice recorded). A child process repeats one save, alternating between two versions,
// until it is killed with SIGKILL; then the start's clean-up runs, as the next start of the program would, and every
// set of files must be one save's whole: all of version 0 or all of version 1, never a mix, and no temporary file
// left. KQB_MULTI_SAVE_KILL_ROUNDS sets the kills per save (default 20; scripts/soak runs 200).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/binning/grid_csv.h"
#include "app/binning/sort_params_io.h"
#include "app/engine/product_types.h"
#include "platform/fileio.h"

namespace fs = std::filesystem;

namespace {

using FileSet = std::map<std::string, std::string>;  // file name (relative) -> bytes

std::string Bytes(const fs::path& p) { return kqb::ReadFileBytes(p).value_or("<missing>"); }

// Every file under dir, by path relative to dir (folders themselves not listed).
FileSet Snapshot(const fs::path& dir) {
  FileSet out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = Bytes(e.path());
  return out;
}

FileSet Pick(const FileSet& all, const std::vector<std::string>& names) {
  FileSet out;
  for (const std::string& n : names)
    if (auto it = all.find(n); it != all.end()) out[n] = it->second;
  return out;
}

int Rounds() {
  const char* e = std::getenv("KQB_MULTI_SAVE_KILL_ROUNDS");
  const int n = e ? std::atoi(e) : 0;
  return n > 0 ? n : 20;
}

class MultiSaveKill : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kqb_multi_kill_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  static void Put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(kqb::WriteFileAtomic(p, bytes));
  }

  // Kills a child running save(i) for i = 0, 1, 2, ... at a random moment, then runs the start's clean-up and
  // hands the station folder to check; round by round.
  void KillRounds(const fs::path& station, const std::function<void(unsigned)>& save,
                  const std::function<void(int round)>& check) {
    std::mt19937 random(20270105);
    std::uniform_int_distribution<int> delayUs(0, 30000);
    const int rounds = Rounds();
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        for (unsigned i = 1;; ++i) save(i);
      }
      ::usleep(useconds_t(delayUs(random)));
      ::kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself";
      kqb::CompleteInterruptedStationSaves(station);
      check(round);
    }
  }

  fs::path dir_;
};

// A few thousand lines, so a save takes long enough to be killed in the middle.
std::string Lines(const std::string& tag, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += tag + " " + std::to_string(i) + "\r\n";
  return s;
}

TEST_F(MultiSaveKill, RuleTableAndItsSettingsAreOneSave) {
  const fs::path station = dir_ / "station";
  std::string base = "[ComPort]\r\nPort2=1\r\n[Dian]\r\nzhu=20\r\nzuhe=1\r\n[SysPara]\r\nA=1\r\n";
  for (int i = 1; i <= 300; ++i) base += "[Sort" + std::to_string(i) + "]\r\nV1=    1.90,    3.05,\r\n";
  std::array<kqb::GridRows, 2> grid;
  std::array<std::array<std::string, kqb::kRejectKinds>, 2> rejects;
  for (int v = 0; v < 2; ++v) {
    grid[size_t(v)] = kqb::RuleTableTitleRows(false);
    for (int r = 1; r <= 400; ++r) {
      std::vector<std::string> row(kqb::kRuleTableColumns);
      row[0] = std::to_string(r);
      row[2] = std::to_string(r + v);
      row[3] = "档" + std::to_string(r) + (v ? "乙" : "甲");
      if (v == 1) row[4] = row[5] = "3.1";  // version 1 judges Vf: bj5 differs too
      grid[size_t(v)].push_back(row);
    }
    for (int k = 0; k < kqb::kRejectKinds; ++k) rejects[size_t(v)][size_t(k)] = std::to_string(71 + k + 10 * v);
  }
  auto save = [&](const fs::path& folder, int v) {
    return kqb::SaveRuleTable(folder / "KQB7100.ini", folder / "sdfenxuan.csv", grid[size_t(v)], rejects[size_t(v)], 1)
        .ok;
  };
  // The two versions as the save leaves them, after a history of saves like the station's.
  std::array<FileSet, 2> expected;
  Put(station / "KQB7100.ini", base);
  for (int v : {0, 1, 0, 1, 0}) {
    ASSERT_TRUE(save(station, v));
    expected[size_t(v)] = Snapshot(station);
  }
  ASSERT_EQ(expected[0].size(), 2u);
  ASSERT_NE(expected[0].at("KQB7100.ini"), expected[1].at("KQB7100.ini"));
  ASSERT_NE(expected[0].at("sdfenxuan.csv"), expected[1].at("sdfenxuan.csv"));

  KillRounds(
      station, [&](unsigned i) { save(station, int(i & 1)); },
      [&](int round) {
        const FileSet now = Snapshot(station);
        EXPECT_TRUE(now == expected[0] || now == expected[1])
            << "round " << round << ": the rule table and the settings are not one save's (" << now.size() << " files)";
      });
}

TEST_F(MultiSaveKill, ATestTypeIsOneSavesWhole) {
  const fs::path station = dir_ / "station";
  const std::vector<std::string> files = {"halvex.ini", "scalib_CIE.txt", "Sensitive.txt", "KQB7100.ini"};
  // The application folder's files of each version; the child writes them before each save (plain whole-file
  // writes, not what is checked here).
  auto appFiles = [&](int v) {
    FileSet s;
    const std::string tag = v ? "B" : "A";
    s["halvex.ini"] = "[halvex]\r\nSetType=" + std::to_string(v) + "\r\n" + Lines(tag + " halvex", 100);
    s["scalib_CIE.txt"] = Lines(tag + " 0.12345", 2048);
    s["Sensitive.txt"] = Lines(tag + " 1.5e-3", 7);
    s["KQB7100.ini"] = "[Dian]\r\nzhu=20\r\n" + Lines(tag + "key=1", 1500);
    return s;
  };
  std::array<FileSet, 2> expected;
  for (int v = 0; v < 2; ++v) expected[size_t(v)] = appFiles(v);
  fs::create_directories(station);
  auto putApp = [&](int v) {
    for (const auto& [name, bytes] : expected[size_t(v)]) kqb::WriteFileAtomic(station / name, bytes);
  };
  putApp(0);
  ASSERT_EQ(kqb::SaveTestType(station, "白光", 1), kqb::TestTypeResult::Done);
  ASSERT_TRUE(Snapshot(station / "testtype" / "白光") == expected[0]);
  int round = 0;
  KillRounds(
      station,
      [&](unsigned i) {
        // First a new type of this round (its folder filled under a temporary name), then the existing one.
        if (i == 1) {
          putApp(round & 1);
          kqb::SaveTestType(station, "new" + std::to_string(round), 1);
        }
        putApp(int(i & 1));
        kqb::SaveTestType(station, "白光", 1);
      },
      [&](int r) {
        const fs::path root = station / "testtype";
        const FileSet now = Snapshot(root / "白光");
        EXPECT_TRUE(now == expected[0] || now == expected[1])
            << "round " << r << ": the test type holds files of two saves (" << now.size() << " files)";
        const fs::path fresh = root / ("new" + std::to_string(r));
        if (fs::exists(fresh)) {
          EXPECT_EQ(Snapshot(fresh), expected[size_t(r & 1)]) << "round " << r;
        }
        for (const auto& e : fs::directory_iterator(root)) {
          const std::string n = e.path().filename().string();
          EXPECT_TRUE(n == "白光" || n.rfind("new", 0) == 0) << "round " << r << ": left in testtype: " << n;
        }
        ++round;
      });
}

TEST_F(MultiSaveKill, ChoosingATestTypeIsOneSave) {
  const fs::path station = dir_ / "station";
  for (int v = 0; v < 2; ++v) {
    const fs::path type = station / "testtype" / (v ? "B" : "A");
    const std::string tag = v ? "B" : "A";
    Put(type / "KQB7100.ini", "[ComPort]\r\nPort2=1\r\n[Dian]\r\nzhu=20\r\ntesttype=7\r\n" + Lines(tag + "k=1", 1500));
    Put(type / "scalib_CIE.txt", Lines(tag + " 0.5", 2048));
    Put(type / "Sensitive.txt", Lines(tag + " 2e-3", 7));
    Put(type / "halvex.ini", "[halvex]\r\nSetType=" + std::to_string(v) + "\r\n");
  }
  Put(station / "KQB7100.ini", "[Dian]\r\n");
  const std::vector<std::string> chosen = {"KQB7100.ini", "scalib_CIE.txt", "Sensitive.txt", "halvex.ini"};
  auto choose = [&](int v) { return kqb::ChooseTestTypeFiles(station, v ? "B" : "A", 1, nullptr, v); };
  std::array<FileSet, 2> expected;
  for (int v : {1, 0}) {
    ASSERT_EQ(choose(v), kqb::TestTypeResult::Done);
    expected[size_t(v)] = Pick(Snapshot(station), chosen);
  }
  // The choice is recorded in the same save as its files.
  EXPECT_NE(expected[1].at("KQB7100.ini").find("testtype=1\r\n"), std::string::npos);
  EXPECT_NE(expected[0].at("KQB7100.ini").find("testtype=0\r\n"), std::string::npos);

  KillRounds(
      station, [&](unsigned i) { choose(int(i & 1)); },
      [&](int round) {
        const FileSet all = Snapshot(station);
        const FileSet now = Pick(all, chosen);
        EXPECT_TRUE(now == expected[0] || now == expected[1])
            << "round " << round << ": the station runs on files of two test types";
        // Nothing but the station's files and the two types' files.
        EXPECT_EQ(all.size(), chosen.size() + 8) << "round " << round;
      });
}

}  // namespace
