#include "app/binning/bin_polygon.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace kqb {
namespace {

std::vector<BinPoint> Quad(long long x0, long long y0, long long x1, long long y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(BinPolygon, AxisAlignedCellKeepsLowerEdgesAndLeavesUpperEdges) {
  const auto cell = Quad(3000, 3000, 3100, 3200);
  struct Case {
    const char* desc;
    BinPoint p;
    bool inside;
  } cases[] = {
      {"interior", {3050, 3100}, true},
      {"lower-left corner", {3000, 3000}, true},
      {"lower edge", {3050, 3000}, true},
      {"left edge", {3000, 3100}, true},
      {"right edge", {3100, 3100}, false},
      {"upper edge", {3050, 3200}, false},
      {"upper-right corner", {3100, 3200}, false},
      {"lower-right corner", {3100, 3000}, false},
      {"upper-left corner", {3000, 3200}, false},
      {"just outside left", {2999, 3100}, false},
      {"just inside right", {3099, 3199}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(PointInBinPolygon(cell, c.p), c.inside) << c.desc;
}

// Every lattice point of a tiling, edges and shared corners included, belongs to exactly one tile: axis-aligned
// cells and a grid of slanted quadrilaterals (the subdivided quads the grading dialog generates).
TEST(BinPolygon, PointsOnSharedEdgesBelongToExactlyOneTile) {
  // 3 x 3 slanted grid: corner (i, j) at (1000*i + 300*j, 1000*j + 200*i).
  auto corner = [](int i, int j) { return BinPoint{1000LL * i + 300LL * j, 1000LL * j + 200LL * i}; };
  std::vector<std::vector<BinPoint>> tiles;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      tiles.push_back({corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)});
  int checked = 0;
  // Lattice points of the shared edges: fractions 0, 1/4, ... 1 of every inner edge and vertex.
  for (int a = 1; a < 12; ++a)
    for (int b = 1; b < 12; ++b) {
      // point at grid coordinates (a/4, b/4) mapped exactly (all coordinates divisible by 4)
      BinPoint p{250LL * a + 75LL * b, 250LL * b + 50LL * a};
      int owners = 0;
      for (const auto& t : tiles) owners += PointInBinPolygon(t, p) ? 1 : 0;
      EXPECT_EQ(owners, 1) << "grid point (" << a << "/4, " << b << "/4)";
      ++checked;
    }
  EXPECT_EQ(checked, 121);
}

TEST(BinPolygon, FourAndSixCornersReadTheSameRowDifferently) {
  // As four corners, a row is the rectangle of its first four corners.
  const std::array<double, 12> row = {0.30, 0.30, 0.32, 0.30, 0.32, 0.34, 0.30, 0.34, 0.36, 0.34, 0.36, 0.30};
  const std::array<double, 12> hexagon = {0.30, 0.30, 0.34, 0.28, 0.38, 0.30, 0.38, 0.34, 0.34, 0.36, 0.30, 0.34};
  EXPECT_TRUE(PointInBinPolygon(std::span(row.data(), 8), 0.31, 0.32));
  EXPECT_FALSE(PointInBinPolygon(std::span(row.data(), 8), 0.35, 0.32));
  // As six corners the same row runs back over the rectangle's top and out to x 0.36: by the even-odd rule the
  // rectangle is now outside and the part right of it inside.
  EXPECT_FALSE(PointInBinPolygon(std::span(row.data(), 12), 0.31, 0.32));
  EXPECT_TRUE(PointInBinPolygon(std::span(row.data(), 12), 0.35, 0.32));
  EXPECT_TRUE(PointInBinPolygon(std::span(hexagon.data(), 12), 0.37, 0.32));
  EXPECT_FALSE(PointInBinPolygon(std::span(hexagon.data(), 8), 0.34, 0.34));  // above the closing edge 3-0
  EXPECT_TRUE(PointInBinPolygon(std::span(hexagon.data(), 12), 0.34, 0.355));
  EXPECT_FALSE(PointInBinPolygon(std::span(hexagon.data(), 8), 0.34, 0.355));
}

TEST(BinPolygon, ConcaveAndSelfCrossingOutlines) {
  // L-shaped hexagon: the notch at the upper right is outside.
  const std::vector<BinPoint> ell = {{0, 0}, {200, 0}, {200, 100}, {100, 100}, {100, 200}, {0, 200}};
  EXPECT_TRUE(PointInBinPolygon(ell, {50, 150}));
  EXPECT_TRUE(PointInBinPolygon(ell, {150, 50}));
  EXPECT_FALSE(PointInBinPolygon(ell, {150, 150}));
  EXPECT_FALSE(PointInBinPolygon(ell, {100, 150}));  // on the notch's left side: that edge is an upper-x edge
  EXPECT_TRUE(PointInBinPolygon(ell, {99, 150}));
  // Bow-tie quadrilateral (corners 0-1-2-3 crossing): both lobes are in, the crossing region is even-odd.
  const std::vector<BinPoint> bow = {{0, 0}, {200, 200}, {200, 0}, {0, 200}};
  EXPECT_TRUE(PointInBinPolygon(bow, {20, 100}));
  EXPECT_TRUE(PointInBinPolygon(bow, {180, 100}));
  EXPECT_FALSE(PointInBinPolygon(bow, {100, 20}));
  EXPECT_FALSE(PointInBinPolygon(bow, {100, 180}));
}

TEST(BinPolygon, CoordinatesRoundHalfToEvenInBinUnits) {
  // 1/32 and 3/32 times 10000 are exactly 312.5 and 937.5.
  long long u = 0;
  ASSERT_TRUE(ToBinUnits(0.03125, u));
  EXPECT_EQ(u, 312);
  ASSERT_TRUE(ToBinUnits(0.09375, u));
  EXPECT_EQ(u, 938);
  // A point that rounds onto the cell's lower edge is in, one that rounds onto the upper edge is out.
  const std::array<double, 8> cell = {0.3, 0.3, 0.31, 0.3, 0.31, 0.31, 0.3, 0.31};
  EXPECT_TRUE(PointInBinPolygon(cell, 0.30002, 0.29996));
  EXPECT_FALSE(PointInBinPolygon(cell, 0.30002, 0.30996));
}

TEST(BinPolygon, NonFiniteValuesAndDegenerateOutlinesHoldNothing) {
  const std::array<double, 8> cell = {0.3, 0.3, 0.31, 0.3, 0.31, 0.31, 0.3, 0.31};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(PointInBinPolygon(cell, nan, 0.305));
  EXPECT_FALSE(PointInBinPolygon(cell, 0.305, inf));
  std::array<double, 8> bad = cell;
  bad[3] = nan;
  EXPECT_FALSE(PointInBinPolygon(bad, 0.305, 0.305));
  const std::array<double, 8> zeros{};
  EXPECT_FALSE(PointInBinPolygon(zeros, 0, 0));
  // Huge corners are clamped, not overflowed.
  const std::array<double, 8> huge = {-1e300, -1e300, 1e300, -1e300, 1e300, 1e300, -1e300, 1e300};
  EXPECT_TRUE(PointInBinPolygon(huge, 0.3, 0.3));
}

}  // namespace
}  // namespace kqb
