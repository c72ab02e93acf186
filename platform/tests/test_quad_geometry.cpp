/*
 * Checks the integer geometry that cuts a four-cornered area into a grid: crossing two lines,
 * dividing the area into column lines, row lines and cells, and spanning a rectangle over two
 * points. Expected values are written out by hand, many chosen so that a coordinate falls on a
 * half and shows the rounding. The subdivision tests pass the same output arrays to several calls
 * in turn, so what one call leaves in them is the starting state of the next.
 */
#include "platform/quad_geometry.h"

#include <gtest/gtest.h>

#include <optional>

namespace kqb {
namespace {

TLineRec L(int x1, int y1, int x2, int y2) { return MakeLine(TPoint{x1, y1}, TPoint{x2, y2}); }

// Lines count as endless: x=5 is given only from y=1 to y=2, yet it meets the diagonal at (5, 5).
// Two vertical lines return (-1, -1), while other parallel pairs throw, so a caller has two
// outcomes to handle.
TEST(IntersectLines, Table) {
  const struct {
    const char* desc;
    TLineRec a, b;
    std::optional<TPoint> want;  // nullopt: raises
  } cases[] = {
      {"vertical x=5 with the diagonal", L(5, 1, 5, 2), L(0, 0, 10, 10), TPoint{5, 5}},
      {"diagonal with vertical x=5", L(0, 0, 10, 10), L(5, 1, 5, 2), TPoint{5, 5}},
      {"two vertical lines", L(1, 0, 1, 9), L(4, 0, 4, 9), TPoint{-1, -1}},
      {"parallel, slope 1", L(0, 0, 10, 10), L(0, 5, 10, 15), std::nullopt},
      {"two horizontal lines", L(0, 1, 9, 1), L(0, 7, 9, 7), std::nullopt},
      {"x and y at 0.5 round down to even", L(0, 0, 2, 2), L(0, 1, 1, 0), TPoint{0, 0}},
      {"x and y at 1.5 round up to even", L(0, 0, 2, 2), L(0, 3, 3, 0), TPoint{2, 2}},
      // The slope 1/3 held in single precision is 0.33333334: far out it shows (exact: 33333333).
      {"single-precision slope", L(0, 0, 3, 1), L(100000000, 1, 100000000, 2), TPoint{100000000, 33333334}},
      {"crossing of a column and a row line", L(50, 0, 50, 100), L(0, 50, 100, 50), TPoint{50, 50}},
  };
  for (const auto& c : cases) {
    if (c.want) {
      EXPECT_EQ(IntersectLines(c.a, c.b), *c.want) << c.desc;
    } else {
      EXPECT_THROW(IntersectLines(c.a, c.b), GeometryError) << c.desc;
    }
  }
}

TQuadRec Q(TPoint p0, TPoint p1, TPoint p2, TPoint p3) { return MakeQuad(p0, p1, p2, p3); }

TEST(SubdivideQuad, SquareTwoByTwoColumnsVaryFastest) {
  Taryline cols, rows;
  Taryline4 cells;
  ASSERT_EQ(SubdivideQuad(Q({0, 0}, {0, 100}, {100, 100}, {100, 0}), 2, 2, cols, rows, cells), 4);
  // Two columns have three lines, as both outer edges count. ASSERT ends the test on a wrong size,
  // before the indexing below could run past the end.
  ASSERT_EQ(cols.size(), 3u);
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cols[0], L(0, 0, 0, 100));
  EXPECT_EQ(cols[1], L(50, 0, 50, 100));
  EXPECT_EQ(cols[2], L(100, 0, 100, 100));
  EXPECT_EQ(rows[1], L(0, 50, 100, 50));
  EXPECT_EQ(cells[0], Q({0, 0}, {0, 50}, {50, 50}, {50, 0}));
  EXPECT_EQ(cells[1], Q({50, 0}, {50, 50}, {100, 50}, {100, 0}));  // right of cell 0
  // Cell index is row * columns + column: row 1, column 0 gives 1 * 2 + 0 = 2.
  EXPECT_EQ(cells[2], Q({0, 50}, {0, 100}, {50, 100}, {50, 50}));
  EXPECT_EQ(cells[3], Q({50, 50}, {50, 100}, {100, 100}, {100, 50}));
}

TEST(SubdivideQuad, InnerLinesUseSingleStepsAndRoundHalvesToEven) {
  Taryline cols, rows;
  Taryline4 cells;
  // Step 33.333332: inner columns at 33 and 67.
  ASSERT_EQ(SubdivideQuad(Q({0, 0}, {0, 100}, {100, 100}, {100, 0}), 3, 1, cols, rows, cells), 3);
  EXPECT_EQ(cols[1].p1.x, 33);
  // Twice the unrounded step is about 66.67, hence 67; doubling the rounded 33 would give 66.
  EXPECT_EQ(cols[2].p1.x, 67);
  // Width 5 in two columns: 2.5 rounds to 2; height 10 in four rows: 2.5, 5, 7.5 give 2, 5, 8.
  ASSERT_EQ(SubdivideQuad(Q({0, 0}, {0, 10}, {5, 10}, {5, 0}), 2, 4, cols, rows, cells), 8);
  EXPECT_EQ(cols[1], L(2, 0, 2, 10));
  EXPECT_EQ(rows[1], L(0, 2, 5, 2));
  EXPECT_EQ(rows[2], L(0, 5, 5, 5));
  EXPECT_EQ(rows[3], L(0, 8, 5, 8));
}

TEST(SubdivideQuad, ZeroCountsAndFailures) {
  const TLineRec sentinel = L(7, 7, 7, 7);
  Taryline cols{sentinel}, rows{sentinel};
  Taryline4 cells{Q({7, 7}, {7, 7}, {7, 7}, {7, 7})};
  const TQuadRec square = Q({0, 0}, {0, 100}, {100, 100}, {100, 0});

  EXPECT_EQ(SubdivideQuad(square, 0, 0, cols, rows, cells), 0);
  // The sentinels show that a call with both counts zero leaves the arrays untouched.
  EXPECT_EQ(cols, Taryline{sentinel});
  EXPECT_EQ(rows, Taryline{sentinel});
  EXPECT_EQ(cells.size(), 1u);

  EXPECT_EQ(SubdivideQuad(square, 3, 0, cols, rows, cells), 0);
  EXPECT_EQ(cols.size(), 4u);
  EXPECT_EQ(rows.size(), 1u);
  // Unlike the call before, this one empties the cells.
  EXPECT_TRUE(cells.empty());

  EXPECT_EQ(SubdivideQuad(square, -1, 2, cols, rows, cells), 0);

  // All corners on one slanted line: column and row lines are parallel, the intersection fails.
  EXPECT_EQ(SubdivideQuad(Q({0, 0}, {10, 10}, {20, 20}, {30, 30}), 1, 1, cols, rows, cells), 0);

  // A degenerate edge P0-P3 (both vertical with the probe line) gives the point (-1, -1), no crash.
  SubdivideQuad(Q({0, 0}, {0, 100}, {100, 100}, {0, 0}), 2, 2, cols, rows, cells);
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(cols[1].p1, (TPoint{-1, -1}));
  // The other end is still computed: edge P1-P2 at y=100 meets x=50.
  EXPECT_EQ(cols[1].p2, (TPoint{50, 100}));
}

// The points may come in any order: x values 10 and 5 give left 5 and right 10.
TEST(PointsToRect, SpansBothPoints) {
  EXPECT_EQ(PointsToRect({10, 20}, {5, 30}), (TRect{5, 20, 10, 30}));
  EXPECT_EQ(PointsToRect({-3, 8}, {4, -9}), (TRect{-3, -9, 4, 8}));
}

}  // namespace
}  // namespace kqb
