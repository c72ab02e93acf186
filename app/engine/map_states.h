// The two per-position maps of each station, without any window: the phosphor-supplement state (untested, low,
// good, high, failed) and the sorting state (not sorted, reject, pass) of every position, the judgement that sets
// the phosphor state, the layout of a map view, the text lines a cell shows and the refresh and reset operations.
// The map windows (app/ui/main/position_maps.h) only draw what these routines compute.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/numbers.h"  // FormatDecimal

#include "app/engine/config.h"

namespace kqb {

// Phosphor-supplement map states; also the index of the cell's picture.
enum PhosphorMapState : int {
  kPhosphorUntested = 0,
  kPhosphorLow = 1,
  kPhosphorGood = 2,
  kPhosphorHigh = 3,
  kPhosphorFailed = 4,
};

// Sorting map states. A reject is drawn with the picture of the low state, a pass with that of the good state.
enum SortingMapState : int {
  kSortingNone = 0,
  kSortingReject = 1,
  kSortingPass = 2,
};

// Map kinds as the fill routine takes them.
enum class MapKind : int { Phosphor = 1, Sorting = 2 };

// Verdicts of the result message that the maps treat apart.
inline constexpr int kResultFailedMeasurement = 5;  // no light, relay failure, low flux
inline constexpr int kResultUntested = 4;

// The seven judged values of a position, in judgement order.
struct PhosphorValues {
  double tc = 0, x = 0, y = 0, flux = 0, ra = 0, r9 = 0, efficacy = 0;
};

// Phosphor judgement of stored values: 1 low, 2 good, 3 high. Items take part when their switch is 1, in the order
// Tc, x, y, flux, Ra, R9, efficacy; the first deciding item wins. Limit mode (showmoshi 1): below the minimum 1,
// above the maximum 3. Deviation mode (the values are deviations d): |d| above the deviation gives 1 when d > 0 and
// 3 when d <= 0. The leakage takes no part.
int JudgePhosphor(const TConfigPara& cfg, const PhosphorValues& v);
int JudgePhosphor(const TConfigPara& cfg, double tc, double x, double y, double flux, double ra, double r9,
                  double efficacy);

// The stored values of position index (0-based) of a station; all 0 when the index is outside the arrays.
PhosphorValues StoredValues(const TStationResults& st, int index);

// Sets the two cells of position (from 1): phosphor 4 for verdict 5, 0 for verdict 4, else the judgement of the
// stored values; sorting 1 or 2 when sortState is 1 or 2 (any other value leaves the sorting cell). Returns false,
// changing nothing, when the position lies outside the station's arrays.
bool UpdateCellStates(const TConfigPara& cfg, TStationResults& st, int position, int verdict, int sortState);

// State of map cell index (0-based). A cell beyond the station's arrays (rows x columns may exceed the positions
// held) is untested / not sorted.
int CellState(const TStationResults& st, MapKind kind, int index);

// Layout of one map view: rows x columns cells, position n in cell n in reading order.
struct MapLayout {
  int rows = 0;
  int columns = 0;
  int cells = 0;
  int spacingX = 0;  // trunc((W - W mod n - 10) / n); 15 in place of 10 for the deputy's views
  int spacingY = 0;  // 160
};
inline constexpr int kMapSpacingY = 160;

// The layout for a view of the given width; nullopt (the view keeps what it had) when columns <= 0, rows < 0, the
// width is negative or the cell count would exceed kMaxPositions * 4.
std::optional<MapLayout> ComputeMapLayout(int width, int rows, int columns, bool deputy);

// One text line of a cell: its text, its colour (0xRRGGBB) and its top, in pixels below the cell's text rectangle's
// top (the cell's top + 10).
struct CellLine {
  std::string text;
  std::uint32_t rgb = 0;
  int top = 0;
};
inline constexpr std::uint32_t kCellBlack = 0x000000, kCellBlue = 0x0000FF, kCellGreen = 0x008000, kCellRed = 0xFF0000;

// Lines of a phosphor cell: the position number (index + 1), then from 45 + 18 px each shown item (show switch 1)
// in the order Tc, x, y, Ra, R9, flux, efficacy as label and stored number ("Tc:" / "△Tc:" in deviation mode).
// Colours: black unless the position's tested flag (tested[index]) is 1 and the item's switch is 1; then in limit
// mode blue above the maximum, green from the minimum, red below; in deviation mode by standard +/- deviation on
// the shown deviation: blue above +deviation, green within, red below -deviation. A cell beyond the arrays shows
// only its number.
std::vector<CellLine> PhosphorCellLines(const TConfigPara& cfg, const TStationResults& st,
                                        const std::vector<int>& tested, int index);
// Lines of a sorting cell: the number, "BIN:" + bin number at 45 + 18, "Name:" + bin name 18 px lower, black.
std::vector<CellLine> SortingCellLines(const TStationResults& st, int index);

// The three refreshes, for positions 1 to the station's count (zhu main, fu deputy), within the arrays:
//  MainWindow: main Tc, x, y, Ra, R9, efficacy, flux, bin number := 0, bin name := "0", tested flag, both map
//              states; retest flags and leakage kept.
//  MapWindow:  as MainWindow, and the retest flags := 0.
//  Deputy:     the same fields of the deputy station, retest flags included.
// Returns true when the station's maps are to be rebuilt: zhu != 0 (main), fu != 0 and Station 2 (deputy).
enum class MapRefresh { MainWindow, MapWindow, Deputy };
bool RefreshStation(TConfigPara& cfg, TPositionArrays& arrays, MapRefresh kind);

// The map window's stop/reset on the data: for positions 1 to max(zhu, fu), the main station's retest flags := 1
// and its Tc, x, y, Ra, R9, efficacy, flux and leakage := 0. The deputy station is left alone; the maps are not
// redrawn.
void StopResetMainStation(const TConfigPara& cfg, TPositionArrays& arrays);

}  // namespace kqb
