// Colour rendering by the CIE 13.3 test-colour method with fifteen samples: the reference illuminant for a
// colour temperature (Planckian below 5000 K, CIE daylight from 5000 K), the special indices R1 to R15 and the
// general index Ra (the mean of R1 to R8), all unrounded. Fills record fields 12 and 719 to 733.
#pragma once
#include <array>
#include <span>

#include "drivers/common/driver_profile.h"
#include "drivers/common/result_record.h"

namespace kqb {

// 1-nm spectrum values from 280 to 980 nm (701 values, as in the record's spectrum fields).
using Spectrum1nm = std::span<const double>;
inline Spectrum1nm RecordSpectrum(const ResultRecord& rec) {
  return Spectrum1nm(rec.data() + rr::kSpectrum, rr::kSpectrumCount);
}
// Value at a whole wavelength; 0 outside the span.
inline double SpectrumValue(Spectrum1nm g, int nm) {
  const long i = static_cast<long>(nm) - rr::kSpectrumFirstNm;
  return i >= 0 && static_cast<std::size_t>(i) < g.size() ? g[static_cast<std::size_t>(i)] : 0.0;
}

inline constexpr int kCriPoints = 81;  // 380, 385, ..., 780 nm

enum class ReferenceKind {
  Planckian,          // T < 5000 K
  DaylightBelow7000,  // 5000 K <= T < 7000 K
  DaylightFrom7000    // T >= 7000 K
};
ReferenceKind ReferenceKindFor(double cct);

// Reference spectrum at 380, 385, ..., 780 nm. Planckian with the exponential base 2.7182, as the drivers
// have always computed it; daylight from S0, S1, S2 at 10 nm, the 5-nm points the mean of their neighbours.
std::array<double, kCriPoints> ReferenceSpectrum(double cct);

struct ColourRenderingResult {
  bool computed = false;       // false: skipped, every index 0
  double ra = 0;               // general index
  std::array<double, 15> r{};  // R1 .. R15 (only the first `samples` computed)
};

// g: the test source's 1-nm spectrum; cct: its colour temperature (selects the reference); u, v: its
// chromaticity as the colour stage left it; samples: 15, or 8 for Ra only.
// Skipped when the 5-nm spectrum sum is 0, when the test source's luminance sum is not positive, or when a
// value of the method is not finite.
ColourRenderingResult ColourRendering(Spectrum1nm g, double cct, double u, double v, int samples);

// Runs the stage for a build: colourInRange is the chromaticity stage's verdict. Writes field 12 and, when
// the build writes them, fields 719 to 733 (0 when skipped). Reads T and u, v from fields 8, 4 and 5.
void ComputeColourRendering(const DriverProfile& profile, bool colourInRange, Spectrum1nm g, ResultRecord& rec);

}  // namespace kqb
