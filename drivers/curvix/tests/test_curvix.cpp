#include "drivers/curvix/curvix.h"
#include "tests/support/dynamic_symbols.h"

#include <gtest/gtest.h>

#include <set>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double kSentinel = 12345.0;

struct Block {
  std::array<double, 70> d{};
  Block() {
    d.fill(0);
    for (int i = 60; i < 70; ++i) d[i] = kSentinel;
  }
  void Point(int k, double x, double y) {
    d[k] = x;
    d[30 + k] = y;
  }
  double C(int i) const { return d[60 + i]; }
};

TEST(Curvix, ExactPolynomialsAreRecovered) {
  struct Case {
    const char* desc;
    std::vector<std::pair<double, double>> points;
    int terms;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {"parabola through three points",
       {{0.3, 0.3 * 0.3 * 2 - 0.5 * 0.3 + 0.1}, {0.4, 2 * 0.16 - 0.2 + 0.1}, {0.5, 2 * 0.25 - 0.25 + 0.1}},
       3,
       {0.1, -0.5, 2.0}},
      {"line through two points", {{0, 1}, {1, 3}}, 2, {1, 2}},
      {"identity-like correction", {{0.30, 0.31}, {0.40, 0.41}, {0.50, 0.51}}, 3, {0.01, 1, 0}},
      {"x = 0 counts as x^0 = 1", {{0, 5}, {1, 6}, {2, 9}}, 3, {5, 0, 1}},
  };
  for (const auto& c : cases) {
    Block b;
    for (std::size_t k = 0; k < c.points.size(); ++k)
      b.Point(static_cast<int>(k), c.points[k].first, c.points[k].second);
    EXPECT_EQ(curvix(static_cast<int>(c.points.size()), c.terms, b.d.data()), 0) << c.desc;
    for (int i = 0; i < c.terms; ++i)
      EXPECT_NEAR(b.C(i), c.expected[static_cast<std::size_t>(i)], 1e-9) << c.desc << " c" << i;
    for (int i = c.terms; i < 10; ++i) EXPECT_EQ(b.C(i), kSentinel) << c.desc << ": slot " << 60 + i << " untouched";
  }
}

TEST(Curvix, ThirtyPointsGiveTheLeastSquaresQuadraticOfAll) {
  Block b;
  for (int k = 0; k < 30; ++k) {
    const double x = 0.25 + 0.01 * k;
    const double noise = (k % 3 == 0 ? 1 : -0.5) * 1e-3;  // not on any quadratic
    b.Point(k, x, 0.02 + 0.9 * x + 0.3 * x * x + noise);
  }
  const Block in = b;
  curvix(30, 3, b.d.data());
  // The least-squares solution makes the residual orthogonal to every column of the design matrix.
  for (int j = 0; j < 3; ++j) {
    double g = 0, scale = 0;
    for (int k = 0; k < 30; ++k) {
      const double x = in.d[k];
      const double r = b.C(0) + b.C(1) * x + b.C(2) * x * x - in.d[30 + k];
      g += r * std::pow(x, j);
      scale += std::fabs(in.d[30 + k] * std::pow(x, j));
    }
    EXPECT_LT(std::fabs(g), 1e-12 * scale) << "normal equation " << j;
  }
  // Dropping the 30th point changes the fit: all thirty are used.
  Block fewer = in;
  curvix(29, 3, fewer.d.data());
  EXPECT_NE(fewer.C(0), b.C(0));
}

TEST(Curvix, PivotingSwapsTheLargerMagnitudeRowUp) {
  {
    // Normal matrix [[3, -27], [-27, 245]]: the negative entry below has the larger magnitude and is the pivot.
    Block b;
    const double xs[] = {-10, -9, -8};
    for (int k = 0; k < 3; ++k) b.Point(k, xs[k], 1 + 2 * xs[k]);
    curvix(3, 2, b.d.data());
    EXPECT_NEAR(b.C(0), 1, 1e-12);
    EXPECT_NEAR(b.C(1), 2, 1e-12);
  }
  {
    // A cubic over a wide range, where the normal matrix spans many orders of magnitude.
    Block b;
    const double xs[] = {-20, -3, 0.5, 7, 25, 30};
    for (int k = 0; k < 6; ++k) {
      const double x = xs[k];
      b.Point(k, x, 4 - 2 * x + 0.5 * x * x - 1e-3 * x * x * x);
    }
    curvix(6, 4, b.d.data());
    EXPECT_NEAR(b.C(0), 4, 1e-8);
    EXPECT_NEAR(b.C(1), -2, 1e-9);
    EXPECT_NEAR(b.C(2), 0.5, 1e-10);
    EXPECT_NEAR(b.C(3), -1e-3, 1e-12);
  }
}

TEST(Curvix, DegenerateInput) {
  {
    Block b;  // all x equal: singular normal equations
    for (int k = 0; k < 5; ++k) b.Point(k, 0.3, 0.3 + 0.01 * k);
    EXPECT_EQ(curvix(5, 3, b.d.data()), 0);
    EXPECT_FALSE(std::isfinite(b.C(0)) && std::isfinite(b.C(1)) && std::isfinite(b.C(2)));
  }
  for (int count : {0, -1, 31, 1000}) {
    Block b;
    for (int k = 0; k < 30; ++k) b.Point(k, k, k);
    const Block before = b;
    EXPECT_EQ(curvix(count, 3, b.d.data()), 0);
    EXPECT_EQ(b.d, before.d) << "count " << count << " leaves the block alone";
  }
  {
    Block b;
    const Block before = b;
    EXPECT_EQ(curvix(3, 0, b.d.data()), 0);
    EXPECT_EQ(b.d, before.d);
    EXPECT_EQ(curvix(3, 3, nullptr), 0);
  }
}

TEST(Curvix, LibraryExportsExactlyItsOneName) {
  // The libraries land in <build>/bin, the tests in <build>/tests.
  const char* env = std::getenv("KQB_TEST_BIN");
  const std::string bin =
      env != nullptr ? std::string(env)
                     : (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin").string();
  const std::set<std::string> names = kqb::testing::DynamicSymbols(bin + "/libcurvix.so");
  ASSERT_FALSE(names.empty()) << "nm found no symbols";
  for (const auto& n : names) {
    if (n == "_init" || n == "_fini") continue;
    EXPECT_EQ(n, "curvix");
  }
}

}  // namespace
