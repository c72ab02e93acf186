// The sorting-parameter editor's writers: fixed formats byte for byte, all-or-nothing saves, the rule table as
// the result handler reads it, round trips through the bin model's loaders, export names.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>

#include "app/binning/bin_model.h"
#include "app/binning/grid_csv.h"
#include "app/binning/result_grading.h"
#include "app/binning/sort_params_io.h"
#include "app/binning/tests/bin_test_util.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/ini.h"

namespace kqb {
namespace {

using testing::TempDir;

std::string Bytes(const std::filesystem::path& p) { return ReadFileBytes(p).value_or("<missing>"); }

TEST(SortFormats, RangeAndXYValuesAreFixedWidth) {
  struct Case {
    BinItem item;
    double lo, hi;
    const char* want;
  } cases[] = {
      {BinItem::Vf, 3, 3.2, "    3.00,    3.20,"},
      {BinItem::Flux, 10, 15, "  10.000,  15.000,"},
      {BinItem::Dominant, 460, 461.25, "   460.0,   461.3,"},  // a tie: away from zero, as every shown number
      {BinItem::Peak, 520.04, 521, "   520.0,   521.0,"},
      {BinItem::Tc, 6000, 6020.4, "    6000,    6020,"},
      {BinItem::Ra, 80, 82.6, "      80,      83,"},
      {BinItem::Vf, -0.5, 123456.789, "   -0.50,123456.79,"},  // wider than 8: never cut
  };
  for (const Case& c : cases) EXPECT_EQ(EditorRangeValue(c.item, c.lo, c.hi), c.want) << c.want;
  std::array<double, 12> xy{};
  xy.fill(0.32);
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += "  0.3200,";
  EXPECT_EQ(EditorXYValue(xy), twelve);
}

SortGridsEdit SampleEdit() {
  SortGridsEdit e;
  e.vfmin = "2.9";
  e.vfmax = " 3.5 ";
  e.vfbin = "80";
  e.range[size_t(BinItem::Vf)] = {{"V1", "3", "3.2"}, {"V2", "3.2", "3.4"}, {"", "", ""}, {"V3", "3.4", ""}};
  e.range[size_t(BinItem::Flux)] = {{"L1", "10", "15"}};
  e.range[size_t(BinItem::Tc)] = {{"T1", "6000", "6020"}};
  e.range[size_t(BinItem::Ra)] = {{"R1", "80", "90"}};
  XYGridRow xy;
  xy.name = "A";
  const char* c[12] = {"0.3", "0.3", "0.3", "0.32", "0.32", "0.32", "0.32", "0.3", "0", "0", "0", "0"};
  for (int i = 0; i < 12; ++i) xy.xy[i] = c[i];
  e.xy = {xy};
  return e;
}

TEST(SortGridsSave, WritesTheSectionsByteForByteAndKeepsTheRest) {
  TempDir dir;
  const auto ini = dir.WriteGbk(
      "KQB7100.ini", "[Dian]\nzuhe=2\n; keep me\n[SortVF]\nold=1,2,\n[SortRa]\nR9=  1,  2,\n[其他]\n名=值\n");
  SortGridsSaved saved;
  const SortIoStatus st = SaveSortGrids(ini, SampleEdit(), "2026/12/19 08:30:00", &saved);
  ASSERT_TRUE(st.ok) << st.text;
  EXPECT_DOUBLE_EQ(saved.vfmin, 2.9);
  EXPECT_DOUBLE_EQ(saved.vfmax, 3.5);
  EXPECT_EQ(saved.vfbin, 80);
  std::string xy;
  for (const char* v : {"0.3000", "0.3000", "0.3000", "0.3200", "0.3200", "0.3200", "0.3200", "0.3000"})
    xy += std::string("  ") + v + ",";
  for (int i = 0; i < 4; ++i) xy += "  0.0000,";
  const std::string want =
      "[Dian]\r\nzuhe=2\r\n; keep me\r\n"
      "[其他]\r\n名=值\r\n"
      "[FENXUAN]\r\nTIME=2026/12/19 08:30:00\r\nVfmin=2.9\r\n"  // 3.5 and 80 are what the file reads already
      "[SortVF]\r\nV1=    3.00,    3.20,\r\nV2=    3.20,    3.40,\r\n"
      "[Sortlm]\r\nL1=  10.000,  15.000,\r\n"
      "[SortXY]\r\nA=" +
      xy +
      "\r\n"
      "[SortTc]\r\nT1=    6000,    6020,\r\n"
      "[SortRa]\r\nR1=      80,      90,\r\n";
  EXPECT_EQ(GbkToUtf8(Bytes(ini)), want);

  // What was saved is what the bin model loads; the Vf row without MAX is gone.
  BinModel model;
  model.LoadBinsFromIni(ini, BinOptions{1});
  const auto& vf = model.Tables().aryFxZy[0];
  ASSERT_EQ(vf.size(), 2u);
  EXPECT_TRUE(vf[1].enabled);
  EXPECT_DOUBLE_EQ(vf[1].max, 3.4);
  EXPECT_EQ(model.FindBinXY(1, 0.31, 0.31), "A");
  EXPECT_EQ(model.Combined().Count(), 2u * 1 * 1 * 1 * 1);
}

TEST(SortGridsSave, AFailureWritesNothing) {
  struct Case {
    const char* desc;
    void (*spoil)(SortGridsEdit&);
    const char* textPart;
  } cases[] = {
      {"bad Ra limit (last grid)", [](SortGridsEdit& e) { e.range[size_t(BinItem::Ra)][0].max = "9O"; }, "9O"},
      {"bad Vf window", [](SortGridsEdit& e) { e.vfmin = "3,0"; }, "3,0"},
      {"Vf bin not an integer", [](SortGridsEdit& e) { e.vfbin = "8.5"; }, "8.5"},
      {"XY row with X4..Y5 empty", [](SortGridsEdit& e) { e.xy[0].xy[11] = ""; }, "Y5"},
      {"names equal without regard to case", [](SortGridsEdit& e) { e.range[size_t(BinItem::Vf)][1].name = "v1"; },
       "v1"},
      {"name holding =", [](SortGridsEdit& e) { e.range[size_t(BinItem::Tc)][0].name = "T=1"; }, "T=1"},
      {"name starting with [", [](SortGridsEdit& e) { e.range[size_t(BinItem::Flux)][0].name = "[L"; }, "[L"},
      {"name holding a character GBK cannot hold (it would be written as ?)",
       [](SortGridsEdit& e) { e.range[size_t(BinItem::Vf)][0].name = "V\xF0\x9F\x98\x80"; }, "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto ini = dir.WriteGbk("KQB7100.ini", "[SortVF]\nold=    1.00,    2.00,\n[FENXUAN]\nTIME=x\n");
    const std::string before = Bytes(ini);
    SortGridsEdit e = SampleEdit();
    c.spoil(e);
    const SortIoStatus st = SaveSortGrids(ini, e, "2026/12/19 08:30:00");
    EXPECT_FALSE(st.ok) << c.desc;
    EXPECT_NE(st.text.find(c.textPart), std::string::npos) << c.desc << ": " << st.text;
    EXPECT_NE(st.english.find(c.textPart), std::string::npos) << c.desc << ": " << st.english;
    EXPECT_EQ(Bytes(ini), before) << c.desc;
  }
}

// Ra limits with decimals, as the range generator writes them, keep their decimals: 80.0-80.5 and 80.5-81.0 stay
// two bins, and a Ra of 80.7 is graded into the second, not into a first bin widened to 80-81.
TEST(SortGridsSave, RaLimitsKeepTheirDecimals) {
  TempDir dir;
  const auto ini = dir.WriteGbk("KQB7100.ini", "[Dian]\nzuhe=2\n");
  SortGridsEdit e = SampleEdit();
  e.range[size_t(BinItem::Ra)] = {
      {"R1", "80.0", "80.5"}, {"R2", "80.5", "81"}, {"R3", "81", "90.00"}, {"R4", "90.25", "95"}};
  const SortIoStatus st = SaveSortGrids(ini, e, "t");
  ASSERT_TRUE(st.ok) << st.text;
  const std::string bytes = Bytes(ini);
  EXPECT_NE(bytes.find("R1=    80.0,    80.5,\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("R2=    80.5,    81.0,\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("R3=      81,      90,\r\n"), std::string::npos) << bytes;  // whole numbers as ever
  EXPECT_NE(bytes.find("R4=   90.25,   95.00,\r\n"), std::string::npos) << bytes;
  BinModel model;
  model.LoadBinsFromIni(ini, BinOptions{});
  EXPECT_EQ(model.FindBinRa(1, 80.2), "R1");
  EXPECT_EQ(model.FindBinRa(1, 80.7), "R2");
  EXPECT_EQ(model.FindBinRa(1, 85), "R3");
}

TEST(SortGridsSave, AnUnwritableFileIsReported) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "KQB7100.ini");  // a folder in place of the file
  const SortIoStatus st = SaveSortGrids(dir.path() / "KQB7100.ini", SampleEdit(), "t");
  EXPECT_FALSE(st.ok);
}

GridRows RuleGrid() {
  GridRows g = RuleTableTitleRows(false);
  auto rule = [](std::vector<std::string> cells) {
    cells.resize(kRuleTableColumns);
    return cells;
  };
  // ordinal, free no., bin, name, Vf, Vf, flux, flux, x0..y5, λd, λd, λp, λp, Tc, Tc, Ra, Ra
  g.push_back(
      rule({"1",    "5",    "1", "W1", "2.8", "3.2", "0.010", "0.020", "0.30", "0.30", "0.30", "0.34", "0.34", "0.34",
            "0.34", "0.30", "",  "",   "",    "",    "",      "",      "",     "",     "",     "",     "70",   "80"}));
  g.push_back(rule({"2", "6", "2", "W2", "3.2", "3.6", "", "", "", "", "", "", "",   "",
                    "",  "",  "",  "",   "",    "",    "", "", "", "", "", "", "80", "90"}));
  return g;
}

TEST(RuleTable, FileIsByteExactAndReadByTheResultHandler) {
  TempDir dir;
  const auto ini = dir.WriteGbk("KQB7100.ini", "[SysPara]\nW1=5\n[Substandard]\nVf=1\n[Dian]\nzuhe=2\nbj1=1\n");
  const auto csv = dir.path() / "sdfenxuan.csv";
  GridRows g = RuleGrid();
  g.push_back(std::vector<std::string>(kRuleTableColumns));  // a trailing row with nothing but its ordinal
  g.back()[0] = "3";
  const std::array<std::string, kRejectKinds> reject{"71", "72", "73", "74", "75", "76", "77", "78", "x9"};
  RuleSaveResult res;
  const SortIoStatus st = SaveRuleTable(ini, csv, g, reject, 1, &res);
  ASSERT_TRUE(st.ok) << st.text;

  const std::string want =
      ",BIN NO.,,,VF(v),,Φv(lm),,\"X,Y\",,,,,,,,,,,,λd(nm),,λp(nm),,Tc(k),,Ra,\r\n"
      ",NO.,BIN,NAME,MIN,MAX,MIN,MAX,X0,Y0,X1,Y1,X2,Y2,X3,Y3,X4,Y4,X5,Y5,MIN,MAX,MIN,MAX,MIN,MAX,MIN,MAX\r\n"
      "1,5,1,W1,2.8,3.2,0.010,0.020,0.30,0.30,0.30,0.34,0.34,0.34,0.34,0.30,,,,,,,,,,,70,80\r\n"
      "2,6,2,W2,3.2,3.6,,,,,,,,,,,,,,,,,,,,,80,90\r\n";
  EXPECT_EQ(Bytes(csv), Utf8ToGbk(want));

  // The last rule row decides the switches (W2: Vf and Ra); the empty row decides nothing.
  EXPECT_EQ(res.bj, (std::array<bool, 7>{false, false, false, false, true, false, true}));
  IniFile back(ini);
  EXPECT_FALSE(back.SectionExists("SysPara"));
  EXPECT_EQ(back.ReadSection("Substandard").size(), 9u);
  EXPECT_EQ(back.ReadString("Substandard", "Φv", ""), "72");
  EXPECT_EQ(back.ReadString("Dian", "zuhe", ""), "1");
  EXPECT_EQ(back.ReadString("Dian", "bj1", ""), "0");
  EXPECT_EQ(back.ReadString("Dian", "bj5", ""), "1");
  EXPECT_EQ(back.ReadString("Dian", "bj7", ""), "1");

  // The reject texts are kept as typed; the loader reads a text that is no integer as 70.
  BinModel model;
  model.LoadRejectBins(ini);
  EXPECT_EQ(model.RejectBin(RejectKind::Flux), 72);
  EXPECT_EQ(model.RejectBin(RejectKind::Ra), 70);

  // The result handler's reader takes the rules from the third line on.
  const auto lines = ReadRuleTableLines(csv);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(CsvField(lines[3], 4), "W2");
  EXPECT_EQ(CsvField(lines[3], 28), "90");
  GradingSettings s;
  s.bj5 = res.bj[4];
  s.bj7 = res.bj[6];
  GradingValues v;
  v.vf = 3.4;
  v.ra = 85;
  EXPECT_EQ(DecideRuleTable(model, s, v, lines).name, "W2");
}

TEST(RuleTable, LastRowWithEmptyRaSwitchesRaOff) {
  GridRows g = RuleGrid();
  g[3][26] = "";
  EXPECT_FALSE(RuleCriterionSwitches(g)[6]);
  EXPECT_TRUE(RuleCriterionSwitches(RuleGrid())[6]);
  // XY counts the first four corners only.
  GridRows onlyXY = RuleTableTitleRows(false);
  onlyXY.push_back(RuleGrid()[2]);
  EXPECT_TRUE(RuleCriterionSwitches(onlyXY)[5]);
  EXPECT_TRUE(RuleCriterionSwitches(onlyXY)[2]);   // flux
  EXPECT_FALSE(RuleCriterionSwitches(onlyXY)[0]);  // Tc
}

TEST(RuleTable, ACellTheResultHandlerWouldSplitIsRefused) {
  TempDir dir;
  const auto ini = dir.WriteGbk("KQB7100.ini", "[Dian]\nzuhe=2\n");
  const auto csv = dir.WriteGbk("sdfenxuan.csv", "old rules\n");
  const std::string iniBefore = Bytes(ini), csvBefore = Bytes(csv);
  for (const char* name : {"W,1", "W\"1", "W\n1"}) {
    GridRows g = RuleGrid();
    g[3][3] = name;
    const SortIoStatus st = SaveRuleTable(ini, csv, g, {}, 1);
    EXPECT_FALSE(st.ok) << name;
    EXPECT_NE(st.text.find("第 2 条规则第 4 列"), std::string::npos) << st.text;
    EXPECT_EQ(Bytes(ini), iniBefore);
    EXPECT_EQ(Bytes(csv), csvBefore);
  }
  // The combined mode grades by the bin codes, not by this file: it is written, the cell quoted.
  GridRows g = RuleGrid();
  g[3][3] = "W,1";
  ASSERT_TRUE(SaveRuleTable(ini, csv, g, {}, 2).ok);
  EXPECT_NE(Bytes(csv).find(",\"W,1\","), std::string::npos);
}

TEST(RuleTable, SettingsFileFailurePutsTheOldRuleTableBack) {
  TempDir dir;
  const auto csv = dir.WriteGbk("sdfenxuan.csv", "old rules\n");
  const std::string before = Bytes(csv);
  std::filesystem::create_directories(dir.path() / "KQB7100.ini");
  const SortIoStatus st = SaveRuleTable(dir.path() / "KQB7100.ini", csv, RuleGrid(), {}, 1);
  EXPECT_FALSE(st.ok);
  EXPECT_EQ(Bytes(csv), before);
}

TEST(GridCsv, QuotingRoundTrips) {
  const GridRows g = {{"a,b", "say \"hi\"", "two\r\nlines", "", "plain"}, {"λd", "", "", "", "x\ny"}};
  const std::string text = GridToCsvText(g);
  EXPECT_EQ(text, "\"a,b\",\"say \"\"hi\"\"\",\"two\x0Blines\",,plain\r\nλd,,,,\"x\x0By\"\r\n");
  const GridRows back = CsvTextToGrid(text);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0][0], "a,b");
  EXPECT_EQ(back[0][1], "say \"hi\"");
  EXPECT_EQ(back[0][2], "two\nlines");
  EXPECT_EQ(back[1], (std::vector<std::string>{"λd", "", "", "", "x\ny"}));
  // A last line without CR LF, and LF-only files.
  EXPECT_EQ(CsvTextToGrid("1,2\n3,4").size(), 2u);
  EXPECT_EQ(CsvTextToGrid("1,2\n3,4")[1][1], "4");
  EXPECT_TRUE(CsvTextToGrid("").empty());
}

