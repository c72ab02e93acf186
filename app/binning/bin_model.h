// The bin model of the main program: range bins per quantity and XY polygon bins for four chip kinds, the bin
// lookups, the combined bin codes, the reject bins and the [SysPara] list, loaded from the sorting sections of
// "KQB7100.ini" (or a copy of it) or from the database tables.
//
// One BinModel lives for the whole program and is used from the user-interface thread only. A load builds the
// new tables aside and replaces the old ones at once, so a lookup never sees half a load, and a load that fails
// leaves the previous bins in force.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/binning/combined_bins.h"

struct sqlite3;

namespace kqb {

class IniFile;

// Range bin rows: forward voltage (V), luminous flux, dominant and peak wavelength (nm), CCT (K), Ra.
struct TRangeBin {
  bool enabled = false;
  std::string name;
  double min = 0;      // inclusive
  double max = 0;      // inclusive
  std::string object;  // lookup text of the chip kind the row belongs to
};
using TfxZhengYa = TRangeBin;         // Vf
using TfxGuangTongLiang = TRangeBin;  // flux
using TfxZhuBoChang = TRangeBin;      // dominant wavelength
using TfxFengBoChang = TRangeBin;     // peak wavelength
using TfxSeWen = TRangeBin;           // colour temperature
using Tfxxs = TRangeBin;              // Ra

// XY bin row: the corners of the bin polygon in CIE 1931 x, y, in polygon order (x0, y0, x1, y1, ... x5, y5);
// in four-corner mode only the first four corners are used.
struct TfxSePin {
  bool enabled = false;
  std::string name;
  std::array<double, 12> xy{};
  std::string object;
};

inline constexpr int kChipKinds = 4;
// Lookup text of chip kind 1..4 ("chip 1", "chip 2", "chip 3", "mixed"); empty for any other number.
std::string_view ChipLookupText(int chip);
// The chip kind's value in the database column 对象 ("晶一", "晶二", "晶三", "混光").
std::string_view ChipDbText(int chip);

// Index of a quantity in BinParamEnabled: [0] any, [1] Tc, [2] λd, [3] flux, [4] λp, [5] Vf, [6] XY, [7] Ra.
constexpr int BinFlagIndex(BinItem item) {
  switch (item) {
    case BinItem::Tc: return 1;
    case BinItem::Dominant: return 2;
    case BinItem::Flux: return 3;
    case BinItem::Peak: return 4;
    case BinItem::Vf: return 5;
    case BinItem::XY: return 6;
    case BinItem::Ra: return 7;
  }
  return 0;
}

// The tables per quantity, one array of rows per chip kind (index chip - 1).
struct BinTables {
  std::array<std::vector<TfxZhengYa>, kChipKinds> aryFxZy;
  std::array<std::vector<TfxGuangTongLiang>, kChipKinds> aryFxGtl;
  std::array<std::vector<TfxSePin>, kChipKinds> aryFxSp;
  std::array<std::vector<TfxZhuBoChang>, kChipKinds> aryFxZb;
  std::array<std::vector<TfxFengBoChang>, kChipKinds> aryFxFb;
  std::array<std::vector<TfxSeWen>, kChipKinds> aryFxSw;
  std::array<std::vector<Tfxxs>, kChipKinds> aryFxxs;

