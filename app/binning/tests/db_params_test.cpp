#include "app/binning/db_params.h"

#include <gtest/gtest.h>

#include <map>

#include "app/binning/bin_model.h"
#include "app/binning/tests/bin_test_util.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/xls/xls.h"
#include "tests/support/artifacts.h"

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
  SaveDbTable(h(), "色温",
              {{0, {"A'; DROP TABLE \"色温\"; --", "4000", "4500", "晶一"}}, {0, {"B", "4500", "5000", "晶二"}}}, {});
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

TEST(DbParamNames, ExportFilesSheetsAndImportPrefix) {
  struct Case {
    const char* chosen;
    const char* file;
    const char* sheet;
  } cases[] = {{"/d/ExtFile/bins.xls", "/d/ExtFile/bins@主波长.xls", "bins@主波长"},
               {"/d/ExtFile/BINS.XLS", "/d/ExtFile/BINS.XLS@主波长.xls", "BINS.XLS@主波长"},  // lower case only
               {"/d/ExtFile/a.xls.xls", "/d/ExtFile/a@主波长.xls@主波长.xls", "a@主波长.xls@主波长"},
               {"/d/ExtFile/bins", "/d/ExtFile/bins@主波长.xls", "bins@主波长"}};
  for (const auto& c : cases) {
    EXPECT_EQ(DbExportFile(c.chosen, "主波长").string(), c.file) << c.chosen;
    EXPECT_EQ(DbExportSheetName(c.chosen, "主波长"), c.sheet) << c.chosen;
  }
  EXPECT_EQ(DbImportPrefix("/d/bins@光通量.xls"), "bins@");
  EXPECT_EQ(DbImportPrefix("/d/色温.xls"), "");
}

