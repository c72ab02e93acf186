#include "app/binning/auto_grading.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/binning/bin_model.h"
#include "app/binning/tests/bin_test_util.h"
#include "platform/codec.h"
#include "platform/fileio.h"

namespace kqb {
namespace {

using kqb::testing::TempDir;

const std::array<ChromaXY, 4> kDefaultQuad{{{0, 0.8}, {0, 0}, {0.8, 0}, {0.8, 0.8}}};

std::vector<std::string> Texts(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

TEST(GradingGrid, DefaultSquareFiveByFive) {
  auto g = BuildGradingGrid(5, 5, kDefaultQuad);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->cells.size(), 25u);
  EXPECT_EQ(g->colLines.size(), 6u);
  EXPECT_EQ(g->rowLines.size(), 6u);
  for (size_t i = 0; i < 25; ++i) EXPECT_EQ(g->cells[i].id, std::to_string(i));
  EXPECT_EQ(g->cells[0].xy, Texts({"0.0000", "0.8000", "0.0000", "0.6400", "0.1600", "0.6400", "0.1600", "0.8000"}));
  // Columns vary fastest: the second cell lies to the right of the first, the sixth below it.
  EXPECT_EQ(g->cells[1].xy[0], "0.1600");
  EXPECT_EQ(g->cells[5].xy, Texts({"0.0000", "0.6400", "0.0000", "0.4800", "0.1600", "0.4800", "0.1600", "0.6400"}));
  EXPECT_EQ(g->cells[24].xy, Texts({"0.6400", "0.1600", "0.6400", "0.0000", "0.8000", "0.0000", "0.8000", "0.1600"}));
}

TEST(GradingGrid, RefusesWhatCannotBeDivided) {
  EXPECT_FALSE(BuildGradingGrid(0, 5, kDefaultQuad));
  EXPECT_FALSE(BuildGradingGrid(5, 0, kDefaultQuad));
  auto nan = kDefaultQuad;
  nan[2].x = std::nan("");
  EXPECT_FALSE(BuildGradingGrid(2, 2, nan));
}

TEST(GradingCells, HexagonKeepsTheTextsAsTyped) {
  std::array<std::string, 12> t{"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.8", "0.8", "0.8", "0.8"};
  GradingCell c = HexagonCell(t);
  EXPECT_EQ(c.id, "1");
  ASSERT_EQ(c.xy.size(), 12u);
  EXPECT_EQ(c.xy[7], "0.8");
}

TEST(GradingCells, MinCountAnswer) {
  struct Case {
    const char* text;
    std::optional<int> want;
  } cases[] = {{"0", 0},
               {"3", 3},
               {"100", 100},
               {" 7 ", 7},
               {"101", std::nullopt},
               {"-1", std::nullopt},
               {"abc", std::nullopt},
               {"", std::nullopt},
               {"1.5", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParseMinCount(c.text), c.want) << c.text;
}

TEST(GradingCells, ThinningCountsEachPointForTheFirstCellOnly) {
  auto g = BuildGradingGrid(2, 2, kDefaultQuad);  // cells 0.4 wide: 0 top-left, 1 top-right, 2, 3 below
  ASSERT_TRUE(g);
  std::vector<GradingCell> cells = g->cells;
  // A cell overlapping cell 0 entirely, after it in the list.
  cells.push_back({"dup", Texts({"0.0000", "0.8000", "0.0000", "0.4000", "0.4000", "0.4000", "0.4000", "0.8000"})});
  // A cell whose texts cannot be read is passed over.
  cells.insert(cells.begin(), GradingCell{"bad", Texts({"x", "0.8", "0", "0", "0.8", "0", "0.8", "0.8"})});
  std::vector<ChromaXY> pts{{0.1, 0.7}, {0.2, 0.6}, {0.3, 0.5}, {0.5, 0.7},
                            {0.1, 0.1}, {0.4, 0.4}};  // the last lies on the corner shared by all four cells
  CountPointsInCells(cells, pts, 4);
  EXPECT_EQ(cells[0].count, 0);  // bad
  EXPECT_EQ(cells[1].count, 3);  // top-left
  EXPECT_GE(cells[2].count, 1);
  EXPECT_GE(cells[3].count, 1);
  EXPECT_EQ(cells[2].count + cells[3].count + cells[4].count, 3);  // the shared corner counts once
  EXPECT_EQ(cells[5].count, 0);                                    // the overlapping later cell gets nothing
  int total = 0;
  for (auto& c : cells) total += c.count;
  EXPECT_EQ(total, 6);

  struct Case {
    int min;
    std::vector<std::string> kept;
  } cases[] = {{0, {"0", "1", "2", "3"}}, {1, {"0"}}, {3, {}}};
  for (const auto& c : cases) {
    std::vector<GradingCell> work = g->cells;
    std::vector<ChromaXY> p{{0.1, 0.7}, {0.2, 0.6}, {0.3, 0.5}, {0.5, 0.7}, {0.1, 0.1}, {0.5, 0.1}};
    RemoveEmptyCells(work, p, 4, c.min);
    std::vector<std::string> ids;
    for (auto& w : work) ids.push_back(w.id);
    EXPECT_EQ(ids, c.kept) << c.min;
  }
  // Minimum 0 drops exactly the empty cell.
  std::vector<GradingCell> work = g->cells;
  RemoveEmptyCells(work, {{0.1, 0.7}, {0.5, 0.7}, {0.5, 0.1}}, 4, 0);
  ASSERT_EQ(work.size(), 3u);
  EXPECT_EQ(work[2].id, "3");
}

TEST(GradingUpdate, WritesSortXYByteForByteAndReloads) {
  TempDir dir;
  const auto ini = dir.WriteGbk("KQB7100.ini", "[Dian]\ntempdb=1\n[SortXY]\nold=1,\n[SortVF]\nV1=1,2,\n");
  auto g = BuildGradingGrid(5, 5, kDefaultQuad);
  ASSERT_TRUE(g);
  ASSERT_TRUE(UpdateXYSortParams(ini, g->cells, 1, "2026/12/19 08:00:00").ok);
  const std::string text = GbkToUtf8(*ReadFileBytes(ini));
  EXPECT_NE(text.find("TIME=2026/12/19 08:00:00"), std::string::npos);
  EXPECT_NE(text.find("[SortXY]\r\nXY0=0.0000,0.8000,0.0000,0.6400,0.1600,0.6400,0.1600,0.8000,\r\nXY1=0.1600,"),
            std::string::npos);
  EXPECT_NE(text.find("XY24=0.6400,0.1600,0.6400,0.0000,0.8000,0.0000,0.8000,0.1600,\r\n"), std::string::npos);
  EXPECT_EQ(text.find("old="), std::string::npos);
  EXPECT_NE(text.find("V1=1,2,"), std::string::npos);

  BinModel m;
  m.LoadBinsFromIni(ini, BinOptions{1});
  ASSERT_EQ(m.Tables().aryFxSp[0].size(), 25u);
  EXPECT_EQ(m.FindBinXY(1, 0.05, 0.75), "XY0");
  // The list of the loaded bins shows them again, numbered from 1.
  auto listed = CellsOfBins(m);
  ASSERT_EQ(listed.size(), 25u);
  EXPECT_EQ(listed[0].id, "1");
  EXPECT_EQ(listed[0].xy, g->cells[0].xy);
}

TEST(GradingUpdate, RowsShortOfTheModeWriteNothing) {
  TempDir dir;
  const auto ini = dir.WriteGbk("KQB7100.ini", "[SortXY]\nXY0=0.1,0.1,0.2,0.1,0.2,0.2,0.1,0.2,0,0,0,0,\n");
  const auto before = ReadFileBytes(ini);
  auto g = BuildGradingGrid(2, 1, kDefaultQuad);
  ASSERT_TRUE(g);
  SortIoStatus st = UpdateXYSortParams(ini, g->cells, 2, "t");  // hexagon mode needs 12 texts
  EXPECT_FALSE(st.ok);
  EXPECT_NE(st.text.find("第1行"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(ini), before);
  // A text that is not a number is refused the same way.
  std::vector<GradingCell> bad{{"1", Texts({"0.1", "0.1", "0.2", "0.1", "0.2", "0.2", "0.1", "a"})}};
  EXPECT_FALSE(UpdateXYSortParams(ini, bad, 1, "t").ok);
  EXPECT_EQ(ReadFileBytes(ini), before);
}

TEST(GradingView, MappingAndWindowRepair) {
  GradingWindow w;  // 0 .. 1
  GradingPixel p;
  ASSERT_TRUE(MapGradingView(w, 0.5, 0.5, p));
  EXPECT_EQ(p, (GradingPixel{270, 250}));
  ASSERT_TRUE(MapGradingView(w, 0.3127, 0.3291, p));
  EXPECT_EQ(p, (GradingPixel{180, 332}));
  ChromaXY c = GradingPixelToChromaticity(w, 270, 250);
  EXPECT_NEAR(c.x, 0.5, 1e-6);
  EXPECT_NEAR(c.y, 0.5, 1e-6);
  EXPECT_FALSE(MapGradingView(w, std::nan(""), 0.5, p));

  GradingWindow bad{0.50, 0.40, 0.2, 0.6};
  GradingWindow r = RepairGradingAxes(bad);
  EXPECT_EQ(r.xmin, 0);
  EXPECT_EQ(r.xmax, 1);
  EXPECT_EQ(r.ymin, 0.2);
  EXPECT_EQ(r.ymax, 0.6);
  EXPECT_EQ(CornerText(0.0), "0.0000");
  EXPECT_EQ(CellCornerList({"1", Texts({"0.1", "0.2", "0.3", "0.4"})}), "(0.1,0.2)(0.3,0.4)");
}

}  // namespace
}  // namespace kqb
