// The range-bin generator: arithmetic series in the fixed formats, the XY grid cells, and writes that are whole
// or nothing.
#include <gtest/gtest.h>

#include "app/binning/auto_grading.h"
#include "app/binning/bin_model.h"
#include "app/binning/range_bins.h"
#include "app/binning/tests/bin_test_util.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/ini.h"

namespace kqb {
namespace {

using testing::TempDir;

std::string Bytes(const std::filesystem::path& p) { return ReadFileBytes(p).value_or("<missing>"); }

TEST(RangeBinGenerator, DefaultsOfEveryRangeItem) {
  struct Case {
    GeneratorItem item;
    const char* section;
    const char* firstKey;
    const char* first;
    const char* lastKey;
    const char* last;
  } cases[] = {
      {GeneratorItem::Vf, "SortVF", "V1", "    2.00,    2.20,", "V10", "    3.80,    4.00,"},
      {GeneratorItem::Tc, "SortTc", "T1", "    6000,    6020,", "T10", "    6180,    6200,"},
      {GeneratorItem::Flux, "Sortlm", "L1", "  10.000,  15.000,", "L10", "  55.000,  60.000,"},
      {GeneratorItem::Ra, "SortRa", "R1", "   100.0,   101.0,", "R10", "   109.0,   110.0,"},
      {GeneratorItem::Dominant, "Sortzb", "M1", "   460.0,   461.0,", "M10", "   469.0,   470.0,"},
      {GeneratorItem::Peak, "Sortfb", "P1", "   520.0,   521.0,", "P10", "   529.0,   530.0,"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto ini = dir.WriteGbk("KQB7100.ini", std::string("[") + c.section + "]\nold=1,2,\n");
    const GeneratorEntry& e = GeneratorEntryOf(c.item);
    const SortIoStatus st = GenerateRangeBins(ini, c.item, e.start, e.step, e.count, "2026/12/19 09:00:00");
    ASSERT_TRUE(st.ok) << st.text;
    IniFile back(ini);
    const auto keys = back.ReadSection(c.section);
    ASSERT_EQ(keys.size(), 10u) << c.section;
    EXPECT_EQ(keys.front(), c.firstKey);
    const std::string text = GbkToUtf8(Bytes(ini));
    EXPECT_NE(text.find(std::string("\r\n") + c.firstKey + "=" + c.first + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\r\n") + c.lastKey + "=" + c.last + "\r\n"), std::string::npos) << text;
    EXPECT_EQ(back.ReadString("FENXUAN", "TIME", ""), "2026/12/19 09:00:00");
  }
}

TEST(RangeBinGenerator, SectionBytesAndReload) {
  TempDir dir;
  const auto ini = dir.WriteGbk("KQB7100.ini", "[Dian]\ntempdb=1\n");
  ASSERT_TRUE(GenerateRangeBins(ini, GeneratorItem::Vf, "2.00", "0.05", "03", "t").ok);
  EXPECT_EQ(GbkToUtf8(Bytes(ini)),
            "[Dian]\r\ntempdb=1\r\n[FENXUAN]\r\nTIME=t\r\n"
            "[SortVF]\r\nV1=    2.00,    2.05,\r\nV2=    2.05,    2.10,\r\nV3=    2.10,    2.15,\r\n");
  BinModel m;
  m.LoadBinsFromIni(ini, BinOptions{1});
  EXPECT_EQ(m.FindBinVf(1, 2.07), "V2");
  EXPECT_EQ(m.Combined().Count(), 3u);
}

TEST(RangeBinGenerator, AccumulatedLimitsPrintAsTheirDecimals) {
  const auto bins = ArithmeticBins(GeneratorItem::Vf, 2.00, 0.05, 20);
  ASSERT_EQ(bins.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    char want[64];
    std::snprintf(want, sizeof want, "%8.2f,%8.2f,", (200 + 5 * i) / 100.0, (205 + 5 * i) / 100.0);
    EXPECT_EQ(bins[i].second, want) << i;
  }
  EXPECT_EQ(bins[19].second, "    2.95,    3.00,");
}

TEST(RangeBinGenerator, CountZeroEmptiesAndBadTextWritesNothing) {
  TempDir dir;
  const auto ini = dir.WriteGbk("KQB7100.ini", "[SortTc]\nT1=    6000,    6020,\n[FENXUAN]\nTIME=before\n");
  const std::string before = Bytes(ini);
  for (auto [start, step, count] : {std::tuple{"06 00", "00020", "10"}, std::tuple{"06000", "", "10"}}) {
    EXPECT_FALSE(GenerateRangeBins(ini, GeneratorItem::Tc, start, step, count, "now").ok) << start << step << count;
    EXPECT_EQ(Bytes(ini), before);
  }
  ASSERT_TRUE(GenerateRangeBins(ini, GeneratorItem::Tc, "06000", "00020", "00", "now").ok);
  IniFile back(ini);
  EXPECT_TRUE(back.ReadSection("SortTc").empty());
  EXPECT_EQ(back.ReadString("FENXUAN", "TIME", ""), "now");
}

// The cells the grading dialog makes of a generator's grid: BuildGradingGrid over the grid's four corners.
std::vector<std::vector<std::string>> GridCellTexts(const XYGridSpec& spec) {
  const auto k = XYGridCorners(spec);
  std::array<ChromaXY, 4> corners;
  for (size_t i = 0; i < 4; ++i) corners[i] = {k[i][0], k[i][1]};
  const auto grid = BuildGradingGrid(spec.nx, spec.ny, corners);
  std::vector<std::vector<std::string>> cells;
  if (grid)
    for (const GradingCell& c : grid->cells) cells.push_back(c.xy);
  return cells;
}

TEST(RangeBinGenerator, XYGridOfTheDefaults) {
  const GeneratorEntry& e = GeneratorEntryOf(GeneratorItem::XY);
  SortIoStatus why;
  const auto spec = ParseXYGridSpec(e.start, e.step, e.count, &why);
  ASSERT_TRUE(spec) << why.text;
  EXPECT_EQ(spec->nx, 10);
  EXPECT_EQ(spec->ny, 10);
  const auto cells = GridCellTexts(*spec);
  ASSERT_EQ(cells.size(), 100u);
  EXPECT_EQ(cells[0],
            (std::vector<std::string>{"0.3200", "0.8020", "0.3200", "0.7620", "0.3500", "0.7620", "0.3500", "0.8020"}));
  EXPECT_EQ(cells[1][0], "0.3500");  // columns vary fastest
  EXPECT_EQ(cells[10][1], "0.7620");
  EXPECT_EQ(cells[99],
            (std::vector<std::string>{"0.5900", "0.4420", "0.5900", "0.4020", "0.6200", "0.4020", "0.6200", "0.4420"}));

  TempDir dir;
  const auto ini = dir.WriteGbk("KQB7100.ini", "[SortXY]\nold=1,\n");
  ASSERT_TRUE(WriteXYCells(ini, cells, 1, "t").ok);
  IniFile back(ini);
  EXPECT_EQ(back.ReadString("SortXY", "XY0", ""), "0.3200,0.8020,0.3200,0.7620,0.3500,0.7620,0.3500,0.8020,");
  EXPECT_EQ(back.ReadSection("SortXY").size(), 100u);
  BinModel m;
  m.LoadBinsFromIni(ini, BinOptions{1});
  EXPECT_EQ(m.FindBinXY(1, 0.335, 0.78), "XY0");
  EXPECT_EQ(m.FindBinXY(1, 0.605, 0.41), "XY99");
}

TEST(RangeBinGenerator, XYRefusals) {
  SortIoStatus why;
  EXPECT_FALSE(ParseXYGridSpec("0.3200,0.4020", "0.0300,0.0400", "99,99", &why));  // 9801 cells
  EXPECT_NE(why.english.find("4999"), std::string::npos);
  EXPECT_FALSE(ParseXYGridSpec("0.3 00,0.4020", "0.0300,0.0400", "10,10"));
  EXPECT_FALSE(ParseXYGridSpec("0.3200", "0.0300,0.0400", "10,10"));

  // Four-corner cells in hexagon mode are refused, and nothing is written.
  TempDir dir;
  const auto ini = dir.WriteGbk("KQB7100.ini", "[SortXY]\nA=0.1,0.1,0.1,0.2,0.2,0.2,0.2,0.1,0,0,0,0,\n");
  const std::string before = Bytes(ini);
  const auto cells = GridCellTexts(*ParseXYGridSpec("0.3200,0.4020", "0.0300,0.0400", "02,02"));
  EXPECT_FALSE(WriteXYCells(ini, cells, 2, "t").ok);
  EXPECT_EQ(Bytes(ini), before);
}

}  // namespace
}  // namespace kqb
