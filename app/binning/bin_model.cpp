#include "app/binning/bin_model.h"

#include <span>
#include <stdexcept>

#include "app/binning/bin_polygon.h"
#include "platform/ini.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb {

namespace {

constexpr size_t kNotNamed = static_cast<size_t>(-1);

bool ValidChip(int chip) { return chip >= 1 && chip <= kChipKinds; }
size_t ChipIndex(int chip) { return static_cast<size_t>(chip - 1); }

}  // namespace

std::string_view ChipLookupText(int chip) {
  switch (chip) {
    case 1: return "chip 1";
    case 2: return "chip 2";
    case 3: return "chip 3";
    case 4: return "mixed";
  }
  return {};
}

std::string_view ChipDbText(int chip) {
  switch (chip) {
    case 1: return "晶一";
    case 2: return "晶二";
    case 3: return "晶三";
    case 4: return "混光";
  }
  return {};
}

std::string_view RejectKey(RejectKind kind) {
  switch (kind) {
    case RejectKind::Vf: return "Vf";
    case RejectKind::Flux: return "Φv";
    case RejectKind::XY: return "X,Y";
    case RejectKind::Dominant: return "λd";
    case RejectKind::Peak: return "λp";
    case RejectKind::Tc: return "Tc";
    case RejectKind::Ir: return "Ir";
    case RejectKind::Other: return "other";
    case RejectKind::Ra: return "Ra";
  }
  return {};
}

BinOptions ReadBinOptions(const IniFile& ini) {
  BinOptions o;
  o.tempdb = ini.ReadInteger("Dian", "tempdb", 1);
  return o;
}

std::vector<TRangeBin>& BinTables::Range(BinItem item, int chip) {
  return const_cast<std::vector<TRangeBin>&>(static_cast<const BinTables*>(this)->Range(item, chip));
}

const std::vector<TRangeBin>& BinTables::Range(BinItem item, int chip) const {
  if (!ValidChip(chip)) throw std::out_of_range("chip kind");
  const size_t c = ChipIndex(chip);
  switch (item) {
    case BinItem::Vf: return aryFxZy[c];
    case BinItem::Flux: return aryFxGtl[c];
    case BinItem::Dominant: return aryFxZb[c];
    case BinItem::Peak: return aryFxFb[c];
    case BinItem::Tc: return aryFxSw[c];
    case BinItem::Ra: return aryFxxs[c];
    case BinItem::XY: break;
  }
  throw std::invalid_argument("XY bins are not a range table");
}

std::string CsvField(std::string_view line, int n) {
  if (n < 1) return {};
  std::string_view field;
  int taken = 0;
  while (taken < n) {
    size_t comma = line.find(',');
    if (comma == std::string_view::npos) break;
    field = line.substr(0, comma);
    line.remove_prefix(comma + 1);
    ++taken;
  }
  if (taken == n) return std::string(field);
  if (taken == n - 1) return std::string(line);
  return {};
}

BinModel::BinModel() { rejectBins_.fill(kDefaultRejectBin); }

const std::array<bool, 8>& BinModel::BinParamEnabled(int chip) const {
  if (!ValidChip(chip)) throw std::out_of_range("chip kind");
  return s_.flags[ChipIndex(chip)];
}

std::optional<size_t> BinModel::FindRangeRow(BinItem item, int chip, double v) const {
  if (!ValidChip(chip) || item == BinItem::XY) return std::nullopt;
  const std::string_view text = ChipLookupText(chip);
  const auto& rows = s_.tables.Range(item, chip);
  for (size_t i = 0; i < rows.size(); ++i) {
    const TRangeBin& r = rows[i];
    if (r.enabled && r.min <= v && v <= r.max && r.object == text) return i;
  }
  return std::nullopt;
}

std::optional<size_t> BinModel::FindXYRow(int chip, double x, double y) const {
  if (!ValidChip(chip)) return std::nullopt;
  const std::string_view text = ChipLookupText(chip);
  const size_t n = static_cast<size_t>(CornerCount(s_.tempdb)) * 2;
  const auto& rows = s_.tables.aryFxSp[ChipIndex(chip)];
  for (size_t i = 0; i < rows.size(); ++i) {
    const TfxSePin& r = rows[i];
    if (!r.enabled || r.object != text) continue;
    if (PointInBinPolygon(std::span<const double>(r.xy.data(), n), x, y)) return i;
  }
  return std::nullopt;
}

