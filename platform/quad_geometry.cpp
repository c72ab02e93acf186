#include "platform/quad_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace kqb {
namespace {

// Halves to even, in extended precision; the result must fit a 32-bit coordinate.
int32_t RoundCoord(long double v) {
  if (!std::isfinite(v)) throw GeometryError("intersection is not a finite point");
  const long double r = std::nearbyintl(v);  // default rounding mode: to nearest, ties to even
  if (r < static_cast<long double>(std::numeric_limits<int32_t>::min()) ||
      r > static_cast<long double>(std::numeric_limits<int32_t>::max())) {
    throw GeometryError("intersection lies outside the coordinate range");
  }
  return static_cast<int32_t>(r);
}

// Slope and intercept of a non-vertical line, each quotient held in single precision.
void SlopeIntercept(const TLineRec& l, float& k, float& b) {
  const int64_t dx = int64_t{l.p1.x} - l.p2.x;
  const int64_t dy = int64_t{l.p1.y} - l.p2.y;
  const int64_t cross = int64_t{l.p1.x} * l.p2.y - int64_t{l.p1.y} * l.p2.x;
  k = static_cast<float>(static_cast<long double>(dy) / static_cast<long double>(dx));
  b = static_cast<float>(static_cast<long double>(cross) / static_cast<long double>(dx));
}

}  // namespace

TLineRec MakeLine(TPoint a, TPoint b) { return TLineRec{a, b}; }

TQuadRec MakeQuad(TPoint p0, TPoint p1, TPoint p2, TPoint p3) { return TQuadRec{{p0, p1, p2, p3}}; }

TPoint IntersectLines(const TLineRec& a, const TLineRec& b) {
  const bool aVertical = a.p1.x == a.p2.x;
  const bool bVertical = b.p1.x == b.p2.x;
  float kA = 0, bA = 0, kB = 0, bB = 0;
  if (!aVertical) SlopeIntercept(a, kA, bA);
  if (!bVertical) SlopeIntercept(b, kB, bB);

  if (!aVertical && !bVertical) {
    const long double den = static_cast<long double>(kA) - static_cast<long double>(kB);
    if (den == 0.0L) throw GeometryError("lines of equal slope have no single intersection");
    const long double x = (static_cast<long double>(bB) - static_cast<long double>(bA)) / den;
    const long double y = (static_cast<long double>(kA) * bB - static_cast<long double>(kB) * bA) / den;
    return TPoint{RoundCoord(x), RoundCoord(y)};
  }
  if (!aVertical && bVertical) {
    return TPoint{b.p1.x, RoundCoord(static_cast<long double>(b.p1.x) * kA + bA)};
  }
  if (aVertical && !bVertical) {
    return TPoint{a.p1.x, RoundCoord(static_cast<long double>(a.p1.x) * kB + bB)};
  }
  return TPoint{-1, -1};
}

int SubdivideQuad(const TQuadRec& quad, int cols, int rows, Taryline& colLines, Taryline& rowLines, Taryline4& cells) {
  if (cols == 0 && rows == 0) return 0;
  try {
    if (cols < 0 || rows < 0) return 0;
    const TPoint p0 = quad.p[0], p1 = quad.p[1], p2 = quad.p[2], p3 = quad.p[3];
    const int64_t count = int64_t{cols} * rows;
    if (count > std::numeric_limits<int>::max()) return 0;

    colLines.assign(static_cast<size_t>(cols) + 1, TLineRec{});
    rowLines.assign(static_cast<size_t>(rows) + 1, TLineRec{});
    cells.assign(static_cast<size_t>(count), TQuadRec{});

    colLines[0] = MakeLine(p0, p1);
    colLines[cols] = MakeLine(p3, p2);
    if (cols > 1) {
      const float sA = static_cast<float>(static_cast<long double>(int64_t{p3.x} - p0.x) / cols);
      const float sB = static_cast<float>(static_cast<long double>(int64_t{p2.x} - p1.x) / cols);
      const TLineRec edgeA = MakeLine(p0, p3), edgeB = MakeLine(p1, p2);
      for (int i = 1; i < cols; ++i) {
        const int32_t xa = RoundCoord(static_cast<long double>(p0.x) + static_cast<long double>(i) * sA);
        const int32_t xb = RoundCoord(static_cast<long double>(p1.x) + static_cast<long double>(i) * sB);
        const TPoint a = IntersectLines(edgeA, MakeLine(TPoint{xa, 1}, TPoint{xa, 2}));
        const TPoint b = IntersectLines(edgeB, MakeLine(TPoint{xb, 1}, TPoint{xb, 2}));
        colLines[i] = MakeLine(a, b);
      }
    }

    rowLines[0] = MakeLine(p0, p3);
    rowLines[rows] = MakeLine(p1, p2);
    if (rows > 1) {
      const float tA = static_cast<float>(static_cast<long double>(int64_t{p0.y} - p1.y) / rows);
      const float tB = static_cast<float>(static_cast<long double>(int64_t{p3.y} - p2.y) / rows);
      const TLineRec edgeA = MakeLine(p0, p1), edgeB = MakeLine(p3, p2);
      for (int j = 1; j < rows; ++j) {
        const int32_t ya = RoundCoord(static_cast<long double>(p0.y) - static_cast<long double>(j) * tA);
        const int32_t yb = RoundCoord(static_cast<long double>(p3.y) - static_cast<long double>(j) * tB);
        const TPoint a = IntersectLines(edgeA, MakeLine(TPoint{1, ya}, TPoint{2, ya}));
        const TPoint b = IntersectLines(edgeB, MakeLine(TPoint{1, yb}, TPoint{2, yb}));
        rowLines[j] = MakeLine(a, b);
      }
    }

    for (int k = 0; k < count; ++k) {
      const int c = k % cols, r = k / cols;
      cells[k] =
          MakeQuad(IntersectLines(colLines[c], rowLines[r]), IntersectLines(colLines[c], rowLines[r + 1]),
                   IntersectLines(colLines[c + 1], rowLines[r + 1]), IntersectLines(colLines[c + 1], rowLines[r]));
    }
    return static_cast<int>(count);
  } catch (const GeometryError&) {
    return 0;  // lines that meet nowhere, or outside the coordinate range: the grid has no cells
  } catch (const std::bad_alloc&) {
    return 0;  // counts too large to hold: no cells either; the caller reports the empty grid
  }
}

TRect PointsToRect(TPoint p, TPoint q) {
  return TRect{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
}

}  // namespace kqb
