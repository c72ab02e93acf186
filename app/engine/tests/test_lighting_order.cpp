// The lighting order in the settings file: defaults, saving one station (only its order keys replaced, all-or-nothing
// on a bad cell), import and export.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "app/engine/lighting_order.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/ini.h"

namespace kqb {
namespace {

namespace fs = std::filesystem;

class LightingOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() / ("kqb_lo_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ini_ = dir_ / "KQB7100.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Put(const fs::path& p, const std::string& utf8) { std::ofstream(p, std::ios::binary) << Utf8ToGbk(utf8); }
  fs::path dir_, ini_;
};

TEST_F(LightingOrder, MissingOrBadKeysReadAsThePosition) {
  Put(ini_, "[主]\r\nD1=5\r\nD_1=25\r\nD2=x\r\n[副]\r\nd_3=9\r\n");
  const IniFile ini(ini_);
  const TLightingOrder m = ReadLightingOrder(ini, 1, 3);
  EXPECT_EQ(m.plus, (std::vector<int>{5, 2, 3}));
  EXPECT_EQ(m.minus, (std::vector<int>{25, 2, 3}));
  const TLightingOrder d = ReadLightingOrder(ini, 2, 3);
  EXPECT_EQ(d.minus, (std::vector<int>{1, 2, 9}));
}

TEST_F(LightingOrder, SaveReplacesOnlyTheOrderKeysOfTheStation) {
  // The station's section also holds the per-position flux factors and x/y additions of the flux calibration.
  Put(ini_,
      "[Dian]\r\nzhu=2\r\n[主]\r\nD1=1\r\nk10=1.25\r\nD_1=1\r\nD21=7\r\nd_21=8\r\naddx10=0.002\r\n"
      "addy10=-0.001\r\n[副]\r\nD1=40\r\nD_1=41\r\n");
  ASSERT_EQ(SaveLightingOrderCells(ini_, 1, {"3", " 4 "}, {"23", "24"}), LightingSave::Saved);
  EXPECT_EQ(ReadFileBytes(ini_).value(),
            Utf8ToGbk("[Dian]\r\nzhu=2\r\n[主]\r\nD1=3\r\nk10=1.25\r\nD_1=23\r\naddx10=0.002\r\naddy10=-0.001\r\n"
                      "D2=4\r\nD_2=24\r\n[副]\r\nD1=40\r\nD_1=41\r\n"));

  // Saving the same order again changes nothing.
  const std::string once = ReadFileBytes(ini_).value();
  ASSERT_EQ(SaveLightingOrderCells(ini_, 1, {"3", "4"}, {"23", "24"}), LightingSave::Saved);
  EXPECT_EQ(ReadFileBytes(ini_).value(), once);
}

TEST_F(LightingOrder, BadCellOrNoPositionsWritesNothing) {
  const std::string before = "[主]\r\nD1=1\r\nD_1=1\r\nD2=2\r\nD_2=2\r\n";
  Put(ini_, before);
  const std::string bytes = ReadFileBytes(ini_).value();
  struct Case {
    std::vector<std::string> plus, minus;
    LightingSave want;
    int row, col;
  };
  for (const Case& c : {Case{{"1", "2.5"}, {"1", "2"}, LightingSave::BadCell, 2, 1},
                        Case{{"1", "2"}, {"", "2"}, LightingSave::BadCell, 1, 2},
                        Case{{"1", "2"}, {"1", "99999999999"}, LightingSave::BadCell, 2, 2},
                        Case{{}, {}, LightingSave::NoPositions, 0, 0}}) {
    int row = 0, col = 0;
    EXPECT_EQ(SaveLightingOrderCells(ini_, 1, c.plus, c.minus, &row, &col), c.want);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(col, c.col);
    EXPECT_EQ(ReadFileBytes(ini_).value(), bytes);
  }
}

TEST_F(LightingOrder, ImportWritesBothStationsAndExportIsAByteCopy) {
  Put(ini_, "; station\r\n[Dian]\r\nzhu=3\r\n[主]\r\nD9=9\r\nk2=0.5\r\n[副]\r\nD1=1\r\naddx1=0.01\r\n");
  const fs::path src = dir_ / "other.ini";
  Put(src, "[主]\r\nD1=11\r\nD_1=31\r\nD2=12\r\nD_2=32\r\nD3=13\r\nD_3=33\r\n");  // no [副]
  TLightingOrder m, d;
  ASSERT_EQ(ImportLightingOrder(src, ini_, 3, 2, m, d), LightingImport::Imported);
  EXPECT_EQ(m.plus, (std::vector<int>{11, 12, 13}));
  EXPECT_EQ(d.plus, (std::vector<int>{1, 2}));
  EXPECT_EQ(d.minus, (std::vector<int>{1, 2}));
  const IniFile ini(ini_);
  EXPECT_EQ(ini.ReadInteger("主", "D_3", 0), 33);
  EXPECT_FALSE(ini.ValueExists("主", "D9"));
  EXPECT_EQ(ini.ReadString("主", "k2", ""), "0.5");
  // The deputy's positions read as n already: nothing of [副] changes.
  EXPECT_EQ(ini.ReadSection("副"), (std::vector<std::string>{"D1", "addx1"}));

  // Export, then import the export into a fresh file: the same order comes back.
  const fs::path out = dir_ / "export.ini";
  ASSERT_TRUE(ExportSettingsFile(ini_, out));
  EXPECT_EQ(ReadFileBytes(out).value(), ReadFileBytes(ini_).value());
  EXPECT_NE(ReadFileBytes(out)->find(Utf8ToGbk("[主]")), std::string::npos);
  const fs::path fresh = dir_ / "fresh.ini";
  TLightingOrder m2, d2;
  ASSERT_EQ(ImportLightingOrder(out, fresh, 3, 2, m2, d2), LightingImport::Imported);
  EXPECT_EQ(m2.plus, m.plus);
  EXPECT_EQ(m2.minus, m.minus);
  EXPECT_EQ(d2.plus, d.plus);
  EXPECT_FALSE(ExportSettingsFile(dir_ / "missing.ini", dir_ / "x.ini"));
}

TEST_F(LightingOrder, AFileWithoutAnyOrderIsNotImportedAndAnUnchangedSaveWritesNothing) {
  const std::string station = "[Dian]\r\nzhu=3\r\n[主]\r\nD1=5\r\nD_1=6\r\nk1=0.5\r\n";
  Put(ini_, station);
  struct Case {
    const char* what;
    const char* bytes;  // nullptr: no file at all
  } cases[] = {{"empty file", ""},
               {"missing file", nullptr},
               {"another kind of file", "Vf,flux\r\n3.1,20\r\n"},
               {"a settings file without any channel", "[Dian]\r\nzhu=3\r\n[主]\r\nk1=2\r\n"}};
  for (const Case& c : cases) {
    const fs::path src = dir_ / "source.ini";
    fs::remove(src);
    if (c.bytes) Put(src, c.bytes);
    TLightingOrder m{{5, 2, 3}, {6, 2, 3}}, d;
    EXPECT_EQ(ImportLightingOrder(src, ini_, 3, 0, m, d), LightingImport::NoOrder) << c.what;
    EXPECT_EQ(m.plus, (std::vector<int>{5, 2, 3})) << c.what;
    EXPECT_EQ(ReadFileBytes(ini_).value(), Utf8ToGbk(station)) << c.what;
  }
  // Saving the order as it reads (positions 2 and 3 have no keys, so n) leaves the file as it was.
  EXPECT_EQ(SaveLightingOrderCells(ini_, 1, {"5", "2", "3"}, {"6", "2", "3"}), LightingSave::Saved);
  EXPECT_EQ(ReadFileBytes(ini_).value(), Utf8ToGbk(station));
}

}  // namespace
}  // namespace kqb
