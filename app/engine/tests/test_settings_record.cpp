// The "*.set" settings record: the bytes at their offsets, a round trip through a file, and files that must load
// nothing (short, damaged, unreadable).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/engine/settings_record.h"
#include "platform/fileio.h"

namespace kqb {
namespace {

namespace fs = std::filesystem;

template <typename T>
T At(const std::string& bytes, std::size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

TSettingsRecord Distinct() {
  TSettingsRecord r;
  r.ShiJian = 25.5f;
  r.sewen2 = 6500;
  r.sewen = 2700;
  r.ciexmax = 0.45;
  r.ciexmin = 0.31;
  r.cieymax = 0.42;
  r.cieymin = 0.29;
  r.ldlmax = 10;
  r.ldlmin = 0.5;
  r.lmmax = 120;
  r.lmmin = 80;
  r.ramax = 99;
  r.ramin = 70;
  r.r9max = 60;
  r.r9min = 1;
  r.gglmax = 900;
  r.gglmin = 100;
  r.ifsewen = kRecordOn;
  r.ifciex = kRecordOff;
  r.ifciey = kRecordOn;
  r.ifldl = kRecordOff;
  r.ifra = kRecordOn;
  r.iflm = kRecordOff;
  r.ifr9 = kRecordOn;
  r.ifggl = kRecordOff;
  r.gtlmin = 3;
  r.sewenstand = 5000;
  r.sewenpiancha = 300;
  r.ciexstand = 0.3456;
  r.ciexpiancha = 0.01;
  r.cieystand = 0.3567;
  r.cieypiancha = 0.02;
  r.ldlstand = 1.5;
  r.ldlpiancha = 0.7;
  r.showmoshi = 2;
  r.ifshowciex = kRecordOn;
  r.ifshowciey = kRecordOff;
  r.ifshowldl = kRecordOn;
  r.lmstand = 100;
  r.lmpiancha = 5;
  r.rastand = 80;
  r.rapiancha = 3;
  r.r9stand = 20;
  r.r9piancha = 4;
  r.ifshowra = kRecordOff;
  r.ifshowlm = kRecordOn;
  r.ifshowtc = kRecordOff;
  r.ifshowr9 = kRecordOn;
  r.ifshowggl = kRecordOff;
  r.gglstand = 450;
  r.gglpiancha = 50;
  r.AutoTime = kRecordOn;
  r.powermin = 40;
  r.powermax = 60;
  r.Monochrome = kRecordOff;
  r.offsetzhu = 1.5;
  r.offsetlm = 1.25;
  r.offsetx = -0.0012;
  r.offsety = 0.0034;
  r.offsetfeng = -2.5;
  r.offdianya = 0.125;
  r.offdianya1 = -0.25;
  r.offr9 = 7;
  r.offra = 1.75;
  r.offggl = 1.125;
  r.guangputype = kRecordOn;
  return r;
}

TEST(SettingsRecord, FieldsLieAtTheirOffsets) {
  const std::string b = EncodeSettingsRecord(Distinct());
  ASSERT_EQ(b.size(), 448u);
  EXPECT_EQ(At<float>(b, 0), 25.5f);
  struct D {
    std::size_t off;
    double v;
  };
  for (const D& d :
       {D{8, 6500},     D{16, 2700},  D{24, 0.45},   D{32, 0.31},   D{40, 0.42},    D{48, 0.29},  D{56, 10},
        D{64, 0.5},     D{72, 120},   D{80, 80},     D{88, 99},     D{96, 70},      D{104, 60},   D{112, 1},
        D{120, 900},    D{128, 100},  D{176, 5000},  D{184, 300},   D{192, 0.3456}, D{200, 0.01}, D{208, 0.3567},
        D{216, 0.02},   D{224, 1.5},  D{232, 0.7},   D{256, 100},   D{264, 5},      D{272, 80},   D{280, 3},
        D{288, 20},     D{296, 4},    D{328, 450},   D{336, 50},    D{360, 1.5},    D{368, 1.25}, D{376, -0.0012},
        D{384, 0.0034}, D{392, -2.5}, D{400, 0.125}, D{408, -0.25}, D{416, 7},      D{424, 1.75}, D{432, 1.125}}) {
    EXPECT_EQ(At<double>(b, d.off), d.v) << "offset " << d.off;
  }
  struct I {
    std::size_t off;
    int32_t v;
  };
  for (const I& i : {I{136, 1}, I{140, 2}, I{144, 1}, I{148, 2},  I{152, 1},  I{156, 2}, I{160, 1}, I{164, 2},
                     I{168, 3}, I{240, 2}, I{244, 1}, I{248, 2},  I{252, 1},  I{304, 2}, I{308, 1}, I{312, 2},
                     I{316, 1}, I{320, 2}, I{344, 1}, I{348, 40}, I{352, 60}, I{356, 2}, I{440, 1}}) {
    EXPECT_EQ(At<int32_t>(b, i.off), i.v) << "offset " << i.off;
  }
  // A fresh record has zero reserved bytes.
  for (std::size_t off : {4u, 172u, 324u, 444u}) EXPECT_EQ(At<int32_t>(b, off), 0) << "offset " << off;
}

class SettingsRecordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() / ("kqb_set_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SettingsRecordFile, RoundTripKeepsEveryByteIncludingReserved) {
  // A file from elsewhere with bytes in the reserved slots: loading and saving again gives the same bytes.
  std::string bytes = EncodeSettingsRecord(Distinct());
  for (std::size_t off : {4u, 172u, 324u, 444u}) bytes[off] = static_cast<char>(0xA5), bytes[off + 3] = 0x11;
  const fs::path in = dir_ / "in.set";
  ASSERT_TRUE(WriteFileAtomic(in, bytes + "trailing"));  // a longer file: the first 448 bytes count
  TSettingsRecord r;
  ASSERT_EQ(ReadSettingsRecordFile(in, r), SettingsRecordError::None);
  EXPECT_EQ(r.showmoshi, 2);
  EXPECT_EQ(r.offsetlm, 1.25);
  const fs::path out = dir_ / "out.set";
  ASSERT_TRUE(WriteSettingsRecordFile(out, r));
  EXPECT_EQ(ReadFileBytes(out).value(), bytes);
}

TEST_F(SettingsRecordFile, BadFilesLoadNothing) {
  const std::string good = EncodeSettingsRecord(Distinct());
  std::string nan = good;
  const double q = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(nan.data() + 368, &q, sizeof q);
  std::string inf = good;
  const float fi = std::numeric_limits<float>::infinity();
  std::memcpy(inf.data(), &fi, sizeof fi);
  struct Case {
    const char* name;
    std::string bytes;
    SettingsRecordError want;
  };
  for (const Case& c :
       {Case{"short", good.substr(0, 447), SettingsRecordError::TooShort},
        Case{"empty", std::string(), SettingsRecordError::TooShort}, Case{"nan", nan, SettingsRecordError::Damaged},
        Case{"inf", inf, SettingsRecordError::Damaged}}) {
    const fs::path p = dir_ / (std::string(c.name) + ".set");
    ASSERT_TRUE(WriteFileAtomic(p, c.bytes));
    TSettingsRecord r;
    r.gtlmin = 77;
    EXPECT_EQ(ReadSettingsRecordFile(p, r), c.want) << c.name;
    EXPECT_EQ(r.gtlmin, 77) << c.name << ": nothing applied";
    EXPECT_FALSE(SettingsRecordErrorText(c.want, false).empty());
  }
  TSettingsRecord r;
  EXPECT_EQ(ReadSettingsRecordFile(dir_ / "missing.set", r), SettingsRecordError::Unreadable);
}

TEST_F(SettingsRecordFile, FailedWriteLeavesTheOldFile) {
  const fs::path p = dir_ / "keep.set";
  ASSERT_TRUE(WriteSettingsRecordFile(p, Distinct()));
  EXPECT_FALSE(WriteSettingsRecordFile(dir_ / "no" / "such" / "dir.set", Distinct()));
  EXPECT_EQ(ReadFileBytes(p)->size(), 448u);
}

TEST(SettingsRecord, SaveNameGetsSetExtension) {
  EXPECT_EQ(WithSetExtension("/a/b"), fs::path("/a/b.set"));
  EXPECT_EQ(WithSetExtension("/a/b."), fs::path("/a/b.set"));
  EXPECT_EQ(WithSetExtension("/a/b.set"), fs::path("/a/b.set"));
  EXPECT_EQ(WithSetExtension("/a/b.old"), fs::path("/a/b.old"));
}

}  // namespace
}  // namespace kqb