TEST(GridCsv, LineBreaksInsideQuotesOfAnotherWriterReadAsOneLineBreakAndSurviveASave) {
  for (const char* text : {"\"a\r\nb\",x\r\n", "\"a\rb\",x\r\n", "\"a\nb\",x\r\n",
                           "\"a\x0B"
                           "b\",x\r\n",
                           "a\x0B"
                           "b,x\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    const GridRows read = CsvTextToGrid(text);
    ASSERT_EQ(read, (GridRows{{"a\nb", "x"}}));
    EXPECT_EQ(CsvTextToGrid(GridToCsvText(read)), read);
  }
}

// A small bin file: loaded by the model, then shown by the editor's fill.
BinModel ModelOf(const TempDir& dir, const std::string& ini) {
  BinModel m;
  m.LoadBinsFromIni(dir.WriteGbk("bins.ini", ini), BinOptions{1});
  return m;
}

TEST(EditorFill, CombinedRowsLineUpWithTheCodes) {
  TempDir dir;
  {
    const BinModel m =
        ModelOf(dir, "[SortTc]\nT1=6000,6100,\nT2=6100,6200,\n[SortRa]\nR1=70,80,\nR2=80,90,\nR3=90,100,\n");
    const GridRows rows = CombinedRuleRows(m, {"9", "8"});
    ASSERT_EQ(rows.size(), 6u);
    const char* tc[6] = {"6000", "6000", "6000", "6100", "6100", "6100"};
    const char* ra[6] = {"70", "80", "90", "70", "80", "90"};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(rows[i][0], std::to_string(i + 1));
      EXPECT_EQ(rows[i][24], tc[i]) << i;
      EXPECT_EQ(rows[i][26], ra[i]) << i;
    }
    EXPECT_EQ(rows[0][1], "9");  // free number from [SysPara] by position, else the ordinal
    EXPECT_EQ(rows[2][1], "3");
    EXPECT_EQ(rows[4][3], "T2R2");
    EXPECT_EQ(rows[4][2], "5");
  }
  {
    // A disabled Vf row between two good ones: the limits still belong to the codes shown.
    const BinModel m =
        ModelOf(dir,
                "[SortVF]\nV1=2.8,3.0,\nBAD=oops,\nV2=3.0,3.2,\n"
                "[SortXY]\nA=0.3,0.3,0.3,0.32,0.32,0.32,0.32,0.3,\nB=0.4,0.4,0.4,0.42,0.42,0.42,0.42,0.4,\n"
                "[SortRa]\nR1=70,80,\nR2=80,90,\nR3=90,100,\n");
    const GridRows rows = CombinedRuleRows(m, {});
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[6][3], "V2AR1");
    EXPECT_EQ(rows[6][4], "3.00");
    EXPECT_EQ(rows[6][5], "3.20");
    EXPECT_EQ(rows[6][8], "0.3000");
    EXPECT_EQ(rows[6][19], "0.0000");
    EXPECT_EQ(rows[6][26], "70");

    // The range grid shows the disabled row with empty limits, so a save drops it.
    const auto vf = RangeGridRowsOf(m, BinItem::Vf);
    ASSERT_EQ(vf.size(), 3u);
    EXPECT_EQ(vf[1].name, "BAD");
    EXPECT_EQ(vf[1].min, "");
    EXPECT_EQ(vf[2].max, "3.20");
    EXPECT_EQ(RangeGridRowsOf(m, BinItem::Ra)[2].max, "100.00");
    EXPECT_EQ(XYGridRowsOf(m)[1].xy[3], "0.4200");
  }
}

