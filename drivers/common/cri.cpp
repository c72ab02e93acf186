#include "drivers/common/cri.h"

#include <cmath>

#include "drivers/common/cie_tables.h"

namespace kqb {

namespace {

int PointNm(int i) { return 380 + 5 * i; }

struct UvPoint {
  double u = 0, v = 0;
};

// CIE 1960 u, v of tristimulus values, through x, y as the drivers compute them.
UvPoint UvOf(double X, double Y, double Z) {
  const double s = X + Y + Z;
  const double x = X / s, y = Y / s;
  const double den = -2 * x + 12 * y + 3;
  return {4 * x / den, 6 * y / den};
}

double C(const UvPoint& p) { return (4 - p.u - 10 * p.v) / p.v; }
double D(const UvPoint& p) { return (1.708 * p.v + 0.404 - 1.481 * p.u) / p.v; }

}  // namespace

ReferenceKind ReferenceKindFor(double cct) {
  if (cct < 5000) return ReferenceKind::Planckian;
  if (cct < 7000) return ReferenceKind::DaylightBelow7000;
  return ReferenceKind::DaylightFrom7000;
}

std::array<double, kCriPoints> ReferenceSpectrum(double T) {
  std::array<double, kCriPoints> S{};
  const ReferenceKind kind = ReferenceKindFor(T);
  if (kind == ReferenceKind::Planckian) {
    for (int i = 0; i < kCriPoints; ++i) {
      const double l = PointNm(i);
      // l^5 of a whole wavelength is exact in a double (below 2^53), as pow gives it.
      const double l5 = l * l * l * l * l;
      S[static_cast<std::size_t>(i)] = 3.74177e20 / (l5 * (std::pow(2.7182, 1.4388e7 / (l * T)) - 1));
    }
    return S;
  }
  double xD;
  const double T2 = T * T, T3 = T2 * T;
  if (kind == ReferenceKind::DaylightBelow7000) xD = -4.607e9 / T3 + 2967800 / T2 + 99.11 / T + 0.244063;
  else xD = -2.0064e9 / T3 + 1901800 / T2 + 247.48 / T + 0.23704;
  const double yD = -3 * xD * xD + 2.87 * xD - 0.275;
  const double M = 0.0241 + 0.2562 * xD - 0.7341 * yD;
  const double M1 = (-1.3515 - 1.7703 * xD + 5.9114 * yD) / M;
  const double M2 = (0.03 - 31.4424 * xD + 30.0717 * yD) / M;
  for (int i = 0; i < kCriPoints; i += 2) {
    const cie::DaylightRow& d = cie::Daylight(PointNm(i));
    S[static_cast<std::size_t>(i)] = d.s0 + M1 * d.s1 + M2 * d.s2;
  }
  for (int i = 1; i < kCriPoints; i += 2)
    S[static_cast<std::size_t>(i)] = (S[static_cast<std::size_t>(i - 1)] + S[static_cast<std::size_t>(i + 1)]) / 2;
  return S;
}

ColourRenderingResult ColourRendering(Spectrum1nm g, double T, double u, double v, int samples) {
  ColourRenderingResult out;
  if (samples < 1) return out;
  if (samples > 15) samples = 15;

  double s5 = 0;
  for (int i = 0; i < kCriPoints; ++i) s5 += SpectrumValue(g, PointNm(i));
  if (s5 == 0) return out;

  const std::array<double, kCriPoints> S = ReferenceSpectrum(T);

  // Reference white over the 81 points.
  double Xr = 0, Yr = 0, Zr = 0;
  for (int i = 0; i < kCriPoints; ++i) {
    const cie::CmfRow& c = cie::Cmf1931(PointNm(i));
    const double s = S[static_cast<std::size_t>(i)];
    Xr += s * c.x;
    Yr += s * c.y;
    Zr += s * c.z;
  }
  const UvPoint ref = UvOf(Xr, Yr, Zr);
  const double kr = 100 / Yr;

  // Test white over 380 to 775 nm; its chromaticity is the colour stage's u, v.
  double Yt = 0;
  for (int i = 0; i < kCriPoints - 1; ++i) Yt += SpectrumValue(g, PointNm(i)) * cie::Cmf1931(PointNm(i)).y;
  if (!(Yt > 0)) return out;  // no luminance to scale the samples by: nothing to compare
  const double kt = 100 / Yt;
  const UvPoint test{u, v};

  const double cr = C(ref), dr = D(ref), ct = C(test), dt = D(test);
  double sumDe8 = 0;
  for (int k = 1; k <= samples; ++k) {
    double Xk = 0, Yk = 0, Zk = 0, Xs = 0, Ys = 0, Zs = 0;
    for (int i = 0; i < kCriPoints - 1; ++i) {
      const int nm = PointNm(i);
      const cie::CmfRow& c = cie::Cmf1931(nm);
      const double R = cie::TestColourSample(k, nm);
      const double gt = SpectrumValue(g, nm);
      const double sr = S[static_cast<std::size_t>(i)];
      Xk += R * c.x * gt;
      Yk += R * c.y * gt;
      Zk += R * c.z * gt;
      Xs += R * c.x * sr;
      Ys += R * c.y * sr;
      Zs += R * c.z * sr;
    }
    const UvPoint ki = UvOf(Xk, Yk, Zk);
    const UvPoint ri = UvOf(Xs, Ys, Zs);
    const double Yki = kt * Yk;
    const double Yri = kr * Ys;

    const double cki = C(ki), dki = D(ki);
    const double den = 16.518 + 1.481 * (cr / ct) * cki - (dr / dt) * dki;
    const double uk = (10.872 + 0.404 * (cr / ct) * cki - 4 * (dr / dt) * dki) / den;
    const double vk = 5.520 / den;

    const double Wk = 25 * std::cbrt(Yki) - 17;
    const double Uk = 13 * Wk * (uk - ref.u);
    const double Vk = 13 * Wk * (vk - ref.v);
    const double Wr = 25 * std::cbrt(Yri) - 17;
    const double Ur = 13 * Wr * (ri.u - ref.u);
    const double Vr = 13 * Wr * (ri.v - ref.v);

    const double dE = std::sqrt((Wk - Wr) * (Wk - Wr) + (Uk - Ur) * (Uk - Ur) + (Vk - Vr) * (Vk - Vr));
    if (!std::isfinite(dE)) return ColourRenderingResult{};  // a degenerate source or reference
    out.r[static_cast<std::size_t>(k - 1)] = 100 - 4.6 * dE;
    if (k <= 8) sumDe8 += dE;
  }
  if (samples < 8) return ColourRenderingResult{};
  out.ra = 100 - 4.6 * sumDe8 / 8;
  out.computed = true;
  return out;
}

void ComputeColourRendering(const DriverProfile& profile, bool colourInRange, Spectrum1nm g, ResultRecord& rec) {
  ColourRenderingResult cri;
  if (colourInRange) cri = ColourRendering(g, rec[rr::kCct], rec[rr::kU], rec[rr::kV], profile.criSamples);
  rec[rr::kRa] = cri.ra;
  if (profile.writesSpecialIndices)
    for (int i = 1; i <= 15; ++i) rec.R(i) = cri.r[static_cast<std::size_t>(i - 1)];
}

}  // namespace kqb
