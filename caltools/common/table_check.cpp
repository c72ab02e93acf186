#include "caltools/common/table_check.h"

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "platform/fileio.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb::cal {

namespace {

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::string_view rest(bytes);
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(Trim(line));
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The drivers' ceiling of a factor: a pixel that saw too little of the lamp (its signal under the lamp's Planck
// value over 2, at most a few hundred counts in the visible) gets 2.
constexpr double kCeiling = 2;

}  // namespace

std::string JudgeResponsivityTable(const std::filesystem::path& folder) {
  const auto sensitive = ReadFileBytes(ResolveNoCase(folder / "Sensitive.txt"));
  const auto table = ReadFileBytes(ResolveNoCase(folder / "Scalib_CIE.txt"));
  if (!sensitive || !table) return "标定表或 Sensitive.txt 无法读取";
  const auto sens = Lines(*sensitive);
  std::array<double, 6> c{};
  for (std::size_t i = 0; i < c.size(); ++i) {
    const auto v = i < sens.size() ? ParseFloat(sens[i]) : std::nullopt;
    if (!v) return "Sensitive.txt 第 " + std::to_string(i + 1) + " 行不是数值";
    c[i] = *v;
  }
  const auto factors = Lines(*table);
  int visible = 0;
  for (std::size_t k = 0; k < factors.size(); ++k) {
    const double n = static_cast<double>(k + 1);
    const double nm = c[0] + n * (c[1] + n * (c[2] + n * (c[3] + n * (c[4] + n * c[5]))));
    if (!(nm >= 380 && nm <= 780)) continue;
    ++visible;
    const auto f = ParseFloat(factors[k]);
    const std::string where = FormatC("%.1f nm（第 %zu 行）", nm, k + 1);
    if (!f || !std::isfinite(*f) || *f <= 0) return where + "的系数无效";
    if (*f >= kCeiling) return where + "的系数达到上限 2：标准灯在此处的信号过弱";
  }
  if (visible == 0) return "标定表没有 380 至 780 nm 的像素";
  return {};
}

}  // namespace kqb::cal
