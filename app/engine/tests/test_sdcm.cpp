#include "app/engine/sdcm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/paths.h"

namespace kqb {
namespace {

namespace fs = std::filesystem;

class SdcmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = AppPath();
    dir_ = fs::temp_directory_path() / ("kqb_sdcm_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetAppPath(dir_);
  }
  void TearDown() override {
    SetAppPath(saved_);
    fs::remove_all(dir_);
  }
  fs::path Write(const std::string& bytes, const char* name = "SDCM.txt") {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / "SDCM.txt";
  }
  static std::string Lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += "R" + std::to_string(i) + ",0.3" + std::to_string(i % 10) + ",0.31,5000,-2000,3000\r\n";
    return s;
  }
  fs::path saved_, dir_;
};

TEST_F(SdcmTest, LoadsLinesInOrderWithMetricDividedBy10000) {
  // GBK name in line 2 ("暖白" = C5 AF B0 D7), LF-only line end on the last line, blanks around a number.
  Write(Lines(12) + "\xC5\xAF\xB0\xD7,0.4578,0.4101, 40 ,-20,30\r\nANSI_F2700,0.4578,0.4101,5000,12.5,1e4\n");
  TSdcmTable t;
  LoadSdcmTable(dir_ / "SDCM.txt", t);
  ASSERT_EQ(t.Count, 14);
  ASSERT_EQ(t.Names.size(), 14u);
  EXPECT_EQ(t.Names[0], "R0");
  EXPECT_EQ(t.Names[12], "暖白");
  EXPECT_EQ(t.Names[13], "ANSI_F2700");
  EXPECT_DOUBLE_EQ(t.Centres[13][0], 0.4578);
  EXPECT_DOUBLE_EQ(t.Centres[13][1], 0.4101);
  EXPECT_DOUBLE_EQ(t.Metric[13][0], 0.5);
  EXPECT_DOUBLE_EQ(t.Metric[13][1], 0.00125);
  EXPECT_DOUBLE_EQ(t.Metric[13][2], 1.0);
  EXPECT_DOUBLE_EQ(t.Metric[12][0], 0.004);
}

TEST_F(SdcmTest, MissingFileGivesAnEmptyTableAndNameCaseDoesNotMatter) {
  TSdcmTable t;
  t.Count = 3;
  t.Names = {"a", "b", "c"};
  LoadSdcmTable(dir_ / "SDCM.txt", t);
  EXPECT_EQ(t.Count, 0);
  EXPECT_TRUE(t.Names.empty());

  Write(Lines(2), "sdcm.TXT");
  LoadSdcmTable(dir_ / "SDCM.txt", t);
  EXPECT_EQ(t.Count, 2);
}

TEST_F(SdcmTest, TrailingBlankLinesAreIgnoredAndTheTableStopsAt101) {
  TSdcmTable t;
  Write(Lines(3) + "\r\n  \r\n");
  LoadSdcmTable(dir_ / "SDCM.txt", t);
  EXPECT_EQ(t.Count, 3);

  Write(Lines(102));
  LoadSdcmTable(dir_ / "SDCM.txt", t);
  EXPECT_EQ(t.Count, kSdcmMaxEntries);
  EXPECT_EQ(t.Names.size(), 101u);
  EXPECT_EQ(t.Names.back(), "R100");
}

TEST_F(SdcmTest, DamagedLinesRaiseWithTheLineAndLeaveTheTable) {
  const struct {
    const char* desc;
    std::string text;
    const char* message;
  } cases[] = {
      {"five fields", Lines(2) + "X,0.3,0.3,1,2\r\n", "SDCM.txt line 3: six fields expected, 5 found"},
      {"not a number", "X,0.3,abc,1,2,3\r\n", "SDCM.txt line 1, field 3: 'abc' is not a valid floating point value"},
      {"decimal comma splits", "X,0.3,0.3,1,2,3\r\nY,0;3,0.3,1,2,3\r\n",
       "SDCM.txt line 2, field 2: '0;3' is not a valid floating point value"},
      {"blank line in the middle", Lines(1) + "\r\n" + Lines(1), "SDCM.txt line 2: six fields expected, 1 found"},
      {"empty field", "X,0.3,0.3,,2,3\r\n", "SDCM.txt line 1, field 4: '' is not a valid floating point value"},
  };
  for (const auto& c : cases) {
    Write(c.text);
    TSdcmTable t;
    t.Count = 7;
    try {
      LoadSdcmTable(dir_ / "SDCM.txt", t);
      ADD_FAILURE() << c.desc << ": no error";
    } catch (const SdcmFileError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.desc;
    }
    EXPECT_EQ(t.Count, 7) << c.desc;
  }
}

}  // namespace
}  // namespace kqb