TEST_F(DbParams, ExportWritesSixWorkbooksThatImportBack) {
  SaveDbTable(h(), "色温", {{0, {"T,1", "4000", "4500", "晶二"}}, {0, {"暖白", "2700.5", "", "晶一"}}}, {});
  SaveDbTable(h(), "主波长", {{0, {"W1", "450.5", "455", "晶一"}}}, {});
  SaveDbTable(h(), "色品坐标",
              {{0, {"XY1", "0.1", "0.2", "0.1", "0.1", "0.2", "0.1", "0.2", "0.2", "0.3", "0.3", "", "", "混光"}}}, {});
  const auto ext = dir_.path() / "ExtFile";
  std::filesystem::create_directories(ext);
  std::vector<BoxNumberRow> boxes{{"1", "W1", "(λd:450.5,455)"}};
  ASSERT_TRUE(ExportDbTables(h(), ext / "bins.xls", boxes).ok);

  // Each workbook holds one sheet named like the file, the columns in its first row, one row per record.
  std::vector<std::filesystem::path> written;
  for (const char* t : kDbPageTables) {
    const auto file = DbExportFile(ext / "bins.xls", t);
    written.push_back(file);
    auto names = ReadXlsSheetNames(file);
    ASSERT_TRUE(names) << t;
    EXPECT_EQ(*names, std::vector<std::string>{std::string("bins@") + t});
  }
  written.push_back(ext / "箱号.csv");
  kqb::testing::KeepArtifacts(written);
  auto tc = ReadXlsSheet(ext / "bins@色温.xls", "bins@色温");
  ASSERT_TRUE(tc);
  EXPECT_EQ(tc->rows,
            (std::vector<std::vector<std::string>>{
                {"名称", "起点", "终点", "对象"}, {"T,1", "4000", "4500", "晶二"}, {"暖白", "2700.5", "", "晶一"}}));
  auto xy = ReadXlsSheet(ext / "bins@色品坐标.xls", "bins@色品坐标");
  ASSERT_TRUE(xy);
  EXPECT_EQ(xy->rows[0], (std::vector<std::string>{"名称", "X0", "Y0", "X1", "Y1", "X2", "Y2", "X3", "Y3", "X4", "Y4",
                                                   "X5", "Y5", "对象"}));
  EXPECT_EQ(xy->rows[1], (std::vector<std::string>{"XY1", "0.1", "0.2", "0.1", "0.1", "0.2", "0.1", "0.2", "0.2", "0.3",
                                                   "0.3", "", "", "混光"}));
  auto flux = ReadXlsSheet(ext / "bins@光通量.xls", "bins@光通量");
  ASSERT_TRUE(flux);
  EXPECT_EQ(flux->rows, (std::vector<std::vector<std::string>>{{"名称", "起点", "终点", "对象"}}));
  EXPECT_EQ(GbkToUtf8(*ReadFileBytes(ext / "箱号.csv")), "1,W1,\"(λd:450.5,455)\"\r\n");

  // Change the database, then import any one of the six: every table whose workbook exists comes back.
  ExecSql(h(), "DELETE FROM \"主波长\"");
  ExecSql(h(), "DELETE FROM \"色品坐标\"");
  SaveDbTable(h(), "色温", {{0, {"other", "1", "2", "晶一"}}}, {});
  std::filesystem::remove(ext / "bins@光通量.xls");
  SaveDbTable(h(), "光通量", {{0, {"F", "1", "2", "晶一"}}}, {});
  int n = 0;
  ASSERT_TRUE(ImportDbTables(h(), ext / "bins@主波长.xls", &n).ok);
  EXPECT_EQ(n, 5);
  auto tcRows = ReadDbTable(h(), "色温");
  ASSERT_EQ(tcRows.size(), 2u);
  EXPECT_EQ(tcRows[0].values, (std::vector<std::string>{"T,1", "4000", "4500", "晶二"}));
  EXPECT_EQ(tcRows[1].values, (std::vector<std::string>{"暖白", "2700.5", "", "晶一"}));
  ASSERT_EQ(ReadDbTable(h(), "主波长").size(), 1u);
  EXPECT_EQ(ReadDbTable(h(), "光通量")[0].values[0], "F");  // its workbook is missing: left as it was
  auto xyRows = ReadDbTable(h(), "色品坐标");
  ASSERT_EQ(xyRows.size(), 1u);
  EXPECT_EQ(xyRows[0].values, (std::vector<std::string>{"XY1", "0.1", "0.2", "0.1", "0.1", "0.2", "0.1", "0.2", "0.2",
                                                        "0.3", "0.3", "", "", "混光"}));
  BinModel m;
  m.LoadBinsFromDb(h(), BinOptions{1});
  EXPECT_EQ(m.FindBinDominant(1, 452), "W1");
}

TEST_F(DbParams, ExportRefusesNamesThatMakeNoSheetNameAndWritesNothing) {
  const auto ext = dir_.path() / "ExtFile";
  std::filesystem::create_directories(ext);
  for (const char* bad : {"一二三四五六七八九十一二三四五六七八九十一二三四五六七.xls", "a[1].xls", "..", "a/b.xls"}) {
    SCOPED_TRACE(bad);
    SortIoStatus st = ExportDbTables(h(), ext / bad, {});
    EXPECT_FALSE(st.ok);
    EXPECT_FALSE(st.text.empty());
    EXPECT_TRUE(std::filesystem::is_empty(ext));
  }
  // 26 characters and the longest table name make a sheet name of 31: taken.
  EXPECT_TRUE(ExportDbTables(h(), ext / "一二三四五六七八九十一二三四五六七八九十一二三四五六.xls", {}).ok);
}

