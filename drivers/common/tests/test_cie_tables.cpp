#include "drivers/common/cie_tables.h"

#include <gtest/gtest.h>

namespace kqb::cie {
namespace {

// Spot values as the CIE's CSV files give them.
TEST(CieTables, ColourMatchingSpotValues) {
  struct Case {
    const char* desc;
    const CmfRow& row;
    double x, y, z;
  } cases[] = {
      {"1931 360", Cmf1931(360), 0.0001299, 3.917e-06, 0.0006061},
      {"1931 379", Cmf1931(379), 0.001231154, 3.521521e-05, 0.005802907},
      {"1931 380", Cmf1931(380), 0.001368, 3.9e-05, 0.006450001},
      {"1931 555", Cmf1931(555), 0.5120501, 1.0, 0.005749999},
      {"1931 560", Cmf1931(560), 0.5945, 0.995, 0.0039},
      {"1931 700", Cmf1931(700), 0.01135916, 0.004102, 0.0},
      {"1964 555", Cmf1964(555), 0.616053, 0.99911, 0.001091},
      {"1964 379", Cmf1964(379), 0.000118246, 1.2848e-05, 0.00052072},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.row.x, c.x) << c.desc;
    EXPECT_DOUBLE_EQ(c.row.y, c.y) << c.desc;
    EXPECT_DOUBLE_EQ(c.row.z, c.z) << c.desc;
  }
  EXPECT_DOUBLE_EQ(kCmf1931[kCmfRows - 1].x, Cmf1931(830).x);
}

TEST(CieTables, PhotopicEqualsYbarOf1931) {
  EXPECT_DOUBLE_EQ(PhotopicV(555), 1.0);
  for (int nm = kCmfFirstNm; nm <= kCmfLastNm; ++nm)
    ASSERT_NEAR(PhotopicV(nm), Cmf1931(nm).y, 1e-6 * Cmf1931(nm).y) << nm;
}

TEST(CieTables, TestColourSamples) {
  EXPECT_DOUBLE_EQ(TestColourSample(1, 380), 0.219);
  EXPECT_DOUBLE_EQ(TestColourSample(1, 560), 0.272);
  EXPECT_DOUBLE_EQ(TestColourSample(9, 560), 0.041);
  EXPECT_DOUBLE_EQ(TestColourSample(14, 560), 0.147);
  EXPECT_DOUBLE_EQ(TestColourSample(14, 380), 0.036);
  // sample 15 keeps its irregular values at 490 to 500 and 510 to 515 nm
  EXPECT_DOUBLE_EQ(TestColourSample(15, 380), 0.138);
  EXPECT_DOUBLE_EQ(TestColourSample(15, 490), 0.244);
  EXPECT_DOUBLE_EQ(TestColourSample(15, 495), 0.240);
  EXPECT_DOUBLE_EQ(TestColourSample(15, 500), 0.253);
  EXPECT_DOUBLE_EQ(TestColourSample(15, 515), 0.261);
  EXPECT_DOUBLE_EQ(TestColourSample(15, 780), 0.573);
  for (int s = 1; s <= kTcsCount; ++s)
    for (int i = 0; i < kTcsPoints; ++i) {
      ASSERT_GT(kTestColourSamples[s - 1][i], 0.0) << s << " " << i;
      ASSERT_LT(kTestColourSamples[s - 1][i], 1.0) << s << " " << i;
    }
}

TEST(CieTables, Daylight) {
  EXPECT_DOUBLE_EQ(Daylight(560).s0, 100.0);
  EXPECT_DOUBLE_EQ(Daylight(560).s1, 0.0);
  EXPECT_DOUBLE_EQ(Daylight(560).s2, 0.0);
  EXPECT_DOUBLE_EQ(Daylight(380).s0, 63.4);
  EXPECT_DOUBLE_EQ(Daylight(380).s1, 38.5);
  EXPECT_DOUBLE_EQ(Daylight(380).s2, 3.0);
  EXPECT_DOUBLE_EQ(Daylight(300).s0, 0.04);
  EXPECT_DOUBLE_EQ(Daylight(830).s1, -9.8);
}

// The dominant-wavelength constants of the colour computation are the slopes of this table's locus ends.
TEST(CieTables, LocusEndsMatchDominantWavelengthConstants) {
  const Chromaticity a = SpectralChromaticity1931(380);
  const Chromaticity b = SpectralChromaticity1931(700);
  EXPECT_NEAR((a.y - 1.0 / 3) / (a.x - 1.0 / 3), 2.06235, 1e-4);
  EXPECT_NEAR((b.y - 1.0 / 3) / (b.x - 1.0 / 3), -0.16948, 1e-4);
  const double m = (b.y - a.y) / (b.x - a.x);
  EXPECT_NEAR(m, 0.464397, 5e-5);
  EXPECT_NEAR(a.y - m * a.x, -0.0758924759, 1e-5);
}

}  // namespace
}  // namespace kqb::cie