// Limits with more decimals than their pattern: the combined list, the grids and a save of them keep every one.
TEST(EditorFill, LimitsKeepTheirDecimalsThroughTheGridsAndASave) {
  TempDir dir;
  const std::string sections =
      "[SortVF]\nV1=   1.905,    3.05,\n[Sortlm]\nL1= 1.23456,  20.000,\n[Sortzb]\nW1=  450.25,   455.0,\n"
      "[SortTc]\nT27=  2580.5,    2870,\n[SortRa]\nR1=    80.0,    80.5,\nR2=    80.5,   81.25,\n"
      "[SortXY]\nA=0.45675,0.41,0.46,0.41,0.46,0.42,0.45,0.42,\n";
  const BinModel m = ModelOf(dir, sections);
  const GridRows rows = CombinedRuleRows(m, {});
  ASSERT_EQ(rows.size(), 2u);
  struct Cell {
    size_t row, col;
    const char* text;
  } cells[] = {{0, 4, "1.905"},  {0, 5, "3.05"},    {0, 6, "1.23456"}, {0, 7, "20.000"},  {0, 8, "0.45675"},
               {0, 9, "0.4100"}, {0, 20, "450.25"}, {0, 21, "455.0"},  {0, 24, "2580.5"}, {0, 25, "2870"},
               {0, 26, "80"},    {0, 27, "80.5"},   {1, 26, "80.5"},   {1, 27, "81.25"}};
  for (const Cell& c : cells) EXPECT_EQ(rows[c.row][c.col], c.text) << "row " << c.row << " column " << c.col;
  EXPECT_EQ(RangeGridRowsOf(m, BinItem::Vf)[0].min, "1.905");
  EXPECT_EQ(RangeGridRowsOf(m, BinItem::Tc)[0].min, "2580.50");
  EXPECT_EQ(XYGridRowsOf(m)[0].xy[0], "0.45675");

  // The grids saved as they show: the same limits come back from the file.
  SortGridsEdit e;
  e.vfmin = "3";
  e.vfmax = "3.5";
  e.vfbin = "80";
  for (BinItem item : {BinItem::Vf, BinItem::Flux, BinItem::Dominant, BinItem::Tc, BinItem::Ra})
    for (const RangeGridRow& r : RangeGridRowsOf(m, item)) e.range[size_t(item)].push_back(r);
  e.xy = XYGridRowsOf(m);
  const auto ini = dir.WriteGbk("KQB7100.ini", "[Dian]\nzuhe=2\n");
  ASSERT_TRUE(SaveSortGrids(ini, e, "2027/01/05 08:00:00").ok);
  BinModel back;
  back.LoadBinsFromIni(ini, BinOptions{1});
  EXPECT_DOUBLE_EQ(back.Tables().Range(BinItem::Vf, 1)[0].min, 1.905);
  EXPECT_DOUBLE_EQ(back.Tables().Range(BinItem::Flux, 1)[0].min, 1.23456);
  EXPECT_DOUBLE_EQ(back.Tables().Range(BinItem::Dominant, 1)[0].min, 450.25);
  EXPECT_DOUBLE_EQ(back.Tables().Range(BinItem::Tc, 1)[0].min, 2580.5);
  EXPECT_DOUBLE_EQ(back.Tables().Range(BinItem::Ra, 1)[1].max, 81.25);
  EXPECT_DOUBLE_EQ(back.Tables().aryFxSp[0][0].xy[0], 0.45675);

  // Saved once more from what it now holds, nothing changes (not even the time).
  const std::string once = Bytes(ini);
  ASSERT_TRUE(SaveSortGrids(ini, e, "2027/01/05 09:00:00").ok);
  EXPECT_EQ(Bytes(ini), once);
}

