#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "app/binning/bin_model.h"
#include "app/binning/tests/bin_test_util.h"
#include "platform/ini.h"

namespace kqb {
namespace {

using kqb::testing::TempDir;

class BinIni : public ::testing::Test {
 protected:
  BinModel Load(const std::string& ini, int tempdb = 1) {
    BinModel m;
    auto p = dir_.WriteGbk("KQB7100.ini", ini);
    EXPECT_EQ(m.LoadBinsFromIni(p, BinOptions{tempdb}), 0);
    return m;
  }
  TempDir dir_;
};

TEST_F(BinIni, RangeLookupTakesTheFirstEnabledRowWithBothLimitsInclusive) {
  BinModel m = Load(
      "[SortVF]\n"
      "A=    3.00,    3.10,\n"
      "B=    3.05,    3.20,\n"
      "C=    3.30,    3.40\n"  // no comma after the second number: not read
      "D=    3.40,    3.50,\n");
  struct Case {
    double v;
    const char* bin;
  } cases[] = {{3.05, "A"}, {3.00, "A"}, {3.10, "A"}, {3.15, "B"}, {3.20, "B"}, {3.21, ""},
               {2.99, ""},  {3.35, ""},  {3.40, "D"}, {3.50, "D"}, {3.51, ""}};
  for (const auto& c : cases) EXPECT_EQ(m.FindBinVf(1, c.v), c.bin) << c.v;
  // The settings file fills chip 1 only; other chips and chip numbers find nothing.
  EXPECT_EQ(m.FindBinVf(2, 3.05), "");
  EXPECT_EQ(m.FindBinVf(0, 3.05), "");
  EXPECT_EQ(m.FindBinVf(5, 3.05), "");
  EXPECT_EQ(m.FindBinVf(1, std::numeric_limits<double>::quiet_NaN()), "");
  // Empty model: nothing, no crash.
  EXPECT_EQ(BinModel().FindBinTc(1, 5000), "");
  EXPECT_EQ(BinModel().FindBinXY(1, 0.3, 0.3), "");
}

TEST_F(BinIni, ValuesAreReadNumberByNumberEachFollowedByAComma) {
  struct Case {
    const char* desc;
    const char* value;
    bool enabled;
    double min, max;
  } cases[] = {
      {"editor format", "    3.00,    3.10,", true, 3.0, 3.1},
      {"blanks around numbers", "  3 ,  4 ,", true, 3, 4},
      {"extra numbers ignored", "1,2,3,", true, 1, 2},
      {"exponent", "1e1,2E1,", true, 10, 20},
      {"no comma after the last number", "3.00,3.10", false, 0, 0},
      {"not a number", "3.0,abc,", false, 0, 0},
      {"one number", "3.0,", false, 0, 0},
      {"empty between commas", "3.0,,", false, 0, 0},
      {"decimal comma", "3,5;4,0,", false, 0, 0},
      {"infinity", "inf,4,", false, 0, 0},
      {"hexadecimal", "0x10,4,", false, 0, 0},
      {"junk bytes", "\xE2\x96\xA0,4,", false, 0, 0},
      {"empty", "", false, 0, 0},
  };
  for (const auto& c : cases) {
    BinModel m = Load(std::string("[SortTc]\nK=") + c.value + "\n");
    const auto& rows = m.Tables().aryFxSw[0];
    ASSERT_EQ(rows.size(), 1u) << c.desc;
    EXPECT_EQ(rows[0].name, "K") << c.desc;  // the name is kept even when the row is not read
    EXPECT_EQ(rows[0].enabled, c.enabled) << c.desc;
    EXPECT_EQ(rows[0].object, c.enabled ? "chip 1" : "") << c.desc;
    EXPECT_DOUBLE_EQ(rows[0].min, c.min) << c.desc;
    EXPECT_DOUBLE_EQ(rows[0].max, c.max) << c.desc;
    EXPECT_EQ(m.BinParamEnabled(1)[1], c.enabled) << c.desc;
    EXPECT_EQ(m.CombinedBinCodes().size(), c.enabled ? 1u : 0u) << c.desc;
  }
}

TEST_F(BinIni, DamagedLinesAndOddKeysDoNotDisturbTheRest) {
  BinModel m = Load(
      "[sortvf]\n"  // section names match without regard to case
      "garbage line without equals sign\n"
      "; a comment=1,2,\n"
      "\x01\x02\x03\n"
      "a=1.00,2.00,\n"
      "A=5.00,6.00,\n"  // the same key again (case-blind): the first one counts
      "=7,8,\n"
      "白光=2.00,3.00,\n"
      "[Other]\n"
      "b=3.00,4.00,\n");
  EXPECT_EQ(m.FindBinVf(1, 1.5), "a");
  EXPECT_EQ(m.FindBinVf(1, 5.5), "");
  EXPECT_EQ(m.FindBinVf(1, 2.5), "白光");  // GBK on disk, UTF-8 in the model
  EXPECT_EQ(m.CombinedBinCodes().ToVector(), (std::vector<std::string>{"a", "白光"}));
}

TEST_F(BinIni, XYRowsNeedEightNumbersInFourCornerModeAndTwelveInSix) {
  const std::string ini =
      "[SortXY]\n"
      "Q=  0.3000,  0.3000,  0.3100,  0.3000,  0.3100,  0.3100,  0.3000,  0.3100,\n"
      "H=  0.4000,  0.4000,  0.4200,  0.4000,  0.4300,  0.4100,  0.4200,  0.4200,  0.4000,  0.4200,  0.3900,  "
      "0.4100,\n";
  BinModel four = Load(ini, 1);
  EXPECT_TRUE(four.Tables().aryFxSp[0][0].enabled);
  EXPECT_TRUE(four.Tables().aryFxSp[0][1].enabled);
  EXPECT_EQ(four.FindBinXY(1, 0.305, 0.305), "Q");
  EXPECT_EQ(four.FindBinXY(1, 0.42, 0.41), "H");  // inside the quadrilateral of H's first four corners
  EXPECT_EQ(four.FindBinXY(1, 0.395, 0.41), "");  // only in H's hexagon
  EXPECT_EQ(four.CombinedBinTexts().ToVector(),
            (std::vector<std::string>{"(chip 1XY:0.3000 0.3000;0.3100 0.3000;0.3100 0.3100;0.3000 0.3100)",
                                      "(chip 1XY:0.4000 0.4000;0.4200 0.4000;0.4300 0.4100;0.4200 0.4200)"}));

  BinModel six = Load(ini, 2);
  EXPECT_FALSE(six.Tables().aryFxSp[0][0].enabled);
  EXPECT_TRUE(six.Tables().aryFxSp[0][1].enabled);
  EXPECT_EQ(six.FindBinXY(1, 0.305, 0.305), "");
  EXPECT_EQ(six.FindBinXY(1, 0.395, 0.41), "H");
  EXPECT_EQ(six.Tempdb(), 2);
  EXPECT_EQ(six.CombinedBinTexts()[0],
            "(chip 1XY:0.4000 0.4000;0.4200 0.4000;0.4300 0.4100;0.4200 0.4200;0.4000 0.4200;0.3900 0.4100)");
}

TEST_F(BinIni, XYLookupOnOverlapsAndSharedEdges) {
  // Two cells side by side sharing the edge x = 0.31, and a third overlapping both.
  BinModel m = Load(
      "[SortXY]\n"
      "L=0.30,0.30,0.31,0.30,0.31,0.31,0.30,0.31,\n"
      "R=0.31,0.30,0.32,0.30,0.32,0.31,0.31,0.31,\n"
      "Over=0.29,0.29,0.33,0.29,0.33,0.33,0.29,0.33,\n"
      "Off=0.50,0.50,0.60,0.50,0.60,0.60,0.50,0.60\n");  // damaged: disabled, never matches
  EXPECT_EQ(m.FindBinXY(1, 0.305, 0.305), "L");
  EXPECT_EQ(m.FindBinXY(1, 0.31, 0.305), "R");    // on the shared edge: the cell to its right
  EXPECT_EQ(m.FindBinXY(1, 0.31, 0.31), "Over");  // upper edge of both: neither; the overlapping bin
  EXPECT_EQ(m.FindBinXY(1, 0.30, 0.30), "L");     // lower-left corner is inside
  EXPECT_EQ(m.FindBinXY(1, 0.295, 0.295), "Over");
  EXPECT_EQ(m.FindBinXY(1, 0.55, 0.55), "");
  // The same rule serves the rule table's polygon.
  m.CsvPolygon().push_back({0.30, 0.30, 0.31, 0.30, 0.31, 0.31, 0.30, 0.31, 0, 0, 0, 0});
  EXPECT_TRUE(m.PointInCustomPolygon(0.30, 0.305));
  EXPECT_FALSE(m.PointInCustomPolygon(0.31, 0.305));
  m.CsvPolygon().clear();
  EXPECT_FALSE(m.PointInCustomPolygon(0.305, 0.305));
}

TEST_F(BinIni, CombinedCodesTextsAndFlagsOfAFullLoad) {
  BinModel m = Load(
      "[SortRa]\nR1=  80,  90,\n"
      "[SortTc]\nT1=    4000,    4500,\n"
      "[Sortfb]\nP1=   450.0,   460.0,\n"
      "[Sortzb]\nD1=   455.5,   456.5,\n"
      "[SortXY]\nX1=0.30,0.30,0.31,0.30,0.31,0.31,0.30,0.31,\n"
      "[Sortlm]\nF1=  10.000,  15.000,\n"
      "[SortVF]\nV1=    3.00,    3.10,\nV2=    3.10,    3.20,\n");
  EXPECT_EQ(m.CombinedBinCodes().ToVector(), (std::vector<std::string>{"V1F1X1D1P1T1R1", "V2F1X1D1P1T1R1"}));
  EXPECT_EQ(m.CombinedBinNumbers().ToVector(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(m.CombinedBinTexts()[1],
            "(chip 1Vf:3.10-3.20)(chip 1φv:10.00-15.00)"
            "(chip 1XY:0.3000 0.3000;0.3100 0.3000;0.3100 0.3100;0.3000 0.3100)"
            "(chip 1maxr:455.50-456.50)(chip 1pmaxr:450.00-460.00)(chip 1te:4000.00-4500.00)(chip 1te:80.00-90.00)");
  for (int f = 0; f < 8; ++f) EXPECT_TRUE(m.BinParamEnabled(1)[static_cast<size_t>(f)]) << f;
  for (int chip = 2; chip <= 4; ++chip) EXPECT_FALSE(m.BinParamEnabled(chip)[0]);
  EXPECT_TRUE(m.LastLoadReport().empty());
}

TEST_F(BinIni, TwoVfAndThreeRaBinsMakeSixCodesAndEmptySectionsAddNothing) {
  BinModel m = Load(
      "[SortVF]\nV1=3.0,3.1,\nV2=3.1,3.2,\n"
      "[SortRa]\nR1=70,80,\nR2=80,90,\nR3=90,100,\n"
      "[SortTc]\nT1=\nT2=   \n");
  EXPECT_EQ(m.CombinedBinCodes().ToVector(),
            (std::vector<std::string>{"V1R1", "V1R2", "V1R3", "V2R1", "V2R2", "V2R3"}));
  EXPECT_FALSE(m.BinParamEnabled(1)[BinFlagIndex(BinItem::Tc)]);
  EXPECT_EQ(m.Tables().aryFxSw[0].size(), 2u);  // rows kept, disabled
  // Grading: the number is the position in the list.
  BinValues v;
  v.vf = 3.15;
  v.ra = 85;
  CombinedGrade g = m.GradeCombined(1, v);
  EXPECT_EQ(g.code, "V2R2");
  EXPECT_EQ(g.number, 5);
  EXPECT_EQ(m.CombinedBinCodes()[static_cast<size_t>(g.number - 1)], g.code);
  // A quantity without a bin fails and leaves a partial code.
  v.vf = 9;
  g = m.GradeCombined(1, v);
  EXPECT_EQ(g.code, "R2");
  EXPECT_TRUE(g.failed[static_cast<size_t>(BinItem::Vf)]);
  EXPECT_FALSE(g.found());
}

TEST_F(BinIni, GradeNumbersStayRightWhenCodesCollideAndTheLoadSaysSo) {
  // "1"+"12" and "11"+"2" both read "112".
  BinModel m = Load(
      "[SortVF]\n1=1,1.9,\n11=11,11.9,\n"
      "[Sortlm]\n2=2,2.9,\n12=12,12.9,\n");
  ASSERT_EQ(m.LastLoadReport().size(), 1u);
  const BinLoadIssue& issue = m.LastLoadReport()[0];
  EXPECT_EQ(issue.kind, BinLoadIssue::Kind::CodeCollision);
  EXPECT_NE(issue.text.find("“112”"), std::string::npos) << issue.text;
  EXPECT_NE(issue.english.find("numbers 2 and 3"), std::string::npos) << issue.english;
  BinValues v;
  v.vf = 11.5;
  v.flux = 2.5;
  CombinedGrade g = m.GradeCombined(1, v);
  EXPECT_EQ(g.code, "112");
  EXPECT_EQ(g.number, 3);  // Vf bin 2 ("11"), flux bin 1 ("2"); a search of the codes would give 2
  v.vf = 1.5;
  v.flux = 12.5;
  EXPECT_EQ(m.GradeCombined(1, v).number, 2);
}

TEST_F(BinIni, ReloadReplacesEverythingAndAMissingFileLeavesNothing) {
  BinModel m = Load("[SortVF]\nA=1,2,\nB=2,3,\n[SortRa]\nR=1,100,\n");
  EXPECT_EQ(m.FindBinVf(1, 2.5), "B");
  EXPECT_EQ(m.CombinedBinCodes().size(), 2u);
  auto p = dir_.WriteGbk("KQB7100.ini", "[SortVF]\nA=1,2,\nB=\n");
  m.LoadBinsFromIni(p, BinOptions{});
  EXPECT_EQ(m.FindBinVf(1, 2.5), "");
  EXPECT_FALSE(m.Tables().aryFxZy[0][1].enabled);
  EXPECT_FALSE(m.BinParamEnabled(1)[BinFlagIndex(BinItem::Ra)]);
  EXPECT_EQ(m.CombinedBinCodes().ToVector(), std::vector<std::string>{"A"});

  EXPECT_EQ(m.LoadBinsFromIni(dir_.path() / "missing.zst", BinOptions{}), 0);
  EXPECT_EQ(m.CombinedBinCodes().size(), 0u);
  EXPECT_TRUE(m.Tables().aryFxZy[0].empty());
  EXPECT_FALSE(m.BinParamEnabled(1)[0]);
  EXPECT_TRUE(m.LastLoadReport().empty());
}

TEST_F(BinIni, ASectionYieldsAtMost5002BinsAndSaysWhatItLeftOut) {
  std::string ini = "[SortTc]\n";
  for (int i = 0; i < 5010; ++i)
    ini += "T" + std::to_string(i) + "=" + std::to_string(i) + "," + std::to_string(i) + ".5,\n";
  BinModel m = Load(ini);
  EXPECT_EQ(m.Tables().aryFxSw[0].size(), 5010u);
  EXPECT_EQ(m.CombinedBinCodes().size(), 5002u);
  EXPECT_EQ(m.FindBinTc(1, 5001.2), "T5001");
  EXPECT_EQ(m.FindBinTc(1, 5002.2), "");
  ASSERT_EQ(m.LastLoadReport().size(), 1u);
  EXPECT_EQ(m.LastLoadReport()[0].kind, BinLoadIssue::Kind::SectionTruncated);
  EXPECT_NE(m.LastLoadReport()[0].english.find("[SortTc]"), std::string::npos);
  EXPECT_NE(m.LastLoadReport()[0].english.find("the 8 after"), std::string::npos);
}

// Many bins per quantity: the combined list costs its bins, not their product.
TEST_F(BinIni, LargeTablesCombineWithoutListingTheProduct) {
  std::string ini;
  for (const char* s : {"SortVF", "Sortlm", "SortRa"}) {
    ini += std::string("[") + s + "]\n";
    for (int i = 0; i < 1500; ++i)
      ini += std::string(1, s[4]) + std::to_string(i) + "=" + std::to_string(i) + "," + std::to_string(i) + ".5,\n";
  }
  BinModel m = Load(ini);
  EXPECT_EQ(m.CombinedBinCodes().size(), 0u);  // 1500^3 is more than a bin number can count
  ASSERT_EQ(m.LastLoadReport().size(), 1u);
  EXPECT_EQ(m.LastLoadReport()[0].kind, BinLoadIssue::Kind::TooManyCombined);
  BinValues v;
  v.vf = 3.2;
  v.flux = 7.1;
  v.ra = 80.2;
  EXPECT_FALSE(m.GradeCombined(1, v).found());  // no numbering: the "other" reject bin, as the caller decides

  // Three quantities of 1000 bins: a billion codes, produced on demand.
  ini.clear();
  for (const char* s : {"SortVF", "Sortlm", "SortRa"}) {
    ini += std::string("[") + s + "]\n";
    for (int i = 0; i < 1000; ++i)
      ini += std::string(1, s[4]) + std::to_string(i) + "=" + std::to_string(i) + "," + std::to_string(i) + ".5,\n";
  }
  m = Load(ini);
  ASSERT_EQ(m.CombinedBinCodes().size(), 1'000'000'000u);
  EXPECT_TRUE(m.LastLoadReport().empty());
  CombinedGrade g = m.GradeCombined(1, v);
  EXPECT_EQ(g.code, "V3l7R80");
  EXPECT_EQ(g.number, 3'007'080 + 1);
  EXPECT_EQ(m.CombinedBinCodes()[3'007'080], "V3l7R80");
  auto rows = m.CombinedBinRows(3'007'080);
  EXPECT_EQ(rows[static_cast<size_t>(BinItem::Vf)], 3u);
  EXPECT_EQ(rows[static_cast<size_t>(BinItem::Flux)], 7u);
  EXPECT_EQ(rows[static_cast<size_t>(BinItem::Ra)], 80u);
  EXPECT_FALSE(rows[static_cast<size_t>(BinItem::XY)]);
}

TEST_F(BinIni, RejectBinsAndSysParaInTheirFixedOrder) {
  auto p = dir_.WriteGbk("KQB7100.ini",
                         "[Substandard]\n"
                         "Vf=61\nΦv=62\nX,Y=63\nλd=abc\nλp=\nTc=66\nIr=67\nother=68\n"  // Ra missing
                         "[SysPara]\n"
                         "V2R1=7\nV1R1=3\nV1R2=\nV1R3=x\n");
  BinModel m;
  m.LoadRejectBins(p);
  EXPECT_EQ(m.RejectBins(), (std::array<int, 9>{61, 62, 63, 70, 70, 66, 67, 68, 70}));
  EXPECT_EQ(m.RejectBin(RejectKind::Flux), 62);
  EXPECT_EQ(m.SysParaKeys(), (std::vector<std::string>{"V2R1", "V1R1", "V1R2", "V1R3"}));
  EXPECT_EQ(m.SysParaList(), (std::vector<std::string>{"7", "3", "", "x"}));
  // A missing file: every reject bin 70, empty lists.
  m.LoadRejectBins(dir_.path() / "none.ini");
  EXPECT_EQ(m.RejectBins(), (std::array<int, 9>{70, 70, 70, 70, 70, 70, 70, 70, 70}));
  EXPECT_TRUE(m.SysParaKeys().empty());
}

TEST_F(BinIni, OptionsComeFromDian) {
  auto p = dir_.WriteGbk("KQB7100.ini", "[Dian]\ntempdb=2\n");
  EXPECT_EQ(ReadBinOptions(IniFile(p)).tempdb, 2);
  EXPECT_EQ(ReadBinOptions(IniFile(dir_.path() / "none.ini")).tempdb, 1);
}

TEST_F(BinIni, TextsDoNotFollowTheProcessLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  BinModel m = Load("[SortTc]\nT=    4000,    4500,\n");
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(m.CombinedBinTexts()[0], "(chip 1te:4000.00-4500.00)");
}

TEST(CsvField, FieldsAsTheRuleTableReadsThem) {
  struct Case {
    const char* line;
    int n;
    const char* field;
  } cases[] = {
      {"a,b,c", 1, "a"},       {"a,b,c", 2, "b"}, {"a,b,c", 3, "c"}, {"a,b,c", 4, ""}, {"a,b,c,", 3, "c"},
      {"a,b", 3, ""},          {"", 1, ""},       {",,x", 3, "x"},   {"a", 1, "a"},    {" a , b", 2, " b"},
      {"\"x,y\",z", 1, "\"x"}, {"a,b", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.line, c.n), c.field) << c.line << " #" << c.n;
}

}  // namespace
}  // namespace kqb