std::string BinModel::Name(std::optional<size_t> row, BinItem item, int chip) const {
  const std::string* name = NameOf(row, item, chip);
  return name ? *name : std::string();
}

const std::string* BinModel::NameOf(std::optional<size_t> row, BinItem item, int chip) const {
  if (!row) return nullptr;
  if (item == BinItem::XY) return &s_.tables.aryFxSp[ChipIndex(chip)][*row].name;
  return &s_.tables.Range(item, chip)[*row].name;
}

bool BinModel::PointInCustomPolygon(double x, double y) const {
  if (csvPolygon_.empty()) return false;
  const size_t n = static_cast<size_t>(CornerCount(s_.tempdb)) * 2;
  return PointInBinPolygon(std::span<const double>(csvPolygon_.front().data(), n), x, y);
}

CombinedGrade BinModel::GradeCombined(int chip, const BinValues& v) const {
  CombinedGrade g;
  if (!ValidChip(chip)) return g;
  const auto& flags = s_.flags[ChipIndex(chip)];
  std::array<std::optional<size_t>, kBinItemCount> rows{};
  std::array<bool, kBinItemCount> graded{};
  for (int i = 0; i < kBinItemCount; ++i) {
    const BinItem item = static_cast<BinItem>(i);
    if (!flags[static_cast<size_t>(BinFlagIndex(item))]) continue;
    graded[static_cast<size_t>(i)] = true;
    std::optional<size_t> row;
    switch (item) {
      case BinItem::Vf: row = FindRangeRow(item, chip, v.vf); break;
      case BinItem::Flux: row = FindRangeRow(item, chip, v.flux); break;
      case BinItem::XY: row = FindXYRow(chip, v.x, v.y); break;
      case BinItem::Dominant: row = FindRangeRow(item, chip, v.dominant); break;
      case BinItem::Peak: row = FindRangeRow(item, chip, v.peak); break;
      case BinItem::Tc: row = FindRangeRow(item, chip, v.tc); break;
      case BinItem::Ra: row = FindRangeRow(item, chip, v.ra); break;
    }
    const std::string* name = NameOf(row, item, chip);
    if (!name || name->empty()) {
      g.failed[static_cast<size_t>(i)] = true;
    } else {
      g.code += *name;
      rows[static_cast<size_t>(i)] = row;
    }
  }
  for (bool f : g.failed)
    if (f) return g;
  if (g.code.empty()) return g;
  // The code stands for one combination only if the graded quantities are exactly the combined ones.
  const auto& factors = s_.combined.Factors();
  std::array<bool, kBinItemCount> combined{};
  std::array<size_t, kBinItemCount> positions{};
  if (factors.size() > positions.size()) return g;
  for (size_t f = 0; f < factors.size(); ++f) {
    const BinFactor& fac = factors[f];
    const size_t item = static_cast<size_t>(fac.item);
    if (fac.chip != chip || !rows[item]) return g;
    const size_t pos = s_.namedPos[ChipIndex(chip)][item][*rows[item]];
    if (pos == kNotNamed) return g;
    positions[f] = pos;
    combined[item] = true;
  }
  if (combined != graded) return g;
  if (auto index = s_.combined.IndexOf(std::span<const size_t>(positions.data(), factors.size())))
    g.number = static_cast<long long>(*index) + 1;
  return g;
}

std::array<std::optional<size_t>, kBinItemCount> BinModel::CombinedBinRows(size_t index) const {
  std::array<std::optional<size_t>, kBinItemCount> out{};
  const auto pos = s_.combined.Decompose(index);
  const auto& factors = s_.combined.Factors();
  for (size_t f = 0; f < factors.size(); ++f) out[static_cast<size_t>(factors[f].item)] = factors[f].rows[pos[f]];
  return out;
}

