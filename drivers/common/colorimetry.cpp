#include "drivers/common/colorimetry.h"
#include "platform/exception_text.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "drivers/common/cie_tables.h"
#include "drivers/curvix/curvix.h"
#include "platform/ini.h"
#include "platform/numbers.h"

namespace kqb {

// The drivers' isotherm table, as the libraries have always stored it (its rows 17, 38 and 65 differ from the
// main program's Planckian table on purpose; each keeps its own).
const IsothermRow kIsotherms[kIsothermRows] = {
    {0.1801, 0.2635, 0.2132, 0.2556},  // 0
    {0.1807, 0.2659, 0.2117, 0.2579},  // 1
    {0.1813, 0.2685, 0.2110, 0.2605},  // 2
    {0.1821, 0.2712, 0.2102, 0.2632},  // 3
    {0.1829, 0.2741, 0.2092, 0.2661},  // 4
    {0.1839, 0.2771, 0.2083, 0.2691},  // 5
    {0.1849, 0.2802, 0.2077, 0.2722},  // 6
    {0.1861, 0.2834, 0.2072, 0.2755},  // 7
    {0.1874, 0.2867, 0.2069, 0.2787},  // 8
    {0.1888, 0.2899, 0.2068, 0.2820},  // 9
    {0.1903, 0.2933, 0.2069, 0.2853},  // 10
    {0.1919, 0.2965, 0.2074, 0.2886},  // 11
    {0.1936, 0.2999, 0.2080, 0.2918},  // 12
    {0.1955, 0.3030, 0.2087, 0.2950},  // 13
    {0.1975, 0.3061, 0.2097, 0.2981},  // 14
    {0.1996, 0.3092, 0.2109, 0.3012},  // 15
    {0.2018, 0.3122, 0.2123, 0.3043},  // 16
    {0.2045, 0.3158, 0.2138, 0.3070},  // 17
    {0.2064, 0.3178, 0.2155, 0.3098},  // 18
    {0.2088, 0.3205, 0.2173, 0.3125},  // 19
    {0.2114, 0.3231, 0.2193, 0.3151},  // 20
    {0.2140, 0.3255, 0.2213, 0.3175},  // 21
    {0.2166, 0.3279, 0.2235, 0.3199},  // 22
    {0.2194, 0.3302, 0.2257, 0.3221},  // 23
    {0.2222, 0.3323, 0.2281, 0.3243},  // 24
    {0.2251, 0.3344, 0.2306, 0.3263},  // 25
    {0.2280, 0.3363, 0.2331, 0.3283},  // 26
    {0.2309, 0.3381, 0.2357, 0.3301},  // 27
    {0.2339, 0.3398, 0.2384, 0.3318},  // 28
    {0.2369, 0.3415, 0.2410, 0.3335},  // 29
    {0.2400, 0.3431, 0.2439, 0.3351},  // 30
    {0.2432, 0.3445, 0.2467, 0.3365},  // 31
    {0.2462, 0.3464, 0.2496, 0.3378},  // 32
    {0.2494, 0.3471, 0.2526, 0.3392},  // 33
    {0.2526, 0.3483, 0.2555, 0.3403},  // 34
    {0.2559, 0.3495, 0.2585, 0.3414},  // 35
    {0.2590, 0.3505, 0.2615, 0.3425},  // 36
    {0.2623, 0.3515, 0.2646, 0.3435},  // 37
    {0.2659, 0.3548, 0.2677, 0.3444},  // 38
    {0.2688, 0.3532, 0.2706, 0.3452},  // 39
    {0.2721, 0.3541, 0.2738, 0.3460},  // 40
    {0.2753, 0.3547, 0.2771, 0.3468},  // 41
    {0.2786, 0.3554, 0.2801, 0.3474},  // 42
    {0.2819, 0.3560, 0.2833, 0.3480},  // 43
    {0.2852, 0.3566, 0.2865, 0.3486},  // 44
    {0.2885, 0.3571, 0.2897, 0.3491},  // 45
    {0.2918, 0.3575, 0.2929, 0.3495},  // 46
    {0.2950, 0.3580, 0.2960, 0.3500},  // 47
    {0.2983, 0.3584, 0.2997, 0.3504},  // 48
    {0.3016, 0.3587, 0.3001, 0.3504},  // 49
    {0.3050, 0.3591, 0.3056, 0.3510},  // 50
    {0.3082, 0.3593, 0.3089, 0.3511},  // 51
    {0.3114, 0.3595, 0.3119, 0.3516},  // 52
    {0.3146, 0.3597, 0.3152, 0.3517},  // 53
    {0.3179, 0.3599, 0.3183, 0.3519},  // 54
    {0.3211, 0.3602, 0.3215, 0.3521},  // 55
    {0.3243, 0.3602, 0.3246, 0.3522},  // 56
    {0.3276, 0.3603, 0.3278, 0.3523},  // 57
    {0.3307, 0.3604, 0.3310, 0.3524},  // 58
    {0.3339, 0.3604, 0.3340, 0.3547},  // 59
    {0.3371, 0.3605, 0.3371, 0.3525},  // 60
    {0.3403, 0.3605, 0.3404, 0.3525},  // 61
    {0.3433, 0.3605, 0.3433, 0.3541},  // 62
    {0.3465, 0.3605, 0.3464, 0.3507},  // 63
    {0.3496, 0.3605, 0.3494, 0.3524},  // 64
    {0.3507, 0.3604, 0.3525, 0.3524},  // 65
    {0.3556, 0.3604, 0.3551, 0.3519},  // 66
};

namespace {

constexpr double kThird = 1.0 / 3.0;
constexpr double kBigSlope = 1000000.0;
// Matching-function rows the sums may use (the tables hold 360 to 830; the stage works in 380 to 780).
constexpr int kSumFirstNm = 380;
constexpr int kSumLastNm = 780;

double FiniteOr0(double v) { return std::isfinite(v) ? v : 0.0; }

void AddRow(Tristimulus& t, long long n, double value, double w) {
  // A wavelength polynomial that does not fall could round outside the table; such a pixel adds nothing.
  if (n < kSumFirstNm || n > kSumLastNm) return;
  const cie::CmfRow& row = cie::Cmf1931(static_cast<int>(n));
  t.X += row.x * value * w;
  t.Y += row.y * value * w;
  t.Z += row.z * value * w;
}

double Distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

}  // namespace

namespace {

Tristimulus SumTerms(std::span<const double> values, const std::vector<WavelengthGrid::SumTerm>& terms) {
  Tristimulus t;
  for (const WavelengthGrid::SumTerm& term : terms) {
    if (term.value >= values.size()) break;
    AddRow(t, term.nm, values[term.value], term.weight);
  }
  return t;
}

}  // namespace

Tristimulus TristimulusSums(std::span<const double> L, const WavelengthGrid& grid) { return SumTerms(L, grid.sums); }

Tristimulus TristimulusSums(std::span<const double> L, const SensitiveData& sensitive) {
  return TristimulusSums(L, WavelengthGrid(sensitive));
}

Tristimulus TristimulusSumsUsb(std::span<const double> v, const WavelengthGrid& grid) {
  return SumTerms(v, grid.sumsUsb);
}

Tristimulus TristimulusSumsUsb(std::span<const double> v, const SensitiveData& sensitive) {
  return TristimulusSumsUsb(v, WavelengthGrid(sensitive));
}

Uv UvFromXy(double x, double y) {
  const double den = -2 * x + 12 * y + 3;
  if (den == 0 || !std::isfinite(den)) return {};
  Uv r{4 * x / den, 6 * y / den};
  if (!std::isfinite(r.u) || !std::isfinite(r.v)) return {};
  return r;
}

LocusMeet FindDominantWave(int from, int to, double s) {
  int n = to;
  for (int i = from; i <= to; ++i) {
    const cie::Chromaticity c = cie::SpectralChromaticity1931(i);
    const double sn = (c.y - kThird) / (c.x - kThird);
    if (s > sn) {
      n = i;
      break;
    }
  }
  const cie::Chromaticity cn = cie::SpectralChromaticity1931(n);
  const cie::Chromaticity cp = cie::SpectralChromaticity1931(n - 1);
  double m;
  if (cn.x == cp.x) m = cn.y > cp.y ? kBigSlope : -kBigSlope;
  else m = (cn.y - cp.y) / (cn.x - cp.x);
  LocusMeet meet;
  meet.xd = (s / 3 - m * cp.x + cp.y - kThird) / (s - m);
  meet.yd = kThird + (meet.xd - kThird) * s;
  const double seg = Distance(cn.x, cn.y, cp.x, cp.y);
  if (!std::isfinite(meet.xd) || !std::isfinite(meet.yd)) {
    // The line runs parallel to the segment: take its start.
    meet.xd = cp.x;
    meet.yd = cp.y;
    meet.wavelength = n - 1;
  } else if (seg == 0) {
    meet.wavelength = n - 1;
  } else {
    meet.wavelength = (n - 1) + Distance(meet.xd, meet.yd, cp.x, cp.y) / seg;
  }
  return meet;
}

DominantResult DominantWavelength(double x, double y) {
  double s;
  if (x == kThird) s = y > kThird ? kBigSlope : -kBigSlope;
  else s = (y - kThird) / (x - kThird);

  LocusMeet meet;
  bool complementary;
  if (x < kThird) {
    complementary = !(s < 2.06235);
    meet = complementary ? FindDominantWave(555, 700, s) : FindDominantWave(380, 555, s);
  } else {
    complementary = s <= -0.16948;
    meet = complementary ? FindDominantWave(380, 555, s) : FindDominantWave(555, 700, s);
  }
  DominantResult r;
  r.wavelength = complementary ? -meet.wavelength : meet.wavelength;
  r.xd = meet.xd;
  r.yd = meet.yd;
  if (r.wavelength < 0) r.xd = (s / 3 - 0.0758924759 - kThird) / (s - 0.464397);  // on the purple line
  r.purity = std::fabs((x - kThird) / (r.xd - kThird));
  r.wavelength = FiniteOr0(r.wavelength);
  r.purity = FiniteOr0(r.purity);
  r.xd = FiniteOr0(r.xd);
  r.yd = FiniteOr0(r.yd);
  return r;
}

namespace {

// Per isotherm: whether it is vertical, its slope and sqrt(m^2 + 1), as the test computes them.
struct IsothermLine {
  bool vertical = false;
  double m = 0, norm = 0;
};

const std::array<IsothermLine, kIsothermRows>& IsothermLines() {
  static const std::array<IsothermLine, kIsothermRows> lines = [] {
    std::array<IsothermLine, kIsothermRows> out{};
    for (int i = 0; i < kIsothermRows; ++i) {
      const IsothermRow& row = kIsotherms[i];
      IsothermLine& l = out[static_cast<std::size_t>(i)];
      l.vertical = std::fabs(row.uQ - row.uP) < 1e-7;
      if (!l.vertical) {
        l.m = (row.vQ - row.vP) / (row.uQ - row.uP);
        l.norm = std::sqrt(l.m * l.m + 1);
      }
    }
    return out;
  }();
  return lines;
}

}  // namespace

IsothermResult IsothermTest(double u, double v) {
  IsothermResult r;
  const auto& lines = IsothermLines();
  // Distance of the point from isotherm i.
  auto distance = [&](int i) {
    const IsothermRow& row = kIsotherms[i];
    const IsothermLine& l = lines[static_cast<std::size_t>(i)];
    if (l.vertical) return std::fabs(row.uP - u);
    return std::fabs((v - row.vP) - (u - row.uP) * l.m) / l.norm;
  };
  // The first isotherm the point lies before.
  bool found = false;
  for (int i = 0; i < kIsothermRows && !found; ++i) {
    const IsothermRow& row = kIsotherms[i];
    const IsothermLine& l = lines[static_cast<std::size_t>(i)];
    const bool beyond = l.vertical ? row.uP > u : (v - row.vP) / l.m + row.uP > u;
    if (beyond) {
      r.j = i - 1;
      r.k = i;
      found = true;
    }
  }
  r.inRange = found && r.k != 0;
  if (!r.inRange) return r;
  const double dj = distance(r.j);
  const double dk = distance(r.k);
  const double frac = dj + dk > 0 ? dj / (dj + dk) : 0.0;
  r.cct = FiniteOr0(100000.0 / (r.j + frac));  // on row 0's line itself: infinite temperature, given as 0
  return r;
}

double McCamyCct(double x, double y) {
  const double n = (x - 0.332) / (y - 0.1858);
  return FiniteOr0(-449 * n * n * n + 3525 * n * n - 6823.3 * n + 5520.33);
}

int CctBand(double cct) {
  if (cct <= 6000) return 1;
  if (cct >= 9000) return 3;
  return 2;
}

void ApplyBandCorrection(const DriverSettings& settings, double cct, double& x, double& y) {
  const int band = CctBand(cct);
  x = settings.Kx(band) * x + settings.Bx(band);
  y = settings.Ky(band) * y + settings.By(band);
}

FitCorrection ComputeFitCorrection(const DriverSettings& settings, double x, double y, CurveFitFn fit) {
  FitCorrection r;
  const int count = std::clamp(settings.fitCount, 0, 30);
  // Three terms need three distinct measured values; with fewer the normal equations are singular and the
  // elimination gives infinite or, through rounding, arbitrary coefficients.
  if (count < 3 || fit == nullptr) return r;
  auto distinct = [count](const std::array<double, 30>& fct) {
    std::array<double, 30> v{};
    std::copy(fct.begin(), fct.begin() + count, v.begin());
    std::sort(v.begin(), v.begin() + count);
    return std::unique(v.begin(), v.begin() + count) - v.begin();
  };
  if (distinct(settings.xFct) < 3 || distinct(settings.yFct) < 3) return r;
  auto one = [&](const std::array<double, 30>& fct, const std::array<double, 30>& std, double value,
                 std::array<double, 6>& c, double& out) {
    std::array<double, 66> block{};
    for (int i = 0; i < count; ++i) {
      block[static_cast<std::size_t>(i)] = fct[static_cast<std::size_t>(i)];
      block[static_cast<std::size_t>(30 + i)] = std[static_cast<std::size_t>(i)];
    }
    fit(count, 3, block.data());
    std::copy(block.begin() + 60, block.end(), c.begin());
    out = c[0] + c[1] * value + c[2] * value * value;
    return std::all_of(c.begin(), c.end(), [](double v) { return std::isfinite(v); }) && std::isfinite(out);
  };
  const bool okX = one(settings.xFct, settings.xStd, x, r.cx, r.x);
  const bool okY = one(settings.yFct, settings.yStd, y, r.cy, r.y);
  r.ok = okX && okY;
  return r;
}

std::string PolyXyText(const std::array<double, 6>& c) {
  std::string s;
  for (double v : c) {
    s += FormatGeneral15(v);
    s += ',';
  }
  return s;
}

void WriteSkippedChromaticity(ResultRecord& rec) {
  // A frame without light has no chromaticity of its own: 0, never the last LED's x, y, u, v, which a caller
  // would show or grade as this one's.
  rec[rr::kX] = 0;
  rec[rr::kY] = 0;
  rec[rr::kU] = 0;
  rec[rr::kV] = 0;
  rec[rr::kDominant] = 0;
  rec[rr::kPurity] = 0;
  rec[rr::kCct] = 0;
}

namespace {

// Fitted correction of pass 1: the quadratics are written to [PolyXy] of the settings file. Any failure
// leaves x and y as the sums gave them and the computation goes on.
void FittedCorrection(DriverContext& ctx, CurveFitFn fit, double& x, double& y) {
  const FitCorrection corr = ComputeFitCorrection(ctx.Settings, x, y, fit);
  if (!corr.ok) {
    ctx.WriteLog("x/y fit correction skipped: [Fct_Std_Xy] holds fewer than three distinct fit points");
    return;
  }
  try {
    // The coefficients follow [Fct_Std_Xy] alone, so from one LED to the next they are the ones the file already
    // holds: then nothing is written (no replace, no sync), and the settings file keeps its identity.
    std::string tx = PolyXyText(corr.cx), ty = PolyXyText(corr.cy);
    if (tx != ctx.Settings.polyX || ty != ctx.Settings.polyY) {
      IniFile ini(ctx.SettingsPath(), IniFile::Mode::Deferred);
      ini.WriteString("PolyXy", "x", tx);
      ini.WriteString("PolyXy", "y", ty);
      if (!ini.UpdateFile()) {
        ctx.WriteLog("x/y fit correction not applied: the settings file could not be written");
        return;
      }
      ctx.Settings.polyX = std::move(tx);
      ctx.Settings.polyY = std::move(ty);
    }
  } catch (...) {
    ctx.WriteLog("x/y fit correction not applied: the settings file could not be written: " + CurrentExceptionText());
    return;
  }
  x = corr.x;
  y = corr.y;
}

double Cct(const DriverProfile& profile, double x, double y, const IsothermResult& iso) {
  if (profile.cct == CctMethod::McCamy) return McCamyCct(x, y);
  return iso.inRange ? iso.cct : 0.0;
}

}  // namespace

ChromaticityResult ComputeChromaticity(DriverContext& ctx, const DriverProfile& profile, const Tristimulus& t, int pass,
                                       CurveFitFn fit, ResultRecord& rec) {
  const double sum = t.Sum();
  if (!(std::fabs(sum) > kNoLightSum)) {  // also a sum that is not a number
    WriteSkippedChromaticity(rec);
    return {};
  }
  double x = t.X / sum;
  double y = t.Y / sum;

  if (pass == 1 && ctx.Settings.SetType == 2) FittedCorrection(ctx, fit, x, y);
  if (pass == 1) {
    x += ctx.XOffset;
    y += ctx.YOffset;
  }
  if (!std::isfinite(x) || !std::isfinite(y)) {
    ctx.WriteLog("chromaticity not computed: x or y is not a number");
    WriteSkippedChromaticity(rec);
    return {};
  }

  Uv uv = UvFromXy(x, y);
  const DominantResult dom = DominantWavelength(x, y);
  IsothermResult iso = IsothermTest(uv.u, uv.v);
  bool inRange = iso.inRange;
  double cct = Cct(profile, x, y, iso);

  if (pass == 1 && ctx.Settings.SetType == 1 && profile.bandCorrection) {
    double bx = x, by = y;
    ApplyBandCorrection(ctx.Settings, cct, bx, by);
    if (std::isfinite(bx) && std::isfinite(by)) {
      x = bx;
      y = by;
      uv = UvFromXy(x, y);
      iso = IsothermTest(uv.u, uv.v);
      inRange = inRange && iso.inRange;
      cct = Cct(profile, x, y, iso);
    } else {
      ctx.WriteLog("band correction not applied: the corrected x or y is not a number");
    }
  }

  ctx.LastX = x;
  ctx.LastY = y;
  ctx.LastU = uv.u;
  ctx.LastV = uv.v;
  ctx.LocusX = dom.xd;
  ctx.LocusY = dom.yd;

  rec[rr::kX] = x;
  rec[rr::kY] = y;
  rec[rr::kU] = uv.u;
  rec[rr::kV] = uv.v;
  rec[rr::kDominant] = dom.wavelength;
  rec[rr::kPurity] = dom.purity;
  rec[rr::kCct] = cct;
  return {true, inRange};
}

}  // namespace kqb

