// CIE 1931 2-degree colour-matching functions at 5-nm steps.
#pragma once

namespace kqb::sim {

struct CmfRow {
  int nm;
  double x, y, z;
};
constexpr int kCie1931Rows = 81;  // 380 to 780 nm
extern const CmfRow kCie1931_5nm[kCie1931Rows];

}  // namespace kqb::sim