TEST(EditorFill, SysParaIsRewrittenAndReadBack) {
  TempDir dir;
  const auto ini = dir.WriteGbk("KQB7100.ini", "[SysPara]\nold=1\n[Dian]\nzuhe=2\n");
  ASSERT_TRUE(WriteSysPara(ini, {{"V1R1", "7"}, {"V1R2", "2"}}));
  BinModel m;
  m.LoadRejectBins(ini);
  EXPECT_EQ(m.SysParaKeys(), (std::vector<std::string>{"V1R1", "V1R2"}));
  EXPECT_EQ(m.SysParaList(), (std::vector<std::string>{"7", "2"}));
}

TEST(ExportImport, ZstIsAByteCopyAndUnsafeNamesAreRefused) {
  TempDir dir;
  const auto ini = dir.WriteGbk("KQB7100.ini", "[SortVF]\nV1=    3.00,    3.20,\n[主]\nD1=1\n");
  const auto target = WithDefaultExtension(dir.path() / "lot7", "zst");
  EXPECT_EQ(target.filename(), "lot7.zst");
  ASSERT_TRUE(ExportZst(ini, target).ok);
  EXPECT_EQ(Bytes(target), Bytes(ini));
  EXPECT_EQ(WithDefaultExtension(dir.path() / "a.csv", "zst").filename(), "a.csv");

  for (const char* bad : {"", ".", ".."}) {
    EXPECT_FALSE(SafeFileName(bad)) << bad;
    EXPECT_FALSE(ExportZst(ini, dir.path() / bad).ok) << bad;
    EXPECT_FALSE(ExportGridCsv(dir.path() / bad, {{"a"}}).ok) << bad;
  }
  for (const char* bad : {"a/b", "a\\b", "lot\n7.zst", "lot\r.zst", "\t.zst", "a\x7f.zst", "a\x01"}) {
    EXPECT_FALSE(SafeFileName(bad)) << bad;
    EXPECT_FALSE(ExportZst(ini, dir.path() / bad).ok) << bad;
  }
  EXPECT_TRUE(SafeFileName("分选 1.zst"));

  EXPECT_FALSE(ExportZst(dir.path() / "missing.ini", dir.path() / "x.zst").ok);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.zst"));
  EXPECT_FALSE(CheckZstImport(dir.path() / "nothing.zst").ok);
  EXPECT_TRUE(CheckZstImport(target).ok);
}

