// Published CIE tables as constant data: the 1931 2° and 1964 10° colour-matching functions and the 1924
// photopic V(λ) at 1 nm (360 to 830 nm), the fifteen test-colour samples of the colour rendering method at
// 5 nm (380 to 780 nm) and the daylight components S0, S1, S2 at 5 nm (300 to 830 nm).
// The values are generated from the CIE's CSV files by tools/gen_cie_tables.py; Qt-free, no state.
#pragma once

namespace kqb::cie {

struct CmfRow {
  double x, y, z;  // x̄, ȳ, z̄
};

inline constexpr int kCmfFirstNm = 360;
inline constexpr int kCmfLastNm = 830;
inline constexpr int kCmfRows = kCmfLastNm - kCmfFirstNm + 1;  // 471

extern const CmfRow kCmf1931[kCmfRows];    // CIE 1931 2° standard colorimetric observer
extern const CmfRow kCmf1964[kCmfRows];    // CIE 1964 10° supplementary standard observer
extern const double kPhotopicV[kCmfRows];  // CIE 1924 photopic luminous efficiency (equal to 1931 ȳ)

// Test-colour samples 1 to 14 of CIE 13.3 and the station's sample 15: spectral reflectance factors.
inline constexpr int kTcsCount = 15;
inline constexpr int kTcsFirstNm = 380;
inline constexpr int kTcsLastNm = 780;
inline constexpr int kTcsStepNm = 5;
inline constexpr int kTcsPoints = (kTcsLastNm - kTcsFirstNm) / kTcsStepNm + 1;  // 81
extern const double kTestColourSamples[kTcsCount][kTcsPoints];                  // [sample - 1][(nm - 380) / 5]

struct DaylightRow {
  double s0, s1, s2;
};
inline constexpr int kDaylightFirstNm = 300;
inline constexpr int kDaylightLastNm = 830;
inline constexpr int kDaylightStepNm = 5;
inline constexpr int kDaylightRows = (kDaylightLastNm - kDaylightFirstNm) / kDaylightStepNm + 1;  // 107
// CIE daylight components; the 10-nm rows are the CIE's own, the 5-nm rows between are CIE 15 interpolations.
extern const DaylightRow kDaylight[kDaylightRows];

inline constexpr bool InCmfRange(int nm) { return nm >= kCmfFirstNm && nm <= kCmfLastNm; }

// Row of a whole wavelength; nm must lie in 360..830 (see InCmfRange).
inline const CmfRow& Cmf1931(int nm) { return kCmf1931[nm - kCmfFirstNm]; }
inline const CmfRow& Cmf1964(int nm) { return kCmf1964[nm - kCmfFirstNm]; }
inline double PhotopicV(int nm) { return kPhotopicV[nm - kCmfFirstNm]; }

// Reflectance of sample 1..15 at a multiple of 5 nm in 380..780.
inline double TestColourSample(int sample, int nm) {
  return kTestColourSamples[sample - 1][(nm - kTcsFirstNm) / kTcsStepNm];
}

// Daylight components at a multiple of 5 nm in 300..830.
inline const DaylightRow& Daylight(int nm) { return kDaylight[(nm - kDaylightFirstNm) / kDaylightStepNm]; }

// Chromaticity of the spectral colour of a whole wavelength in 360..830 (1931 observer).
struct Chromaticity {
  double x, y;
};
inline Chromaticity SpectralChromaticity1931(int nm) {
  const CmfRow& r = Cmf1931(nm);
  const double s = r.x + r.y + r.z;
  return {r.x / s, r.y / s};
}

}  // namespace kqb::cie
