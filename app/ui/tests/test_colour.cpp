// The colour units and the drawing maths: no window is involved.
#include <gtest/gtest.h>

#include <cmath>

#include "app/engine/config.h"
#include "app/engine/sdcm.h"
#include "app/ui/charts/colour_chromaticity.h"
#include "app/ui/charts/colour_conversion.h"
#include "app/ui/charts/colour_mapping.h"
#include "app/ui/charts/colour_matching.h"
#include "app/ui/charts/colour_spectrum.h"

namespace kqb {
namespace {

TEST(ColourMatching, RowsOfBothObserversAndUntouchedOutputOtherwise) {
  struct Case {
    int observer, nm;
    double x, y, z;
  } cases[] = {{0, 555, 0.5120501, 1.0, 0.00575},
               {0, 360, 0.0001299, 0.000003917, 0.0006061},
               {1, 555, 0.616053, 0.99911, 0.001091}};
  for (const Case& c : cases) {
    std::array<double, 3> row{-1, -1, -1};
    GetColorMatchingRow(static_cast<std::uint8_t>(c.observer), static_cast<std::uint16_t>(c.nm), row);
    EXPECT_NEAR(row[0], c.x, 1e-9) << c.observer << "/" << c.nm;
    EXPECT_NEAR(row[1], c.y, 1e-9) << c.observer << "/" << c.nm;
    EXPECT_NEAR(row[2], c.z, 1e-9) << c.observer << "/" << c.nm;
  }
  for (auto [obs, nm] : {std::pair{2, 555}, std::pair{255, 555}, std::pair{0, 359}, std::pair{0, 831}}) {
    std::array<double, 3> row{-1, -2, -3};
    GetColorMatchingRow(static_cast<std::uint8_t>(obs), static_cast<std::uint16_t>(nm), row);
    EXPECT_EQ(row, (std::array<double, 3>{-1, -2, -3})) << obs << "/" << nm;
  }
  std::array<double, 3> last{};
  GetColorMatchingRow(0, 830, last);
  EXPECT_GT(last[0] + last[1] + last[2], 0);

  double x = 0, y = 0;
  WavelengthToChromaticity(0, 360, x, y);
  EXPECT_NEAR(x, 0.175560, 1e-6);
  EXPECT_NEAR(y, 0.005294, 1e-6);
  WavelengthToChromaticity(0, 555, x, y);
  EXPECT_NEAR(x, 0.337363, 1e-6);
  EXPECT_NEAR(y, 0.658848, 1e-6);
  x = y = 7;
  WavelengthToChromaticity(2, 555, x, y);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 7);
}

TEST(ColourConversion, XyzToRgbWithoutWhiteScalingAndTheGamutTest) {
  float r, g, b;
  XyzToRgb(0.625f, 0.34f, 0.035f, DisplayPrimaries, r, g, b);
  EXPECT_NEAR(r, 1, 1e-5);
  EXPECT_NEAR(g, 0, 1e-5);
  EXPECT_NEAR(b, 0, 1e-5);
  XyzToRgb(0.3127f, 0.3291f, 0.3582f, DisplayPrimaries, r, g, b);
  EXPECT_NEAR(r, 0.24691, 1e-4);
  EXPECT_NEAR(g, 0.36333, 1e-4);
  EXPECT_NEAR(b, 0.38976, 1e-4);
  EXPECT_TRUE(InGamut(r, g, b));
  XyzToRgb(0.0743f, 0.8338f, 1 - 0.0743f - 0.8338f, DisplayPrimaries, r, g, b);  // 520 nm
  EXPECT_NEAR(r, -0.617, 2e-3);
  EXPECT_NEAR(g, 1.738, 2e-3);
  EXPECT_NEAR(b, -0.121, 2e-3);
  EXPECT_FALSE(InGamut(r, g, b));
  EXPECT_TRUE(InGamut(0, 0, 0));
  // Degenerate primaries: no division by zero.
  const TRgbPrimaries flat{0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0, 0};
  XyzToRgb(1, 1, 1, flat, r, g, b);
  EXPECT_EQ(r + g + b, 0);

  struct Case {
    float v, lo, hi, want;
  } cases[] = {{-1, 0, 1, 0}, {2, 0, 1, 1}, {0.5f, 0, 1, 0.5f}, {0, 0, 1, 0}, {1, 0, 1, 1}};
  for (const Case& c : cases) EXPECT_EQ(ClampSingle(c.v, c.lo, c.hi), c.want) << c.v;
}

TEST(ColourMapping, PixelsOfTheThreeViews) {
  EXPECT_EQ(MapCiePicture(0.3127, 0.3291), (PixelPoint{139, 233}));
  EXPECT_EQ(MapCiePicture(0, 0), (PixelPoint{24, 352}));
  EXPECT_EQ(MapCiePicture(0.8, 0.8), (PixelPoint{317, 62}));
  EXPECT_EQ(MapSdcmView(0.4, 0.4), (PixelPoint{136, 136}));
  EXPECT_EQ(MapSdcmView(0.3, 0.3), (PixelPoint{0, 272}));
  EXPECT_EQ(MapSdcmView(0.5, 0.5), (PixelPoint{272, 0}));

  TCoordRange w{0.30f, 0.50f, 0.30f, 0.50f, 0, 0, 0, 0};
  EXPECT_EQ(MapZoomView(w, 0.40, 0.40), (PixelPoint{165, 190}));
  EXPECT_EQ(MapZoomView(w, 0.30, 0.30), (PixelPoint{5, 350}));
  EXPECT_EQ(MapZoomView(w, 0.50, 0.50), (PixelPoint{325, 30}));
  SetZoomSteps(w);
  double x = 0, y = 0;
  ZoomPixelToWorld(w, 165, 190, x, y);
  EXPECT_NEAR(x, 0.40, 1e-6);
  EXPECT_NEAR(y, 0.40, 1e-6);

  // A window that breaks xmax > xmin or ymax > ymin becomes 0 .. 1; far points still map to finite pixels.
  for (TCoordRange bad : {TCoordRange{0.4f, 0.4f, 0, 1}, TCoordRange{0, 1, 0.6f, 0.2f}, TCoordRange{NAN, 1, 0, 1}}) {
    EXPECT_FALSE(ValidWindow(bad));
    RepairWindow(bad);
    EXPECT_TRUE(ValidWindow(bad));
    EXPECT_EQ(bad.xmax, 1);
    EXPECT_EQ(bad.ymin, 0);
  }
  const PixelPoint far = MapZoomView(w, 1e300, -1e300);
  EXPECT_LE(std::abs(far.x), 1000005);
  EXPECT_LE(std::abs(far.y), 1000350);
  EXPECT_EQ(MapCiePicture(NAN, NAN), (PixelPoint{24, 352}));
}

TEST(Chromaticity, PlanckianTableAndSpectralLocus) {
  const ChromaPoint p0 = PlanckPoint(0);
  EXPECT_NEAR(p0.x, 0.23990, 1e-5);
  EXPECT_NEAR(p0.y, 0.23399, 1e-5);
  EXPECT_EQ(kPlanckU[17], 0.2041);
  EXPECT_EQ(kPlanckV[38], 0.3524);
  EXPECT_EQ(kPlanckU[66], 0.3556);
  // Point 50 (20000 K^-1 / 1e6 = 5000 K) lies near the 5000 K white.
  const ChromaPoint p50 = PlanckPoint(20);
  EXPECT_NEAR(p50.x, 0.3451, 2e-3);
  const auto locus = SpectralLocusPoints();
  ASSERT_EQ(locus.size(), 372u);  // 360 .. 730 nm and back to 360
  EXPECT_EQ(locus.front().x, locus.back().x);
  EXPECT_NEAR(locus[195].x, 0.337363, 1e-6);  // 555 nm
}

TEST(Chromaticity, SdcmStepsAndEllipses) {
  TSdcmTable t;
  t.Count = 2;
  t.Names = {"T", "bad"};
  t.Centres[0] = {0.3127, 0.3291};
  t.Metric[0] = {86, -40, 45};  // the file's 860000, -400000, 450000
  t.Centres[1] = {0.3127, 0.3291};
  t.Metric[1] = {-1, 0, -1};  // not positive definite
  const SdcmReference ref = SdcmReferenceAt(t, 0);
  EXPECT_EQ(ref.name, "T");
  struct Case {
    double dx, dy, steps;
  } cases[] = {{0.001, 0, 0.927}, {0, 0.001, 0.671}, {0.003, -0.002, 3.787}, {0, 0, 0}};
  for (const Case& c : cases) {
    auto s = SdcmSteps(ref, 0.3127 + c.dx, 0.3291 + c.dy);
    ASSERT_TRUE(s);
    EXPECT_NEAR(*s, c.steps, 1e-3) << c.dx << "," << c.dy;
  }
  const auto e5 = SdcmEllipse(ref, 5);
  ASSERT_EQ(e5.size(), 360u);
  EXPECT_NEAR(e5[179].x, 0.3127 + 0.005392, 1e-6);  // point 180: θ = 180°
  EXPECT_NEAR(e5[179].y, 0.3291, 1e-9);
  // Every ellipse point is 5 steps from the centre.
  for (size_t i = 0; i < e5.size(); i += 37) EXPECT_NEAR(*SdcmSteps(ref, e5[i].x, e5[i].y), 5, 1e-9);
  const auto e0 = SdcmEllipse(ref, 0);  // collapses onto the centre
  EXPECT_NEAR(e0[10].x, 0.3127, 1e-12);

  // Not positive definite: no value, no ellipse. An index outside the table reads as zeros.
  EXPECT_FALSE(SdcmSteps(SdcmReferenceAt(t, 1), 0.4, 0.4));
  EXPECT_TRUE(SdcmEllipse(SdcmReferenceAt(t, 1), 5).empty());
  for (int index : {-1, 2, 101, 100000}) {
    const SdcmReference z = SdcmReferenceAt(t, index);
    EXPECT_EQ(SdcmSteps(z, 0.4, 0.4).value_or(-1), 0) << index;
    EXPECT_TRUE(SdcmEllipse(z, 5).empty()) << index;
  }
}

TEST(SpectrumPlot, RangesListsAndTheVerticalMaximum) {
  ResultRecord r;
  // Zero spectrum, visible: 401 zero points, 201 list entries.
  SpectrumPlot p = ComputeSpectrumPlot(r, 1, 110);
  ASSERT_EQ(p.wavelengths.size(), 401u);
  EXPECT_EQ(p.wavelengths.front(), 380);
  EXPECT_EQ(p.wavelengths.back(), 780);
  std::string zeros;
  for (int i = 0; i < 201; ++i) zeros += "0;";
  EXPECT_EQ(p.percentList, zeros);
  EXPECT_EQ(p.wavelengthList.substr(0, 12), "380;382;384;");
  EXPECT_EQ(p.wavelengthList.substr(p.wavelengthList.size() - 8), "778;780;");
  EXPECT_EQ(p.yMax, 110);

  // A peak of 100 % leaves 110; a lowered maximum is raised to 1.1 times the value that reached it.
  for (int nm = 280; nm <= 980; ++nm) r.SpectrumAt(nm) = nm == 450 ? 2000 : (nm == 451 ? 1234.56 : 10);
  p = ComputeSpectrumPlot(r, 1, 110);
  EXPECT_EQ(p.yMax, 110);
  EXPECT_EQ(p.percents[70], 100);    // 450 nm
  EXPECT_EQ(p.percents[71], 61.73);  // 61.728 to two decimals
  EXPECT_EQ(p.percents[0], 0.5);
  p = ComputeSpectrumPlot(r, 1, 40);
  EXPECT_NEAR(p.yMax, 110, 1e-9);

  // Infrared 580 .. 980, ultraviolet 280 .. 680, anything else plots nothing.
  p = ComputeSpectrumPlot(r, 2, 110);
  EXPECT_EQ(p.wavelengths.front(), 580);
  EXPECT_EQ(p.wavelengths.back(), 980);
  EXPECT_EQ(p.wavelengthList.substr(0, 8), "580;582;");
  EXPECT_EQ(ComputeSpectrumPlot(r, 3, 110).wavelengths.front(), 280);
  p = ComputeSpectrumPlot(r, 0, 110);
  EXPECT_TRUE(p.wavelengths.empty());
  EXPECT_TRUE(p.wavelengthList.empty());
  EXPECT_TRUE(p.percentList.empty());

  // Only negative values: the maximum stays 0 and every value plots as 0.
  for (int nm = 280; nm <= 980; ++nm) r.SpectrumAt(nm) = -5;
  p = ComputeSpectrumPlot(r, 1, 110);
  EXPECT_EQ(p.percents[3], 0);

  EXPECT_EQ(EnergyBarPercent(0.456), 46);
  EXPECT_EQ(EnergyBarPercent(1.3), 100);
  EXPECT_EQ(EnergyBarPercent(-0.2), 0);
  EXPECT_EQ(EnergyBarPercent(NAN), 0);
}

}  // namespace
}  // namespace kqb
