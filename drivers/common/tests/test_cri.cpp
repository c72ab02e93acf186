#include "drivers/common/cri.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "drivers/common/cie_tables.h"
#include "drivers/common/colorimetry.h"

namespace kqb {
namespace {

double Planck(double nm, double T) {
  return 3.74177e20 / (std::pow(nm, 5) * (std::pow(2.7182, 1.4388e7 / (nm * T)) - 1));
}

// A 1-nm spectrum from 280 to 980 nm with its own chromaticity, as the colour stage would give it.
struct Source {
  std::vector<double> g = std::vector<double>(rr::kSpectrumCount, 0.0);
  double u = 0, v = 0, cct = 0;
  double& at(int nm) { return g[static_cast<std::size_t>(nm - rr::kSpectrumFirstNm)]; }
  void Finish() {
    Tristimulus t;
    for (int nm = 380; nm <= 780; ++nm) {
      const cie::CmfRow& c = cie::Cmf1931(nm);
      t.X += c.x * at(nm);
      t.Y += c.y * at(nm);
      t.Z += c.z * at(nm);
    }
    const double x = t.X / t.Sum(), y = t.Y / t.Sum();
    const Uv uv = UvFromXy(x, y);
    u = uv.u;
    v = uv.v;
    cct = McCamyCct(x, y);
  }
};

template <class F>
Source MakeSource(F spd) {
  Source s;
  for (int nm = 280; nm <= 980; ++nm) s.at(nm) = spd(nm);
  s.Finish();
  return s;
}

double Gauss(double nm, double peak, double fwhm) {
  const double sd = fwhm / 2.3548;
  return std::exp(-0.5 * (nm - peak) * (nm - peak) / (sd * sd));
}

// A phosphor-converted white: blue line plus a broad yellow band.
Source PhosphorWhite() {
  return MakeSource([](double nm) { return Gauss(nm, 450, 20) + 0.9 * Gauss(nm, 560, 110); });
}

TEST(ColourRendering, ReferenceKindThresholds) {
  EXPECT_EQ(ReferenceKindFor(4999), ReferenceKind::Planckian);
  EXPECT_EQ(ReferenceKindFor(4999.999), ReferenceKind::Planckian);
  EXPECT_EQ(ReferenceKindFor(5000), ReferenceKind::DaylightBelow7000);
  EXPECT_EQ(ReferenceKindFor(6999.9), ReferenceKind::DaylightBelow7000);
  EXPECT_EQ(ReferenceKindFor(7000), ReferenceKind::DaylightFrom7000);
}

TEST(ColourRendering, ReferenceSpectra) {
  // Planckian with base 2.7182
  const auto a = ReferenceSpectrum(2856);
  EXPECT_DOUBLE_EQ(a[0], Planck(380, 2856));
  EXPECT_DOUBLE_EQ(a[80], Planck(780, 2856));
  // daylight at 6504 K is D65: 49.98 at 380 nm, 117.81 at 460 nm, 100 at 560 nm (S1 = S2 = 0 there)
  const auto d65 = ReferenceSpectrum(6504);
  EXPECT_NEAR(d65[0], 49.98, 0.2);
  EXPECT_NEAR(d65[16], 117.81, 0.3);
  EXPECT_DOUBLE_EQ(d65[36], 100.0);
  // 5-nm points are the mean of their 10-nm neighbours, not the 5-nm rows of the daylight table
  EXPECT_DOUBLE_EQ(d65[1], (d65[0] + d65[2]) / 2);
  EXPECT_DOUBLE_EQ(d65[79], (d65[78] + d65[80]) / 2);
  // the two daylight formulas meet (almost) at 7000 K
  EXPECT_NEAR(ReferenceSpectrum(6999.999)[0], ReferenceSpectrum(7000)[0], 0.1);
  EXPECT_NE(ReferenceSpectrum(4999)[0] / ReferenceSpectrum(4999)[36],
            ReferenceSpectrum(5000)[0] / ReferenceSpectrum(5000)[36]);
}

TEST(ColourRendering, PlanckianSourceRendersLikeItsReference) {
  const Source s = MakeSource([](double nm) { return Planck(nm, 2856); });
  EXPECT_NEAR(s.cct, 2856, 20);
  const ColourRenderingResult r = ColourRendering(s.g, s.cct, s.u, s.v, 15);
  ASSERT_TRUE(r.computed);
  EXPECT_GT(r.ra, 99.5);
  for (int i = 0; i < 15; ++i) EXPECT_GT(r.r[static_cast<std::size_t>(i)], 99.0) << "R" << i + 1;
}

TEST(ColourRendering, DaylightSourceRendersLikeItsReference) {
  const auto d = ReferenceSpectrum(6504);
  Source s;
  for (int nm = 380; nm <= 780; ++nm) {
    const int i = (nm - 380) / 5;
    const double f = (nm - 380) % 5 / 5.0;
    s.at(nm) = i < 80 ? d[static_cast<std::size_t>(i)] * (1 - f) + d[static_cast<std::size_t>(i + 1)] * f : d[80];
  }
  s.Finish();
  const ColourRenderingResult r = ColourRendering(s.g, 6504, s.u, s.v, 15);
  ASSERT_TRUE(r.computed);
  EXPECT_GT(r.ra, 99.0);
}

TEST(ColourRendering, RaIsTheMeanOfR1ToR8Unrounded) {
  const Source s = PhosphorWhite();
  const ColourRenderingResult r = ColourRendering(s.g, s.cct, s.u, s.v, 15);
  ASSERT_TRUE(r.computed);
  EXPECT_LT(r.ra, 95);
  EXPECT_GT(r.ra, 40);
  EXPECT_NE(r.ra, std::round(r.ra));
  const double mean8 = std::accumulate(r.r.begin(), r.r.begin() + 8, 0.0) / 8;
  EXPECT_NEAR(r.ra, mean8, 1e-9);
  // R9 (saturated red) is the weak one of such a white
  EXPECT_LT(r.r[8], r.ra);
  // eight samples give the same Ra and leave R9 to R15 alone
  const ColourRenderingResult r8 = ColourRendering(s.g, s.cct, s.u, s.v, 8);
  EXPECT_DOUBLE_EQ(r8.ra, r.ra);
  EXPECT_EQ(r8.r[8], 0);
}

TEST(ColourRendering, SkippedCases) {
  struct Case {
    const char* desc;
    Source s;
    double cct;
  };
  Source dark;
  Source only780;  // energy at 780 nm only: the 5-nm sum is positive, the luminance sum over 380..775 is 0
  only780.at(780) = 5;
  only780.u = 0.2;
  only780.v = 0.3;
  Source white = PhosphorWhite();
  Case cases[] = {
      {"no light", dark, 3000},
      {"luminance sum not positive", only780, 3000},
      {"colour temperature 0", white, 0},
      {"colour temperature not a number", white, NAN},
  };
  for (const auto& c : cases) {
    const ColourRenderingResult r = ColourRendering(c.s.g, c.cct, c.s.u, c.s.v, 15);
    EXPECT_FALSE(r.computed) << c.desc;
    EXPECT_EQ(r.ra, 0) << c.desc;
    for (double v : r.r) EXPECT_EQ(v, 0) << c.desc;
  }
}

TEST(ColourRendering, StageWritesByBuild) {
  const Source s = PhosphorWhite();
  auto record = [&] {
    ResultRecord rec;
    std::copy(s.g.begin(), s.g.end(), rec.data() + rr::kSpectrum);
    rec[rr::kU] = s.u;
    rec[rr::kV] = s.v;
    rec[rr::kCct] = s.cct;
    for (int i = 1; i <= 15; ++i) rec.R(i) = -1;  // sentinel
    return rec;
  };
  const ColourRenderingResult expect = ColourRendering(s.g, s.cct, s.u, s.v, 15);

  for (const DriverProfile* p : {&kHalvexSerial, &kLedtormix, &kLedquarnel}) {
    ResultRecord rec = record();
    ComputeColourRendering(*p, true, RecordSpectrum(rec), rec);
    EXPECT_DOUBLE_EQ(rec[rr::kRa], expect.ra) << p->build;
    for (int i = 1; i <= 15; ++i) EXPECT_DOUBLE_EQ(rec.R(i), expect.r[static_cast<std::size_t>(i - 1)]) << p->build;
    // out of range: 0 everywhere
    ComputeColourRendering(*p, false, RecordSpectrum(rec), rec);
    EXPECT_EQ(rec[rr::kRa], 0) << p->build;
    EXPECT_EQ(rec.R(9), 0) << p->build;
  }
  // USB-library build: Ra from eight samples, R1 to R15 not its fields
  ResultRecord rec = record();
  ComputeColourRendering(kHalvexUsb, true, RecordSpectrum(rec), rec);
  EXPECT_DOUBLE_EQ(rec[rr::kRa], expect.ra);
  for (int i = 1; i <= 15; ++i) EXPECT_EQ(rec.R(i), -1);
}

// Pinned values: one spectrum per build through that build's stage, the colour temperature and chromaticity
// the build's colour stage would hand on given as inputs. The expected indices come from cri_reference.py, an
// independent computation of the formulas over the published tables (run it to regenerate them).
TEST(ColourRendering, PinnedByBuild) {
  struct Pin {
    const DriverProfile* build;
    double (*spd)(double nm);
    double cct, u, v;
    double ra;
    std::vector<double> r;  // R1 to R15; empty where the build does not write them
  };
  const Pin pins[] = {
      {&kHalvexSerial,
       [](double nm) { return Gauss(nm, 450, 20) + 0.9 * Gauss(nm, 560, 110); },
       5317.637456,
       0.190489274,
       0.336543661,
       60.469216923,
       {49.272977455, 68.763600286, 86.741168352, 56.053040249, 53.400040775, 59.408365053, 77.765845955, 32.348697254,
        -115.563964508, 30.792241605, 49.190362441, 26.631023162, 53.211416228, 92.143315322, 37.559421508}},
      {&kLedtormix,
       [](double nm) { return 0.35 * Gauss(nm, 445, 18) + Gauss(nm, 600, 120); },
       2569.250252,
       0.267399380,
       0.357463208,
       69.742572835,
       {65.402029673, 79.446357327, 92.448864286, 64.418751056, 62.518863889, 69.422108512, 79.444348516, 44.839259420,
        -24.387568416, 52.768693916, 55.357970776, 39.820875559, 67.038579930, 95.267520881, 59.620836532}},
      {&kLedquarnel,
       [](double nm) { return Gauss(nm, 455, 22) + 0.55 * Gauss(nm, 540, 70) + 0.45 * Gauss(nm, 630, 60); },
       6121.962654,
       0.198697374,
       0.316171855,
       87.990464658,
       {97.174761760, 89.207128798, 73.538020960, 91.044292236, 91.702241582, 80.938109681, 90.335956771, 89.983205480,
        85.127656625, 66.768916489, 86.237220650, 45.519182054, 94.131880519, 83.887988481, 94.300227387}},
      // Ra from eight samples (R1 to R8 of the reference: 40.346, 63.526, 82.315, 48.641, 48.380, 55.466, 76.333,
      // 29.014), R1 to R15 not its fields.
      {&kHalvexUsb,
       [](double nm) { return Gauss(nm, 450, 20) + 0.6 * Gauss(nm, 550, 100); },
       7400.0,
       0.171213106,
       0.320639393,
       55.502622871,
       {}},
  };
  for (const Pin& p : pins) {
    SCOPED_TRACE(p.build->build);
    ResultRecord rec;
    for (int nm = 280; nm <= 980; ++nm) rec.SpectrumAt(nm) = p.spd(nm);
    rec[rr::kCct] = p.cct;
    rec[rr::kU] = p.u;
    rec[rr::kV] = p.v;
    for (int i = 1; i <= 15; ++i) rec.R(i) = -1;  // sentinel
    ComputeColourRendering(*p.build, true, RecordSpectrum(rec), rec);
    // The inputs are given to nine decimals: the indices follow them to well within 1e-5.
    EXPECT_NEAR(rec[rr::kRa], p.ra, 1e-5);
    for (int i = 1; i <= 15; ++i)
      EXPECT_NEAR(rec.R(i), p.r.empty() ? -1.0 : p.r[static_cast<std::size_t>(i - 1)], 1e-5) << "R" << i;
  }
}

}  // namespace
}  // namespace kqb
