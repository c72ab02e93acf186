// Map-cell states, their judgement, the layout of a map view, the cell texts and the refreshes.
#include "app/engine/map_states.h"

#include <gtest/gtest.h>

#include <clocale>

namespace kqb {
namespace {

// Limits as a station would have them; every judge switch off (2), every show switch on.
TConfigPara Limits(int mode) {
  TConfigPara c;
  c.showmoshi = mode;
  c.sewen = 2700, c.sewen2 = 3300, c.sewenstand = 3000, c.sewenpiancha = 20;
  c.ciexmin = 0.30, c.ciexmax = 0.32, c.ciexstand = 0.31, c.ciexpiancha = 0.01;
  c.cieymin = 0.30, c.cieymax = 0.32, c.cieystand = 0.31, c.cieypiancha = 0.01;
  c.lmmin = 10, c.lmmax = 20, c.lmstand = 15, c.lmpiancha = 5;
  c.ramin = 70, c.ramax = 90, c.rastand = 80, c.rapiancha = 10;
  c.r9min = 0, c.r9max = 50, c.r9stand = 25, c.r9piancha = 25;
  c.gglmin = 80, c.gglmax = 120, c.gglstand = 100, c.gglpiancha = 20;
  c.ifsewen = c.ifciex = c.ifciey = c.iflm = c.ifra = c.ifr9 = c.ifggl = 2;
  c.ifshowtc = c.ifshowciex = c.ifshowciey = c.ifshowlm = c.ifshowra = c.ifshowr9 = c.ifshowggl = 1;
  return c;
}

void SizeStation(TStationResults& s, int n) {
  for (auto* v : {&s.Tc, &s.x, &s.y, &s.Leakage, &s.Ra, &s.R9, &s.Flux, &s.Efficacy}) v->assign(n, 0.0);
  s.Retest.assign(n, 0);
  s.BinNo.assign(n, 0);
  s.BinName.assign(n, "");
  s.PhosphorState.assign(n, 0);
  s.SortingState.assign(n, 0);
}

const PhosphorValues kGood{3000, 0.31, 0.31, 15, 80, 25, 100};

TEST(JudgePhosphor, TableOverModesSidesAndSwitches) {
  struct Case {
    const char* what;
    int mode;
    std::vector<int TConfigPara::*> on;  // switches set to 1
    PhosphorValues v;
    int expected;
  };
  using C = TConfigPara;
  const std::vector<Case> cases = {
      {"no switch on: good whatever the values", 1, {}, {0, 9, 9, -5, 0, 0, 0}, 2},
      {"switch 2 is off", 1, {}, {100, 0, 0, 0, 0, 0, 0}, 2},
      {"all inside", 1, {&C::ifsewen, &C::ifciex, &C::ifciey, &C::iflm, &C::ifra, &C::ifr9, &C::ifggl}, kGood, 2},
      {"limit: Tc low and x high, Tc decides", 1, {&C::ifsewen, &C::ifciex}, {2600, 0.33, 0.31, 15, 80, 25, 100}, 1},
      {"limit: x high alone", 1, {&C::ifsewen, &C::ifciex}, {3000, 0.33, 0.31, 15, 80, 25, 100}, 3},
      {"limit: on the minimum is good", 1, {&C::ifsewen}, {2700, 0, 0, 0, 0, 0, 0}, 2},
      {"limit: on the maximum is good", 1, {&C::ifsewen}, {3300, 0, 0, 0, 0, 0, 0}, 2},
      {"limit: flux judged before Ra", 1, {&C::iflm, &C::ifra}, {3000, 0.31, 0.31, 25, 60, 25, 100}, 3},
      {"limit: efficacy low", 1, {&C::ifggl}, {3000, 0.31, 0.31, 15, 80, 25, 50}, 1},
      {"limit: R9 high", 1, {&C::ifr9}, {3000, 0.31, 0.31, 15, 80, 60, 100}, 3},
      {"deviation: Tc +30 over 20 gives low", 2, {&C::ifsewen}, {30, 0, 0, 0, 0, 0, 0}, 1},
      {"deviation: Tc -30 gives high", 2, {&C::ifsewen}, {-30, 0, 0, 0, 0, 0, 0}, 3},
      {"deviation: exactly +20 is good", 2, {&C::ifsewen}, {20, 0, 0, 0, 0, 0, 0}, 2},
      {"deviation: exactly -20 is good", 2, {&C::ifsewen}, {-20, 0, 0, 0, 0, 0, 0}, 2},
      {"deviation: any mode but 1 is deviation", 0, {&C::ifra}, {0, 0, 0, 0, -11, 0, 0}, 3},
      {"deviation: first item decides", 2, {&C::ifciex, &C::ifciey}, {0, -0.02, 0.02, 0, 0, 0, 0}, 3},
  };
  for (const Case& c : cases) {
    TConfigPara cfg = Limits(c.mode);
    for (auto sw : c.on) cfg.*sw = 1;
    EXPECT_EQ(JudgePhosphor(cfg, c.v), c.expected) << c.what;
  }
  // The seven-argument form takes the values in the same order.
  TConfigPara cfg = Limits(1);
  cfg.iflm = 1;
  EXPECT_EQ(JudgePhosphor(cfg, 3000, 0.31, 0.31, 5, 80, 25, 100), 1);
}

TEST(MapCellUpdate, VerdictsSortStatesAndBounds) {
  TConfigPara cfg = Limits(1);
  cfg.ifsewen = 1;
  TStationResults st;
  SizeStation(st, 3);
  st.Tc = {3000, 2000, 4000};

  ASSERT_TRUE(UpdateCellStates(cfg, st, 1, 2, 2));
  EXPECT_EQ(st.PhosphorState[0], 2);
  EXPECT_EQ(st.SortingState[0], 2);
  ASSERT_TRUE(UpdateCellStates(cfg, st, 2, 1, 1));
  EXPECT_EQ(st.PhosphorState[1], 1);
  EXPECT_EQ(st.SortingState[1], 1);
  // Verdict 5: failed whatever the stored values; sorting state 3 leaves the sorting cell.
  ASSERT_TRUE(UpdateCellStates(cfg, st, 1, 5, 3));
  EXPECT_EQ(st.PhosphorState[0], 4);
  EXPECT_EQ(st.SortingState[0], 2);
  // Verdict 4: untested; sorting 0 leaves the cell too.
  ASSERT_TRUE(UpdateCellStates(cfg, st, 2, 4, 0));
  EXPECT_EQ(st.PhosphorState[1], 0);
  EXPECT_EQ(st.SortingState[1], 1);
  ASSERT_TRUE(UpdateCellStates(cfg, st, 3, 1, 1));
  EXPECT_EQ(st.PhosphorState[2], 3);
  // Positions outside the arrays change nothing.
  const auto before = st.PhosphorState;
  EXPECT_FALSE(UpdateCellStates(cfg, st, 0, 2, 2));
  EXPECT_FALSE(UpdateCellStates(cfg, st, 4, 2, 2));
  EXPECT_FALSE(UpdateCellStates(cfg, st, -7, 5, 1));
  EXPECT_EQ(st.PhosphorState, before);

  // Cells beyond the arrays are untested; states without a picture are drawn untested.
  EXPECT_EQ(CellState(st, MapKind::Phosphor, 2), 3);
  EXPECT_EQ(CellState(st, MapKind::Phosphor, 39), 0);
  EXPECT_EQ(CellState(st, MapKind::Sorting, -1), 0);
  st.PhosphorState[0] = 9;
  EXPECT_EQ(CellState(st, MapKind::Phosphor, 0), 0);
}

TEST(MapLayout, SpacingForRowAndColumnCounts) {
  struct Case {
    int width, rows, cols;
    bool deputy;
    int spacingX, cells;
  };
  const Case cases[] = {
      {1000, 2, 7, false, 140, 14},  // W mod n = 6: trunc(984 / 7)
      {1000, 2, 7, true, 139, 14},   // trunc(979 / 7)
      {1000, 2, 20, false, 49, 40},  // the defaults: 2 x 20
      {1000, 2, 20, true, 49, 40},  {1272, 17, 20, false, 62, 340}, {1272, 1, 1, true, 1257, 1},
      {1000, 0, 5, false, 198, 0},  {5, 1, 1, false, -5, 1},  // narrower than the margin: the quotient truncates toward
                                                              // zero
  };
  for (const Case& c : cases) {
    auto l = ComputeMapLayout(c.width, c.rows, c.cols, c.deputy);
    ASSERT_TRUE(l) << c.width << " " << c.cols;
    EXPECT_EQ(l->spacingX, c.spacingX) << c.width << " " << c.cols << " " << c.deputy;
    EXPECT_EQ(l->spacingY, 160);
    EXPECT_EQ(l->cells, c.cells);
  }
  EXPECT_FALSE(ComputeMapLayout(1000, 2, 0, false));
  EXPECT_FALSE(ComputeMapLayout(1000, 2, -3, true));
  EXPECT_FALSE(ComputeMapLayout(1000, -1, 20, false));
  EXPECT_FALSE(ComputeMapLayout(1000, 100000, 100000, false));
}

TEST(FormatDecimal, HalvesAwayFromZeroAndLocaleFree) {
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a comma locale, when installed, must not change the texts
  EXPECT_EQ(FormatDecimal(0.125, 2), "0.13");
  EXPECT_EQ(FormatDecimal(2.675, 2), "2.68");  // 15 significant digits, as the original
  EXPECT_EQ(FormatDecimal(2.5, 0), "3");
  EXPECT_EQ(FormatDecimal(-2.5, 0), "-3");
  EXPECT_EQ(FormatDecimal(0.31274, 4), "0.3127");
  EXPECT_EQ(FormatDecimal(0.99995, 4), "1.0000");
  EXPECT_EQ(FormatDecimal(3004.6, 0), "3005");
  EXPECT_EQ(FormatDecimal(0.05, 1), "0.1");
  EXPECT_EQ(FormatDecimal(0.004, 1), "0.0");
  EXPECT_EQ(FormatDecimal(-0.00001, 3), "0.000");
  EXPECT_EQ(FormatDecimal(0, 3), "0.000");
  EXPECT_EQ(FormatDecimal(123456789.0, 1), "123456789.0");
  std::setlocale(LC_NUMERIC, "C");
}

TEST(MapCellLines, TextsPositionsAndColours) {
  TConfigPara cfg = Limits(1);
  cfg.ifsewen = 1, cfg.ifciex = 1, cfg.ifciey = 1, cfg.ifggl = 1;  // Ra, R9, flux not judged: black
  TStationResults st;
  SizeStation(st, 2);
  st.Tc[0] = 3400, st.x[0] = 0.31, st.y[0] = 0.2999, st.Ra[0] = 10, st.R9[0] = 12.25, st.Flux[0] = 15.5,
  st.Efficacy[0] = 100;
  std::vector<int> tested = {1, 0};

  auto lines = PhosphorCellLines(cfg, st, tested, 0);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0].text, "1");
  EXPECT_EQ(lines[0].top, 0);
  const char* texts[] = {"Tc:3400   ", "x:0.3100", "y:0.2999", "Ra:10.0", "R9:12.3", "фv:15.500", "фE:100.000"};
  const std::uint32_t colours[] = {kCellBlue, kCellGreen, kCellRed, kCellBlack, kCellBlack, kCellBlack, kCellGreen};
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(lines[k + 1].text, texts[k]);
    EXPECT_EQ(lines[k + 1].rgb, colours[k]) << texts[k];
    EXPECT_EQ(lines[k + 1].top, 45 + 18 * (k + 1));
  }
  // Not tested in this run: all black. Hidden items leave no gap.
  cfg.ifshowciex = 2, cfg.ifshowra = 0;
  lines = PhosphorCellLines(cfg, st, tested, 1);
  ASSERT_EQ(lines.size(), 6u);
  for (const auto& l : lines) EXPECT_EQ(l.rgb, kCellBlack);
  EXPECT_EQ(lines[2].text, "y:0.0000");
  EXPECT_EQ(lines[2].top, 45 + 36);

  // Deviation mode: "△" labels, colours by +/- deviation on the shown deviation.
  cfg = Limits(2);
  cfg.ifsewen = 1, cfg.ifggl = 1;
  st.Tc[0] = 30, st.Efficacy[0] = -25;
  lines = PhosphorCellLines(cfg, st, tested, 0);
  EXPECT_EQ(lines[1].text, "△Tc:30   ");
  EXPECT_EQ(lines[1].rgb, kCellBlue);
  EXPECT_EQ(lines[7].text, "△фE:-25.000");
  EXPECT_EQ(lines[7].rgb, kCellRed);
  st.Tc[0] = -20;
  EXPECT_EQ(PhosphorCellLines(cfg, st, tested, 0)[1].rgb, kCellGreen);

  // A cell beyond the arrays (2 x 20 map over 20 positions) shows only its number; no tested flags at all is fine.
  lines = PhosphorCellLines(cfg, st, {}, 30);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "31");

  st.BinNo[1] = 17, st.BinName[1] = "A3";
  auto sort = SortingCellLines(st, 1);
  ASSERT_EQ(sort.size(), 3u);
  EXPECT_EQ(sort[0].text, "2");
  EXPECT_EQ(sort[1].text, "BIN:17");
  EXPECT_EQ(sort[1].top, 63);
  EXPECT_EQ(sort[2].text, "Name:A3");
  EXPECT_EQ(sort[2].top, 81);
  EXPECT_EQ(SortingCellLines(st, 2).size(), 1u);
}

