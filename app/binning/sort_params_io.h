// Writers and readers of the sorting-parameter editor, free of any dialog: the sorting sections of
// "KQB7100.ini" in their fixed formats with the forward-voltage window, the reject bins, the combination mode
// and criterion switches with the rule table "sdfenxuan.csv", [SysPara], and the ".zst" copy of the settings
// file. Every save validates everything first and then replaces each file it changes in one atomic step; a
// validation failure writes nothing. No Qt.
#pragma once
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/binning/bin_model.h"
#include "app/binning/grid_csv.h"

namespace kqb {

// Outcome of a save: ok, or the reason in the operator's words (Chinese and English).
struct SortIoStatus {
  bool ok = true;
  std::string text;
  std::string english;
  static SortIoStatus Fail(std::string zh, std::string en) { return {false, std::move(zh), std::move(en)}; }
  const std::string& Text(bool isEnglish) const { return isEnglish ? english : text; }
  // "“<text>”不是有效的数字（<whereZh>）" / "'<text>' is not a valid number (<whereEn>)".
  static SortIoStatus NotANumber(std::string_view text, std::string_view whereZh, std::string_view whereEn) {
    return Fail("“" + std::string(text) + "”不是有效的数字（" + std::string(whereZh) + "）",
                "'" + std::string(text) + "' is not a valid number (" + std::string(whereEn) + ")");
  }
};

// A range bin's value as "%8.<d>f,%8.<d>f," gives it, with the system's one rounding rule (FormatDecimal).
std::string RangePair(double lo, double hi, int decimals);

// ---- fixed formats ----
// The section of a quantity: [SortVF], [Sortlm], [SortXY], [Sortzb], [Sortfb], [SortTc], [SortRa].
std::string_view SortSectionName(BinItem item);
// The value the editor writes for a range bin: "%8.2f,%8.2f," (Vf), "%8.3f,%8.3f," (flux), "%8.1f,%8.1f,"
// (λd, λp), "%8.0f,%8.0f," (Tc, Ra), with more decimals when the limits were typed with more (typedDecimals, at
// most 10), so no limit is stored rounded: Vf 1.905 stays 1.905, a Ra bin of 80.0-80.5 is not saved as 80-81.
// Not for XY.
std::string EditorRangeValue(BinItem item, double lo, double hi, int typedDecimals = 0);
// Digits after the decimal point of a number's text, trailing zeros left out ("80.25" 2, "80.50" 1, "80.00" 0).
int DecimalsOf(std::string_view number);
// "%8.4f," for each of the twelve corners, with more decimals for a corner typed with more (at most 10).
std::string EditorXYValue(const std::array<double, 12>& xy, const std::array<int, 12>& typedDecimals = {});
// [FENXUAN] TIME: "YYYY/MM/DD hh:mm:ss", local time.
std::string FenxuanTimeText(std::chrono::system_clock::time_point t);

// ---- the range and XY grids (btncloseClick) ----
struct RangeGridRow {
  std::string name, min, max;  // cell texts as typed
};
struct XYGridRow {
  std::string name;
  std::array<std::string, 12> xy;  // X0, Y0, ... X5, Y5
};
struct SortGridsEdit {
  // One list per range quantity, indexed by BinItem (the XY entry is unused).
  std::array<std::vector<RangeGridRow>, kBinItemCount> range;
  std::vector<XYGridRow> xy;
  std::string vfmin, vfmax, vfbin;  // texts of the three edits of the forward-voltage window
};
struct SortGridsSaved {
  double vfmin = 0, vfmax = 0;
  int vfbin = 0;
};

// A name that becomes an ini key must survive the file: no "=", no leading ";" or "[", no line break, no
// character GBK cannot hold (the problem returned is that character). Names
// equal without regard to case in one section would collapse into one key. Empty: the name is fine.
std::string BinNameProblem(std::string_view name);

// Validates every grid and the three edits, then writes [FENXUAN] TIME, Vfmin, vfmax, vfbin and the seven
// sorting sections (each erased and written again with the rows whose name and both limits are filled; XY rows
// with the name and X0 to Y3 filled, all twelve corners converted) into the settings file at iniPath in one
// replace. Only the window keys and sections whose values changed are written, and TIME only when one did: grids
// saved as they were filled write nothing. On any failure nothing is written. saved receives the window's numbers
// on success.
SortIoStatus SaveSortGrids(const std::filesystem::path& iniPath, const SortGridsEdit& edit, std::string_view timeText,
                           SortGridsSaved* saved = nullptr);

// ---- the rule table and reject bins (bitbtn6Click) ----
struct RuleSaveResult {
  // bj1..bj7: Tc, λd, flux, λp, Vf, XY, Ra.
  std::array<bool, 7> bj{};
};
// The criterion switches from the rule rows (grid rows from the third on): a criterion is on when all its cells
// are filled in the last rule row; rows holding nothing but their ordinal are no rules and decide nothing.
std::array<bool, 7> RuleCriterionSwitches(const GridRows& grid);

// Writes "sdfenxuan.csv" (ruleTablePath) from the grid (all title rows and every rule row; rows holding nothing
// but their ordinal are left out) and, into the settings file, [Substandard] erased and written with the nine
// reject texts (as typed), [Dian] zuhe and bj1..bj7; a change of mode erases [SysPara], and in the combined mode
// [SysPara] takes the free numbers of the rows. Only what changed is written (the rule table when its text
// changed, not created in the combined mode; the switches not while the combined mode stays), so a save of what
// was shown writes nothing. The two files are one save (FileTransaction): both take effect or neither does, also
// when the process is killed. Every line holds exactly the
// 28 cells of the rule table (a shorter row is padded with empty cells, cells beyond the 28th are not written).
// In the rule-table mode (zuhe not 2) a rule cell holding a comma, a double quote or a line break is refused (the
// result handler splits the lines at every comma): nothing is written.
SortIoStatus SaveRuleTable(const std::filesystem::path& iniPath, const std::filesystem::path& ruleTablePath,
                           const GridRows& grid, const std::array<std::string, kRejectKinds>& rejectTexts, int zuhe,
                           RuleSaveResult* result = nullptr);

// ---- filling the editor from the bin model (chip 1) ----
// The rule-grid rows of the combined bins (grid rows 2 on): ordinal, free number (sysParaList by position, else
// the ordinal), bin number, code, then the limits of each quantity's bin in the combination ("0.00", "0.000",
// "0.0000" x12, "0.0", "0.0", "0", "0").
// At most limit rows (the first ones) are built.
GridRows CombinedRuleRows(const BinModel& model, const std::vector<std::string>& sysParaList,
                          size_t limit = static_cast<size_t>(-1));
// Row index of the same (index below model.Combined().Count()), built alone.
std::vector<std::string> CombinedRuleRow(const BinModel& model, const std::vector<std::string>& sysParaList,
                                         size_t index);
// The free number of combined bin index as the rule grid lists it: sysParaList by position, else index + 1.
std::string CombinedFreeNumber(const std::vector<std::string>& sysParaList, size_t index);
// The rows of a range grid from chip 1's table (name, min, max: Vf "0.00", flux "0.000", λd/λp "0.0", Tc/Ra
// "0.00"). A row the load left disabled keeps its name with empty limits, so the next save drops it instead of
// turning it into a 0 to 0 bin.
std::vector<RangeGridRow> RangeGridRowsOf(const BinModel& model, BinItem item);
std::vector<XYGridRow> XYGridRowsOf(const BinModel& model);

// Rewrites [SysPara] of the settings file in one replace: the section erased, then key = code, value = number for
// each pair in order. False when the file could not be written.
bool WriteSysPara(const std::filesystem::path& iniPath, const std::vector<std::pair<std::string, std::string>>& pairs);

// ---- export and import ----
// A name that becomes a file name: refused when empty, "." or "..", or holding a path separator, a control
// character or a line break.
bool SafeFileName(std::string_view name);
// The chosen export path, before the default extension is added: its file name must be safe.
SortIoStatus CheckExportName(const std::filesystem::path& chosen);
// The chosen export path with the default extension (".zst", ".csv") added when it has none.
std::filesystem::path WithDefaultExtension(const std::filesystem::path& p, std::string_view ext);
// ".zst": byte copy of the settings file, replacing the target at once.
SortIoStatus ExportZst(const std::filesystem::path& iniPath, const std::filesystem::path& target);
// A grid CSV export (the same writer as the rule table).
SortIoStatus ExportGridCsv(const std::filesystem::path& target, const GridRows& grid);
// Whether a ".zst" copy can be imported: it must be readable and hold at least one sorting bin ([SortVF] to
// [SortRa]); a missing, empty or unrelated file would empty every bin table.
SortIoStatus CheckZstImport(const std::filesystem::path& source);
// Whether a grid CSV file (rows as read, nullopt when unreadable) can be imported into a page: it must hold at
// least one cell that is not blank, or the import would only empty the grid.
SortIoStatus CheckGridCsvImport(const std::filesystem::path& source, const std::optional<GridRows>& rows);

}  // namespace kqb
