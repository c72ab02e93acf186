// What every lookup of a loaded bin model must keep, for the bin-loading targets: a range lookup picks the first
// enabled row of the chip whose range holds the value, or none when no row holds it; an XY lookup picks an
// enabled row of the chip whose corners surround the point; a combined grade names a bin of the list loaded
// with that bin's code, or no bin.
#pragma once
#include <cmath>
#include <optional>
#include <string>

#include "app/binning/bin_model.h"
#include "app/binning/bin_polygon.h"
#include "fuzz/support.h"

namespace kqb::fuzz {

inline void CheckRangeLookup(const BinModel& model, int chip, BinItem item, double v, const char* what) {
  const auto& rows = model.Tables().Range(item, chip);
  const std::string_view text = ChipLookupText(chip);
  auto holds = [&](const TRangeBin& r) { return r.enabled && r.object == text && r.min <= v && v <= r.max; };
  size_t first = rows.size();
  for (size_t i = 0; i < rows.size() && first == rows.size(); ++i)
    if (holds(rows[i])) first = i;
  const std::optional<size_t> row = model.FindRangeRow(item, chip, v);
  if (!row) {
    KQB_FUZZ_CHECK(first == rows.size(), std::string(what) + ": no row picked though row " + std::to_string(first) +
                                             " holds " + std::to_string(v));
    return;
  }
  KQB_FUZZ_CHECK(*row < rows.size() && holds(rows[*row]), std::string(what) + ": row " + std::to_string(*row) +
                                                              " picked for " + std::to_string(v) + " does not hold it");
  KQB_FUZZ_CHECK(*row == first, std::string(what) + ": row " + std::to_string(*row) + " picked, the first is " +
                                    std::to_string(first));
}

inline void CheckXYLookup(const BinModel& model, int chip, double x, double y) {
  const auto row = model.FindXYRow(chip, x, y);
  if (!row) return;
  const auto& rows = model.Tables().aryFxSp[static_cast<size_t>(chip - 1)];
  KQB_FUZZ_CHECK(*row < rows.size() && rows[*row].enabled && rows[*row].object == ChipLookupText(chip),
                 "XY: the row picked is an enabled row of the chip");
  double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  for (int k = 0; k < CornerCount(model.Tempdb()); ++k) {
    const double cx = rows[*row].xy[size_t(2 * k)], cy = rows[*row].xy[size_t(2 * k + 1)];
    minX = std::fmin(minX, cx), maxX = std::fmax(maxX, cx), minY = std::fmin(minY, cy), maxY = std::fmax(maxY, cy);
  }
  const double slack = 1e-4;  // the lookup works in units of 1e-4
  KQB_FUZZ_CHECK(x >= minX - slack && x <= maxX + slack && y >= minY - slack && y <= maxY + slack,
                 "XY: row " + std::to_string(*row) + " picked for (" + std::to_string(x) + ", " + std::to_string(y) +
                     ") whose corners do not surround it");
}

inline void CheckLookups(const BinModel& model, int chip, const BinValues& v) {
  CheckRangeLookup(model, chip, BinItem::Vf, v.vf, "Vf");
  CheckRangeLookup(model, chip, BinItem::Flux, v.flux, "flux");
  CheckRangeLookup(model, chip, BinItem::Dominant, v.dominant, "dominant wavelength");
  CheckRangeLookup(model, chip, BinItem::Peak, v.peak, "peak wavelength");
  CheckRangeLookup(model, chip, BinItem::Tc, v.tc, "Tc");
  CheckRangeLookup(model, chip, BinItem::Ra, v.ra, "Ra");
  CheckXYLookup(model, chip, v.x, v.y);
}

inline void CheckCombinedGrade(const BinModel& model, const BinValues& v) {
  const CombinedGrade g = model.GradeCombined(1, v);
  if (!g.found()) return;
  const auto& combined = model.Combined();
  KQB_FUZZ_CHECK(static_cast<size_t>(g.number) <= combined.Count(),
                 "bin " + std::to_string(g.number) + " of " + std::to_string(combined.Count()) + " loaded");
  const std::string code = combined.Code(static_cast<size_t>(g.number - 1));
  KQB_FUZZ_CHECK(code == g.code,
                 "bin " + std::to_string(g.number) + " is \"" + code + "\", the grade says \"" + g.code + "\"");
  for (bool failed : g.failed) KQB_FUZZ_CHECK(!failed, "a bin is given only when every quantity has one");
}

// The values graded, from 16 input bytes.
inline BinValues BinValuesFrom(const uint8_t* data) {
  auto value = [&](int i, double scale) { return double(data[i] | (data[i + 1] << 8)) * scale; };
  BinValues v;
  v.vf = value(0, 0.0001);
  v.flux = value(2, 0.01);
  v.x = value(4, 0.00002);
  v.y = value(6, 0.00002);
  v.dominant = value(8, 0.02);
  v.peak = value(10, 0.02);
  v.tc = value(12, 0.5);
  v.ra = value(14, 0.002);
  return v;
}

}  // namespace kqb::fuzz
