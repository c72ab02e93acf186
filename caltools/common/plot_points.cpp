#include "caltools/common/plot_points.h"

#include <algorithm>
#include <cmath>

#include "platform/numbers.h"

namespace kqb::cal {

double Percent(double v, double m) {
  if (m == 0 || !std::isfinite(v) || !std::isfinite(m)) return 0;
  const auto back = ParseFloat(FormatDecimal(v / m * 100, 2));
  return back && std::isfinite(*back) ? *back : 0;
}

int GaugePercent(double saturation) {
  // The gauge runs from 0 to 100: a bar would refuse anything outside and keep showing the previous reading,
  // so a saturated frame (ratio above 1) shows full and a negative or unreadable ratio shows empty.
  const double v = saturation * 100;
  if (!std::isfinite(v)) return std::isinf(v) && v > 0 ? 100 : 0;
  return static_cast<int>(RoundHalfEven(std::clamp(v, 0.0, 100.0)));
}

std::vector<PlotPoint> RecordPlot(const ResultRecord& record) {
  double m = 0;
  for (int nm = 380; nm <= 780; ++nm) m = std::max(m, record.SpectrumAt(nm));
  std::vector<PlotPoint> out;
  out.reserve(401);
  for (int nm = 380; nm <= 780; ++nm) out.push_back({double(nm), Percent(record.SpectrumAt(nm), m)});
  return out;
}

std::vector<PlotPoint> ZeroLine(int fromNm, int toNm) {
  std::vector<PlotPoint> out;
  for (int nm = fromNm; nm <= toNm; ++nm) out.push_back({double(nm), 0});
  return out;
}

std::vector<PlotPoint> WavePlot(std::span<const double> buf) {
  std::vector<PlotPoint> out;
  if (buf.size() < 2 * kWavePixels) return out;
  const auto inside = [&](int i) { return buf[i] >= 380 && buf[i] <= 580; };
  double m = 0;
  for (int i = 0; i < kWavePixels; ++i)
    if (inside(i)) m = std::max(m, buf[kWavePixels + i]);
  for (int i = 0; i < kWavePixels; ++i)
    if (inside(i)) out.push_back({buf[i], Percent(buf[kWavePixels + i], m)});
  return out;
}

std::string ResultLine(const ResultRecord& r) {
  return "λd:" + FormatDecimal(r[rr::kDominant], 1, 5) + "nm,λp:" + FormatDecimal(r[rr::kPeak], 1, 5) +
         "nm,x:" + FormatDecimal(r[rr::kX], 4, 6) + ",y:" + FormatDecimal(r[rr::kY], 4, 6) +
         ",Tc:" + FormatDecimal(r[rr::kCct], 0, 5) + "K,Ra:" + FormatDecimal(r[rr::kRa], 1, 4);
}

}  // namespace kqb::cal
