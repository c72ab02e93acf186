#include "app/binning/sort_params_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "app/binning/result_grading.h"
#include "platform/ascii.h"
#include "platform/codec.h"
#include "platform/file_transaction.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/numbers.h"

namespace kqb {

namespace {

// The editor's grid order: Vf, flux, XY, λd, λp, Tc, Ra (the order of BinItem).
constexpr BinItem kGridOrder[] = {BinItem::Vf,   BinItem::Flux, BinItem::XY, BinItem::Dominant,
                                  BinItem::Peak, BinItem::Tc,   BinItem::Ra};

const char* GridTitle(BinItem item) {
  switch (item) {
    case BinItem::Vf: return "VF";
    case BinItem::Flux: return "Φv";
    case BinItem::XY: return "CIE-XY";
    case BinItem::Dominant: return "λd";
    case BinItem::Peak: return "λp";
    case BinItem::Tc: return "CCT";
    case BinItem::Ra: return "Ra";
  }
  return "";
}

std::string Where(BinItem item, size_t row, std::string_view column, bool english) {
  if (english) return std::string(GridTitle(item)) + " row " + std::to_string(row) + ", " + std::string(column);
  return std::string(GridTitle(item)) + " 第 " + std::to_string(row) + " 行 " + std::string(column);
}

// Decimal text of a display pattern ("0.00": at least one integer digit and the decimals), with more decimals when
// the limit has them: a grid cell never shows a limit rounded, so what is saved from it is the limit in force.
std::string Pattern(double v, int decimals) { return FormatDecimalAtLeast(v, decimals); }

// Most decimals a limit is stored with.
constexpr int kMaxLimitDecimals = 10;

int RangeDecimals(BinItem item) {
  switch (item) {
    case BinItem::Vf: return 2;
    case BinItem::Flux: return 3;
    case BinItem::Dominant:
    case BinItem::Peak: return 1;
    default: return 0;
  }
}

// Cells of each criterion in a rule row, and the switch (bj index from 0) it sets.
struct Criterion {
  int first, last;  // cells, inclusive
  int bj;           // 0 = bj1
};
constexpr Criterion kCriteria[] = {
    {4, 5, 4},    // Vf -> bj5
    {6, 7, 2},    // flux -> bj3
    {8, 15, 5},   // XY (first four corners) -> bj6
    {20, 21, 1},  // λd -> bj2
    {22, 23, 3},  // λp -> bj4
    {24, 25, 0},  // Tc -> bj1
    {26, 27, 6},  // Ra -> bj7
};

std::string CellOf(const std::vector<std::string>& row, size_t c) { return c < row.size() ? row[c] : std::string(); }

// The numbers of a stored bin value ("    1.90,    3.05,"); nullopt when a field is not a number.
std::optional<std::vector<double>> BinNumbers(std::string_view value) {
  std::vector<double> out;
  size_t from = 0;
  while (from < value.size()) {
    size_t comma = value.find(',', from);
    if (comma == std::string_view::npos) comma = value.size();
    const std::string_view field = Trim(value.substr(from, comma - from));
    from = comma + 1;
    if (field.empty()) continue;
    const auto v = ParseFloat(field);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

// The same bins, name for name and limit for limit (the texts may differ in their padding or trailing zeros).
bool SameBinSection(const std::vector<std::pair<std::string, std::string>>& stored,
                    const std::vector<std::pair<std::string, std::string>>& rows) {
  if (stored.size() != rows.size()) return false;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (stored[i].first != rows[i].first) return false;
    const auto a = BinNumbers(stored[i].second), b = BinNumbers(rows[i].second);
    if (!a || !b || *a != *b) return false;
  }
  return true;
}

}  // namespace

std::string_view SortSectionName(BinItem item) {
  switch (item) {
    case BinItem::Vf: return "SortVF";
    case BinItem::Flux: return "Sortlm";
    case BinItem::XY: return "SortXY";
    case BinItem::Dominant: return "Sortzb";
    case BinItem::Peak: return "Sortfb";
    case BinItem::Tc: return "SortTc";
    case BinItem::Ra: return "SortRa";
  }
  return "";
}

std::string RangePair(double lo, double hi, int decimals) {
  return FormatDecimal(lo, decimals, 8) + "," + FormatDecimal(hi, decimals, 8) + ",";
}

int DecimalsOf(std::string_view number) {
  const size_t dot = number.find('.');
  if (dot == std::string_view::npos) return 0;
  size_t end = dot + 1;
  while (end < number.size() && number[end] >= '0' && number[end] <= '9') ++end;
  while (end > dot + 1 && number[end - 1] == '0') --end;  // trailing zeros carry no value
  return static_cast<int>(end - dot - 1);
}

std::string EditorRangeValue(BinItem item, double lo, double hi, int typedDecimals) {
  if (item == BinItem::XY) return {};
  return RangePair(lo, hi, std::clamp(std::max(RangeDecimals(item), typedDecimals), 0, kMaxLimitDecimals));
}

std::string EditorXYValue(const std::array<double, 12>& xy, const std::array<int, 12>& typedDecimals) {
  std::string out;
  for (size_t k = 0; k < xy.size(); ++k)
    out += FormatDecimal(xy[k], std::clamp(std::max(4, typedDecimals[k]), 0, kMaxLimitDecimals), 8) + ",";
  return out;
}

std::string FenxuanTimeText(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return FormatC("%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                 tm.tm_sec);
}

std::string BinNameProblem(std::string_view name) {
  if (name.empty()) return {};
  if (name.find('=') != std::string_view::npos) return "=";
  if (name.front() == ';' || name.front() == '[') return std::string(1, name.front());
  if (name.find_first_of("\r\n") != std::string_view::npos) return "\\n";
  // The file is GBK: a character it cannot hold would be written as "?" and the name silently changed.
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::string_view ch = name.substr(i, len);
    if (c >= 0x80 && GbkToUtf8(Utf8ToGbk(ch)) != ch) return std::string(ch);
    i += len;
  }
  return {};
}

SortIoStatus SaveSortGrids(const std::filesystem::path& iniPath, const SortGridsEdit& edit, std::string_view timeText,
                           SortGridsSaved* saved) {
  SortGridsSaved window;
  {
    const auto vmin = ParseFloat(Trim(edit.vfmin));
    if (!vmin) return SortIoStatus::NotANumber(Trim(edit.vfmin), "正常最小电压", "normal minimum voltage");
    const auto vmax = ParseFloat(Trim(edit.vfmax));
    if (!vmax) return SortIoStatus::NotANumber(Trim(edit.vfmax), "正常最大电压", "normal maximum voltage");
    const auto vbin = ParseInt(Trim(edit.vfbin));
    if (!vbin || *vbin < INT32_MIN || *vbin > INT32_MAX)
      return SortIoStatus::Fail(
          "“" + std::string(Trim(edit.vfbin)) + "”不是有效的整数（非正常电压等外BIN）",
          "'" + std::string(Trim(edit.vfbin)) + "' is not a valid integer (abnormal voltage substandard bin)");
    window = {*vmin, *vmax, static_cast<int>(*vbin)};
  }

  // Every section's keys and values, validated before anything is written.
  std::array<std::vector<std::pair<std::string, std::string>>, kBinItemCount> sections;
  auto checkName = [](BinItem item, size_t row, const std::string& name,
                      std::set<std::string>& seen) -> std::optional<SortIoStatus> {
    if (std::string bad = BinNameProblem(name); !bad.empty())
      return SortIoStatus::Fail(
          "分选名称“" + name + "”不能含有“" + bad + "”（" + Where(item, row, "NAME", false) + "）",
          "The bin name '" + name + "' cannot hold '" + bad + "' (" + Where(item, row, "NAME", true) + ")");
    if (!seen.insert(AsciiLower(name)).second)
      return SortIoStatus::Fail("分选名称“" + name + "”重复（" + Where(item, row, "NAME", false) + "）",
                                "The bin name '" + name + "' is used twice (" + Where(item, row, "NAME", true) + ")");
    return std::nullopt;
  };
  for (BinItem item : kGridOrder) {
    auto& out = sections[static_cast<size_t>(item)];
    std::set<std::string> seen;
    if (item == BinItem::XY) {
      for (size_t r = 0; r < edit.xy.size(); ++r) {
        const XYGridRow& row = edit.xy[r];
        const std::string name(Trim(row.name));
        bool filled = !name.empty();
        for (int k = 0; k < 8 && filled; ++k) filled = !Trim(row.xy[k]).empty();
        if (!filled) continue;
        if (auto st = checkName(item, r + 1, name, seen)) return *st;
        std::array<double, 12> v{};
        std::array<int, 12> decimals{};
        static const char* const kXY[12] = {"X0", "Y0", "X1", "Y1", "X2", "Y2", "X3", "Y3", "X4", "Y4", "X5", "Y5"};
        for (int k = 0; k < 12; ++k) {
          const std::string_view cell = Trim(row.xy[k]);
          const auto p = ParseFloat(cell);
          if (!p)
            return SortIoStatus::NotANumber(cell, Where(item, r + 1, kXY[k], false), Where(item, r + 1, kXY[k], true));
          v[k] = *p;
          decimals[k] = DecimalsOf(cell);
        }
        out.emplace_back(name, EditorXYValue(v, decimals));
      }
      continue;
    }
    const auto& rows = edit.range[static_cast<size_t>(item)];
    for (size_t r = 0; r < rows.size(); ++r) {
      const std::string name(Trim(rows[r].name));
      const std::string_view lo = Trim(rows[r].min), hi = Trim(rows[r].max);
      if (name.empty() || lo.empty() || hi.empty()) continue;
      if (auto st = checkName(item, r + 1, name, seen)) return *st;
      const auto l = ParseFloat(lo);
      if (!l) return SortIoStatus::NotANumber(lo, Where(item, r + 1, "MIN", false), Where(item, r + 1, "MIN", true));
      const auto h = ParseFloat(hi);
      if (!h) return SortIoStatus::NotANumber(hi, Where(item, r + 1, "MAX", false), Where(item, r + 1, "MAX", true));
      out.emplace_back(name, EditorRangeValue(item, *l, *h, std::max(DecimalsOf(lo), DecimalsOf(hi))));
    }
  }

  // Only what changed is written, and the time only when something did: a save of the grids as they were shown
  // leaves the file as it was, byte for byte.
  IniFile ini(iniPath, IniFile::Mode::Deferred);
  // A missing key reads as the settings' default (3, 3.5, 80).
  auto sameNumber = [&](const char* key, double v, double missing) {
    if (!ini.ValueExists("FENXUAN", key)) return v == missing;
    const auto stored = ParseFloat(Trim(ini.ReadString("FENXUAN", key, "")));
    return stored && *stored == v;
  };
  const bool newVfmin = !sameNumber("Vfmin", window.vfmin, 3.0);
  const bool newVfmax = !sameNumber("vfmax", window.vfmax, 3.5);
  const bool newVfbin = !sameNumber("vfbin", window.vfbin, 80);
  std::array<bool, kBinItemCount> newSection{};
  bool changed = newVfmin || newVfmax || newVfbin;
  for (BinItem item : kGridOrder) {
    const size_t i = static_cast<size_t>(item);
    newSection[i] = !SameBinSection(ini.ReadSectionValues(SortSectionName(item)), sections[i]);
    changed = changed || newSection[i];
  }
  if (!changed) {
    if (saved) *saved = window;
    return {};
  }
  ini.WriteString("FENXUAN", "TIME", timeText);
  if (newVfmin) ini.WriteFloat("FENXUAN", "Vfmin", window.vfmin);
  if (newVfmax) ini.WriteFloat("FENXUAN", "vfmax", window.vfmax);
  if (newVfbin) ini.WriteInteger("FENXUAN", "vfbin", window.vfbin);
  for (BinItem item : kGridOrder) {
    const size_t i = static_cast<size_t>(item);
    if (!newSection[i]) continue;
    const std::string_view section = SortSectionName(item);
    ini.EraseSection(section);
    for (const auto& [key, value] : sections[i]) ini.WriteString(section, key, value);
  }
  if (!ini.UpdateFile())
    return SortIoStatus::Fail("无法写入设置文件“" + iniPath.filename().string() + "”",
                              "Cannot write the settings file '" + iniPath.filename().string() + "'");
  if (saved) *saved = window;
  return {};
}

std::array<bool, 7> RuleCriterionSwitches(const GridRows& grid) {
  std::array<bool, 7> bj{};
  for (size_t r = 2; r < grid.size(); ++r) {
    const auto& row = grid[r];
    if (RuleRowEmpty(row)) continue;
    for (const Criterion& c : kCriteria) {
      bool all = true;
      for (int k = c.first; k <= c.last && all; ++k) all = !Trim(CellOf(row, k)).empty();
      bj[c.bj] = all;
    }
  }
  return bj;
}

SortIoStatus SaveRuleTable(const std::filesystem::path& iniPath, const std::filesystem::path& ruleTablePath,
                           const GridRows& grid, const std::array<std::string, kRejectKinds>& rejectTexts, int zuhe,
                           RuleSaveResult* result) {
  // In the rule-table mode the result handler splits every rule line at every comma and knows no quotes, so a rule
  // cell holding a comma, a double quote or a line break would shift the fields after it: such a table is not
  // written. The combined mode does not grade by this file.
  for (size_t r = 2; zuhe != 2 && r < grid.size(); ++r) {
    if (RuleRowEmpty(grid[r])) continue;
    for (size_t c = 1; c < grid[r].size() && c < static_cast<size_t>(kRuleTableColumns); ++c) {
      const std::string& cell = grid[r][c];
      if (cell.find_first_of(",\"\r\n") == std::string::npos) continue;
      const std::string where = std::to_string(r - 1);
      const std::string col = std::to_string(c + 1);
      return SortIoStatus::Fail(
          "第 " + where + " 条规则第 " + col + " 列“" + cell + "”含有逗号、引号或换行，分选规则表未保存",
          "Rule " + where + ", column " + col + ": '" + cell +
              "' holds a comma, a quote or a line break; the rule table was not saved");
    }
  }
  const std::array<bool, 7> bj = RuleCriterionSwitches(grid);

  GridRows table;
  table.reserve(grid.size());
  for (size_t r = 0; r < grid.size(); ++r) {
    if (r >= 2 && RuleRowEmpty(grid[r])) continue;
    std::vector<std::string> row(kRuleTableColumns);
    for (size_t c = 0; c < row.size() && c < grid[r].size(); ++c) row[c] = grid[r][c];
    table.push_back(std::move(row));
  }

  // Only what changed is written: a save of what the editor showed leaves both files as they were. The rule table
  // is written when its text changed; in the combined mode, which does not grade by it, a station without one is
  // not given one.
  const std::string tableBytes = Utf8ToGbk(GridToCsvText(table));
  const std::optional<std::string> previous = ReadFileBytes(ruleTablePath);
  const bool writeTable = previous ? *previous != tableBytes : zuhe != 2;

  IniFile ini(iniPath, IniFile::Mode::Deferred);
  bool changed = false;
  const int storedZuhe = static_cast<int>(ini.ReadInteger("Dian", "zuhe", 1));
  if (storedZuhe != zuhe) {
    // The free numbers belong to the combined codes: a change of mode drops them, as the editor always did.
    if (ini.SectionExists("SysPara")) ini.EraseSection("SysPara");
    ini.WriteInteger("Dian", "zuhe", zuhe);
    changed = true;
  } else if (zuhe == 2) {
    // The free numbers as the combined list shows them (typed ones included), written only when they changed.
    std::vector<std::pair<std::string, std::string>> numbers;
    for (size_t r = 2; r < grid.size(); ++r) {
      if (RuleRowEmpty(grid[r])) continue;
      numbers.emplace_back(CellOf(grid[r], 3), CellOf(grid[r], 1));
    }
    bool same = !ini.SectionExists("SysPara") || ini.ReadSectionValues("SysPara") == numbers;
    for (size_t i = 0; same && !ini.SectionExists("SysPara") && i < numbers.size(); ++i)
      same = numbers[i].second == std::to_string(i + 1);
    if (!same) {
      ini.WriteSection("SysPara", numbers);
      changed = true;
    }
  }
  // The reject bins change when one of them reads as another bin than it does now (a missing key and a text that
  // is not a number read as the default bin).
  bool sameRejects = true;
  for (int k = 0; k < kRejectKinds; ++k) {
    const std::string key(RejectKey(static_cast<RejectKind>(k)));
    const auto typed = ParseInt(Trim(rejectTexts[static_cast<size_t>(k)]));
    const long long now = typed && *typed >= INT32_MIN && *typed <= INT32_MAX ? *typed : kDefaultRejectBin;
    sameRejects = sameRejects && ini.ReadInteger("Substandard", key, kDefaultRejectBin) == now;
  }
  if (!sameRejects) {
    ini.EraseSection("Substandard");
    for (int k = 0; k < kRejectKinds; ++k)
      ini.WriteString("Substandard", RejectKey(static_cast<RejectKind>(k)), rejectTexts[static_cast<size_t>(k)]);
    changed = true;
  }
  // The switches say which criteria the rule table grades by; the combined mode grades by the bin tables, so
  // while it stays in force they are left as they are.
  for (int k = 0; k < 7 && (zuhe != 2 || storedZuhe != zuhe); ++k) {
    const std::string key = "bj" + std::to_string(k + 1);
    if (ini.ReadBool("Dian", key, false) == bj[static_cast<size_t>(k)]) continue;
    ini.WriteBool("Dian", key, bj[static_cast<size_t>(k)]);
    changed = true;
  }
  if (!writeTable && !changed) {
    if (result) result->bj = bj;
    return {};
  }

  // Rules and switches belong together: both files take effect as one save, or neither does.
  const SortIoStatus iniFailed =
      SortIoStatus::Fail("无法写入设置文件“" + iniPath.filename().string() + "”",
                         "Cannot write the settings file '" + iniPath.filename().string() + "'");
  if (changed && !ini.Readable()) return iniFailed;
  std::filesystem::path home = iniPath.parent_path();
  FileTransaction save(home.empty() ? std::filesystem::path(".") : home);
  if (writeTable && !save.Stage(ruleTablePath, tableBytes))
    return SortIoStatus::Fail("无法写入分选规则表“" + ruleTablePath.filename().string() + "”",
                              "Cannot write the rule table '" + ruleTablePath.filename().string() + "'");
  if ((changed && !save.Stage(iniPath, ini.Serialize())) || !save.Commit()) return iniFailed;
  if (result) result->bj = bj;
  return {};
}

std::string CombinedFreeNumber(const std::vector<std::string>& sysParaList, size_t index) {
  return index < sysParaList.size() ? sysParaList[index] : std::to_string(index + 1);
}

std::vector<std::string> CombinedRuleRow(const BinModel& model, const std::vector<std::string>& sysParaList, size_t i) {
  const CombinedBins& combined = model.Combined();
  const BinTables& t = model.Tables();
  std::vector<std::string> row(kRuleTableColumns);
  row[0] = std::to_string(i + 1);
  row[1] = CombinedFreeNumber(sysParaList, i);
  row[2] = CombinedBins::Number(i);
  row[3] = combined.Code(i);
  const auto bins = model.CombinedBinRows(i);
  auto range = [&](BinItem item, int col) {
    const auto& r = bins[static_cast<size_t>(item)];
    if (!r) return;
    const TRangeBin& b = t.Range(item, 1)[*r];
    row[col] = Pattern(b.min, RangeDecimals(item));
    row[col + 1] = Pattern(b.max, RangeDecimals(item));
  };
  range(BinItem::Vf, 4);
  range(BinItem::Flux, 6);
  if (const auto& r = bins[static_cast<size_t>(BinItem::XY)]) {
    const TfxSePin& b = t.aryFxSp[0][*r];
    for (int k = 0; k < 12; ++k) row[8 + k] = Pattern(b.xy[k], 4);
  }
  range(BinItem::Dominant, 20);
  range(BinItem::Peak, 22);
  range(BinItem::Tc, 24);
  range(BinItem::Ra, 26);
  return row;
}

GridRows CombinedRuleRows(const BinModel& model, const std::vector<std::string>& sysParaList, size_t limit) {
  const size_t n = std::min(model.Combined().Count(), limit);
  GridRows rows;
  rows.reserve(n);
  for (size_t i = 0; i < n; ++i) rows.push_back(CombinedRuleRow(model, sysParaList, i));
  return rows;
}

std::vector<RangeGridRow> RangeGridRowsOf(const BinModel& model, BinItem item) {
  const int decimals = (item == BinItem::Tc || item == BinItem::Ra) ? 2 : RangeDecimals(item);
  std::vector<RangeGridRow> out;
  for (const TRangeBin& b : model.Tables().Range(item, 1)) {
    RangeGridRow r{b.name, {}, {}};
    if (b.enabled) {
      r.min = Pattern(b.min, decimals);
      r.max = Pattern(b.max, decimals);
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<XYGridRow> XYGridRowsOf(const BinModel& model) {
  std::vector<XYGridRow> out;
  for (const TfxSePin& b : model.Tables().aryFxSp[0]) {
    XYGridRow r;
    r.name = b.name;
    if (b.enabled)
      for (int k = 0; k < 12; ++k) r.xy[k] = Pattern(b.xy[k], 4);
    out.push_back(std::move(r));
  }
  return out;
}

bool WriteSysPara(const std::filesystem::path& iniPath, const std::vector<std::pair<std::string, std::string>>& pairs) {
  IniFile ini(iniPath, IniFile::Mode::Deferred);
  // Nothing to write when the section holds these pairs already, or when it is absent and every number is the
  // row's own ordinal (what an absent section gives): showing the editor leaves the file as it was.
  if (ini.SectionExists("SysPara")) {
    if (ini.ReadSectionValues("SysPara") == pairs) return true;
  } else {
    bool ordinals = true;
    for (size_t i = 0; i < pairs.size() && ordinals; ++i) ordinals = pairs[i].second == std::to_string(i + 1);
    if (ordinals) return true;
  }
  ini.WriteSection("SysPara", pairs);
  return ini.UpdateFile();
}

bool SafeFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A control character or a line break in a file name is never what the operator meant, and breaks every list
  // and log that names the file.
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

std::filesystem::path WithDefaultExtension(const std::filesystem::path& p, std::string_view ext) {
  if (!p.has_extension()) {
    std::filesystem::path out = p;
    out += ".";
    out += std::string(ext);
    return out;
  }
  return p;
}

namespace {
SortIoStatus UnsafeName(const std::filesystem::path& target) {
  return SortIoStatus::Fail("文件名“" + target.filename().string() + "”无效",
                            "Invalid file name '" + target.filename().string() + "'");
}
}  // namespace

SortIoStatus CheckExportName(const std::filesystem::path& chosen) {
  if (!SafeFileName(chosen.filename().string())) return UnsafeName(chosen);
  return {};
}

SortIoStatus ExportZst(const std::filesystem::path& iniPath, const std::filesystem::path& target) {
  if (!SafeFileName(target.filename().string())) return UnsafeName(target);
  if (!ReadFileBytes(iniPath))
    return SortIoStatus::Fail("无法读取设置文件“" + iniPath.filename().string() + "”",
                              "Cannot read the settings file '" + iniPath.filename().string() + "'");
  errno = 0;
  if (!CopyFileOverwrite(iniPath, target)) {
    const std::string why = errno ? std::strerror(errno) : "copy failed";
    return SortIoStatus::Fail("无法写入“" + target.string() + "”：" + why,
                              "Cannot write '" + target.string() + "': " + why);
  }
  return {};
}

SortIoStatus ExportGridCsv(const std::filesystem::path& target, const GridRows& grid) {
  if (!SafeFileName(target.filename().string())) return UnsafeName(target);
  if (!WriteGridCsv(target, grid))
    return SortIoStatus::Fail("无法写入“" + target.string() + "”", "Cannot write '" + target.string() + "'");
  return {};
}

SortIoStatus CheckZstImport(const std::filesystem::path& source) {
  if (!ReadFileBytes(source))
    return SortIoStatus::Fail("无法读取文件“" + source.string() + "”，分选参数保持不变",
                              "Cannot read '" + source.string() + "'; the sorting parameters stay as they are");
  // An empty file, or one without a single sorting bin (another kind of file), would empty every bin table, and
  // the next save would erase the sorting sections: it is no sorting-parameter copy.
  const IniFile ini(source, IniFile::Mode::Deferred);
  bool anyBin = false;
  for (BinItem item : kGridOrder) anyBin = anyBin || !ini.ReadSection(SortSectionName(item)).empty();
  if (!anyBin)
    return SortIoStatus::Fail("文件“" + source.string() + "”中没有分选参数（[SortVF]等），分选参数保持不变",
                              "'" + source.string() +
                                  "' holds no sorting parameters ([SortVF] and the like); the sorting parameters "
                                  "stay as they are");
  return {};
}

SortIoStatus CheckGridCsvImport(const std::filesystem::path& source, const std::optional<GridRows>& rows) {
  if (!rows)
    return SortIoStatus::Fail("无法读取文件“" + source.string() + "”，表格保持不变",
                              "Cannot read '" + source.string() + "'; the grid stays as it is");
  bool anyCell = false;
  for (const auto& row : *rows)
    for (const std::string& cell : row) anyCell = anyCell || !Trim(cell).empty();
  if (!anyCell)
    return SortIoStatus::Fail("文件“" + source.string() + "”是空的，表格保持不变",
                              "'" + source.string() + "' is empty; the grid stays as it is");
  return {};
}

}  // namespace kqb
