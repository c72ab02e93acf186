// The arithmetic of the automatic grading dialog ("打靶设置"): the grid of XY cells inside a target
// quadrilateral, the single hexagon cell, thinning the cells by the measured points they hold, the cell list of
// the loaded XY bins, and the update of [SortXY]. The dialog only collects the texts, draws and asks. No Qt.
//
// Cell corners are held as the texts the cell list shows ("0.0000" for computed cells, the edit texts as typed for
// the hexagon); the point counts use the one XY rule of bin_polygon.h.
#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/binning/sort_params_io.h"
#include "platform/quad_geometry.h"

namespace kqb {

class BinModel;

// One row of the cell list: an identifier and the corner texts x0, y0, x1, y1, ... (8 or 12 of them).
struct GradingCell {
  std::string id;
  std::vector<std::string> xy;
  int count = 0;  // measured points while empty cells are being removed
};

// A chromaticity point in CIE 1931 x, y.
struct ChromaXY {
  double x = 0, y = 0;
};

// The grid of a quadrilateral: the dividing lines and cells in bin units (x, y times 10000) and the cell list.
struct GradingGrid {
  Taryline colLines, rowLines;
  Taryline4 quads;
  std::vector<GradingCell> cells;  // identifiers "0", "1", ...; eight "0.0000" texts each
};

// Corners 0 to 3 (x, y) of the target quadrilateral, each coordinate times 10000 rounded halves to even, split into
// cols columns and rows rows with SubdivideQuad: cells row by row from the side corner 0 - corner 3, within a row
// from the side corner 0 - corner 1 towards the side corner 3 - corner 2; each cell's corners in the order of the
// quadrilateral's corners. nullopt when a coordinate is not finite, a count is below 1 or the quadrilateral cannot
// be divided (degenerate sides).
std::optional<GradingGrid> BuildGradingGrid(int cols, int rows, const std::array<ChromaXY, 4>& corners);

// The hexagon mode's single cell: identifier "1" and the twelve edit texts as typed.
GradingCell HexagonCell(const std::array<std::string, 12>& editTexts);

// The corner texts of the cell as numbers: the first 2 * cornerCount texts, each a decimal number; nullopt when the
// cell has fewer texts or one of them is not a number.
std::optional<std::vector<double>> CellCorners(const GradingCell& cell, int cornerCount);

// The answer of the minimum-count box: a whole number from 0 to 100 (blanks around it allowed); nullopt otherwise.
std::optional<int> ParseMinCount(std::string_view text);

// A flow-list point from its "CIE-x" and "CIE-y" texts; nullopt when either is not a number.
std::optional<ChromaXY> FlowPoint(std::string_view xText, std::string_view yText);

// Sets every cell's count: each point is counted for the first cell in list order whose polygon (cornerCount
// corners) holds it, by the XY bin rule; a cell whose texts cannot be read is passed over.
void CountPointsInCells(std::vector<GradingCell>& cells, const std::vector<ChromaXY>& points, int cornerCount);

// Counts the points, then keeps, in order and with their identifiers, only the cells holding more than minCount.
void RemoveEmptyCells(std::vector<GradingCell>& cells, const std::vector<ChromaXY>& points, int cornerCount,
                      int minCount);

// The chip-1 XY bins of the model as cell rows: identifiers "1", "2", ... and the 8 or 12 (by the model's corner
// mode) corners in "0.0000", every row, enabled or not.
std::vector<GradingCell> CellsOfBins(const BinModel& model);

// The text of the deletion question's corner list: "(x0,y0)(x1,y1)..." of the cell's texts in pairs.
std::string CellCornerList(const GradingCell& cell);

// Writes [FENXUAN] TIME and [SortXY] of the settings file from the cell list: "XY" + position (from 0) = the
// cell's texts each followed by ",", 8 texts with tempdb 1 and 12 otherwise. Every row is checked first: a row with
// fewer texts than the mode needs, or one that is not a number, writes nothing and says which row.
SortIoStatus UpdateXYSortParams(const std::filesystem::path& iniPath, const std::vector<GradingCell>& cells, int tempdb,
                                std::string_view timeText);

// ---- the grading view: the window maps onto the square (30, 10) .. (510, 490) ----
struct GradingWindow {
  double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
  double StepX() const { return (xmax - xmin) / 480; }
  double StepY() const { return (ymax - ymin) / 480; }
  bool operator==(const GradingWindow&) const = default;
};
struct GradingPixel {
  long long x = 0, y = 0;
  bool operator==(const GradingPixel&) const = default;
};
// px = round((x - xmin) / x step) + 30, py = 490 - round((y - ymin) / y step); steps as single-precision values
// widened, as the window record holds them. Halves round to even. False for a point that does not map to a usable
// pixel (not finite or far outside).
bool MapGradingView(const GradingWindow& w, double x, double y, GradingPixel& out);
// x = (px - 30) x step + xmin, y = (490 - py) y step + ymin.
ChromaXY GradingPixelToChromaticity(const GradingWindow& w, int px, int py);
// The window of the redraw command: an axis whose min is not below its max becomes 0 .. 1, the other keeps its
// values.
GradingWindow RepairGradingAxes(GradingWindow w);
// The pixel of the cross for a mouse point as fixed-point text with 4 decimals ("%.4f", C locale).
std::string CornerText(double v);

}  // namespace kqb