TEST_F(DbParams, ImportOfAWorkbookWrittenByLibreOffice) {
  SaveDbTable(h(), "光通量", {{0, {"keep", "1", "2", "晶一"}}}, {});
  SaveDbTable(h(), "色温", {{0, {"old", "1", "2", "晶一"}}}, {});
  const std::filesystem::path fixtures = KQB_BINNING_FIXTURES;
  int n = 0;
  SortIoStatus st = ImportDbTables(h(), fixtures / "外部@色温.xls", &n);
  ASSERT_TRUE(st.ok) << st.text;
  EXPECT_EQ(n, 2);  // 色温 and 色品坐标; the other tables have no workbook there
  auto tc = ReadDbTable(h(), "色温");
  ASSERT_EQ(tc.size(), 4u);  // the row without a 名称 is skipped; 序号 and 备注 are not columns taken
  EXPECT_EQ(tc[0].values, (std::vector<std::string>{"2700K", "2600", "2800", "晶一"}));
  EXPECT_NE(tc[0].key, 7);
  EXPECT_EQ(tc[1].values, (std::vector<std::string>{"3000K", "2900", "3100.5", "晶二"}));
  EXPECT_EQ(tc[2].values, (std::vector<std::string>{"  ", "3400", "3500", "晶一"}));
  EXPECT_EQ(tc[3].values, (std::vector<std::string>{"6500K", "0.3", "6600", "晶一"}));  // no 对象: 晶一
  auto xy = ReadDbTable(h(), "色品坐标");
  ASSERT_EQ(xy.size(), 2u);
  EXPECT_EQ(xy[1].values, (std::vector<std::string>{"W2", "0.32", "0.3", "0.32", "0.32", "0.34", "0.32", "0.34", "0.3",
                                                    "", "", "", "", "晶一"}));
  EXPECT_EQ(ReadDbTable(h(), "光通量")[0].values[0], "keep");

  BinModel m;
  m.LoadBinsFromDb(h(), BinOptions{1});
  EXPECT_EQ(m.FindBinTc(1, 2700), "2700K");
  EXPECT_EQ(m.FindBinTc(2, 3000), "3000K");
  EXPECT_EQ(m.FindBinXY(1, 0.33, 0.31), "W2");
}

TEST_F(DbParams, BadWorkbooksChangeNothing) {
  auto workbook = [](std::vector<std::vector<XlsCell>> rows, const char* sheet = "p@正向电压") {
    XlsSheet s;
    s.name = sheet;
    s.rows = std::move(rows);
    return *BuildXlsWorkbook({s});
  };
  const std::string good = workbook({{"名称", "起点", "终点"}, {"V1", 3.0, 3.2}});
  std::vector<std::vector<XlsCell>> many{{"名称", "起点", "终点"}};
  for (int i = 0; i < 3000; ++i) many.push_back({"V" + std::to_string(i), i, i + 1});
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;  // a part of the message
  } cases[] = {
      {"not a workbook", "名称,起点,终点\r\nV1,3,3.2\r\n", "不是Excel"},
      {"half a workbook", workbook(many).substr(0, 8192), "p@正向电压.xls"},
      {"no such sheet", workbook({{"名称"}, {"V1"}}, "Sheet1"), "没有名为“p@正向电压”的工作表"},
      {"no 名称 column", workbook({{"名字", "起点", "终点"}, {"V1", 3.0, 3.2}}), "没有“名称”列"},
      {"empty sheet", workbook({}), "没有“名称”列"},
      {"a limit that is no number", workbook({{"名称", "起点", "终点"}, {"V1", "3.0", "3.2"}, {"V2", "abc", 4}}),
       "abc"},
      {"an unknown chip kind", workbook({{"名称", "起点", "终点", "对象"}, {"V1", 3.0, 3.2, "晶四"}}), "晶四"},
  };
  TempDir in;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SaveDbTable(h(), "色温", {{0, {"keep", "1", "2", "晶一"}}}, {});
    SaveDbTable(h(), "正向电压", {{0, {"keepV", "1", "2", "晶一"}}}, {});
    // 色温 is imported first and is good; the damaged 正向电压 undoes it.
    ASSERT_TRUE(
        WriteFileAtomic(in.path() / "p@色温.xls", workbook({{"名称", "起点", "终点"}, {"T1", 1, 2}}, "p@色温")));
    ASSERT_TRUE(WriteFileAtomic(in.path() / "p@正向电压.xls", c.bytes));
    SortIoStatus st = ImportDbTables(h(), in.path() / "p@色温.xls");
    EXPECT_FALSE(st.ok);
    EXPECT_NE(st.text.find(c.message), std::string::npos) << st.text;
    EXPECT_EQ(ReadDbTable(h(), "色温").back().values[0], "keep");
    EXPECT_EQ(ReadDbTable(h(), "正向电压").back().values[0], "keepV");
    ExecSql(h(), "DELETE FROM \"色温\"");
    ExecSql(h(), "DELETE FROM \"正向电压\"");
  }
  ASSERT_TRUE(WriteFileAtomic(in.path() / "p@正向电压.xls", good));
  ASSERT_TRUE(ImportDbTables(h(), in.path() / "p@色温.xls").ok);
  EXPECT_EQ(ReadDbTable(h(), "正向电压")[0].values, (std::vector<std::string>{"V1", "3", "3.2", "晶一"}));

  // A workbook that is none of an export's (no "@", so no 色温.xls beside it) imports nothing and says so.
  ASSERT_TRUE(WriteFileAtomic(in.path() / "bins.xls", good));
  int n = -1;
  SortIoStatus st = ImportDbTables(h(), in.path() / "bins.xls", &n);
  EXPECT_FALSE(st.ok);
  EXPECT_NE(st.text.find("色温.xls"), std::string::npos) << st.text;
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ReadDbTable(h(), "正向电压").size(), 1u);
}

