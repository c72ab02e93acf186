// The one point-in-polygon rule of the XY bins. FindBinXY, PointInCustomPolygon and every count over grading cells
// use it, so a point is given to the same bin wherever it is tested.
//
// Coordinates are CIE 1931 x, y times 10000, rounded halves to even. The polygon is filled by the even-odd
// (alternate) rule. Points on the outline follow a half-open rule: a point counts as inside when a ray from it
// towards +x crosses the outline an odd number of times, where an edge is crossed when one end lies above the
// point and the other at or below it (y half-open), and only crossings strictly to the right of the point count.
// For an axis-aligned cell this keeps the edges at its lower x and lower y and leaves the edges at its upper x and
// upper y to the neighbours; in general a point on an edge shared by two cells that lie on either side of it
// belongs to exactly one of them (the one to its right, or above it when the edge is horizontal), and a corner
// shared by several cells belongs to exactly one of them.
#pragma once
#include <cstddef>
#include <span>

namespace kqb {

struct BinPoint {
  long long x = 0;
  long long y = 0;
};

// Corner count of the XY bins by [Dian] tempdb: 1 four corners, any other value six.
constexpr int CornerCount(int tempdb) { return tempdb == 1 ? 4 : 6; }

// Chromaticity coordinate in bin units (times 10000, halves to even); false for a value that is not finite.
// Values far outside the chromaticity plane are clamped, which keeps the arithmetic exact.
bool ToBinUnits(double v, long long& out);

// Whether p lies in the polygon of the given corners (in polygon order).
bool PointInBinPolygon(std::span<const BinPoint> corners, BinPoint p);

// The same for corners given as x0, y0, x1, y1, ... (corners.size() / 2 corners) and a point in chromaticity
// coordinates. A point or corner that is not a finite number is never inside.
bool PointInBinPolygon(std::span<const double> cornerXY, double x, double y);

}  // namespace kqb
