#include "app/binning/db_params.h"

#include <gtest/gtest.h>

#include "app/binning/bin_model.h"
#include "app/binning/tests/bin_test_util.h"
#include "platform/codec.h"
#include "platform/fileio.h"

namespace kqb {
namespace {

using kqb::testing::TempDir;

class DbParams : public ::testing::Test {
 protected:
  DbParams() : db_(dir_.path() / "KQB7100.db") { db_.CreateBinTables(); }
  sqlite3* h() { return db_.Handle(); }
  TempDir dir_;
  BinDatabase db_;
};

TEST_F(DbParams, EditSaveKeepsQuotesAsDataAndIsAllOrNothing) {
  SaveDbTable(h(), "色温", {{0, {"A'; DROP TABLE \"色温\"; --", "4000", "4500", "晶一"}}, {0, {"B", "4500", "5000", "晶二"}}},
              {});
  auto rows = ReadDbTable(h(), "色温");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].values[0], "A'; DROP TABLE \"色温\"; --");
  EXPECT_EQ(rows[0].values[1], "4000");
  EXPECT_EQ(rows[1].values[3], "晶二");

  // Update one, delete the other, insert a new one.
  auto edit = rows;
  edit[0].values[2] = "4400";
  edit.erase(edit.begin() + 1);
  edit.push_back({0, {"C", "", "6000", "晶一"}});
  SaveDbTable(h(), "色温", edit, {rows[1].key});
  rows = ReadDbTable(h(), "色温");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].values[2], "4400");
  EXPECT_EQ(rows[1].values[0], "C");
  EXPECT_EQ(rows[1].values[1], "");  // empty limit stored as NULL

  // A limit that is not a number fails the whole save.
  auto bad = rows;
  bad[0].values[1] = "1,5";
  bad.push_back({0, {"D", "1", "2", "晶一"}});
  EXPECT_THROW(SaveDbTable(h(), "色温", bad, {rows[1].key}), BinDbError);
  auto after = ReadDbTable(h(), "色温");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].values[1], "4000");
  EXPECT_THROW(ReadDbTable(h(), "x\"; DROP"), BinDbError);
}

TEST(DbParamNames, ExportFilesAndImportPrefix) {
  struct Case {
    const char* chosen;
    const char* want;
  } cases[] = {{"/d/ExtFile/bins.xls", "/d/ExtFile/bins@主波长.csv"},
               {"/d/ExtFile/BINS.XLS", "/d/ExtFile/BINS@主波长.csv"},
               {"/d/ExtFile/bins.csv", "/d/ExtFile/bins@主波长.csv"},
               {"/d/ExtFile/a.xls.xls", "/d/ExtFile/a.xls@主波长.csv"},
               {"/d/ExtFile/bins", "/d/ExtFile/bins@主波长.csv"}};
  for (const auto& c : cases) EXPECT_EQ(DbExportFile(c.chosen, "主波长").string(), c.want) << c.chosen;
  EXPECT_EQ(DbImportPrefix("/d/bins@光通量.csv"), "bins@");
  EXPECT_EQ(DbImportPrefix("/d/色温.csv"), "");
}

TEST_F(DbParams, ExportImportRoundTrip) {
  SaveDbTable(h(), "色温", {{0, {"T,1", "4000", "4500", "晶二"}}}, {});
  SaveDbTable(h(), "主波长", {{0, {"W1", "450.5", "455", "晶一"}}}, {});
  SaveDbTable(h(), "色品坐标",
              {{0, {"XY1", "0.1", "0.2", "0.1", "0.1", "0.2", "0.1", "0.2", "0.2", "", "", "", "", "晶一"}}}, {});
  const auto ext = dir_.path() / "ExtFile";
  std::filesystem::create_directories(ext);
  std::vector<BoxNumberRow> boxes{{"1", "W1", "(λd:450.5,455)"}};
  ASSERT_TRUE(ExportDbTables(h(), ext / "bins.xls", boxes).ok);
  for (const char* t : kDbPageTables) EXPECT_TRUE(std::filesystem::exists(DbExportFile(ext / "bins.xls", t))) << t;
  const std::string box = GbkToUtf8(*ReadFileBytes(ext / "箱号.csv"));
  EXPECT_EQ(box, "1,W1,\"(λd:450.5,455)\"\r\n");
  const std::string tc = GbkToUtf8(*ReadFileBytes(ext / "bins@色温.csv"));
  EXPECT_EQ(tc, "名称,起点,终点,对象\r\n\"T,1\",4000,4500,晶二\r\n");

  // Change the database, then import: every table whose file exists comes back as exported.
  ExecSql(h(), "DELETE FROM \"主波长\"");
  SaveDbTable(h(), "色温", {{0, {"other", "1", "2", "晶一"}}}, {});
  std::filesystem::remove(ext / "bins@光通量.csv");
  SaveDbTable(h(), "光通量", {{0, {"F", "1", "2", "晶一"}}}, {});
  int n = 0;
  ASSERT_TRUE(ImportDbTables(h(), ext / "bins@主波长.csv", &n).ok);
  EXPECT_EQ(n, 5);
  auto tcRows = ReadDbTable(h(), "色温");
  ASSERT_EQ(tcRows.size(), 1u);
  EXPECT_EQ(tcRows[0].values, (std::vector<std::string>{"T,1", "4000", "4500", "晶二"}));
  ASSERT_EQ(ReadDbTable(h(), "主波长").size(), 1u);
  EXPECT_EQ(ReadDbTable(h(), "光通量").size(), 1u);  // its file is missing: left as it was
  auto xy = ReadDbTable(h(), "色品坐标");
  ASSERT_EQ(xy.size(), 1u);
  EXPECT_EQ(xy[0].values[8], "0.2");
  EXPECT_EQ(xy[0].values[9], "");

  BinModel m;
  m.LoadBinsFromDb(h(), BinOptions{1});
  EXPECT_EQ(m.FindBinDominant(1, 452), "W1");
}

