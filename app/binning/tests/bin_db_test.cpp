#include "app/binning/bin_db.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "app/binning/bin_model.h"
#include "app/binning/tests/bin_test_util.h"

namespace kqb {
namespace {

using kqb::testing::TempDir;

std::string FormatName(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "D%05d", i);
  return b;
}

class BinDb : public ::testing::Test {
 protected:
  BinDb() : db_(dir_.path() / "KQB7100.db") { db_.CreateBinTables(); }
  void Range(const char* table, const std::string& name, SqlValue lo, SqlValue hi, const char* object) {
    db_.ExecSql(
        std::string("INSERT INTO \"") + table + "\" (\"名称\", \"起点\", \"终点\", \"对象\") VALUES (?1, ?2, ?3, ?4)",
        {name, lo, hi, std::string(object)});
  }
  void XY(const std::string& name, std::vector<double> c, const char* object) {
    std::vector<SqlValue> p{name};
    for (double v : c) p.emplace_back(v);
    while (p.size() < 13) p.emplace_back(std::monostate{});
    p.emplace_back(std::string(object));
    db_.ExecSql(
        "INSERT INTO \"色品坐标\" (\"名称\", \"X0\", \"Y0\", \"X1\", \"Y1\", \"X2\", \"Y2\", \"X3\", \"Y3\", \"X4\", "
        "\"Y4\", \"X5\", \"Y5\", \"对象\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
        p);
  }
  TempDir dir_;
  BinDatabase db_;
};

TEST_F(BinDb, LoadsEveryChipOrderedByNameAndCombinesChipOneOnly) {
  Range("色温", "b", 4500.0, 5000.0, "晶一");
  Range("色温", "A", 4000.0, 4500.0, "晶一");
  Range("色温", "c", 3000.0, 3500.0, "晶二");
  Range("正向电压", "V1", 3.0, 3.2, "晶一");
  Range("显色指数", "R", 70LL, 100LL, "混光");
  BinModel m;
  ASSERT_EQ(m.LoadBinsFromDb(db_.Handle(), BinOptions{}), 0);
  // Rows of chip 1 in name order, without regard to case.
  ASSERT_EQ(m.Tables().aryFxSw[0].size(), 2u);
  EXPECT_EQ(m.Tables().aryFxSw[0][0].name, "A");
  EXPECT_EQ(m.Tables().aryFxSw[0][0].object, "chip 1");
  EXPECT_EQ(m.FindBinTc(1, 4500), "A");  // shared limit: the earlier row
  EXPECT_EQ(m.FindBinTc(1, 4600), "b");
  EXPECT_EQ(m.FindBinTc(2, 3200), "c");
  EXPECT_EQ(m.FindBinTc(1, 3200), "");
  EXPECT_EQ(m.FindBinRa(4, 80), "R");
  EXPECT_TRUE(m.BinParamEnabled(2)[BinFlagIndex(BinItem::Tc)]);
  EXPECT_TRUE(m.BinParamEnabled(4)[BinFlagIndex(BinItem::Ra)]);
  EXPECT_FALSE(m.BinParamEnabled(3)[0]);
  // Only chip 1's bins make the codes, so the result handler's chip-1 codes are always in the list.
  EXPECT_EQ(m.CombinedBinCodes().ToVector(), (std::vector<std::string>{"V1A", "V1b"}));
  EXPECT_EQ(m.CombinedBinTexts()[1], "(Vf:3.00-3.20)(te:4500.00-5000.00)");
  BinValues v;
  v.vf = 3.1;
  v.tc = 4800;
  EXPECT_EQ(m.GradeCombined(1, v).number, 2);
  ASSERT_EQ(m.LastLoadReport().size(), 1u);
  EXPECT_EQ(m.LastLoadReport()[0].kind, BinLoadIssue::Kind::ChipsNotCombined);
}

TEST_F(BinDb, TextsOfEveryTableAndCornersByMode) {
  Range("显色指数", "R", 80.0, 90.0, "晶一");
  Range("色温", "T", 4000.0, 4500.0, "晶一");
  Range("峰值波长", "P", 450.0, 460.0, "晶一");
  Range("主波长", "D", 455.0, 456.0, "晶一");
  Range("光通量", "F", 10.0, 15.0, "晶一");
  Range("正向电压", "V", 3.0, 3.1, "晶一");
  XY("X", {0.30, 0.30, 0.32, 0.30, 0.32, 0.32, 0.30, 0.32, 0.29, 0.33, 0.28, 0.31}, "晶一");
  BinModel m;
  m.LoadBinsFromDb(db_.Handle(), BinOptions{1});
  EXPECT_EQ(m.CombinedBinCodes()[0], "VFXDPTR");
  EXPECT_EQ(m.CombinedBinTexts()[0],
            "(Vf:3.00-3.10)(φ:10.00-15.00)(XY:0.30,0.30;0.32,0.30;0.32,0.32;0.30,0.32)(mainr:455.00-456.00)"
            "(pmaxr:450.00-460.00)(te:4000.00-4500.00)(te:80.00-90.00)");
  EXPECT_DOUBLE_EQ(m.Tables().aryFxSp[0][0].xy[8], 0);  // X4 not read in four-corner mode
  m.LoadBinsFromDb(db_.Handle(), BinOptions{2});
  EXPECT_DOUBLE_EQ(m.Tables().aryFxSp[0][0].xy[8], 0.29);
  EXPECT_EQ(m.FindBinXY(1, 0.295, 0.32), "X");
  EXPECT_NE(m.CombinedBinTexts()[0].find("(XY:0.30,0.30;0.32,0.30;0.32,0.32;0.30,0.32;0.29,0.33;0.28,0.31)"),
            std::string::npos);
}

TEST_F(BinDb, EmptyCellsReadAsZeroAndBadValuesFailTheLoadKeepingTheOldBins) {
  Range("色温", "T", 4000.0, 4500.0, "晶一");
  Range("正向电压", "Z", std::monostate{}, 1.0, "晶一");
  BinModel m;
  m.LoadBinsFromDb(db_.Handle(), BinOptions{});
  EXPECT_EQ(m.FindBinVf(1, 0), "Z");

  Range("光通量", "F", std::string("12.5"), std::string("abc"), "晶一");
  try {
    m.LoadBinsFromDb(db_.Handle(), BinOptions{});
    FAIL() << "a text that is no number must fail the load";
  } catch (const BinDbError& e) {
    EXPECT_NE(std::string(e.what()).find("光通量"), std::string::npos) << e.what();
  }
  EXPECT_EQ(m.FindBinTc(1, 4200), "T");  // the previous bins stay
  EXPECT_EQ(m.CombinedBinCodes().ToVector(), std::vector<std::string>{"ZT"});

  db_.ExecSql("DROP TABLE \"光通量\"");
  EXPECT_THROW(m.LoadBinsFromDb(db_.Handle(), BinOptions{}), BinDbError);
  EXPECT_THROW(m.LoadBinsFromDb(nullptr, BinOptions{}), BinDbError);
  EXPECT_EQ(m.FindBinTc(1, 4200), "T");
}

TEST_F(BinDb, ValuesTravelAsBoundParametersAndOneStatementOnly) {
  const std::string name = "a'b\"c); DROP TABLE \"色温\"; --";
  Range("色温", name, 1.0, 2.0, "晶一");
  BinModel m;
  m.LoadBinsFromDb(db_.Handle(), BinOptions{});
  EXPECT_EQ(m.FindBinTc(1, 1.5), name);
  EXPECT_THROW(db_.ExecSql("DELETE FROM \"色温\"; DROP TABLE \"色温\""), BinDbError);
  m.LoadBinsFromDb(db_.Handle(), BinOptions{});  // the table and its row are still there
  EXPECT_EQ(m.FindBinTc(1, 1.5), name);
  EXPECT_THROW(db_.ExecSql("INSERT INTO nowhere VALUES (1)"), BinDbError);
}

TEST_F(BinDb, ATableYieldsAtMost5002Bins) {
  db_.ExecSql("BEGIN");
  for (int i = 0; i < 5005; ++i) Range("主波长", FormatName(i), static_cast<double>(i), i + 0.5, "晶一");
  db_.ExecSql("COMMIT");
  BinModel m;
  m.LoadBinsFromDb(db_.Handle(), BinOptions{});
  EXPECT_EQ(m.Tables().aryFxZb[0].size(), 5005u);
  EXPECT_EQ(m.CombinedBinCodes().size(), 5002u);
  EXPECT_FALSE(m.Tables().aryFxZb[0][5002].enabled);
  ASSERT_EQ(m.LastLoadReport().size(), 1u);
  EXPECT_EQ(m.LastLoadReport()[0].kind, BinLoadIssue::Kind::SectionTruncated);
  EXPECT_NE(m.LastLoadReport()[0].english.find("主波长"), std::string::npos);
}

}  // namespace
}  // namespace kqb
