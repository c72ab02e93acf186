#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "caltools/common/wave_offset.h"

namespace fs = std::filesystem;
using kqb::cal::ApplyWaveOffset;
using kqb::cal::OffsetResult;
using kqb::cal::ShiftFirstLine;

namespace {
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kRest = "-0.4\r\n0\r\n0\r\n0\r\n0\r\n1\r\n36660\r\n";

struct SensitiveFile : ::testing::Test {
  fs::path dir, file;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("caltools_offset_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = dir / "Sensitive.txt";
  }
  void TearDown() override { fs::remove_all(dir); }
  void Write(const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
};
}  // namespace

TEST(ShiftFirstLine, OnlyLineOneChangesByteForByte) {
  struct Case {
    std::string in;
    double offset;
    std::string out;
  };
  const Case cases[] = {
      {"380.1234\r\n" + kRest, 0.5, "380.6234000000\r\n" + kRest},
      {"380.1234\n-0.4\n0\n", -2.0, "378.1234000000\n-0.4\n0\n"},
      {" 1100 \r\n-0.4", 2.0, "1102.0000000000\r\n-0.4"},
      {"1.1e+003\r\n", 0.0, "1100.0000000000\r\n"},  // three-digit exponent as written on other systems
      {"380", 0.25, "380.2500000000"},               // a file of one line without a line end
  };
  for (const auto& c : cases) {
    const auto r = ShiftFirstLine(c.in, c.offset);
    ASSERT_TRUE(r) << c.in;
    EXPECT_EQ(*r, c.out) << c.in;
  }
  EXPECT_FALSE(ShiftFirstLine("x\r\n" + kRest, 0.1));
  EXPECT_FALSE(ShiftFirstLine("", 0.1));
  EXPECT_FALSE(ShiftFirstLine("\r\n380\r\n", 0.1));
}

TEST_F(SensitiveFile, AppliesOffsetsWithinTwoNanometres) {
  for (const char* text : {"0.5", " 2.0 ", "-2.0", "2", "-0.7"}) {
    Write("380.1234\r\n" + kRest);
    ASSERT_EQ(ApplyWaveOffset(file, text), OffsetResult::Done) << text;
    const auto shifted = ShiftFirstLine("380.1234\r\n" + kRest, std::stod(text));
    EXPECT_EQ(Slurp(file), *shifted) << text;
  }
  Write("380.1234\r\n" + kRest);
  ASSERT_EQ(ApplyWaveOffset(file, "0.5"), OffsetResult::Done);
  EXPECT_EQ(Slurp(file), "380.6234000000\r\n" + kRest);
}

TEST_F(SensitiveFile, RefusesBadInputAndLeavesTheFileAlone) {
  const std::string original = "380.1234\r\n" + kRest;
  Write(original);
  const auto before = fs::last_write_time(file);
  for (const char* text : {"2.01", "-2.0001", "abc", "", "  ", "1,5", "nan", "inf", "0.5x"}) {
    EXPECT_EQ(ApplyWaveOffset(file, text), OffsetResult::BadNumber) << text;
    EXPECT_EQ(Slurp(file), original) << text;
  }
  EXPECT_EQ(fs::last_write_time(file), before);

  const std::string damaged = "x\r\n" + kRest;
  Write(damaged);
  EXPECT_EQ(ApplyWaveOffset(file, "0.5"), OffsetResult::BadNumber);
  EXPECT_EQ(Slurp(file), damaged);
  // No temporary file left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(SensitiveFile, MissingFile) {
  EXPECT_EQ(ApplyWaveOffset(file, "0.5"), OffsetResult::Missing);
  EXPECT_FALSE(fs::exists(file));
  // The range is checked first, as the operator's entry is.
  EXPECT_EQ(ApplyWaveOffset(file, "5"), OffsetResult::BadNumber);
  fs::create_directory(file);  // a folder of that name is no file
  EXPECT_EQ(ApplyWaveOffset(file, "0.5"), OffsetResult::Missing);
}

TEST_F(SensitiveFile, NumbersDoNotFollowTheLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale here";
  Write("380.1234\r\n" + kRest);
  const auto r = ApplyWaveOffset(file, "0.5");
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_EQ(r, OffsetResult::Done);
  EXPECT_EQ(Slurp(file), "380.6234000000\r\n" + kRest);
}
