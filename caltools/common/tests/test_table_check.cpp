#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "caltools/common/table_check.h"

namespace fs = std::filesystem;

namespace {

double Planck(double nm, double k) {
  return 3.74177e20 / ((std::pow(2.7182, 1.4388e7 / (k * nm)) - 1) * std::pow(nm, 5));
}

class TableCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("caltools_table_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "Sensitive.txt", std::ios::binary) << "1100\r\n-0.4\r\n0\r\n0\r\n0\r\n0\r\n1\r\n36660\r\n";
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The table a lamp of 2856 K gives on pixel n at 1100 - 0.4 n nm with `counts` of signal, then `edit`.
  void Table(double counts, int line = 0, const std::string& text = "") {
    std::ofstream out(dir_ / "Scalib_CIE.txt", std::ios::binary);
    for (int n = 1; n <= 2040; ++n) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%8.5f", std::min(2.0, Planck(1100 - 0.4 * n, 2856) / counts));
      out << (n == line ? text : std::string(buf)) << "\r\n";
    }
  }
  fs::path dir_;
};

}  // namespace

TEST_F(TableCheck, VisibleFactorsMustComeFromALampTheDetectorSaw) {
  Table(3000);
  EXPECT_EQ(kqb::cal::JudgeResponsivityTable(dir_), "");
  // Outside 380 to 780 nm anything goes (the dark pixels' lines, the ultraviolet end).
  Table(3000, 20, " 2.00000");
  EXPECT_EQ(kqb::cal::JudgeResponsivityTable(dir_), "");
  Table(3000, 2000, " 0.00000");
  EXPECT_EQ(kqb::cal::JudgeResponsivityTable(dir_), "");

  const struct {
    int line;
    std::string text, says;
  } cases[] = {
      {1500, " 2.00000", "500.0 nm（第 1500 行）的系数达到上限 2"},
      {1800, " 0.00000", "380.0 nm（第 1800 行）的系数无效"},
      {1000, "x", "700.0 nm（第 1000 行）的系数无效"},
      {1000, "-0.1", "的系数无效"},
  };
  for (const auto& c : cases) {
    Table(3000, c.line, c.text);
    const std::string got = kqb::cal::JudgeResponsivityTable(dir_);
    EXPECT_NE(got.find(c.says), std::string::npos) << c.line << " " << c.text << ": " << got;
  }
  // A table taken from noise (15 counts everywhere): the red end of the visible range is at the ceiling first.
  Table(15);
  EXPECT_NE(kqb::cal::JudgeResponsivityTable(dir_).find("780.0 nm（第 800 行）的系数达到上限 2"), std::string::npos);
}

TEST_F(TableCheck, MissingFilesOrNoVisiblePixels) {
  EXPECT_FALSE(kqb::cal::JudgeResponsivityTable(dir_).empty()) << "no table";
  Table(3000);
  std::ofstream(dir_ / "Sensitive.txt", std::ios::binary) << "2000\r\n-0.4\r\n0\r\n0\r\n0\r\n0\r\n";
  EXPECT_EQ(kqb::cal::JudgeResponsivityTable(dir_), "标定表没有 380 至 780 nm 的像素");
  std::ofstream(dir_ / "Sensitive.txt", std::ios::binary) << "abc\r\n";
  EXPECT_EQ(kqb::cal::JudgeResponsivityTable(dir_), "Sensitive.txt 第 1 行不是数值");
}
