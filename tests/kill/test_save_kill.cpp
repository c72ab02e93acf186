// Saves killed at random points: a child process writes "KQB7100.ini" (one key through the ini layer), the rule
// table "sdfenxuan.csv" (the sorting editor's grid file) and "Scalib_CIE.txt" (a driver calibration file), each
// alternating between two contents, until it is killed with SIGKILL at a random moment. Afterwards every file
// holds either of its two contents, byte for byte: never a mixture, a truncated file or nothing.
// KQB_KILL_ROUNDS sets how many kills (default 50; scripts/soak runs 1000).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fileio.h"

#include "app/binning/grid_csv.h"
#include "drivers/common/driver_files.h"
#include "platform/ini.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(const fs::path& p) { return kqb::ReadFileBytes(p).value_or(""); }

// The two contents of each file, as the writers give them.
struct Contents {
  std::string iniBase;  // the settings file the key is written into
  std::array<kqb::GridRows, 2> grid;
  std::array<std::vector<double>, 2> factors;
};

Contents MakeContents() {
  Contents c;
  std::string ini = "; station settings\r\n[ComPort]\r\nPort2=1\r\n[Dian]\r\nzhu=20\r\nfu=0\r\njifentime=50\r\n";
  for (int i = 1; i <= 200; ++i) ini += "[Sort" + std::to_string(i) + "]\r\nV1=    1.90,    3.05,\r\n";
  c.iniBase = ini;
  for (int v = 0; v < 2; ++v) {
    c.grid[size_t(v)] = kqb::RuleTableTitleRows(v == 1);
    for (int r = 1; r <= 300; ++r) {
      std::vector<std::string> row(kqb::kRuleTableColumns);
      row[0] = std::to_string(r);
      row[2] = std::to_string(r + v);
      row[3] = "档" + std::to_string(r) + (v ? "乙" : "甲");
      c.grid[size_t(v)].push_back(row);
    }
    c.factors[size_t(v)].assign(kqb::kPixelCount, v ? 1.25 : 0.75);
  }
  return c;
}

// The child: writes the three files over and over, alternating their contents, until it is killed.
[[noreturn]] void WriteForever(const fs::path& dir, const Contents& c) {
  for (unsigned i = 0;; ++i) {
    const int v = int(i & 1);
    kqb::IniFile ini(dir / "KQB7100.ini");
    ini.WriteString("Dian", "jifentime", v ? "120" : "50");
    kqb::WriteGridCsv(dir / "sdfenxuan.csv", c.grid[size_t(v)]);
    kqb::WriteResponsivityFile(dir / "Scalib_CIE.txt", c.factors[size_t(v)], "%8.5f");
  }
}

int Rounds() {
  const char* e = std::getenv("KQB_KILL_ROUNDS");
  const int n = e ? std::atoi(e) : 0;
  return n > 0 ? n : 50;
}

}  // namespace

TEST(SaveKill, EveryFileIsTheOldOrTheNewContentByteForByte) {
  const fs::path dir = fs::temp_directory_path() / ("kqb_save_kill_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const Contents c = MakeContents();

  // The two versions of each file, written once by the same writers in a folder of their own.
  std::array<std::array<std::string, 2>, 3> expected;
  for (int v = 0; v < 2; ++v) {
    const fs::path ref = dir / ("ref" + std::to_string(v));
    fs::create_directories(ref);
    { std::ofstream(ref / "KQB7100.ini", std::ios::binary) << c.iniBase; }
    kqb::IniFile ini(ref / "KQB7100.ini");
    ini.WriteString("Dian", "jifentime", v ? "120" : "50");
    ASSERT_TRUE(ini.LastWriteOk());
    ASSERT_TRUE(kqb::WriteGridCsv(ref / "sdfenxuan.csv", c.grid[size_t(v)]));
    ASSERT_TRUE(kqb::WriteResponsivityFile(ref / "Scalib_CIE.txt", c.factors[size_t(v)], "%8.5f"));
    int f = 0;
    for (const char* name : {"KQB7100.ini", "sdfenxuan.csv", "Scalib_CIE.txt"})
      expected[size_t(f++)][size_t(v)] = Bytes(ref / name);
  }
  ASSERT_NE(expected[0][0], expected[0][1]);
  const fs::path work = dir / "station";
  fs::create_directories(work);
  int f = 0;
  for (const char* name : {"KQB7100.ini", "sdfenxuan.csv", "Scalib_CIE.txt"})
    std::ofstream(work / name, std::ios::binary) << expected[size_t(f++)][0];

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayUs(0, 40000);
  const int rounds = Rounds();
  int bad = 0;
  for (int round = 0; round < rounds && bad == 0; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) WriteForever(work, c);
    ::usleep(useconds_t(delayUs(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
    int i = 0;
    for (const char* name : {"KQB7100.ini", "sdfenxuan.csv", "Scalib_CIE.txt"}) {
      const std::string now = Bytes(work / name);
      const auto& e = expected[size_t(i++)];
      if (now != e[0] && now != e[1]) {
        ADD_FAILURE() << "round " << round << ": " << name << " is neither the old nor the new content (" << now.size()
                      << " bytes; the two are " << e[0].size() << " and " << e[1].size() << ")";
        ++bad;
      }
    }
  }
  if (!HasFailure()) fs::remove_all(dir);
}
