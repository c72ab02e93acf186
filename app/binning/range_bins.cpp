#include "app/binning/range_bins.h"

#include "app/binning/sort_params_io.h"

#include "platform/ini.h"
#include "platform/numbers.h"

namespace kqb {

namespace {

constexpr GeneratorEntry kEntries[kGeneratorItems] = {
    {GeneratorItem::Vf, "VF  (v)", BinItem::Vf, "V", "%8.2f,%8.2f,", "0.00", "2.00", "0.20", "00", "10"},
    {GeneratorItem::Flux, "Φv (lm)", BinItem::Flux, "L", "%8.3f,%8.3f,", "000.000", "010.000", "005.000", "00", "10"},
    {GeneratorItem::Dominant, "λd  (nm)", BinItem::Dominant, "M", "%8.1f,%8.1f,", "000.0", "460.0", "001.0", "00",
     "10"},
    {GeneratorItem::Tc, "Tc  (k)", BinItem::Tc, "T", "%8.0f,%8.0f,", "00000", "06000", "00020", "00", "10"},
    {GeneratorItem::XY, "X,Y", BinItem::XY, "XY", "", "0.0000,0.0000", "0.3200,0.4020", "0.0300,0.0400", "00,00",
     "10,10"},
    {GeneratorItem::Peak, "λp  (nm)", BinItem::Peak, "P", "%8.1f,%8.1f,", "000.0", "520.0", "001.0", "00", "10"},
    {GeneratorItem::Ra, "Ra", BinItem::Ra, "R", "%8.1f,%8.1f,", "000.0", "100.0", "001.0", "00", "10"},
};

std::string_view Part(std::string_view s, size_t from1, size_t to1) {
  if (s.size() < from1) return {};
  return s.substr(from1 - 1, to1 - from1 + 1);
}

// The generator's edits are named the same in both languages.
SortIoStatus NotANumber(std::string_view text, std::string_view what) {
  return SortIoStatus::NotANumber(text, what, what);
}

}  // namespace

std::span<const GeneratorEntry> GeneratorEntries() { return kEntries; }

const GeneratorEntry& GeneratorEntryOf(GeneratorItem item) { return kEntries[static_cast<int>(item)]; }

std::vector<std::pair<std::string, std::string>> ArithmeticBins(GeneratorItem item, double start, double step,
                                                                int count) {
  std::vector<std::pair<std::string, std::string>> out;
  const GeneratorEntry& e = GeneratorEntryOf(item);
  if (item == GeneratorItem::XY || count < 1) return out;
  out.reserve(static_cast<size_t>(count));
  double lo = start;
  for (int i = 1; i <= count; ++i) {
    const double hi = lo + step;
    std::string value;
    switch (item) {
      case GeneratorItem::Vf: value = RangePair(lo, hi, 2); break;
      case GeneratorItem::Flux: value = RangePair(lo, hi, 3); break;
      case GeneratorItem::Tc: value = RangePair(lo, hi, 0); break;
      default: value = RangePair(lo, hi, 1); break;  // λd, λp, Ra
    }
    out.emplace_back(e.keyPrefix + std::to_string(i), std::move(value));
    lo = hi;
  }
  return out;
}

SortIoStatus GenerateRangeBins(const std::filesystem::path& iniPath, GeneratorItem item, std::string_view startText,
                               std::string_view stepText, std::string_view countText, std::string_view timeText) {
  if (item == GeneratorItem::XY) return SortIoStatus::Fail("X,Y 不是范围项目", "X,Y is not a range item");
  const auto start = ParseFloat(Trim(startText));
  if (!start) return NotANumber(Trim(startText), "最小");
  const auto step = ParseFloat(Trim(stepText));
  if (!step) return NotANumber(Trim(stepText), "公差");
  const auto count = ParseInt(Trim(countText));
  if (!count || *count > 99999 || *count < -99999) return NotANumber(Trim(countText), "级数");

  const GeneratorEntry& e = GeneratorEntryOf(item);
  const std::string_view section = SortSectionName(e.bin);
  IniFile ini(iniPath, IniFile::Mode::Deferred);
  ini.WriteString("FENXUAN", "TIME", timeText);
  ini.EraseSection(section);
  for (const auto& [key, value] : ArithmeticBins(item, *start, *step, static_cast<int>(*count)))
    ini.WriteString(section, key, value);
  if (!ini.UpdateFile())
    return SortIoStatus::Fail("无法写入设置文件“" + iniPath.filename().string() + "”",
                              "Cannot write the settings file '" + iniPath.filename().string() + "'");
  return {};
}

std::optional<XYGridSpec> ParseXYGridSpec(std::string_view startText, std::string_view stepText,
                                          std::string_view countText, SortIoStatus* why) {
  auto fail = [&](SortIoStatus st) -> std::optional<XYGridSpec> {
    if (why) *why = std::move(st);
    return std::nullopt;
  };
  XYGridSpec s;
  struct {
    std::string_view text;
    double* out;
    const char* what;
  } reals[] = {{Part(startText, 1, 6), &s.x0, "最小 x"},
               {Part(startText, 8, 13), &s.y0, "最小 y"},
               {Part(stepText, 1, 6), &s.dx, "公差 x"},
               {Part(stepText, 8, 13), &s.dy, "公差 y"}};
  for (auto& r : reals) {
    const auto v = ParseFloat(Trim(r.text));
    if (!v) return fail(NotANumber(Trim(r.text), r.what));
    *r.out = *v;
  }
  const auto nx = ParseInt(Trim(Part(countText, 1, 2)));
  if (!nx) return fail(NotANumber(Trim(Part(countText, 1, 2)), "级数 x"));
  const auto ny = ParseInt(Trim(Part(countText, 4, 5)));
  if (!ny) return fail(NotANumber(Trim(Part(countText, 4, 5)), "级数 y"));
  s.nx = static_cast<int>(*nx);
  s.ny = static_cast<int>(*ny);
  if (s.nx < 0 || s.ny < 0 || static_cast<long long>(s.nx) * s.ny > kMaxGeneratedXYCells)
    return fail(SortIoStatus::Fail("坐标分级数 " + std::to_string(*nx) + "×" + std::to_string(*ny) + " 超过 " +
                                       std::to_string(kMaxGeneratedXYCells) + " 级",
                                   "The XY grid " + std::to_string(*nx) + "x" + std::to_string(*ny) +
                                       " has more than " + std::to_string(kMaxGeneratedXYCells) + " cells"));
  return s;
}

std::array<std::array<double, 2>, 4> XYGridCorners(const XYGridSpec& s) {
  return {
      {{s.x0, s.y0 + s.ny * s.dy}, {s.x0, s.y0}, {s.x0 + s.nx * s.dx, s.y0}, {s.x0 + s.nx * s.dx, s.y0 + s.ny * s.dy}}};
}

SortIoStatus WriteXYCells(const std::filesystem::path& iniPath, const std::vector<std::vector<std::string>>& cells,
                          int tempdb, std::string_view timeText) {
  const size_t need = tempdb == 1 ? 8 : 12;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].size() != need)
      return SortIoStatus::Fail("第 " + std::to_string(i) + " 个坐标分级有 " + std::to_string(cells[i].size()) +
                                    " 个坐标值，当前" + (need == 8 ? "四边形" : "六边形") + "模式需要 " +
                                    std::to_string(need) + " 个，分选参数未更改",
                                "XY cell " + std::to_string(i) + " holds " + std::to_string(cells[i].size()) +
                                    " values; the current " + (need == 8 ? "quadrilateral" : "hexagon") +
                                    " mode needs " + std::to_string(need) + "; the sorting parameters are unchanged");
    for (const std::string& t : cells[i])
      if (t.find_first_of(",\r\n") != std::string::npos || !ParseFloat(Trim(t)))
        return SortIoStatus::Fail("第 " + std::to_string(i) + " 个坐标分级的“" + t + "”不是有效的数字",
                                  "'" + t + "' of XY cell " + std::to_string(i) + " is not a valid number");
  }
  IniFile ini(iniPath, IniFile::Mode::Deferred);
  ini.WriteString("FENXUAN", "TIME", timeText);
  ini.EraseSection("SortXY");
  for (size_t i = 0; i < cells.size(); ++i) {
    std::string value;
    for (const std::string& t : cells[i]) value += t + ",";
    ini.WriteString("SortXY", "XY" + std::to_string(i), value);
  }
  if (!ini.UpdateFile())
    return SortIoStatus::Fail("无法写入设置文件“" + iniPath.filename().string() + "”",
                              "Cannot write the settings file '" + iniPath.filename().string() + "'");
  return {};
}

}  // namespace kqb
