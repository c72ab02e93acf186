// MapWorldToPixel: the mappings from chromaticity (x, y) to the pixels of the CIE 1931 picture, the zoom view and
// the SDCM view, and back for the zoom view. Rounding to a pixel takes halves to the even neighbour. Qt-free.
#pragma once

namespace kqb {

struct TCoordRange;

struct PixelPoint {
  int x = 0, y = 0;
  bool operator==(const PixelPoint&) const = default;
};

// CIE 1931 picture (328 x 382): px = round(x 293 / 0.8) + 24, py = 352 - round(y 290 / 0.8).
PixelPoint MapCiePicture(double x, double y);

// SDCM view (273 x 273), covering 0.3 .. 0.5: px = round((x - 0.3) 272 / 0.2), py = 272 - round((y - 0.3) 272 / 0.2).
PixelPoint MapSdcmView(double x, double y);

// Zoom view (336 x 382): the window maps onto the square (5, 30) .. (325, 350).
// px = 5 + round((x - xmin) 320 / (xmax - xmin)), py = 350 - round((y - ymin) 320 / (ymax - ymin)).
PixelPoint MapZoomView(const TCoordRange& w, double x, double y);
// The inverse with the zoom steps: x = (px - 5) ZoomStepX + xmin, y = (350 - py) ZoomStepY + ymin.
void ZoomPixelToWorld(const TCoordRange& w, int px, int py, double& x, double& y);

// A window whose bounds are finite with xmax > xmin and ymax > ymin.
bool ValidWindow(const TCoordRange& w);
// Replaces a window that breaks that rule by 0 .. 1 on both axes.
void RepairWindow(TCoordRange& w);
// Sets the zoom steps (max - min) / 320.
void SetZoomSteps(TCoordRange& w);

// Whether a mapped point can be given to a painter (coordinates well inside the int range).
bool PixelUsable(double x, double y);

}  // namespace kqb
