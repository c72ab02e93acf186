// The range-bin generator of the automatic grading dialog: a run of equal-width adjacent range bins (an
// arithmetic progression) for one measured item, written into that item's sorting section, or a rectangular
// grid of XY cells for the chromaticity item, written into [SortXY] as "0.0000" texts each followed by ",".
// Pure arithmetic and writers; the dialog asks the questions and reloads the bins. No Qt.
#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/binning/combined_bins.h"
#include "app/binning/sort_params_io.h"

namespace kqb {

// The entries of the item list, in its order.
enum class GeneratorItem { Vf = 0, Flux, Dominant, Tc, XY, Peak, Ra };
inline constexpr int kGeneratorItems = 7;

struct GeneratorEntry {
  GeneratorItem item;
  const char* label;      // "VF  (v)", "Φv (lm)", "λd  (nm)", "Tc  (k)", "X,Y", "λp  (nm)", "Ra"
  BinItem bin;            // the quantity whose section is written
  const char* keyPrefix;  // "V", "L", "M", "T", "XY", "P", "R"
  const char* format;     // value format of a range bin (lower, upper); empty for X,Y
  const char* mask;       // start and step edits, in the original's notation ("0" = a required digit)
  const char* start;      // default start text
  const char* step;       // default step text
  const char* countMask;
  const char* count;
};
std::span<const GeneratorEntry> GeneratorEntries();
const GeneratorEntry& GeneratorEntryOf(GeneratorItem item);

// The keys and values of count bins from start by step: key prefix + i (from 1), value Format(format, lo,
// lo + step), lo accumulating in double precision. Empty for a count below 1 or for X,Y.
std::vector<std::pair<std::string, std::string>> ArithmeticBins(GeneratorItem item, double start, double step,
                                                                int count);

// Reads start, step and count from the edit texts and rewrites the item's section in one replace ([FENXUAN]
// TIME, the section erased, the generated keys). A text that is not a number writes nothing.
SortIoStatus GenerateRangeBins(const std::filesystem::path& iniPath, GeneratorItem item, std::string_view startText,
                               std::string_view stepText, std::string_view countText, std::string_view timeText);

// ---- X,Y ----
inline constexpr int kMaxGeneratedXYCells = 4999;  // what the editor's XY grid can show

struct XYGridSpec {
  double x0 = 0, y0 = 0, dx = 0, dy = 0;
  int nx = 0, ny = 0;
};
// x0 and dx are characters 1 to 6 of the start and step texts, y0 and dy characters 8 to 13; nx characters 1
// and 2 of the count text, ny characters 4 and 5. A part that is not a number, or more cells than
// kMaxGeneratedXYCells, is refused.
std::optional<XYGridSpec> ParseXYGridSpec(std::string_view startText, std::string_view stepText,
                                          std::string_view countText, SortIoStatus* why = nullptr);
// The four corners of the whole grid: (x0, y0 + ny·dy), (x0, y0), (x0 + nx·dx, y0), (x0 + nx·dx, y0 + ny·dy).
std::array<std::array<double, 2>, 4> XYGridCorners(const XYGridSpec& spec);
// The grid's cells are BuildGradingGrid's (auto_grading.h) over these corners, as the grading dialog divides them.

// The XY writer: [FENXUAN] TIME, [SortXY] erased, then "XY" + position (from 0) = the cell's texts each followed
// by ",", in one replace. Every cell must hold the texts of the corner mode (8 with tempdb 1, else 12); a cell
// that does not, writes nothing.
SortIoStatus WriteXYCells(const std::filesystem::path& iniPath, const std::vector<std::vector<std::string>>& cells,
                          int tempdb, std::string_view timeText);

}  // namespace kqb
