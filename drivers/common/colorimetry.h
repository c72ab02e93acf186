// Second stage of the colour computation: CIE 1931 tristimulus sums and x, y, the fitted or band correction
// and the caller's additions, CIE 1960 u, v, the dominant (or complementary) wavelength with the excitation
// purity, the isotherm range test and the correlated colour temperature. Fills record fields 2 to 8.
//
// The maths are free functions without state; ComputeChromaticity runs the stage on a library's
// DriverContext. A value that is not finite never reaches the record: the derived field is written as 0.
#pragma once
#include <array>
#include <span>

#include "drivers/common/driver_context.h"
#include "drivers/common/driver_files.h"
#include "drivers/common/result_record.h"

namespace kqb {

// Least-squares polynomial fit with the calling convention of the fit library: points in data[0..29] (x) and
// data[30..59] (y), coefficients out in data[60..60 + terms - 1].
using CurveFitFn = int (*)(int count, int terms, double* data);

struct Tristimulus {
  double X = 0, Y = 0, Z = 0;
  double Sum() const { return X + Y + Z; }
};

// Below this |X + Y + Z| the frame counts as holding no light in 380 to 780 nm.
inline constexpr double kNoLightSum = 0.01;

// CalcColor builds: L[j] is the smoothed value of pixel j + 2 (j = 0 .. 2037); pixel r is weighted with the
// wavelength interval of pixel r + 1 and the matching row of Round(lambda(r + 2)).
Tristimulus TristimulusSums(std::span<const double> L, const SensitiveData& sensitive);
Tristimulus TristimulusSums(std::span<const double> L, const WavelengthGrid& grid);
// CalcColorUsb: v[r] is the processed value of pixel r (r = 0 .. 2047), weighted with its own interval and the
// row of Round(lambda(r)).
Tristimulus TristimulusSumsUsb(std::span<const double> v, const SensitiveData& sensitive);
Tristimulus TristimulusSumsUsb(std::span<const double> v, const WavelengthGrid& grid);

struct Uv {
  double u = 0, v = 0;
};
// CIE 1960 UCS; 0, 0 when the denominator vanishes.
Uv UvFromXy(double x, double y);

struct LocusMeet {
  double wavelength = 0;  // nm, with a fraction
  double xd = 0, yd = 0;  // where the line meets the spectrum locus
};
// Where the line from the equal-energy point with the given slope meets the spectrum locus between the whole
// wavelengths from and to (from > 379, to <= 780).
LocusMeet FindDominantWave(int from, int to, double slope);

struct DominantResult {
  double wavelength = 0;  // nm; negative: complementary wavelength
  double purity = 0;      // excitation purity (fraction)
  double xd = 0, yd = 0;  // locus point of the search (xd on the purple line for a complementary wavelength)
};
DominantResult DominantWavelength(double x, double y);

// One isotherm: (uP, vP) on the Planckian locus and (uQ, vQ) a second point of the line, CIE 1960.
struct IsothermRow {
  double uP, vP, uQ, vQ;
};
inline constexpr int kIsothermRows = 67;  // row i: 10 i per megakelvin
extern const IsothermRow kIsotherms[kIsothermRows];

struct IsothermResult {
  bool inRange = false;  // the chromaticity lies between row 0's and row 66's isotherms
  int j = 0, k = 0;      // the two rows around it (k = j + 1)
  double cct = 0;        // interpolated temperature in K; 0 out of range or when not finite
};
IsothermResult IsothermTest(double u, double v);

// McCamy's formula as the drivers use it; 0 when the result is not finite.
double McCamyCct(double x, double y);

// Band of the band correction: 1 up to 6000 K, 3 from 9000 K, 2 between.
int CctBand(double cct);
// x := kx x + bx, y := ky y + by with the band's coefficients of [KBxy_PKT].
void ApplyBandCorrection(const DriverSettings& settings, double cct, double& x, double& y);

// Fitted correction: fits xStd on xFct and yStd on yFct (the first fitCount points, three terms) and applies
// the quadratics to x and y. ok is false, and nothing else is meaningful, when there are fewer than three
// points, fewer than three distinct measured values, or a coefficient or the corrected value is not finite.
struct FitCorrection {
  bool ok = false;
  double x = 0, y = 0;
  std::array<double, 6> cx{}, cy{};  // block slots 60 to 65 of each fit
};
FitCorrection ComputeFitCorrection(const DriverSettings& settings, double x, double y, CurveFitFn fit);
// [PolyXy] text of six coefficients: each in the general form of up to 15 significant digits followed by ",".
std::string PolyXyText(const std::array<double, 6>& c);

// Result of the stage, deciding what the colour rendering stage does.
struct ChromaticityResult {
  bool computed = false;  // past the tristimulus check (the chromaticity fields are this computation's)
  bool inRange = false;   // the isotherm test(s) found the chromaticity in range: colour rendering runs
};

// Runs the stage for one pass on the library's state and writes record fields 2 to 8:
//   x, y from the sums; pass 1: fitted correction (SetType 2, [PolyXy] written to the settings file), then
//   XOffset / YOffset, then the band correction (SetType 1, profiles with bandCorrection); u, v; dominant
//   wavelength and purity (before any band correction); CCT by the profile's method.
// With no light (|X + Y + Z| <= 0.01) fields 6 to 8 are 0 and fields 2 to 5 repeat the library's last values.
// The library keeps x, y, u, v (LastX ..) and the locus point (LocusX, LocusY).
// profile: the build running (halvex has two); ctx: the library's state and settings.
ChromaticityResult ComputeChromaticity(DriverContext& ctx, const DriverProfile& profile, const Tristimulus& t, int pass,
                                       CurveFitFn fit, ResultRecord& rec);

// Fields 2 to 8 of a computation that skipped the stage (no light, or no number): all 0.
void WriteSkippedChromaticity(ResultRecord& rec);

}  // namespace kqb

#include "drivers/common/cri.h"
#include "drivers/common/photometry.h"
#include "drivers/common/spectrum.h"

namespace kqb {

// The stages after the first, in their order: chromaticity (fields 2 to 8), colour rendering (12, 719 to 733)
// when the chromaticity is in range, photometry (716 to 718). g is the computation's 1-nm spectrum from
// 280 nm; channelCode matters only to builds with per-channel intensity factors; fit is the fit library's
// entry (tests may pass another). colourRendering false: fields 12 and 719 to 733 are written as for a
// chromaticity out of range (for a pass whose colour rendering is replaced by another pass's).
void RunColourStages(DriverContext& ctx, const DriverProfile& profile, const Tristimulus& t, int pass, int channelCode,
                     Spectrum1nm g, CurveFitFn fit, ResultRecord& rec, bool colourRendering = true);

// Tristimulus sums of a first stage, from its L (CalcColor builds) or V (CalcColorUsb).
Tristimulus StageTristimulus(const DriverProfile& profile, const SpectrumStage& stage);

// The call of CalcColor and CalcColorUsb after the half width: tristimulus sums from the stage's pixel values
// (L or V by the build), stage.tristimulusSum set, then the stages above with the fit library's curvix.
void RunColourStages(DriverContext& ctx, const DriverProfile& profile, ResultRecord& rec, SpectrumStage& stage,
                     int pass, int channel, bool colourRendering = true);

// The 1-nm spectrum of a first stage from 280 to 980 nm.
Spectrum1nm StageSpectrum(const SpectrumStage& stage);

}  // namespace kqb