TEST_F(DbParams, ImportSkipsEmptyNamesIgnoresUnknownColumnsAndRollsBackOnBadRows) {
  TempDir in;
  in.WriteGbk("p@正向电压.csv", "序号,名称,起点,终点,备注\n99,V1,3.0,3.2,x\n5, ,1,2,\n7,V2,3.2,3.4,\n");
  in.WriteGbk("p@色温.csv", "名称,起点,终点,对象\nT1,abc,1,晶一\n");
  SaveDbTable(h(), "色温", {{0, {"keep", "1", "2", "晶一"}}}, {});
  SaveDbTable(h(), "正向电压", {{0, {"keepV", "1", "2", "晶一"}}}, {});
  // 色温 comes first and holds a bad number: nothing changes, 正向电压 included.
  SortIoStatus st = ImportDbTables(h(), in.path() / "p@正向电压.csv");
  EXPECT_FALSE(st.ok);
  EXPECT_NE(st.text.find("abc"), std::string::npos);
  EXPECT_EQ(ReadDbTable(h(), "色温")[0].values[0], "keep");
  EXPECT_EQ(ReadDbTable(h(), "正向电压")[0].values[0], "keepV");

  std::filesystem::remove(in.path() / "p@色温.csv");
  ASSERT_TRUE(ImportDbTables(h(), in.path() / "p@正向电压.csv").ok);
  auto v = ReadDbTable(h(), "正向电压");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_NE(v[0].key, 99);
  EXPECT_EQ(v[0].values, (std::vector<std::string>{"V1", "3", "3.2", "晶一"}));  // missing 对象: 晶一
  EXPECT_EQ(v[1].values[0], "V2");
}

TEST_F(DbParams, TargetCellsWriteReplacesChipOneOnly) {
  SaveDbTable(h(), "色品坐标", {{0, {"old1", "0", "0", "0", "0", "0", "0", "0", "0", "", "", "", "", "晶一"}},
                                {0, {"keep2", "0", "0", "0", "0", "0", "0", "0", "0", "", "", "", "", "晶二"}}},
              {});
  auto grid = BuildGradingGrid(5, 5, {{{0, 0.8}, {0, 0}, {0.8, 0}, {0.8, 0.8}}});
  ASSERT_TRUE(grid);
  WriteTargetCells(h(), grid->cells, "晶一", true);
  auto rows = ReadDbTable(h(), "色品坐标");
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[0].values[0], "keep2");
  EXPECT_EQ(rows[1].values[0], "XY1");
  EXPECT_EQ(rows[1].values[2], "0.8");
  EXPECT_EQ(rows[25].values[0], "XY25");
  EXPECT_EQ(rows[25].values[13], "晶一");

  // A bad cell changes nothing, the clearing included.
  std::vector<GradingCell> bad = grid->cells;
  bad[3].xy[5] = "0,5";
  EXPECT_THROW(WriteTargetCells(h(), bad, "晶一", true), BinDbError);
  EXPECT_EQ(ReadDbTable(h(), "色品坐标").size(), 26u);

  BinModel m;
  m.LoadBinsFromDb(h(), BinOptions{1});
  EXPECT_EQ(m.Tables().aryFxSp[0].size(), 25u);
  ChromaXY c = CiePictureToChromaticity(24, 352);
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 0);
  c = CiePictureToChromaticity(317, 62);
  EXPECT_EQ(CornerText(c.x), "0.8000");
  EXPECT_EQ(CornerText(c.y), "0.8000");
}

}  // namespace
}  // namespace kqb