namespace kqb {

void RunColourStages(DriverContext& ctx, const DriverProfile& profile, const Tristimulus& t, int pass, int channelCode,
                     Spectrum1nm g, CurveFitFn fit, ResultRecord& rec, bool colourRendering) {
  const ChromaticityResult c = ComputeChromaticity(ctx, profile, t, pass, fit, rec);
  ComputeColourRendering(profile, colourRendering && c.computed && c.inRange, g, rec);
  ComputePhotometry(ctx, profile, channelCode, g, rec);
}

Spectrum1nm StageSpectrum(const SpectrumStage& stage) {
  return Spectrum1nm(stage.G.data() + rr::kSpectrumFirstNm, rr::kSpectrumCount);
}

Tristimulus StageTristimulus(const DriverProfile& profile, const SpectrumStage& stage) {
  auto sums = [&](const WavelengthGrid& grid) {
    return profile.firstStage == FirstStageKind::Usb ? TristimulusSumsUsb(stage.V, grid)
                                                     : TristimulusSums(stage.L, grid);
  };
  if (stage.grid) return sums(*stage.grid);
  return sums(WavelengthGrid(stage.device));
}

void RunColourStages(DriverContext& ctx, const DriverProfile& profile, ResultRecord& rec, SpectrumStage& stage,
                     int pass, int channel, bool colourRendering) {
  if (!stage.sumsTaken) {
    const Tristimulus sums = StageTristimulus(profile, stage);
    stage.sumX = sums.X;
    stage.sumY = sums.Y;
    stage.sumZ = sums.Z;
    stage.sumsTaken = true;
  }
  const Tristimulus t{stage.sumX, stage.sumY, stage.sumZ};
  stage.tristimulusSum = t.Sum();
  RunColourStages(ctx, profile, t, pass, channel, StageSpectrum(stage), &curvix, rec, colourRendering);
}

}  // namespace kqb
