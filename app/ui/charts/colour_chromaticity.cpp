#include "app/ui/charts/colour_chromaticity.h"

#include <cmath>
#include <numbers>

#include "app/engine/sdcm.h"
#include "app/ui/charts/colour_matching.h"

namespace kqb {

const std::array<double, kPlanckPoints> kPlanckU{
    0.1801, 0.1807, 0.1813, 0.1821, 0.1829, 0.1839, 0.1849, 0.1861, 0.1874, 0.1888, 0.1903, 0.1919, 0.1936, 0.1955,
    0.1975, 0.1996, 0.2018, 0.2041, 0.2064, 0.2088, 0.2114, 0.2140, 0.2166, 0.2194, 0.2222, 0.2251, 0.2280, 0.2309,
    0.2339, 0.2369, 0.2400, 0.2432, 0.2462, 0.2494, 0.2526, 0.2559, 0.2590, 0.2623, 0.2659, 0.2688, 0.2721, 0.2753,
    0.2786, 0.2819, 0.2852, 0.2885, 0.2918, 0.2950, 0.2983, 0.3016, 0.3050, 0.3082, 0.3114, 0.3146, 0.3179, 0.3211,
    0.3243, 0.3276, 0.3307, 0.3339, 0.3371, 0.3403, 0.3433, 0.3465, 0.3496, 0.3527, 0.3556};
const std::array<double, kPlanckPoints> kPlanckV{
    0.2635, 0.2659, 0.2685, 0.2712, 0.2741, 0.2771, 0.2802, 0.2834, 0.2867, 0.2899, 0.2933, 0.2965, 0.2999, 0.3030,
    0.3061, 0.3092, 0.3122, 0.3158, 0.3178, 0.3205, 0.3231, 0.3255, 0.3279, 0.3302, 0.3323, 0.3344, 0.3363, 0.3381,
    0.3398, 0.3415, 0.3431, 0.3445, 0.3464, 0.3471, 0.3483, 0.3495, 0.3505, 0.3515, 0.3524, 0.3532, 0.3541, 0.3547,
    0.3554, 0.3560, 0.3566, 0.3571, 0.3575, 0.3580, 0.3584, 0.3587, 0.3591, 0.3593, 0.3595, 0.3597, 0.3599, 0.3602,
    0.3602, 0.3603, 0.3604, 0.3604, 0.3605, 0.3605, 0.3605, 0.3605, 0.3605, 0.3604, 0.3604};

ChromaPoint UvToXy(double u, double v) {
  const double d = 2 * u - 8 * v + 4;
  return {3 * u / d, 2 * v / d};
}

ChromaPoint PlanckPoint(int i) { return UvToXy(kPlanckU[static_cast<size_t>(i)], kPlanckV[static_cast<size_t>(i)]); }

std::vector<ChromaPoint> SpectralLocusPoints() {
  std::vector<ChromaPoint> pts;
  pts.reserve(372);
  for (int nm = 360; nm <= 730; ++nm) {
    ChromaPoint p;
    WavelengthToChromaticity(kObserver1931, static_cast<std::uint16_t>(nm), p.x, p.y);
    pts.push_back(p);
  }
  pts.push_back(pts.front());
  return pts;
}

SdcmReference SdcmReferenceAt(const TSdcmTable& table, int index) {
  SdcmReference r;
  if (index < 0 || index >= table.Count || index >= kSdcmMaxEntries) return r;
  const auto i = static_cast<size_t>(index);
  if (i < table.Names.size()) r.name = table.Names[i];
  r.xc = table.Centres[i][0];
  r.yc = table.Centres[i][1];
  r.g11 = table.Metric[i][0];
  r.g12 = table.Metric[i][1];
  r.g22 = table.Metric[i][2];
  return r;
}

std::optional<double> SdcmSteps(const SdcmReference& ref, double x, double y) {
  const double dx = x - ref.xc;
  const double dy = y - ref.yc;
  const double q = 10000.0 * (ref.g11 * dx * dx + 2 * ref.g12 * dx * dy + ref.g22 * dy * dy);
  if (!std::isfinite(q) || q < 0) return std::nullopt;
  return std::sqrt(q);
}

std::vector<ChromaPoint> SdcmEllipse(const SdcmReference& ref, double n) {
  std::vector<ChromaPoint> pts;
  if (!std::isfinite(n)) return pts;
  pts.reserve(360);
  for (int i = 1; i <= 360; ++i) {
    const double th = i * std::numbers::pi / 180.0;
    const double c = std::cos(th);
    const double s = std::sin(th);
    const double den = 10000.0 * (ref.g11 * c * c + 2 * ref.g12 * c * s + ref.g22 * s * s);
    if (!(den > 0) || !std::isfinite(den)) return {};
    const double r = std::sqrt(n * n / den);
    pts.push_back({ref.xc - c * r, ref.yc - s * r});
  }
  return pts;
}

}  // namespace kqb
