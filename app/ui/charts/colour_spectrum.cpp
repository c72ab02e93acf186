#include "app/ui/charts/colour_spectrum.h"

#include <cmath>

#include "app/binning/result_grading.h"
#include "platform/numbers.h"

namespace kqb {

std::optional<std::pair<int, int>> SpectrumRange(int ledtype) {
  switch (ledtype) {
    case 1: return std::pair{380, 780};
    case 2: return std::pair{580, 980};
    case 3: return std::pair{280, 680};
  }
  return std::nullopt;
}

SpectrumPlot ComputeSpectrumPlot(const ResultRecord& r, int ledtype, double yMaxBefore) {
  SpectrumPlot p;
  p.yMax = yMaxBefore;
  const auto range = SpectrumRange(ledtype);
  if (!range) return p;
  const auto [first, last] = *range;
  double m = 0;
  for (int nm = first; nm <= last; ++nm) {
    const double v = r.SpectrumAt(nm);
    if (v >= m) m = v;
  }
  double lastRaised = 0;
  p.wavelengths.reserve(static_cast<size_t>(last - first + 1));
  p.percents.reserve(static_cast<size_t>(last - first + 1));
  for (int nm = first; nm <= last; ++nm) {
    double v = 0;
    if (m != 0) {
      const double raw = r.SpectrumAt(nm) / m * 100;
      v = std::isfinite(raw) ? ParseFloat(FormatDecimal(raw, 2)).value_or(0) : 0;
    }
    if (!(p.yMax > v) && v >= lastRaised) {
      p.yMax = 1.1 * v;
      lastRaised = p.yMax;
    }
    p.wavelengths.push_back(nm);
    p.percents.push_back(v);
    if ((nm - first) % 2 == 0) {
      p.wavelengthList += std::to_string(nm) + ";";
      p.percentList += FormatDecimal(v, 0) + ";";
    }
  }
  return p;
}

int EnergyBarPercent(double saturation) {
  const double v = 100 * saturation;
  if (!std::isfinite(v) || v <= 0) return 0;
  if (v >= 100) return 100;
  return static_cast<int>(RoundHalfEven(v));
}

}  // namespace kqb