  // The range table of a quantity (not XY) for chip 1..4.
  std::vector<TRangeBin>& Range(BinItem item, int chip);
  const std::vector<TRangeBin>& Range(BinItem item, int chip) const;
};

// The reject bins, in their fixed order; each defaults to 70.
enum class RejectKind { Vf = 0, Flux, XY, Dominant, Peak, Tc, Ir, Other, Ra };
inline constexpr int kRejectKinds = 9;
inline constexpr int kDefaultRejectBin = 70;
// The [Substandard] key of each reject bin: "Vf", "Φv", "X,Y", "λd", "λp", "Tc", "Ir", "other", "Ra".
std::string_view RejectKey(RejectKind kind);

// What the loaders take from the configuration ([Dian] of "KQB7100.ini", or the configuration record).
struct BinOptions {
  int tempdb = 1;  // XY corner mode: 1 four corners, any other value six
};
// [Dian] tempdb (default 1) from a settings file.
BinOptions ReadBinOptions(const IniFile& ini);

// Something a load wants the operator to know. The load itself completes; the caller shows the texts
// (LastLoadReport()) where it would show a load's success, e.g. after the editor's save.
struct BinLoadIssue {
  enum class Kind {
    CodeCollision,     // two combinations read the same code
    SectionTruncated,  // a section or table held more bins than are read
    TooManyCombined,   // the product of the bin counts exceeds what a bin number can count; no combined codes
    ChipsNotCombined,  // the database holds bins of chip kinds 2 to 4, which take no part in the combined codes
  };
  Kind kind;
  std::string text;     // Chinese
  std::string english;  // English
};

// Values of one measured LED for the combined-bin grading.
struct BinValues {
  double vf = 0, flux = 0, x = 0, y = 0, dominant = 0, peak = 0, tc = 0, ra = 0;
};

// Outcome of the combined-bin grading of one LED.
struct CombinedGrade {
  std::string code;                          // names of the bins found, in code order (may be partial or empty)
  std::array<bool, kBinItemCount> failed{};  // per BinItem: graded but no bin found
  long long number = 0;                      // bin number (1-based) when every graded quantity has a bin, else 0
  bool found() const { return number > 0; }
};

// Field n (from 1) of a comma-separated line as the rule table is read: no trimming, no quotes; the last field
// needs no comma after it; "" when the line has fewer fields.
std::string CsvField(std::string_view line, int n);

class BinModel {
 public:
  BinModel();

  // ---- lookups (chip 1..4; any other chip finds nothing) ----
  std::string FindBinVf(int chip, double v) const {
    return Name(FindRangeRow(BinItem::Vf, chip, v), BinItem::Vf, chip);
  }
  std::string FindBinFlux(int chip, double v) const {
    return Name(FindRangeRow(BinItem::Flux, chip, v), BinItem::Flux, chip);
  }
  std::string FindBinDominant(int chip, double v) const {
    return Name(FindRangeRow(BinItem::Dominant, chip, v), BinItem::Dominant, chip);
  }
  std::string FindBinPeak(int chip, double v) const {
    return Name(FindRangeRow(BinItem::Peak, chip, v), BinItem::Peak, chip);
  }
  std::string FindBinTc(int chip, double v) const {
    return Name(FindRangeRow(BinItem::Tc, chip, v), BinItem::Tc, chip);
  }
  std::string FindBinRa(int chip, double v) const {
    return Name(FindRangeRow(BinItem::Ra, chip, v), BinItem::Ra, chip);
  }
  std::string FindBinXY(int chip, double x, double y) const { return Name(FindXYRow(chip, x, y), BinItem::XY, chip); }

  // The row the lookups pick: the first enabled row of the chip with min <= v <= max (XY: whose polygon holds
  // the point), or none.
  std::optional<size_t> FindRangeRow(BinItem item, int chip, double v) const;
  std::optional<size_t> FindXYRow(int chip, double x, double y) const;

  // The combined-bin grading: every quantity whose BinParamEnabled flag of the chip is set is looked up in code
  // order; a quantity without a bin is marked failed and adds nothing to the code. The bin number comes from
  // the positions of the bins found, never from searching the codes.
  CombinedGrade GradeCombined(int chip, const BinValues& v) const;

  // ---- loading ----
  // Replaces the combined list, clears all BinParamEnabled flags and loads chip 1 from the settings file at
  // path (a missing file or section gives empty tables). Returns 0. Out of memory propagates as an exception
  // and leaves the previous bins in force.
  int LoadBinsFromIni(const std::filesystem::path& path, const BinOptions& options);
  // Loads the seven sorting sections of one settings file into the tables of one chip (1..4), with chipText as
  // the rows' object, and extends the combined list of the current model (LoadBinsFromIni starts from an empty
  // one). Flags and codes of other chips stay.
  void LoadChipBinsFromIni(const std::filesystem::path& path, int chip, std::string_view chipText,
                           const BinOptions& options);
  // The same from the database tables, for all four chip kinds. A failing query, a missing column or a value
  // that is not a number raises BinDbError and leaves the previous bins in force. Returns 0.
  int LoadBinsFromDb(sqlite3* db, const BinOptions& options);

