// Small routines shared across the main program: the quadrilateral grid geometry of the chromaticity plane,
// hex and field texts, sub-folder listing, rectangles.
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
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

// Each pair of hexadecimal digits becomes one character ("0d0a" gives CR LF). A pair that is not
// hexadecimal, or a dangling last digit, leaves out unchanged. Called from the measurement thread.
void HexPairsToBytes(std::string_view hex, std::string& out);

// The n-th field (from 1) of text split at delim; CR and LF inside the text also split, a line end at the
// very end starts no further field. Empty when n < 1 or beyond the last field.
std::string SplitField(std::string_view text, char delim, int n);

// Appends the names of the folder's plain sub-folders (no symbolic links, no hidden dot folders, no "." or
// "..") to list, sorted by name so the order is the same on every machine. The list is not emptied first.
// A folder that cannot be read adds nothing.
void ListSubFolders(const std::filesystem::path& folder, std::vector<std::string>& list);

// The rectangle two points span.
TRect PointsToRect(TPoint p, TPoint q);

}  // namespace kqb
