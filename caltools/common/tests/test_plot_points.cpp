#include <gtest/gtest.h>

#include <vector>

#include "caltools/common/plot_points.h"

using namespace kqb;
using namespace kqb::cal;

TEST(PlotPoints, RecordIsNormalisedOverItsVisibleRange) {
  ResultRecord r;
  for (int nm = 280; nm <= 980; ++nm) r.SpectrumAt(nm) = nm == 300 ? 1000.0 : 0.0;  // outside 380..780
  r.SpectrumAt(500) = 3.0;
  r.SpectrumAt(600) = 1.0;
  const auto pts = RecordPlot(r);
  ASSERT_EQ(pts.size(), 401u);
  EXPECT_EQ(pts.front().x, 380);
  EXPECT_EQ(pts.back().x, 780);
  EXPECT_DOUBLE_EQ(pts[120].y, 100.0);
  EXPECT_DOUBLE_EQ(pts[220].y, 33.33);  // "0.00" and read back

  const auto zero = RecordPlot(ResultRecord{});
  ASSERT_EQ(zero.size(), 401u);
  for (const auto& p : zero) EXPECT_EQ(p.y, 0.0);
}

TEST(PlotPoints, Gauge) {
  EXPECT_EQ(GaugePercent(0.555), 56);
  EXPECT_EQ(GaugePercent(0.125), 12);  // halves to even
  EXPECT_EQ(GaugePercent(0.0), 0);
  EXPECT_EQ(GaugePercent(std::numeric_limits<double>::quiet_NaN()), 0);
  // The bar holds 0 to 100: a saturated frame fills it, never leaving the previous reading standing.
  EXPECT_EQ(GaugePercent(1.0), 100);
  EXPECT_EQ(GaugePercent(1.004), 100);
  EXPECT_EQ(GaugePercent(1.7), 100);
  EXPECT_EQ(GaugePercent(std::numeric_limits<double>::infinity()), 100);
  EXPECT_EQ(GaugePercent(-0.2), 0);
}

TEST(PlotPoints, WaveBufferKeepsPixelOrderWithin380To580) {
  std::vector<double> buf(4096, 0.0);
  // Wavelengths fall as the pixel index rises, as on the serial spectrometer.
  for (int i = 0; i < 2048; ++i) {
    buf[i] = 1100 - 0.4 * i;
    buf[2048 + i] = i;
  }
  buf[2048 + 2000] = 1e9;  // a pixel outside the range never sets the scale (1100 - 800 = 300 nm)
  const auto pts = WavePlot(buf);
  // 380 .. 580 nm: pixels 1300 .. 1800.
  ASSERT_EQ(pts.size(), 501u);
  EXPECT_DOUBLE_EQ(pts.front().x, 580);
  EXPECT_DOUBLE_EQ(pts.back().x, 380);
  EXPECT_DOUBLE_EQ(pts.back().y, 100);
  for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_LT(pts[i].x, pts[i - 1].x);

  std::vector<double> none(4096, 0.0);
  for (int i = 0; i < 2048; ++i) none[i] = 600 + i;
  EXPECT_TRUE(WavePlot(none).empty());

  std::vector<double> dark(4096, 0.0);
  for (int i = 0; i < 2048; ++i) dark[i] = 380 + 0.1 * i;
  for (const auto& p : WavePlot(dark)) EXPECT_EQ(p.y, 0.0);
}

TEST(PlotPoints, ResultLineWidths) {
  ResultRecord r;
  r[rr::kDominant] = 585.04;
  r[rr::kPeak] = 600.0;
  r[rr::kX] = 0.44761;
  r[rr::kY] = 0.40746;
  r[rr::kCct] = 2856.4;
  r[rr::kRa] = 99.96;
  EXPECT_EQ(ResultLine(r), "λd:585.0nm,λp:600.0nm,x:0.4476,y:0.4075,Tc: 2856K,Ra:100.0");
  EXPECT_EQ(ResultLine(ResultRecord{}), "λd:  0.0nm,λp:  0.0nm,x:0.0000,y:0.0000,Tc:    0K,Ra: 0.0");
  // Halves as every other text of the system gives them (printf would make 0.45675, a binary value just below
  // the half, 0.4567).
  r[rr::kX] = 0.45675;
  r[rr::kRa] = 80.25;
  EXPECT_EQ(ResultLine(r), "λd:585.0nm,λp:600.0nm,x:0.4568,y:0.4075,Tc: 2856K,Ra:80.3");
}
