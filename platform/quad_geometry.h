// The integer geometry of the chromaticity plane's bin grids: points, lines, quadrilaterals, their
// intersections and the subdivision of a quadrilateral into cells. Used by the automatic grading and the
// target-bin editor alike.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kqb {

struct TPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// The infinite straight line through two points.
struct TLineRec {
  TPoint p1;
  TPoint p2;
  friend bool operator==(const TLineRec&, const TLineRec&) = default;
};

// Four corners, 0 to 3 in order around the outline.
struct TQuadRec {
  TPoint p[4];
  friend bool operator==(const TQuadRec&, const TQuadRec&) = default;
};

using Taryline = std::vector<TLineRec>;
using Taryline4 = std::vector<TQuadRec>;

struct TRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

// Raised by IntersectLines when two lines of equal slope have no single intersection, or when the
// intersection does not fit an integer point.
class GeometryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

TLineRec MakeLine(TPoint a, TPoint b);
TQuadRec MakeQuad(TPoint p0, TPoint p1, TPoint p2, TPoint p3);

// Intersection of two lines (the first a column line, the second a row line when SubdivideQuad calls it).
// Slopes and intercepts are held in single precision, the intersection computed in extended precision and
// rounded halves to even. Two vertical lines give (-1, -1); two non-vertical lines of equal slope raise
// GeometryError.
TPoint IntersectLines(const TLineRec& a, const TLineRec& b);

// Divides the quadrilateral into cols x rows cells: cols + 1 column lines, rows + 1 row lines and cols * rows
// cells, columns varying fastest. Returns the number of cells, or 0 on failure (the outputs then hold what
// was written before it). With cols and rows both 0 the outputs are left untouched.
int SubdivideQuad(const TQuadRec& quad, int cols, int rows, Taryline& colLines, Taryline& rowLines, Taryline4& cells);

// The rectangle two points span.
TRect PointsToRect(TPoint p, TPoint q);

}  // namespace kqb
