#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "caltools/common/cal_settings.h"

namespace fs = std::filesystem;
using kqb::cal::ParseLampData;
using kqb::cal::ReadGpType;

namespace {
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("caltools_settings_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
  }
};
}  // namespace

TEST(GpType, DefaultsToOneAndReadsTheKey) {
  TempDir d;
  EXPECT_EQ(ReadGpType(d.path), 1) << "no file";
  d.Write("Specal.ini", "[Other]\r\nGpType=3\r\n");
  EXPECT_EQ(ReadGpType(d.path), 1) << "no section";
  d.Write("Specal.ini", "[Specal]\r\nGpType=abc\r\n");
  EXPECT_EQ(ReadGpType(d.path), 1) << "not an integer";
  d.Write("Specal.ini", "[specal]\r\ngptype=4\r\n");
  EXPECT_EQ(ReadGpType(d.path), 4) << "names without regard to case";
  d.Write("Specal.ini", "[Specal]\nGpType=9\n");
  EXPECT_EQ(ReadGpType(d.path), 9) << "values outside 1..5 are the caller's matter";
}

TEST(GpType, FileNameWithoutRegardToCase) {
  TempDir d;
  d.Write("specal.INI", "[Specal]\r\nGpType=2\r\n");
  EXPECT_EQ(ReadGpType(d.path), 2);
}

TEST(LampData, ParsesTwoIntegerLines) {
  struct Case {
    const char* bytes;
    bool ok;
    int cct, time;
  };
  const Case cases[] = {
      {"2856\r\n100\r\n", true, 2856, 100},
      {"2856\n100", true, 2856, 100},
      {" 2856 \r\n\t100 \r\nmore\r\nlines\r\n", true, 2856, 100},
      {"999\r\n50\r\n", true, 999, 50},  // the wizard refuses it later, the file itself is sound
      {"", false, 0, 0},
      {"2856\r\n", false, 0, 0},
      {"2856\r\n\r\n", false, 0, 0},
      {"2856\r\nabc\r\n", false, 0, 0},
      {"2856.0\r\n100\r\n", false, 0, 0},
      {"x\r\n100\r\n", false, 0, 0},
      {"99999999999\r\n100\r\n", false, 0, 0},
  };
  for (const auto& c : cases) {
    const auto r = ParseLampData(c.bytes);
    ASSERT_EQ(r.data.has_value(), c.ok) << c.bytes;
    if (c.ok) {
      EXPECT_EQ(r.data->cctK, c.cct) << c.bytes;
      EXPECT_EQ(r.data->timeMs, c.time) << c.bytes;
      EXPECT_TRUE(r.error.empty());
    } else {
      EXPECT_FALSE(r.error.empty()) << c.bytes;
    }
  }
}

TEST(LampData, MissingFileIsAnError) {
  TempDir d;
  const auto r = kqb::cal::ReadLampFile(d.path / "gpdb.kqb");
  EXPECT_FALSE(r.data);
  EXPECT_FALSE(r.error.empty());
  d.Write("gpdb.kqb", "3000\r\n80\r\n");
  const auto ok = kqb::cal::ReadLampFile(d.path / "gpdb.kqb");
  ASSERT_TRUE(ok.data);
  EXPECT_EQ(ok.data->cctK, 3000);
}