void BinModel::AddFactor(State& st, BinFactor factor) {
  if (factor.names.empty()) return;
  const size_t c = ChipIndex(factor.chip);
  const size_t item = static_cast<size_t>(factor.item);
  auto& named = st.namedPos[c][item];
  for (size_t k = 0; k < factor.rows.size(); ++k) {
    if (named.size() <= factor.rows[k]) named.resize(factor.rows[k] + 1, kNotNamed);
    named[factor.rows[k]] = k;
  }
  st.flags[c][0] = true;
  st.flags[c][static_cast<size_t>(BinFlagIndex(factor.item))] = true;
  st.combined.Combine(std::move(factor));
}

void BinModel::Finish(State& st) {
  if (st.combined.Overflowed()) {
    const std::string n = std::to_string(st.combined.Product());
    st.report.push_back({BinLoadIssue::Kind::TooManyCombined,
                         "组合BIN数量（" + n + "）超过 2147483647，无法编号，自动组合分BIN不可用。",
                         "The number of combined bins (" + n +
                             ") exceeds 2147483647 and cannot be numbered; automatic combined binning is not "
                             "available."});
    return;
  }
  if (auto c = st.combined.FindCollision()) {
    const std::string a = std::to_string(c->first), b = std::to_string(c->second);
    st.report.push_back({BinLoadIssue::Kind::CodeCollision,
                         "组合BIN代码“" + c->code + "”对应两个不同的组合（第" + a + "号和第" + b +
                             "号）：请修改BIN名称，使组合代码各不相同。",
                         "Combined bin code \"" + c->code + "\" stands for two different combinations (numbers " + a +
                             " and " + b + "): change the bin names so that every combined code is unique."});
  }
}

// ---- settings-file loader ----

namespace {

struct SectionSpec {
  const char* section;
  BinItem item;
  const char* label;  // text label after the chip text
};

// In the order the sections are read (Ra first, Vf last, so Vf leads every code).
constexpr SectionSpec kIniSections[] = {
    {"SortRa", BinItem::Ra, "te"},         {"SortTc", BinItem::Tc, "te"}, {"Sortfb", BinItem::Peak, "pmaxr"},
    {"Sortzb", BinItem::Dominant, "maxr"}, {"SortXY", BinItem::XY, "XY"}, {"Sortlm", BinItem::Flux, "φv"},
    {"SortVF", BinItem::Vf, "Vf"},
};

constexpr size_t kLastReadIndex = 5000;  // a section stops after the first non-empty key past this index

// The k-th number is the text between the (k-1)-th and the k-th comma; every number needs its comma.
bool ParseNumbers(std::string_view value, size_t need, double* out) {
  for (size_t k = 0; k < need; ++k) {
    size_t comma = value.find(',');
    if (comma == std::string_view::npos) return false;
    auto v = ParseFloat(value.substr(0, comma));
    if (!v) return false;
    out[k] = *v;
    value.remove_prefix(comma + 1);
  }
  return true;
}

std::string RangeText(std::string_view chipText, const char* label, const TRangeBin& r) {
  return "(" + std::string(chipText) + label + ":" + FormatDecimal(r.min, 2) + "-" + FormatDecimal(r.max, 2) + ")";
}

std::string XYText(std::string_view chipText, const TfxSePin& r, int corners) {
  std::string out = "(" + std::string(chipText) + "XY:";
  for (int k = 0; k < corners; ++k) {
    if (k) out += ';';
    out += FormatDecimal(r.xy[static_cast<size_t>(2 * k)], 4, 6) + " " +
           FormatDecimal(r.xy[static_cast<size_t>(2 * k + 1)], 4, 6);
  }
  return out + ")";
}

BinLoadIssue TruncatedIssue(const std::string& where, const std::string& whereEn, size_t dropped) {
  const std::string n = std::to_string(dropped);
  return {BinLoadIssue::Kind::SectionTruncated, where + " 的BIN超过 5002 个，其后的 " + n + " 个未读入。",
          whereEn + " holds more than 5002 bins; the " + n + " after them were not read."};
}

}  // namespace