// A file that holds no sorting parameters is never imported: it would empty every bin, and the next save would
// erase the sorting sections.
TEST(SortImport, FilesWithoutSortingParametersAreRefused) {
  TempDir dir;
  struct Case {
    const char* what;
    const char* text;
    bool ok;
  } zst[] = {{"an empty file", "", false},
             {"another kind of file", "Vf,flux\n3.1,20\n", false},
             {"settings without a bin", "[Dian]\nzuhe=2\n[SortVF]\n[Substandard]\nVf=71\n", false},
             {"one Tc bin", "[Dian]\nzuhe=2\n[SortTc]\nT1=6000,6500,\n", true}};
  for (const Case& c : zst) {
    const auto file = dir.WriteGbk("copy.zst", c.text);
    const SortIoStatus st = CheckZstImport(file);
    EXPECT_EQ(st.ok, c.ok) << c.what;
    if (!c.ok) {
      EXPECT_NE(st.text.find("分选参数保持不变"), std::string::npos) << c.what << ": " << st.text;
    }
  }
  const auto empty = dir.WriteGbk("grid.csv", "");
  EXPECT_FALSE(CheckGridCsvImport(empty, ReadGridCsv(empty)).ok);
  const auto blank = dir.WriteGbk("blank.csv", " , ,\n,,\n");
  EXPECT_FALSE(CheckGridCsvImport(blank, ReadGridCsv(blank)).ok);
  EXPECT_FALSE(CheckGridCsvImport(dir.path() / "missing.csv", std::nullopt).ok);
  const auto grid = dir.WriteGbk("ra.csv", ",NAME,MIN,MAX\n1,R1,80,90\n");
  EXPECT_TRUE(CheckGridCsvImport(grid, ReadGridCsv(grid)).ok);
}

TEST(SortFormats, LocaleMakesNoDifference) {
  const std::string old = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  TempDir dir;
  const auto ini = dir.WriteGbk("KQB7100.ini", "");
  SortGridsEdit e = SampleEdit();
  const SortIoStatus st = SaveSortGrids(ini, e, "t");
  const std::string text = GbkToUtf8(Bytes(ini));
  const std::string csv = GridToCsvText(CombinedRuleRows(ModelOf(dir, "[SortVF]\nV1=2.8,3.05,\n"), {}));
  std::setlocale(LC_ALL, old.c_str());
  ASSERT_TRUE(st.ok) << st.text;
  EXPECT_NE(text.find("V1=    3.00,    3.20,\r\n"), std::string::npos);
  EXPECT_NE(text.find("Vfmin=2.9\r\n"), std::string::npos);
  EXPECT_EQ(csv, "1,1,1,V1,2.80,3.05,,,,,,,,,,,,,,,,,,,,,,\r\n");
}

}  // namespace
}  // namespace kqb
