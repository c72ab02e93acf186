#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/binning/bin_model.h"
#include "app/binning/result_grading.h"
#include "app/binning/tests/bin_test_util.h"

namespace kqb {
namespace {

using kqb::testing::TempDir;

constexpr const char* kSubstandard =
    "[Substandard]\nVf=61\nΦv=62\nX,Y=63\nλd=64\nλp=65\nTc=66\nIr=67\nother=68\nRa=69\n";

class Grading : public ::testing::Test {
 protected:
  BinModel Load(const std::string& ini, int tempdb = 1) {
    BinModel m;
    auto p = dir_.WriteGbk("KQB7100.ini", ini + kSubstandard);
    EXPECT_EQ(m.LoadBinsFromIni(p, BinOptions{tempdb}), 0);
    m.LoadRejectBins(p);
    return m;
  }
  TempDir dir_;
};

// ---- the low-flux rule ----

TEST(LowFlux, LimitIsNotLowAndClearingKeepsSpectrumRAndNothingElse) {
  EXPECT_FALSE(IsLowFlux(5.0, 5));
  EXPECT_TRUE(IsLowFlux(4.999, 5));
  EXPECT_FALSE(IsLowFlux(0.0, 0));
  ResultRecord r;
  for (int i = 0; i < rr::kCount; ++i) r[i] = i + 1;
  ClearNoLightValues(r);
  for (int i = 0; i < rr::kCount; ++i) {
    const bool cleared = i < rr::kSpectrum || i == rr::kFlux || i == rr::kIntensity || i == rr::kPower;
    EXPECT_EQ(r[i], cleared ? 0.0 : i + 1) << i;
  }
}

// ---- combined-bin mode ----

TEST_F(Grading, CombinedVerdictsFollowTheirFixedOrder) {
  BinModel m = Load(
      "[SortVF]\nV1=3.00,3.10,\nV2=3.10,3.20,\n"
      "[Sortlm]\nF1=10,15,\n"
      "[SortXY]\nX1=0.30,0.30,0.31,0.30,0.31,0.31,0.30,0.31,\n"
      "[SortTc]\nT1=4000,4500,\n"
      "[SortRa]\nR1=80,90,\n");
  GradingSettings s;
  s.zuhe = 2;
  s.ifldl = 1;
  s.ldlmin = 0;
  s.ldlmax = 10;
  s.Vfmin = 0;
  s.vfmax = 100;  // window out of the way
  const GradingValues good{3.05, 12, 0.305, 0.305, 0, 0, 4200, 85, 1};
  struct Case {
    const char* desc;
    double GradingValues::*field;
    double value;
    int number;
    int state;
    const char* name;
  } cases[] = {
      {"all found", nullptr, 0, -1, kSortPass, "V1F1X1T1R1"},
      {"leakage first", &GradingValues::leakage, 11, 67, kSortReject, "V1F1X1T1R1"},
      {"Vf", &GradingValues::vf, 2.0, 61, kSortReject, "F1X1T1R1"},
      {"flux", &GradingValues::flux, 20, 62, kSortReject, "V1X1T1R1"},
      {"XY", &GradingValues::x, 0.4, 63, kSortReject, "V1F1T1R1"},
      {"Tc", &GradingValues::tc, 3000, 66, kSortReject, "V1F1X1R1"},
      {"Ra", &GradingValues::ra, 50, 69, kSortReject, "V1F1X1T1"},
  };
  const auto codes = m.CombinedBinCodes().ToVector();
  for (const Case& c : cases) {
    GradingValues v = good;
    if (c.field) v.*c.field = c.value;
    BinDecision d = DecideCombined(m, s, v);
    int want = c.number;
    if (want < 0) want = static_cast<int>(std::find(codes.begin(), codes.end(), c.name) - codes.begin()) + 1;
    EXPECT_EQ(d.number, want) << c.desc;
    EXPECT_EQ(d.state, c.state) << c.desc;
    EXPECT_EQ(d.name, c.name) << c.desc;
  }
  // Two failures: the earlier quantity of the code order decides.
  GradingValues v = good;
  v.flux = 20;
  v.tc = 3000;
  EXPECT_EQ(DecideCombined(m, s, v).number, 62);
  // Leakage and Vf both failing: the leakage reject bin.
  v = good;
  v.vf = 2.0;
  v.leakage = 50;
  EXPECT_EQ(DecideCombined(m, s, v).number, 67);
}

TEST_F(Grading, CombinedVfWindowReplacesOnlyTheNumber) {
  BinModel m = Load("[SortVF]\nV1=3.00,3.10,\n[SortRa]\nR1=80,90,\n");
  GradingSettings s;  // window 3.0 .. 3.5, vfbin 80
  s.zuhe = 2;
  s.Vfmin = 3.06;
  GradingValues v{3.05, 0, 0, 0, 0, 0, 0, 85, 0};
  BinDecision d = DecideCombined(m, s, v);
  EXPECT_EQ(d.number, 80);
  EXPECT_EQ(d.state, kSortPass);
  EXPECT_EQ(d.name, "V1R1");
  EXPECT_TRUE(d.vfWindow);
  // A reject outside the window stays a reject, numbered vfbin.
  v.ra = 10;
  d = DecideCombined(m, s, v);
  EXPECT_EQ(d.number, 80);
  EXPECT_EQ(d.state, kSortReject);
  // Window edges are inside.
  s.Vfmin = 3.05;
  s.vfmax = 3.05;
  EXPECT_FALSE(DecideCombined(m, s, v).vfWindow);
}

TEST_F(Grading, CombinedWithNothingEnabledGivesOtherOrTheLeakageBin) {
  BinModel m = Load("");
  GradingSettings s;
  s.zuhe = 2;
  GradingValues v{3.2, 100, 0.3, 0.3, 0, 0, 5000, 80, 5};
  BinDecision d = DecideCombined(m, s, v);
  EXPECT_EQ(d.number, 68);
  EXPECT_EQ(d.name, "");
  EXPECT_EQ(d.state, kSortReject);
  // Deviation mode: |IR - standard| exactly at the deviation passes, beyond it fails.
  s.ifldl = 1;
  s.showmoshi = 2;
  s.ldlstand = 4;
  s.ldlpiancha = 1;
  EXPECT_EQ(DecideCombined(m, s, v).number, 68);
  v.leakage = 5.5;
  EXPECT_EQ(DecideCombined(m, s, v).number, 67);
  // Leakage not judged: no effect.
  s.ifldl = 0;
  EXPECT_EQ(DecideCombined(m, s, v).number, 68);
}

// ---- rule-table mode ----

// A rule row: bin number, name, then the limits in file order.
std::string Row(const std::string& no, const std::string& name, const std::string& vf, const std::string& flux,
                const std::string& xy, const std::string& dom, const std::string& peak, const std::string& tc,
                const std::string& ra) {
  return "1,chip 1," + no + "," + name + "," + vf + "," + flux + "," + xy + "," + dom + "," + peak + "," + tc + "," +
         ra + ",";
}
const std::string kSquare = "0.30,0.30,0.31,0.30,0.31,0.31,0.30,0.31,,,,";  // four corners, six-corner fields empty
const std::string kAny = "0,100000";

std::vector<std::string> Table(std::vector<std::string> rows) {
  rows.insert(rows.begin(), {"分选规则", "序号,晶片,箱号,名称,..."});
  return rows;
}

GradingSettings Switches(const std::string& on) {
  GradingSettings s;
  for (char c : on) {
    switch (c) {
      case '1': s.bj1 = true; break;
      case '2': s.bj2 = true; break;
      case '3': s.bj3 = true; break;
      case '4': s.bj4 = true; break;
      case '5': s.bj5 = true; break;
      case '6': s.bj6 = true; break;
      case '7': s.bj7 = true; break;
    }
  }
  return s;
}

TEST_F(Grading, RuleTableCases) {
  BinModel m = Load("");
  const auto rows = Table({
      Row("5", "A", "3.0,3.1", "0.1,0.2", kSquare, kAny, kAny, "4000,4500", "80,90"),
      Row("6", "B", "3.2,3.3", "0.01,0.02", kSquare, kAny, kAny, "5000,5500", "70,80"),
      Row("0", "Z", "3.4,3.5", "0.3,0.4", kSquare, kAny, kAny, "3000,3500", "60,70"),
  });
  const GradingValues base{3.05, 150, 0.305, 0.305, 455, 450, 4200, 85, 1};
  struct Case {
    const char* desc;
    const char* switches;
    GradingValues v;
    int ifldl;
    int number;
    int state;
    const char* name;
  } cases[] = {
      {"all off: first data row", "", {9, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 5, kSortPass, "A"},
      {"flux in klm: 150 lm in 0.1..0.2", "1356", base, 0, 5, kSortPass, "A"},
      {"second row", "1357", {3.25, 15, 0, 0, 0, 0, 5200, 75, 0}, 0, 6, kSortPass, "B"},
      {"Vf of row 1, flux of row 2: no single row", "35", {3.05, 15, 0, 0, 0, 0, 0, 0, 0}, 0, 68, kSortReject, ""},
      {"Vf nowhere", "35", {2.0, 150, 0, 0, 0, 0, 0, 0, 0}, 0, 61, kSortReject, ""},
      {"XY outside", "6", {0, 0, 0.5, 0.5, 0, 0, 0, 0, 0}, 0, 63, kSortReject, ""},
      {"matched row with bin 0", "5", {3.45, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 68, kSortReject, "Z"},
      {"Tc before leakage", "17", {0, 0, 0, 0, 0, 0, 100, 85, 50}, 1, 66, kSortReject, ""},
      {"leakage before Ra", "17", {0, 0, 0, 0, 0, 0, 4200, 10, 50}, 1, 67, kSortReject, ""},
      {"Ra after leakage passed", "17", {0, 0, 0, 0, 0, 0, 4200, 10, 1}, 1, 69, kSortReject, ""},
      // A matching row is not overruled by the leakage: the rule table has no leakage column, and the run's own
      // verdict carries the leakage judgement.
      {"leakage not part of the row test", "5", {3.05, 0, 0, 0, 0, 0, 0, 0, 50}, 1, 5, kSortPass, "A"},
      // The forward-voltage window of the combined mode does not apply here.
      {"no Vf window", "5", {3.45, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 68, kSortReject, "Z"},
  };
  for (const Case& c : cases) {
    GradingSettings s = Switches(c.switches);
    s.ifldl = c.ifldl;
    s.ldlmax = 10;
    s.Vfmin = 3.0;
    s.vfmax = 3.01;
    BinDecision d = DecideRuleTable(m, s, c.v, rows);
    EXPECT_EQ(d.number, c.number) << c.desc;
    EXPECT_EQ(d.state, c.state) << c.desc;
    EXPECT_EQ(d.name, c.name) << c.desc;
    EXPECT_FALSE(d.vfWindow) << c.desc;
  }
}

TEST_F(Grading, RuleTableWithOnlyHeaderLinesGivesTheFirstSwitchedOnCriterionsBin) {
  BinModel m = Load("");
  const GradingValues v{3.05, 150, 0.305, 0.305, 455, 450, 4200, 85, 50};
  struct Case {
    const char* switches;
    int ifldl;
    int number;
  } cases[] = {{"71", 0, 66}, {"7", 1, 67}, {"7", 0, 69}, {"", 0, 68}, {"", 1, 67}, {"246", 0, 63}};
  for (const Case& c : cases) {
    GradingSettings s = Switches(c.switches);
    s.ifldl = c.ifldl;
    EXPECT_EQ(DecideRuleTable(m, s, v, Table({})).number, c.number) << c.switches;
    EXPECT_EQ(DecideRuleTable(m, s, v, {"only one line"}).number, c.number) << c.switches;
  }
}

TEST_F(Grading, RuleTableXYReadsTheCornersOfTheCornerModeOnly) {
  const auto rows = Table({Row("7", "Q", kAny, kAny, kSquare, kAny, kAny, kAny, kAny), ""});
  const GradingValues in{0, 0, 0.305, 0.305, 0, 0, 0, 0, 0};
  // Four corners: the empty six-corner fields are not read.
  EXPECT_EQ(DecideRuleTable(Load("", 1), Switches("6"), in, rows).number, 7);
  // Six corners: the empty fields are needed, and the failure names line and column.
  try {
    DecideRuleTable(Load("", 2), Switches("6"), in, rows);
    FAIL() << "no error";
  } catch (const RuleTableError& e) {
    EXPECT_NE(std::string(e.what()).find("第 3 行第 17 列"), std::string::npos) << e.what();
  }
}

TEST_F(Grading, RuleTableBadNumbersFailOnlyWhereTheyAreNeeded) {
  BinModel m = Load("");
  const auto rows = Table({Row("8", "N", "abc,3.1", kAny, kSquare, kAny, kAny, kAny, kAny)});
  const GradingValues v{3.05, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_THROW(DecideRuleTable(m, Switches("5"), v, rows), RuleTableError);
  EXPECT_EQ(DecideRuleTable(m, Switches("7"), v, rows).number, 8);
  // A matching row whose bin number is no integer.
  EXPECT_THROW(DecideRuleTable(m, Switches(""), v, Table({Row("x", "N", kAny, kAny, kSquare, kAny, kAny, kAny, kAny)})),
               RuleTableError);
  // Blanks around numbers, as the editor writes them.
  EXPECT_EQ(DecideRuleTable(m, Switches("5"), v,
                            Table({Row("   9", "N", "    3.00,    3.10", kAny, kSquare, kAny, kAny, kAny, kAny)}))
                .number,
            9);
  EXPECT_EQ(RuleTableFailureDecision(m).number, 68);
  EXPECT_EQ(RuleTableFailureDecision(m).state, kSortReject);
}

TEST_F(Grading, RuleTableFileIsReadAsGbkLines) {
  auto p = dir_.WriteGbk("sdfenxuan.csv", "标题\n列\n1,chip 1,3,暖白,\n");
  EXPECT_EQ(ReadRuleTableLines(p), (std::vector<std::string>{"标题", "列", "1,chip 1,3,暖白,"}));
  EXPECT_THROW(ReadRuleTableLines(dir_.path() / "missing.csv"), RuleTableError);
}

// ---- efficacy and the row texts ----

TEST(FlowRow, TextsOfAKnownRecord) {
  ResultRecord r;
  r[rr::kCct] = 5000.4;
  r[rr::kDominant] = 455.25;  // exact binary half: rounded away from zero
  r[rr::kPeak] = 450.04;
  r[rr::kHalfWidth] = 20.0;
  r[rr::kX] = 0.31274;
  r[rr::kY] = 0.32918;
  r[rr::kRa] = 82.45;
  r[rr::kFlux] = 120;
  r.R(9) = -12.34;
  GradingSettings s;
  s.sewen = 4500;
  s.sewen2 = 5500;
  auto t = FlowRowMeasurementTexts(r, 350.0f, 3.1f, 1.234f, 256.789, "3.79", s);
  EXPECT_EQ(t, (std::vector<std::string>{"5000", "0", "455.3", "450.0", "20.0", "0.3127", "0.3292", "82.5", "120.000",
                                         "-12.3", "256.79", "3.100", "350.00", "1.085", "110.60", "3.79", "1.23"}));
  // Vf 0: efficacy text "0.00", efficacy 0; deviation mode stores efficacy - standard.
  t = FlowRowMeasurementTexts(r, 350.0f, 0.0f, 0.0f, 0, "", s);
  EXPECT_EQ(t[14], "0.00");
  EXPECT_EQ(t[13], "0.000");
  EXPECT_EQ(Efficacy(120, 0.0f, 350.0f), 0.0);
  EXPECT_NEAR(Efficacy(120, 3.1f, 350.0f), 110.599, 1e-3);
  s.showmoshi = 2;
  s.gglstand = 100;
  EXPECT_EQ(StoredEfficacy(s, 0), -100);
  s.showmoshi = 1;
  EXPECT_EQ(StoredEfficacy(s, 5), 5);
  EXPECT_EQ(FlowRowCaption(12, 7), "12_7");
}

TEST(FlowRow, FixedFormatRoundsHalvesAwayFromZero) {
  struct Case {
    double v;
    int d;
    const char* text;
  } cases[] = {{0.125, 2, "0.13"},  {-0.125, 2, "-0.13"},          {2.5, 0, "3"},          {99.5, 0, "100"},
               {9.995, 2, "10.00"}, {0.45675, 4, "0.4568"},        {0.25, 1, "0.3"},       {0.0, 2, "0.00"},
               {-0.001, 2, "0.00"}, {1234567.0, 3, "1234567.000"}, {0.99999, 4, "1.0000"}, {-4999.5, 0, "-5000"}};
  for (const Case& c : cases) EXPECT_EQ(FormatDecimal(c.v, c.d), c.text) << c.v;
  // A Qt program takes the user's locale; the texts do not follow it.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    EXPECT_EQ(FormatDecimal(3.25, 2), "3.25");
    EXPECT_EQ(FormatDecimal(1234.5, 1), "1234.5");
  }
  std::setlocale(LC_ALL, old.c_str());
}

TEST(FlowRow, BinColumnsAndLocalTime) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // 2024-05-01 08:09:10 UTC
  const auto t = std::chrono::system_clock::from_time_t(1714550950);
  EXPECT_EQ(FlowRowBinTexts(80, "V1R2", t), (std::vector<std::string>{"80", "V1R2", "24-05-01 08:09:10"}));
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace kqb