void BinModel::LoadChipFromIni(State& st, const IniFile& ini, int chip, std::string_view chipText) {
  if (!ValidChip(chip)) throw std::out_of_range("chip kind");
  const int corners = CornerCount(st.tempdb);
  for (const SectionSpec& spec : kIniSections) {
    const auto values = ini.ReadSectionValues(spec.section);
    BinFactor factor;
    factor.item = spec.item;
    factor.chip = chip;
    st.namedPos[ChipIndex(chip)][static_cast<size_t>(spec.item)].clear();
    size_t dropped = 0;
    bool stopped = false;

    auto readKey = [&](size_t i, const std::string& key, std::string_view value, auto& row, auto parse, auto text) {
      row.name = key;
      if (!parse(value)) return;
      row.object = std::string(chipText);
      row.enabled = true;
      if (!row.name.empty()) {
        factor.names.push_back(row.name);
        factor.texts.push_back(text(row));
        factor.rows.push_back(i);
      }
    };

    // Rows keep their key's place; an empty value leaves a named, disabled row; past the last row read, what
    // is left is only counted.
    auto readTable = [&](auto& table, auto parse, auto text) {
      using Row = typename std::decay_t<decltype(table)>::value_type;
      table.assign(values.size(), Row{});
      for (size_t i = 0; i < values.size(); ++i) {
        std::string_view value = Trim(values[i].second);
        if (stopped) {
          if (!value.empty()) ++dropped;
          continue;
        }
        if (value.empty()) {
          table[i].name = values[i].first;
          continue;
        }
        Row& row = table[i];
        readKey(
            i, values[i].first, value, row, [&](std::string_view v) { return parse(v, row); }, text);
        if (i > kLastReadIndex) stopped = true;
      }
    };

    if (spec.item == BinItem::XY) {
      readTable(
          st.tables.aryFxSp[ChipIndex(chip)],
          [&](std::string_view v, TfxSePin& row) {
            double xy[12] = {};
            if (!ParseNumbers(v, static_cast<size_t>(corners) * 2, xy)) return false;
            std::copy(std::begin(xy), std::end(xy), row.xy.begin());
            return true;
          },
          [&](const TfxSePin& r) { return XYText(chipText, r, corners); });
    } else {
      readTable(
          st.tables.Range(spec.item, chip),
          [](std::string_view v, TRangeBin& row) {
            double mm[2];
            if (!ParseNumbers(v, 2, mm)) return false;
            row.min = mm[0];
            row.max = mm[1];
            return true;
          },
          [&](const TRangeBin& r) { return RangeText(chipText, spec.label, r); });
    }
    if (dropped) {
      const std::string where = std::string("[") + spec.section + "]";
      st.report.push_back(TruncatedIssue(where, where, dropped));
    }
    AddFactor(st, std::move(factor));
  }
}

int BinModel::LoadBinsFromIni(const std::filesystem::path& path, const BinOptions& options) {
  State st;
  st.tempdb = options.tempdb;
  IniFile ini(path, IniFile::Mode::Deferred);
  LoadChipFromIni(st, ini, 1, ChipLookupText(1));
  Finish(st);
  s_ = std::move(st);
  return 0;
}

void BinModel::LoadChipBinsFromIni(const std::filesystem::path& path, int chip, std::string_view chipText,
                                   const BinOptions& options) {
  State st = s_;
  st.tempdb = options.tempdb;
  st.report.clear();
  IniFile ini(path, IniFile::Mode::Deferred);
  LoadChipFromIni(st, ini, chip, chipText);
  Finish(st);
  s_ = std::move(st);
}

void BinModel::LoadRejectBins(const std::filesystem::path& path) {
  IniFile ini(path, IniFile::Mode::Deferred);
  std::vector<std::string> keys, list;
  auto pairs = ini.ReadSectionValues("SysPara");
  keys.reserve(pairs.size());
  list.reserve(pairs.size());
  for (auto& [key, value] : pairs) {
    keys.push_back(std::move(key));
    list.push_back(std::move(value));
  }
  std::array<int, kRejectKinds> bins{};
  for (int k = 0; k < kRejectKinds; ++k)
    bins[static_cast<size_t>(k)] =
        ini.ReadInteger("Substandard", RejectKey(static_cast<RejectKind>(k)), kDefaultRejectBin);
  sysParaKeys_ = std::move(keys);
  sysParaList_ = std::move(list);
  ++rejectLoads_;
  rejectBins_ = bins;
}

void BinModel::LoadRejectBins() { LoadRejectBins(ResolveNoCase(AppPath() / "KQB7100.ini")); }

}  // namespace kqb
