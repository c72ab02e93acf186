#include "app/binning/bin_polygon.h"

#include <cmath>
#include <vector>

#include "platform/numbers.h"

namespace kqb {

namespace {
// Far beyond any chromaticity; keeps products of differences well inside 128 bits.
constexpr double kClamp = 1e15;
}  // namespace

bool ToBinUnits(double v, long long& out) {
  if (!std::isfinite(v)) return false;
  double s = v * 10000.0;
  if (s > kClamp) s = kClamp;
  if (s < -kClamp) s = -kClamp;
  out = RoundHalfEven(s);
  return true;
}

bool PointInBinPolygon(std::span<const BinPoint> c, BinPoint p) {
  const size_t n = c.size();
  if (n < 3) return false;
  bool inside = false;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const BinPoint& a = c[j];
    const BinPoint& b = c[i];
    if ((a.y > p.y) == (b.y > p.y)) continue;  // edge does not straddle the point's line (half-open in y)
    // Crossing x of the edge at p.y lies strictly right of p.x:
    //   p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)
    // multiplied out with the sign of (b.y - a.y), exactly in 128-bit integers.
    __int128 lhs = static_cast<__int128>(p.x - a.x) * (b.y - a.y);
    __int128 rhs = static_cast<__int128>(p.y - a.y) * (b.x - a.x);
    bool right = (b.y > a.y) ? (lhs < rhs) : (lhs > rhs);
    if (right) inside = !inside;
  }
  return inside;
}

bool PointInBinPolygon(std::span<const double> xy, double x, double y) {
  BinPoint p;
  if (!ToBinUnits(x, p.x) || !ToBinUnits(y, p.y)) return false;
  const size_t n = xy.size() / 2;
  BinPoint small[6];
  std::vector<BinPoint> large;
  BinPoint* corners = small;
  if (n > 6) {
    large.resize(n);
    corners = large.data();
  }
  for (size_t k = 0; k < n; ++k)
    if (!ToBinUnits(xy[2 * k], corners[k].x) || !ToBinUnits(xy[2 * k + 1], corners[k].y)) return false;
  return PointInBinPolygon(std::span<const BinPoint>(corners, n), p);
}

}  // namespace kqb
