// The fit library: least-squares polynomial through at most 30 points.
#pragma once

extern "C" {
// data[0..29]: x of the points, data[30..59]: y, the first count of each used; the coefficients c0, c1, ...
// (rising power) go to data[60 .. 60 + terms - 1]. Always returns 0. count outside 1..30 or terms outside 1..30
// leaves the block untouched. A singular system (fewer distinct x than terms) gives non-finite coefficients.
__attribute__((visibility("default"))) int curvix(int count, int terms, double* data);
}