TEST(MapRefresh, TableOfRefreshesAndStopReset) {
  auto fill = [](TConfigPara& cfg, TPositionArrays& a) {
    cfg.zhu = 3, cfg.fu = 2, cfg.Station = 1;
    ResizePositionArrays(cfg, a);
    for (TStationResults* s : {&a.Main, &a.Deputy}) {
      for (auto* v : {&s->Tc, &s->x, &s->y, &s->Leakage, &s->Ra, &s->R9, &s->Flux, &s->Efficacy}) v->assign(3, 7.0);
      s->Retest.assign(3, 1);
      s->BinNo.assign(3, 9);
      s->BinName.assign(3, "B");
      s->PhosphorState.assign(3, 2);
      s->SortingState.assign(3, 2);
    }
    cfg.MainTested.assign(3, 1);
    cfg.DeputyTested.assign(3, 1);
  };
  struct Case {
    MapRefresh kind;
    int station;
    bool rebuild;
    int retestAfter;
  };
  const Case cases[] = {
      {MapRefresh::MainWindow, 1, true, 1},
      {MapRefresh::MapWindow, 1, true, 0},
      {MapRefresh::Deputy, 2, true, 0},
      {MapRefresh::Deputy, 1, false, 0},  // cleared, but not rebuilt while station 1 is current
  };
  for (const Case& c : cases) {
    TConfigPara cfg;
    TPositionArrays a;
    fill(cfg, a);
    cfg.Station = c.station;
    EXPECT_EQ(RefreshStation(cfg, a, c.kind), c.rebuild);
    const bool deputy = c.kind == MapRefresh::Deputy;
    const TStationResults& s = deputy ? a.Deputy : a.Main;
    const TStationResults& other = deputy ? a.Main : a.Deputy;
    const auto& tested = deputy ? cfg.DeputyTested : cfg.MainTested;
    const int count = deputy ? 2 : 3;
    for (int i = 0; i < 3; ++i) {
      const bool cleared = i < count;
      EXPECT_EQ(s.Tc[i], cleared ? 0 : 7);
      EXPECT_EQ(s.Efficacy[i], cleared ? 0 : 7);
      EXPECT_EQ(s.Leakage[i], 7) << "leakage is kept";
      EXPECT_EQ(s.BinNo[i], cleared ? 0 : 9);
      EXPECT_EQ(s.BinName[i], cleared ? "0" : "B");
      EXPECT_EQ(s.PhosphorState[i], cleared ? 0 : 2);
      EXPECT_EQ(s.SortingState[i], cleared ? 0 : 2);
      EXPECT_EQ(tested[i], cleared ? 0 : 1);
      EXPECT_EQ(s.Retest[i], cleared ? c.retestAfter : 1);
      EXPECT_EQ(other.Tc[i], 7) << "the other station is untouched";
      EXPECT_EQ(other.Retest[i], 1);
    }
  }
  // No positions: nothing to rebuild; counts beyond the arrays never index past them.
  TConfigPara cfg;
  TPositionArrays a;
  fill(cfg, a);
  cfg.zhu = 0;
  EXPECT_FALSE(RefreshStation(cfg, a, MapRefresh::MapWindow));
  cfg.zhu = 50;
  EXPECT_TRUE(RefreshStation(cfg, a, MapRefresh::MapWindow));

  // Stop/reset: main retest flags set and values cleared, leakage included; deputy untouched.
  fill(cfg, a);
  for (int& r : a.Main.Retest) r = 0;
  for (int& r : a.Deputy.Retest) r = 0;
  StopResetMainStation(cfg, a);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.Main.Retest[i], 1);
    EXPECT_EQ(a.Main.Leakage[i], 0);
    EXPECT_EQ(a.Main.Flux[i], 0);
    EXPECT_EQ(a.Main.PhosphorState[i], 2) << "the maps are not redrawn";
    EXPECT_EQ(a.Deputy.Retest[i], 0);
    EXPECT_EQ(a.Deputy.Tc[i], 7);
  }
}

}  // namespace
}  // namespace kqb
