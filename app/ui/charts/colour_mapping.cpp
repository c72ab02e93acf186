#include "app/ui/charts/colour_mapping.h"

#include <cmath>

#include "app/engine/config.h"

namespace kqb {

namespace {
// Round halves to even, with values far outside any picture held at a bound the painter can take.
int Px(double v) {
  if (!std::isfinite(v)) return 0;
  if (v > 1e6) return 1000000;
  if (v < -1e6) return -1000000;
  return static_cast<int>(std::nearbyint(v));
}
}  // namespace

PixelPoint MapCiePicture(double x, double y) { return {Px(x * 293 / 0.8) + 24, 352 - Px(y * 290 / 0.8)}; }

PixelPoint MapSdcmView(double x, double y) { return {Px((x - 0.3) * 272 / 0.2), 272 - Px((y - 0.3) * 272 / 0.2)}; }

PixelPoint MapZoomView(const TCoordRange& w, double x, double y) {
  const double dx = static_cast<double>(w.xmax) - w.xmin;
  const double dy = static_cast<double>(w.ymax) - w.ymin;
  return {5 + Px((x - w.xmin) * 320 / dx), 350 - Px((y - w.ymin) * 320 / dy)};
}

void ZoomPixelToWorld(const TCoordRange& w, int px, int py, double& x, double& y) {
  x = (px - 5) * static_cast<double>(w.ZoomStepX) + w.xmin;
  y = (350 - py) * static_cast<double>(w.ZoomStepY) + w.ymin;
}

bool ValidWindow(const TCoordRange& w) {
  return std::isfinite(w.xmin) && std::isfinite(w.xmax) && std::isfinite(w.ymin) && std::isfinite(w.ymax) &&
         w.xmax > w.xmin && w.ymax > w.ymin;
}

void RepairWindow(TCoordRange& w) {
  if (ValidWindow(w)) return;
  w.xmin = 0;
  w.xmax = 1;
  w.ymin = 0;
  w.ymax = 1;
}

void SetZoomSteps(TCoordRange& w) {
  w.ZoomStepX = (w.xmax - w.xmin) / 320;
  w.ZoomStepY = (w.ymax - w.ymin) / 320;
}

bool PixelUsable(double x, double y) {
  return std::isfinite(x) && std::isfinite(y) && std::fabs(x) < 1e6 && std::fabs(y) < 1e6;
}

}  // namespace kqb
