#include "app/engine/map_states.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/numbers.h"

namespace kqb {
namespace {

// One judged item: its switches and limits in the configuration record, its stored values per position.
struct Item {
  const char* label;  // limit mode; deviation mode puts "△" in front
  int decimals;
  const char* suffix;  // after the number
  int TConfigPara::*judge;
  int TConfigPara::*show;
  double TConfigPara::*min;
  double TConfigPara::*max;
  double TConfigPara::*stand;
  double TConfigPara::*dev;
  std::vector<double> TStationResults::*values;
};

constexpr Item kTc{"Tc:",
                   0,
                   "   ",
                   &TConfigPara::ifsewen,
                   &TConfigPara::ifshowtc,
                   &TConfigPara::sewen,
                   &TConfigPara::sewen2,
                   &TConfigPara::sewenstand,
                   &TConfigPara::sewenpiancha,
                   &TStationResults::Tc};
constexpr Item kX{"x:",
                  4,
                  "",
                  &TConfigPara::ifciex,
                  &TConfigPara::ifshowciex,
                  &TConfigPara::ciexmin,
                  &TConfigPara::ciexmax,
                  &TConfigPara::ciexstand,
                  &TConfigPara::ciexpiancha,
                  &TStationResults::x};
constexpr Item kY{"y:",
                  4,
                  "",
                  &TConfigPara::ifciey,
                  &TConfigPara::ifshowciey,
                  &TConfigPara::cieymin,
                  &TConfigPara::cieymax,
                  &TConfigPara::cieystand,
                  &TConfigPara::cieypiancha,
                  &TStationResults::y};
constexpr Item kFlux{"фv:",
                     3,
                     "",
                     &TConfigPara::iflm,
                     &TConfigPara::ifshowlm,
                     &TConfigPara::lmmin,
                     &TConfigPara::lmmax,
                     &TConfigPara::lmstand,
                     &TConfigPara::lmpiancha,
                     &TStationResults::Flux};
constexpr Item kRa{"Ra:",
                   1,
                   "",
                   &TConfigPara::ifra,
                   &TConfigPara::ifshowra,
                   &TConfigPara::ramin,
                   &TConfigPara::ramax,
                   &TConfigPara::rastand,
                   &TConfigPara::rapiancha,
                   &TStationResults::Ra};
constexpr Item kR9{"R9:",
                   1,
                   "",
                   &TConfigPara::ifr9,
                   &TConfigPara::ifshowr9,
                   &TConfigPara::r9min,
                   &TConfigPara::r9max,
                   &TConfigPara::r9stand,
                   &TConfigPara::r9piancha,
                   &TStationResults::R9};
constexpr Item kEff{"фE:",
                    3,
                    "",
                    &TConfigPara::ifggl,
                    &TConfigPara::ifshowggl,
                    &TConfigPara::gglmin,
                    &TConfigPara::gglmax,
                    &TConfigPara::gglstand,
                    &TConfigPara::gglpiancha,
                    &TStationResults::Efficacy};

// Judgement order and display order differ (flux is judged fourth but shown sixth).
constexpr const Item* kJudgeOrder[] = {&kTc, &kX, &kY, &kFlux, &kRa, &kR9, &kEff};
constexpr const Item* kShowOrder[] = {&kTc, &kX, &kY, &kRa, &kR9, &kFlux, &kEff};

double ValueOf(const PhosphorValues& v, const Item* it) {
  if (it == &kTc) return v.tc;
  if (it == &kX) return v.x;
  if (it == &kY) return v.y;
  if (it == &kFlux) return v.flux;
  if (it == &kRa) return v.ra;
  if (it == &kR9) return v.r9;
  return v.efficacy;
}

bool InArrays(const std::vector<double>& a, int index) { return index >= 0 && index < static_cast<int>(a.size()); }

template <class T>
void SetAt(std::vector<T>& a, int index, const T& value) {
  if (index >= 0 && index < static_cast<int>(a.size())) a[index] = value;
}

constexpr int kNumberTop = 0;
constexpr int kItemsTop = 45;
constexpr int kLineStep = 18;

}  // namespace

int JudgePhosphor(const TConfigPara& cfg, const PhosphorValues& v) {
  const bool limitMode = cfg.showmoshi == 1;
  for (const Item* it : kJudgeOrder) {
    if (cfg.*(it->judge) != 1) continue;
    const double d = ValueOf(v, it);
    if (limitMode) {
      if (d < cfg.*(it->min)) return kPhosphorLow;
      if (d > cfg.*(it->max)) return kPhosphorHigh;
    } else if (std::fabs(d) > cfg.*(it->dev)) {
      return d > 0 ? kPhosphorLow : kPhosphorHigh;
    }
  }
  return kPhosphorGood;
}

int JudgePhosphor(const TConfigPara& cfg, double tc, double x, double y, double flux, double ra, double r9,
                  double efficacy) {
  return JudgePhosphor(cfg, PhosphorValues{tc, x, y, flux, ra, r9, efficacy});
}

PhosphorValues StoredValues(const TStationResults& st, int index) {
  auto at = [index](const std::vector<double>& a) { return InArrays(a, index) ? a[index] : 0.0; };
  return PhosphorValues{at(st.Tc), at(st.x), at(st.y), at(st.Flux), at(st.Ra), at(st.R9), at(st.Efficacy)};
}

bool UpdateCellStates(const TConfigPara& cfg, TStationResults& st, int position, int verdict, int sortState) {
  const int i = position - 1;
  if (i < 0 || i >= static_cast<int>(st.PhosphorState.size()) || i >= static_cast<int>(st.SortingState.size()))
    return false;
  if (verdict == kResultFailedMeasurement) st.PhosphorState[i] = kPhosphorFailed;
  else if (verdict == kResultUntested) st.PhosphorState[i] = kPhosphorUntested;
  else st.PhosphorState[i] = JudgePhosphor(cfg, StoredValues(st, i));
  if (sortState == kSortingReject || sortState == kSortingPass) st.SortingState[i] = sortState;
  return true;
}

int CellState(const TStationResults& st, MapKind kind, int index) {
  const std::vector<int>& a = kind == MapKind::Phosphor ? st.PhosphorState : st.SortingState;
  if (index < 0 || index >= static_cast<int>(a.size())) return 0;
  const int s = a[index];
  // A state that no picture stands for is drawn as untested.
  if (kind == MapKind::Phosphor) return (s >= kPhosphorUntested && s <= kPhosphorFailed) ? s : 0;
  return (s == kSortingReject || s == kSortingPass) ? s : 0;
}

std::optional<MapLayout> ComputeMapLayout(int width, int rows, int columns, bool deputy) {
  if (columns <= 0 || rows < 0 || width < 0) return std::nullopt;
  if (static_cast<long long>(rows) * columns > static_cast<long long>(kMaxPositions) * 4) return std::nullopt;
  MapLayout l;
  l.rows = rows;
  l.columns = columns;
  l.cells = rows * columns;
  const int margin = deputy ? 15 : 10;
  // trunc toward zero, as the original's integer conversion of the quotient.
  l.spacingX = (width - width % columns - margin) / columns;
  l.spacingY = kMapSpacingY;
  return l;
}

std::vector<CellLine> PhosphorCellLines(const TConfigPara& cfg, const TStationResults& st,
                                        const std::vector<int>& tested, int index) {
  std::vector<CellLine> lines;
  lines.push_back({std::to_string(index + 1), kCellBlack, kNumberTop});
  if (index < 0 || index >= static_cast<int>(st.Tc.size())) return lines;  // a cell beyond the positions held
  const bool limitMode = cfg.showmoshi == 1;
  const bool wasTested = index < static_cast<int>(tested.size()) && tested[index] == 1;
  int top = kItemsTop;
  for (const Item* it : kShowOrder) {
    if (cfg.*(it->show) != 1) continue;
    top += kLineStep;
    const std::vector<double>& values = st.*(it->values);
    const double d = InArrays(values, index) ? values[index] : 0.0;
    std::uint32_t colour = kCellBlack;
    if (wasTested && cfg.*(it->judge) == 1) {
      const double lo = limitMode ? cfg.*(it->min) : -(cfg.*(it->dev));
      const double hi = limitMode ? cfg.*(it->max) : cfg.*(it->dev);
      colour = d > hi ? kCellBlue : (d >= lo ? kCellGreen : kCellRed);
    }
    std::string text = limitMode ? it->label : std::string("△") + it->label;
    text += FormatDecimal(d, it->decimals) + it->suffix;
    lines.push_back({std::move(text), colour, top});
  }
  return lines;
}

std::vector<CellLine> SortingCellLines(const TStationResults& st, int index) {
  std::vector<CellLine> lines;
  lines.push_back({std::to_string(index + 1), kCellBlack, kNumberTop});
  if (index < 0 || index >= static_cast<int>(st.BinNo.size())) return lines;
  const std::string name = index < static_cast<int>(st.BinName.size()) ? st.BinName[index] : std::string();
  lines.push_back({"BIN:" + std::to_string(st.BinNo[index]), kCellBlack, kItemsTop + kLineStep});
  lines.push_back({"Name:" + name, kCellBlack, kItemsTop + 2 * kLineStep});
  return lines;
}

bool RefreshStation(TConfigPara& cfg, TPositionArrays& arrays, MapRefresh kind) {
  const bool deputy = kind == MapRefresh::Deputy;
  TStationResults& st = deputy ? arrays.Deputy : arrays.Main;
  std::vector<int>& tested = deputy ? cfg.DeputyTested : cfg.MainTested;
  const int count = deputy ? cfg.fu : cfg.zhu;
  for (int i = 0; i < count; ++i) {
    for (auto values : {&TStationResults::Tc, &TStationResults::x, &TStationResults::y, &TStationResults::Ra,
                        &TStationResults::R9, &TStationResults::Efficacy, &TStationResults::Flux})
      SetAt(st.*values, i, 0.0);
    SetAt(st.BinNo, i, 0);
    SetAt(st.BinName, i, std::string("0"));
    SetAt(tested, i, 0);
    SetAt(st.PhosphorState, i, 0);
    SetAt(st.SortingState, i, 0);
    if (kind != MapRefresh::MainWindow) SetAt(st.Retest, i, 0);
  }
  if (deputy) return cfg.fu != 0 && cfg.Station == 2;
  return cfg.zhu != 0;
}

void StopResetMainStation(const TConfigPara& cfg, TPositionArrays& arrays) {
  TStationResults& st = arrays.Main;
  const int count = std::max(cfg.zhu, cfg.fu);
  for (int i = 0; i < count; ++i) {
    SetAt(st.Retest, i, 1);
    for (auto values :
         {&TStationResults::Tc, &TStationResults::x, &TStationResults::y, &TStationResults::Ra, &TStationResults::R9,
          &TStationResults::Efficacy, &TStationResults::Flux, &TStationResults::Leakage})
      SetAt(st.*values, i, 0.0);
  }
}

}  // namespace kqb