  // Re-reads [SysPara] and [Substandard] from a settings file ("KQB7100.ini" in AppPath when no path is given).
  void LoadRejectBins(const std::filesystem::path& path);
  void LoadRejectBins();
  // How many times the reject bins and [SysPara] were loaded (a caller that keeps what it loaded sees another's).
  std::uint64_t RejectLoadCount() const { return rejectLoads_; }

  // Issues found by the last LoadBinsFromIni / LoadBinsFromDb (empty when all went well).
  const std::vector<BinLoadIssue>& LastLoadReport() const { return s_.report; }

  // ---- the model ----
  const BinTables& Tables() const { return s_.tables; }
  // BinParamEnabled of chip 1..4: the eight flags in the order of BinFlagIndex.
  const std::array<bool, 8>& BinParamEnabled(int chip) const;
  // Corner mode of the XY rows, as they were loaded (the lookups and PointInCustomPolygon use it).
  int Tempdb() const { return s_.tempdb; }

  const CombinedBins& Combined() const { return s_.combined; }
  CombinedBinList CombinedBinCodes() const { return {s_.combined, CombinedBinList::Kind::Codes}; }
  CombinedBinList CombinedBinTexts() const { return {s_.combined, CombinedBinList::Kind::Texts}; }
  CombinedBinList CombinedBinNumbers() const { return {s_.combined, CombinedBinList::Kind::Numbers}; }
  // Row of each quantity's bin (chip of its factor) in the combination at index (none for a quantity without
  // bins): what the editor shows as the limits of a combined bin.
  std::array<std::optional<size_t>, kBinItemCount> CombinedBinRows(size_t index) const;

  const std::array<int, kRejectKinds>& RejectBins() const { return rejectBins_; }
  int RejectBin(RejectKind kind) const { return rejectBins_[static_cast<size_t>(kind)]; }
  const std::vector<std::string>& SysParaKeys() const { return sysParaKeys_; }
  const std::vector<std::string>& SysParaList() const { return sysParaList_; }

  // ---- rule-table polygon ----
  // CsvPolygon: the result handler puts the XY corners (x0, y0 ... x5, y5) of the rule row it tests here.
  std::vector<std::array<double, 12>>& CsvPolygon() { return csvPolygon_; }
  const std::vector<std::array<double, 12>>& CsvPolygon() const { return csvPolygon_; }
  // Whether the point lies in the first polygon of CsvPolygon (four or six corners by Tempdb()); false when
  // CsvPolygon is empty.
  bool PointInCustomPolygon(double x, double y) const;

 private:
  struct State {
    BinTables tables;
    std::array<std::array<bool, 8>, kChipKinds> flags{};
    CombinedBins combined;
    int tempdb = 1;
    std::vector<BinLoadIssue> report;
    // per chip and quantity: row index -> position among the named bins (npos for rows that are not named bins)
    std::array<std::array<std::vector<size_t>, kBinItemCount>, kChipKinds> namedPos;
  };

  std::string Name(std::optional<size_t> row, BinItem item, int chip) const;
  const std::string* NameOf(std::optional<size_t> row, BinItem item, int chip) const;  // null for no row
  static void LoadChipFromIni(State& st, const IniFile& ini, int chip, std::string_view chipText);
  static void LoadChipFromDb(State& st, sqlite3* db, int chip);
  static void AddFactor(State& st, BinFactor factor);
  static void Finish(State& st);

  State s_;
  std::array<int, kRejectKinds> rejectBins_{};
  std::vector<std::string> sysParaKeys_;
  std::vector<std::string> sysParaList_;
  std::uint64_t rejectLoads_ = 0;
  std::vector<std::array<double, 12>> csvPolygon_;
};

}  // namespace kqb