// A formula whose stored result is an error refuses the import with the row, the column and the cell; the same
// error in a column that is not imported (备注) does not count. The workbook was written by LibreOffice.
TEST_F(DbParams, AFormulaErrorInAnImportedColumnIsNamed) {
  SaveDbTable(h(), "光通量", {{0, {"keep", "1", "2", "晶一"}}}, {});
  const std::filesystem::path fixtures = KQB_BINNING_FIXTURES;
  SortIoStatus st = ImportDbTables(h(), fixtures / "公式@光通量.xls");
  EXPECT_FALSE(st.ok);
  for (const char* part : {"第3行", "“终点”列", "C3", "#DIV/0!"})
    EXPECT_NE(st.text.find(part), std::string::npos) << st.text;
  ASSERT_EQ(ReadDbTable(h(), "光通量").size(), 1u);
  EXPECT_EQ(ReadDbTable(h(), "光通量")[0].values[0], "keep");
}

// A database another program holds locked: the message is in the program's words.
TEST_F(DbParams, ALockedDatabaseSaysSoInChinese) {
  BinDatabase other(dir_.path() / "KQB7100.db");
  other.ExecSql("BEGIN EXCLUSIVE");
  other.ExecSql("DELETE FROM \"色温\"");
  XlsSheet s;
  s.name = "p@色温";
  s.rows = {{"名称", "起点", "终点"}, {"T1", 1, 2}};
  ASSERT_TRUE(WriteXlsWorkbook(dir_.path() / "p@色温.xls", s));
  SortIoStatus st = ImportDbTables(h(), dir_.path() / "p@色温.xls");
  EXPECT_FALSE(st.ok);
  EXPECT_NE(st.text.find("数据库已被其他程序锁定"), std::string::npos) << st.text;
  EXPECT_EQ(st.text.find("locked"), std::string::npos) << st.text;
  other.ExecSql("ROLLBACK");
  const struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"SELECT 无此列 FROM \"色温\"", "数据表中没有列“无此列”"},
      {"INSERT INTO \"色温\" (\"无此列\") VALUES (1)", "数据表“色温”中没有列“无此列”"},
      {"SELECT * FROM \"无此表\"", "数据库中没有数据表“无此表”"},
  };
  for (const auto& c : cases) {
    try {
      ExecSql(h(), c.sql);
      ADD_FAILURE() << "no error: " << c.sql;
    } catch (const BinDbError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Every check comes before the first file is written, and the seven files take their places together: a text over
// a cell's limit, a box-number text GBK cannot hold, and a file that cannot be placed each leave every old file as
// it was (and no temporary file behind).
TEST_F(DbParams, ExportChecksEverythingFirstAndWritesAllOrNone) {
  const auto ext = dir_.path() / "ExtFile";
  std::filesystem::create_directories(ext);
  DbPages pages;
  pages[0] = {{0, {"T1", "4000", "4500", "晶一"}}};
  pages[5] = {{0, {"XY1", "0.1", "0.2", "0.1", "0.1", "0.2", "0.1", "0.2", "0.2", "", "", "", "", "晶一"}}};
  const std::vector<BoxNumberRow> boxes{{"1", "T1XY1", "(te:4000.00-4500.00)(XY:...)"}};
  ASSERT_TRUE(ExportDbTables(pages, ext / "bins.xls", boxes).ok);
  std::map<std::filesystem::path, std::string> before;
  for (const auto& e : std::filesystem::directory_iterator(ext)) before[e.path()] = *ReadFileBytes(e.path());
  ASSERT_EQ(before.size(), 7u);
  auto unchanged = [&] {
    std::map<std::filesystem::path, std::string> now;
    for (const auto& e : std::filesystem::directory_iterator(ext)) now[e.path()] = *ReadFileBytes(e.path());
    return now == before;
  };

  // A name of 5,000 characters is exported whole; one of 40,000 is refused with the workbook and the cell.
  DbPages longName = pages;
  std::string name5000;
  for (int i = 0; i < 5000; ++i) name5000 += "名";
  longName[4] = {{0, {name5000, "450", "460", "晶一"}}};
  ASSERT_TRUE(ExportDbTables(longName, dir_.path() / "long.xls", boxes).ok);
  auto back = ReadXlsSheet(dir_.path() / "long@峰值波长.xls", "long@峰值波长");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->Cell(1, 0) == name5000);
  longName[4][0].values[0] = std::string(40000, 'n');
  SortIoStatus st = ExportDbTables(longName, ext / "bins.xls", boxes);
  EXPECT_FALSE(st.ok);
  for (const char* part : {"bins@峰值波长.xls", "A2", "32767"})
    EXPECT_NE(st.text.find(part), std::string::npos) << st.text;
  EXPECT_TRUE(unchanged());

  // A box-number text GBK cannot hold: the row is named.
  std::vector<BoxNumberRow> emoji = boxes;
  emoji.push_back({"2", "T2😀", "(te:1.00-2.00)"});
  st = ExportDbTables(pages, ext / "bins.xls", emoji);
  EXPECT_FALSE(st.ok);
  for (const char* part : {"第2行", "😀", "箱号.csv"}) EXPECT_NE(st.text.find(part), std::string::npos) << st.text;
  EXPECT_TRUE(unchanged());
  EXPECT_EQ(FirstCharacterOutsideGbk("色温 2700K·±"), "");
  EXPECT_EQ(FirstCharacterOutsideGbk("a😀b"), "😀");

  // The last file cannot take its place (a folder holds its name): the six workbooks placed before go back.
  pages[0][0].values[0] = "T9";
  const auto box = ext / "箱号.csv";
  std::filesystem::remove(box);
  std::filesystem::create_directory(box);
  before.erase(box);
  st = ExportDbTables(pages, ext / "bins.xls", boxes);
  EXPECT_FALSE(st.ok);
  EXPECT_NE(st.text.find("箱号.csv"), std::string::npos) << st.text;
  std::filesystem::remove(box);
  EXPECT_TRUE(unchanged());
  EXPECT_EQ(ReadXlsSheet(ext / "bins@色温.xls", "bins@色温")->Cell(1, 0), "T1");
}

TEST_F(DbParams, TargetCellsWriteReplacesChipOneOnly) {
  SaveDbTable(h(), "色品坐标",
              {{0, {"old1", "0", "0", "0", "0", "0", "0", "0", "0", "", "", "", "", "晶一"}},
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
